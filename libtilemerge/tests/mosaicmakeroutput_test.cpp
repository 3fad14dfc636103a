// Output stage of the mosaic maker: the mosaic file, the keyhole and growing movies and videos,
// their names, the size guard and what every failure leaves on disk. One scene movie is run
// through the whole pipeline once; the tests then write its outputs under their own prefixes.

#include <libtilemerge/zrvmosaicmaker.h>

#include <libbasics/baseexception.h>
#include <libbasics/qvpalette.h>
#include <libmediaout/encoderffmpeg.h>
#include <libmediaout/qvqimageextractor.h>
#include <libmediaout/tests/videodecode.h>
#include <libmoviestore/imagereader.h>
#include <libutilkit/progressreporter.h>

#include <expectthrown.h>
#include <filesizelimit.h>
#include <qstringprint.h>
#include <scenemovie.h>
#include <testenv.h>

#include <itkPointSet.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace {
namespace mmout {

typedef qv::ZRVMosaicMaker<float, short> Maker;

const double kStepX = 12.5, kStepY = -7.5, kSpacing = 240.0 / 96.0; // micrometres

// The using declarations make inherited members public, so the tests can change settings and call
// the naming and video helpers without running a whole export. The inherited constructors keep the
// base class arguments.
class OutputProbe : public Maker
{
public:
    using Maker::_outputNames;
    using Maker::_videoExtractor;
    using Maker::_videoImageSize;
    using Maker::m_DeformationFieldParameters;
    using Maker::m_FiberCenters;
    using Maker::m_ird;
    using Maker::m_MovieFileSizeLimit;
    using Maker::m_OutputFilePrefix;
    using Maker::m_OutputFileVisibleSuffix;
    using Maker::m_OutsideValue;
    using Maker::m_PartialMosaicBuilder;
    using Maker::m_VideoSampleSeed;
    using Maker::Maker;

    // Every used frame back in the builder, as the end of the pipeline leaves it.
    void refillBuilder()
    {
        // Emptying the builder first gives the same result from any state, including the one a
        // cancelled export leaves. Needs a maker whose registration has run, since the warped
        // points come from it.
        m_PartialMosaicBuilder.removeAllFrames();
        for (unsigned int i = 0; i < GetNumFrames(); ++i)
            m_PartialMosaicBuilder.addFrame(i, MakeWarpedPointSet(i));
    }
};

// A movie file read back.
struct Movie
{
    int frames = 0;
    int width = 0, height = 0;
    QVImagePixelType pixType = QV_UNKNOWN;
    // One vector per frame, stored row by row: pixel (x, y) is at y * width + x.
    std::vector<std::vector<short>> pixels;
    std::vector<float> laserPowers;
    // Positions are flattened as x, y, x, y, so there are half as many fibres as values.
    std::vector<float> fibres;
    qv::AttributeChunk attributes;
    // Becomes true as soon as one frame has a time.
    bool hasTimes = false;
};

Movie readMovie(const QString& path)
{
    Movie m;
    qv::ImageReader reader;
    reader.open(path);
    m.frames = int(reader.nbFrames());
    reader.width(m.width);
    reader.height(m.height);
    reader.pixType(m.pixType);
    m.attributes = reader.attributeChunk();
    for (int i = 0; i < m.frames; ++i) {
        const void* data = nullptr;
        EXPECT_TRUE(reader.getFrame(data, unsigned(i)));
        const short* p = static_cast<const short*>(data);
        // The frame is copied so that it outlives the reader, which is closed below. The cast
        // takes the data as 16-bit pixels; pixType is recorded for the caller to check.
        m.pixels.emplace_back(p, p + std::size_t(m.width) * m.height);
        float power = 0.0f;
        m.laserPowers.push_back(reader.getLaserPower(unsigned(i), power) ? power : -1.0f); // -1: none
        timeval t;
        m.hasTimes = m.hasTimes || reader.getFrameTiming(unsigned(i), t);
    }
    reader.getRasterFiberContinuousIndexes(m.fibres, qv::ImageReader::NoFiberFiltering);
    reader.close();
    return m;
}

QString attr(const Movie& m, const char* key)
{
    // A missing key comes back as a text of its own, so absence can be tested with the same string
    // comparisons as a value.
    QString v;
    return m.attributes.get(QString::fromLatin1(key), v) ? v : QStringLiteral("<none>");
}

std::size_t covered(const std::vector<short>& frame, short outside)
{
    // Counts by value alone: a mosaic pixel that happens to equal the outside value is taken as
    // not covered.
    return std::size_t(std::count_if(frame.begin(), frame.end(), [outside](short v) { return v != outside; }));
}

// Files of a folder, sorted.
QStringList listing(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// Progress callback that records the sum and may throw once it passes a limit.
struct Progress
{
    // Holds the increments as reported, not running totals; sum() gives the position reached.
    std::vector<double> calls;
    // A negative limit never cancels.
    double limit = -1.0;
    // Runs at each report, after the increment is recorded and before the limit is tested, so a
    // test can look at the disk while the export is under way.
    std::function<void()> onCall;

    qv::ProgressReporter reporter()
    {
        // The callback keeps a pointer to this object, so the Progress must outlive the reporter
        // made here.
        return qv::ProgressReporter(
            [this](double v) {
                calls.push_back(v);
                if (onCall)
                    onCall();
                // The exception is thrown from inside the export, at the report that carries the
                // sum past the limit, much as a user's cancel would arrive.
                if (limit >= 0.0 && sum() > limit)
                    throw qv::InterruptException(QStringLiteral("Cancelled by the user"), qv::USEREVENT,
                                                  QStringLiteral("INTERRUPT"));
            },
            1.0);
    }
    double sum() const
    {
        double s = 0.0;
        for (double v : calls)
            s += v;
        return s;
    }
};

// 7 frames of a 96 x 96 probe with pitch 4.5 px, a bundle cut by the frame edge and noise,
// moving by (12.5, -7.5) micrometres, (5, -3) pixels, per frame at the matching scan speeds;
// registered by one speed-update loop. Shared by every test.
class MosaicOutputTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir.reset(new qv::test::TempDir);
        s_spec = qv::test::SceneMovieSpec();
        s_spec.frames = qv::test::sceneTranslations(7, kStepX, kStepY);
        // Both speeds are divided by 255 + 7.5 = 262.5, since the y step is negative: vx = 12.5 /
        // 262.5, about 0.048, and vy = -7.5 / 262.5, about -0.029.
        for (auto& f : s_spec.frames) { // the scan speeds of that motion (scan distance 255)
            f.vx = kStepX / (255.0 - kStepY);
            f.vy = kStepY / (255.0 - kStepY);
        }
        s_spec.pitch = 4.5;
        s_spec.bundleRadius = 52.0;
        s_spec.noise = 6.0;
        s_spec.black = 12;
        s_spec.outside = 3.0;
        s_truth = qv::test::writeSceneMovie(s_spec, s_dir->filePath(QStringLiteral("scene.qvm")));
        s_maker.reset(new OutputProbe(s_truth.path, s_dir->filePath(QStringLiteral("unused")), QString()));
        s_maker->SetVerbosity(0);
        // One speed update and no linear or free-form loop: these three counts reappear as s1l0f0
        // in the expected file names, so changing them here changes base() too.
        s_maker->SetNumberOfSpeedUpdates(1);
        s_maker->SetNumberOfFrameToMosaicLinearRegistrationLoops(0);
        s_maker->SetNumberOfFrameToMosaicFreeFormRegistrationLoops(0);
        // A fixed seed makes whatever draws from std::rand during the registration repeat from run
        // to run.
        std::srand(5);
        s_maker->ComputeMosaic(nullptr);
        // Kept as a copy because several tests edit the maker's attributes; SetUp puts this copy
        // back.
        s_inputAttributes = s_maker->m_ird.attributeChunk();
    }
    static void TearDownTestSuite()
    {
        // The maker goes before the folder, since it was built on the movie stored there.
        s_maker.reset();
        s_dir.reset();
    }

