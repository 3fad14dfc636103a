/*
 * Checks the Tukey objective, the two scale estimates and the line fit by themselves, then
 * rrel_irls running on top of them. Small helpers turn (x, y) pairs into the matrix the problem
 * takes and read slope and intercept back from its parameters. Several IRLS tests put the bad
 * points at known indices, so the final weights can be checked as well as the line.
 */
#include <librobustfit/rrel_irls.h>
#include <librobustfit/rrel_orthogonal_regression.h>
#include <librobustfit/rrel_tukey_obj.h>
#include <librobustfit/rrel_util.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// a x + b y + c = 0 gives y = -(a / b) x - c / b. The ratio cancels the arbitrary sign of the
// parameters, but b must not be 0, so no vertical line.
double slope(const vnl_vector<double>& p) { return -p[0] / p[1]; }
double intercept(const vnl_vector<double>& p) { return -p[2] / p[1]; }

vnl_matrix<double> rows(const std::vector<std::pair<double, double>>& xy)
{
    vnl_matrix<double> m(static_cast<unsigned>(xy.size()), 2);
    for (unsigned i = 0; i < xy.size(); ++i) {
        m(i, 0) = xy[i].first;
        m(i, 1) = xy[i].second;
    }
    return m;
}

TEST(RrelTukeyObj, BiweightValuesAndWeights)
{
    const rrel_tukey_obj tukey(4.0);
    struct Case
    {
        double u, rho, wgt;
    };
    // With B = 4, u = 2 gives 1 - (u / B)^2 = 0.75, hence rho = 1 - 0.421875 and wgt = 0.5625. The
    // case u = 4 pins the bound as outside, and NAN must count as outside too.
    const Case cases[] = {{0, 0, 1},
                          {2, 1 - 0.75 * 0.75 * 0.75, 0.75 * 0.75},
                          {-2, 1 - 0.75 * 0.75 * 0.75, 0.75 * 0.75},
                          {4, 1, 0},
                          {-9, 1, 0},
                          {NAN, 1, 0}};
    for (const Case& c : cases) {
        EXPECT_NEAR(tukey.rho(c.u), c.rho, 1e-15) << c.u;
        EXPECT_NEAR(tukey.wgt(c.u), c.wgt, 1e-15) << c.u;
    }
    // The two-argument form divides first: 3.0 / 1.5 = 2.0.
    EXPECT_DOUBLE_EQ(tukey.wgt(3.0, 1.5), tukey.wgt(2.0));
    const std::vector<double> residuals = {0.0, 2.0, 8.0};
    EXPECT_NEAR(tukey.fcn(residuals.begin(), residuals.end(), 1.0), tukey.rho(2.0) + 1.0, 1e-15);
    EXPECT_FALSE(tukey.can_estimate_scale());
    EXPECT_EQ(tukey.scale(residuals.begin(), residuals.end()), 0.0);
}

TEST(RrelUtil, MedianAbsoluteDeviationScale)
{
    EXPECT_EQ(rrel_util_median_abs_dev_scale({}, 2), 0.0);
    // The sorted sizes are 1, 2, 3, 5, 7: median 3, and n - dof = 3.
    EXPECT_NEAR(rrel_util_median_abs_dev_scale({-1, 3, 2, -7, 5}, 2), 1.4826 * (1 + 5.0 / 3) * 3, 1e-12);
    EXPECT_NEAR(rrel_util_median_abs_dev_scale({1, -2, 4, 10}, 2), 1.4826 * (1 + 5.0 / 2) * 3, 1e-12);
    // The zero weight removes 100, leaving (1 + 4) / (2 - 1).
    EXPECT_NEAR(rrel_util_weighted_scale({1, 2, 100}, {1, 1, 0}, 1), std::sqrt(5.0), 1e-12);
    EXPECT_EQ(rrel_util_weighted_scale({1, 2}, {0, 0}, 1), 0.0);
}

