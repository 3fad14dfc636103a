/*
 * Builds a tree of ObjectMappers that ties string keys to the fields of one RiceConfig. All the
 * work happens in the constructors: plain fields are registered with addVar, nested records with
 * addMapper and a mapper of their own. findMapper creates the root, the root creates four worker
 * mappers, and each worker creates four more for its sub-records, which gives 1 + 4 + 16 = 21
 * mappers. They all refer into the single record passed in at the top, so no configuration values
 * are held here.
 */
#include <libfibregain/riceconfigmapper.h>

#include <boost/make_shared.hpp>

namespace qv {

// The keys are literals, independent of the C++ names: renaming a field leaves its key as it was,
// while changing a key makes files that carry the old one stop matching. The record is taken by
// non-const reference because its own fields are bound, not copies of them.
EstimationLaunchArbiterConfigMapper::EstimationLaunchArbiterConfigMapper(const QString& tag,
                                                                         EstimationLaunchArbiterConfig& config)
    : ObjectMapper(tag)
{
    addVar(QStringLiteral("data_history_depth"), config.dataHistoryDepth);
    addVar(QStringLiteral("minimum_number_of_valid_frames"), config.minimumNumberOfValidFrames);
    addVar(QStringLiteral("minimum_number_of_frames_after_config_change"),
           config.minimumNumberOfFramesAfterConfigChange);
    addVar(QStringLiteral("corr_coeff_q01_threshold"), config.corrCoeffQ01Threshold);
    addVar(QStringLiteral("inter_frame_motion_detection_ncc_threshold"), config.interFrameMotionDetectionNCCThreshold);
    addVar(QStringLiteral("signal_detection_factor"), config.signalDetectionFactor);
    addVar(QStringLiteral("min_valid_fiber_fraction"), config.minValidFiberFraction);
    addVar(QStringLiteral("max_consecutive_identical_frames"), config.maxConsecutiveIdenticalFrames);
    addVar(QStringLiteral("max_saturated_fraction"), config.maxSaturatedFraction);
    addVar(QStringLiteral("min_std_noise0"), config.minStdNoise0);
    addVar(QStringLiteral("default_std_noise0"), config.defaultStdNoise0);
    addVar(QStringLiteral("max_bkg_fibers_fraction"), config.maxBkgFibersFraction);
    addVar(QStringLiteral("max_bkg_frames_fraction"), config.maxBkgFramesFraction);
    addVar(QStringLiteral("minimum_detection_margin_factor"), config.minimumDetectionMarginFactor);
    addVar(QStringLiteral("min_updated_bkg_fiber_fraction_for_bkg_factor_estimation"),
           config.minUpdatedBkgFiberFractionForBkgFactorEstimation);
    addVar(QStringLiteral("quantile_for_bkg_factor_estimation"), config.quantileForBkgFactorEstimation);
}

// Some keys here, such as "maximum_iterations" and "convergence_tolerance", are also registered by
// the coefficient solver mappers. They do not clash, because each mapper has its own set of keys
// and the worker attaches each one under a different name.
NeighborFibersSignalRegressionConfigMapper::NeighborFibersSignalRegressionConfigMapper(
    const QString& tag, NeighborFibersSignalRegressionConfig& config)
    : ObjectMapper(tag)
{
    addVar(QStringLiteral("number_of_threads"), config.numberOfThreads);
    // The key is plain "method" here but "solver_method" in the coefficient solver, so a block of
    // settings cannot be moved from one to the other unchanged.
    addVar(QStringLiteral("method"), config.method);
    addVar(QStringLiteral("maximum_iterations"), config.maximumIterations);
    addVar(QStringLiteral("convergence_tolerance"), config.convergenceTolerance);
    addVar(QStringLiteral("niter_before_scale_estimation"), config.niterBeforeScaleEstimation);
    addVar(QStringLiteral("mestimator_tuning_constant"), config.mestimatorTuningConstant);
    addVar(QStringLiteral("robust_initialization"), config.robustInitialization);
    addVar(QStringLiteral("optimize_relative_error"), config.optimizeRelativeError);
    addVar(QStringLiteral("sort_data"), config.sortData);
}

// Registers the 14 keys that the gain and offset solvers have in common. Both mappers derive from
// this one, so a key added here appears in two places per worker, which makes eight places in the
// whole tree.
CoeffSolverConfigMapper::CoeffSolverConfigMapper(const QString& tag, CoeffSolverConfig& config) : ObjectMapper(tag)
{
    addVar(QStringLiteral("solver_method"), config.solverMethod);
    addVar(QStringLiteral("maximum_iterations"), config.maximumIterations);
    addVar(QStringLiteral("convergence_tolerance"), config.convergenceTolerance);
    addVar(QStringLiteral("local_orthogonalization_size"), config.localOrthogonalizationSize);
    addVar(QStringLiteral("weight_function_delta"), config.weightFunctionDelta);
    addVar(QStringLiteral("weight_function_k"), config.weightFunctionK);
    addVar(QStringLiteral("keep_gof_threshold"), config.keepGofThreshold);
    addVar(QStringLiteral("edge_gain_threshold"), config.edgeGainThreshold);
    addVar(QStringLiteral("leaf_fibers_are_unsolvable"), config.leafFibersAreUnsolvable);
    addVar(QStringLiteral("minimum_solvable_fraction"), config.minimumSolvableFraction);
    addVar(QStringLiteral("maximum_unsolvable_component_size"), config.maximumUnsolvableComponentSize);
    addVar(QStringLiteral("normalize_rows"), config.normalizeRows);
    // "regularization_factor" and "regularization" are two separate keys bound to two separate
    // fields; setting one does not set the other.
    addVar(QStringLiteral("regularization_factor"), config.regularizationFactor);
    addVar(QStringLiteral("regularization"), config.regularization);
}

// The record is passed on as a reference to its CoeffSolverConfig base, so the shared keys are
// bound inside this same object and nothing is sliced off into a copy. The base constructor runs
// first: 14 shared keys, then the three below, 17 in total.
GainSolverConfigMapper::GainSolverConfigMapper(const QString& tag, GainSolverConfig& config)
    : CoeffSolverConfigMapper(tag, config)
{
    addVar(QStringLiteral("use_log"), config.useLog);
    addVar(QStringLiteral("gain_lower_bound"), config.gainLowerBound);
    addVar(QStringLiteral("gain_upper_bound"), config.gainUpperBound);
}

// The body is empty because the offset solver has just the shared keys. Keys placed here would
// affect the offset solver without touching the gain solver.
OffsetSolverConfigMapper::OffsetSolverConfigMapper(const QString& tag, OffsetSolverConfig& config)
    : CoeffSolverConfigMapper(tag, config)
{}

// One class serves all four worker records of the root, so a key added here becomes available in
// each of them, with an independent value per worker.
RiceWorkerConfigMapper::RiceWorkerConfigMapper(const QString& tag, RiceWorkerConfig& config) : ObjectMapper(tag)
{
    addVar(QStringLiteral("enabled"), config.enabled);
    addVar(QStringLiteral("estimate_gains"), config.estimateGains);
    addVar(QStringLiteral("estimate_bkg"), config.estimateBkg);
    addVar(QStringLiteral("estimate_bkg_fast"), config.estimateBkgFast);
    addVar(QStringLiteral("saturation_threshold"), config.saturationThreshold);
    addVar(QStringLiteral("vec_value_to_raw_max_factor"), config.vecValueToRawMaxFactor);
    addVar(QStringLiteral("non_estimable_fibers_policy"), config.nonEstimableFibersPolicy);
    addVar(QStringLiteral("n_bkg_estimation_iterations"), config.nBkgEstimationIterations);
    // Belongs to the worker itself, whereas the similarly named "max_bkg_frames_fraction" is a key
    // of the nested arbiter mapper.
    addVar(QStringLiteral("min_bkg_frames_fraction"), config.minBkgFramesFraction);
    // "fames" is the spelling of the files.
    addVar(QStringLiteral("max_virtual_bkg_fames_fraction"), config.maxVirtualBkgFramesFraction);
    // This key has the same spelling as the one above, while the field is spelled with "Frames"; a
    // text search for one form does not find the other.
    addVar(QStringLiteral("max_virtual_bkg_fames_fraction_with_high_signals"),
           config.maxVirtualBkgFramesFractionWithHighSignals);
    addVar(QStringLiteral("min_bkg_to_noise_ratio"), config.minBkgToNoiseRatio);
    addVar(QStringLiteral("gain_gradient_std_acceptability_threshold"), config.gainGradientStdAcceptabilityThreshold);
    addVar(QStringLiteral("gain_gradient_std_threshold"), config.gainGradientStdThreshold);
    addVar(QStringLiteral("bkg_gradient_std_threshold"), config.bkgGradientStdThreshold);
    addVar(QStringLiteral("bkg_decrease_on_noise_threshold"), config.bkgDecreaseOnNoiseThreshold);
    // Two independent switches: this one concerns the transition into the worker's state, the next
    // one the transition out of it to the following state.
    addVar(QStringLiteral("flush_history_on_transition_to_this_state"), config.flushHistoryOnTransitionToThisState);
    addVar(QStringLiteral("flush_history_on_transition_to_next_state"), config.flushHistoryOnTransitionToNextState);
    addVar(QStringLiteral("transit_to_next_state_on_failure"), config.transitToNextStateOnFailure);
    // The first string is the key under which the mapper is attached, the second the tag handed to
    // its ObjectMapper base; they differ, so changing one does not change the other. make_shared
    // forwards the sub-record as a reference, so the new mapper binds the member inside config.
    // For example, first_shot_config, then estimation_arbiter_config, then data_history_depth
    // leads to firstShotConfig.estimationArbiterConfig.dataHistoryDepth of the root record.
    addMapper(QStringLiteral("estimation_arbiter_config"),
              boost::make_shared<EstimationLaunchArbiterConfigMapper>(QStringLiteral("estimation_arbiter"),
                                                                      config.estimationArbiterConfig));
    addMapper(QStringLiteral("regression_config"),
              boost::make_shared<NeighborFibersSignalRegressionConfigMapper>(
                  QStringLiteral("neighbor_fibers_signal_regression"), config.regressionConfig));
    addMapper(QStringLiteral("gain_solver_config"),
              boost::make_shared<GainSolverConfigMapper>(QStringLiteral("gain_solver"), config.gainSolverConfig));
    addMapper(QStringLiteral("offset_solver_config"),
              boost::make_shared<OffsetSolverConfigMapper>(QStringLiteral("offset_solver"), config.offsetSolverConfig));
}

// The three plain settings apply once for the whole estimator; everything specific to a worker
// lies one level down. The four workers share a mapper class and differ just in key, tag and the
// member they are bound to.
RiceConfigMapper::RiceConfigMapper(const QString& tag, RiceConfig& config) : ObjectMapper(tag)
{
    addVar(QStringLiteral("max_data_dumps"), config.maxDataDumps);
    addVar(QStringLiteral("skip_remaining_warmup_time"), config.skipRemainingWarmupTime);
    addVar(QStringLiteral("bundle_border_erode_radius"), config.bundleBorderErodeRadius);
    addMapper(QStringLiteral("first_shot_config"),
              boost::make_shared<RiceWorkerConfigMapper>(QStringLiteral("first_shot"), config.firstShotConfig));
    addMapper(QStringLiteral("second_shot_config"),
              boost::make_shared<RiceWorkerConfigMapper>(QStringLiteral("second_shot"), config.secondShotConfig));
    addMapper(QStringLiteral("continuous_config"),
              boost::make_shared<RiceWorkerConfigMapper>(QStringLiteral("continuous"), config.continuousConfig));
    addMapper(QStringLiteral("probe_motion_config"),
              boost::make_shared<RiceWorkerConfigMapper>(QStringLiteral("probe_motion"), config.probeMotionConfig));
}

// An explicit specialization: callers must see its declaration in the header before they first use
// findMapper with a RiceConfig. The returned pointer owns the whole tree of mappers, but not the
// record.
template <>
boost::shared_ptr<ObjectMapper> findMapper<RiceConfig>(RiceConfig& record)
{
    return boost::make_shared<RiceConfigMapper>(QStringLiteral("rice"), record);
}

} // namespace qv
