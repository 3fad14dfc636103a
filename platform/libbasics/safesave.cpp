#include <libbasics/safesave.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSettings>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

QString errnoText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// Creates a new empty file next to target (mode 0666 less the umask, as a plain create
// would give); its path, or empty with *error set.
QString createSibling(const QString& target, QString* error)
{
    const QFileInfo info(target);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    int code = EEXIST;
    for (int attempt = 0; attempt < 100 && code == EEXIST; ++attempt) {
        const QString name = QStringLiteral("%1/.%2.%3%4")
                                 .arg(info.absolutePath(), info.fileName())
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))
                                 .arg(suffix);
        const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        code = errno;
    }
    if (error)
        *error = QStringLiteral("Cannot create a temporary file next to %1: %2").arg(target, errnoText(code));
    return QString();
}

bool renameOver(const QString& from, const QString& to, QString* error)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (error)
        *error = QStringLiteral("Cannot replace %1: %2").arg(to, errnoText(errno));
    return false;
}

// Gives a temporary the permissions of the file it will replace, if that exists; a new
// file keeps the temporary's mode, which the umask gave.
bool keepModeOf(const QString& target, const QString& temporary, QString* error)
{
    struct stat old;
    if (::stat(QFile::encodeName(target).constData(), &old) != 0)
        return true;
    if (::chmod(QFile::encodeName(temporary).constData(), old.st_mode & 07777) == 0)
        return true;
    if (error)
        *error = QStringLiteral("Cannot write %1: %2").arg(target, errnoText(errno));
    return false;
}

void removeQuietly(const QString& path)
{
    if (!path.isEmpty())
        ::unlink(QFile::encodeName(path).constData());
}

