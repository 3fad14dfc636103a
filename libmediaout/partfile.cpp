#include <libmediaout/partfile.h>

#include <libbasics/safesave.h>
#include <libsettings/env.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUuid>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qv {

namespace {

QString errnoText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// The notes of the user's writable folder: one per named output under way, holding the folder
// the output is written in, locked while its run lives.
QByteArray notesFolder()
{
    const QString write = Env::getQVar("QVLUMORA_WRITE");
    return write.isEmpty() ? QByteArray() : QFile::encodeName(write + QStringLiteral("/unfinished-outputs"));
}

// Outputs under way with a name, for removeUnfinished: a slot is filled (1), then read (2).
struct Unfinished
{
    std::atomic<int> state {0};
    char paths[3][PATH_MAX];
};
constexpr int kSlots = 8;
Unfinished g_unfinished[kSlots];

// Files the system may refuse a mode on (vfat through FUSE) keep the mount's.
bool keepsNoModes(int code) { return code == ENOSYS || code == EPERM || code == EOPNOTSUPP; }

void syncFolderOf(const QString& fileName)
{
    const int fd =
        ::open(QFile::encodeName(QFileInfo(fileName).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return; // a folder that cannot be opened counts as synced
    ::fsync(fd);
    ::close(fd);
}

} // namespace

PartFile::PartFile(const QString& fileName) : _fileName(fileName) {}

PartFile::~PartFile() { cancel(); }

QString PartFile::errorString() const
{
    return QStringLiteral("Cannot write %1: %2")
        .arg(_fileName, _reason.isEmpty() ? QStringLiteral("unknown error") : _reason);
}

bool PartFile::_fail(int code)
{
    _reason = errnoText(code);
    cancel();
    return false;
}

void PartFile::writeFailed(int code)
{
    if (code)
        _reason = errnoText(code);
}

bool PartFile::write(const char* data, qint64 size)
{
    const int code = _fd < 0 ? EBADF : writeAll(_fd, data, std::size_t(size));
    writeFailed(code);
    return code == 0;
}

bool PartFile::open(bool removeLeftovers)
{
    cancel();
    _reason.clear();
    const QString folder = QFileInfo(_fileName).absolutePath();
    if (removeLeftovers)
        SafeSave::removeLeftoversIn(folder);
    const QByteArray encodedFolder = QFile::encodeName(folder);
    // 0666: the umask gives the mode of a new file.
    _fd = ::open(encodedFolder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (_fd >= 0) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(_fd);
        // Without /proc nothing links the output to its name here (nor opens it by name).
        if (::access(self.constData(), F_OK) == 0) {
            _unnamed = true;
            _path = QString::fromLatin1(self);
            return true;
        }
        ::close(_fd);
        _fd = -1;
    }
    // The note first: from then on a later run knows where to look.
    const QByteArray notes = notesFolder();
    if (!notes.isEmpty() && QDir().mkpath(QFile::decodeName(notes))) {
        for (int attempt = 0; attempt < 100 && _noteFd < 0; ++attempt) {
            const QByteArray name =
                notes + "/" + QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, '0') +
                ".note";
            _noteFd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (_noteFd >= 0)
                _note = name;
            else if (errno != EEXIST)
                break;
        }
        // A note that cannot be written only means that the next export there cleans up instead.
        if (_noteFd >= 0 && (::flock(_noteFd, LOCK_EX | LOCK_NB) != 0 ||
                             writeAll(_noteFd, encodedFolder.constData(), std::size_t(encodedFolder.size())) != 0)) {
            ::unlink(_note.constData());
            ::close(_noteFd);
            _noteFd = -1;
            _note.clear();
        }
    }
    _record = std::make_unique<SafeSaveRecord>(_fileName);
    if (!_record->open()) {
        _reason = _record->reason();
        cancel();
        return false;
    }
    _fd = ::open(_record->temporary().constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (_fd < 0)
        return _fail(errno);
    _temporary = _record->temporary();
    _path = QFile::decodeName(_temporary);
    _register();
    return true;
}

bool PartFile::commit()
{
    if (_fd < 0) {
        if (_reason.isEmpty())
            _reason = errnoText(EBADF);
        return false;
    }
    // Space that a file system only reserves lazily is claimed here, before the name is given.
    if (::fsync(_fd) != 0)
        return _fail(errno);
    const QByteArray target = QFile::encodeName(_fileName);
    struct stat old;
    const bool replaces = ::stat(target.constData(), &old) == 0;
    if (replaces && ::fchmod(_fd, old.st_mode & 07777) != 0 && !keepsNoModes(errno))
        return _fail(errno);
    int code = 0;
    if (_unnamed) {
        const QByteArray self = QFile::encodeName(_path);
        if (!replaces && ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW) == 0) {
            ::close(_fd);
            _fd = -1;
            syncFolderOf(_fileName);
            return true;
        }
        // A link cannot replace a file: a name of its own for a moment, recorded, then the rename.
        _record = std::make_unique<SafeSaveRecord>(_fileName);
        if (!_record->open()) {
            _reason = _record->reason();
            cancel();
            return false;
        }
        _register();
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, _record->temporary().constData(), AT_SYMLINK_FOLLOW) != 0)
            return _fail(errno);
        _temporary = _record->temporary();
        ::close(_fd);
        _fd = -1;
    } else {
        code = ::close(_fd) == 0 ? 0 : errno;
        _fd = -1;
        if (code)
            return _fail(code);
    }
    if (std::rename(_temporary.constData(), target.constData()) != 0)
        return _fail(errno);
    _temporary.clear();
    syncFolderOf(_fileName);
    cancel(); // the record and the note go; the file stays
    return true;
}

