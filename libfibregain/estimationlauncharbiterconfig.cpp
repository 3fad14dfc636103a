/*
 * Gives each setting a default, so a caller assigns only the fields it wants to change.
 */
#include <libfibregain/estimationlauncharbiterconfig.h>

namespace qv {

// The list follows the declaration order in the struct, which is the order the members are
// initialised in.
EstimationLaunchArbiterConfig::EstimationLaunchArbiterConfig()
    : dataHistoryDepth(500), minimumNumberOfValidFrames(200), minimumNumberOfFramesAfterConfigChange(50),
      corrCoeffQ01Threshold(0.8), interFrameMotionDetectionNCCThreshold(0.8), signalDetectionFactor(5.0),
      minValidFiberFraction(0.9), maxConsecutiveIdenticalFrames(5), maxSaturatedFraction(0.3), minStdNoise0(5.0),
      defaultStdNoise0(30.0), maxBkgFibersFraction(0.7), maxBkgFramesFraction(0.3), minimumDetectionMarginFactor(1.5),
      minUpdatedBkgFiberFractionForBkgFactorEstimation(0.2), quantileForBkgFactorEstimation(0.5)
{}

} // namespace qv
