/*
 * Compiles the kernel and the transform instance that the header declares extern.
 */
#include <libitkextras/itkTpsTransform.hxx>

#include <cmath>

namespace itk {

double TpsKernel::Evaluate(double d) { return d < 1e-15 ? 0.0 : d * std::log(d); }

template class TpsTransform<double, TpsKernel, 2u, 2u>;

} // namespace itk
