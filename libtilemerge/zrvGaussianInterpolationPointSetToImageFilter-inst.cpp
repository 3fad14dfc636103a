/*
 * Compiles the interpolation filter for float points with float and short output images, matching
 * the header's declarations.
 */
#include <libtilemerge/zrvGaussianInterpolationPointSetToImageFilter.hxx>

namespace itk {
template class GaussianInterpolationPointSetToImageFilter<GaussianInterpolationFloatPointSet, Image<float, 2u>>;
template class GaussianInterpolationPointSetToImageFilter<GaussianInterpolationFloatPointSet, Image<short, 2u>>;
} // namespace itk