void PartFile::cancel()
{
    // The record goes after what it names, the note last: until then they tell a later run.
    _unregister();
    if (_fd >= 0)
        ::close(_fd);
    _fd = -1;
    if (!_temporary.isEmpty())
        ::unlink(_temporary.constData());
    _temporary.clear();
    _record.reset();
    if (!_note.isEmpty())
        ::unlink(_note.constData());
    _note.clear();
    if (_noteFd >= 0)
        ::close(_noteFd);
    _noteFd = -1;
    _unnamed = false;
    _path.clear();
}

void PartFile::_register()
{
    if (_slot >= 0 || !_record)
        return;
    const QByteArray paths[3] = {_record->temporary(), _record->record(), _note};
    for (int i = 0; i < kSlots; ++i) {
        int free = 0;
        if (!g_unfinished[i].state.compare_exchange_strong(free, 1))
            continue;
        for (int k = 0; k < 3; ++k) {
            const QByteArray& p = paths[k];
            const std::size_t n = p.size() < PATH_MAX ? std::size_t(p.size()) : 0;
            std::memcpy(g_unfinished[i].paths[k], p.constData(), n);
            g_unfinished[i].paths[k][n] = '\0';
        }
        g_unfinished[i].state.store(2);
        _slot = i;
        return;
    }
}

void PartFile::_unregister()
{
    if (_slot >= 0)
        g_unfinished[_slot].state.store(0);
    _slot = -1;
}

void PartFile::removeUnfinished()
{
    for (Unfinished& u : g_unfinished) {
        if (u.state.load() != 2)
            continue;
        for (const char* p : u.paths)
            if (*p)
                ::unlink(p);
    }
}

void PartFile::removeLeftoversOfEndedRuns()
{
    const QByteArray notes = notesFolder();
    if (notes.isEmpty())
        return;
    QList<QByteArray> entries;
    if (DIR* dir = ::opendir(notes.constData())) {
        while (const dirent* e = ::readdir(dir)) {
            const QByteArray entry(e->d_name);
            if (entry.endsWith(".note") && !entry.startsWith('.'))
                entries << notes + "/" + entry;
        }
        ::closedir(dir);
    }
    for (const QByteArray& note : entries) {
        const int fd = ::open(note.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        QByteArray folder(PATH_MAX, '\0');
        ssize_t n = -1;
        // A note its run still holds locked is that run's.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            do {
                n = ::pread(fd, folder.data(), std::size_t(folder.size()), 0);
            } while (n < 0 && errno == EINTR);
        }
        if (n >= 0 && n < folder.size()) {
            folder.resize(int(n));
            // An empty note (a kill as it was made) names no folder; it goes all the same.
            if (!folder.isEmpty())
                SafeSave::removeLeftoversIn(QFile::decodeName(folder));
            struct stat now;
            if (::lstat(note.constData(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
                ::unlink(note.constData());
        }
        ::close(fd);
    }
}

QString partFileName(const QString& fileName)
{
    return fileName + QStringLiteral(".part-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

bool commitPartFile(const QString& tempName, const QString& fileName)
{
    struct stat old;
    if (::stat(QFile::encodeName(fileName).constData(), &old) == 0 &&
        ::chmod(QFile::encodeName(tempName).constData(), old.st_mode & 07777) != 0) {
        QFile::remove(tempName);
        return false;
    }
    if (std::rename(QFile::encodeName(tempName).constData(), QFile::encodeName(fileName).constData()) == 0)
        return true;
    QFile::remove(tempName);
    return false;
}

void PartFile::removeLeftoversOfEndedRunsOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Its own thread, never joined: a share that stops answering holds only that thread.
        std::thread([] { removeLeftoversOfEndedRuns(); }).detach();
    });
}

} // namespace qv
