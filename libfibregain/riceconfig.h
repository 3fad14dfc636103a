/*
 * Defines the estimator's settings as a tree held by value: a root with one complete worker record
 * per state, each with its own arbiter, regression and solver settings. Assigning one worker
 * record to another therefore copies the whole subtree, which the loader relies on for inheritance
 * between states.
 */
#ifndef QV_LIBFIBREGAIN_RICECONFIG_H
#define QV_LIBFIBREGAIN_RICECONFIG_H

#include <libfibregain/coeffsolverconfig.h>
#include <libfibregain/estimationlauncharbiterconfig.h>
#include <libfibregain/neighborfiberssignalregressionconfig.h>
#include <libutilkit/enumclass.h>

#include <cstdint>

namespace qv {

// Settings in force in one state of the estimation worker.
struct RiceWorkerConfig
{
    struct NonEstimableFibersPolicy : EnumClass<NonEstimableFibersPolicy>
    {
        enum Enum
        {
            KeepOldValue = 0,
            AssignNearestEstimableValue = 1
        };
        // A bare policy keeps the old value, but RiceWorkerConfig's constructor selects
        // AssignNearestEstimableValue.
        NonEstimableFibersPolicy(Enum e = KeepOldValue) : EnumClass(e) {}
        static EnumClassNames enumNames();
    };

    // The scalar fields have no initialisers of their own, so a new one must be added to the
    // constructor's list or it starts indeterminate.
    RiceWorkerConfig();

    bool enabled;
    bool estimateGains;
    bool estimateBkg;
    bool estimateBkgFast;
    double saturationThreshold;
    double vecValueToRawMaxFactor;
    NonEstimableFibersPolicy nonEstimableFibersPolicy;
    std::uint32_t nBkgEstimationIterations;
    double minBkgFramesFraction;
    double maxVirtualBkgFramesFraction;
    double maxVirtualBkgFramesFractionWithHighSignals;
    double minBkgToNoiseRatio;
    double gainGradientStdAcceptabilityThreshold;
    double gainGradientStdThreshold;
    double bkgGradientStdThreshold;
    double bkgDecreaseOnNoiseThreshold;
    bool flushHistoryOnTransitionToThisState;
    bool flushHistoryOnTransitionToNextState;
    bool transitToNextStateOnFailure;
    // The loader rejects a maxBkgFramesFraction in here that is not below 1, NaN included.
    EstimationLaunchArbiterConfig estimationArbiterConfig;
    NeighborFibersSignalRegressionConfig regressionConfig;
    GainSolverConfig gainSolverConfig;
    OffsetSolverConfig offsetSolverConfig;
};

// Root of the estimator settings: a few global fields and one record per worker state.
struct RiceConfig
{
    RiceConfig();

    std::int32_t maxDataDumps;
    // Stored only; nothing reads it.
    bool skipRemainingWarmupTime;
    std::uint32_t bundleBorderErodeRadius;
    RiceWorkerConfig firstShotConfig;
    RiceWorkerConfig secondShotConfig;
    // A threshold set only for the first shot arrives here by way of secondShotConfig; one set for
    // the second shot as well replaces it.
    RiceWorkerConfig continuousConfig;
    RiceWorkerConfig probeMotionConfig;
};

} // namespace qv

#endif
