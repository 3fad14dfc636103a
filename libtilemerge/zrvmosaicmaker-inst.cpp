/*
 * Explicit instantiation emits only members already defined at that point, so all six .hxx files
 * must be included before it.
 */
#include <libtilemerge/zrvmosaicmaker.hxx>
#include <libtilemerge/zrvmosaicmaker_pairs.hxx>
#include <libtilemerge/zrvmosaicmaker_linear.hxx>
#include <libtilemerge/zrvmosaicmaker_freeform.hxx>
#include <libtilemerge/zrvmosaicmaker_driver.hxx>
#include <libtilemerge/zrvmosaicmaker_output.hxx>

#undef QV_MOSMAKER_FAIL

namespace qv {

template class ZRVMosaicMaker<float, short>;

} // namespace qv
