/*
 * Gives the abstract interface its constructor and virtual destructor, both defaulted.
 */
#include <libaddonapi/statprovider.h>

namespace qv {

StatProvider::StatProvider() = default;
StatProvider::~StatProvider() = default;

} // namespace qv
