#include <libfibregain/regressionresult.h>
#include <libfibregain/riceconfig.h>

#include "riceconfigfields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

typedef qv::CoeffSolverConfig::SolverMethod SolverMethod;
typedef qv::CoeffSolverConfig::Regularization Regularization;
typedef qv::NeighborFibersSignalRegressionConfig::EstimationMethod EstimationMethod;
typedef qv::RiceWorkerConfig::NonEstimableFibersPolicy NonEstimableFibersPolicy;
typedef qv::RegressionResult::Outcome Outcome;

TEST(RiceConfig, DefaultsOfEveryField)
{
    const qv::RiceConfig config;
    EXPECT_EQ(config.maxDataDumps, 20);
    EXPECT_FALSE(config.skipRemainingWarmupTime);
    EXPECT_EQ(config.bundleBorderErodeRadius, 0u);

    const std::vector<std::pair<std::string, double>> expected = [] {
        std::vector<std::pair<std::string, double>> e = {
            {"enabled", 0},
            {"estimate_gains", 1},
            {"estimate_bkg", 0},
            {"estimate_bkg_fast", 1},
            {"saturation_threshold", 16000.0},
            {"vec_value_to_raw_max_factor", 1.3},
            {"non_estimable_fibers_policy", 1},
            {"n_bkg_estimation_iterations", 5},
            {"min_bkg_frames_fraction", 0.05},
            {"max_virtual_bkg_fames_fraction", 0.02},
            {"max_virtual_bkg_fames_fraction_with_high_signals", 0.2},
            {"min_bkg_to_noise_ratio", 5.0},
            {"gain_gradient_std_acceptability_threshold", 0.1},
            {"gain_gradient_std_threshold", 0.0},
            {"bkg_gradient_std_threshold", 0.0},
            {"bkg_decrease_on_noise_threshold", 1.0},
            {"flush_history_on_transition_to_this_state", 1},
            {"flush_history_on_transition_to_next_state", 1},
            {"transit_to_next_state_on_failure", 0},
            {"arbiter.data_history_depth", 500},
            {"arbiter.minimum_number_of_valid_frames", 200},
            {"arbiter.minimum_number_of_frames_after_config_change", 50},
            {"arbiter.corr_coeff_q01_threshold", 0.8},
            {"arbiter.inter_frame_motion_detection_ncc_threshold", 0.8},
            {"arbiter.signal_detection_factor", 5.0},
            {"arbiter.min_valid_fiber_fraction", 0.9},
            {"arbiter.max_consecutive_identical_frames", 5},
            {"arbiter.max_saturated_fraction", 0.3},
            {"arbiter.min_std_noise0", 5.0},
            {"arbiter.default_std_noise0", 30.0},
            {"arbiter.max_bkg_fibers_fraction", 0.7},
            {"arbiter.max_bkg_frames_fraction", 0.3},
            {"arbiter.minimum_detection_margin_factor", 1.5},
            {"arbiter.min_updated_bkg_fiber_fraction_for_bkg_factor_estimation", 0.2},
            {"arbiter.quantile_for_bkg_factor_estimation", 0.5},
            {"regression.number_of_threads", 4},
            {"regression.method", 2},
            {"regression.maximum_iterations", 50},
            {"regression.convergence_tolerance", 0.001},
            {"regression.niter_before_scale_estimation", 2},
            {"regression.mestimator_tuning_constant", 4.685},
            {"regression.robust_initialization", 0},
            {"regression.optimize_relative_error", 0},
            {"regression.sort_data", 0},
        };
        for (const std::string prefix : {"gain.", "offset."}) {
            e.insert(e.end(), {{prefix + "solver_method", 0},
                               {prefix + "maximum_iterations", 1000},
                               {prefix + "convergence_tolerance", 1e-8},
                               {prefix + "local_orthogonalization_size", 0},
                               {prefix + "weight_function_delta", 0.6},
                               {prefix + "weight_function_k", 10.0},
                               {prefix + "keep_gof_threshold", 0.3},
                               {prefix + "edge_gain_threshold", 0.01},
                               {prefix + "leaf_fibers_are_unsolvable", 0},
                               {prefix + "minimum_solvable_fraction", 0.9},
                               {prefix + "maximum_unsolvable_component_size", 100000},
                               {prefix + "normalize_rows", 1},
                               {prefix + "regularization_factor", 0.01},
                               {prefix + "regularization", 1},
                               {prefix + "dump_path_empty", 1}});
            if (prefix == "gain.")
                e.insert(e.end(),
                         {{"gain.use_log", 0}, {"gain.gain_lower_bound", 0.5}, {"gain.gain_upper_bound", 2.5}});
        }
        return e;
    }();

    const qv::RiceWorkerConfig* workers[] = {&config.firstShotConfig, &config.secondShotConfig,
                                             &config.continuousConfig, &config.probeMotionConfig};
    for (const qv::RiceWorkerConfig* w : workers) {
        const auto actual = qv::test::fields(*w);
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t k = 0; k < actual.size(); ++k) {
            EXPECT_EQ(actual[k].first, expected[k].first);
            EXPECT_EQ(actual[k].second, expected[k].second) << expected[k].first;
        }
    }
}

