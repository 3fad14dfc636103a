/*
 * Holds the regression settings as a plain record whose out-of-line constructor gives every field
 * a value; the nested method type wraps its enum in EnumClass.
 */
#ifndef QV_LIBFIBREGAIN_NEIGHBORFIBERSSIGNALREGRESSIONCONFIG_H
#define QV_LIBFIBREGAIN_NEIGHBORFIBERSSIGNALREGRESSIONCONFIG_H

#include <libutilkit/enumclass.h>

#include <cstdint>

namespace qv {

// Settings of the per-edge regression of neighbouring fibre signals.
struct NeighborFibersSignalRegressionConfig
{
    struct EstimationMethod : EnumClass<EstimationMethod>
    {
        enum Enum
        {
            GainOnly_LMS = 0,
            OffsetOnly_LMS = 1,
            Affine_IRLS_TLS = 2,
            Affine_LMS = 3
        };
        // A bare EstimationMethod starts as GainOnly_LMS, whereas the record's constructor picks
        // Affine_IRLS_TLS, so the two defaults differ.
        EstimationMethod(Enum e = GainOnly_LMS) : EnumClass(e) {}
        static EnumClassNames enumNames();
    };

    NeighborFibersSignalRegressionConfig();

    std::uint32_t numberOfThreads;
    EstimationMethod method;
    std::uint32_t maximumIterations;
    double convergenceTolerance;
    std::uint32_t niterBeforeScaleEstimation;
    double mestimatorTuningConstant;
    bool robustInitialization;
    bool optimizeRelativeError;
    bool sortData;
};

} // namespace qv

#endif
