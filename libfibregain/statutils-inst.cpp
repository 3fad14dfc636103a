/*
 * Emits the double instantiation that statutils.h declares extern for its includers.
 */
#include <libfibregain/statutils.hxx>

namespace qv {

template class RollingCorrelationCoefficients<double>;

} // namespace qv
