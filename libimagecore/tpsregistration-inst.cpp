/*
 * Compiles the float instance that the header declares as extern template.
 */
#include <libimagecore/tpsregistration.hxx>

namespace qv {
template class TpsRegistration<float, float>;
} // namespace qv
