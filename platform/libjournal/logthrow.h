#ifndef QV_LOGTHROW_H
#define QV_LOGTHROW_H

#include <libjournal/logger.h>

#include <boost/throw_exception.hpp>

namespace qv {

// Logs the failure at error level on the logger (when enabled), then throws
// Ex(message, origin, code, details, location).
template <class Ex>
[[noreturn]] void logAndThrow(const Logger* logger, LogOrigin origin, const QString& code, const QString& message,
                              const QString& details, const LocationInfo& location)
{
    if (logger)
        logger->log(LogLevel::getError(), origin, code, message, location);
    throw Ex(message, origin, code, details, location);
}

} // namespace qv

// QV_THROW(qv::IOFileException, logger, qv::SOFTWARE, "CODE", message, details)
#define QV_THROW(ExType, loggerPtr, origin, code, message, details)                                                    \
    ::qv::logAndThrow<ExType>((loggerPtr), (origin), (code), (message), (details), QV_LOCATION)

#endif
