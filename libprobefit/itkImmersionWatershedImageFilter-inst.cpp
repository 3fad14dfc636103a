/*
 * Holds the one compiled instance that the header declares extern.
 */
#include <libprobefit/itkImmersionWatershedImageFilter.hxx>

namespace itk {
template class ImmersionWatershedImageFilter<Image<unsigned short, 2>, Image<unsigned int, 2>>;
}
