/*
 * Passes its arguments unchanged to BaseException; the class only adds a type to catch.
 */
#include <libfibregain/exrice.h>

namespace qv {

ExRice::ExRice(const QString& message, LogOrigin origin, const QString& code, const QString& details,
               const LocationInfo& location)
    : BaseException(message, origin, code, details, location)
{}

ExRice::~ExRice() noexcept {}

} // namespace qv
