#ifndef QV_TEST_FILESIZELIMIT_H
#define QV_TEST_FILESIZELIMIT_H

#include <csignal>
#include <sys/resource.h>

namespace qv {
namespace test {

// Makes writes past `bytes` of any file fail (EFBIG) while the object lives, as a full disk
// would. Process-wide: use in single-threaded tests.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &_old);
        _oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = _old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &_old);
        std::signal(SIGXFSZ, _oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit _old;
    void (*_oldHandler)(int);
};

} // namespace test
} // namespace qv

#endif
