/*
 * Exercises the robust conic estimator and the objective, check and weight functors it takes. The
 * recovery tests place points on a known ellipse, turn them into one design row per point, and
 * pass the matrix with three functors to Estimate, which samples rows, keeps the best accepted
 * candidate, then refits on the rows its weights retain. A private random source is installed
 * before Estimate runs, so results repeat and draws can be counted. Recovered ellipses are judged
 * by geometry, because the scale of conic coefficients is arbitrary.
 */
#include <libprobefit/robustfit.hxx>

#include <libprobefit/ellipsedescription.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

using qv::EllipseDescription;
using qv::RobustFit;

namespace {
// Own names: the test program compiles its files as one unit.
namespace robustfit {

// Private source with the estimator's contract: uniform integers 0 … 2^31 − 1, seeded.
struct Counter
{
    long calls = 0;
};

RobustFit::RandomSource privateSource(std::uint32_t seed, Counter* counter = nullptr)
{
    // Held by shared pointer so that copies of the function continue one sequence instead of each
    // restarting from the seed. The counter is only pointed to and must outlive the source.
    auto engine = std::make_shared<std::mt19937>(seed);
    return [engine, counter]() {
        if (counter)
            ++counter->calls;
        // The engine yields 32 bits; dropping the lowest leaves 31, which fit a non-negative
        // int32.
        return static_cast<std::int32_t>((*engine)() >> 1);
    };
}

struct Pt
{
    double x, y;
};

// Points on the ellipse's border with Gaussian noise, and `outliers` points well inside or
// outside it (spurious border detections at 0.3 … 0.8 or 1.25 … 1.8 times the border's reach).
std::vector<Pt> borderPoints(const EllipseDescription& e, int n, double noise, int outliers, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> jitter(0.0, noise);
    std::uniform_real_distribution<double> angle(0.0, 2.0 * M_PI);
    std::uniform_real_distribution<double> reach(0.3, 1.3);
    const double c = std::cos(e._theta), s = std::sin(e._theta);
    std::vector<Pt> pts;
    for (int i = 0; i < n; ++i) {
        const double t = angle(rng);
        const double u = e._a * std::cos(t), v = e._b * std::sin(t);
        pts.push_back({e._center[0] + u * c - v * s + jitter(rng), e._center[1] + u * s + v * c + jitter(rng)});
    }
    for (int i = 0; i < outliers; ++i) {
        const double t = angle(rng);
        const double r0 = reach(rng);
        // Cuts out the band around the border: r0 below 0.8 is kept, while 0.8 becomes 1.25 and
        // 1.3 becomes 1.75, so no outlier can pass for a border point.
        const double r = r0 < 0.8 ? r0 : r0 + 0.45;
        const double u = r * e._a * std::cos(t), v = r * e._b * std::sin(t);
        pts.push_back({e._center[0] + u * c - v * s, e._center[1] + u * s + v * c});
    }
    // Without mixing, the outliers would sit together in the last rows.
    std::shuffle(pts.begin(), pts.end(), rng);
    return pts;
}

// One row per point for A·x² + 2B·xy + C·y² + 2D·x + 2E·y + F. A row times the parameter vector is
// that point's residual. The factors 2 belong to the columns, so the fitted vector is A, B, C, D,
// E, F directly.
vnl_matrix<double> fullRows(const std::vector<Pt>& pts)
{
    vnl_matrix<double> X(static_cast<unsigned>(pts.size()), 6);
    for (unsigned i = 0; i < pts.size(); ++i) {
        const double x = pts[i].x, y = pts[i].y;
        const double row[6] = {x * x, 2 * x * y, y * y, 2 * x, 2 * y, 1};
        X.set_row(i, row);
    }
    return X;
}

// The same conic without the xy column, which forces B = 0 and leaves the order A, C, D, E, F.
vnl_matrix<double> parallelRows(const std::vector<Pt>& pts)
{
    vnl_matrix<double> X(static_cast<unsigned>(pts.size()), 5);
    for (unsigned i = 0; i < pts.size(); ++i) {
        const double x = pts[i].x, y = pts[i].y;
        const double row[5] = {x * x, y * y, 2 * x, 2 * y, 1};
        X.set_row(i, row);
    }
    return X;
}

EllipseDescription::PointType point(double x, double y)
{
    EllipseDescription::PointType p;
    p[0] = x;
    p[1] = y;
    return p;
}

// Largest distance between sampled border points of two ellipses at the same parameter.
double borderDistance(const EllipseDescription& a, const EllipseDescription& b)
{
    // The result is the worst of the nearest distances from a to b. It is one-sided, so swapping
    // the arguments can change it. b is sampled every 0.1°, at most about 0.1 pixel apart for a
    // semi-axis of 60, which is fine enough for the 0.5 limits used below.
    double worst = 0.0;
    for (int k = 0; k < 360; ++k) {
        const double t = k * M_PI / 180.0;
        // Nearest point of b to each point of a, by dense sampling of b.
        const double ax =
            a._center[0] + a._a * std::cos(t) * std::cos(a._theta) - a._b * std::sin(t) * std::sin(a._theta);
        const double ay =
            a._center[1] + a._a * std::cos(t) * std::sin(a._theta) + a._b * std::sin(t) * std::cos(a._theta);
        double best = 1e300;
        for (int j = 0; j < 3600; ++j) {
            const double u = j * M_PI / 1800.0;
            const double bx =
                b._center[0] + b._a * std::cos(u) * std::cos(b._theta) - b._b * std::sin(u) * std::sin(b._theta);
            const double by =
                b._center[1] + b._a * std::cos(u) * std::sin(b._theta) + b._b * std::sin(u) * std::cos(b._theta);
            best = std::min(best, std::hypot(ax - bx, ay - by));
        }
        worst = std::max(worst, best);
    }
    return worst;
}

TEST(RobustFit, IterationCountsFollowTheWantedProbability)
{
    struct Case
    {
        double probGood;
        unsigned columns;
        long iterations;
    };
    // The counts are ln(1 − P) / ln(1 − 0.5^(columns − 1)), rounded up. For P = 0.999999 and 6
    // columns, −13.816 / −0.03175 = 435.2 gives 436. With 5 columns a sample is one row smaller
    // and more often free of outliers, so 214.1 gives 215.
    const Case cases[] = {{0.999999, 6, 436}, {0.999999, 5, 215}, {0.99, 6, 146}, {0.99, 5, 72}};
    const auto pts = borderPoints(EllipseDescription(point(100, 100), 50, 30, 0.2), 40, 0.0, 0, 1);
    for (const Case& c : cases) {
        RobustFit fit;
        fit._maxOutlierFrac = 0.5;
        fit._desiredProbGood = c.probGood;
        Counter counter;
        fit.setRandomSource(privateSource(7, &counter));
        vnl_vector<double> p;
        if (c.columns == 6) {
            qv::RansacObjectiveFunc o {2.0};
            qv::EllipseCheckFunc k;
            qv::RansacWeightFunc w {4.0};
            const auto X = fullRows(pts);
            EXPECT_TRUE(fit.Estimate(X, p, o, k, w));
        } else {
            qv::RansacObjectiveFunc2 o {1.5};
            qv::EllipseCheckFunc2 k;
            qv::RansacWeightFunc2 w {3.0};
            const auto X = parallelRows(pts);
            // The result is ignored: the points lie on an ellipse turned by 0.2, which an
            // axis-parallel conic can't follow. Only the number of draws matters here.
            fit.Estimate(X, p, o, k, w);
        }
        // Every iteration draws one sample of columns − 1 rows.
        EXPECT_EQ(counter.calls, c.iterations * (c.columns - 1)) << c.probGood << " " << c.columns;
    }
}

TEST(RobustFit, RecoversAnEllipseFromNoisyBorderWithOutliers)
{
    // The thresholds are compared with residuals of the unit-norm conic without rescaling; near
    // the origin that conic is close to its F = −1 form, so t keeps its meaning in pixels.
    const EllipseDescription truth(point(8.0, -6.0), 60.0, 35.0, 0.4);
    // 30 % outliers: 140 border points, 60 points anywhere.
    const auto pts = borderPoints(truth, 140, 0.3, 60, 11);
    RobustFit fit;
    // Above the true share of 60 / 200 = 0.3, so the iteration count has a margin.
    fit._maxOutlierFrac = 0.5;
    fit._desiredProbGood = 0.999999;
    fit.setRandomSource(privateSource(3));
    qv::RansacObjectiveFunc objective {2.0};
    qv::EllipseCheckFunc check;
    qv::RansacWeightFunc weight {4.0};
    const auto X = fullRows(pts);
    vnl_vector<double> p;
    ASSERT_TRUE(fit.Estimate(X, p, objective, check, weight));
    // A conic's scale is free; the estimator fixes it by returning a vector of unit length.
    EXPECT_NEAR(p.magnitude(), 1.0, 1e-9);
    const EllipseDescription found(p);
    ASSERT_TRUE(found._valid);
    EXPECT_LT(std::hypot(found._center[0] - truth._center[0], found._center[1] - truth._center[1]), 0.5);
    EXPECT_NEAR(found._a, truth._a, 0.5);
    EXPECT_NEAR(found._b, truth._b, 0.5);
    // Covers the orientation too, which the checks on centre and axes leave out.
    EXPECT_LT(borderDistance(truth, found), 0.5);

    ASSERT_EQ(fit._finalWeights.size(), pts.size());
    double inliers = 0.0;
    for (double w : fit._finalWeights)
        inliers += w;
    // The weights are 0 or 1, so the sum counts the retained rows. The range around the 140 border
    // points leaves room for a few lost ones or a few outliers let in.
    EXPECT_GE(inliers, 135.0);
    EXPECT_LE(inliers, 150.0);
}

TEST(RobustFit, RecoversAnAxisParallelEllipse)
{
    const EllipseDescription truth(point(5.0, 4.0), 55.0, 40.0, 0.0);
    const auto pts = borderPoints(truth, 140, 0.3, 60, 5);
    RobustFit fit;
    fit._desiredProbGood = 0.999999;
    fit.setRandomSource(privateSource(9));
    qv::RansacObjectiveFunc2 objective {1.5};
    qv::EllipseCheckFunc2 check;
    qv::RansacWeightFunc2 weight {3.0};
    const auto X = parallelRows(pts);
    vnl_vector<double> p;
    ASSERT_TRUE(fit.Estimate(X, p, objective, check, weight));
    ASSERT_EQ(p.size(), 5u);
    // The five parameters are A, C, D, E, F, so 0.0 goes in as the missing xy coefficient B.
    const EllipseDescription found(p[0], 0.0, p[1], p[2], p[3], p[4]);
    ASSERT_TRUE(found._valid);
    EXPECT_LT(borderDistance(truth, found), 0.5);
}

TEST(RobustFit, FailsWithoutEnoughDistinctRows)
{
    // Four distinct points repeated: every 5-row sample is rank-deficient for six columns.
    std::vector<Pt> pts;
    // This gives forty rows of rank 4 at most, while a sample needs rank 5 to fix a six-element
    // conic up to scale.
    for (int r = 0; r < 10; ++r)
        for (const Pt& q : {Pt {0, 1}, Pt {1, 0}, Pt {-1, 0}, Pt {0, -1}})
            pts.push_back(q);
    RobustFit fit;
    fit.setRandomSource(privateSource(1));
    qv::RansacObjectiveFunc o {1.0};
    qv::EllipseCheckFunc k;
    qv::RansacWeightFunc w {1.0};
    const auto X = fullRows(pts);
    vnl_vector<double> p;
    EXPECT_FALSE(fit.Estimate(X, p, o, k, w));
    // After a failure no weights are left, yet p is still sized to the number of columns.
    EXPECT_TRUE(fit._finalWeights.empty());
    EXPECT_EQ(p.size(), 6u);
}

TEST(RobustFit, RefusesEmptyDataAndNoIterations)
{
    RobustFit fit;
    Counter counter;
    fit.setRandomSource(privateSource(1, &counter));
    qv::RansacObjectiveFunc o {1.0};
    qv::EllipseCheckFunc k;
    qv::RansacWeightFunc w {1.0};
    vnl_vector<double> p;
    const vnl_matrix<double> empty(0, 6);
    EXPECT_FALSE(fit.Estimate(empty, p, o, k, w));

    // No outliers assumed: log(0) makes zero iterations.
    fit._maxOutlierFrac = 0.0;
    const auto X = fullRows(borderPoints(EllipseDescription(point(50, 50), 20, 10, 0), 20, 0.0, 0, 2));
    EXPECT_FALSE(fit.Estimate(X, p, o, k, w));
    // The counter spans both calls, so neither the empty matrix nor the zero iteration count may
    // draw a single value.
    EXPECT_EQ(counter.calls, 0);
}

TEST(RobustFit, SamplesScaleTheSourceToTheRows)
{
    // u · N / 2^31, truncated: the extremes of the source reach the first and last row.
    const std::vector<std::int32_t> draws = {0, 2147483647, 1073741824, 1073741823};
    std::size_t next = 0;
    RobustFit fit;
    fit.setRandomSource([&] { return draws[next++]; });
    const vnl_matrix<double> X(10, 5, 0.0);
    // GenerateSample is called without Estimate, so the matrix that supplies the row count is set
    // by hand. Only its address is stored, so X must stay alive.
    fit._mat = &X;
    std::vector<int> sample(4);
    fit.GenerateSample(sample);
    const std::vector<int> expected = {0, 9, 5, 4};
    EXPECT_EQ(sample, expected);
}

TEST(RobustFit, EqualObjectivesKeepTheFirstCandidate)
{
    // Objective always 0 and a weight functor keeping every row: the refit decides, so look at
    // the candidate through a check that records the first accepted parameters.
    struct ConstObjective
    {
        double operator()(const std::vector<double>&, const vnl_vector<double>&) const { return 0.0; }
    };
    struct RecordingCheck
    {
        // A pointer, so copies of the functor record into the same list.
        std::vector<vnl_vector<double>>* seen;
        bool operator()(const vnl_vector<double>& p) const
        {
            seen->push_back(p);
            return true;
        }
    };
    struct ZeroWeights
    {
        void operator()(const std::vector<double>&, const vnl_vector<double>&, std::vector<double>& w) const
        {
            std::fill(w.begin(), w.end(), 0.0);
        }
    };
    // Three points on a line for a 3-column model (a·x + b·y + c = 0).
    vnl_matrix<double> X(6, 3);
    // Rows 0 to 2 lie on y = x + 1 and the others do not, so different two-row samples can give
    // different candidates.
    const double rows[6][3] = {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {5, 0, 1}, {0, 7, 1}, {3, 3, 1}};
    for (unsigned i = 0; i < 6; ++i)
        X.set_row(i, rows[i]);
    std::vector<vnl_vector<double>> seen;
    RobustFit fit;
    fit.setRandomSource(privateSource(4));
    ConstObjective o;
    RecordingCheck k {&seen};
    ZeroWeights w;
    vnl_vector<double> p;
    // All weights 0: the refit is rank-deficient, so p keeps the best (first) candidate.
    EXPECT_FALSE(fit.Estimate(X, p, o, k, w));
    ASSERT_FALSE(seen.empty());
    // Compared exactly: if an equal objective could replace the candidate, p would come from a
    // later sample.
    EXPECT_EQ(p, seen.front());
}

TEST(RobustFitFunctors, ThresholdBecomesTheConicValueOfTheNearerAxis)
{
    // Ellipse a = 2, b = 1 at the origin, unit threshold 0.1: τ = min(1.05² − 1, 1.1² − 1) = 0.1025.
    const std::vector<double> residuals = {0.1, -0.2, 0.1025, -0.11, 0.0};
    vnl_vector<double> full(6);
    const double conic[6] = {0.25, 0, 1, 0, 0, -1};
    full.copy_in(conic);
    vnl_vector<double> parallel(5);
    const double conic2[5] = {0.25, 1, 0, 0, -1};
    parallel.copy_in(conic2);
    // Signs are ignored: −0.2 and −0.11 exceed 0.1025 in size and get 0. The residual equal to the
    // threshold still gets 1.
    const std::vector<double> expectedWeights = {1, 0, 1, 0, 1};

    // Two of the five residuals lie beyond the threshold, which gives 2 for both conic forms; an
    // empty list gives 0.
    EXPECT_EQ(qv::RansacObjectiveFunc {0.1}(residuals, full), 2.0);
    EXPECT_EQ(qv::RansacObjectiveFunc2 {0.1}(residuals, parallel), 2.0);
    EXPECT_EQ(qv::RansacObjectiveFunc {0.1}({}, full), 0.0);
    // Started at −1 so that an element the functor skipped would show.
    std::vector<double> w(residuals.size(), -1.0);
    qv::RansacWeightFunc {0.1}(residuals, full, w);
    EXPECT_EQ(w, expectedWeights);
    std::fill(w.begin(), w.end(), -1.0);
    qv::RansacWeightFunc2 {0.1}(residuals, parallel, w);
    EXPECT_EQ(w, expectedWeights);

    EXPECT_TRUE(qv::EllipseCheckFunc {}(full));
    EXPECT_TRUE(qv::EllipseCheckFunc2 {}(parallel));
    // A and C have opposite signs here: x² − y² = 1.
    const double hyperbola[5] = {1, -1, 0, 0, -1};
    parallel.copy_in(hyperbola);
    EXPECT_FALSE(qv::EllipseCheckFunc2 {}(parallel));
}

TEST(RobustFitFunctors, MedianAndMadRules)
{
    const vnl_vector<double> unused(6, 0.0);
    struct MedianCase
    {
        std::vector<double> residuals;
        double expected;
    };
    // Residuals are squared first, so signs drop out: {1, 5, −3} becomes 1, 9, 25 in order, with
    // median 9.
    const MedianCase medians[] = {
        {{3, -1, 2, -4}, 9.0}, // upper median of {1, 4, 9, 16}
        {{-2}, 4.0},
        {{1, 5, -3}, 9.0},
    };
    for (const MedianCase& c : medians)
        EXPECT_EQ(qv::MedianObjectiveFunc {}(c.residuals, unused), c.expected);

    // m = 3, MAD = 2, q = 5 / 2 = 2: τ = 3.7065 · 2 · 3; only 100 lies beyond.
    const std::vector<double> residuals = {0, 1, 2, 3, 4, 5, 100};
    std::vector<double> w(residuals.size(), -1.0);
    qv::MADWeightFunc {}(residuals, unused, w);
    // Deviations from 3 are 3, 2, 1, 0, 1, 2, 97, whose median is 2. The threshold is about 22.2,
    // so 5 keeps its weight and 100 loses it.
    EXPECT_EQ(w, (std::vector<double> {1, 1, 1, 1, 1, 1, 0}));
}

} // namespace robustfit
} // namespace
