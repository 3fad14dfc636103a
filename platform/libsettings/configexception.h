#ifndef QV_CONFIGEXCEPTION_H
#define QV_CONFIGEXCEPTION_H

#include <libbasics/baseexception.h>

namespace qv {

// A configuration file that cannot be read, written or applied (origin CONFIG).
class ConfigException : public CriticalException
{
public:
    using CriticalException::CriticalException;
    ~ConfigException() noexcept override {}
};

} // namespace qv

#endif