TEST(RrelOrthogonalRegression, FitsLinesIncludingVerticalOnes)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<double, double>> xy;
        std::vector<double> weights; // empty: none
        bool ok;
        double a, b, c; // expected up to sign
    };
    const double s = 1 / std::sqrt(2.0);
    // The diagonal is y = x + 1, or (x - y + 1) / sqrt(2) = 0. The failing cases have fewer than
    // two distinct points of positive weight, so no direction stands out.
    const Case cases[] = {
        {"diagonal", {{0, 1}, {1, 2}, {2, 3}, {3, 4}}, {}, true, s, -s, s},
        {"vertical", {{3, 0}, {3, 5}, {3, -2}}, {}, true, 1, 0, -3},
        {"zero weight drops the outlier", {{0, 0}, {1, 0}, {2, 0}, {1, 50}}, {1, 1, 1, 0}, true, 0, 1, 0},
        {"one point", {{1, 1}}, {}, false, 0, 0, 0},
        {"one point with weight", {{1, 1}, {2, 3}}, {1, 0}, false, 0, 0, 0},
        {"repeated point", {{2, 2}, {2, 2}, {2, 2}}, {}, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const rrel_orthogonal_regression problem(rows(c.xy));
        EXPECT_EQ(problem.param_dof(), 2u);
        vnl_vector<double> p;
        vnl_matrix<double> cofact;
        const bool ok = problem.weighted_least_squares_fit(p, cofact, c.weights.empty() ? nullptr : &c.weights);
        ASSERT_EQ(ok, c.ok);
        if (!ok)
            continue;
        // (a, b, c) and its negative are the same line, so the result is flipped to agree with the
        // expected one.
        const double sign = (p[0] * c.a + p[1] * c.b + p[2] * c.c) < 0 ? -1 : 1;
        EXPECT_NEAR(sign * p[0], c.a, 1e-12);
        EXPECT_NEAR(sign * p[1], c.b, 1e-12);
        EXPECT_NEAR(sign * p[2], c.c, 1e-12);
        EXPECT_EQ(cofact.rows(), 2u);
    }
}

// y = 0.8 x + 5 with small noise on 80 points; every fifth point is off the line by
// 10 to 40, alternately above and below.
std::vector<std::pair<double, double>> lineWithOutliers(std::mt19937& rng)
{
    std::normal_distribution<double> noise(0.0, 0.05);
    std::uniform_real_distribution<double> x(0.0, 100.0), wild(10.0, 40.0);
    std::vector<std::pair<double, double>> xy;
    for (int i = 0; i < 100; ++i) {
        const double xi = x(rng);
        // Offsets run along y; the orthogonal residual is 1 / sqrt(1.64), about 0.78, of that, so
        // outliers lie some 7.8 or more from the line.
        const double off = i % 10 == 4 ? wild(rng) : (i % 10 == 9 ? -wild(rng) : noise(rng));
        xy.emplace_back(xi, 0.8 * xi + 5.0 + off);
    }
    return xy;
}

TEST(RrelIrls, TukeyRecoversALineDespiteOneOutlierInFive)
{
    // One generator runs through the trials, so each sees different points.
    std::mt19937 rng(11);
    for (int trial = 0; trial < 5; ++trial) {
        SCOPED_TRACE(trial);
        const auto xy = lineWithOutliers(rng);
        const rrel_orthogonal_regression problem(rows(xy));
        const rrel_tukey_obj tukey(4.685);
        rrel_irls irls(50);
        irls.set_est_scale(5, false);
        irls.set_convergence_test(1e-8);
        ASSERT_TRUE(irls.estimate(&problem, &tukey));
        EXPECT_NEAR(slope(irls.params()), 0.8, 0.008);
        EXPECT_NEAR(intercept(irls.params()), 5.0, 0.05);
        EXPECT_TRUE(irls.converged());
        EXPECT_GT(irls.iterations_used(), 0);
        // Noise leaves orthogonal distances near 0.04, so a scale below 0.2 shows that the
        // outliers did not inflate it.
        EXPECT_LT(irls.scale(), 0.2);
        ASSERT_EQ(irls.weights().size(), 100u);
        int outliersKept = 0;
        for (int i = 4; i < 100; i += 5)
            outliersKept += irls.weights()[i] > 0.5;
        EXPECT_LE(outliersKept, 1);
    }
}

