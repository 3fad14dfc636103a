/*
 * Compiles the point-set metric for 2-D float data, matching the header's extern template
 * declaration.
 */
#include <libtilemerge/zrvCorrelationCoefficientPointSetToImageMetric.hxx>

namespace itk {
template class CorrelationCoefficientPointSetToImageMetric<VectorFrame<float, double, Image<float, 2u>>,
                                                           Image<float, 2u>>;
}
