/*
 * Compiles the float and double transforms that the header declares extern.
 */
#include <libitkextras/itkBSplineDeformableTransform2D.hxx>

namespace itk {
template class BSplineDeformableTransform2D<float>;
template class BSplineDeformableTransform2D<double>;
} // namespace itk
