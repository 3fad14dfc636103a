#ifndef QV_LOGORIGIN_H
#define QV_LOGORIGIN_H

class QString;

namespace qv {

// Where a logged failure comes from; stored with every log record and exception.
enum LogOrigin
{
    SOFTWARE = 0,
    LSU = 1,
    COMMUNICATION = 2,
    FILESYSTEM = 3,
    SYSCALL = 4,
    CONFIG = 5,
    IMPROCESS = 6,
    USEREVENT = 7
};

// "SOFTWARE", "LSU", ...; "UNKNOWN" for a value outside the table.
const char* logOriginName(LogOrigin origin);

} // namespace qv

#endif
