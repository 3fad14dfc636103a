#ifndef QV_USERMGMTEXCEPTION_H
#define QV_USERMGMTEXCEPTION_H

#include <libbasics/baseexception.h>

namespace qv {

// A refused account operation: unknown login, wrong password, login taken or invalid.
class UserMgmtException : public RecoverableException
{
public:
    using RecoverableException::RecoverableException;
};

} // namespace qv

#endif
