#include <libbasics/safesave.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSettings>
#include <QVariant>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

} // namespace

SafeSave::SafeSave(const QString& path) : _path(path) {}

SafeSave::~SafeSave() { cancel(); }

bool SafeSave::open()
{
    _failed = false;
    _error.clear();
    _file = std::make_unique<QSaveFile>(_path);
    if (!_file->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return _fail(_file->errorString());
    return true;
}

bool SafeSave::write(const char* data, qint64 size)
{
    if (!_file || !_file->isOpen() || _failed)
        return _fail(_error.isEmpty() ? QStringLiteral("file not open") : _error);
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
        return _fail(_error.isEmpty() ? QStringLiteral("file not open") : _error);
    if (!_file->flush() || _file->error() != QFileDevice::NoError)
        return _fail(_file->errorString());
    // Space a file system only reserves lazily is claimed here, not after the rename.
    if (::fsync(_file->handle()) != 0)
        return _fail(errnoText(errno));
    if (!_file->commit())
        return _fail(_file->errorString());
    _file.reset();
    return true;
}

void SafeSave::cancel()
{
    if (_file) {
        _file->cancelWriting();
        _file.reset(); // an uncommitted QSaveFile removes its temporary
    }
}

bool SafeSave::_fail(const QString& reason)
{
    _failed = true;
    _error = QStringLiteral("Cannot write %1: %2").arg(_path, reason);
    cancel();
    return false;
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
