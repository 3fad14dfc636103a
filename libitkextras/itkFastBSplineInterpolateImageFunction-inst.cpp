/*
 * Emits the interpolator's code for float and unsigned short 2-D images.
 */
#include <libitkextras/itkFastBSplineInterpolateImageFunction.hxx>

namespace itk {
template class FastBSplineInterpolateImageFunction<Image<float, 2u>, float>;
template class FastBSplineInterpolateImageFunction<Image<unsigned short, 2u>, float>;
} // namespace itk
