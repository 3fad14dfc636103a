// Compiled instances of the Jacobian determinant filter: float fields in 2-D and 3-D.

#include <libtilemerge/itkWarpJacobianDeterminantFilter.h>

namespace itk {
template class WarpJacobianDeterminantFilter<Image<Vector<float, 2u>, 2u>, Image<float, 2u>>;
template class WarpJacobianDeterminantFilter<Image<Vector<float, 3u>, 3u>, Image<float, 3u>>;
} // namespace itk
