/*
 * Supplies the policy names and the defaults of the worker and root records; the nested arbiter,
 * regression and solver records are left to their own constructors.
 */
#include <libfibregain/riceconfig.h>

namespace qv {

EnumClassNames RiceWorkerConfig::NonEstimableFibersPolicy::enumNames()
{
    return {{KeepOldValue, "KeepOldValue"}, {AssignNearestEstimableValue, "AssignNearestEstimableValue"}};
}

RiceWorkerConfig::RiceWorkerConfig()
    : enabled(false), estimateGains(true), estimateBkg(false), estimateBkgFast(true), saturationThreshold(16000.0),
      vecValueToRawMaxFactor(1.3), nonEstimableFibersPolicy(NonEstimableFibersPolicy::AssignNearestEstimableValue),
      nBkgEstimationIterations(5), minBkgFramesFraction(0.05), maxVirtualBkgFramesFraction(0.02),
      maxVirtualBkgFramesFractionWithHighSignals(0.2), minBkgToNoiseRatio(5.0),
      gainGradientStdAcceptabilityThreshold(0.1), gainGradientStdThreshold(0.0), bkgGradientStdThreshold(0.0),
      bkgDecreaseOnNoiseThreshold(1.0), flushHistoryOnTransitionToThisState(true),
      flushHistoryOnTransitionToNextState(true), transitToNextStateOnFailure(false)
{}

// The four worker records are not listed, so each starts with the same RiceWorkerConfig defaults.
RiceConfig::RiceConfig() : maxDataDumps(20), skipRemainingWarmupTime(false), bundleBorderErodeRadius(0) {}

} // namespace qv
