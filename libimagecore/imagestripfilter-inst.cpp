/*
 * Emits the code behind the header's extern template declaration of the strip filter.
 */
#include <libimagecore/imagestripfilter.hxx>

namespace qv {
template class ImageStripFilter<itk::Image<unsigned short, 2u>, itk::Image<float, 2u>>;
} // namespace qv
