#ifndef QV_TEST_FULLDISK_H
#define QV_TEST_FULLDISK_H

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace qv {
namespace test {

// A small tmpfs mounted over a folder while the object lives, where the machine lets the
// test mount one (tests skip themselves when mounted() is false).
class FullDisk
{
public:
    explicit FullDisk(const QString& path, const char* options = "size=256k") : _path(QFile::encodeName(path))
    {
        _mounted = ::mount("tmpfs", _path.constData(), "tmpfs", 0, options) == 0;
    }
    ~FullDisk()
    {
        if (_mounted)
            ::umount2(_path.constData(), MNT_DETACH);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool mounted() const { return _mounted; }
    // Takes every free byte left; false when the filler cannot be made.
    bool fill() const
    {
        const int fd = ::open((_path + "/filler").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'f');
        while (::write(fd, block.constData(), std::size_t(block.size())) > 0) {}
        while (::write(fd, block.constData(), 1) > 0) {}
        ::close(fd);
        return true;
    }
    // Takes every free byte but about `bytes` (the file system counts in pages).
    bool leave(qint64 bytes) const
    {
        if (!fill())
            return false;
        QFile filler(QString::fromLocal8Bit(_path) + QStringLiteral("/filler"));
        return filler.resize(std::max<qint64>(0, filler.size() - bytes));
    }

private:
    QByteArray _path;
    bool _mounted = false;
};

} // namespace test
} // namespace qv

#endif
