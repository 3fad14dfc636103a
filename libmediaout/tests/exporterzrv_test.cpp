// Movie cut: format versions, whole range, cancel and failures.

#include "exportertestutil.h"

#include <libbasics/baseexception.h>
#include <libmediaout/exporterzrv.h>
#include <libmoviestore/imagereader.h>
#include <libmoviestore/imagewriter.h>
#include <libmoviestore/reconstructionservice.h>

#include <scopedumask.h>
#include <testenv.h>

#include <QFile>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

namespace {

using namespace qv::exportertest;

// Pixel p of a reconstructed frame is the value of fibre p modulo the fibre count, plus 1000.
class ModuloService : public qv::IReconstructionService
{
public:
    // The fibre geometry is ignored: reconstruct() works from the sizes of its two ranges alone.
    void init(const boost::iterator_range<float*>&, unsigned long, unsigned long, float, float, float, float, float,
              float) override
    {}
    // Fills the output from the samples in a cycle, so every result can be worked out by hand.
    // With 120 fibres, pixels 0, 120 and 240 all show fibre 0 plus 1000. The samples must not be
    // empty when there are pixels to fill, as their count is the divisor.
    void reconstruct(const boost::iterator_range<const short*>& vecData,
                     const boost::iterator_range<short*>& reconsData) override
    {
        const std::size_t n = std::size_t(vecData.size());
        std::size_t i = 0;
        for (short& out : reconsData)
            out = short(vecData[i++ % n] + 1000);
    }
    // The class has no state, so a new object is as good as a copy; the caller owns it.
    qv::IReconstructionService* clone() const override { return new ModuloService; }
};

// Installs the service for the readers made while it lives.
struct ScopedService
{
    // The factory is static state of ImageReader, so the scope must open before the readers that
    // need it are made.
    ScopedService() { qv::ImageReader::setReconstructionServiceFactory(boost::make_shared<ModuloService>()); }
    // Sets the factory to null, not to the one before, so scopes of this kind must not be nested.
    ~ScopedService() { qv::ImageReader::setReconstructionServiceFactory(nullptr); }
};

const int kW = 64, kH = 48, kFibres = 120; // about 25 pixels per fibre, pitch near 5

// A movie of 64 x 48 frames with 120 fibre centres on a lattice: image frames (probe frames) or
// per-fibre frames (fibre j of frame k holds 100 + 7k + j).
QString writeCutInput(const QString& path, bool perFibre, qv::CompressionType::e compression, int frames)
{
    qv::ImageWriter w;
    w.create(path, false);
    w.setCompression(compression);
    w.width(kW);
    w.height(kH);
    w.pixType(QV_SHORT);
    w.attribute(QStringLiteral("fovx"), 320.f);
    w.attribute(QStringLiteral("fovy"), 240.f);
    // Image movies get no data_type from here; the table below still expects "imp" from a cut of
    // one.
    if (perFibre)
        w.attribute(QStringLiteral("data_type"), QStringLiteral("vec"));
    // Image movies get the fibre centres too: a per-fibre cut of them samples the image at these
    // points.
    w.addRasterFiberContinuousIndexes(qv::test::latticeFibres(kW, kH, kFibres));
    for (int k = 0; k < frames; ++k) {
        std::vector<short> values;
        // Fibre 5 of frame 2 holds 100 + 14 + 5 = 119. Neighbouring frames differ by 7 at every
        // fibre, so a cut that starts one frame off shows up in the pixels.
        if (perFibre)
            for (int j = 0; j < kFibres; ++j)
                values.push_back(short(100 + 7 * k + j));
        else
            values = probeFrame(kW, kH, k);
        // The seconds number the input frames, which lets a cut frame be traced back to its
        // source.
        timeval t {1000 + k, 0};
        // The size is in bytes: 240 for a per-fibre frame of 120 shorts, 6144 for an image of 64 x
        // 48.
        w.addFrame(values.data(), int(values.size() * sizeof(short)), t, 0.5f);
    }
    w.close();
    return path;
}

QString textOf(const qv::ImageReader& r, const char* key)
{
    // Stays empty if the reader sets nothing, which then fails the comparison with a non-empty
    // expected text.
    QString v;
    r.attribute(QString::fromLatin1(key), v);
    return v;
}

TEST(ExporterZrv, FormatKey)
{
    qv::test::TempDir dir;
    const QString in = writeCutInput(dir.filePath(QStringLiteral("in.zrv")), false, qv::CompressionType::None, 3);
    // The same exporter serves both calls, so a refused format must not spoil the next export. An
    // unknown key gives false rather than an exception, and "ZRV" in capitals still produces a
    // lower-case suffix.
    qv::ExporterZrv ex(qv::ExporterZrv::CompatibilityFormat);
    EXPECT_FALSE(ex.exportZrvFile(in, dir.filePath(QStringLiteral("out")), QStringLiteral("avi"), -1, -1));
    // filesIn() also lists hidden files and folders, so a leftover temporary would be noticed
    // here.
    EXPECT_EQ(filesIn(dir.path()), QStringList {QStringLiteral("in.zrv")});
    EXPECT_TRUE(ex.exportZrvFile(in, dir.filePath(QStringLiteral("out")), QStringLiteral("ZRV"), -1, -1));
    EXPECT_EQ(qv::ImageReader(dir.filePath(QStringLiteral("out.zrv"))).nbFrames(), 3u);
}

TEST(ExporterZrv, VersionsTable)
{
    // Declared ahead of the loop so that it outlives the readers made in it.
    ScopedService service;
    struct Case
    {
        const char* name;
        qv::ExporterZrv::FormatVersion version;
        bool perFibreInput;
        qv::CompressionType::e inputCompression;
        // Zero-based and inclusive: 1 to 3 is three frames, 2 to 2 is one. The pair -1, -1 takes
        // the whole movie.
        int first, last;
        const char* compression; // "compression_type" of the cut
        const char* dataType;
        int frames;
    };
    // Fixed versions set the compression and data type whatever the input has: 1.0 turns bz2
    // per-fibre data into plain images, 2.0 gives "z" and "vec" from either kind. The last two
    // rows expect both properties to follow the input.
    const Case cases[] = {
        {"1.0 on per-fibre bz2", qv::ExporterZrv::CompatibilityFormat, true, qv::CompressionType::BZip2, 1, 3, "none",
         "imp", 3},
        {"2.0 on per-fibre bz2", qv::ExporterZrv::VectorizedFormat, true, qv::CompressionType::BZip2, 1, 3, "z", "vec",
         3},
        {"2.0 on images", qv::ExporterZrv::VectorizedFormat, false, qv::CompressionType::None, 0, 1, "z", "vec", 2},
        {"same as input, gz", qv::ExporterZrv::SameAsInput, false, qv::CompressionType::GZip, 2, 2, "gz", "imp", 1},
        {"same as input, whole movie", qv::ExporterZrv::SameAsInput, true, qv::CompressionType::BZip2, -1, -1, "bz2",
         "vec", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::test::TempDir dir;
        const QString in =
            writeCutInput(dir.filePath(QStringLiteral("in.zrv")), c.perFibreInput, c.inputCompression, 5);
        qv::ExporterZrv ex(c.version);
        // Connected before the export starts, as progress emitted earlier would be lost.
        ProgressLog log(ex);
        ASSERT_TRUE(ex.exportZrvFile(in, dir.filePath(QStringLiteral("cut")), QStringLiteral("zrv"), c.first, c.last));
        ASSERT_FALSE(log.values.empty());
        EXPECT_EQ(log.values.back(), 1.0f);
        qv::ImageReader cut(dir.filePath(QStringLiteral("cut.zrv")));
        EXPECT_EQ(textOf(cut, "compression_type"), QString::fromLatin1(c.compression));
        EXPECT_EQ(textOf(cut, "data_type"), QString::fromLatin1(c.dataType));
        // Fatal on a mismatch, because the loop below asks the cut for exactly this many frames.
        ASSERT_EQ(int(cut.nbFrames()), c.frames);
        // Display frames of the cut equal those of the input's range.
        qv::ImageReader original(in);
        // Maps -1 to frame 0. Cut frame k is input frame from + k, so for the range 1 to 3 cut
        // frame 0 is compared with input frame 1.
        const int from = std::max(c.first, 0);
        for (int k = 0; k < c.frames; ++k) {
            const void* a = nullptr;
            const void* b = nullptr;
            ASSERT_TRUE(cut.getFrame(a, unsigned(k)));
            // Display frames have the full 64 x 48 pixels even when the movie stores 120 values
            // per frame, hence kW * kH here and not the fibre count.
            const std::vector<short> got(static_cast<const short*>(a), static_cast<const short*>(a) + kW * kH);
            ASSERT_TRUE(original.getFrame(b, unsigned(from + k)));
            const std::vector<short> want(static_cast<const short*>(b), static_cast<const short*>(b) + kW * kH);
            // Holds just for "2.0 on images". The cut then shows service output while the input
            // shows its own pixels, so whole frames can't be equal.
            if (QString::fromLatin1(c.dataType) == QLatin1String("vec") && !c.perFibreInput) {
                // Sampled at the fibre centres: the reconstruction of the samples, not the image.
                std::vector<unsigned int> offsets;
                original.getFiberOffsets(offsets, qv::ImageReader::ImageSizeFiberFiltering);
                // Pixel 0 comes from fibre 0, so it must be the image value at the first fibre
                // centre plus 1000.
                EXPECT_EQ(got[0], short(want[offsets[0]] + 1000)) << k;
            } else {
                EXPECT_EQ(got, want) << k;
            }
            // Times are carried over and don't restart at the cut: the single frame of the range 2
            // to 2 keeps 1002 seconds.
            EXPECT_EQ(cut.getFrameTiming(unsigned(k))->tv_sec, 1000 + from + k);
        }
    }
}

TEST(ExporterZrv, CancelLeavesNoNewFileAndReportsDone)
{
    qv::test::TempDir dir;
    // Long enough for the first progress value to come well before the end; the check that it is
    // below 1 depends on this.
    const QString in = writeCutInput(dir.filePath(QStringLiteral("in.zrv")), false, qv::CompressionType::None, 120);
    writeBytes(dir.filePath(QStringLiteral("cut.zrv")), "an earlier cut");
    qv::ExporterZrv ex(qv::ExporterZrv::VectorizedFormat);
    // The recorder calls cancel() from inside the first progress signal, so the request arrives
    // while the export is still running.
    ProgressLog log(ex, true);
    // A cancelled export returns true: it is told apart from a refused format, which returns
    // false.
    EXPECT_TRUE(ex.exportZrvFile(in, dir.filePath(QStringLiteral("cut")), QStringLiteral("zrv"), -1, -1));
    // One value triggers the cancel and a later one reports 1.0, so listeners see the end even
    // then.
    ASSERT_GE(log.values.size(), 2u);
    EXPECT_LT(log.values.front(), 1.0f);
    EXPECT_EQ(log.values.back(), 1.0f);
    EXPECT_EQ(filesIn(dir.path()), (QStringList {QStringLiteral("cut.zrv"), QStringLiteral("in.zrv")}));
    EXPECT_EQ(readBytes(dir.filePath(QStringLiteral("cut.zrv"))), QByteArray("an earlier cut"));
}

TEST(ExporterZrv, FailuresPassAndLeaveNoFile)
{
    qv::test::TempDir dir;
    const QString bad = writeBytes(dir.filePath(QStringLiteral("bad.zrv")), "not a movie at all");
    for (auto version : {qv::ExporterZrv::SameAsInput, qv::ExporterZrv::CompatibilityFormat}) {
        qv::ExporterZrv ex(version);
        // The exception must reach the caller, and the folder check after it shows that no partial
        // output stays behind.
        EXPECT_THROW(ex.exportZrvFile(bad, dir.filePath(QStringLiteral("cut")), QStringLiteral("zrv"), -1, -1),
                     qv::IOFileException);
        EXPECT_EQ(filesIn(dir.path()), QStringList {QStringLiteral("bad.zrv")});
    }

    // A cut onto its own input is refused; the movie stays whole.
    const QString in = writeCutInput(dir.filePath(QStringLiteral("in.zrv")), false, qv::CompressionType::None, 4);
    // Taken before the attempt, so the comparison at the end covers every byte of the movie.
    const QByteArray bytes = readBytes(in);
    qv::ExporterZrv ex(qv::ExporterZrv::CompatibilityFormat);
    try {
        // "in" plus the suffix names the input itself. The exception is caught by hand because its
        // code is checked, not just its type.
        ex.exportZrvFile(in, dir.filePath(QStringLiteral("in")), QStringLiteral("zrv"), 0, 1);
        ADD_FAILURE() << "no exception";
    } catch (const qv::BaseException& e) {
        EXPECT_EQ(e.getCode(), QStringLiteral("ZC_SAMEFILE"));
    }
    EXPECT_EQ(readBytes(in), bytes);
}

// A cut is readable as the umask says; a cut written over an older movie keeps that one's mode.
TEST(ExporterZrv, NewCutsTakeTheUmaskModeAndReplacedCutsKeepTheirs)
{
    // New files start from 0666 less the mask: 022 leaves 0644 and 077 leaves 0600.
    for (const auto& c : {std::make_pair(mode_t(022), 0644), std::make_pair(mode_t(077), 0600)}) {
        // Printed in decimal: 18 stands for 022 and 63 for 077.
        SCOPED_TRACE(c.first);
        qv::test::TempDir dir;
        const QString in = writeCutInput(dir.filePath(QStringLiteral("in.zrv")), false, qv::CompressionType::None, 3);
        const QString older = writeCutInput(dir.filePath(QStringLiteral("older.zrv")), false,
                                            qv::CompressionType::None, 2);
        // 0664 differs from both modes a new file would get, so a replaced file that lost its mode
        // can't pass by chance.
        ASSERT_EQ(::chmod(QFile::encodeName(older).constData(), 0664), 0);
        // Set after the inputs are written, so it governs just the two exports.
        const qv::test::ScopedUmask mask(c.first);
        qv::ExporterZrv ex(qv::ExporterZrv::CompatibilityFormat);
        ASSERT_TRUE(ex.exportZrvFile(in, dir.filePath(QStringLiteral("cut")), QStringLiteral("zrv"), -1, -1));
        ASSERT_TRUE(ex.exportZrvFile(in, dir.filePath(QStringLiteral("older")), QStringLiteral("zrv"), 0, 1));
        EXPECT_EQ(qv::test::fileMode(dir.filePath(QStringLiteral("cut.zrv"))), c.second);
        EXPECT_EQ(qv::test::fileMode(older), 0664);
        EXPECT_EQ(qv::ImageReader(older).nbFrames(), 2u);
    }
}

} // namespace
