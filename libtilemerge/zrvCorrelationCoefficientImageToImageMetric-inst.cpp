/*
 * Compiles the image metric for the four pairings of float and short pixels, in 2-D and again in
 * 3-D.
 */
#include <libtilemerge/zrvCorrelationCoefficientImageToImageMetric.hxx>

namespace itk {
// Answers the matching extern template declaration in the header; without it, code using this
// pairing fails to link.
template class CorrelationCoefficientImageToImageMetric<Image<float, 2u>, Image<float, 2u>>;
template class CorrelationCoefficientImageToImageMetric<Image<float, 2u>, Image<short, 2u>>;
template class CorrelationCoefficientImageToImageMetric<Image<short, 2u>, Image<float, 2u>>;
template class CorrelationCoefficientImageToImageMetric<Image<short, 2u>, Image<short, 2u>>;
template class CorrelationCoefficientImageToImageMetric<Image<float, 3u>, Image<float, 3u>>;
template class CorrelationCoefficientImageToImageMetric<Image<float, 3u>, Image<short, 3u>>;
template class CorrelationCoefficientImageToImageMetric<Image<short, 3u>, Image<float, 3u>>;
template class CorrelationCoefficientImageToImageMetric<Image<short, 3u>, Image<short, 3u>>;
} // namespace itk
