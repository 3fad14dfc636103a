// Compiled instances of the grid forward warp: float fields in 2-D and 3-D, 8-bit grid images.

#include <libtilemerge/itkGridForwardWarpImageFilter.h>

namespace qvitk {
template class GridForwardWarpImageFilter<itk::Image<itk::Vector<float, 2u>, 2u>, itk::Image<unsigned char, 2u>>;
template class GridForwardWarpImageFilter<itk::Image<itk::Vector<float, 3u>, 3u>, itk::Image<unsigned char, 3u>>;
} // namespace qvitk
