#ifndef QV_EXMAPPERVM_H
#define QV_EXMAPPERVM_H

#include <libbasics/baseexception.h>

namespace qv {

// Error of the byte-code machine: a file that cannot be opened or written, an invalid
// opcode, a read error during replay.
class ExMapperVM : public BaseException
{
public:
    using BaseException::BaseException;
};

} // namespace qv

#endif
