#ifndef QV_TEST_EXFATFOLDER_H
#define QV_TEST_EXFATFOLDER_H

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace qv {
namespace test {

// A small exFAT file system mounted on a folder while the object lives: a real folder that
// takes no hard links (link(2) gives EPERM) and has no O_TMPFILE, as a memory card or a
// network share gives. The FUSE driver mounts an image file of its own through a loop
// device, with umask 077 so that files are private to their owner (or another `umask`). Needs root, mkfs.exfat
// and mount.exfat-fuse (scripts/install-deps.sh installs them); mounted() tells whether it
// took, and why() why not.
class ExfatFolder
{
public:
    explicit ExfatFolder(const QString& folder, int megabytes = 8, const QString& umask = QStringLiteral("077"))
        : _folder(folder), _image(folder + QStringLiteral(".img"))
    {
        QDir().mkpath(folder);
        QFile image(_image);
        if (!image.open(QIODevice::WriteOnly) || !image.resize(qint64(megabytes) << 20)) {
            _why = QStringLiteral("cannot make the image file %1").arg(_image);
            return;
        }
        image.close();
        QString out;
        if (!run(QStringLiteral("mkfs.exfat"), {_image}, out)) {
            _why = QStringLiteral("mkfs.exfat (package exfatprogs) failed or is missing: ") + out;
            return;
        }
        if (!run(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), _image}, out)) {
            _why = QStringLiteral("no loop device for the image (needs root): ") + out;
            return;
        }
        _device = out.trimmed();
        if (!run(QStringLiteral("mount.exfat-fuse"),
                 {QStringLiteral("-o"), QStringLiteral("umask=") + umask, _device, folder}, out)) {
            _why = QStringLiteral("mount.exfat-fuse (package exfat-fuse) failed or is missing: ") + out;
            return;
        }
        struct statvfs fs;
        _mounted = ::statvfs(QFile::encodeName(folder).constData(), &fs) == 0;
        if (!_mounted)
            _why = QStringLiteral("the mounted folder cannot be looked at");
    }
    ~ExfatFolder()
    {
        if (_mounted && ::umount2(QFile::encodeName(_folder).constData(), 0) != 0)
            ::umount2(QFile::encodeName(_folder).constData(), MNT_DETACH);
        // A device still held by the driver as it ends is released by the kernel then.
        QString out;
        if (!_device.isEmpty())
            run(QStringLiteral("losetup"), {QStringLiteral("-d"), _device}, out);
        QFile::remove(_image);
    }
    ExfatFolder(const ExfatFolder&) = delete;
    ExfatFolder& operator=(const ExfatFolder&) = delete;

    bool mounted() const { return _mounted; }
    QString why() const { return _why; }
    // Bytes that can still be written there.
    qint64 freeBytes() const
    {
        struct statvfs fs;
        return ::statvfs(QFile::encodeName(_folder).constData(), &fs) == 0 ? qint64(fs.f_bavail) * qint64(fs.f_frsize)
                                                                           : -1;
    }

    // The output goes through a file: the driver's server process, which stays, must hold
    // no pipe of this process.
    static bool run(const QString& image, const QString& program, const QStringList& args, QString& out)
    {
        const QString log = image + QStringLiteral(".log");
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setStandardInputFile(QProcess::nullDevice());
        p.setStandardOutputFile(log);
        p.start(program, args);
        const bool ended = p.waitForStarted(10000) && p.waitForFinished(30000);
        if (!ended)
            p.kill();
        p.waitForFinished(5000);
        QFile f(log);
        out = f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
        f.close();
        QFile::remove(log);
        return ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

private:
    bool run(const QString& program, const QStringList& args, QString& out) const
    {
        return run(_image, program, args, out);
    }

    QString _folder;
    QString _image;
    QString _device;
    QString _why;
    bool _mounted = false;
};

// A small FAT file system (vfat) mounted on a folder while the object lives, through the
// FUSE driver fusefat on an image file (the kernel here may have no vfat module): a folder
// that takes no hard links, has no O_TMPFILE and keeps no modes (fchmod gives ENOSYS; files
// show mode 0700 to their owner). Needs root, mkfs.vfat (dosfstools) and fusefat;
// mounted() tells whether it took, and why() why not.
class VfatFolder
{
public:
    explicit VfatFolder(const QString& folder, int megabytes = 8)
        : _folder(folder), _image(folder + QStringLiteral(".img"))
    {
        QDir().mkpath(folder);
        QFile image(_image);
        if (!image.open(QIODevice::WriteOnly) || !image.resize(qint64(megabytes) << 20)) {
            _why = QStringLiteral("cannot make the image file %1").arg(_image);
            return;
        }
        image.close();
        QString out;
        if (!ExfatFolder::run(_image, QStringLiteral("mkfs.vfat"), {_image}, out)) {
            _why = QStringLiteral("mkfs.vfat (package dosfstools) failed or is missing: ") + out;
            return;
        }
        if (!ExfatFolder::run(_image, QStringLiteral("fusefat"), {QStringLiteral("-o"), QStringLiteral("rw+"), _image, folder},
                              out)) {
            _why = QStringLiteral("fusefat (package fusefat) failed or is missing: ") + out;
            return;
        }
        struct stat inside;
        struct stat outside;
        _mounted = ::stat(QFile::encodeName(folder).constData(), &inside) == 0 &&
                   ::stat(QFile::encodeName(folder + QStringLiteral("/..")).constData(), &outside) == 0 &&
                   inside.st_dev != outside.st_dev;
        if (!_mounted)
            _why = QStringLiteral("the mounted folder cannot be looked at");
    }
    ~VfatFolder()
    {
        if (_mounted && ::umount2(QFile::encodeName(_folder).constData(), 0) != 0)
            ::umount2(QFile::encodeName(_folder).constData(), MNT_DETACH);
        QFile::remove(_image);
    }
    VfatFolder(const VfatFolder&) = delete;
    VfatFolder& operator=(const VfatFolder&) = delete;

    bool mounted() const { return _mounted; }
    QString why() const { return _why; }

private:
    QString _folder;
    QString _image;
    QString _why;
    bool _mounted = false;
};

} // namespace test
} // namespace qv

#endif
