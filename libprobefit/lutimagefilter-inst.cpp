/*
 * Instantiates the table lookup filter for the two pixel pairings declared extern in its header.
 */
#include <libprobefit/lutimagefilter.h>

namespace qv {
template class LutImageFilter<itk::Image<LabelPixelType, 2>, itk::Image<LabelPixelType, 2>>;
template class LutImageFilter<itk::Image<LabelPixelType, 2>, itk::Image<unsigned char, 2>>;
} // namespace qv
