#ifndef QV_ESMTESTIMAGES_H
#define QV_ESMTESTIMAGES_H

// Small synthetic images for the ESM registration tests.

#include "itktestimage.h"

#include <libimagecore/ESM2DTranslationRegistration.h>
#include <libimagecore/processingexception.h>
#include <libjournal/logcapture.h>

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace test {

// Sum of Gaussian blobs, smooth enough for bilinear resampling to be accurate; the pattern
// is translated by (sx, sy): value(x, y) = pattern(x - sx, y - sy).
double blobPattern(double x, double y, double sx = 0.0, double sy = 0.0);

// Band-limited texture (a sum of sinusoids) for the coarse-to-fine tests, translated likewise.
double texturePattern(double x, double y, double sx = 0.0, double sy = 0.0);

// A bound on parameter p; a NaN bound is not used.
ESMBoundInfoType makeBound(unsigned int p, double lower, double upper);

// Runs f and expects a ProcessingException with the code (and the message, when given),
// origin SOFTWARE and empty details, logged once at error level on the logger, with the
// location's file, before it was thrown.
template <class F>
void expectLoggedRefusal(F f, const char* code, const char* message, const char* logger, const char* file)
{
    LogCapture capture;
    try {
        f();
        ADD_FAILURE() << "no exception, expected " << code;
    } catch (const ProcessingException& e) {
        EXPECT_EQ(e.getCode().toStdString(), code);
        EXPECT_EQ(e.getOrigin(), SOFTWARE);
        EXPECT_TRUE(e.getDetails().isEmpty());
        if (message) {
            EXPECT_EQ(e.getMessage().toStdString(), message);
        }
        const auto records = capture.withCode(QString::fromLatin1(code));
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].logger.toStdString(), logger);
        EXPECT_EQ(records[0].level, LogLevel::getError());
        EXPECT_EQ(records[0].file.toStdString(), file);
        EXPECT_EQ(e.getLocation().getFileName(), std::string(file));
    }
}

// Captures what is written to std::cout while it lives.
class CoutCapture
{
public:
    CoutCapture();
    ~CoutCapture();
    std::string text() const;

private:
    struct Imp;
    Imp* _imp;
};

} // namespace test
} // namespace qv

#endif
