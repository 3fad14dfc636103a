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

// An image file of `megabytes` mounted on a folder through a FUSE driver while the object
// lives (the kernel here may lack the file system's module); mounted() tells whether it took,
// and why() why not. Needs root and the driver's packages (scripts/install-deps.sh).
class FuseImageFolder
{
public:
    FuseImageFolder(const FuseImageFolder&) = delete;
    FuseImageFolder& operator=(const FuseImageFolder&) = delete;

    bool mounted() const { return _mounted; }
    QString why() const { return _why; }
    // Bytes that can still be written there.
    qint64 freeBytes() const
    {
        struct statvfs fs;
        return ::statvfs(QFile::encodeName(_folder).constData(), &fs) == 0 ? qint64(fs.f_bavail) * qint64(fs.f_frsize)
                                                                           : -1;
    }

protected:
    FuseImageFolder(const QString& folder, int megabytes) : _folder(folder), _image(folder + QStringLiteral(".img"))
    {
        QDir().mkpath(folder);
        QFile image(_image);
        if (!image.open(QIODevice::WriteOnly) || !image.resize(qint64(megabytes) << 20))
            _why = QStringLiteral("cannot make the image file %1").arg(_image);
    }
    ~FuseImageFolder()
    {
        if (_mounted && ::umount2(QFile::encodeName(_folder).constData(), 0) != 0)
            ::umount2(QFile::encodeName(_folder).constData(), MNT_DETACH);
        // A device still held by the driver as it ends is released by the kernel then.
        QString out;
        if (!_device.isEmpty())
            run(QStringLiteral("losetup"), {QStringLiteral("-d"), _device}, out);
        QFile::remove(_image);
    }

    // Runs one step of the mount; false, with `what` and the step's output in why(), when it
    // fails. The output goes through a file: the driver's server process, which stays, must
    // hold no pipe of this process.
    bool step(const QString& what, const QString& program, const QStringList& args, QString& out)
    {
        if (!_why.isEmpty())
            return false;
        if (!run(program, args, out)) {
            _why = what + QStringLiteral(": ") + out;
            return false;
        }
        return true;
    }
    // Once the driver runs: the folder is another file system than its parent's.
    void checkMounted()
    {
        struct stat inside;
        struct stat outside;
        _mounted = ::stat(QFile::encodeName(_folder).constData(), &inside) == 0 &&
                   ::stat(QFile::encodeName(_folder + QStringLiteral("/..")).constData(), &outside) == 0 &&
                   inside.st_dev != outside.st_dev;
        if (!_mounted)
            _why = QStringLiteral("the mounted folder cannot be looked at");
    }

    QString _folder;
    QString _image;
    QString _device; // a loop device the image was set up on, released at the end

private:
    bool run(const QString& program, const QStringList& args, QString& out) const
    {
        const QString log = _image + QStringLiteral(".log");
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

    QString _why;
    bool _mounted = false;
};

// A small exFAT file system: a real folder that takes no hard links (link(2) gives EPERM) and
// has no O_TMPFILE, as a memory card or a network share gives. The driver mounts the image
// through a loop device, with umask 077 so that files are private to their owner (or another
// `umask`). Needs mkfs.exfat and mount.exfat-fuse.
class ExfatFolder : public FuseImageFolder
{
public:
    explicit ExfatFolder(const QString& folder, int megabytes = 8, const QString& umask = QStringLiteral("077"))
        : FuseImageFolder(folder, megabytes)
    {
        QString out;
        if (!step(QStringLiteral("mkfs.exfat (package exfatprogs) failed or is missing"), QStringLiteral("mkfs.exfat"),
                  {_image}, out) ||
            !step(QStringLiteral("no loop device for the image (needs root)"), QStringLiteral("losetup"),
                  {QStringLiteral("-f"), QStringLiteral("--show"), _image}, out))
            return;
        _device = out.trimmed();
        if (step(QStringLiteral("mount.exfat-fuse (package exfat-fuse) failed or is missing"),
                 QStringLiteral("mount.exfat-fuse"), {QStringLiteral("-o"), QStringLiteral("umask=") + umask, _device, folder},
                 out))
            checkMounted();
    }
};

// A small FAT file system (vfat) through the driver fusefat: a folder that takes no hard
// links, has no O_TMPFILE and keeps no modes (fchmod gives ENOSYS; files show mode 0700 to
// their owner). Needs mkfs.vfat (dosfstools) and fusefat.
class VfatFolder : public FuseImageFolder
{
public:
    explicit VfatFolder(const QString& folder, int megabytes = 8) : FuseImageFolder(folder, megabytes)
    {
        QString out;
        if (step(QStringLiteral("mkfs.vfat (package dosfstools) failed or is missing"), QStringLiteral("mkfs.vfat"),
                 {_image}, out) &&
            step(QStringLiteral("fusefat (package fusefat) failed or is missing"), QStringLiteral("fusefat"),
                 {QStringLiteral("-o"), QStringLiteral("rw+"), _image, _folder}, out))
            checkMounted();
    }
};

} // namespace test
} // namespace qv

#endif