    void SetUp() override
    {
        // The maker is shared by the whole suite, so each setting a test may change is put back
        // here. A new test that alters another member must restore it or add it to this list,
        // otherwise the outcome depends on the order of the tests.
        out.reset(new qv::test::TempDir);
        maker().m_OutputFilePrefix = out->filePath(QStringLiteral("case"));
        maker().m_OutputFileVisibleSuffix.clear();
        // 2147483648 bytes is 2 GiB, far above what these small movies need, so the size guard
        // stays quiet unless a test lowers it.
        maker().m_MovieFileSizeLimit = 2147483648ull;
        maker().m_VideoSampleSeed = 11;
        maker().SetKeepAllFibers(false);
        maker().SetPutLogoOnExports(false);
        maker().SetVideoExportFormat(qv::EncoderFFMpeg::MPEG4);
        maker().m_ird.attributeChunk() = s_inputAttributes;
        maker().m_OutsideValue = 0;
        // Comes last and reloads every frame, because tests may empty the builder or interrupt a
        // movie half way.
        maker().refillBuilder();
    }

    static OutputProbe& maker() { return *s_maker; }
    // Frames are numbered from 1 in file names: 1x7 stands for indexes 0 to 6. The tail holds the
    // loop counts set in SetUpTestSuite.
    QString base() const { return out->filePath(QStringLiteral("case_mos1x7_s1l0f0")); }
    unsigned int N() const { return maker().GetNumFrames(); }

    QString write(Maker::MosaicOutType type, Progress* progress = nullptr)
    {
        // The name is filled in by the maker and returned. If the export throws, it is lost with
        // this function, so the failure tests call WriteMosaic themselves to inspect it.
        QString name;
        if (progress) {
            qv::ProgressReporter reporter = progress->reporter();
            maker().WriteMosaic(type, name, &reporter);
        } else
            maker().WriteMosaic(type, name, nullptr);
        return name;
    }

    static std::unique_ptr<qv::test::TempDir> s_dir;
    static qv::test::SceneMovieSpec s_spec;
    static qv::test::SceneMovieTruth s_truth;
    static std::unique_ptr<OutputProbe> s_maker;
    static qv::AttributeChunk s_inputAttributes;
    std::unique_ptr<qv::test::TempDir> out;
};

std::unique_ptr<qv::test::TempDir> MosaicOutputTest::s_dir;
qv::test::SceneMovieSpec MosaicOutputTest::s_spec;
qv::test::SceneMovieTruth MosaicOutputTest::s_truth;
std::unique_ptr<OutputProbe> MosaicOutputTest::s_maker;
qv::AttributeChunk MosaicOutputTest::s_inputAttributes;

TEST_F(MosaicOutputTest, MosaicFileHeaderFrameAndAttributes)
{
    // A reference to the maker's own attributes, so these edits reach the next export without
    // another call.
    qv::AttributeChunk& in = maker().m_ird.attributeChunk();
    in.set(QStringLiteral("pfovx"), 1.5f);
    in.set(QStringLiteral("framedelay"), 80);
    in.set(QStringLiteral("plug_gain"), QStringLiteral("2.5"));
    in.set(QStringLiteral("operator"), QStringLiteral("bench 3"));
    in.set(QStringLiteral("lastqvsave"), QStringLiteral("x"));
    // A negative outside value, unlike the usual 0, tells uncovered pixels from dark ones and lets
    // a mask level appear in the file.
    maker().m_OutsideValue = -5;

    const QString name = write(Maker::OneFrameZRV);
    EXPECT_EQ(name, base() + QStringLiteral(".zrv"));
    EXPECT_EQ(listing(out->path()), QStringList {QStringLiteral("case_mos1x7_s1l0f0.zrv")});
    const Movie m = readMovie(name);
    ASSERT_EQ(m.frames, 1);
    EXPECT_EQ(m.pixType, QV_SHORT);
    EXPECT_FALSE(m.hasTimes);
    EXPECT_FLOAT_EQ(m.laserPowers[0], -1.0f);
    // The mosaic spans the 7 frames, about 96 + 6 x 5 by 96 + 6 x 3 pixels, with the margin of
    // its Gaussian.
    EXPECT_GT(m.width, 96 + 20);
    // The upper bounds allow 20 pixels of margin over the full extent: width between 116 and 146,
    // height between 106 and 134.
    EXPECT_LT(m.width, 96 + 30 + 20);
    EXPECT_GT(m.height, 96 + 10);
    EXPECT_LT(m.height, 96 + 18 + 20);

    // The extremes start the wrong way round so that the first covered pixel replaces both.
    short minPix = 32767, maxPix = -32768;
    for (short v : m.pixels[0])
        if (v != -5) {
            minPix = std::min(minPix, v);
            maxPix = std::max(maxPix, v);
        }
    // The lower crop is the smaller of the black level and the darkest covered pixel; the upper
    // one is the brightest plus 1. Outside pixels are skipped, or -5 would become the minimum.
    EXPECT_EQ(attr(m, "pal_cropMin"), QString::number(std::min<int>(s_spec.black, minPix)));
    EXPECT_EQ(attr(m, "pal_cropMax"), QString::number(maxPix + 1));
    EXPECT_EQ(attr(m, "mask_level"), QStringLiteral("-5"));
    // The mosaic keeps the 2.5 micrometre pixel of the input, so its field of view grows with its
    // size: a width of 130 would give 325.
    EXPECT_NEAR(attr(m, "fovx").toDouble(), kSpacing * m.width, 1e-3);
    EXPECT_NEAR(attr(m, "fovy").toDouble(), kSpacing * m.height, 1e-3);

    // Copied: "black", "plug_" keys and other plain keys. Dropped: anything naming frames,
    // fields of view, palettes, pixels, bundle boxes or containing "qv".
    EXPECT_EQ(attr(m, "black"), QString::number(s_spec.black));
    EXPECT_EQ(attr(m, "plug_gain"), QStringLiteral("2.5"));
    EXPECT_EQ(attr(m, "operator"), QStringLiteral("bench 3"));
    EXPECT_EQ(attr(m, "verticalscanningtime"), attr(readMovie(s_truth.path), "verticalscanningtime"));
    for (const char* dropped : {"pfovx", "framedelay", "lastqvsave", "bbox_min_x"})
        EXPECT_EQ(attr(m, dropped), QStringLiteral("<none>")) << dropped;
    EXPECT_NE(attr(m, "pal_nbcols"), QStringLiteral("<none>"));
    EXPECT_EQ(attr(m, "compression_type"), QStringLiteral("none"));
    EXPECT_EQ(attr(m, "pixbits"), QStringLiteral("16"));
}

