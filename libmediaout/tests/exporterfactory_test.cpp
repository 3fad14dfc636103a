// The exporter of each factory key.

#include <libmediaout/encoderffmpeg.h>
#include <libmediaout/exporterfactory.h>
#include <libmediaout/exporteritk.h>
#include <libmediaout/exporterqtimage.h>
#include <libmediaout/exportertiff.h>
#include <libmediaout/exporterzrv.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// A dynamic_cast also matches classes derived from T, so a true result does not prove the exact
// class; a null pointer gives false.
template <class T>
bool isA(const qv::ExporterBase* e)
{
    return dynamic_cast<const T*>(e) != nullptr;
}

TEST(ExporterFactory, KeyTable)
{
    struct Case
    {
        const char* key;
        std::function<bool(const qv::ExporterBase*)> check; // empty: null expected
    };
    // The plain encoder class serves "mp4" and "swf"; "swf" frames need even sizes only.
    const auto plainEncoder = [](int dimMultipleOf) {
        // The two exclusions keep an AVI or MPEG-1 encoder from passing as the plain one. A
        // dimMultipleOf of 0 skips the size test, and the static_cast is reached only after isA
        // has confirmed the type.
        return [dimMultipleOf](const qv::ExporterBase* e) {
            return isA<qv::EncoderFFMpeg>(e) && !isA<qv::EncoderAvi>(e) && !isA<qv::EncoderMpeg1>(e) &&
                   (dimMultipleOf == 0 || static_cast<const qv::EncoderFFMpeg*>(e)->dimMultipleOf() == dimMultipleOf);
        };
    };
    // Keys must match exactly, case included: tiff yields an exporter, while TIFF, tif and the
    // empty key yield null.
    const Case cases[] = {
        {"avi", [](const qv::ExporterBase* e) { return isA<qv::EncoderAvi>(e); }},
        {"mpg", [](const qv::ExporterBase* e) { return isA<qv::EncoderMpeg1>(e); }},
        {"mp4", plainEncoder(0)},
        {"swf", plainEncoder(2)},
        {"hdr", isA<qv::ExporterItk>},
        {"gipl", isA<qv::ExporterItk>},
        {"vtk", isA<qv::ExporterItk>},
        {"mhd", isA<qv::ExporterItk>},
        {"zrv", isA<qv::ExporterZrv>},
        {"bmp", isA<qv::ExporterQtImage>},
        {"jpg", isA<qv::ExporterQtImage>},
        {"png", isA<qv::ExporterQtImage>},
        {"tiff", isA<qv::ExporterTiff>},
        {"TIFF", {}},
        {"tif", {}},
        {"jpeg", {}},
        {"PNG", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The caller owns what create returns; the unique_ptr deletes it at the end of each round.
        std::unique_ptr<qv::ExporterBase> e(qv::ExporterFactory::create(QByteArray(c.key), QStringLiteral("1.0")));
        // An empty std::function converts to false, which picks the null check.
        if (c.check)
            EXPECT_TRUE(e && c.check(e.get()));
        else
            EXPECT_EQ(e, nullptr);
    }
}

TEST(ExporterFactory, MovieCutVersion)
{
    struct Case
    {
        const char* version;
        qv::ExporterZrv::FormatVersion format;
    };
    // In this table just the exact strings 1.0 and 2.0 select a fixed format; 3.0, the empty
    // string and 2 fall back to SameAsInput.
    const Case cases[] = {{"1.0", qv::ExporterZrv::CompatibilityFormat},
                          {"2.0", qv::ExporterZrv::VectorizedFormat},
                          {"3.0", qv::ExporterZrv::SameAsInput},
                          {"", qv::ExporterZrv::SameAsInput},
                          {"2", qv::ExporterZrv::SameAsInput}};
    for (const Case& c : cases) {
        std::unique_ptr<qv::ExporterBase> e(qv::ExporterFactory::create("zrv", QString::fromLatin1(c.version)));
        auto* zrv = dynamic_cast<qv::ExporterZrv*>(e.get());
        // A null would be dereferenced on the next line, so ASSERT ends the test here and skips
        // the remaining versions.
        ASSERT_NE(zrv, nullptr) << c.version;
        EXPECT_EQ(zrv->formatVersion(), c.format) << c.version;
    }
}

} // namespace
