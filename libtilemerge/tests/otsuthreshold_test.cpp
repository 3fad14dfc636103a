#include <libimagecore/histogramtools.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

namespace otsu {

// Between-class over total variance of splitting the values at t (class 1: v < t).
double criterionAt(const std::vector<double>& v, double t)
{
    double n1 = 0, n2 = 0, s1 = 0, s2 = 0, s = 0, ss = 0;
    for (double x : v) {
        (x < t ? n1 : n2) += 1;
        (x < t ? s1 : s2) += x;
        s += x;
        ss += x * x;
    }
    const double n = n1 + n2, mean = s / n, total = ss / n - mean * mean;
    if (n1 == 0 || n2 == 0)
        return 0;
    const double m1 = s1 / n1, m2 = s2 / n2;
    return (n1 / n) * (n2 / n) * (m1 - m2) * (m1 - m2) / total;
}

} // namespace otsu

TEST(OtsuThresholdTest, BimodalValuesSplitInTheGap)
{
    std::mt19937 rng(3);
    std::normal_distribution<double> low(-1.0, 0.2), high(3.0, 0.3);
    std::vector<double> v;
    for (int i = 0; i < 200; ++i)
        v.push_back(i % 3 ? low(rng) : high(rng));
    double t = -99.0;
    const double criterion = qv::OtsuThresholdCalculator(v.begin(), v.end(), 100u, t);
    EXPECT_GT(criterion, 0.8);
    double maxLow = -1e9, minHigh = 1e9;
    for (double x : v)
        (x < 1.0 ? maxLow : minHigh) = x < 1.0 ? std::max(maxLow, x) : std::min(minHigh, x);
    EXPECT_GT(t, maxLow);
    EXPECT_LE(t, minHigh);
}

TEST(OtsuThresholdTest, MatchesABruteForceSearchOfTheBetweenClassVariance)
{
    // The brute force works on the histogram's levels (bin number + 1, the maximum in the
    // last bin) and tries every split.
    std::mt19937 rng(8);
    std::normal_distribution<double> a(2.0, 1.0), b(7.0, 2.0);
    const unsigned bins = 50;
    for (int trial = 0; trial < 5; ++trial) {
        std::vector<double> v;
        for (int i = 0; i < 80; ++i)
            v.push_back(i % (trial + 2) ? a(rng) : b(rng));
        const double lo = *std::min_element(v.begin(), v.end()), hi = *std::max_element(v.begin(), v.end());
        const double mult = bins / (hi - lo);
        std::vector<double> levels;
        for (double x : v)
            levels.push_back(1.0 + (x == hi ? bins - 1 : std::min<unsigned>(unsigned((x - lo) * mult), bins - 1)));
        double best = 0.0;
        for (unsigned j = 0; j + 1 < bins; ++j)
            best = std::max(best, otsu::criterionAt(levels, j + 1.5));
        double t = 0.0;
        const double criterion = qv::OtsuThresholdCalculator(v.begin(), v.end(), bins, t);
        EXPECT_NEAR(criterion, best, 1e-12);
        // t is the lower edge of the last bin of the low class.
        EXPECT_NEAR(otsu::criterionAt(levels, (t - lo) * mult + 1.5), best, 1e-9);
    }
}

TEST(OtsuThresholdTest, TiesAndDegenerateInputs)
{
    // Two equal clusters with empty bins between them: every split in the gap ties, the
    // threshold is the mean of the tied bins' lower edges.
    const std::vector<double> v = {0.0, 0.0, 10.0, 10.0};
    double t = 0.0;
    EXPECT_NEAR(qv::OtsuThresholdCalculator(v.begin(), v.end(), 10u, t), 1.0, 1e-12);
    EXPECT_NEAR(t, 4.0, 1e-12); // bins 0 .. 8 tie: mean index 4
    struct Case
    {
        std::vector<double> values;
        unsigned bins;
        double threshold;
    };
    const Case cases[] = {
        {{}, 10u, 7.0},              // nothing: unchanged
        {{1.0, 2.0}, 1u, 7.0},       // fewer than 2 bins: unchanged
        {{2.5, 2.5, 2.5}, 10u, 2.5}, // all equal: the value
        {{-INFINITY, 2.5, NAN}, 10u, 2.5},
    };
    for (const Case& c : cases) {
        double th = 7.0;
        EXPECT_EQ(qv::OtsuThresholdCalculator(c.values.begin(), c.values.end(), c.bins, th), 0.0);
        EXPECT_EQ(th, c.threshold);
    }
}

} // namespace
