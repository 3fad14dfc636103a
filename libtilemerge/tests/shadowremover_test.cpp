#include <libtilemerge/zrvshadowremover.h>

#include <expectthrown.h>
#include <scenemovie.h>
#include <testenv.h>
#include <testmovie.h>

#include <libbasics/baseexception.h>
#include <libbasics/mathutil.h>
#include <libutilkit/progressreporter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <stdexcept>
#include <vector>

namespace {
namespace shadow {

using qv::test::TestMovie;

template <class T>
class Probe : public qv::ShadowRemover<T>
{
public:
    using qv::ShadowRemover<T>::ShadowRemover;
    using qv::ShadowRemover<T>::m_FibOffsets;
    using qv::ShadowRemover<T>::m_Lambda;
    using qv::ShadowRemover<T>::m_NumFrames;
    using qv::ShadowRemover<T>::m_SkipEst;
    using qv::ShadowRemover<T>::m_TemporalMedians;
};

qv::test::Thrown shadowError(const char* message)
{
    return qv::test::Thrown {QStringLiteral("SHADOWREM"), message, qv::IMPROCESS, "mosaicing.shadowremover"};
}

// values[k][j]: sample of fibre j in frame k; fibre j at pixel (j, 0) of a frame one row high.
QString fibreMovie(const qv::test::TempDir& dir, const char* name, const std::vector<std::vector<std::int16_t>>& values,
                   int black = 0, bool withBlack = false)
{
    const int n = int(values.empty() ? 1 : values[0].size());
    std::vector<float> fibres;
    for (int j = 0; j < n; ++j) {
        fibres.push_back(float(j));
        fibres.push_back(0.0f);
    }
    TestMovie movie(n, 1);
    movie.pixType(QV_SHORT).fibres(fibres);
    if (withBlack)
        movie.attr("black", black);
    for (const auto& f : values)
        movie.frame(f);
    return movie.write(dir.filePath(QString::fromLatin1(name)));
}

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

float rankOf(std::vector<float> v, std::size_t r)
{
    std::sort(v.begin(), v.end());
    return v[r];
}

TEST(ShadowRemover, RefusesOtherPixelTypesAndMoviesWithoutFibres)
{
    qv::test::TempDir dir;
    TestMovie shorts(2, 1), ushorts(2, 1), bare(2, 1);
    shorts.pixType(QV_SHORT).fibres({0, 0}).frame(std::vector<std::int16_t>(2, 1));
    ushorts.pixType(QV_USHORT).fibres({0, 0}).frame(std::vector<std::uint16_t>(2, 1));
    bare.pixType(QV_SHORT).frame(std::vector<std::int16_t>(2, 1));
    const QString s = shorts.write(dir.filePath(QStringLiteral("s.mov")));
    const QString u = ushorts.write(dir.filePath(QStringLiteral("u.mov")));
    const auto pixtype = shadowError("Template pixtype inconsistent with readerpixtype.");
    qv::test::expectThrown([&] { qv::ShadowRemover<unsigned short> r(s); }, pixtype);
    qv::test::expectThrown([&] { qv::ShadowRemover<short> r(u); }, pixtype);
    qv::test::expectThrown([&] { qv::ShadowRemover<short> r(bare.write(dir.filePath(QStringLiteral("b.mov")))); },
                           shadowError("Shadow remover does not work on sequences without fibers."));
}

TEST(ShadowRemover, StatisticsRanksAgainstFullSorts)
{
    struct Case
    {
        int frames, fibres;
    };
    for (const Case& c : {Case {30, 1000}, Case {31, 1001}}) {
        SCOPED_TRACE(c.fibres);
        qv::test::TempDir dir;
        const auto samples = randomSamples(c.frames, c.fibres, 5);
        Probe<short> r(fibreMovie(dir, "m.mov", samples));
        std::vector<double> steps;
        qv::ProgressReporter reporter([&steps](double v) { steps.push_back(v); }, 1.0);
        const double est = r.ComputeTemporalMedianAndRobustMin(&reporter);
        EXPECT_NEAR(reporter.current(), 1.0, 1e-6);

        std::vector<float> medians, minima;
        for (int j = 0; j < c.fibres; ++j) {
            std::vector<float> s;
            for (int k = 0; k < c.frames; ++k)
                s.push_back(samples[std::size_t(k)][std::size_t(j)]);
            medians.push_back(rankOf(s, std::size_t(c.frames / 2)));
            minima.push_back(rankOf(s, 0)); // fewer than 50 frames: the minimum
        }
        const float lambda = rankOf(medians, std::size_t(c.fibres / 2));
        EXPECT_EQ(r.m_Lambda, lambda);
        EXPECT_EQ(est, rankOf(minima, std::size_t(qv::iRound(c.fibres * 0.1))));
        ASSERT_EQ(r.m_TemporalMedians.size(), std::size_t(c.fibres));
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
    for (const Case& c : {Case {150, 2}, Case {149, 1}, Case {50, 1}, Case {49, 0}}) {
        SCOPED_TRACE(c.frames);
        // Every fibre sees a shuffled 0 .. frames - 1: the sample of rank r is r.
        std::vector<int> order(std::size_t(c.frames));
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), std::mt19937(3));
        std::vector<std::vector<std::int16_t>> samples;
        for (int v : order)
            samples.push_back(std::vector<std::int16_t>(3, std::int16_t(v)));
        qv::test::TempDir dir;
        Probe<short> r(fibreMovie(dir, "m.mov", samples));
        EXPECT_EQ(r.ComputeTemporalMedianAndRobustMin(nullptr), c.rank);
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
        unsigned first, last, frames;
        const char* printed;
    };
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
    Probe<short> r(fibreMovie(dir, "one.mov", {{4, 5, 6}}));
    testing::internal::CaptureStdout();
    r.SetFirstFrameIdx(3);
    r.SetLastFrameIdx(0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.GetFirstFrameIdx(), 0u);
    EXPECT_EQ(r.GetLastFrameIdx(), 0u);
    EXPECT_EQ(r.m_NumFrames, 1u);
    r.ComputeTemporalMedianOnly(nullptr);
    EXPECT_EQ(r.m_Lambda, 5.0f);
}

TEST(ShadowRemover, Advice)
{
    qv::test::TempDir dir;
    const QString black0 = fibreMovie(dir, "b0.mov", randomSamples(40, 2, 1), 0, true);
    const QString blackm100 = fibreMovie(dir, "b100.mov", randomSamples(40, 2, 1), -100, true);
    struct Case
    {
        const QString& path;
        unsigned last; // frames used: last + 1
        float estimate;
        bool advised;
    };
    const Case cases[] = {{black0, 18, -1000.0f, false}, {black0, 19, -1000.0f, true}, {black0, 39, -200.0f, true},
                          {black0, 39, -100.0f, false},  {black0, 39, -150.0f, true},  {blackm100, 39, -200.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.last << " " << c.estimate);
        Probe<short> r(c.path);
        r.SetLastFrameIdx(c.last);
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
        r.ComputeTemporalMedianOnly(nullptr);
        qv::test::expectThrown([&] { r.GetShadowRemoverHint(); }, notComputed);
        r.MultiplicativeModeOn();
        qv::test::expectThrown([&] { r.ComputeTemporalMedianAndRobustMin(nullptr); }, autoSkip);
        qv::test::expectThrown([&] { r.GetShadowRemoverHint(); }, autoSkip);
    }
    qv::ShadowRemover<short> r(black);
    r.MultiplicativeModeOn();
    qv::test::expectThrown([&] { r.ComputeTemporalMedianOnly(nullptr); },
                           shadowError("Non-zero black levels is not supported in multiplicative mode."));
    // A reference level of 0 would give infinite corrections.
    Probe<short> zero(fibreMovie(dir, "z.mov", {{0, 0, 5}, {0, 0, 5}}));
    zero.MultiplicativeModeOn();
    qv::test::expectThrown([&] { zero.ComputeTemporalMedianOnly(nullptr); },
                           shadowError("Zero reference level is not supported in multiplicative mode."));
    EXPECT_TRUE(zero.m_TemporalMedians.empty());
}

TEST(ShadowRemover, MultiplicativeCorrections)
{
    qv::test::TempDir dir;
    Probe<short> r(fibreMovie(dir, "m.mov", {{50, 100, 200}, {50, 100, 200}, {50, 100, 200}}));
    r.MultiplicativeModeOn();
    std::vector<double> steps;
    qv::ProgressReporter reporter([&steps](double v) { steps.push_back(v); }, 1.0);
    testing::internal::CaptureStdout();
    r.ComputeTemporalMedianOnly(&reporter);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Negative mask at pix 0: 0.5\n");
    EXPECT_EQ(r.m_TemporalMedians, (std::vector<float> {1.0f, 1.0f, 2.0f}));
    EXPECT_NEAR(reporter.current(), 0.9, 1e-6);
}

TEST(ShadowRemover, CancelledPassStopsAtTheNextProgressCall)
{
    qv::test::TempDir dir;
    qv::ShadowRemover<short> r(fibreMovie(dir, "m.mov", randomSamples(10, 6, 2)));
    int calls = 0;
    qv::ProgressReporter reporter(
        [&calls](double) {
            if (++calls == 4)
                throw std::runtime_error("cancelled");
        },
        1.0);
    EXPECT_THROW(r.ComputeTemporalMedianAndRobustMin(&reporter), std::runtime_error);
    EXPECT_THROW(r.GetShadowRemoverHint(), qv::BaseException); // no estimate yet
}

// Planted per-fibre shading on a moving texture: the corrections find it.
TEST(ShadowRemover, CorrectionsFollowThePlantedShading)
{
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
            const int who = truth.owner[r.m_FibOffsets[i]];
            ASSERT_GE(who, 0);
            if (multiplicative && r.m_TemporalMedians[i] <= 1.0f)
                continue;
            planted.push_back(multiplicative ? truth.gains[std::size_t(who)] : truth.offsets[std::size_t(who)]);
            found.push_back(r.m_TemporalMedians[i]);
        }
        ASSERT_GT(planted.size(), 50u);
        const auto mean = [](const std::vector<double>& v) {
            return std::accumulate(v.begin(), v.end(), 0.0) / v.size();
        };
        const double mp = mean(planted), mf = mean(found);
        double spp = 0, sff = 0, spf = 0;
        for (std::size_t i = 0; i < planted.size(); ++i) {
            spp += (planted[i] - mp) * (planted[i] - mp);
            sff += (found[i] - mf) * (found[i] - mf);
            spf += (planted[i] - mp) * (found[i] - mf);
        }
        EXPECT_GT(spf / std::sqrt(spp * sff), 0.99);
    }
}

} // namespace shadow
} // namespace
