/*
 * Instantiates the base for both pixel types and defines SceneFinderObj's destructor.
 */
#include <libtilemerge/zrvscenefinderbase.hxx>

namespace qv {

SceneFinderObj::~SceneFinderObj() = default;

template class SceneFinderBase<short>;
template class SceneFinderBase<unsigned short>;

} // namespace qv
