/*
 * Checks the shift and rigid fits on a few points with known answers, then runs the sampling
 * search and IRLS on synthetic matches that mix a main motion with a second one. makeMatches
 * supplies the mixed data from a seed; each robust test builds a problem from it and compares the
 * found parameters with the main motion. Tolerances are wide for the search, whose answer comes
 * from one minimal set, and tighter after IRLS, which averages over many pairs.
 */
#include <librobustfit/rrel_irls.h>
#include <librobustfit/rrel_lms_obj.h>
#include <librobustfit/rrel_muset_obj.h>
#include <librobustfit/rrel_ran_sam_search.h>
#include <librobustfit/rrel_ransac_obj.h>
#include <librobustfit/rrel_rigid2d_est.h>
#include <librobustfit/rrel_shift2d_est.h>
#include <librobustfit/rrel_trunc_quad_obj.h>
#include <librobustfit/rrel_tukey_obj.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

namespace pointmatch {

typedef std::vector<vnl_vector<double>> Points;

vnl_vector<double> pt(double x, double y)
{
    vnl_vector<double> p(2);
    p[0] = x;
    p[1] = y;
    return p;
}

// 60 matches of a rigid motion (theta, tx, ty) with 0.3 px noise; 30 % of them replaced by
// matches of a second, unrelated motion.
void makeMatches(double theta, double tx, double ty, unsigned seed, Points& from, Points& to)
{
    // Seeded per call, so equal arguments give equal matches.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 400.0);
    std::normal_distribution<double> noise(0.0, 0.3);
    std::uniform_real_distribution<double> wild(-60.0, 60.0);
    from.clear();
    to.clear();
    for (int i = 0; i < 60; ++i) {
        const double x = u(rng), y = u(rng);
        from.push_back(pt(x, y));
        // Takes 18 of the 60 pairs. Their shift is (25, -40) with up to 6 of jitter per axis, so
        // they roughly agree with each other and act as a rival motion, not as scattered noise.
        if (i % 10 < 3) {
            to.push_back(pt(x + 25.0 + wild(rng) * 0.1, y - 40.0 + wild(rng) * 0.1));
        } else {
            const double c = std::cos(theta), s = std::sin(theta);
            to.push_back(pt(c * x - s * y + tx + noise(rng), s * x + c * y + ty + noise(rng)));
        }
    }
}

} // namespace pointmatch

TEST(RrelPointMatch, WeightedFitsAndMinimalSets)
{
    const pointmatch::Points from = {pointmatch::pt(0, 0), pointmatch::pt(10, 0), pointmatch::pt(0, 5)};
    const double c = std::cos(0.3), s = std::sin(0.3);
    pointmatch::Points to;
    for (const auto& p : from)
        to.push_back(pointmatch::pt(c * p[0] - s * p[1] + 4.0, s * p[0] + c * p[1] - 2.0));
    rrel_rigid2d_est rigid(from, to);
    EXPECT_EQ(rigid.param_dof(), 3u);
    EXPECT_EQ(rigid.num_samples_to_instantiate(), 2u);
    vnl_vector<double> p;
    vnl_matrix<double> covar;
    ASSERT_TRUE(rigid.weighted_least_squares_fit(p, covar));
    EXPECT_NEAR(p[0], 0.3, 1e-12);
    EXPECT_NEAR(p[1], 4.0, 1e-12);
    EXPECT_NEAR(p[2], -2.0, 1e-12);
    ASSERT_TRUE(rigid.fit_from_minimal_set({0, 2}, p));
    EXPECT_NEAR(p[0], 0.3, 1e-12);
    std::vector<double> residuals;
    rigid.compute_residuals(p, residuals);
    for (double r : residuals)
        EXPECT_NEAR(r, 0.0, 1e-12);
    // One weighted point, or two equal ones, do not fix the angle.
    EXPECT_FALSE(rigid.fit_from_minimal_set({1, 1}, p));
    // Leaves pair 1 alone with weight, so the from points have zero spread.
    const std::vector<double> one = {0.0, 1.0, 0.0};
    EXPECT_FALSE(rigid.weighted_least_squares_fit(p, covar, &one));

    rrel_shift2d_est shift({pointmatch::pt(1, 1), pointmatch::pt(2, 2)}, {pointmatch::pt(2, 3), pointmatch::pt(4, 4)});
    const std::vector<double> w = {1.0, 3.0};
    ASSERT_TRUE(shift.weighted_least_squares_fit(p, covar, &w));
    // The pairs shift by (1, 2) and (2, 2); weights 1 and 3 give 7 / 4 and 8 / 4.
    EXPECT_NEAR(p[0], (1.0 + 3.0 * 2.0) / 4.0, 1e-15);
    EXPECT_NEAR(p[1], (2.0 + 3.0 * 2.0) / 4.0, 1e-15);
    EXPECT_FALSE(shift.weighted_least_squares_fit(p, covar, &one)); // wrong length
    EXPECT_THROW(rrel_shift2d_est({pointmatch::pt(1, 1)}, {}), std::invalid_argument);
}

