/*
 * Supplies the method names and the defaults a regression configuration holds on construction.
 */
#include <libfibregain/neighborfiberssignalregressionconfig.h>

namespace qv {

EnumClassNames NeighborFibersSignalRegressionConfig::EstimationMethod::enumNames()
{
    // Pairs each enumerator with its own identifier as text, so a method added to the enum needs
    // an entry here too.
    return {{GainOnly_LMS, "GainOnly_LMS"},
            {OffsetOnly_LMS, "OffsetOnly_LMS"},
            {Affine_IRLS_TLS, "Affine_IRLS_TLS"},
            {Affine_LMS, "Affine_LMS"}};
}

NeighborFibersSignalRegressionConfig::NeighborFibersSignalRegressionConfig()
    : numberOfThreads(4), method(EstimationMethod::Affine_IRLS_TLS), maximumIterations(50), convergenceTolerance(0.001),
      niterBeforeScaleEstimation(2), mestimatorTuningConstant(4.685), robustInitialization(false),
      optimizeRelativeError(false), sortData(false)
{}

} // namespace qv
