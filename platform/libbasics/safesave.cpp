#include <libbasics/safesave.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSettings>
#include <QVariant>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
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

// 0 or the errno of the failure.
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

// The whole content of `from`, read from its start, appended to `to`; 0 or the errno.
int copyContent(int from, int to)
{
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(from, buffer, sizeof(buffer), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return 0;
        if (const int code = writeAll(to, buffer, std::size_t(n)))
            return code;
        at += n;
    }
}

// 0 or the errno; a folder whose file system does not sync folders counts as synced.
int syncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int code = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ? 0 : errno;
    ::close(fd);
    return code;
}

QByteArray folderOf(const QString& path) { return QFile::encodeName(QFileInfo(path).absolutePath()); }

// The prefix of the named temporaries of CreateNew: ".<name>." before "<pid>-XXXXXX".
QByteArray temporaryPrefix(const QString& path) { return "." + QFile::encodeName(QFileInfo(path).fileName()) + "."; }

// A new named temporary for `path`, mode 0600 from its creation, open for reading and
// writing; -1 with errno set when none can be made.
int makeNamedTemporary(const QString& path, QByteArray& name)
{
    name = folderOf(path) + "/" + temporaryPrefix(path) + QByteArray::number(qint64(::getpid())) + "-XXXXXX";
    return ::mkostemp(name.data(), O_CLOEXEC);
}

// The process that made a named temporary `entry` of the prefix, from its name; 0 when the
// entry is not one.
pid_t makerOf(const QByteArray& entry, const QByteArray& prefix)
{
    if (!entry.startsWith(prefix))
        return 0;
    const QByteArray rest = entry.mid(prefix.size());
    const int dash = rest.indexOf('-');
    if (dash <= 0 || dash > 10 || rest.size() - dash - 1 != 6)
        return 0;
    for (int i = 0; i < rest.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(rest[i]);
        if (i < dash ? !std::isdigit(c) : i > dash && !std::isalnum(c))
            return 0;
    }
    const qint64 pid = rest.left(dash).toLongLong();
    return pid > 0 && pid <= qint64(INT32_MAX) ? pid_t(pid) : 0;
}