TEST(RrelPointMatch, RobustSearchesRecoverTheMainMotion)
{
    struct Case
    {
        std::string name;
        // Receives the size of a minimal set, which the LMS factory passes on.
        std::function<std::unique_ptr<rrel_objective>(unsigned)> objective;
        double outlierFrac;
        bool priorScale;
    };
    // The assumed outlier fractions exceed the true 0.3. At 0.5 the search takes 10 samples for a
    // shift and 25 for a rigid motion; at 0.75, 25 and 108. Those are below the 60 and 1770
    // possible sets, so the draws are random.
    const std::vector<Case> cases = {
        {"LMS", [](unsigned m) { return std::make_unique<rrel_lms_obj>(m, 0.5); }, 0.5, false},
        {"RANSAC", [](unsigned) { return std::make_unique<rrel_ransac_obj>(2.0); }, 0.5, true},
        {"MSAC", [](unsigned) { return std::make_unique<rrel_trunc_quad_obj>(2.0); }, 0.5, true},
        {"MUSE",
         [](unsigned) {
             auto muse = std::make_unique<rrel_muset_obj>(61, true);
             // Matches the 0.75 outlier fraction given to the search.
             muse->set_min_inlier_fraction(0.25);
             return std::unique_ptr<rrel_objective>(std::move(muse));
         },
         0.75, false},
    };
    for (const Case& c : cases)
        for (bool rigidCase : {false, true}) {
            pointmatch::Points from, to;
            pointmatch::makeMatches(rigidCase ? 0.05 : 0.0, 5.0, 3.0, 17, from, to);
            std::unique_ptr<rrel_estimation_problem> problem;
            if (rigidCase)
                problem = std::make_unique<rrel_rigid2d_est>(from, to);
            else
                problem = std::make_unique<rrel_shift2d_est>(from, to);
            // RANSAC and MSAC judge residuals against 2.0 times this scale, a band of 2 px around
            // noise of 0.3 px per axis; without a prior scale estimate() refuses them.
            if (c.priorScale)
                problem->set_prior_scale(1.0);
            else
                problem->set_no_prior_scale();
            const auto obj = c.objective(problem->num_samples_to_instantiate());
            rrel_ran_sam_search search(42);
            search.set_sampling_params(c.outlierFrac, 0.999, 1, 0);
            search.set_trace_level(0);
            ASSERT_TRUE(search.estimate(problem.get(), obj.get())) << c.name;
            const vnl_vector<double>& p = search.params();
            const std::string what = c.name + (rigidCase ? " rigid" : " shift");
            if (rigidCase) {
                // The rotation is about the origin, so an angle error of 0.005 moves a point 200
                // px away by 1 px. The shift makes up for that and needs the wider 1.5.
                EXPECT_NEAR(p[0], 0.05, 0.01) << what;
                EXPECT_NEAR(p[1], 5.0, 1.5) << what;
                EXPECT_NEAR(p[2], 3.0, 1.5) << what;
            } else {
                EXPECT_NEAR(p[0], 5.0, 1.0) << what;
                EXPECT_NEAR(p[1], 3.0, 1.0) << what;
            }
            EXPECT_GT(search.samples_tested(), 0u);
        }
}

TEST(RrelPointMatch, TukeyIrlsOnPointMatches)
{
    for (bool rigidCase : {false, true}) {
        pointmatch::Points from, to;
        pointmatch::makeMatches(rigidCase ? -0.035 : 0.0, -7.0, 2.0, 5, from, to);
        std::unique_ptr<rrel_estimation_problem> problem;
        if (rigidCase)
            problem = std::make_unique<rrel_rigid2d_est>(from, to);
        else
            problem = std::make_unique<rrel_shift2d_est>(from, to);
        problem->set_no_prior_scale();
        // Started from the sampling search's estimate, as a robust start.
        rrel_lms_obj lms(problem->num_samples_to_instantiate(), 0.5);
        rrel_ran_sam_search search(1);
        search.set_sampling_params(0.5, 0.999, 1, 0);
        ASSERT_TRUE(search.estimate(problem.get(), &lms));
        rrel_tukey_obj tukey(4.0);
        rrel_irls irls(30);
        // An unweighted mean shift would be off by about 0.3 * (32, -42) = (9.6, -12.6), so the
        // start matters.
        irls.initialize_params(search.params());
        irls.set_est_scale(5, false);
        irls.set_convergence_test(0.0001);
        irls.set_trace_level(0);
        ASSERT_TRUE(irls.estimate(problem.get(), &tukey));
        const vnl_vector<double>& p = irls.params();
        if (rigidCase) {
            EXPECT_NEAR(p[0], -0.035, 0.002);
            EXPECT_NEAR(p[1], -7.0, 0.5);
            EXPECT_NEAR(p[2], 2.0, 0.5);
        } else {
            // Averaging the 42 main pairs brings the noise to about 0.3 / sqrt(42) = 0.05 per
            // axis, well inside 0.2.
            EXPECT_NEAR(p[0], -7.0, 0.2);
            EXPECT_NEAR(p[1], 2.0, 0.2);
        }
    }
}

TEST(RrelPointMatch, SearchRefusals)
{
    // A rigid fit needs two pairs and one is given, which estimate() rejects before any draw.
    rrel_rigid2d_est one({pointmatch::pt(0, 0)}, {pointmatch::pt(1, 1)});
    rrel_lms_obj lms(2, 0.5);
    rrel_ran_sam_search search;
    EXPECT_FALSE(search.estimate(&one, &lms)); // fewer samples than a minimal set
    rrel_shift2d_est shift({pointmatch::pt(0, 0)}, {pointmatch::pt(1, 1)});
    rrel_ransac_obj ransac(2.0);
    // One pair is enough for a shift, so here the refusal comes from the scale test.
    shift.set_no_prior_scale();
    EXPECT_FALSE(search.estimate(&shift, &ransac)); // needs a prior scale
    shift.set_prior_scale(1.0);
    // The defaults ask for 7 samples but C(1, 1) = 1, so the single set is taken without a draw
    // and the shift is exact.
    ASSERT_TRUE(search.estimate(&shift, &ransac));
    EXPECT_EQ(search.params()[0], 1.0);
    EXPECT_EQ(search.samples_tested(), 1u); // every set tried: there is one
}

} // namespace
