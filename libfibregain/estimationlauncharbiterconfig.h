/*
 * Plain values read by EstimationLaunchArbiter, which holds its own copy, so a later change
 * reaches it only through updateConfig.
 */
#ifndef QV_LIBFIBREGAIN_ESTIMATIONLAUNCHARBITERCONFIG_H
#define QV_LIBFIBREGAIN_ESTIMATIONLAUNCHARBITERCONFIG_H

#include <cstdint>

namespace qv {

// Settings of the launch arbiter: history depth, frame acceptance and launch thresholds.
struct EstimationLaunchArbiterConfig
{
    EstimationLaunchArbiterConfig();

    std::uint32_t dataHistoryDepth;
    std::uint32_t minimumNumberOfValidFrames;
    std::uint32_t minimumNumberOfFramesAfterConfigChange;
    double corrCoeffQ01Threshold;
    double interFrameMotionDetectionNCCThreshold;
    double signalDetectionFactor;
    double minValidFiberFraction;
    std::uint32_t maxConsecutiveIdenticalFrames;
    // Share of a frame's values that may be NaN: at 0.3 with 1000 fibres, 301 NaN values refuse
    // the frame.
    double maxSaturatedFraction;
    double minStdNoise0;
    // Used for every fibre when the arbiter is built without a noise list.
    double defaultStdNoise0;
    double maxBkgFibersFraction;
    double maxBkgFramesFraction;
    double minimumDetectionMarginFactor;
    double minUpdatedBkgFiberFractionForBkgFactorEstimation;
    double quantileForBkgFactorEstimation;
};

} // namespace qv

#endif
