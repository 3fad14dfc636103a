/*
 * Instantiates the filter and its worker for float images, matching the header's extern template
 * declarations.
 */
#include <libimagecore/blockmatchingmstransform.hxx>

namespace qv {
template class BlockMatchingMSTransform<itk::Image<float, 2u>, itk::Image<float, 2u>, float>;
template class MatchingThread<BlockMatchingMSTransform<itk::Image<float, 2u>, itk::Image<float, 2u>, float>>;
} // namespace qv
