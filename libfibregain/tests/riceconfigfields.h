#ifndef QV_LIBFIBREGAIN_TESTS_RICECONFIGFIELDS_H
#define QV_LIBFIBREGAIN_TESTS_RICECONFIGFIELDS_H

#include <libfibregain/riceconfig.h>

#include <string>
#include <utility>
#include <vector>

namespace qv {
namespace test {

// Every field of a record as (key, value), so records compare field by field.
inline void addSolver(std::vector<std::pair<std::string, double>>& out, const std::string& prefix,
                      const qv::CoeffSolverConfig& c)
{
    out.insert(out.end(), {{prefix + "solver_method", int(c.solverMethod)},
                           {prefix + "maximum_iterations", c.maximumIterations},
                           {prefix + "convergence_tolerance", c.convergenceTolerance},
                           {prefix + "local_orthogonalization_size", c.localOrthogonalizationSize},
                           {prefix + "weight_function_delta", c.weightFunctionDelta},
                           {prefix + "weight_function_k", c.weightFunctionK},
                           {prefix + "keep_gof_threshold", c.keepGofThreshold},
                           {prefix + "edge_gain_threshold", c.edgeGainThreshold},
                           {prefix + "leaf_fibers_are_unsolvable", c.leafFibersAreUnsolvable},
                           {prefix + "minimum_solvable_fraction", c.minimumSolvableFraction},
                           {prefix + "maximum_unsolvable_component_size", c.maximumUnsolvableComponentSize},
                           {prefix + "normalize_rows", c.normalizeRows},
                           {prefix + "regularization_factor", c.regularizationFactor},
                           {prefix + "regularization", int(c.regularization)},
                           {prefix + "dump_path_empty", c.dumpPath.empty()}});
}

inline std::vector<std::pair<std::string, double>> fields(const qv::RiceWorkerConfig& w)
{
    std::vector<std::pair<std::string, double>> out = {
        {"enabled", w.enabled},
        {"estimate_gains", w.estimateGains},
        {"estimate_bkg", w.estimateBkg},
        {"estimate_bkg_fast", w.estimateBkgFast},
        {"saturation_threshold", w.saturationThreshold},
        {"vec_value_to_raw_max_factor", w.vecValueToRawMaxFactor},
        {"non_estimable_fibers_policy", int(w.nonEstimableFibersPolicy)},
        {"n_bkg_estimation_iterations", w.nBkgEstimationIterations},
        {"min_bkg_frames_fraction", w.minBkgFramesFraction},
        {"max_virtual_bkg_fames_fraction", w.maxVirtualBkgFramesFraction},
        {"max_virtual_bkg_fames_fraction_with_high_signals", w.maxVirtualBkgFramesFractionWithHighSignals},
        {"min_bkg_to_noise_ratio", w.minBkgToNoiseRatio},
        {"gain_gradient_std_acceptability_threshold", w.gainGradientStdAcceptabilityThreshold},
        {"gain_gradient_std_threshold", w.gainGradientStdThreshold},
        {"bkg_gradient_std_threshold", w.bkgGradientStdThreshold},
        {"bkg_decrease_on_noise_threshold", w.bkgDecreaseOnNoiseThreshold},
        {"flush_history_on_transition_to_this_state", w.flushHistoryOnTransitionToThisState},
        {"flush_history_on_transition_to_next_state", w.flushHistoryOnTransitionToNextState},
        {"transit_to_next_state_on_failure", w.transitToNextStateOnFailure},
    };
    const qv::EstimationLaunchArbiterConfig& a = w.estimationArbiterConfig;
    out.insert(out.end(),
               {
                   {"arbiter.data_history_depth", a.dataHistoryDepth},
                   {"arbiter.minimum_number_of_valid_frames", a.minimumNumberOfValidFrames},
                   {"arbiter.minimum_number_of_frames_after_config_change", a.minimumNumberOfFramesAfterConfigChange},
                   {"arbiter.corr_coeff_q01_threshold", a.corrCoeffQ01Threshold},
                   {"arbiter.inter_frame_motion_detection_ncc_threshold", a.interFrameMotionDetectionNCCThreshold},
                   {"arbiter.signal_detection_factor", a.signalDetectionFactor},
                   {"arbiter.min_valid_fiber_fraction", a.minValidFiberFraction},
                   {"arbiter.max_consecutive_identical_frames", a.maxConsecutiveIdenticalFrames},
                   {"arbiter.max_saturated_fraction", a.maxSaturatedFraction},
                   {"arbiter.min_std_noise0", a.minStdNoise0},
                   {"arbiter.default_std_noise0", a.defaultStdNoise0},
                   {"arbiter.max_bkg_fibers_fraction", a.maxBkgFibersFraction},
                   {"arbiter.max_bkg_frames_fraction", a.maxBkgFramesFraction},
                   {"arbiter.minimum_detection_margin_factor", a.minimumDetectionMarginFactor},
                   {"arbiter.min_updated_bkg_fiber_fraction_for_bkg_factor_estimation",
                    a.minUpdatedBkgFiberFractionForBkgFactorEstimation},
                   {"arbiter.quantile_for_bkg_factor_estimation", a.quantileForBkgFactorEstimation},
               });
    const qv::NeighborFibersSignalRegressionConfig& r = w.regressionConfig;
    out.insert(out.end(), {
                              {"regression.number_of_threads", r.numberOfThreads},
                              {"regression.method", int(r.method)},
                              {"regression.maximum_iterations", r.maximumIterations},
                              {"regression.convergence_tolerance", r.convergenceTolerance},
                              {"regression.niter_before_scale_estimation", r.niterBeforeScaleEstimation},
                              {"regression.mestimator_tuning_constant", r.mestimatorTuningConstant},
                              {"regression.robust_initialization", r.robustInitialization},
                              {"regression.optimize_relative_error", r.optimizeRelativeError},
                              {"regression.sort_data", r.sortData},
                          });
    addSolver(out, "gain.", w.gainSolverConfig);
    out.insert(out.end(), {{"gain.use_log", w.gainSolverConfig.useLog},
                           {"gain.gain_lower_bound", w.gainSolverConfig.gainLowerBound},
                           {"gain.gain_upper_bound", w.gainSolverConfig.gainUpperBound}});
    addSolver(out, "offset.", w.offsetSolverConfig);
    return out;
}

} // namespace test
} // namespace qv

#endif
