#ifndef QV_EXOBJMAPPER_H
#define QV_EXOBJMAPPER_H

#include <libbasics/baseexception.h>

#include <boost/throw_exception.hpp>

namespace qv {

// Error of the object mapper and of the object builder. Raised without a source
// location and with empty details; nothing is logged where it is raised.
class ExObjMapper : public BaseException
{
public:
    using BaseException::BaseException;
};

[[noreturn]] inline void throwExObjMapper(const QString& message, const QString& code, LogOrigin origin = SOFTWARE)
{
    boost::throw_exception(ExObjMapper(message, origin, code, QString(), LocationInfo::locationUnavailable));
}

} // namespace qv

#endif
