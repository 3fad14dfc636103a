// Compiled instances of the fast symmetric-forces demons filter: float images with float and
// double 2-vector fields in 2-D, float 3-vector fields in 3-D.

#include <libtilemerge/itkFastSymmetricForcesDemonsRegistrationFilter.h>

namespace qvitk {
template class FastSymmetricForcesDemonsRegistrationFilter<itk::Image<float, 2u>, itk::Image<float, 2u>,
                                                           itk::Image<itk::Vector<float, 2u>, 2u>>;
template class FastSymmetricForcesDemonsRegistrationFilter<itk::Image<float, 2u>, itk::Image<float, 2u>,
                                                           itk::Image<itk::Vector<double, 2u>, 2u>>;
template class FastSymmetricForcesDemonsRegistrationFilter<itk::Image<float, 3u>, itk::Image<float, 3u>,
                                                           itk::Image<itk::Vector<float, 3u>, 3u>>;
} // namespace qvitk
