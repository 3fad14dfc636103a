// Compiled instances of the shared part of the dense ESM demons filters.

#include <libtilemerge/itkESMDemonsRegistrationFilterBase.h>

namespace qvitk {
template class ESMDemonsRegistrationFilterBase<itk::Image<float, 2u>, itk::Image<float, 2u>,
                                               itk::Image<itk::Vector<float, 2u>, 2u>>;
template class ESMDemonsRegistrationFilterBase<itk::Image<float, 2u>, itk::Image<float, 2u>,
                                               itk::Image<itk::Vector<double, 2u>, 2u>>;
template class ESMDemonsRegistrationFilterBase<itk::Image<float, 3u>, itk::Image<float, 3u>,
                                               itk::Image<itk::Vector<float, 3u>, 3u>>;
} // namespace qvitk
