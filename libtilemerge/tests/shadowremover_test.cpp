/*
 * Tests qv::ShadowRemover from opening a movie to writing the corrected one. The expected order of
 * calls is to construct, choose the frame range and mode, run one of the two statistics passes,
 * and then ask for advice or write. Small movies with hand-made samples pin the ranks, range
 * limits and refusals, while synthetic scenes with planted shading check that the corrections find
 * it. The writer is examined through the pixels, times, laser powers and attributes of its output.
 * The last test makes writes fail in several ways and compares the folder before and after.
 */
#include <libtilemerge/zrvshadowremover.h>

#include <expectthrown.h>
#include <filesizelimit.h>
#include <scenemovie.h>
#include <testenv.h>
#include <testmovie.h>

#include <libbasics/baseexception.h>
#include <libbasics/mathutil.h>
#include <libbasics/qvpalette.h>
#include <libjournal/logcapture.h>
#include <libjournal/logger.h>
#include <libmoviestore/imagereader.h>
#include <libmoviestore/imagewriter.h>
#include <libsettings/configmgr.h>
#include <libutilkit/progressreporter.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numeric>
#include <random>
#include <stdexcept>
#include <vector>

namespace {
namespace shadow {

using qv::test::TestMovie;

// Publishes the remover's internal statistics and range, so tests can read them and can plant an
// estimate in m_SkipEst without a full pass.
template <class T>
class Probe : public qv::ShadowRemover<T>
{
public:
    using qv::ShadowRemover<T>::ShadowRemover;
    using qv::ShadowRemover<T>::m_FibOffsets;
    using qv::ShadowRemover<T>::m_FirstFrameIdx;
    using qv::ShadowRemover<T>::m_Lambda;
    using qv::ShadowRemover<T>::m_NumFrames;
    using qv::ShadowRemover<T>::m_SkipEst;
    using qv::ShadowRemover<T>::m_TemporalMedians;
};

// The id, error kind and logger name are shared by the remover's own refusals; just the message
// varies.
qv::test::Thrown shadowError(const char* message)
{
    return qv::test::Thrown {QStringLiteral("SHADOWREM"), message, qv::IMPROCESS, "mosaicing.shadowremover"};
}

// values[k][j]: sample of fibre j in frame k; fibre j at pixel (j, 0) of a frame one row high.
QString fibreMovie(const qv::test::TempDir& dir, const char* name, const std::vector<std::vector<std::int16_t>>& values,
                   int black = 0, bool withBlack = false)
{
    // The first frame sets the number of fibres, so all frames must have the same length. An empty
    // list still gives one fibre.
    const int n = int(values.empty() ? 1 : values[0].size());
    std::vector<float> fibres;
    for (int j = 0; j < n; ++j) {
        // Centres are a flat list of x, y pairs.
        fibres.push_back(float(j));
        fibres.push_back(0.0f);
    }
    TestMovie movie(n, 1);
    movie.pixType(QV_SHORT).fibres(fibres);
    // The attribute is written on request only, so a movie without a black level can be told apart
    // from one whose level is 0.
    if (withBlack)
        movie.attr("black", black);
    for (const auto& f : values)
        movie.frame(f);
    return movie.write(dir.filePath(QString::fromLatin1(name)));
}

// Samples lie in -1000 .. 1000. The generator's sequence is fixed by the C++ standard, so a seed
// gives the same movie on each platform.
std::vector<std::vector<std::int16_t>> randomSamples(int frames, int fibres, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<std::vector<std::int16_t>> v(static_cast<std::size_t>(frames),
                                             std::vector<std::int16_t>(static_cast<std::size_t>(fibres)));
    for (auto& f : v)
        for (auto& x : f)
            x = std::int16_t(int(rng() % 2001) - 1000);
    return v;
}

// Takes a copy, so sorting leaves the caller's order alone. r must be below the size.
float rankOf(std::vector<float> v, std::size_t r)
{
    std::sort(v.begin(), v.end());
    return v[r];
}

// For an even count this is the upper of the two middle values, with no averaging: of 1, 2, 3, 4
// it gives 3. The input must not be empty.
double medianOf(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Median absolute deviation from the median.
double madOf(const std::vector<double>& v)
{
    // For 1, 2, 9 the median is 2, the deviations are 1, 0, 7, and the result is 1.
    const double m = medianOf(v);
    std::vector<double> d;
    for (double x : v)
        d.push_back(std::fabs(x - m));
    return medianOf(d);
}

// Per fibre (offset), the median over the movie's frames of the pixel at that offset.
std::vector<double> temporalMedians(const QString& path, const std::vector<std::uint32_t>& offsets)
{
    // Samples are collected per fibre across all frames, then reduced to one median each. Pixels
    // are read as signed 16-bit, so the movie must have that type.
    qv::ImageReader reader(path);
    std::vector<std::vector<double>> samples(offsets.size());
    for (unsigned k = 0; k < reader.nbFrames(); ++k) {
        const void* data = nullptr;
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(reader.getFrame(data, k));
        for (std::size_t j = 0; j < offsets.size(); ++j)
            samples[j].push_back(static_cast<const std::int16_t*>(data)[offsets[j]]);
    }
    std::vector<double> medians;
    for (const auto& s : samples)
        medians.push_back(medianOf(s));
    return medians;
}

// A file that cannot be opened gives an empty array, the same as an empty file, so callers compare
// against non-empty content or also check the folder list.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Hidden and system entries are included, so leftover temporary files and broken links would show
// up. Sorting by name makes two lists comparable.
QStringList folderEntries(const qv::test::TempDir& dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
}

// Unsigned 16-bit 16 x 12 frames under 11 fibres of a hexagonal lattice (pitch 4 pixels, dark
// between the cores), written with times, laser powers (none for every third frame), a palette
// and attributes to be copied or dropped; no bundle box and no field of view.
struct WriterInput
{
    static constexpr int width = 16, height = 12, frames = 7, black = 7;
    QString path;
    std::vector<std::vector<std::uint16_t>> pixels;
    std::vector<float> centres;

    // Seconds and microseconds both change with k, so a frame given another frame's time is
    // noticed in either part.
    static timeval time(int k) { return timeval {1000 + k, 250000 + k}; }
    // Frames 1 and 4 get -1, which stands for no power; frame 3 gets 0.1 * 4 = 0.4.
    static float power(int k) { return k % 3 == 1 ? -1.0f : 0.1f * float(k + 1); }

    explicit WriterInput(const QString& file) : path(file)
    {
        // The rows at 2 and 9 hold four centres each, at 2, 6, 10 and 14; the middle row is
        // shifted by half a pitch and holds three, at 4, 8 and 12.
        for (float y : {2.0f, 5.5f, 9.0f})
            for (float x = (y == 5.5f ? 4.0f : 2.0f); x < width - 1; x += 4.0f) {
                // The fraction keeps centres off the pixel grid; 2.2 still rounds to pixel 2.
                centres.push_back(x + 0.2f);
                centres.push_back(y);
            }
        std::mt19937 rng(11);
        for (int k = 0; k < frames; ++k) {
            std::vector<std::uint16_t> f(width * height, 3);
            for (std::size_t j = 0; j < centres.size() / 2; ++j) {
                const int x = qv::iRound(centres[2 * j]), y = qv::iRound(centres[2 * j + 1]);
                // Each fibre gets its own level, 40 apart, plus 0 to 89 of variation in time:
                // fibre 10 stays within 1400 .. 1489. The temporal medians therefore differ and
                // the corrections are not trivially zero.
                f[std::size_t(y * width + x)] = std::uint16_t(1000 + 40 * j + rng() % 90);
            }
            pixels.push_back(f);
        }
        qv::QvPalette palette;
        palette.initDefault();
        palette._name = QStringLiteral("Copper");
        qv::ImageWriter writer;
        writer.create(path, false);
        writer.pixType(QV_USHORT);
        writer.width(width);
        writer.height(height);
        writer.attribute(QStringLiteral("black"), black);
        writer.attribute(QStringLiteral("operator"), QStringLiteral("night shift"));
        // WrittenMovie expects the first four to be absent from the output. The last one is an
        // outdated estimate that must give way to the new one.
        for (const char* dropped : {"frame_timer_extra", "myqvkey", "pixel_pitch", "palette_hint", "shadowrem_skipest"})
            writer.attribute(QString::fromLatin1(dropped), 5);
        writer.setPalette(palette);
        writer.addRasterFiberContinuousIndexes(centres);
        for (int k = 0; k < frames; ++k)
            writer.addFrame(pixels[std::size_t(k)].data(), time(k), power(k));
        // The file has to be finished here, since the tests open it as soon as the constructor
        // returns.
        writer.close();
    }
};

// Sets the acquisition crop range of the process-wide configuration while it lives.
class CropRange
{
public:
    // Holds a reference to the shared record and not a copy, so the writer sees the new limits
    // through the configuration singleton.
    CropRange(int min, int max) : _record(qv::ConfigMgr::instance()->acquisition)
    {
        _saved[0] = _record._value_processed_crop_min;
        _saved[1] = _record._value_processed_crop_max;
        _record._value_processed_crop_min = min;
        _record._value_processed_crop_max = max;
    }
    // Restoring in the destructor also covers a test that leaves early on a failed ASSERT;
    // otherwise the limits would leak into later tests.
    ~CropRange()
    {
        _record._value_processed_crop_min = _saved[0];
        _record._value_processed_crop_max = _saved[1];
    }

private:
    qv::ConfigAcquisition& _record;
    int _saved[2];
};

TEST(ShadowRemover, RefusesOtherPixelTypesAndMoviesWithoutFibres)
{
    qv::test::TempDir dir;
    TestMovie shorts(2, 1), ushorts(2, 1), bare(2, 1);
    shorts.pixType(QV_SHORT).fibres({0, 0}).frame(std::vector<std::int16_t>(2, 1));
    ushorts.pixType(QV_USHORT).fibres({0, 0}).frame(std::vector<std::uint16_t>(2, 1));
    bare.pixType(QV_SHORT).frame(std::vector<std::int16_t>(2, 1));
    const QString s = shorts.write(dir.filePath(QStringLiteral("s.mov")));
    const QString u = ushorts.write(dir.filePath(QStringLiteral("u.mov")));
    // The mismatch is tried both ways: signed data with an unsigned remover and the reverse.
    const auto pixtype = shadowError("Template pixtype inconsistent with readerpixtype.");
    qv::test::expectThrown([&] { qv::ShadowRemover<unsigned short> r(s); }, pixtype);
    qv::test::expectThrown([&] { qv::ShadowRemover<short> r(u); }, pixtype);
    // The pixel type matches here, so the missing fibres are what gets refused.
    qv::test::expectThrown([&] { qv::ShadowRemover<short> r(bare.write(dir.filePath(QStringLiteral("b.mov")))); },
                           shadowError("Shadow remover does not work on sequences without fibers."));
}

TEST(ShadowRemover, StatisticsRanksAgainstFullSorts)
{
    struct Case
    {
        int frames, fibres;
    };
    // An even and an odd size for both ranks. Integer division gives rank 15 for 30 and 31 frames,
    // and rank 500 for 1000 and 1001 fibres.
    for (const Case& c : {Case {30, 1000}, Case {31, 1001}}) {
        SCOPED_TRACE(c.fibres);
        qv::test::TempDir dir;
        const auto samples = randomSamples(c.frames, c.fibres, 5);
        Probe<short> r(fibreMovie(dir, "m.mov", samples));
        std::vector<double> steps;
        qv::ProgressReporter reporter([&steps](double v) { steps.push_back(v); }, 1.0);
        const double est = r.ComputeTemporalMedianAndRobustMin(&reporter);
        // The full pass uses up the whole progress range; the median-only pass in
        // MultiplicativeCorrections stops at 0.9.
        EXPECT_NEAR(reporter.current(), 1.0, 1e-6);

        std::vector<float> medians, minima;
        for (int j = 0; j < c.fibres; ++j) {
            std::vector<float> s;
            for (int k = 0; k < c.frames; ++k)
                s.push_back(samples[std::size_t(k)][std::size_t(j)]);
            medians.push_back(rankOf(s, std::size_t(c.frames / 2)));
            minima.push_back(rankOf(s, 0)); // fewer than 50 frames: the minimum
        }
        // The reference level is the median over the fibres of their temporal medians.
        const float lambda = rankOf(medians, std::size_t(c.fibres / 2));
        EXPECT_EQ(r.m_Lambda, lambda);
        // The estimate is the low tenth of the fibre minima and not the smallest one: rank 100 of
        // 1000, and also of 1001, since 100.1 rounds down.
        EXPECT_EQ(est, rankOf(minima, std::size_t(qv::iRound(c.fibres * 0.1))));
        ASSERT_EQ(r.m_TemporalMedians.size(), std::size_t(c.fibres));
        // In additive mode the stored value is the fibre's median minus the reference level, so a
        // typical fibre gets a correction near zero.
        for (int j = 0; j < c.fibres; ++j)
            ASSERT_EQ(r.m_TemporalMedians[std::size_t(j)], medians[std::size_t(j)] - lambda) << j;
    }
}

TEST(ShadowRemover, RobustMinimumRank)
{
    struct Case
    {
        int frames, rank;
    };
    // The expected ranks are one percent of the frames, rounded half up: 1.5 gives 2, 1.49 gives
    // 1, 0.5 gives 1 and 0.49 gives 0.
    for (const Case& c : {Case {150, 2}, Case {149, 1}, Case {50, 1}, Case {49, 0}}) {
        SCOPED_TRACE(c.frames);
        // Every fibre sees a shuffled 0 .. frames - 1: the sample of rank r is r.
        std::vector<int> order(std::size_t(c.frames));
        std::iota(order.begin(), order.end(), 0);
        // The order must not matter to a rank; shuffling exposes a pass that relies on where a
        // sample sits in time.
        std::shuffle(order.begin(), order.end(), std::mt19937(3));
        std::vector<std::vector<std::int16_t>> samples;
        // Three identical fibres, so the rank taken across fibres has no influence on the
        // estimate.
        for (int v : order)
            samples.push_back(std::vector<std::int16_t>(3, std::int16_t(v)));
        qv::test::TempDir dir;
        Probe<short> r(fibreMovie(dir, "m.mov", samples));
        EXPECT_EQ(r.ComputeTemporalMedianAndRobustMin(nullptr), c.rank);
        // Of the values 0 .. n - 1 the upper median is n / 2: 75 for 150 frames and 74 for 149.
        EXPECT_EQ(r.m_Lambda, float(c.frames / 2));
    }
}

TEST(ShadowRemover, RangeSetters)
{
    qv::test::TempDir dir;
    const QString forty = fibreMovie(dir, "40.mov", randomSamples(40, 2, 1));
    const QString hundred = fibreMovie(dir, "100.mov", randomSamples(100, 2, 1));
    struct Case
    {
        const char* name;
        QString path;
        std::function<void(qv::ShadowRemover<short>&)> set;
        // first and last are the limits after correction; frames counts those really used, which
        // is smaller once frames are skipped.
        unsigned first, last, frames;
        const char* printed;
    };
    // A bad limit is moved and not refused, and at least two frames remain: asking to start at 50
    // of 40 frames gives 38 .. 39, and ending at 5 after starting at 10 gives 10 .. 11. Skipping
    // one frame after each used one leaves 50 of 100 with both limits unchanged.
    const Case cases[] = {
        {"first beyond", forty, [](auto& r) { r.SetFirstFrameIdx(50); }, 38, 39, 2,
         "Requested first frame index is larger than the last one => Threshold\n"},
        {"last below first", forty,
         [](auto& r) {
             r.SetFirstFrameIdx(10);
             r.SetLastFrameIdx(5);
         },
         10, 11, 2, "Requested last frame index is too small => Threshold\n"},
        {"last -1", forty,
         [](auto& r) {
             r.SetLastFrameIdx(20);
             r.SetLastFrameIdx(static_cast<unsigned>(-1)); // beyond 20: the movie's last frame
         },
         0, 39, 40, ""},
        {"last inside", forty, [](auto& r) { r.SetLastFrameIdx(20); }, 0, 20, 21, ""},
        {"skip 1", hundred, [](auto& r) { r.SetSkippedFrames(1); }, 0, 99, 50, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Probe<short> r(c.path);
        // Capturing starts after construction, so just the text printed by the setters is
        // compared.
        testing::internal::CaptureStdout();
        c.set(r);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(r.GetFirstFrameIdx(), c.first);
        EXPECT_EQ(r.GetLastFrameIdx(), c.last);
        EXPECT_EQ(r.m_NumFrames, c.frames);
    }
}

TEST(ShadowRemover, OneFrameMovieKeepsItsRangeInside)
{
    qv::test::TempDir dir;
    // One frame with three fibres. The two-frame minimum of the range setters cannot be met here,
    // and the limits must still stay at 0.
    Probe<short> r(fibreMovie(dir, "one.mov", {{4, 5, 6}}));
    testing::internal::CaptureStdout();
    r.SetFirstFrameIdx(3);
    r.SetLastFrameIdx(0);
    // The text is discarded; this test pins the range and not the messages.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.GetFirstFrameIdx(), 0u);
    EXPECT_EQ(r.GetLastFrameIdx(), 0u);
    EXPECT_EQ(r.m_NumFrames, 1u);
    r.ComputeTemporalMedianOnly(nullptr);
    // The median of 4, 5 and 6. The pass works on a single frame.
    EXPECT_EQ(r.m_Lambda, 5.0f);
}

TEST(ShadowRemover, Advice)
{
    qv::test::TempDir dir;
    const QString black0 = fibreMovie(dir, "b0.mov", randomSamples(40, 2, 1), 0, true);
    const QString blackm100 = fibreMovie(dir, "b100.mov", randomSamples(40, 2, 1), -100, true);
    struct Case
    {
        // A reference into the two strings above, which outlive the table.
        const QString& path;
        unsigned last; // frames used: last + 1
        float estimate;
        bool advised;
    };
    // The first two cases differ by one frame: 19 are too few for advice and 20 are enough. The
    // others place the estimate against the black level: 150 below it gives advice and 100 below
    // does not. With black at -100, an estimate of -200 is again just 100 below.
    const Case cases[] = {{black0, 18, -1000.0f, false}, {black0, 19, -1000.0f, true}, {black0, 39, -200.0f, true},
                          {black0, 39, -100.0f, false},  {black0, 39, -150.0f, true},  {blackm100, 39, -200.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.last << " " << c.estimate);
        Probe<short> r(c.path);
        r.SetLastFrameIdx(c.last);
        // Planting the estimate keeps the outcome independent of the random samples.
        r.m_SkipEst = c.estimate;
        EXPECT_EQ(r.GetShadowRemoverHint(), c.advised);
    }
}

TEST(ShadowRemover, RefusalsOfTheAdviceAndOfMultiplicativeMode)
{
    qv::test::TempDir dir;
    const QString plain = fibreMovie(dir, "p.mov", randomSamples(20, 4, 1));
    const QString black = fibreMovie(dir, "b.mov", randomSamples(20, 4, 1), 12, true);
    const auto notComputed = shadowError("m_SkipEst has not been computed.");
    const auto autoSkip = shadowError("Auto skip is not meant to work in multiplicative mode.");
    {
        qv::ShadowRemover<short> r(plain);
        qv::test::expectThrown([&] { r.GetShadowRemoverHint(); }, notComputed);
        // This pass computes the medians but no estimate, so the advice is still refused
        // afterwards.
        r.ComputeTemporalMedianOnly(nullptr);
        qv::test::expectThrown([&] { r.GetShadowRemoverHint(); }, notComputed);
        r.MultiplicativeModeOn();
        qv::test::expectThrown([&] { r.ComputeTemporalMedianAndRobustMin(nullptr); }, autoSkip);
        // The estimate is still missing, yet the error names the mode: the mode is checked before
        // the estimate.
        qv::test::expectThrown([&] { r.GetShadowRemoverHint(); }, autoSkip);
    }
    qv::ShadowRemover<short> r(black);
    // The mode can be switched on for this movie; its black level of 12 is refused when the
    // statistics are computed.
    r.MultiplicativeModeOn();
    qv::test::expectThrown([&] { r.ComputeTemporalMedianOnly(nullptr); },
                           shadowError("Non-zero black levels is not supported in multiplicative mode."));
    // A reference level of 0 would give infinite corrections.
    Probe<short> zero(fibreMovie(dir, "z.mov", {{0, 0, 5}, {0, 0, 5}}));
    // The fibre medians are 0, 0 and 5, so the reference level, their median, is 0 and would be
    // the divisor.
    zero.MultiplicativeModeOn();
    qv::test::expectThrown([&] { zero.ComputeTemporalMedianOnly(nullptr); },
                           shadowError("Zero reference level is not supported in multiplicative mode."));
    // The refusal must leave no partial corrections that a later write could pick up.
    EXPECT_TRUE(zero.m_TemporalMedians.empty());
}

TEST(ShadowRemover, MultiplicativeCorrections)
{
    qv::test::TempDir dir;
    // The medians 50, 100 and 200 over a reference of 100 give ratios 0.5, 1 and 2. The first lies
    // below 1, so it is reported on stdout and stored as 1.
    Probe<short> r(fibreMovie(dir, "m.mov", {{50, 100, 200}, {50, 100, 200}, {50, 100, 200}}));
    r.MultiplicativeModeOn();
    std::vector<double> steps;
    qv::ProgressReporter reporter([&steps](double v) { steps.push_back(v); }, 1.0);
    testing::internal::CaptureStdout();
    r.ComputeTemporalMedianOnly(&reporter);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Negative mask at pix 0: 0.5\n");
    EXPECT_EQ(r.m_TemporalMedians, (std::vector<float> {1.0f, 1.0f, 2.0f}));
    // The median-only pass leaves the last tenth of the progress range unused.
    EXPECT_NEAR(reporter.current(), 0.9, 1e-6);
}

TEST(ShadowRemover, CancelledPassStopsAtTheNextProgressCall)
{
    qv::test::TempDir dir;
    qv::ShadowRemover<short> r(fibreMovie(dir, "m.mov", randomSamples(10, 6, 2)));
    int calls = 0;
    qv::ProgressReporter reporter(
        [&calls](double) {
            // The reporter's callback throws on its fourth call; the pass must let that exception
            // through and not swallow it.
            if (++calls == 4)
                throw std::runtime_error("cancelled");
        },
        1.0);
    EXPECT_THROW(r.ComputeTemporalMedianAndRobustMin(&reporter), std::runtime_error);
    // An interrupted pass must not leave a half-made estimate that the advice would accept.
    EXPECT_THROW(r.GetShadowRemoverHint(), qv::BaseException); // no estimate yet
}

// Planted per-fibre shading on a moving texture: the corrections find it.
TEST(ShadowRemover, CorrectionsFollowThePlantedShading)
{
    // Each mode gets the kind of shading it can undo: gains between 0.5 and 1.5 with no offsets,
    // or offsets between -400 and 400 with all gains at 1.
    for (bool multiplicative : {false, true}) {
        SCOPED_TRACE(multiplicative);
        qv::test::SceneMovieSpec spec;
        spec.width = spec.height = 80;
        spec.contrast = 0.3;
        if (multiplicative) {
            spec.gainMin = 0.5;
            spec.gainMax = 1.5;
            spec.offsetMin = spec.offsetMax = 0.0;
        } else {
            spec.gainMin = spec.gainMax = 1.0;
            spec.offsetMin = -400.0;
            spec.offsetMax = 400.0;
        }
        // Size of one pixel in field-of-view units, so the steps below are 6 and 2.5 pixels per
        // frame.
        const double sx = double(spec.fovx) / spec.width;
        // A long path (many texture wavelengths), so that each fibre's temporal median is near the
        // texture's own.
        spec.frames = qv::test::sceneTranslations(60, 6.0 * sx, 2.5 * sx);
        qv::test::TempDir dir;
        const auto truth = qv::test::writeSceneMovie(spec, dir.filePath(QStringLiteral("m.mov")));
        Probe<short> r(truth.path);
        if (multiplicative)
            r.MultiplicativeModeOn();
        r.ComputeTemporalMedianOnly(nullptr);
        // Planted against found, over the fibres whose correction is not clamped.
        std::vector<double> planted, found;
        for (std::size_t i = 0; i < r.m_FibOffsets.size(); ++i) {
            // Maps the fibre's pixel back to the generator's fibre number. The remover and the
            // generator may order the fibres differently, so index i cannot be used for the
            // planted values.
            const int who = truth.owner[r.m_FibOffsets[i]];
            ASSERT_GE(who, 0);
            // Corrections below 1 were raised to 1 and no longer carry the planted gain; keeping
            // them would weaken the correlation.
            if (multiplicative && r.m_TemporalMedians[i] <= 1.0f)
                continue;
            planted.push_back(multiplicative ? truth.gains[std::size_t(who)] : truth.offsets[std::size_t(who)]);
            found.push_back(r.m_TemporalMedians[i]);
        }
        // Guards the divisions below and keeps the correlation from resting on a handful of
        // fibres.
        ASSERT_GT(planted.size(), 50u);
        const auto mean = [](const std::vector<double>& v) {
            return std::accumulate(v.begin(), v.end(), 0.0) / v.size();
        };
        const double mp = mean(planted), mf = mean(found);
        // Sums for the Pearson correlation. It ignores a common shift or factor, which is needed
        // because the corrections are relative to the reference level while the planted values are
        // absolute.
        double spp = 0, sff = 0, spf = 0;
        for (std::size_t i = 0; i < planted.size(); ++i) {
            spp += (planted[i] - mp) * (planted[i] - mp);
            sff += (found[i] - mf) * (found[i] - mf);
            spf += (planted[i] - mp) * (found[i] - mf);
        }
        EXPECT_GT(spf / std::sqrt(spp * sff), 0.99);

        // The written movie: its fibres' temporal medians spread far less than the input's.
        const QString out = dir.filePath(QStringLiteral("out.mov"));
        r.WriteShadowRemovedMovie(out, nullptr);
        std::vector<double> before;
        // Input medians are taken at the same offsets as the output ones, so both spreads describe
        // the same fibres.
        for (std::uint32_t offset : r.m_FibOffsets) {
            std::vector<double> v;
            for (const auto& frame : truth.pixels)
                v.push_back(frame[offset]);
            before.push_back(medianOf(v));
        }
        const std::vector<double> after = temporalMedians(out, r.m_FibOffsets);
        // The median absolute deviation is used for the spread, so a few badly corrected fibres
        // cannot decide the result.
        EXPECT_LE(madOf(after), madOf(before) / 10);
    }
}

TEST(ShadowRemover, WrittenMovie)
{
    qv::test::TempDir dir;
    const WriterInput input(dir.filePath(QStringLiteral("in.zrv")));
    // The output palette limits are these plus the black level of 7: -20 becomes -13 and 900
    // becomes 907. The guard must live until the movie is written.
    const CropRange crop(-20, 900);
    Probe<unsigned short> r(input.path);
    r.SetFirstFrameIdx(1);
    r.SetSkippedFrames(1); // frames 1, 3, 5
    r.ComputeTemporalMedianAndRobustMin(nullptr);
    const std::vector<int> used = {1, 3, 5};

    const QString out = dir.filePath(QStringLiteral("out.zrv"));
    qv::ProgressReporter reporter([](double) {}, 1.0);
    qv::Logger* logger = qv::Logger::logger("mosaicing.shadowremover");
    const qv::LogLevel level = logger->effectiveLevel();
    // The message looked for below has level info, so the logger must let that level pass during
    // the write.
    logger->setLevel(qv::LogLevel::getInfo());
    qv::LogCapture log;
    r.WriteShadowRemovedMovie(out, &reporter);
    logger->setLevel(level);
    EXPECT_NEAR(reporter.current(), 1.0, 1e-6);
    bool fallbackLogged = false;
    for (const qv::LogRecord& rec : log.records())
        fallbackLogged |= rec.logger == QStringLiteral("mosaicing.shadowremover") &&
                          rec.level == qv::LogLevel::getInfo() &&
                          rec.message == QStringLiteral("Could not get the bbox - create a fake one");
    // The input has no bundle box, so the writer has to make one up and say so.
    EXPECT_TRUE(fallbackLogged);

    const qv::ImageReader in(input.path);
    qv::ImageReader movie(out);
    QVImagePixelType type = QV_UNKNOWN;
    ASSERT_TRUE(movie.pixType(type));
    // The input is unsigned, but subtracting a correction can go below zero, so the output is
    // signed.
    EXPECT_EQ(type, QV_SHORT);
    int w = 0, h = 0;
    ASSERT_TRUE(movie.width(w) && movie.height(h));
    EXPECT_EQ(w, WriterInput::width);
    EXPECT_EQ(h, WriterInput::height);
    ASSERT_EQ(movie.nbFrames(), used.size());
    for (std::size_t i = 0; i < used.size(); ++i) {
        SCOPED_TRACE(i);
        // i counts frames in the output and k in the input: output frame 1 is input frame 3.
        const int k = used[i];
        timeval t;
        ASSERT_TRUE(movie.getFrameTiming(unsigned(i), t));
        EXPECT_EQ(t.tv_sec, WriterInput::time(k).tv_sec);
        EXPECT_EQ(t.tv_usec, WriterInput::time(k).tv_usec);
        // Both start at -1, so frames without power compare equal when the reader leaves the
        // variable alone.
        float power = -1.0f, expected = -1.0f; // -1 stays for a frame without laser power
        movie.getLaserPower(unsigned(i), power);
        // Input frame 1 has no power, so false is expected there; frames 3 and 5 have one.
        EXPECT_EQ(in.getLaserPower(unsigned(k), expected), WriterInput::power(k) >= 0);
        EXPECT_EQ(power, expected);
        // At each fibre's pixel the corrected sample itself, rounded half up.
        const void* data = nullptr;
        ASSERT_TRUE(movie.getFrame(data, unsigned(i)));
        for (std::size_t j = 0; j < r.m_FibOffsets.size(); ++j) {
            const std::uint32_t o = r.m_FibOffsets[j];
            EXPECT_EQ(static_cast<const std::int16_t*>(data)[o],
                      qv::iRound(double(input.pixels[std::size_t(k)][o]) - r.m_TemporalMedians[j]))
                << j;
        }
    }
    std::vector<float> centres;
    // Filtering is off so that the centres can be compared one to one with those the input was
    // written with.
    movie.getRasterFiberContinuousIndexes(centres, qv::ImageReader::NoFiberFiltering);
    ASSERT_EQ(centres.size(), input.centres.size());
    for (std::size_t i = 0; i < centres.size(); ++i)
        EXPECT_NEAR(centres[i], input.centres[i], 1e-3) << i;

    struct Attr
    {
        const char* key;
        const char* value; // nullptr: absent
    };
    // Covers attributes copied as they are, ones derived by the writer such as the crop limits,
    // and ones that must not be carried over. fovx is absent because the input never had it.
    const Attr attrs[] = {
        {"operator", "night shift"},
        {"black", "7"},
        {"pixtype", "6"},
        {"pal_name", "Copper"},
        {"pal_cropMin", "-13"},
        {"pal_cropMax", "907"},
        {"frame_timer_extra", nullptr},
        {"myqvkey", nullptr},
        {"pixel_pitch", nullptr},
        {"palette_hint", nullptr},
        {"fovx", nullptr},
    };
    for (const Attr& a : attrs) {
        QString value;
        const bool present = movie.attribute(QString::fromLatin1(a.key), value);
        EXPECT_EQ(present, a.value != nullptr) << a.key;
        if (a.value) {
            EXPECT_EQ(value.toStdString(), a.value) << a.key;
        }
    }
    int estimate = 0;
    ASSERT_TRUE(movie.attribute(QStringLiteral("shadowrem_skipest"), estimate));
    // The attribute is an integer, so the fraction of the estimate is dropped.
    EXPECT_EQ(estimate, int(r.m_SkipEst));
    // The input is left as it was and the statistics can be written again.
    EXPECT_FALSE(r.m_TemporalMedians.empty());
    // An exact list, so a forgotten temporary file fails the test too.
    EXPECT_EQ(folderEntries(dir), (QStringList {QStringLiteral("in.zrv"), QStringLiteral("out.zrv")}));
}

TEST(ShadowRemover, SkipEstimateWrittenTruncated)
{
    qv::test::TempDir dir;
    const WriterInput input(dir.filePath(QStringLiteral("in.zrv")));
    struct Case
    {
        bool fullPass;
        float estimate;
        int written;
    };
    // Truncation goes towards zero: -123.7 gives -123, where rounding down would give -124, and
    // 99.9 gives 99, where rounding would give 100. After a median-only pass there is no estimate,
    // and 100000 is written in its place.
    for (const Case& c : {Case {true, -123.7f, -123}, Case {true, 99.9f, 99}, Case {false, 0.0f, 100000}}) {
        SCOPED_TRACE(c.written);
        Probe<unsigned short> r(input.path);
        if (c.fullPass) {
            r.ComputeTemporalMedianAndRobustMin(nullptr);
            r.m_SkipEst = c.estimate;
        } else {
            r.ComputeTemporalMedianOnly(nullptr);
        }
        // The same name in each round, so the second and third writes also replace an existing
        // output.
        const QString out = dir.filePath(QStringLiteral("out.zrv"));
        r.WriteShadowRemovedMovie(out, nullptr);
        qv::ImageReader movie(out);
        int estimate = 0;
        ASSERT_TRUE(movie.attribute(QStringLiteral("shadowrem_skipest"), estimate));
        EXPECT_EQ(estimate, c.written);
    }
}

// A write that fails or is cancelled leaves no new file, an existing output as it was, and the
// input untouched.
TEST(ShadowRemover, FailedWritesLeaveNoOutput)
{
    qv::test::TempDir dir;
    const QString in = dir.filePath(QStringLiteral("in.zrv"));
    {
        // Frame 7 is cut short: the statistics stop before it, the writer reaches it.
        const WriterInput good(dir.filePath(QStringLiteral("tmp.zrv")));
        // Takes over the good frames 0 .. 6 and then adds a broken one, which WriterInput itself
        // cannot produce.
        TestMovie movie(WriterInput::width, WriterInput::height);
        movie.pixType(QV_USHORT).fibres(good.centres);
        for (const auto& f : good.pixels)
            movie.frame(f);
        // 10 bytes where 16 * 12 * 2 = 384 are needed. The complete frame after it makes frame 7 a
        // broken one in the middle and not the end of the movie.
        movie.rawFrame(QByteArray(10, '\0')).frame(good.pixels[0]);
        movie.write(in);
        // Removed before the folder is listed, so the reference list holds the input, the old
        // output and the link.
        QFile::remove(good.path);
    }
    const QString old = dir.filePath(QStringLiteral("old.zrv"));
    {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("previous content");
    }
    const QString link = dir.filePath(QStringLiteral("link.zrv"));
    ASSERT_TRUE(QFile::link(in, link));
    // The reference state is taken once, before the first case; each case must return the folder
    // to it.
    const QByteArray inBytes = fileBytes(in);
    const QStringList entries = folderEntries(dir);

    int calls = 0;
    // Throws on the sixth call. Only the first case uses this reporter and the statistics run
    // without one, so the count covers the write alone.
    qv::ProgressReporter cancelling(
        [&calls](double) {
            if (++calls == 6)
                throw std::runtime_error("cancelled");
        },
        1.0);
    struct Case
    {
        const char* name;
        std::function<void(Probe<unsigned short>&)> write;
    };
    const Case cases[] = {
        {"cancelled", [&](auto& r) { EXPECT_THROW(r.WriteShadowRemovedMovie(old, &cancelling), std::runtime_error); }},
        {"disk full",
         [&](auto& r) {
             // The seven frames hold 7 * 384 = 2688 bytes, so they cannot fit under 1000. The
             // limit ends with the lambda and does not affect the checks after it.
             const qv::test::FileSizeLimit limit(1000);
             EXPECT_THROW(r.WriteShadowRemovedMovie(old, nullptr), qv::BaseException);
         }},
        {"unreadable frame",
         [&](auto& r) {
             // Moves the end from frame 6 to the movie's last frame, so the writer runs into the
             // cut frame 7 with valid statistics at hand.
             r.SetLastFrameIdx(static_cast<unsigned>(-1));
             EXPECT_THROW(r.WriteShadowRemovedMovie(old, nullptr), qv::IOFileException);
         }},
        {"output is the input",
         [&](auto& r) {
             // The writer must refuse before it touches the file, since the input would otherwise
             // be lost while it is still being read.
             qv::test::expectThrown([&] { r.WriteShadowRemovedMovie(in, nullptr); },
                                    qv::test::Thrown {QStringLiteral("SHADOWREM"),
                                                      QStringLiteral("The shadow-removed movie %1 cannot replace "
                                                                     "its own input.")
                                                          .arg(in),
                                                      qv::IMPROCESS, "mosaicing.shadowremover"});
         }},
        {"output is a link to the input",
         [&](auto& r) { EXPECT_THROW(r.WriteShadowRemovedMovie(link, nullptr), qv::IOFileException); }},
        {"failed statistics",
         [&](auto& r) {
             // A pass that fails leaves nothing to write.
             r.SetLastFrameIdx(static_cast<unsigned>(-1));
             // The pass made before this case had succeeded; failing on frame 7 must also discard
             // those earlier medians.
             EXPECT_THROW(r.ComputeTemporalMedianOnly(nullptr), qv::IOFileException);
             // With the files closed the next pass already fails at frame 0, and with the
             // remover's own error instead of the reader's exception.
             r.CloseFiles();
             qv::test::expectThrown([&] { r.ComputeTemporalMedianOnly(nullptr); }, shadowError("Could not read frame 0."));
             qv::test::expectThrown(
                 [&] { r.WriteShadowRemovedMovie(old, nullptr); },
                 shadowError("Temporal medians is empty. Maybe you forgot to call the computation finction."));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new remover per case, so a failed write cannot influence the next one.
        Probe<unsigned short> r(in);
        // Ends at frame 6, just before the cut frame, so the statistics below succeed and the
        // failure comes from the step under test.
        r.SetLastFrameIdx(WriterInput::frames - 1);
        r.ComputeTemporalMedianOnly(nullptr);
        c.write(r);
        // The same three checks follow each case: no file added or lost, the input unchanged, and
        // the earlier output still holding its old bytes.
        EXPECT_EQ(folderEntries(dir), entries);
        EXPECT_EQ(fileBytes(in), inBytes);
        EXPECT_EQ(fileBytes(old), QByteArray("previous content"));
    }
}

} // namespace shadow
} // namespace
