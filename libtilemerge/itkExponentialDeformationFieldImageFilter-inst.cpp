// Compiled instances of the field exponential and of the constant-scaling filters: float and
// double 2-vector fields in 2-D, float 3-vector fields in 3-D.

#include <libtilemerge/itkExponentialDeformationFieldImageFilter.h>
#include <libtilemerge/itkMultiplyByConstantImageFilter.h>

namespace itk {
template class ExponentialDeformationFieldImageFilter<Image<Vector<float, 2u>, 2u>, Image<Vector<float, 2u>, 2u>>;
template class ExponentialDeformationFieldImageFilter<Image<Vector<double, 2u>, 2u>, Image<Vector<double, 2u>, 2u>>;
template class ExponentialDeformationFieldImageFilter<Image<Vector<float, 3u>, 3u>, Image<Vector<float, 3u>, 3u>>;
template class MultiplyByConstantImageFilter<Image<Vector<float, 2u>, 2u>, double, Image<Vector<float, 2u>, 2u>>;
template class MultiplyByConstantImageFilter<Image<Vector<double, 2u>, 2u>, double, Image<Vector<double, 2u>, 2u>>;
template class MultiplyByConstantImageFilter<Image<Vector<float, 3u>, 3u>, double, Image<Vector<float, 3u>, 3u>>;
template class DivideByConstantImageFilter<Image<Vector<float, 2u>, 2u>, double, Image<Vector<float, 2u>, 2u>>;
template class DivideByConstantImageFilter<Image<Vector<double, 2u>, 2u>, double, Image<Vector<double, 2u>, 2u>>;
template class DivideByConstantImageFilter<Image<Vector<float, 3u>, 3u>, double, Image<Vector<float, 3u>, 3u>>;
} // namespace itk
