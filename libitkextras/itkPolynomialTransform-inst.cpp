/*
 * Compiles the degree 3 transform for double and for float.
 */
#include <libitkextras/itkPolynomialTransform.hxx>

namespace itk {
template class PolynomialTransform<double, 3u>;
template class PolynomialTransform<float, 3u>;
} // namespace itk
