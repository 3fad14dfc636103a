#include <libtilemerge/zrvmosaicmaker.hxx>

namespace qv {

template class ZRVMosaicMaker<float, short>;

} // namespace qv
