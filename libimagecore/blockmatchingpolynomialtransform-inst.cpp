/*
 * Instantiates the polynomial block matching and its worker for two-dimensional float images,
 * pairing the extern declarations.
 */
#include <libimagecore/blockmatchingpolynomialtransform.hxx>

namespace qv {
template class BlockMatchingPolynomialTransform<itk::Image<float, 2u>, itk::Image<float, 2u>, 3u, float>;
template class MatchingThread<
    BlockMatchingPolynomialTransform<itk::Image<float, 2u>, itk::Image<float, 2u>, 3u, float>>;
} // namespace qv
