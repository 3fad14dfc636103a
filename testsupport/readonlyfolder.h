#ifndef QV_TEST_READONLYFOLDER_H
#define QV_TEST_READONLYFOLDER_H

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qv {
namespace test {

// Gives a folder `mode` while the object lives and makes the calling thread meet it as any
// other user would, root included: root's overriding capabilities (DAC override and
// read-search, file owner) leave the thread's effective set and return with the object.
// Files in the folder keep their own permissions. Capabilities are per thread: use the
// folder from the constructing thread only.
class RestrictedFolder
{
public:
    RestrictedFolder(const QString& path, mode_t mode) : _path(QFile::encodeName(path))
    {
        ::chmod(_path.constData(), mode);
        _header.version = _LINUX_CAPABILITY_VERSION_3;
        _header.pid = 0;
        if (::syscall(SYS_capget, &_header, _saved) == 0) {
            __user_cap_data_struct reduced[2] = {_saved[0], _saved[1]};
            reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
            _dropped = ::syscall(SYS_capset, &_header, reduced) == 0;
        }
    }
    ~RestrictedFolder()
    {
        if (_dropped)
            ::syscall(SYS_capset, &_header, _saved);
        ::chmod(_path.constData(), 0700);
    }
    RestrictedFolder(const RestrictedFolder&) = delete;
    RestrictedFolder& operator=(const RestrictedFolder&) = delete;

protected:
    QByteArray _path;

private:
    __user_cap_header_struct _header;
    __user_cap_data_struct _saved[2] = {};
    bool _dropped = false;
};

// Takes write permission on a folder away (mode 0500) while the object lives, as
// RestrictedFolder does.
class ReadOnlyFolder : public RestrictedFolder
{
public:
    explicit ReadOnlyFolder(const QString& path) : RestrictedFolder(path, 0500) {}

    // False when a file can still be created in the folder (tests skip themselves then).
    bool isEffective() const
    {
        const QByteArray probe = _path + "/.write-probe";
        const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return true;
        ::close(fd);
        ::unlink(probe.constData());
        return false;
    }
};

} // namespace test
} // namespace qv

#endif