bool isRunning(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Whether the open file `part` holds fewer bytes than `whole` and those are its start.
bool isStartOf(int part, const struct stat& partStat, int whole, const struct stat& wholeStat)
{
    if (partStat.st_size >= wholeStat.st_size)
        return false;
    char a[65536];
    char b[sizeof(a)];
    for (off_t at = 0; at < partStat.st_size;) {
        const ssize_t n = ::pread(part, a, sizeof(a), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        ssize_t got = 0;
        while (got < n) {
            const ssize_t m = ::pread(whole, b + got, std::size_t(n - got), at + got);
            if (m < 0 && errno == EINTR)
                continue;
            if (m <= 0)
                return false;
            got += m;
        }
        if (std::memcmp(a, b, std::size_t(n)) != 0)
            return false;
        at += n;
    }
    return true;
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
    removeLeftovers(_path);
    _fd = ::open(folderOf(_path).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (_fd < 0)
        _fd = makeNamedTemporary(_path, _temporary);
    if (_fd < 0) {
        const int code = errno;
        _temporary.clear();
        return _fail(errnoText(code));
    }
    // Whatever the umask: the owner reads it back, nobody else ever reads it.
    if (::fchmod(_fd, S_IRUSR | S_IWUSR) != 0)
        return _fail(errnoText(errno));
    auto file = std::make_unique<QFile>();
    const bool opened = file->open(_fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle);
    _file = std::move(file);
    return opened || _fail(_file->errorString());
}

bool SafeSave::write(const char* data, qint64 size)
{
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

int SafeSave::handle() const { return _file && _file->isOpen() ? _file->handle() : -1; }

bool SafeSave::commit()
{
    if (!_file || !_file->isOpen() || _failed)
        return _fail(_error.isEmpty() ? QStringLiteral("file not open") : _reason);
    if (!_file->flush() || _file->error() != QFileDevice::NoError)
        return _fail(_file->errorString());
    // Space a file system only reserves lazily is claimed here, not after the file is in place.
    if (::fsync(_file->handle()) != 0)
        return _fail(errnoText(errno));
    if (_mode == CreateNew)
        return _publish();
    if (!static_cast<QSaveFile&>(*_file).commit())
        return _fail(_file->errorString());
    _file.reset();
    return true;
}

void SafeSave::cancel()
{
    if (_file && _mode == Replace)
        static_cast<QSaveFile&>(*_file).cancelWriting();
    _file.reset(); // an uncommitted QSaveFile removes its temporary
    if (_fd >= 0)
        ::close(_fd);
    _fd = -1;
    // The part made at the name goes first: a temporary left alone tells what it was.
    if (!_created.isEmpty())
        ::unlink(_created.constData());
    if (!_temporary.isEmpty())
        ::unlink(_temporary.constData());
    _created.clear();
    _temporary.clear();
}

bool SafeSave::_fail(const QString& reason)
{
    _failed = true;
    _reason = reason;
    _error = QStringLiteral("Cannot write %1: %2").arg(_path, reason);
    cancel();
    return false;
}

bool SafeSave::_publish()
{
    const QByteArray name = QFile::encodeName(_path);
    int linked = 0;
    if (_temporary.isEmpty()) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(_fd);
        linked = ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW);
        // Without /proc the descriptor itself is linked (which older kernels allow only
        // with CAP_DAC_READ_SEARCH).
        if (linked != 0 && errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0)
            linked = ::linkat(_fd, "", AT_FDCWD, name.constData(), AT_EMPTY_PATH);
    } else {
        linked = ::link(_temporary.constData(), name.constData());
    }
    const int code = linked == 0 ? 0 : errno;
    if (code == EEXIST)
        _nameTaken = true;
    if (refusesLinks(code))
        return _createInPlace();
    if (code != 0)
        return _fail(errnoText(code));
    if (const int synced = syncFolder(folderOf(_path))) {
        // Not known to last: the name is given back.
        _created = name;
        return _fail(errnoText(synced));
    }
    cancel(); // the file stays: only the temporary goes
    return true;
}

bool SafeSave::_createInPlace()
{
    // The content gets a name first, so that a part left at the name by a process killed
    // while it copies can be told from a whole file.
    if (_temporary.isEmpty()) {
        const int named = makeNamedTemporary(_path, _temporary);
        if (named < 0) {
            const int code = errno;
            _temporary.clear();
            return _fail(errnoText(code));
        }
        int code = copyContent(_fd, named);
        if (!code && ::fsync(named) != 0)
            code = errno;
        _file.reset();
        ::close(_fd);
        _fd = named;
        if (code)
            return _fail(errnoText(code));
    }
    const QByteArray name = QFile::encodeName(_path);
    const int out = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (out < 0) {
        const int code = errno;
        _nameTaken = code == EEXIST;
        return _fail(errnoText(code));
    }
    _created = name;
    int code = ::fchmod(out, S_IRUSR | S_IWUSR) == 0 ? 0 : errno;
    if (!code)
        code = copyContent(_fd, out);
    if (!code && ::fsync(out) != 0)
        code = errno;
    if (::close(out) != 0 && !code)
        code = errno;
    if (!code)
        code = syncFolder(folderOf(_path));
    if (code)
        return _fail(errnoText(code));
    _created.clear();
    cancel();
    return true;
}

void SafeSave::removeLeftovers(const QString& path)
{
    const QByteArray folder = folderOf(path);
    const QByteArray prefix = temporaryPrefix(path);
    QList<QByteArray> dead;
    if (DIR* dir = ::opendir(folder.constData())) {
        while (const dirent* e = ::readdir(dir)) {
            const pid_t maker = makerOf(QByteArray(e->d_name), prefix);
            if (maker > 0 && !isRunning(maker))
                dead << folder + "/" + e->d_name;
        }
        ::closedir(dir);
    }
    const QByteArray name = QFile::encodeName(path);
    for (const QByteArray& temporary : dead) {
        const int whole = ::open(temporary.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat wholeStat;
        // Only the process that removes the temporary judges the file at the name.
        if (whole < 0 || ::fstat(whole, &wholeStat) != 0 || !S_ISREG(wholeStat.st_mode) ||
            ::unlink(temporary.constData()) != 0) {
            if (whole >= 0)
                ::close(whole);
            continue;
        }
        const int part = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat partStat;
        if (part >= 0 && ::fstat(part, &partStat) == 0 && S_ISREG(partStat.st_mode) &&
            isStartOf(part, partStat, whole, wholeStat))
            ::unlink(name.constData());
        if (part >= 0)
            ::close(part);
        ::close(whole);
    }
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
            *warning = QStringLiteral("%1 does not read as an INI file (format error): its content is replaced")
                           .arg(path);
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
