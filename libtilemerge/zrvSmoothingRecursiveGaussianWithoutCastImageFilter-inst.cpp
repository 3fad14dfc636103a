// Compiled instance of the 2-vector Gaussian smoothing.

#include <libtilemerge/zrvSmoothingRecursiveGaussianWithoutCastImageFilter.h>

namespace itk {
template class SmoothingRecursiveGaussianWithoutCastImageFilter<Image<Vector<double, 2u>, 2u>>;
} // namespace itk
