// Compiled instance of the 2-D symmetric-forces demons function: float images, double field.

#include <libtilemerge/itkSymmetricForcesDemons2DRegistrationFunction.h>

namespace itk {
template class SymmetricForcesDemons2DRegistrationFunction<Image<float, 2u>, Image<float, 2u>,
                                                           Image<Vector<double, 2u>, 2u>>;
}
