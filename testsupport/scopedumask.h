#ifndef QV_TEST_SCOPEDUMASK_H
#define QV_TEST_SCOPEDUMASK_H

#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace qv {
namespace test {

// Sets the process's umask while the object lives. Process-wide: single-threaded tests.
class ScopedUmask
{
public:
    explicit ScopedUmask(mode_t mask) : _old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(_old); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t _old;
};

// The permission bits of a file, or -1 when it cannot be read.
inline int fileMode(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

} // namespace test
} // namespace qv

#endif
