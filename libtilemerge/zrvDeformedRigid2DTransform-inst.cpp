/*
 * Compiles the transform for double, matching the header's extern template declaration.
 */
#include <libtilemerge/zrvDeformedRigid2DTransform.hxx>

namespace itk {
template class DeformedRigid2DTransform<double>;
}
