/*
 * Checks the scores that judge a set of per-fibre coefficients against small graphs worked out by
 * hand. The plain forms compare the two ends of each edge directly, while the regression forms
 * first correct the comparison by the line fitted to that edge and skip edges with a poor fit.
 * Scores that count edges fall to 0 when nothing can be counted, whereas the deviations, being
 * scaled medians, become NaN.
 */
#include <libfibregain/calibrationquality.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {
// Own names: the test program compiles its files as one unit.
namespace calibrationquality {

typedef std::vector<std::pair<int, int>> Edges;

const float fnan = std::numeric_limits<float>::quiet_NaN();

// Builds the line a·x + b·y + c = 0 for an edge, with x at its first fibre and y at its second.
// The slope is −a / b, so a = 2, b = −1 means y = 2x.
qv::RegressionResult line(double a, double b, double c, double gof)
{
    qv::RegressionResult r;
    r.a = a;
    r.b = b;
    r.c = c;
    r.goodnessOfFit = gof;
    return r;
}

TEST(CalibrationQuality, EdgeFormsOnSmallGraphs)
{
    struct Case
    {
        std::vector<float> coefs;
        Edges edges;
        double ch, gainDev, offsetDev;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        // 1.4826 · |ln 0.5| (single-precision logarithm) = 1.02766…
        {{1.f, 2.f}, {{0, 1}}, 0.0, 1.4826 * double(-std::log(0.5f)), 1.4826},
        // Differences 3, 2, 1: median 2.
        {{10.f, 13.f, 11.f}, {{0, 1}, {1, 2}, {0, 2}}, 1.0 / 3.0, -1.0, 2.9652},
        // Ratio 0.952…: counted; 0.893…: not.
        {{1.f, 1.05f}, {{0, 1}}, 1.0, -1.0, -1.0},
        {{1.f, 1.12f}, {{0, 1}}, 0.0, -1.0, -1.0},
        // Uniform coefficients.
        {{3.f, 3.f, 3.f}, {{0, 1}, {1, 2}}, 1.0, 0.0, 0.0},
        // No edge.
        {{1.f, 2.f}, {}, 0.0, nan, nan},
        // Four differences 1, 2, 3, 4: the upper middle value 3.
        {{0.f, 1.f, 2.f, 3.f, 4.f}, {{0, 1}, {0, 2}, {0, 3}, {0, 4}}, 0.0, -1.0, 4.4478},
    };
    for (const Case& c : cases) {
        // For 10, 13, 11 the edge ratios are 0.77, 0.85 and 0.91; one of the three lies above 0.9,
        // hence 1/3.
        EXPECT_DOUBLE_EQ(qv::computeCH(c.coefs, c.edges), c.ch);
        // A negative expectation leaves the deviation unchecked.
        if (std::isnan(c.gainDev)) {
            // NaN has to be handled before the sign test: NaN >= 0.0 is false, so the check would
            // be skipped silently.
            EXPECT_TRUE(std::isnan(qv::robustGainsGradientDeviation(c.coefs, c.edges)));
        } else if (c.gainDev >= 0.0) {
            EXPECT_DOUBLE_EQ(qv::robustGainsGradientDeviation(c.coefs, c.edges), c.gainDev);
        }
        if (std::isnan(c.offsetDev)) {
            EXPECT_TRUE(std::isnan(qv::robustOffsetGradientDeviation(c.coefs, c.edges)));
        } else if (c.offsetDev >= 0.0) {
            EXPECT_NEAR(qv::robustOffsetGradientDeviation(c.coefs, c.edges), c.offsetDev, 1e-12);
        }
    }
    // A literal result, so that the constant and the logarithm are also checked without repeating
    // the formula.
    EXPECT_NEAR(qv::robustGainsGradientDeviation(std::vector<float> {1.f, 2.f}, Edges {{0, 1}}), 1.02766, 1e-5);
}

TEST(CalibrationQuality, SequenceFormsOfCH)
{
    // The NaN is not counted but stays in the total: 0.95 and 1.0 out of four values.
    EXPECT_DOUBLE_EQ(qv::computeCH(std::vector<float> {0.95f, 1.2f, 1.0f, fnan}), 0.5);
    // Exactly 0.9 (or its float) is not counted; negative, zero and infinite values never.
    EXPECT_DOUBLE_EQ(qv::computeCH(std::vector<float> {0.9f, -1.f, 0.f, std::numeric_limits<float>::infinity()}), 0.0);
    // Both bounds are exclusive, which leaves 1.1 as the one value counted out of three.
    EXPECT_DOUBLE_EQ(qv::computeCH(std::vector<double> {0.9, 1.0 / 0.9, 1.1}), 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(qv::computeCH(std::vector<double>()), 0.0);
}

TEST(CalibrationQuality, RegressionFormsUseReliableEdgesOnly)
{
    const Edges edges = {{0, 1}, {1, 2}};
    // Slope 2 on (0, 1): 2 × 0.5 / 1 = 1. The second regression is not reliable.
    const std::vector<qv::RegressionResult> regressions = {line(2.0, -1.0, 0.0, 0.9), line(1.0, -1.0, 0.0, 0.6)};
    // Edge (1, 2) has a gain ratio of 10 at slope 1. If it took part, CQ would drop to 0.5 and the
    // upper middle deviation would no longer be 0.
    const std::vector<float> gains = {1.f, 0.5f, 5.f};
    EXPECT_DOUBLE_EQ(qv::computeCQ(gains, edges, regressions), 1.0);
    EXPECT_DOUBLE_EQ(qv::robustGainsGradientDeviation(gains, edges, regressions), 0.0);

    // Residual offsets c + a·x + b·y: 5 + 10 − 15 = 0, then 5 + 10 − 16 = −1.
    const std::vector<qv::RegressionResult> lines = {line(1.0, -1.0, 5.0, 0.7), line(1.0, -1.0, 5.0, 0.7)};
    // The absolute residuals are 0 and 1, and the median of an even count is the upper one, 1.
    EXPECT_DOUBLE_EQ(
        qv::robustOffsetGradientDeviation(std::vector<float> {10.f, 15.f, 16.f}, Edges {{0, 1}, {0, 2}}, lines),
        1.4826 * 1.0);
    // Fibre 2 belongs to no edge here, so its value has no effect.
    EXPECT_DOUBLE_EQ(qv::robustOffsetGradientDeviation(std::vector<float> {10.f, 15.f, 0.f}, Edges {{0, 1}},
                                                       std::vector<qv::RegressionResult> {lines[0]}),
                     0.0);

    // No reliable regression (0.6 exactly, NaN): CQ 0, deviations NaN.
    const std::vector<qv::RegressionResult> unreliable = {line(2.0, -1.0, 0.0, 0.6),
                                                          line(2.0, -1.0, 0.0, std::nan(""))};
    EXPECT_EQ(qv::computeCQ(gains, edges, unreliable), 0.0);
    EXPECT_TRUE(std::isnan(qv::robustGainsGradientDeviation(gains, edges, unreliable)));
    EXPECT_TRUE(std::isnan(qv::robustOffsetGradientDeviation(gains, edges, unreliable)));
}

} // namespace calibrationquality
} // namespace
