/*
 * Checks the line fit between pairs of fibre signals on small synthetic histories whose answer is
 * known beforehand. Helpers build a configuration and a history, and run() provides one result per
 * edge, calls estimate() and returns what it wrote. The tests then compare slope, intercept, raw
 * coefficients, outcome and goodness of fit for the median fits and the robust fit. Random data
 * comes from fixed seeds, so a failure repeats with the same standard library.
 */
#include <libfibregain/exrice.h>
#include <libfibregain/neighborfiberssignalregression.h>

#include <expectthrown.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace {
// Own names: the test program compiles its files as one unit.
namespace neighborfiberssignalregression {

typedef qv::VectorizedDataHistory<float, qv::HistoryAttribute> History;
typedef qv::NeighborFibersSignalRegressionConfig Config;
typedef Config::EstimationMethod Method;
typedef std::vector<std::pair<int, int>> Edges;

// Stands for a fibre without a reading in a frame; a pair with a NaN on either side must not enter
// a fit.
const float fnan = std::numeric_limits<float>::quiet_NaN();

// Settings not given here keep the defaults of Config, so a change of those defaults reaches these
// tests.
Config config(Method::Enum method, unsigned threads = 1)
{
    Config c;
    c.method = method;
    c.numberOfThreads = threads;
    return c;
}

// Frames of the given fibre columns, one row per frame.
History historyOf(const std::vector<std::vector<float>>& frames,
                  const std::vector<qv::HistoryAttribute>& tags = std::vector<qv::HistoryAttribute>())
{
    // The width comes from the first frame, so the other rows must have its length. Tags, when
    // given, need one entry per frame, because tags[k] is read unchecked.
    History h(frames.size(), frames.empty() ? 0 : frames[0].size());
    for (std::size_t k = 0; k < frames.size(); ++k)
        h.push_back(frames[k], tags.empty() ? qv::NormalFrame : tags[k]);
    return h;
}

// Fibre 0 is x, fibre 1 is s·x + d plus small noise; `outlierShare` of the frames hold a
// gross outlier in fibre 1. x spans 100 … 1100.
History pairHistory(double s, double d, double outlierShare, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> xs(100.0, 1100.0);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_real_distribution<double> gross(2000.0, 5000.0);
    const int nFrames = 200;
    const int nOutliers = int(outlierShare * nFrames);
    std::vector<std::vector<float>> frames;
    for (int k = 0; k < nFrames; ++k) {
        const double x = xs(rng);
        double y = s * x + d + noise(rng);
        // Outliers sit on frames 0, 5, 10 and so on until the count is reached: a share of 0.2
        // gives 40 of 200 frames, the last at 195. This spacing has no more places, so a larger
        // share would still give 40.
        if (k % 5 == 0 && k / 5 < nOutliers)
            y = gross(rng);
        frames.push_back({float(x), float(y)});
    }
    return historyOf(frames);
}

std::vector<qv::RegressionResult> run(const Config& c, const History& h, const Edges& edges,
                                      const std::vector<float>& noise)
{
    // estimate() fills a vector the caller has sized, with the result of edge e at index e; noise
    // holds one value per fibre.
    std::vector<qv::RegressionResult> results(edges.size());
    qv::NeighborFibersSignalRegression(c).estimate(h, noise, edges, results);
    return results;
}

TEST(NeighborFibersSignalRegression, MethodsRecoverKnownLines)
{
    struct Case
    {
        const char* what;
        Method::Enum method;
        double s, d, outliers;
        bool checkSlope, checkOffset;
    };
    // The data of a one-parameter case obeys the value its method holds fixed: offset 0 for the
    // slope fit, slope 1 for the offset fit. Otherwise the fitted parameter would be biased.
    const Case cases[] = {
        {"slope only", Method::GainOnly_LMS, 1.3, 0.0, 0.0, true, false},
        {"slope only, outliers", Method::GainOnly_LMS, 0.8, 0.0, 0.2, true, false},
        {"offset only", Method::OffsetOnly_LMS, 1.0, 40.0, 0.0, false, true},
        {"offset only, outliers", Method::OffsetOnly_LMS, 1.0, -25.0, 0.2, false, true},
        {"robust", Method::Affine_IRLS_TLS, 1.2, 30.0, 0.0, true, true},
        {"robust, outliers", Method::Affine_IRLS_TLS, 0.7, -50.0, 0.2, true, true},
        {"robust, outliers, steep", Method::Affine_IRLS_TLS, 1.6, 80.0, 0.2, true, true},
    };
    const double signalRange = 1000.0;
    for (const Case& c : cases) {
        for (bool robustInit : {false, true}) {
            // From a least-squares start the gross outliers capture the robust fit; the
            // quartile line starts it inside the inliers.
            if (c.method == Method::Affine_IRLS_TLS && c.outliers > 0.0 && !robustInit)
                continue;
            Config cfg = config(c.method);
            cfg.robustInitialization = robustInit;
            const History h = pairHistory(c.s, c.d, c.outliers, 7);
            const qv::RegressionResult r = run(cfg, h, {{0, 1}}, {1.f, 1.f})[0];
            EXPECT_EQ(r.outcome, qv::RegressionResult::Outcome::ConvergedToTol) << c.what;
            if (c.checkSlope) {
                EXPECT_NEAR(r.slope(), c.s, 0.01 * c.s) << c.what << " init " << robustInit;
            } else {
                // The offset fit estimates no slope, so it must report exactly 1, not a value near
                // it.
                EXPECT_EQ(r.slope(), 1.0) << c.what;
            }
            if (c.checkOffset) {
                // The tolerance is 10 units because a slope error is magnified at x = 0: the data
                // centres near x = 600, so a slope off by 0.01 moves the intercept by about 6.
                EXPECT_NEAR(r.intercept(), c.d, 0.01 * signalRange) << c.what << " init " << robustInit;
            } else {
                EXPECT_EQ(r.intercept(), 0.0) << c.what;
            }
            // Required without outliers only: gross values far off the line count against the fit
            // even when the line itself is right.
            if (c.outliers == 0.0) {
                EXPECT_GT(r.goodnessOfFit, 0.99) << c.what;
            }
        }
    }
}

TEST(NeighborFibersSignalRegression, MedianFitsSelectTheUpperMiddleElement)
{
    // Ratios 1, 2, 3, 4 and differences 1, 2, 3, 4: element of rank 2.
    const History h = historyOf({{1.f, 1.f}, {2.f, 4.f}, {3.f, 9.f}, {4.f, 16.f}});
    const History d = historyOf({{10.f, 11.f}, {10.f, 12.f}, {10.f, 13.f}, {10.f, 14.f}});
    // Four sorted ratios have two middle elements; index 4 / 2 = 2 picks 3, not the average 2.5.
    const qv::RegressionResult slope = run(config(Method::GainOnly_LMS), h, {{0, 1}}, {1.f, 1.f})[0];
    EXPECT_DOUBLE_EQ(slope.slope(), 3.0);
    // The line is a·x + b·y + c = 0 with (a, b) scaled to length 1: slope 3 gives (3, -1) / √10,
    // and -a / b returns 3.
    EXPECT_DOUBLE_EQ(slope.a, 3.0 / std::sqrt(10.0));
    EXPECT_DOUBLE_EQ(slope.b, -1.0 / std::sqrt(10.0));
    EXPECT_EQ(slope.c, 0.0);
    EXPECT_EQ(slope.numIterations, 0u);
    const qv::RegressionResult offset = run(config(Method::OffsetOnly_LMS), d, {{0, 1}}, {1.f, 1.f})[0];
    // The offset fit leaves (a, b) unscaled: x - y + 3 = 0 is y = x + 3.
    EXPECT_EQ(offset.a, 1.0);
    EXPECT_EQ(offset.b, -1.0);
    EXPECT_EQ(offset.c, 3.0);
    // x constant: Pearson's r is 0.
    EXPECT_EQ(offset.goodnessOfFit, 0.0);
}

TEST(NeighborFibersSignalRegression, UnusablePairsGiveSingularResults)
{
    // Fibre 2 is NaN everywhere; every frame of fibres 0 and 1 is discarded or holds a
    // NaN; fibre 3's only number lies in a discarded frame.
    const std::vector<std::vector<float>> frames = {
        {1.f, 2.f, fnan, 5.f}, {fnan, 3.f, fnan, fnan}, {2.f, fnan, fnan, fnan}, {4.f, 8.f, fnan, fnan}};
    // Frames 0 and 3 hold numbers for both fibres 0 and 1 and drop out through their tag alone;
    // frames 1 and 2 drop out through a NaN on one side. Edge {0, 1} is therefore singular only if
    // both filters work.
    const std::vector<qv::HistoryAttribute> tags = {qv::DiscardedFrame, qv::NormalFrame, qv::BkgFrame,
                                                    qv::DiscardedFrame};
    const History h = historyOf(frames, tags);
    const Edges edges = {{0, 1}, {0, 2}, {0, 3}};
    for (Method::Enum m : {Method::GainOnly_LMS, Method::OffsetOnly_LMS, Method::Affine_IRLS_TLS}) {
        std::vector<qv::RegressionResult> results(3);
        // Filled with 7 beforehand, so that a field estimate() overwrites can be told from one it
        // leaves alone.
        for (qv::RegressionResult& r : results) {
            r.a = r.b = r.c = 7.0;
            r.goodnessOfFit = r.scale = 7.0;
            r.numIterations = 7;
        }
        qv::NeighborFibersSignalRegression(config(m)).estimate(h, std::vector<float>(4, 1.f), edges, results);
        for (int e = 0; e < 3; ++e) {
            EXPECT_EQ(results[e].outcome, qv::RegressionResult::Outcome::Singular) << int(m) << " edge " << e;
            EXPECT_EQ(results[e].goodnessOfFit, 0.0);
            EXPECT_EQ(results[e].numIterations, 0u);
            // The methods differ on a singular pair: the median fits zero the coefficients, while
            // the robust fit resets the scale and leaves a as the caller passed it. A caller must
            // look at the outcome before using the line.
            if (m == Method::Affine_IRLS_TLS) {
                EXPECT_EQ(results[e].scale, 0.0);
                EXPECT_EQ(results[e].a, 7.0); // kept
            } else {
                EXPECT_EQ(results[e].a, 0.0);
                EXPECT_EQ(results[e].b, 0.0);
                EXPECT_EQ(results[e].c, 0.0);
            }
        }
    }
    // A single usable pair: slope y/x and r = 0; the robust fit is singular.
    const History one = historyOf({{2.f, 5.f}});
    // One frame is enough for a median: 5 / 2 = 2.5. The correlation of a single point is
    // undefined and is reported as 0.
    const qv::RegressionResult s = run(config(Method::GainOnly_LMS), one, {{0, 1}}, {1.f, 1.f})[0];
    EXPECT_EQ(s.outcome, qv::RegressionResult::Outcome::ConvergedToTol);
    EXPECT_DOUBLE_EQ(s.slope(), 2.5);
    EXPECT_EQ(s.goodnessOfFit, 0.0);
    // One point does not determine a line with both slope and offset free.
    const qv::RegressionResult r = run(config(Method::Affine_IRLS_TLS), one, {{0, 1}}, {1.f, 1.f})[0];
    EXPECT_EQ(r.outcome, qv::RegressionResult::Outcome::Singular);
}

TEST(NeighborFibersSignalRegression, SeveralThreadsGiveTheResultsOfOne)
{
    // 12 fibres, 10 edges; every pair affine with noise and a few outliers.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> base(100.0, 1000.0);
    std::normal_distribution<double> noise(0.0, 2.0);
    std::vector<std::vector<float>> frames;
    for (int k = 0; k < 60; ++k) {
        const double b = base(rng);
        std::vector<float> f;
        // k % 11 runs over 0 … 10, so each frame lifts exactly one of fibres 0 to 10 by 900: frame
        // 13 lifts fibre 2. Fibre 11 gets no outlier.
        for (int v = 0; v < 12; ++v)
            f.push_back(float((1.0 + 0.05 * v) * b + 3.0 * v + noise(rng) + (k % 11 == v ? 900.0 : 0.0)));
        frames.push_back(f);
    }
    const History h = historyOf(frames);
    // Ten edges do not divide evenly among four threads, and several edges share a fibre, so
    // threads may read the same column at once.
    const Edges edges = {{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 4}, {3, 4}, {3, 5}, {5, 6}, {6, 9}, {10, 11}};
    const std::vector<float> noiseStd(12, 2.f);
    for (Method::Enum m : {Method::GainOnly_LMS, Method::OffsetOnly_LMS, Method::Affine_IRLS_TLS}) {
        for (bool robustInit : {false, true}) {
            Config one = config(m, 1), four = config(m, 4);
            one.robustInitialization = four.robustInitialization = robustInit;
            const std::vector<qv::RegressionResult> r1 = run(one, h, edges, noiseStd);
            const std::vector<qv::RegressionResult> r4 = run(four, h, edges, noiseStd);
            for (std::size_t e = 0; e < edges.size(); ++e) {
                EXPECT_EQ(r1[e].outcome, r4[e].outcome) << int(m) << " edge " << e;
                // Compared by bytes because the results must be identical, not merely close: ==
                // would accept 0.0 for -0.0 and reject equal NaNs. The list needs one pointer
                // type, so the fields that are not double are compared apart.
                for (auto field : {&qv::RegressionResult::a, &qv::RegressionResult::b, &qv::RegressionResult::c,
                                   &qv::RegressionResult::goodnessOfFit, &qv::RegressionResult::scale})
                    EXPECT_EQ(std::memcmp(&(r1[e].*field), &(r4[e].*field), sizeof(double)), 0)
                        << int(m) << " edge " << e;
                EXPECT_EQ(r1[e].numIterations, r4[e].numIterations);
            }
        }
    }
    // More threads than edges: one edge per task. No edges: nothing written.
    const Edges two = {{0, 1}, {2, 3}};
    const std::vector<qv::RegressionResult> r8 = run(config(Method::Affine_IRLS_TLS, 8), h, two, noiseStd);
    const std::vector<qv::RegressionResult> r1 = run(config(Method::Affine_IRLS_TLS, 1), h, two, noiseStd);
    EXPECT_EQ(r8[1].c, r1[1].c);
    // One result is provided although there are no edges, so that a stray write would show.
    std::vector<qv::RegressionResult> untouched(1);
    untouched[0].a = 5.0;
    qv::NeighborFibersSignalRegression(config(Method::GainOnly_LMS, 4)).estimate(h, noiseStd, Edges(), untouched);
    EXPECT_EQ(untouched[0].a, 5.0);
}

TEST(NeighborFibersSignalRegression, SortedDataPairsTheOrderedValues)
{
    // The same values in another frame order: the frame-aligned ratios vary, the sorted
    // ones are all 1.
    const History h = historyOf({{1.f, 3.f}, {2.f, 1.f}, {3.f, 4.f}, {4.f, 2.f}, {fnan, 5.f}, {5.f, fnan}});
    Config aligned = config(Method::GainOnly_LMS);
    Config sorted = aligned;
    sorted.sortData = true;
    // The aligned ratios 3, 0.5, 1.33 and 0.5 have the upper middle 1.33. Sorted, both fibres run
    // 1, 2, 3, 4; the ratios would stay 1 even with the 5s of the last two frames included, so
    // this test does not show whether those are dropped.
    EXPECT_NE(run(aligned, h, {{0, 1}}, {1.f, 1.f})[0].slope(), 1.0);
    const qv::RegressionResult r = run(sorted, h, {{0, 1}}, {1.f, 1.f})[0];
    EXPECT_EQ(r.slope(), 1.0);
    EXPECT_GT(r.goodnessOfFit, 0.999);
    // The caller's history is left as it was.
    EXPECT_EQ(h.vectorData(0)[1], 3.f);
}

TEST(NeighborFibersSignalRegression, RelativeErrorWeighsBrightPairsLess)
{
    // y = x on dark pairs, y = 1.5·x on a few bright ones: with weights 1/(x + y) the
    // bright pairs count less and the slope stays nearer 1.
    std::vector<std::vector<float>> frames;
    for (int k = 0; k < 40; ++k) {
        const float x = 10.f + float(k);
        frames.push_back({x, x + (k % 2 ? 0.5f : -0.5f)});
    }
    // These points lie far from the dark cluster at 10 … 49 and so pull an unweighted slope
    // towards 1.5.
    for (int k = 0; k < 12; ++k) {
        const float x = 2000.f + 50.f * float(k);
        frames.push_back({x, 1.5f * x});
    }
    const History h = historyOf(frames);
    Config plain = config(Method::Affine_IRLS_TLS);
    plain.mestimatorTuningConstant = 1e6; // no rejection: plain least squares
    Config relative = plain;
    relative.optimizeRelativeError = true;
    // At x = 2000, y = 3000 the weight is 1/5000, against about 1/20 at x = 10. Only the order of
    // the two slope errors is tested, not a value for either.
    const double sPlain = run(plain, h, {{0, 1}}, {0.f, 0.f})[0].slope();
    const double sRelative = run(relative, h, {{0, 1}}, {0.f, 0.f})[0].slope();
    EXPECT_LT(std::abs(sRelative - 1.0), std::abs(sPlain - 1.0));
}

TEST(NeighborFibersSignalRegression, RefusedSettings)
{
    // The constructor refuses the setting, before any data is seen. This refusal is expected
    // unlogged, the one for the thread count under a named logger.
    qv::test::expectThrown<qv::ExRice>(
        [] { qv::NeighborFibersSignalRegression r(config(Method::Affine_LMS)); },
        {QString(), "Affine_LMS not implemented yet", qv::IMPROCESS, qv::test::kNotLogged});
    qv::test::expectThrown<qv::ExRice>([] { qv::NeighborFibersSignalRegression r(config(Method::GainOnly_LMS, 0)); },
                                       {QString(),
                                        qv::test::startsWith("The neighbour fibre regression needs at least 1 thread"),
                                        qv::IMPROCESS, "rice.neighborfiberssignalregression"});
    const History h = historyOf({{1.f, 2.f}});
    std::vector<qv::RegressionResult> results(1);
    // The free function refuses 0 threads too, so the rule also holds for callers that do not go
    // through the class.
    EXPECT_THROW(qv::threadedNeighborFibersSignalRegression(h, std::vector<float>(2, 1.f), Edges {{0, 1}}, results,
                                                            qv::LmsSlopeRegression(), 0, false),
                 qv::ExRice);

    // A method that is no valid value leaves the slope fit.
    Config invalid = config(Method::GainOnly_LMS);
    // fromInt() takes a number outside the enumeration. The ratios below are all 2, whereas the
    // offset fit would report a slope of exactly 1, so the result rules that method out.
    invalid.method.fromInt(9);
    const History ratios = historyOf({{1.f, 2.f}, {2.f, 4.f}, {1.f, 2.f}});
    EXPECT_DOUBLE_EQ(run(invalid, ratios, {{0, 1}}, {1.f, 1.f})[0].slope(), 2.0);
}

} // namespace neighborfiberssignalregression
} // namespace
