// Compiled instance of the sparse symmetric-forces demons: float images, double 2-vector field.

#include <libtilemerge/zrvSparseSymmetricForcesDemonsRegistrationFilter.h>

namespace itk {
template class SparseSymmetricForcesDemonsRegistrationFilter<Image<float, 2u>, Image<float, 2u>,
                                                             Image<Vector<double, 2u>, 2u>>;
}
