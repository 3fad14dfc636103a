/*
 * Instantiates the double transform here, matching the header's extern template declaration.
 */
#include <libtilemerge/zrvParallelogram2DTransform.hxx>

namespace itk {
template class Parallelogram2DTransform<double>;
}
