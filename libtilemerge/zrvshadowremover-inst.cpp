/*
 * Instantiates ShadowRemover for the two pixel types declared extern in its header.
 */
#include <libtilemerge/zrvshadowremover.hxx>

namespace qv {

template class ShadowRemover<short>;
template class ShadowRemover<unsigned short>;

} // namespace qv
