/*
 * Compiles the one-scene finder for the two pixel types declared extern in its header.
 */
#include <libtilemerge/zrvonescenefinder.hxx>

namespace qv {

template class OneSceneFinder<short>;
template class OneSceneFinder<unsigned short>;

} // namespace qv