// Every key and value of settings.
QMap<QString, QVariant> contentOf(const QSettings& settings)
{
    QMap<QString, QVariant> values;
    for (const QString& key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}

// Folders that take no hard links refuse link(2) so.
bool refusesLinks(int code) { return code == EPERM || code == ENOSYS || code == EOPNOTSUPP; }

// File systems that keep no modes (vfat through FUSE, and the kernel's vfat for modes it
// cannot show) refuse fchmod so; the file keeps the mode the mount shows.
bool keepsNoModes(int code) { return code == ENOSYS || code == EPERM || code == EOPNOTSUPP; }

// 0 or the errno; a file system that keeps no modes counts as done.
int makePrivate(int fd) { return ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 || keepsNoModes(errno) ? 0 : errno; }

QByteArray folderOf(const QString& path) { return QFile::encodeName(QFileInfo(path).absolutePath()); }

QByteArray baseNameOf(const QString& path) { return QFile::encodeName(QFileInfo(path).fileName()); }

// The start of the names of the records and temporaries of the create modes: ".<name>.".
QByteArray hiddenPrefix(const QString& path) { return "." + baseNameOf(path) + "."; }

const QByteArray kRecordSuffix = ".making";
const QByteArray kRecordHeader = "qv safe save record 1\n";
// Far above any record this file writes.
constexpr qint64 kMaxRecordBytes = 4096;

void wipe(QByteArray& bytes)
{
    volatile char* p = bytes.data();
    for (int i = 0; i < bytes.size(); ++i)
        p[i] = 0;
    bytes.clear();
}

// Whether the file at `path` holds exactly `content`, read through a descriptor of its own (a
// file system may read back through the writing descriptor what it never stored); empty, or
// why not.
QString readsBackAs(const QByteArray& path, const QByteArray& content)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errnoText(errno);
    QByteArray back(content.size() + 1, '\0');
    qint64 got = 0;
    int code = 0;
    while (got < back.size()) {
        const ssize_t n = ::read(fd, back.data() + got, std::size_t(back.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            code = errno;
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    back.resize(int(got));
    const bool same = !code && back == content;
    wipe(back);
    if (code)
        return errnoText(code);
    return same ? QString() : QStringLiteral("the file read back is not what was written");
}

// A record as removeLeftovers reads it.
struct Record
{
    QByteArray target;
    QByteArray temporary;
    bool made = false; // the run created the name; its file as fstat saw it then
    struct stat madeStat = {};
    qint64 size = -1;  // the content's size once the run began writing it at the name
    QByteArray folder; // a folder the run made beside the name (SafePlace)
    QByteArray aside;  // the old entry put aside for the new one (SafePlace)
};

// The record's lines after its header, each "key value..."; false for anything else.
bool parseRecord(const QByteArray& text, Record& r)
{
    if (!text.startsWith(kRecordHeader) || !text.endsWith('\n'))
        return false;
    const QList<QByteArray> lines = text.mid(kRecordHeader.size()).split('\n');
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const int space = line.indexOf(' ');
        const QByteArray key = line.left(space);
        const QByteArray value = space < 0 ? QByteArray() : line.mid(space + 1);
        const QList<QByteArray> fields = value.split(' ');
        bool ok = true;
        if (key == "target") {
            r.target = value;
        } else if (key == "temporary") {
            r.temporary = value;
        } else if (key == "made" && fields.size() == 6) {
            r.made = true;
            const auto field = [&](int k) {
                bool fine = false;
                const qulonglong v = fields[k].toULongLong(&fine);
                ok = ok && fine;
                return v;
            };
            r.madeStat.st_dev = dev_t(field(0));
            r.madeStat.st_ino = ino_t(field(1));
            r.madeStat.st_mtim.tv_sec = time_t(field(2));
            r.madeStat.st_mtim.tv_nsec = long(field(3));
            r.madeStat.st_ctim.tv_sec = time_t(field(4));
            r.madeStat.st_ctim.tv_nsec = long(field(5));
        } else if (key == "content") {
            r.size = value.toLongLong(&ok);
        } else if (key == "folder") {
            r.folder = value;
        } else if (key == "aside") {
            r.aside = value;
        } else {
            ok = false;
        }
        if (!ok)
            return false;
    }
    return !r.target.isEmpty();
}

// Whether `now` is the file a record saw made and nothing changed since: the same device
// and the same change and modification times. Not the inode number: ext4 gives a removed
// file's number to the next new file, and FUSE gives a file a new one once the kernel
// forgot it.
bool isFileMade(const struct stat& now, const struct stat& made)
{
    return now.st_dev == made.st_dev && now.st_mtim.tv_sec == made.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == made.st_mtim.tv_nsec && now.st_ctim.tv_sec == made.st_ctim.tv_sec &&
           now.st_ctim.tv_nsec == made.st_ctim.tv_nsec;
}

// Removes the entry `name` of the folder `dir` if it is still the file `st` describes. Where
// others may write into the folder, one could put another file at the name between the look
// and the removal; in a folder whose sticky bit keeps them from others' names (mode 1777)
// that file can only be theirs, never one of this user's.
void unlinkIfStill(int dir, const QByteArray& name, const struct stat& st)
{
    struct stat now;
    if (::fstatat(dir, name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
        now.st_ino == st.st_ino)
        ::unlinkat(dir, name.constData(), 0);
}

int removeEntry(const char* path, const struct stat*, int kind, struct FTW*)
{
    return kind == FTW_DP ? ::rmdir(path) : ::unlink(path);
}

// Removes a file or a folder tree, links as links, never crossing into another file system;
// 0 or the errno of the first entry that stayed.
int removeTree(const QByteArray& path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return errno == ENOENT ? 0 : errno;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(path.constData()) == 0 ? 0 : errno;
    return ::nftw(path.constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT) == 0 ? 0 : errno;
}

// What a dead SafePlace run of the record `entry` in the folder `dir` (at `folder`) left: the
// old entry it put aside goes back to an empty name, or goes for good beside the new one, and
// the entry it was making goes. Its names are the record's own without the suffix (the made
// entry) and that with ".old" (the old one), and only entries of this user count.
void cleanPlace(int dir, const QByteArray& folder, const QByteArray& entry, const Record& r, const QByteArray& name)
{
    const QByteArray own = entry.left(entry.size() - kRecordSuffix.size());
    const uid_t self = ::geteuid();
    struct stat st;
    if (!r.aside.isEmpty() && r.aside == own + ".old" &&
        ::fstatat(dir, r.aside.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_uid == self) {
        struct stat now;
        if (::fstatat(dir, name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0)
            removeTree(folder + "/" + r.aside);
        else
            ::renameat(dir, r.aside.constData(), dir, name.constData());
    }
    // After a swap of the made folder with the old entry, the old entry bears the made name.
    if (!r.folder.isEmpty() && r.folder == own && ::fstatat(dir, r.folder.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        st.st_uid == self)
        removeTree(folder + "/" + r.folder);
}

// Why the file `st` cannot be one that a run of this process's user made, or empty: it must
// be a regular file of that user. Another user may write into the folder (mode 1777, a
// group's folder) and make a record, or a file at a name a record gives, in our format.
QString notOurs(const struct stat& st)
{
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("it is not a regular file");
    const uid_t self = ::geteuid();
    if (st.st_uid != self)
        return QStringLiteral("its owner is uid %1, not uid %2 that this run runs as").arg(st.st_uid).arg(self);
    return QString();
}

// The entry `name` of `dir` opened to be looked at (never through a link, never waiting on
// a device or a pipe) when it is a regular file of this user, with its status; else -1.
int openOurs(int dir, const QByteArray& name, struct stat& st)
{
    const int fd = ::openat(dir, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !notOurs(st).isEmpty())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Removes what the dead run of the record `entry` in the folder `dir` (at `folder`) made for
// `name`, as the record proves it, then the record. A record some process holds locked, or
// one that is not a record of this kind, is left alone; one that is not this user's regular
// file proves nothing, and is added to `unproven`.
void cleanAfterRecord(int dir, const QByteArray& folder, const QByteArray& entry, const QByteArray& name,
                      std::vector<SafeSave::Unproven>& unproven)
{
    struct stat st;
    if (::fstatat(dir, entry.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    const QString why = notOurs(st);
    if (!why.isEmpty()) {
        unproven.push_back({QFile::decodeName(folder + "/" + entry), why});
        return;
    }
    const int fd = openOurs(dir, entry, st);
    if (fd < 0)
        return;
    Record r;
    QByteArray text(int(kMaxRecordBytes) + 1, '\0');
    ssize_t n = -1;
    // Only a run that holds the lock cleans; one that finds the record gone since does nothing.
    if (st.st_size <= kMaxRecordBytes && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 &&
        st.st_nlink > 0) {
        do {
            n = ::pread(fd, text.data(), std::size_t(text.size()), 0);
        } while (n < 0 && errno == EINTR);
    }
    if (n < 0 || n > kMaxRecordBytes || !parseRecord(text.left(int(n)), r) || r.target != name) {
        ::close(fd);
        return;
    }
    if (r.made) {
        struct stat ps;
        const int part = openOurs(dir, name, ps);
        // A file some run still makes is locked by it: on coarse times (vfat, exFAT) it may look
        // like the one the dead run made.
        if (part >= 0 && isFileMade(ps, r.madeStat) && ps.st_size < std::max<qint64>(r.size, 1) &&
            ::flock(part, LOCK_EX | LOCK_NB) == 0)
            unlinkIfStill(dir, name, ps);
        if (part >= 0)
            ::close(part);
    }
    // A run's temporary has the name of its record without the suffix, and no other.
    if (!r.temporary.isEmpty() && r.temporary == entry.left(entry.size() - kRecordSuffix.size())) {
        struct stat ts;
        const int temporary = openOurs(dir, r.temporary, ts);
        if (temporary >= 0) {
            unlinkIfStill(dir, r.temporary, ts);
            ::close(temporary);
        }
    }
    cleanPlace(dir, folder, entry, r, name);
    unlinkIfStill(dir, entry, st);
    ::close(fd);
}

} // namespace

int writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        data += n;
        size -= std::size_t(n);
    }
    return 0;
}

int syncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const int code = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ? 0 : errno;
    ::close(fd);
    return code;
}

int lockWaiting(int fd, int operation, long waitMs)
{
    struct timespec start;
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0)
            return 0;
        const int code = errno;
        if (code == ENOLCK || code == EOPNOTSUPP)
            return 0;
        if (code != EWOULDBLOCK && code != EINTR)
            return code;
        struct timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        if ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 > waitMs)
            return EWOULDBLOCK;
        const struct timespec pause = {0, 2 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

namespace {

// Takes the run's lock on a file it has just created. Others open the file only to look
// (a clean-up reading a record, a reader probing a file being made) and hold the lock as
// long: the run waits for them, at most kLockWaitMs. 0 once locked, also where the file
// system takes no locks; else the errno (EWOULDBLOCK: still held).
constexpr long kLockWaitMs = 10000;

int lockForTheRun(int fd) { return lockWaiting(fd, LOCK_EX, kLockWaitMs); }

// Writes all of `bytes` and syncs them: 0, or the system's error.
int writeSynced(int fd, const QByteArray& bytes)
{
    const int code = writeAll(fd, bytes.constData(), std::size_t(bytes.size()));
    return code ? code : ::fsync(fd) == 0 ? 0 : errno;
}

// Removes `name` (of `dir`, or a path with AT_FDCWD) only while it is still the file `fd` holds
// open.
void unlinkIfHeld(int dir, const QByteArray& name, int fd)
{
    struct stat mine;
    if (fd >= 0 && !name.isEmpty() && ::fstat(fd, &mine) == 0)
        unlinkIfStill(dir, name, mine);
}

// Makes the run's record ".<name>.<16 hex digits>.making" beside `path`: created exclusively,
// locked for the run's life, then the header and the target, with the temporary
// ".<name>.<16 hex digits>" (the same digits) where `namingTemporary`, written and synced. 0
// with `fd`, `record` (its path) and `token` (its digits) set, or the errno with nothing left.
int makeRecord(const QString& path, bool namingTemporary, int& fd, QByteArray& record, QByteArray& token)
{
    const QByteArray start = folderOf(path) + "/" + hiddenPrefix(path);
    int code = EEXIST;
    for (int attempt = 0; attempt < 100 && code == EEXIST; ++attempt) {
        token = QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, '0');
        const QByteArray name = start + token + kRecordSuffix;
        fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd >= 0) {
            record = name;
            break;
        }
        code = errno;
    }
    if (fd < 0) {
        token.clear();
        return code;
    }
    // Held until the record goes: a run that finds it locked leaves it and what it names alone.
    // Where the folder takes no locks, records are never judged dead. Nothing is written
    // before: a clean-up that took the lock first found the record empty and left it.
    code = lockForTheRun(fd);
    if (!code) {
        QByteArray lines = kRecordHeader + "target " + baseNameOf(path) + "\n";
        if (namingTemporary)
            lines += "temporary " + hiddenPrefix(path) + token + "\n";
        code = writeSynced(fd, lines);
    }
    if (code) {
        unlinkIfHeld(AT_FDCWD, record, fd);
        ::close(fd);
        fd = -1;
        record.clear();
        token.clear();
    }
    return code;
}

} // namespace

SafeSave::SafeSave(const QString& path, Mode mode) : _path(path), _mode(mode) {}

SafeSave::~SafeSave() { cancel(); }

bool SafeSave::open()
{
    cancel();
    _failed = false;
    _nameTaken = false;
    _error.clear();
    _reason.clear();
    if (_mode == Replace) {
        auto file = std::make_unique<QSaveFile>(_path);
        const bool opened = file->open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        _file = std::move(file);
        return opened || _fail(_file->errorString());
    }
    // The names the run makes are removed relative to this folder (O_PATH where it cannot be
    // read: removals need only write and search permission).
    _folderFd = ::open(folderOf(_path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (_folderFd < 0)
        _folderFd = ::open(folderOf(_path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (_folderFd < 0)
        return _fail(errnoText(errno));
    if (_mode == ReplaceLarge)
        return _beginLarge();
    _fd = ::open(folderOf(_path).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (_fd >= 0) {
        _way = Way::Unnamed;
        // Whatever the umask: the owner reads it back, nobody else ever reads it.
        const int code = makePrivate(_fd);
        return !code || _fail(errnoText(code));
    }
    return _mode == CreateSecret ? _beginAtName() : _beginNamed();
}

bool SafeSave::write(const char* data, qint64 size)
{
    if (_mode == ReplaceLarge) {
        if (_way == Way::None || _failed)
            return _fail(_error.isEmpty() ? QStringLiteral("file not open") : _reason);
        const int code = writeAll(_fd, data, std::size_t(size));
        return !code || _fail(errnoText(code));
    }
    if (_mode != Replace) {
        if (_way == Way::None || _failed)
            return _fail(_error.isEmpty() ? QStringLiteral("file not open") : _reason);
        _content.append(data, int(size));
        return true;
    }
    if (!_file || !_file->isOpen() || _failed)
        return _fail(_error.isEmpty() ? QStringLiteral("file not open") : _reason);
    while (size > 0) {
        const qint64 n = _file->write(data, size);
        if (n <= 0) {
            const int code = errno;
            return _fail(_file->error() != QFileDevice::NoError
                             ? _file->errorString()
                             : (code ? errnoText(code) : QStringLiteral("short write")));
        }
        data += n;
        size -= n;
    }
    return true;
}

int SafeSave::handle() const
{
    if (_mode != Replace)
        return _fd;
    return _file && _file->isOpen() ? _file->handle() : -1;
}

bool SafeSave::commit()
{
    if (_mode == ReplaceLarge) {
        if (_way == Way::None || _failed)
            return _fail(_error.isEmpty() ? QStringLiteral("file not open") : _reason);
        return _commitLarge();
    }
    if (_mode != Replace) {
        if (_way == Way::None || _failed)
            return _fail(_error.isEmpty() ? QStringLiteral("file not open") : _reason);
        switch (_way) {
        case Way::Unnamed: return _commitUnnamed();
        case Way::Named: return _commitNamed();
        default: return _commitAtName();
        }
    }
    if (!_file || !_file->isOpen() || _failed)
        return _fail(_error.isEmpty() ? QStringLiteral("file not open") : _reason);
    if (!_file->flush() || _file->error() != QFileDevice::NoError)
        return _fail(_file->errorString());
    // Space a file system only reserves lazily is claimed here, not after the file is in place.
    if (::fsync(_file->handle()) != 0)
        return _fail(errnoText(errno));
    if (!static_cast<QSaveFile&>(*_file).commit())
        return _fail(_file->errorString());
    _file.reset();
    return true;
}

namespace {

QByteArray entryOf(const QByteArray& path) { return path.mid(path.lastIndexOf('/') + 1); }

// Whether the entry of `dir` at `path` is still the file `dev` and `ino` name: another
// process may have put another file there since (a folder others may write into).
bool isStill(int dir, const QByteArray& path, quint64 dev, quint64 ino)
{
    struct stat now;
    return dir >= 0 && !path.isEmpty() && ::fstatat(dir, entryOf(path).constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
           quint64(now.st_dev) == dev && quint64(now.st_ino) == ino;
}

} // namespace

bool SafeSave::_identify(int fd, FileId& id)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return _fail(errnoText(errno));
    id.dev = quint64(st.st_dev);
    id.ino = quint64(st.st_ino);
    return true;
}

void SafeSave::cancel()
{
    if (_file && _mode == Replace)
        static_cast<QSaveFile&>(*_file).cancelWriting();
    _file.reset(); // an uncommitted QSaveFile removes its temporary
    // Each name goes only while it is still the run's file, looked at before the run's
    // descriptor closes (no other file can have its inode number while it is open) and
    // removed after (FUSE keeps a file removed while open under a hidden name).
    const bool created = isStill(_folderFd, _created, _createdId.dev, _createdId.ino);
    const bool temporary = isStill(_folderFd, _temporary, _temporaryId.dev, _temporaryId.ino);
    if (_fd >= 0)
        ::close(_fd);
    _fd = -1;
    // The record goes last: until then it tells a next run what to remove.
    if (created)
        ::unlinkat(_folderFd, entryOf(_created).constData(), 0);
    if (temporary)
        ::unlinkat(_folderFd, entryOf(_temporary).constData(), 0);
    unlinkIfHeld(_folderFd, entryOf(_record), _recordFd);
    for (int* fd : {&_recordFd, &_folderFd}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    _created.clear();
    _temporary.clear();
    _record.clear();
    _token.clear();
    _createdId = FileId();
    _temporaryId = FileId();
    _way = Way::None;
    _clearContent();
}

void SafeSave::_clearContent() { wipe(_content); }

bool SafeSave::_fail(const QString& reason)
{
    _failed = true;
    _reason = reason;
    _error = QStringLiteral("Cannot write %1: %2").arg(_path, reason);
    cancel();
    return false;
}

bool SafeSave::_startRecord()
{
    if (_recordFd >= 0)
        return true;
    const int code = makeRecord(_path, false, _recordFd, _record, _token);
    return !code || _fail(errnoText(code));
}

// Each line is on disk before the step it announces, or before the step after the one it
// records, so that a stopped machine leaves a record as true as a kill does.
bool SafeSave::_appendRecord(const QByteArray& line)
{
    const int code = writeSynced(_recordFd, line);
    return !code || _fail(errnoText(code));
}

QByteArray SafeSave::_recordTemporary()
{
    if (!_startRecord())
        return QByteArray();
    const QByteArray entry = hiddenPrefix(_path) + _token;
    if (!_appendRecord("temporary " + entry + "\n"))
        return QByteArray();
    return folderOf(_path) + "/" + entry;
}

bool SafeSave::_createTemporary(const QByteArray& name, int mode)
{
    _fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (_fd < 0)
        return _fail(errnoText(errno));
    _temporary = name;
    _way = Way::Named;
    return _identify(_fd, _temporaryId);
}

bool SafeSave::_beginNamed()
{
    const QByteArray name = _recordTemporary();
    if (name.isEmpty())
        return false;
    // Whether the folder takes hard links is asked before any content is written, by linking
    // the record under the temporary's recorded name: where it takes none, the content goes
    // to the name alone and never has a name a kill could leave.
    if (::link(_record.constData(), name.constData()) == 0) {
        unlinkIfHeld(_folderFd, entryOf(name), _recordFd);
    } else if (refusesLinks(errno)) {
        return _createAtName();
    }
    if (!_createTemporary(name, S_IRUSR | S_IWUSR))
        return false;
    const int code = makePrivate(_fd);
    return !code || _fail(errnoText(code));
}

bool SafeSave::_beginLarge()
{
    struct stat old;
    const bool replaces = ::stat(QFile::encodeName(_path).constData(), &old) == 0 && S_ISREG(old.st_mode);
    _fd = ::open(folderOf(_path).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (_fd >= 0) {
        _way = Way::Unnamed;
    } else {
        // Named before it exists: a kill from here on leaves it to the record.
        const QByteArray name = _recordTemporary();
        if (name.isEmpty() || !_createTemporary(name, 0666))
            return false;
    }
    if (replaces && ::fchmod(_fd, old.st_mode & 07777) != 0 && !keepsNoModes(errno))
        return _fail(errnoText(errno));
    return true;
}

bool SafeSave::_commitLarge()
{
    // Space a file system only reserves lazily is claimed here, not after the file is in place.
    if (::fsync(_fd) != 0)
        return _fail(errnoText(errno));
    if (_way == Way::Unnamed) {
        const QByteArray name = _recordTemporary();
        if (name.isEmpty())
            return false;
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(_fd);
        int linked = ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0)
            linked = ::linkat(_fd, "", AT_FDCWD, name.constData(), AT_EMPTY_PATH);
        if (linked != 0)
            return _fail(errnoText(errno));
        _temporary = name;
        if (!_identify(_fd, _temporaryId))
            return false;
    }
    // A file system that writes back only as the file closes reports its failure here.
    const int closed = ::close(_fd) == 0 ? 0 : errno;
    _fd = -1;
    if (closed)
        return _fail(errnoText(closed));
    if (std::rename(_temporary.constData(), QFile::encodeName(_path).constData()) != 0)
        return _fail(errnoText(errno));
    _temporary.clear();
    return _published();
}

bool SafeSave::_beginAtName() { return _startRecord() && _createAtName(); }

bool SafeSave::_createAtName()
{
    const QByteArray name = QFile::encodeName(_path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        const int code = errno;
        _nameTaken = code == EEXIST;
        return _fail(errnoText(code));
    }
    _created = name;
    if (_fd >= 0)
        ::close(_fd);
    _fd = fd;
    _way = Way::AtName;
    if (!_identify(_fd, _createdId))
        return false;
    // Readers that find the name locked know it is being made.
    const int locked = lockForTheRun(_fd);
    if (locked)
        return _fail(errnoText(locked));
    // Created 0600 less the umask, or as the mount shows it where modes are not kept: only an
    // owner who could not read it back needs a change, made before the file is recorded,
    // since a record knows the file by its times.
    struct stat st;
    if (::fstat(_fd, &st) != 0)
        return _fail(errnoText(errno));
    if ((st.st_mode & (S_IRUSR | S_IWUSR)) != (S_IRUSR | S_IWUSR)) {
        const int code = makePrivate(_fd);
        if (code)
            return _fail(errnoText(code));
        if (::fstat(_fd, &st) != 0)
            return _fail(errnoText(errno));
    }
    // Whichever way led here (also a link refused after an unnamed temporary), a secret is
    // never written where the mount shows it to others.
    if (_mode == CreateSecret && (st.st_mode & 077) != 0)
        return _fail(QStringLiteral("its folder's file system shows its files to group or others (mode %1)")
                         .arg(st.st_mode & 0777, 4, 8, QLatin1Char('0')));
    const QByteArray made = QStringLiteral("made %1 %2 %3 %4 %5 %6\n")
                                .arg(qulonglong(st.st_dev))
                                .arg(qulonglong(st.st_ino))
                                .arg(qlonglong(st.st_mtim.tv_sec))
                                .arg(qlonglong(st.st_mtim.tv_nsec))
                                .arg(qlonglong(st.st_ctim.tv_sec))
                                .arg(qlonglong(st.st_ctim.tv_nsec))
                                .toLatin1();
    return _appendRecord(made);
}

bool SafeSave::_commitUnnamed()
{
    // Space a file system only reserves lazily is claimed here, not after the file is in place.
    int code = writeSynced(_fd, _content);
    if (code)
        return _fail(errnoText(code));
    const QByteArray name = QFile::encodeName(_path);
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(_fd);
    int linked = ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW);
    const bool noProc = linked != 0 && errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0;
    if (noProc)
        linked = ::linkat(_fd, "", AT_FDCWD, name.constData(), AT_EMPTY_PATH);
    code = linked == 0 ? 0 : errno;
    if (!code)
        return _published();
    if (code == EEXIST) {
        _nameTaken = true;
        return _fail(errnoText(code));
    }
    // Without /proc, kernels before 6.10 link a descriptor only for a process with
    // CAP_DAC_READ_SEARCH and say ENOENT, where a named temporary still links; a folder
    // without hard links refuses any link.
    const bool linksRefused = refusesLinks(code);
    if (!linksRefused && !(noProc && code == ENOENT))
        return _fail(errnoText(code));
    ::close(_fd);
    _fd = -1;
    if (_mode == CreateSecret || linksRefused)
        return _beginAtName() && _commitAtName();
    return _beginNamed() && (_way == Way::AtName ? _commitAtName() : _commitNamed());
}

bool SafeSave::_commitNamed()
{
    int code = writeSynced(_fd, _content);
    if (code)
        return _fail(errnoText(code));
    const QString back = readsBackAs(_temporary, _content);
    if (!back.isEmpty())
        return _fail(back);
    code = ::link(_temporary.constData(), QFile::encodeName(_path).constData()) == 0 ? 0 : errno;
    if (!code)
        return _published();
    if (code == EEXIST) {
        _nameTaken = true;
        return _fail(errnoText(code));
    }
    if (!refusesLinks(code))
        return _fail(errnoText(code));
    return _createAtName() && _commitAtName();
}

bool SafeSave::_commitAtName()
{
    if (!_appendRecord("content " + QByteArray::number(_content.size()) + "\n"))
        return false;
    int code = writeSynced(_fd, _content);
    if (code)
        return _fail(errnoText(code));
    const QString back = readsBackAs(_created, _content);
    if (!back.isEmpty())
        return _fail(back);
    code = ::close(_fd) == 0 ? 0 : errno;
    _fd = -1;
    if (code)
        return _fail(errnoText(code));
    return _published();
}

bool SafeSave::_published()
{
    // From here on the file stays, whatever follows.
    _created.clear();
    const int synced = syncFolder(folderOf(_path));
    cancel(); // the temporary and the record go; the file stays
    if (!synced)
        return true;
    _failed = true;
    _reason = errnoText(synced);
    _error = QStringLiteral("Cannot write %1: %2").arg(_path, _reason);
    return false;
}

namespace {

// The names of the folder `dir` that `wanted` takes (listed through a duplicate of `dir`, which
// the listing closes).
QList<QByteArray> entriesOf(int dir, const std::function<bool(const QByteArray&)>& wanted)
{
    QList<QByteArray> entries;
    const int listed = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if (DIR* list = listed >= 0 ? ::fdopendir(listed) : nullptr) {
        while (const dirent* e = ::readdir(list)) {
            const QByteArray entry(e->d_name);
            if (wanted(entry))
                entries << entry;
        }
        ::closedir(list);
    } else if (listed >= 0) {
        ::close(listed);
    }
    return entries;
}

} // namespace

std::vector<SafeSave::Unproven> SafeSave::removeLeftovers(const QString& path)
{
    std::vector<Unproven> unproven;
    const QByteArray folder = folderOf(path);
    const QByteArray prefix = hiddenPrefix(path);
    // Every name is looked at and removed in the folder opened here, whatever its path leads
    // to meanwhile.
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return unproven;
    const QList<QByteArray> records = entriesOf(
        dir, [&](const QByteArray& entry) { return entry.startsWith(prefix) && entry.endsWith(kRecordSuffix); });
    for (const QByteArray& entry : records)
        cleanAfterRecord(dir, folder, entry, baseNameOf(path), unproven);
    ::close(dir);
    return unproven;
}

std::vector<SafeSave::Unproven> SafeSave::removeLeftoversIn(const QString& folder)
{
    std::vector<Unproven> unproven;
    const QByteArray path = QFile::encodeName(QFileInfo(folder).absoluteFilePath());
    const int dir = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return unproven;
    // ".<name>.<16 hex digits>.making"
    const int tail = 1 + 16 + kRecordSuffix.size();
    const QList<QByteArray> records = entriesOf(dir, [&](const QByteArray& entry) {
        return entry.size() > 1 + tail && entry.startsWith('.') && entry.endsWith(kRecordSuffix) &&
               entry.at(entry.size() - tail) == '.';
    });
    for (const QByteArray& entry : records)
        cleanAfterRecord(dir, path, entry, entry.mid(1, entry.size() - 1 - tail), unproven);
    ::close(dir);
    return unproven;
}

SafePlace::SafePlace(const QString& path) : _path(path) {}

SafePlace::~SafePlace() { cancel(); }

bool SafePlace::_fail(const QString& reason)
{
    _reason = reason;
    _error = QStringLiteral("Cannot write %1: %2").arg(_path, reason);
    cancel();
    return false;
}

bool SafePlace::_startRecord()
{
    if (_recordFd >= 0)
        return true;
    const int code = makeRecord(_path, false, _recordFd, _record, _token);
    return !code || _fail(errnoText(code));
}

bool SafePlace::_appendRecord(const QByteArray& line)
{
    const int code = writeSynced(_recordFd, line);
    return !code || _fail(errnoText(code));
}

void SafePlace::_closeRecord(bool remove)
{
    if (remove)
        unlinkIfHeld(AT_FDCWD, _record, _recordFd);
    if (_recordFd >= 0)
        ::close(_recordFd);
    _recordFd = -1;
    _record.clear();
    _token.clear();
}

QString SafePlace::makeFolder()
{
    if (!_folder.isEmpty())
        return QFile::decodeName(_folder);
    if (!_startRecord())
        return QString();
    const QByteArray entry = hiddenPrefix(_path) + _token;
    if (!_appendRecord("folder " + entry + "\n"))
        return QString();
    const QByteArray name = folderOf(_path) + "/" + entry;
    if (::mkdir(name.constData(), 0777) != 0) {
        _fail(errnoText(errno));
        return QString();
    }
    _folder = name;
    return QFile::decodeName(name);
}

bool SafePlace::commit(const QString& entry)
{
    if (!_startRecord())
        return false;
    const QByteArray target = QFile::encodeName(_path);
    const QByteArray from = QFile::encodeName(entry);
    QByteArray aside;
    struct stat st;
    const bool taken = ::lstat(target.constData(), &st) == 0;
    // One step where the file system has it: the old entry takes the made folder's recorded
    // name, which a later run removes.
    if (taken && from == _folder &&
        ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) == 0) {
        const QByteArray old = _folder;
        _folder.clear();
        return _placed(old);
    }
    if (taken) {
        const QByteArray name = hiddenPrefix(_path) + _token + ".old";
        if (!_appendRecord("aside " + name + "\n"))
            return false;
        aside = folderOf(_path) + "/" + name;
        if (std::rename(target.constData(), aside.constData()) != 0)
            return _fail(errnoText(errno));
    }
    if (std::rename(from.constData(), target.constData()) != 0) {
        const int code = errno;
        if (!aside.isEmpty())
            std::rename(aside.constData(), target.constData());
        return _fail(errnoText(code));
    }
    if (from == _folder)
        _folder.clear();
    return _placed(aside);
}

bool SafePlace::_placed(const QByteArray& old)
{
    const int synced = syncFolder(folderOf(_path));
    // The record stays for a later run where the old entry could not all go.
    _closeRecord(old.isEmpty() || removeTree(old) == 0);
    if (synced) {
        _reason = errnoText(synced);
        _error = QStringLiteral("Cannot write %1: %2").arg(_path, _reason);
    }
    return true;
}

void SafePlace::cancel()
{
    if (!_folder.isEmpty())
        removeTree(_folder);
    _folder.clear();
    _closeRecord(true);
}

SafeSaveRecord::SafeSaveRecord(const QString& path) : _path(path) {}

SafeSaveRecord::~SafeSaveRecord()
{
    unlinkIfHeld(AT_FDCWD, _record, _fd);
    if (_fd >= 0)
        ::close(_fd);
}

bool SafeSaveRecord::open()
{
    if (_fd >= 0)
        return true;
    QByteArray token;
    const int code = makeRecord(_path, true, _fd, _record, token);
    if (code) {
        _reason = errnoText(code);
        return false;
    }
    _temporary = folderOf(_path) + "/" + hiddenPrefix(_path) + token;
    return true;
}

bool saveFileSafely(const QString& path, const QByteArray& bytes, QString* error)
{
    SafeSave file(path);
    if (file.open() && file.write(bytes) && file.commit())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

SafeSaveGroup::~SafeSaveGroup()
{
    for (const Entry& e : _entries)
        if (!e.renamed)
            removeQuietly(e.temporary);
}

QString SafeSaveGroup::temporaryFor(const QString& target, QString* error)
{
    const QString temporary = createSibling(target, error);
    if (!temporary.isEmpty())
        _entries.push_back({temporary, target, false});
    return temporary;
}

bool SafeSaveGroup::commit(QString* error)
{
    for (Entry& e : _entries) {
        if (e.renamed)
            continue;
        // The writers closed their files; their data must be on disk before any rename.
        const int fd = ::open(QFile::encodeName(e.temporary).constData(), O_RDONLY | O_CLOEXEC);
        const bool synced = fd >= 0 && ::fsync(fd) == 0;
        const int code = errno;
        if (fd >= 0)
            ::close(fd);
        if (!synced) {
            if (error)
                *error = QStringLiteral("Cannot write %1: %2").arg(e.target, errnoText(code));
            return false;
        }
        if (!keepModeOf(e.target, e.temporary, error))
            return false;
    }
    for (Entry& e : _entries) {
        if (e.renamed)
            continue;
        if (!renameOver(e.temporary, e.target, error))
            return false;
        e.renamed = true;
    }
    return true;
}

bool saveSettingsSafely(const QString& path, const std::function<void(QSettings&)>& fill, QString* error,
                        QString* warning)
{
    const auto failWith = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (warning)
        warning->clear();
    QDir().mkpath(QFileInfo(path).absolutePath());
    SafeSaveGroup group;
    const QString written = group.temporaryFor(path, error);
    if (written.isEmpty())
        return false;
    QFile old(path);
    if (old.exists()) {
        if (!old.open(QIODevice::ReadOnly))
            return failWith(QStringLiteral("Cannot read %1: %2").arg(path, old.errorString()));
        const QByteArray oldBytes = old.readAll();
        // QSettings keeps a format error of the content it started from at every sync, so a
        // damaged file would fail every save: it is read under a fresh name (QSettings caches
        // files by name) and, when damaged, the new content starts empty.
        const QString probe = group.temporaryFor(path, error);
        if (probe.isEmpty() || !saveFileSafely(probe, oldBytes, error))
            return false;
        QSettings::Status oldStatus;
        {
            const QSettings oldSettings(probe, QSettings::IniFormat);
            oldSettings.allKeys(); // the file is read on first use, and only then is its status known
            oldStatus = oldSettings.status();
        }
        if (oldStatus == QSettings::NoError) {
            if (!saveFileSafely(written, oldBytes, error))
                return false;
        } else if (warning) {
            *warning =
                QStringLiteral("%1 does not read as an INI file (format error): its content is replaced").arg(path);
        }
    }
    QMap<QString, QVariant> expected;
    {
        QSettings settings(written, QSettings::IniFormat);
        fill(settings);
        settings.sync();
        if (settings.status() != QSettings::NoError)
            return failWith(QStringLiteral("Cannot write %1").arg(path));
        expected = contentOf(settings);
    }
    // QSettings caches files by name: the check reads the file under a name never used.
    const QString check = group.temporaryFor(path, error);
    if (check.isEmpty() || !renameOver(written, check, error))
        return false;
    {
        const QSettings readBack(check, QSettings::IniFormat);
        const QMap<QString, QVariant> content = contentOf(readBack); // read first: status() is known only then
        if (readBack.status() != QSettings::NoError || content != expected)
            return failWith(QStringLiteral("Cannot write %1: the file written is incomplete").arg(path));
    }
    if (!keepModeOf(path, check, error) || !renameOver(check, path, error))
        return false;
    return true;
}

} // namespace qv