TEST(RrelIrls, StartingParametersScaleBoundAndPriorWeights)
{
    // Outliers anywhere in [-150, 250]: a plain first fit would follow them, a rough
    // starting line does not.
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 0.05);
    std::uniform_real_distribution<double> x(0.0, 100.0), wild(-150.0, 250.0);
    std::vector<std::pair<double, double>> xy;
    for (int i = 0; i < 100; ++i) {
        const double xi = x(rng);
        xy.emplace_back(xi, i % 5 == 4 ? wild(rng) : 0.8 * xi + 5.0 + noise(rng));
    }
    rrel_orthogonal_regression problem(rows(xy));
    const rrel_tukey_obj tukey(4.685);

    rrel_irls irls(30);
    irls.set_est_scale(5, false);
    irls.set_convergence_test(1e-8);
    // Normalises the line y = 0.7 x + 8 so that its residuals are distances. It misses the true
    // line by 3 at x = 0 and by 7 at x = 100.
    const double n = std::sqrt(0.7 * 0.7 + 1);
    irls.initialize_params(vnl_vector<double>(std::vector<double> {0.7 / n, -1 / n, 8 / n}.data(), 3));
    ASSERT_TRUE(irls.estimate(&problem, &tukey));
    EXPECT_TRUE(irls.converged());
    EXPECT_NEAR(slope(irls.params()), 0.8, 0.008);
    EXPECT_NEAR(intercept(irls.params()), 5.0, 0.05);

    // Starts at the solution with no convergence test, so the full 20 iterations run. The noise is
    // far below 1.0, so the bound itself is the scale reported.
    rrel_irls bounded(20);
    bounded.set_no_convergence_test();
    bounded.initialize_params(irls.params());
    bounded.set_scale_lower_bound(1.0);
    ASSERT_TRUE(bounded.estimate(&problem, &tukey));
    EXPECT_EQ(bounded.iterations_used(), 20);
    EXPECT_FALSE(bounded.converged());
    EXPECT_DOUBLE_EQ(bounded.scale(), 1.0);
    EXPECT_NEAR(slope(bounded.params()), 0.8, 0.008);

    // Prior weights of zero on the outliers: the first fit is already the inlier line.
    std::vector<double> prior(100, 1.0);
    for (int i = 4; i < 100; i += 5)
        prior[i] = 0.0;
    problem.set_prior_weights(prior);
    // Zero iterations expose the first fit, which must already honour the prior weights.
    rrel_irls weighted(0);
    ASSERT_TRUE(weighted.estimate(&problem, &tukey));
    EXPECT_EQ(weighted.iterations_used(), 0);
    EXPECT_NEAR(slope(weighted.params()), 0.8, 0.008);
    EXPECT_EQ(weighted.weights()[4], 0.0);
}

TEST(RrelIrls, FailsWhenTheSamplesCannotDetermineALine)
{
    // Coincident points have a zero scatter matrix and so no direction to fit.
    const rrel_orthogonal_regression problem(rows({{1, 1}, {1, 1}, {1, 1}}));
    const rrel_tukey_obj tukey(4.0);
    rrel_irls irls;
    EXPECT_FALSE(irls.estimate(&problem, &tukey));
    EXPECT_EQ(irls.iterations_used(), 0);
}

TEST(RrelIrls, ExactFitKeepsFiniteWeights)
{
    std::vector<std::pair<double, double>> xy;
    for (int i = 0; i < 20; ++i)
        xy.emplace_back(i, i);
    // Moves (4, 4) off the line y = x. Once it loses its weight, the other residuals are close to
    // 0 and so is the scale, which makes r / scale the delicate step; the weights must stay
    // finite.
    xy[4].second = 40;
    const rrel_orthogonal_regression problem(rows(xy));
    const rrel_tukey_obj tukey(4.0);
    rrel_irls irls(100);
    irls.set_est_scale(100, false);
    irls.set_convergence_test(1e-12);
    ASSERT_TRUE(irls.estimate(&problem, &tukey));
    EXPECT_NEAR(slope(irls.params()), 1.0, 1e-9);
    EXPECT_LT(irls.scale(), 1e-9);
    for (double w : irls.weights())
        EXPECT_TRUE(std::isfinite(w));
    EXPECT_EQ(irls.weights()[4], 0.0);
}

} // namespace
