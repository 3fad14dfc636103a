#ifndef QV_EXJSON_H
#define QV_EXJSON_H

#include <libbasics/baseexception.h>

namespace qv {

// Error of the JSON reader and writer: a file that cannot be opened, read or written,
// a syntax error, or a value the writer cannot put into text its reader takes back.
class ExJSon : public BaseException
{
public:
    using BaseException::BaseException;
};

} // namespace qv

#endif