TEST_F(MosaicOutputTest, MaskLevelOnlyBelowTheSmallestMosaicValue)
{
    // A first export with outside value 0 finds the darkest covered pixel, from which the two
    // cases are derived.
    const Movie first = readMovie(write(Maker::OneFrameZRV));
    short minPix = 32767;
    for (short v : first.pixels[0])
        if (v != 0)
            minPix = std::min(minPix, v);
    // Were the darkest pixel 20, the cases would use 19, below the whole mosaic and therefore
    // written, and 60, which lies above some mosaic pixels and would hide them if it were a mask
    // level.
    struct Case
    {
        short outside;
        bool written;
    };
    // The outside value's own pixels do not count: only a value below every mosaic value is
    // a mask level.
    for (const Case c : {Case {short(minPix - 1), true}, Case {short(minPix + 40), false}}) {
        SCOPED_TRACE(c.outside);
        maker().m_OutsideValue = c.outside;
        const Movie m = readMovie(write(Maker::OneFrameZRV));
        EXPECT_EQ(attr(m, "mask_level") != QStringLiteral("<none>"), c.written);
    }
}

TEST_F(MosaicOutputTest, FieldOfViewOnlyWhenTheInputHasBoth)
{
    struct Case
    {
        const char* removed;
        bool fov;
    };
    for (const Case c : {Case {"", true}, Case {"fovy", false}, Case {"fovx", false}}) {
        SCOPED_TRACE(c.removed);
        // Restored on every pass, since each case erases from the shared attributes.
        maker().m_ird.attributeChunk() = s_inputAttributes;
        maker().m_ird.attributeChunk().erase(QString::fromLatin1(c.removed));
        const Movie m = readMovie(write(Maker::OneFrameZRV));
        // The two keys are written together or not at all: losing one in the input drops both from
        // the mosaic.
        EXPECT_EQ(attr(m, "fovx") != QStringLiteral("<none>"), c.fov);
        EXPECT_EQ(attr(m, "fovy") != QStringLiteral("<none>"), c.fov);
    }
}

TEST_F(MosaicOutputTest, FibrePositionsOnePerCoveredPixelOrEveryFibre)
{
    const Movie perPixel = readMovie(write(Maker::OneFrameZRV));
    maker().SetKeepAllFibers(true);
    const Movie all = readMovie(write(Maker::OneFrameZRV));
    // Keeping all fibres changes the list of positions and must leave the image alone; the
    // comparisons below rely on both files having the same pixels.
    ASSERT_EQ(perPixel.pixels, all.pixels);

    const std::size_t F = maker().m_FiberCenters->Size();
    // Each of the N frames contributes all F fibres, with two values per fibre.
    ASSERT_EQ(all.fibres.size(), 2 * N() * F);
    // Every fibre of every frame, rounded to its pixel, gives the per-pixel list: row by row,
    // each covered pixel once.
    std::set<std::pair<int, int>> pixels; // (y, x)
    // The ordered set does two jobs: keying by (y, x) sorts the pixels row by row, and inserting a
    // pixel twice leaves one entry.
    for (std::size_t k = 0; k + 1 < all.fibres.size(); k += 2) {
        // floor(v + 0.5) rounds halves up, also below zero: -0.6 gives -1, which the bounds test
        // rejects, where a plain cast of -0.1 would give 0.
        const int x = int(std::floor(double(all.fibres[k]) + 0.5));
        const int y = int(std::floor(double(all.fibres[k + 1]) + 0.5));
        if (x >= 0 && y >= 0 && x < all.width && y < all.height)
            pixels.insert({y, x});
    }
    std::vector<float> expected;
    // Turns the (y, x) keys back into the x, y order of the file.
    for (const auto& p : pixels) {
        expected.push_back(float(p.second));
        expected.push_back(float(p.first));
    }
    ASSERT_EQ(perPixel.fibres.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) // read back through the raster conversion
        ASSERT_NEAR(perPixel.fibres[k], expected[k], 1e-3) << k;
    // Overlapping frames share pixels: fewer positions than fibres.
    EXPECT_LT(perPixel.fibres.size(), all.fibres.size());
    // The fibres lie on covered mosaic pixels.
    std::size_t inside = 0;
    for (std::size_t k = 0; k < perPixel.fibres.size(); k += 2)
        inside += perPixel.pixels[0][std::size_t(perPixel.fibres[k + 1]) * perPixel.width +
                                      std::size_t(perPixel.fibres[k])] != 0;
    // size() / 2 is the number of positions. More than nine tenths must be covered: of 1000
    // positions, at least 901.
    EXPECT_GT(inside, perPixel.fibres.size() / 2 * 9 / 10);
}

TEST_F(MosaicOutputTest, AllOutsideMosaicKeepsTheEmptyRange)
{
    // Without frames the builder has nothing to draw, so the mosaic consists of outside pixels
    // alone.
    maker().m_PartialMosaicBuilder.removeAllFrames();
    maker().m_OutsideValue = -7;
    const Movie m = readMovie(write(Maker::OneFrameZRV));
    ASSERT_EQ(m.frames, 1);
    EXPECT_EQ(covered(m.pixels[0], -7), 0u);
    EXPECT_EQ(attr(m, "pal_cropMin"), QString::number(s_spec.black)); // min(black, 32767)
    // The search for extremes meets no covered pixel, so the maximum keeps its start of -32768 and
    // the upper crop is one more. The minimum stays at 32767, above -7, hence the mask level.
    EXPECT_EQ(attr(m, "pal_cropMax"), QStringLiteral("-32767"));
    EXPECT_EQ(attr(m, "mask_level"), QStringLiteral("-7"));
}

