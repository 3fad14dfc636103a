// Compiled instances of the harmonic energy calculator: float fields in 2-D and 3-D.

#include <libtilemerge/itkWarpHarmonicEnergyCalculator.h>

namespace qvitk {
template class WarpHarmonicEnergyCalculator<itk::Image<itk::Vector<float, 2u>, 2u>>;
template class WarpHarmonicEnergyCalculator<itk::Image<itk::Vector<float, 3u>, 3u>>;
} // namespace qvitk
