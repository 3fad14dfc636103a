#ifndef QV_ESMTESTIMAGES_H
#define QV_ESMTESTIMAGES_H

// Small synthetic images for the ESM registration tests.

#include "itktestimage.h"

#include <libimagecore/ESM2DTranslationRegistration.h>
#include <libimagecore/processingexception.h>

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
