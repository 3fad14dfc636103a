/*
 * Emits the one float-image instance that the header declares extern.
 */
#include <libimagecore/regblockinterpfilter3.hxx>

namespace qv {
template class RegBlockInterpFilter3<itk::Image<float, 2u>, itk::Image<float, 2u>>;
} // namespace qv
