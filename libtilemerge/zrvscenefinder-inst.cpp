/*
 * Instantiates the finder for both pixel types the header declares extern.
 */
#include <libtilemerge/zrvscenefinder.hxx>

namespace qv {

template class SceneFinder<short>;
template class SceneFinder<unsigned short>;

} // namespace qv
