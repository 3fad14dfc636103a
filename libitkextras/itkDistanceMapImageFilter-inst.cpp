/*
 * Instantiates the distance map filter for 2-D unsigned int images.
 */
#include <libitkextras/itkDistanceMapImageFilter.hxx>

namespace itk {
template class DistanceMapImageFilter<Image<unsigned int, 2>, Image<unsigned int, 2>, Image<unsigned int, 2>>;
}
