/*
 * Emits the float instance that the header declares extern.
 */
#include <libimagecore/equalizeimagefilter.hxx>

namespace qv {
template class EqualizeImageFilter<itk::Image<float, 2>, itk::Image<float, 2>>;
} // namespace qv