TEST(RiceConfig, DefaultEnumerationsAreValidAndNamed)
{
    const qv::RiceWorkerConfig w;
    const qv::EnumClassBase* values[] = {&w.gainSolverConfig.solverMethod,   &w.gainSolverConfig.regularization,
                                         &w.offsetSolverConfig.solverMethod, &w.offsetSolverConfig.regularization,
                                         &w.regressionConfig.method,         &w.nonEstimableFibersPolicy};
    const char* names[] = {"Lsqr",          "APrioriVector",   "Lsqr",
                           "APrioriVector", "Affine_IRLS_TLS", "AssignNearestEstimableValue"};
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_TRUE(values[k]->isValid()) << names[k];
        EXPECT_EQ(values[k]->toString(), QString::fromLatin1(names[k]));
    }
}

TEST(RiceConfig, CopiesKeepInvalidEnumerationsAndTheDumpPath)
{
    qv::RiceWorkerConfig w;
    w.gainSolverConfig.regularization.fromInt(7);
    w.regressionConfig.method.fromString(QStringLiteral("Robust"));
    w.gainSolverConfig.dumpPath = "/tmp/rice/dump";
    w.enabled = true;

    qv::RiceConfig root;
    root.continuousConfig = w;
    const qv::RiceConfig copy(root);
    const qv::RiceWorkerConfig& c = copy.continuousConfig;
    EXPECT_TRUE(c.enabled);
    EXPECT_FALSE(c.gainSolverConfig.regularization.isValid());
    EXPECT_EQ(int(c.gainSolverConfig.regularization), -1);
    EXPECT_FALSE(c.regressionConfig.method.isValid());
    EXPECT_EQ(c.gainSolverConfig.dumpPath.string(), "/tmp/rice/dump");
    EXPECT_TRUE(copy.firstShotConfig.regressionConfig.method.isValid());
}

// One row per enumeration value, all six enumerations' names as written in files.
TEST(RiceEnumerations, NamesAndValues)
{
    struct Case
    {
        std::function<std::unique_ptr<qv::EnumClassBase>()> make;
        int value;
        const char* name;
    };
    auto maker = [](auto prototype) {
        return [prototype] { return std::unique_ptr<qv::EnumClassBase>(new decltype(prototype)(prototype)); };
    };
    const Case cases[] = {
        {maker(SolverMethod()), 0, "Lsqr"},
        {maker(SolverMethod()), 1, "Lsmr"},
        {maker(Regularization()), 0, "NoRegularization"},
        {maker(Regularization()), 1, "APrioriVector"},
        {maker(Regularization()), 2, "APrioriMean"},
        {maker(EstimationMethod()), 0, "GainOnly_LMS"},
        {maker(EstimationMethod()), 1, "OffsetOnly_LMS"},
        {maker(EstimationMethod()), 2, "Affine_IRLS_TLS"},
        {maker(EstimationMethod()), 3, "Affine_LMS"},
        {maker(NonEstimableFibersPolicy()), 0, "KeepOldValue"},
        {maker(NonEstimableFibersPolicy()), 1, "AssignNearestEstimableValue"},
        {maker(Outcome()), 0, "Singular"},
        {maker(Outcome()), 1, "IterationLimitReached"},
        {maker(Outcome()), 2, "ConvergedToTol"},
    };
    for (const Case& c : cases) {
        const auto byInt = c.make();
        byInt->fromInt(c.value);
        EXPECT_TRUE(byInt->isValid()) << c.name;
        EXPECT_EQ(byInt->toString(), QString::fromLatin1(c.name));

        const auto byName = c.make();
        byName->fromString(QString::fromLatin1(c.name).toLower());
        EXPECT_TRUE(byName->isValid()) << c.name;
        EXPECT_EQ(byName->toString(), QString::fromLatin1(c.name));
    }
}

TEST(RiceEnumerations, UnlistedNamesAndNumbers)
{
    SolverMethod lsmr;
    lsmr.fromString(QStringLiteral("lsmr"));
    EXPECT_TRUE(lsmr.isValid());
    EXPECT_EQ(int(lsmr), 1);
    EXPECT_TRUE(lsmr == SolverMethod::Lsmr);

    SolverMethod blank(SolverMethod::Lsmr);
    blank.fromString(QStringLiteral("Lsqr "));
    EXPECT_FALSE(blank.isValid());
    EXPECT_EQ(int(blank), -1);

    Regularization reg(Regularization::APrioriMean);
    reg.fromInt(7);
    EXPECT_FALSE(reg.isValid());
    EXPECT_EQ(int(reg), -1);
    EXPECT_TRUE(reg.toString().isNull());

    Outcome outcome;
    outcome.fromInt(7);
    EXPECT_FALSE(outcome.isValid());
    EXPECT_TRUE(outcome.toString().isEmpty());
}

TEST(RegressionResult, DefaultsAndLineAccessors)
{
    qv::RegressionResult r;
    EXPECT_EQ(r.goodnessOfFit, 0.0);
    EXPECT_EQ(r.numIterations, 0u);
    EXPECT_TRUE(r.outcome == Outcome::Singular);
    // 2x − 4y + 8 = 0  ⇔  y = 0.5x + 2
    r.a = 2.0;
    r.b = -4.0;
    r.c = 8.0;
    EXPECT_DOUBLE_EQ(r.slope(), 0.5);
    EXPECT_DOUBLE_EQ(r.intercept(), 2.0);
}

} // namespace
