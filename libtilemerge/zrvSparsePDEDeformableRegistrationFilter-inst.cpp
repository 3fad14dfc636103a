// Compiled instance of the sparse deformable registration: float images, double 2-vector field.

#include <libtilemerge/zrvSparsePDEDeformableRegistrationFilter.h>

namespace itk {
template class SparsePDEDeformableRegistrationFilter<Image<float, 2u>, Image<float, 2u>, Image<Vector<double, 2u>, 2u>>;
}