TEST_F(MosaicOutputTest, OutputTypesWriteTheirFilesWithMosaicFirstAndLast)
{
    const Movie mosaic = readMovie(write(Maker::OneFrameZRV));
    QFile::remove(base() + QStringLiteral(".zrv"));
    struct Case
    {
        Maker::MosaicOutType type;
        const char* mosaicFile;
        std::vector<const char*> movies; // movie files after the mosaic file
        std::vector<const char*> videos;
    };
    const Case cases[] = {
        {Maker::OneFrameZRVandStdVideoExport, ".zrv", {}, {"_keyhole.mp4"}},
        {Maker::OneFrameZRVandGrowingVideoExport, ".zrv", {}, {"_grow.mp4"}},
        {Maker::StdZRV, "_keyhole.zrv", {"_keyhole.zrv"}, {}},
        {Maker::GrowingZRV, "_grow.zrv", {"_grow.zrv"}, {}},
        {Maker::BothZRV, "_keyhole.zrv", {"_keyhole.zrv", "_grow.zrv"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        // A folder per type makes the listing exact and keeps files of one case from pushing a
        // counter into the names of the next.
        qv::test::TempDir folder;
        maker().m_OutputFilePrefix = folder.filePath(QStringLiteral("case"));
        const QString b = folder.filePath(QStringLiteral("case_mos1x7_s1l0f0"));
        const QString name = write(c.type);
        EXPECT_EQ(name, b + QLatin1String(c.mosaicFile));
        // For the pure movie types the returned name is itself one of the movies, so it enters the
        // list twice and is reduced to one entry below. Sorting matches the order of listing().
        QStringList expected {QFileInfo(name).fileName()};
        for (const char* v : c.videos)
            expected << QFileInfo(b + QLatin1String(v)).fileName();
        for (const char* f : c.movies)
            expected << QFileInfo(b + QLatin1String(f)).fileName();
        expected.removeDuplicates();
        expected.sort();
        EXPECT_EQ(listing(folder.path()), expected);

        for (const char* f : c.movies) {
            const Movie m = readMovie(b + QLatin1String(f));
            // 7 frames plus the mosaic at both ends gives 9. Movie frame i + 1 therefore belongs
            // to input frame i.
            ASSERT_EQ(m.frames, int(N()) + 2) << f;
            EXPECT_EQ(m.pixels.front(), mosaic.pixels[0]) << f;
            EXPECT_EQ(m.pixels.back(), mosaic.pixels[0]) << f;
            EXPECT_FALSE(m.hasTimes);
            EXPECT_EQ(attr(m, "framedelay"), QStringLiteral("<none>"));
            EXPECT_EQ(m.fibres, mosaic.fibres);
            for (float p : m.laserPowers)
                EXPECT_FLOAT_EQ(p, -1.0f);
            const bool growing = QString::fromLatin1(f).contains(QLatin1String("grow"));
            std::size_t before = 0;
            // Skips frames 0 and N + 1, which hold the whole mosaic and would break both coverage
            // rules.
            for (int i = 1; i <= int(N()); ++i) {
                const std::size_t n = covered(m.pixels[std::size_t(i)], 0);
                EXPECT_GT(n, 0u) << f << " frame " << i;
                // A keyhole frame must stay under 17 / 20 = 85 percent of the mosaic's coverage. A
                // growing frame may lose about 2 percent at its rim: after 10000 pixels, 9810 pass
                // since 9810 + 196 = 10006.
                if (!growing) // a keyhole frame covers about one frame
                    EXPECT_LT(n, covered(mosaic.pixels[0], 0) * 17 / 20) << f << " frame " << i;
                else // the mosaic of frames 0 .. i - 1: never loses coverage
                    EXPECT_GE(n + n / 50, before) << f << " frame " << i;
                before = n;
            }
            // With the last input frame added, the growing image must reach more than 80 percent
            // of the mosaic's coverage.
            if (growing) { // the last growing frame is the mosaic, up to the movie sigma
                EXPECT_GT(covered(m.pixels[N()], 0), covered(mosaic.pixels[0], 0) * 8 / 10);
            }
        }
        for (const char* v : c.videos) {
            const auto video = qv::mediaouttest::decodeVideo(b + QLatin1String(v));
            ASSERT_TRUE(video.ok) << v;
            EXPECT_EQ(int(video.frames.size()), int(N()) + 2) << v;
        }
    }
}

TEST_F(MosaicOutputTest, KeyholeFramesShowOneFrameInItsPlace)
{
    const Movie m = readMovie(write(Maker::StdZRV));
    ASSERT_EQ(m.frames, int(N()) + 2);
    // Frame i shows frame i alone in its place: its footprint moves by one step per frame.
    std::vector<double> cx, cy;
    // The centre of the covered pixels stands for the place of the frame, without regard to what
    // the frame shows.
    for (int i = 1; i <= int(N()); ++i) {
        double sx = 0, sy = 0, n = 0;
        for (int y = 0; y < m.height; ++y)
            for (int x = 0; x < m.width; ++x)
                if (m.pixels[std::size_t(i)][std::size_t(y) * m.width + x] != 0) {
                    sx += x;
                    sy += y;
                    ++n;
                }
        cx.push_back(sx / n);
        cy.push_back(sy / n);
    }
    for (std::size_t i = 1; i < cx.size(); ++i) {
        // Compares absolute steps, 5 pixels in x and 3 in y, within one pixel. The direction of
        // the motion is left to the fibre check below.
        EXPECT_NEAR(std::fabs(cx[i] - cx[i - 1]), std::fabs(kStepX) / kSpacing, 1.0) << i;
        EXPECT_NEAR(std::fabs(cy[i] - cy[i - 1]), std::fabs(kStepY) / kSpacing, 1.0) << i;
    }

    // Every fibre of frame i lies on a covered pixel of keyhole frame i, and the growing frame
    // i covers the fibres of frames 0 .. i.
    maker().SetKeepAllFibers(true);
    const QString allName = write(Maker::GrowingZRV);
    const Movie grow = readMovie(allName);
    // Equal first frames also mean equal sizes, so m.width and m.height hold for the growing movie
    // in the loop below.
    ASSERT_EQ(grow.pixels.front(), m.pixels.front());
    const std::size_t F = maker().m_FiberCenters->Size();
    for (std::size_t i = 0; i < N(); ++i) {
        std::size_t onKeyhole = 0, onGrowing = 0, inside = 0;
        for (std::size_t k = i * F; k < (i + 1) * F; ++k) {
            const long x = long(std::floor(double(grow.fibres[2 * k]) + 0.5));
            const long y = long(std::floor(double(grow.fibres[2 * k + 1]) + 0.5));
            if (x < 0 || y < 0 || x >= m.width || y >= m.height)
                continue;
            ++inside;
            const std::size_t p = std::size_t(y) * m.width + std::size_t(x);
            onKeyhole += m.pixels[i + 1][p] != 0;
            // A fibre must be covered both when its frame is added and in the last growing frame,
            // which shows that later frames do not uncover it.
            onGrowing += grow.pixels[N()][p] != 0 && grow.pixels[i + 1][p] != 0;
        }
        // None of the fibres may fall off the mosaic; otherwise the two counts below could agree
        // while fibres were being skipped.
        EXPECT_EQ(inside, F) << i;
        EXPECT_EQ(onKeyhole, inside) << i;
        EXPECT_EQ(onGrowing, inside) << i;
    }
}

TEST_F(MosaicOutputTest, VideosDecodeWithMosaicFirstAndKeyholeClosedBeforeGrowing)
{
    const QString keyhole = base() + QStringLiteral("_keyhole.mp4"), grow = base() + QStringLiteral("_grow.mp4");
    Progress progress;
    int growingCalls = 0;
    bool keyholeDoneWhileGrowing = true, growAbsentWhileGrowing = true;
    // The set-up takes 11 units and each frame of each video one more: 1 / (11 + 14) = 0.04 for 7
    // frames.
    const double step = 1.0 / (11.0 + 2.0 * N());
    progress.onCall = [&] {
        // Past the set-up and the keyhole frames: the growing frames but the last.
        if (progress.sum() > (11.0 + N() + 0.5) * step && progress.sum() < 1.0 - 0.5 * step) {
            // The window runs from 18.5 to 24.5 units out of 25. It catches the reports at 19 to
            // 24, six of them, when the keyhole video must already have its final name and the
            // growing one must not exist under its own.
            ++growingCalls;
            keyholeDoneWhileGrowing = keyholeDoneWhileGrowing && QFileInfo::exists(keyhole);
            growAbsentWhileGrowing = growAbsentWhileGrowing && !QFileInfo::exists(grow);
        }
    };
    const QString name = write(Maker::OneFrameZRVandBothVideoExports, &progress);
    EXPECT_EQ(name, base() + QStringLiteral(".zrv"));
    // The dot sorts before the underscore, so the mosaic file comes first.
    EXPECT_EQ(listing(out->path()), (QStringList {QStringLiteral("case_mos1x7_s1l0f0.zrv"),
                                                  QStringLiteral("case_mos1x7_s1l0f0_grow.mp4"),
                                                  QStringLiteral("case_mos1x7_s1l0f0_keyhole.mp4")}));
    EXPECT_GE(growingCalls, int(N()) - 1);
    EXPECT_TRUE(keyholeDoneWhileGrowing);
    EXPECT_TRUE(growAbsentWhileGrowing);

    const Movie mosaic = readMovie(name);
    for (const QString& path : {keyhole, grow}) {
        SCOPED_TRACE(path.toStdString());
        const auto v = qv::mediaouttest::decodeVideo(path);
        ASSERT_TRUE(v.ok);
        ASSERT_EQ(int(v.frames.size()), int(N()) + 2);
        EXPECT_NEAR(v.rate, 12.0, 1e-6);
        // MPEG-4 makes odd sides even.
        EXPECT_EQ(v.width, mosaic.width - mosaic.width % 2);
        EXPECT_EQ(v.height, mosaic.height - mosaic.height % 2);
    }
    // Both start with the same rendering of the mosaic, and the keyhole frames are darker.
    const auto k = qv::mediaouttest::decodeVideo(keyhole), g = qv::mediaouttest::decodeVideo(grow);
    auto meanGrey = [](const QImage& im) {
        double s = 0;
        for (int y = 0; y < im.height(); ++y)
            for (int x = 0; x < im.width(); ++x)
                s += qGray(im.pixel(x, y));
        return s / (im.width() * im.height());
    };
    // Two files encoded from the same picture may differ by half a grey level. The last keyhole
    // frame gets a wider margin because encoding loss depends on the frames before it.
    EXPECT_NEAR(meanGrey(k.frames.front()), meanGrey(g.frames.front()), 0.5);
    EXPECT_NEAR(meanGrey(k.frames.front()), meanGrey(k.frames.back()), 2.0);
    // Most of a keyhole frame is outside the single input frame and rendered dark, so its mean
    // must fall below 80 percent of the mosaic's.
    EXPECT_LT(meanGrey(k.frames[1]), meanGrey(k.frames.front()) * 0.8);
}

TEST_F(MosaicOutputTest, ReportsProgressInEleventhsWithoutMovies)
{
    Progress progress;
    {
        // The inner block ends the reporter before its calls are examined, so anything reported at
        // its end is counted too.
        qv::ProgressReporter reporter = progress.reporter();
        QString name;
        maker().WriteMosaic(Maker::OneFrameZRV, name, &reporter);
        EXPECT_FALSE(reporter.isActive()); // taken over
    }
    ASSERT_GE(progress.calls.size(), 2u);
    // Without movies the total is 11 units: 10 for building the mosaic and one for writing it.
    EXPECT_NEAR(progress.calls[0], 10.0 / 11.0, 1e-12);
    EXPECT_NEAR(progress.sum(), 1.0, 1e-12);

    Progress movies;
    write(Maker::BothZRV, &movies);
    // Two movies of 7 frames make 25 units: the first call reports 10 / 25 = 0.4, then 1 + 14
    // calls of 0.04 bring the sum to 1.
    const double T = 11.0 + 2.0 * N();
    ASSERT_GE(movies.calls.size(), 2u + 2u * N());
    EXPECT_NEAR(movies.calls[0], 10.0 / T, 1e-12);
    for (std::size_t i = 1; i < 2u + 2u * N(); ++i)
        EXPECT_NEAR(movies.calls[i], 1.0 / T, 1e-12);
    for (std::size_t i = 2u + 2u * N(); i < movies.calls.size(); ++i) // the rest, rounding only
        EXPECT_LT(movies.calls[i], 1e-9);
    EXPECT_NEAR(movies.sum(), 1.0, 1e-12);
}

TEST(MosaicOutputNames, BaseNameFromRangeSkipAndSuffix)
{
    qv::test::TempDir dir;
    qv::test::SceneMovieSpec spec;
    // Small 24 x 24 frames suffice, because the names depend on the settings and the frame count
    // and no mosaic is computed. They also keep a movie of 1200 frames light.
    spec.width = spec.height = 24;
    spec.fovx = spec.fovy = 60.0f;
    spec.frames = qv::test::sceneTranslations(1200, 0.5, 0.0);
    const QString longMovie = qv::test::writeSceneMovie(spec, dir.filePath(QStringLiteral("long.qvm"))).path;
    spec.frames.resize(7);
    const QString shortMovie = qv::test::writeSceneMovie(spec, dir.filePath(QStringLiteral("short.qvm"))).path;

    struct Case
    {
        const QString* movie;
        unsigned first, last, skip;
        const char* visible;
        const char* expected;
    };
    // Zero padding follows the length of the input movie, not the last frame used: 1200 frames
    // give four digits even for frames 1 to 7. The range is the one requested: 11 to 1104 with one
    // frame skipped stops at 1103, yet the name says 1105. A visible suffix replaces the loop
    // counts.
    const Case cases[] = {
        {&shortMovie, 0, 6, 0, "", "p_mos1x7_s2l1f0"},
        {&longMovie, 0, 6, 0, "", "p_mos0001x0007_s2l1f0"},
        {&longMovie, 11, 1104, 1, "", "p_mos0012x1105z1_s2l1f0"},
        {&shortMovie, 1, 5, 2, "left", "p_mos2x6z2_left"},
        {&shortMovie, 0, 6, 0, "fullMosaic", "p_mos1x7_fullMosaic"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        OutputProbe maker(*c.movie, dir.filePath(QStringLiteral("p")), QString::fromLatin1(c.visible));
        maker.SetVerbosity(0);
        maker.SetLastFrameIdx(c.last);
        maker.SetFirstFrameIdx(c.first);
        maker.SetSkippedFrames(c.skip);
        maker.SetNumberOfSpeedUpdates(2);
        maker.SetNumberOfFrameToMosaicLinearRegistrationLoops(1);
        maker.SetNumberOfFrameToMosaicFreeFormRegistrationLoops(0);
        maker.SetVideoExportFormat(qv::EncoderFFMpeg::AVI);
        const QString b = dir.filePath(QString::fromLatin1(c.expected));
        for (auto type : {Maker::OneFrameZRV, Maker::BothZRV}) {
            // The type changes the name of the first file alone; the other three names are filled
            // in even for an export that will not write them.
            const auto names = maker._outputNames(type);
            EXPECT_EQ(names.stdZRV, b + (type == Maker::BothZRV ? QStringLiteral("_keyhole.zrv") : QStringLiteral(".zrv")));
            EXPECT_EQ(names.stdVideoExport, b + QStringLiteral("_keyhole.avi"));
            EXPECT_EQ(names.growingZRV, b + QStringLiteral("_grow.zrv"));
            EXPECT_EQ(names.growingVideoExport, b + QStringLiteral("_grow.avi"));
        }
    }

    // Video extensions by format.
    OutputProbe maker(shortMovie, dir.filePath(QStringLiteral("p")), QStringLiteral("v"));
    maker.SetVerbosity(0);
    // The extension comes from the export format and is independent of the type of export.
    const std::pair<qv::EncoderFFMpeg::ExportFormat, const char*> formats[] = {
        {qv::EncoderFFMpeg::AVI, "avi"}, {qv::EncoderFFMpeg::MPEG1, "mpg"},
        {qv::EncoderFFMpeg::MPEG4, "mp4"}, {qv::EncoderFFMpeg::SWF, "swf"}};
    for (const auto& f : formats) {
        maker.SetVideoExportFormat(f.first);
        EXPECT_TRUE(maker._outputNames(Maker::OneFrameZRV).growingVideoExport.endsWith(QLatin1String(f.second)));
    }
}

TEST(MosaicOutputNames, CounterWhenAnyNameExistsAndNeverTheInput)
{
    qv::test::TempDir dir;
    qv::test::SceneMovieSpec spec;
    spec.width = spec.height = 24;
    spec.fovx = spec.fovy = 60.0f;
    spec.frames = qv::test::sceneTranslations(7, 0.5, 0.0);
    // The input movie carries the name of the mosaic file itself.
    const QString input =
        qv::test::writeSceneMovie(spec, dir.filePath(QStringLiteral("p_mos1x7_v.zrv"))).path;
    OutputProbe maker(input, dir.filePath(QStringLiteral("p")), QStringLiteral("v"));
    maker.SetVerbosity(0);
    const QString b = dir.filePath(QStringLiteral("p_mos1x7_v"));
    // The plain name is taken by the input, so the first free counter is used and the movie being
    // read is never overwritten.
    auto names = maker._outputNames(Maker::OneFrameZRV);
    EXPECT_EQ(names.stdZRV, b + QStringLiteral("(1).zrv"));

    // A stale growing movie moves every name of type 0 on, and a stale "(1)" name further.
    QFile(b + QStringLiteral("(1)_keyhole.zrv")).open(QIODevice::WriteOnly); // not a name of the set
    // This one does block counter 1 for the whole set, although type 0 writes no growing movie.
    // With .zrv itself taken by the input, the set moves on to 2 and keeps one counter throughout.
    QFile(b + QStringLiteral("_grow(1).zrv")).open(QIODevice::WriteOnly);
    names = maker._outputNames(Maker::OneFrameZRV);
    EXPECT_EQ(names.stdZRV, b + QStringLiteral("(2).zrv"));
    EXPECT_EQ(names.stdVideoExport, b + QStringLiteral("_keyhole(2).mp4"));
    EXPECT_EQ(names.growingZRV, b + QStringLiteral("_grow(2).zrv"));
    EXPECT_EQ(names.growingVideoExport, b + QStringLiteral("_grow(2).mp4"));
    // Without a B.zrv in its set, the keyhole movie takes no counter.
    EXPECT_EQ(maker._outputNames(Maker::StdZRV).stdZRV, b + QStringLiteral("_keyhole.zrv"));
}

TEST_F(MosaicOutputTest, StaleGrowingMovieMovesTheMosaicToCounterOne)
{
    QFile stale(base() + QStringLiteral("_grow.zrv"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    // Three known bytes, so the size check further down shows that the old file was neither
    // replaced nor extended.
    stale.write("old");
    stale.close();
    const QString name = write(Maker::OneFrameZRV);
    EXPECT_EQ(name, base() + QStringLiteral("(1).zrv"));
    EXPECT_EQ(readMovie(name).frames, 1);
    EXPECT_EQ(QFileInfo(stale.fileName()).size(), 3);
    // A second call moves on again.
    EXPECT_EQ(write(Maker::OneFrameZRV), base() + QStringLiteral("(2).zrv"));
}

TEST(MosaicOutputSizeGuard, DecisionAtTheLimitIn64Bits)
{
    typedef Maker M;
    // 1024 x 1024 x 2 bytes x 1016 is 2130706432; adding 16777216 gives 2147483648. Nothing is
    // left for the bytes already on disk, hence 0. The guard counts n + 1 frames, which is why the
    // cases pass 1015.
    const std::uint64_t fits = 2147483648ull - 16777216ull - 1024ull * 1024ull * 2ull * 1016ull; // 0
    struct Case
    {
        M::MosaicOutType type;
        std::uint64_t w, h, n, file;
        // The answer depends on the type as well as the size: a refused keyhole movie leaves its
        // file with the mosaic, a refused growing movie has the mosaic renamed, and for both
        // movies together neither is made.
        M::MovieSizeDecision expected;
    };
    const Case cases[] = {
        // 1024 x 1024 x 2 x 1016 + 16 MiB is exactly 2 GiB: it fits; one byte more does not.
        {M::StdZRV, 1024, 1024, 1015, fits, M::MovieSizeFits},
        {M::StdZRV, 1024, 1024, 1015, fits + 1, M::MovieSizeMosaicOnly},
        {M::GrowingZRV, 1024, 1024, 1015, fits, M::MovieSizeFits},
        {M::GrowingZRV, 1024, 1024, 1015, fits + 1, M::MovieSizeMosaicRenamed},
        {M::BothZRV, 1024, 1024, 1015, fits, M::MovieSizeFits},
        {M::BothZRV, 1024, 1024, 1015, fits + 1, M::MovieSizeNoMovie},
        // Products past 32 bits: 65536 x 65536 x 2 would wrap to 0.
        {M::StdZRV, 65536, 65536, 0, 0, M::MovieSizeMosaicOnly},
        {M::BothZRV, 65536, 32768, 1, 0, M::MovieSizeNoMovie},
        // Without a movie file nothing is guarded.
        {M::OneFrameZRV, 65536, 65536, 5000, 0, M::MovieSizeFits},
        {M::OneFrameZRVandBothVideoExports, 65536, 65536, 5000, 0, M::MovieSizeFits},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.type) << " " << c.w << "x" << c.h << " n " << c.n << " + " << c.file);
        EXPECT_EQ(M::MovieSizeGuard(c.type, c.w, c.h, c.n, c.file), c.expected);
    }
    // With a limit passed in: 10 x 10 x 2 x 11 = 2200 bytes plus 16777216 just fits, and one byte
    // already in the file tips it over.
    EXPECT_EQ(M::MovieSizeGuard(M::StdZRV, 10, 10, 10, 0, 16777216ull + 2200ull), M::MovieSizeFits);
    EXPECT_EQ(M::MovieSizeGuard(M::StdZRV, 10, 10, 10, 1, 16777216ull + 2200ull), M::MovieSizeMosaicOnly);
}

TEST_F(MosaicOutputTest, SizeGuardKeepsTheMosaicOnly)
{
    // The guard sets aside 16777216 bytes, which leaves 1000 for frames; a single frame of this
    // mosaic takes more than 20000.
    maker().m_MovieFileSizeLimit = 16777216ull + 1000ull; // far below one movie
    struct Case
    {
        Maker::MosaicOutType type;
        const char* file;
    };
    // The mosaic is left in the file its movie would have filled, except for the growing type,
    // where it gets the plain name so that a single image is not called a growing movie.
    for (const Case c : {Case {Maker::StdZRV, "_keyhole.zrv"}, Case {Maker::GrowingZRV, ".zrv"},
                         Case {Maker::BothZRV, "_keyhole.zrv"}}) {
        SCOPED_TRACE(int(c.type));
        qv::test::TempDir folder;
        maker().m_OutputFilePrefix = folder.filePath(QStringLiteral("case"));
        const QString b = folder.filePath(QStringLiteral("case_mos1x7_s1l0f0"));
        const QString name = write(c.type);
        EXPECT_EQ(name, b + QLatin1String(c.file));
        EXPECT_EQ(listing(folder.path()), QStringList {QFileInfo(name).fileName()});
        EXPECT_EQ(readMovie(name).frames, 1);
    }
}

TEST_F(MosaicOutputTest, UnknownVideoFormatIsRefusedBeforeAnyFile)
{
    maker().SetVideoExportFormat(qv::EncoderFFMpeg::UNKNOWNFMT);
    // The format is refused even for the type that writes no video.
    for (auto type : {Maker::OneFrameZRV, Maker::OneFrameZRVandStdVideoExport}) {
        // A marker text: the name must not be touched when the call fails before choosing one.
        QString name = QStringLiteral("unchanged");
        qv::test::expectThrown<qv::RecoverableException>(
            [&] { maker().WriteMosaic(type, name, nullptr); },
            qv::test::Thrown {QStringLiteral("MOSMAKER"), "Unknown video export format.", qv::IMPROCESS,
                              "mosaicing.mosaicmaker"});
        EXPECT_EQ(name, QStringLiteral("unchanged"));
        EXPECT_TRUE(listing(out->path()).isEmpty());
    }
}

// A failure while a movie or video is written removes it; the mosaic image stays on disk, in
// a file that holds it alone when the movie shared its file.
TEST_F(MosaicOutputTest, CancelledMoviesAreRemovedAndTheMosaicStays)
{
    const Movie mosaic = readMovie(write(Maker::OneFrameZRV));
    QFile::remove(base() + QStringLiteral(".zrv"));
    struct Case
    {
        Maker::MosaicOutType type;
        // Counted over both movies: 7 + 2 means the keyhole movie is complete and the growing one
        // has reported two frames.
        double framesBeforeCancel; // movie frames reported before the cancel
        const char* mosaicFile;    // what holds the mosaic afterwards
        std::vector<const char*> kept;
    };
    const Case cases[] = {
        {Maker::StdZRV, 3, "_keyhole.zrv", {}},
        {Maker::GrowingZRV, 3, ".zrv", {}},
        {Maker::BothZRV, 3, "_keyhole.zrv", {}},
        // Cancelled in the growing movie: the finished keyhole movie stays.
        {Maker::BothZRV, 7 + 2, "_keyhole.zrv", {}},
        {Maker::OneFrameZRVandStdVideoExport, 3, ".zrv", {}},
        {Maker::OneFrameZRVandBothVideoExports, 7 + 2, ".zrv", {"_keyhole.mp4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.type) << " after " << c.framesBeforeCancel);
        qv::test::TempDir folder;
        maker().m_OutputFilePrefix = folder.filePath(QStringLiteral("case"));
        const QString b = folder.filePath(QStringLiteral("case_mos1x7_s1l0f0"));
        const bool both = c.type == Maker::BothZRV || c.type == Maker::OneFrameZRVandBothVideoExports;
        // 18 units with one movie and 25 with two.
        const double T = 11.0 + (both ? 2.0 : 1.0) * N();
        Progress progress;
        // The half unit keeps rounding from deciding. Three frames of a single movie give a limit
        // of 14.5 / 18, so the report of the fourth frame, at 15 / 18, is the one that throws.
        progress.limit = (11.0 + c.framesBeforeCancel + 0.5) / T;
        QString name;
        qv::ProgressReporter reporter = progress.reporter();
        EXPECT_THROW(maker().WriteMosaic(c.type, name, &reporter), qv::InterruptException);
        // The name is filled in although the call throws, so the caller can still find the mosaic.
        EXPECT_EQ(name, b + QLatin1String(c.mosaicFile));
        QStringList expected {QFileInfo(name).fileName()};
        for (const char* k : c.kept)
            expected << QFileInfo(b + QLatin1String(k)).fileName();
        expected.sort();
        EXPECT_EQ(listing(folder.path()), expected);
        const Movie m = readMovie(name);
        // Once the keyhole movie is finished it keeps its 9 frames; a movie cut short gives way to
        // a file with the mosaic alone.
        const bool keyholeDone = c.type == Maker::BothZRV && c.framesBeforeCancel > N();
        EXPECT_EQ(m.frames, keyholeDone ? int(N()) + 2 : 1);
        EXPECT_EQ(m.pixels.front(), mosaic.pixels[0]);
        EXPECT_EQ(m.fibres, mosaic.fibres);
        for (const char* k : c.kept)
            EXPECT_EQ(int(qv::mediaouttest::decodeVideo(b + QLatin1String(k)).frames.size()), int(N()) + 2);
        // The cancelled movie may leave the builder with some of its frames, while the next case
        // must start from the full mosaic.
        maker().refillBuilder();
    }
}

TEST_F(MosaicOutputTest, FullDiskDuringAMovieRemovesItAndKeepsTheMosaic)
{
    const Movie mosaic = readMovie(write(Maker::OneFrameZRV));
    const qint64 mosaicBytes = QFileInfo(base() + QStringLiteral(".zrv")).size();
    QFile::remove(base() + QStringLiteral(".zrv"));
    // Two bytes per pixel, as the mosaic is stored in 16 bits without compression.
    const qint64 frameBytes = qint64(mosaic.width) * mosaic.height * 2;
    struct Case
    {
        Maker::MosaicOutType type;
        const char* mosaicFile;
    };
    for (const Case c : {Case {Maker::StdZRV, "_keyhole.zrv"}, Case {Maker::GrowingZRV, ".zrv"},
                         Case {Maker::BothZRV, "_keyhole.zrv"}, Case {Maker::OneFrameZRVandStdVideoExport, ".zrv"}}) {
        SCOPED_TRACE(int(c.type));
        qv::test::TempDir folder;
        maker().m_OutputFilePrefix = folder.filePath(QStringLiteral("case"));
        const QString b = folder.filePath(QStringLiteral("case_mos1x7_s1l0f0"));
        // The disk fills once the movies start: room for the mosaic file and two more frames,
        // or for the start of a video.
        const bool video = c.type == Maker::OneFrameZRVandStdVideoExport;
        std::unique_ptr<qv::test::FileSizeLimit> limit;
        Progress progress;
        progress.onCall = [&] {
            // The first report ends the building of the mosaic and the second its writing. A limit
            // set earlier would hit the mosaic file instead of the movie.
            if (progress.calls.size() == 2)
                limit.reset(new qv::test::FileSizeLimit(rlim_t(video ? 4096 : mosaicBytes + 2 * frameBytes)));
        };
        QString name;
        bool thrown = false;
        try {
            qv::ProgressReporter reporter = progress.reporter();
            maker().WriteMosaic(c.type, name, &reporter);
        } catch (const qv::BaseException& e) {
            thrown = true;
            // Only a video failure has a fixed code and names its file here; for the movie files
            // it is enough that an exception derived from BaseException arrives.
            if (video) {
                EXPECT_EQ(e.code(), QStringLiteral("MOSMAKERIO"));
                EXPECT_TRUE(e.msg().contains(b + QStringLiteral("_keyhole.mp4"))) << e.msg().toStdString();
            }
        }
        // Lifted before the checks, so neither the remaining assertions nor the next case run
        // under the limit.
        limit.reset();
        EXPECT_TRUE(thrown);
        EXPECT_EQ(name, b + QLatin1String(c.mosaicFile));
        EXPECT_EQ(listing(folder.path()), QStringList {QFileInfo(name).fileName()});
        const Movie m = readMovie(name);
        EXPECT_EQ(m.frames, 1);
        EXPECT_EQ(m.pixels.front(), mosaic.pixels[0]);
        maker().refillBuilder();
    }
}

TEST(MosaicOutputRegions, BoundingBoxGrownByTheMarginAndClipped)
{
    typedef OutputProbe::PointSetType PointSet;
    struct Case
    {
        std::vector<std::pair<double, double>> points;
        double origin[2], spacing[2];
        unsigned long size[2];
        unsigned margin;
        long index[2];
        unsigned long extent[2];
    };
    // The region starts at the smallest pixel less the margin, and its size is the pixel span plus
    // twice the margin. In the second case x runs from pixel 5 to 15, giving index 5 - 2 = 3 and
    // size 10 + 4 = 14. In the fourth, 87 + 14 = 101 passes the edge at 95, so the size is cut to
    // 8.
    const Case cases[] = {
        // A single point at pixel (20, 30): 2 margin pixels per axis from margin before it.
        {{{50.0, 75.0}}, {0.0, 0.0}, {2.5, 2.5}, {100, 100}, 4, {16, 26}, {8, 8}},
        // Nearest pixel with an offset origin: (10.2 - 1) / 2 + 0.5 -> 5, (3.4 - 1) / 2 + 0.5 -> 1.
        // y starts past the origin: index 0, size kept.
        {{{10.2, 3.4}, {30.0, 13.0}}, {1.0, 1.0}, {2.0, 2.0}, {100, 100}, 2, {3, 0}, {14, 9}},
        // Past the origin: index 0, size unchanged, so the region reaches further on the far side.
        {{{2.0, 2.0}, {12.0, 22.0}}, {0.0, 0.0}, {1.0, 1.0}, {100, 100}, 5, {0, 0}, {20, 30}},
        // Clipped at the far edge.
        {{{90.0, 40.0}, {98.0, 60.0}}, {0.0, 0.0}, {1.0, 1.0}, {95, 100}, 3, {87, 37}, {8, 26}},
        // A box starting beyond the far edge: size 0.
        {{{120.0, 10.0}, {130.0, 12.0}}, {0.0, 0.0}, {1.0, 1.0}, {100, 100}, 3, {117, 7}, {0, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.points.front().first << ", " << c.points.front().second);
        // The points are given in physical units; origin and spacing turn them into pixels inside
        // ComputePointSetRegion.
        PointSet::Pointer ps = PointSet::New();
        for (std::size_t k = 0; k < c.points.size(); ++k)
            ps->SetPoint(k, PointSet::PointType(std::array<double, 2> {c.points[k].first, c.points[k].second}.data()));
        itk::Point<double, 2u> origin;
        itk::Vector<double, 2u> spacing;
        itk::Size<2u> size;
        for (unsigned a = 0; a < 2; ++a) {
            origin[a] = c.origin[a];
            spacing[a] = c.spacing[a];
            size[a] = c.size[a];
        }
        const itk::ImageRegion<2u> r = Maker::ComputePointSetRegion(ps, origin, spacing, size, c.margin);
        EXPECT_EQ(r.GetIndex()[0], c.index[0]);
        EXPECT_EQ(r.GetIndex()[1], c.index[1]);
        EXPECT_EQ(r.GetSize()[0], c.extent[0]);
        EXPECT_EQ(r.GetSize()[1], c.extent[1]);
    }
}

// The extractor of the videos, set up on synthetic mosaics.
TEST_F(MosaicOutputTest, VideoExtractorSizeLutMaskLevelAndScaleBar)
{
    struct SizeCase
    {
        unsigned w, h, outW, outH;
    };
    // The longer side is brought down to 2046 and the other scaled alike and rounded: 10 x 2046 /
    // 4093 is about 4.999, giving 5. A side of exactly 2046 passes unchanged.
    for (const SizeCase c : {SizeCase {3000, 1500, 2046, 1023}, SizeCase {2046, 900, 2046, 900},
                             SizeCase {4093, 10, 2046, 5}, SizeCase {10, 4093, 5, 2046}, SizeCase {2047, 2047, 2046, 2046}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        unsigned w = c.w, h = c.h;
        // The function changes both arguments in place and returns whether it did, so they are
        // copied from the case first.
        EXPECT_EQ(OutputProbe::_videoImageSize(w, h), c.outW != c.w || c.outH != c.h);
        EXPECT_EQ(w, c.outW);
        EXPECT_EQ(h, c.outH);
    }
    qv::QvPalette palette;
    palette.initDefault();
    // x, y pairs; the last one, (-3, 5000), lies off the mosaic and must not upset the set-up.
    const std::vector<float> fibres {10.2f, 20.7f, 1500.0f, 700.0f, -3.0f, 5000.0f};
    auto big = maker()._videoExtractor(3000, 1500, palette, short(100), -1.0f, -1.0f, fibres);
    EXPECT_EQ(big->_outputW, 2046u);
    EXPECT_EQ(big->_outputH, 1023u);
    EXPECT_EQ(big->autoLutType(), qv::QvQImageExtractor::ONESHOT);

    // Mask level only when the outside value is below the smallest mosaic value.
    maker().m_OutsideValue = -1;
    // The comparison is strict: outside value -1 is a mask level below a minimum of 0, but not
    // when the minimum is -1 itself.
    EXPECT_TRUE(maker()._videoExtractor(40, 30, palette, short(0), -1.0f, -1.0f, fibres)->_useSpecificMaskLevel);
    EXPECT_EQ(maker()._videoExtractor(40, 30, palette, short(0), -1.0f, -1.0f, fibres)->_maskLevel, -1);
    EXPECT_FALSE(maker()._videoExtractor(40, 30, palette, short(-1), -1.0f, -1.0f, fibres)->_useSpecificMaskLevel);

    // Scale bar only with a field of view.
    std::vector<short> frame(40 * 30, 50);
    const void* buffer = frame.data();
    auto noScale = maker()._videoExtractor(40, 30, palette, short(0), -1.0f, -1.0f, fibres);
    // An image is rendered first because the scale text is read from the extractor afterwards. The
    // two field of view arguments of -1 stand for none.
    noScale->getNextImage(buffer);
    EXPECT_TRUE(noScale->scaleText().isEmpty());
    auto scale = maker()._videoExtractor(40, 30, palette, short(0), 100.0f, 75.0f, fibres);
    scale->getNextImage(buffer);
    EXPECT_FALSE(scale->scaleText().isEmpty());

    // A mosaic of fewer than 4 pixels has no sample; no fibre either.
    for (auto size : {std::make_pair(1u, 3u), std::make_pair(40u, 30u)}) {
        const std::vector<float> none;
        // 1 x 3 pixels fail for lack of pixels although fibres are given; 40 x 30 fails for lack
        // of fibres. Both end in the same error.
        qv::test::expectThrown<qv::RecoverableException>(
            [&] {
                maker()._videoExtractor(size.first, size.second, palette, short(0), -1.0f, -1.0f,
                                        size.first == 1 ? fibres : none);
            },
            qv::test::Thrown {QStringLiteral("QIMNOOFFSETS"), "The AutoLUT need a non-empty set of offsets"});
    }
}

TEST_F(MosaicOutputTest, LogoOnlyWithTheFlag)
{
    qv::test::TempDir root;
    const QString folder = root.path() + QStringLiteral("/share/icon/software");
    ASSERT_TRUE(QDir().mkpath(folder));
    QImage logo(60, 20, QImage::Format_RGB32);
    // Red exceeds green by 170 in the logo, while a grey palette gives equal channels, so the
    // threshold of 100 separates the two.
    logo.fill(QColor(200, 30, 40));
    ASSERT_TRUE(logo.save(folder + QStringLiteral("/logo_brx.png")));
    qv::test::ScopedEnv env("VOVOVUVU_VIVO", root.path());
    // Follows the change of the variable, so that the extractor takes its logo from the folder
    // just made.
    qv::QvQImageExtractor::resetBrxLogo();

    qv::QvPalette palette;
    palette.initDefault(); // grey levels
    const std::vector<float> fibres {100.0f, 100.0f, 200.0f, 150.0f};
    std::vector<short> frame(400 * 300, 0);
    // A single bright pixel gives the frame a range of values; the rest stays at the outside value
    // 0.
    frame[0] = 1000;
    auto reddish = [](const QImage& im) {
        int n = 0;
        for (int y = 0; y < im.height(); ++y)
            for (int x = 0; x < im.width(); ++x) {
                const QRgb p = im.pixel(x, y);
                n += qRed(p) > qGreen(p) + 100;
            }
        return n;
    };
    for (bool flag : {false, true}) {
        SCOPED_TRACE(flag);
        maker().SetPutLogoOnExports(flag);
        auto ex = maker()._videoExtractor(400, 300, palette, short(0), -1.0f, -1.0f, fibres);
        const void* buffer = frame.data();
        // The logo has 60 x 20 = 1200 pixels. Asking for more than 100 reddish ones leaves room
        // for scaling and blending.
        EXPECT_EQ(reddish(ex->getNextImage(buffer)) > 100, flag);
    }
    qv::QvQImageExtractor::resetBrxLogo();
}

} // namespace mmout
} // namespace
