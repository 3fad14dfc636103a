#ifndef QV_TEST_EXFATFOLDER_H
#define QV_TEST_EXFATFOLDER_H

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <csignal>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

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
    // The driver's server process (the one holding /dev/fuse and the image or its loop device),
    // 0 when none is found.
    pid_t serverPid() const
    {
        const QDir proc(QStringLiteral("/proc"));
        for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool number = false;
            const pid_t id = pid_t(pid.toInt(&number));
            if (!number)
                continue;
            const QDir fds(proc.filePath(pid + QStringLiteral("/fd")));
            bool fuse = false;
            bool image = false;
            for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
                const QString target = QFile::symLinkTarget(fds.filePath(fd));
                fuse = fuse || target == QLatin1String("/dev/fuse");
                image = image || target == _image || (!_device.isEmpty() && target == _device);
            }
            if (fuse && image)
                return id;
        }
        return 0;
    }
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

// A FUSE folder's server stopped (SIGSTOP) while the object lives, as a share whose server no
// longer answers: a look at the folder waits in the kernel. It goes on (SIGCONT) when the object
// goes, or after `boundMs` by a watchdog, so that a test whose code waits for the share fails
// instead of hanging; timedOut() tells.
class StoppedServer
{
public:
    StoppedServer(pid_t server, int boundMs) : _server(server)
    {
        if (_server <= 0 || ::kill(_server, SIGSTOP) != 0)
            return;
        _stopped = true;
        _watchdog = std::thread([this, boundMs] {
            std::unique_lock<std::mutex> lock(_mutex);
            if (!_ended.wait_for(lock, std::chrono::milliseconds(boundMs), [this] { return _over; }))
                _timedOut = true;
            ::kill(_server, SIGCONT);
        });
    }
    ~StoppedServer() { goOn(); }
    StoppedServer(const StoppedServer&) = delete;
    StoppedServer& operator=(const StoppedServer&) = delete;

    bool stopped() const { return _stopped; }
    bool timedOut() const { return _timedOut; }
    void goOn()
    {
        {
            const std::lock_guard<std::mutex> lock(_mutex);
            _over = true;
        }
        _ended.notify_all();
        if (_watchdog.joinable())
            _watchdog.join();
    }

private:
    const pid_t _server;
    bool _stopped = false;
    std::atomic<bool> _timedOut {false};
    std::mutex _mutex;
    std::condition_variable _ended;
    bool _over = false;
    std::thread _watchdog;
};

// Threads of this process waiting in the kernel for a FUSE server's answer.
inline int threadsWaitingForFuse()
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    int waiting = 0;
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile wchan(tasks.filePath(task + QStringLiteral("/wchan")));
        if (wchan.open(QIODevice::ReadOnly) && wchan.readAll().startsWith("request_wait_answer"))
            ++waiting;
    }
    return waiting;
}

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
                 QStringLiteral("mount.exfat-fuse"),
                 {QStringLiteral("-o"), QStringLiteral("umask=") + umask, _device, folder}, out))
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
