// Volumes read back with ITK; the size limit; progress; cancel.

#include "exportertestutil.h"

#include <libjournal/logcapture.h>
#include <libmediaout/exporteritk.h>

#include <testenv.h>

#include <QFile>
#include <gtest/gtest.h>

#include <itkImageFileReader.h>

namespace {

using namespace qv::exportertest;
using Volume = itk::Image<short, 3>;

// Update runs the read and throws an ITK exception on failure, which fails the calling test. The
// returned smart pointer holds its own reference, so the image outlives the local reader.
Volume::Pointer readVolume(const QString& path)
{
    auto reader = itk::ImageFileReader<Volume>::New();
    reader->SetFileName(QFile::encodeName(path).toStdString());
    reader->Update();
    return reader->GetOutput();
}

TEST(ExporterItk, FourFormatsReadBack)
{
    const int w = 50, h = 40;
    struct Case
    {
        const char* key;
        QStringList files;
    };
    // hdr and mhd split header and pixels into two files, listed header first because the read
    // below opens files.front(); gipl and vtk hold both in one.
    const Case cases[] = {
        {"hdr", {"v.hdr", "v.img"}},
        {"gipl", {"v.gipl"}},
        {"vtk", {"v.vtk"}},
        {"mhd", {"v.mhd", "v.raw"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        qv::test::TempDir dir;
        // 12 and 7.5 micrometres per pixel.
        const QString movie = probeMovie(w, h, 5, 600.f, 300.f).write(dir.filePath(QStringLiteral("m.zrv")));
        qv::ExporterItk ex;
        ProgressLog log(ex);
        // The base name carries no extension. The key goes in upper case, yet the files must get
        // lower-case extensions. Range 1..3 is inclusive, so three slices result.
        ASSERT_TRUE(
            ex.exportZrvFile(movie, dir.filePath(QStringLiteral("v")), QString::fromLatin1(c.key).toUpper(), 1, 3));
        EXPECT_EQ(log.values.back(), 1.0f);
        QStringList files = filesIn(dir.path());
        files.removeAll(QStringLiteral("m.zrv"));
        EXPECT_EQ(files, c.files);

        Volume::Pointer v = readVolume(dir.filePath(c.files.front()));
        const auto size = v->GetLargestPossibleRegion().GetSize();
        EXPECT_EQ(size[0], 50u);
        EXPECT_EQ(size[1], 40u);
        EXPECT_EQ(size[2], 3u);
        // Spacing is in millimetres: 600 / 50 = 12 micrometres gives 0.012, and 300 / 40 = 7.5
        // gives 0.0075.
        EXPECT_NEAR(v->GetSpacing()[0], 0.012, 1e-6);
        EXPECT_NEAR(v->GetSpacing()[1], 0.0075, 1e-6);
        EXPECT_NEAR(v->GetSpacing()[2], 1.0, 1e-6);
        for (int d = 0; d < 3; ++d)
            EXPECT_NEAR(v->GetOrigin()[d], 0.0, 1e-9);
        for (int k = 0; k < 3; ++k) {
            // Pixels lie with x fastest, then y, then slice, so slice k starts at k * 2000. Slice
            // 0 must equal movie frame 1, the first of the range.
            const short* slice = v->GetBufferPointer() + std::size_t(k) * w * h;
            EXPECT_EQ(std::vector<short>(slice, slice + w * h), probeFrame(w, h, 1 + k)) << k;
        }
    }
}

TEST(ExporterItk, WithoutFieldOfViewOneMicrometrePerPixel)
{
    qv::test::TempDir dir;
    const QString movie = probeMovie(20, 10, 2).write(dir.filePath(QStringLiteral("m.zrv")));
    qv::ExporterItk ex;
    ASSERT_TRUE(ex.exportZrvFile(movie, dir.filePath(QStringLiteral("v")), QStringLiteral("mhd"), -1, -1));
    Volume::Pointer v = readVolume(dir.filePath(QStringLiteral("v.mhd")));
    EXPECT_NEAR(v->GetSpacing()[0], 0.001, 1e-9);
    EXPECT_NEAR(v->GetSpacing()[1], 0.001, 1e-9);
    EXPECT_EQ(v->GetLargestPossibleRegion().GetSize()[2], 2u);
}

TEST(ExporterItk, LongMetaImagePathRefused)
{
    qv::test::TempDir dir;
    const QString movie = probeMovie(8, 6, 2, 80.f, 60.f).write(dir.filePath(QStringLiteral("m.zrv")));
    // 255 characters with ".mhd".
    const QString base = dir.filePath(QString(250 - dir.path().size() - 1, QLatin1Char('n')) + QStringLiteral("x"));
    // The temporary folder's length is subtracted above, so the total is the same wherever that
    // folder lies: 251 for the base plus 4 for the extension, one above the limit.
    ASSERT_EQ(base.size() + 4, 255);
    qv::ExporterItk ex;
    qv::LogCapture capture;
    EXPECT_FALSE(ex.exportZrvFile(movie, base, QStringLiteral("mhd"), -1, -1));
    const auto records = capture.withCode(QStringLiteral("EXPORTITK_ERROR"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].logger, QStringLiteral("exporter.exporteritk"));
    EXPECT_EQ(records[0].message,
              QStringLiteral("Itk export failed: %1.mhd not saved. Itk MetaImage class in charge of exports to mhd "
                             "format does not handle absolute file paths longer than 254 characters.")
                  .arg(base));
    EXPECT_EQ(filesIn(dir.path()), QStringList {QStringLiteral("m.zrv")});
    // The same long name works for vtk, so the refusal must stay tied to the format and not to the
    // path length alone.
    EXPECT_TRUE(ex.exportZrvFile(movie, base, QStringLiteral("vtk"), -1, -1));
    EXPECT_TRUE(QFile::exists(base + QStringLiteral(".vtk")));
}

TEST(ExporterItk, VolumeLimit)
{
    struct Case
    {
        int frames, width, height;
        bool fits;
    };
    // The product must stay below 2^29 and be counted in more than 32 bits, or the wrapped cases
    // would seem to fit. Zero or negative sizes do not fit either.
    const Case cases[] = {
        {2000, 512, 512, true},       // 524,288,000 voxels
        {2089, 1103, 233, true},      // 536,870,911: the largest
        {2048, 512, 512, false},      // 2^29
        {2100, 512, 512, false},      // 550,502,400
        {1, 65536, 65536, false},     // 2^32: 0 in 32 bits
        {32768, 256, 256, false},     // 2^31: negative in 32 bits
        {3, 1 << 20, 1 << 12, false}, // 3 * 2^32: wraps to a small product
        {0, 512, 512, false},         {10, -512, 512, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qv::ExporterItk::volumeFits(c.frames, c.width, c.height), c.fits)
            << c.frames << " x " << c.width << " x " << c.height;
}

TEST(ExporterItk, ProgressDivisors)
{
    struct Case
    {
        int last;
        float divisor; // progress values of the copy are frame / divisor
    };
    // Both divisors are multiples of the last frame: 598 = 2 * 299 lets the copy fill half of the
    // progress range, 297 = 3 * 99 a third.
    const Case cases[] = {{299, 598.f}, {99, 297.f}};
    qv::test::TempDir dir;
    const QString movie = probeMovie(4, 4, 300, 8.f, 8.f).write(dir.filePath(QStringLiteral("m.zrv")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        qv::ExporterItk ex;
        ProgressLog log(ex);
        ASSERT_TRUE(ex.exportZrvFile(movie, dir.filePath(QStringLiteral("v")), QStringLiteral("vtk"), 0, c.last));
        ASSERT_GE(log.values.size(), 10u);
        EXPECT_EQ(log.values.back(), 1.0f);
        // The closing 1.0 is no copy value: times 598 it would give 598, beyond the last frame
        // 299.
        log.values.pop_back();
        for (float v : log.values) {
            // Multiplying back must give a whole frame number: 150 / 598 is about 0.2508 and
            // returns 150.
            const float frame = v * c.divisor;
            EXPECT_NEAR(frame, std::round(frame), 1e-2) << v;
            EXPECT_LE(frame, float(c.last) + 1e-2f) << v;
        }
        // The last copy value may lie short of the final frame, since progress need not come for
        // each one; up to 20 frames are allowed.
        EXPECT_NEAR(log.values.back() * c.divisor, float(c.last), 20.f);
    }
}

TEST(ExporterItk, CancelAndFailuresWriteNothing)
{
    qv::test::TempDir dir;
    const QString movie = probeMovie(16, 12, 60, 80.f, 60.f).write(dir.filePath(QStringLiteral("m.zrv")));
    {
        qv::ExporterItk ex;
        ProgressLog log(ex, true);
        EXPECT_FALSE(ex.exportZrvFile(movie, dir.filePath(QStringLiteral("v")), QStringLiteral("mhd"), -1, -1));
        // One value means that the export stopped at its first progress report.
        EXPECT_EQ(log.values.size(), 1u);
    }
    // A plain file used as a folder makes opening the target fail, whatever rights the user has.
    writeBytes(dir.filePath(QStringLiteral("notafolder")), QByteArray());
    qv::ExporterItk ex;
    qv::LogCapture capture;
    EXPECT_FALSE(ex.exportZrvFile(movie, dir.filePath(QStringLiteral("notafolder/v")), QStringLiteral("gipl"), -1, -1));
    EXPECT_TRUE(capture.contains(QStringLiteral("EXPORTITK_ERROR")));
    // This listing covers both exports above: neither the cancelled one nor the failed one left a
    // file.
    EXPECT_EQ(filesIn(dir.path()), (QStringList {QStringLiteral("m.zrv"), QStringLiteral("notafolder")}));
}

} // namespace
