/*
 * Maps an owner name and the logged user to one settings file, whose content is held in memory as
 * an attribute list. The constructor works out the folder and file name and calls init() to load;
 * get and set touch memory only, until save() writes the whole list. An empty _filePath marks a
 * storage without a file, and both init() and save() return false on it.
 */
#include <libaddonapi/plugdatastorage.h>

#include <libbasics/safesave.h>
#include <libjournal/logger.h>
#include <libsettings/env.h>
#include <libuseraccess/useraccess.h>

#include <QDir>
#include <QFile>
#include <QUrl>

namespace qv {

namespace {

Logger* plugDataStorageLogger() { return Logger::logger("addonapi"); }

// A login as one safe folder name: "default" when empty, other bytes percent-encoded.
QString userFolderName(const QString& login)
{
    if (login.isEmpty())
        return QStringLiteral("default");
    QString folder = QString::fromLatin1(QUrl::toPercentEncoding(login, QByteArray("_-")));
    // Percent-encoding leaves dots alone, so a login of ".." would name the parent folder; it
    // becomes "%2E." instead.
    if (folder.startsWith(QLatin1Char('.')))
        folder.replace(0, 1, QStringLiteral("%2E"));
    return folder;
}

} // namespace

PlugDataStorage::PlugDataStorage(const std::string& name) : PlugDataStorage(QString::fromStdString(name)) {}

PlugDataStorage::PlugDataStorage(const QString& name) : _plugName(name)
{
    // Read once: a later change of login does not move this object to another folder.
    _userName = UserAccess::instance()->loggedUser()->name();
    const QString root = Env::getQVar("QVLUMORA_WRITE");
    if (!isValidName(name)) {
        QV_LOG_WARNING(plugDataStorageLogger(), CONFIG, QStringLiteral("PDS_BADNAME"),
                       QStringLiteral("Settings name refused: [%1]").arg(name));
    } else if (!root.isEmpty()) {
        _filePath = QDir(root).filePath(QStringLiteral("plugins/") + userFolderName(_userName));
        _fileName = name + QStringLiteral(".cfg");
    }
    init();
}

PlugDataStorage::~PlugDataStorage() = default;

bool PlugDataStorage::isValidName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        return false;
    for (QChar c : name) {
        // Compares code units with ASCII ranges, so an accented letter is refused. Inner dots
        // pass: "a..b" is valid, ".a" is not.
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
                        u == '-' || u == '.';
        if (!ok)
            return false;
    }
    return true;
}

bool PlugDataStorage::init()
{
    // Cleared before any check, so each false return leaves an empty list rather than old values.
    _attributes.clear();
    if (_filePath.isEmpty())
        return false;
    QFile file(QDir(_filePath).filePath(_fileName));
    // A missing file is normal before the first save, so it is not logged.
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly)) {
        QV_LOG_WARNING(plugDataStorageLogger(), FILESYSTEM, QStringLiteral("PDS_READ"),
                       QStringLiteral("Cannot read settings file %1").arg(file.fileName()));
        return false;
    }
    // Settings files are small; anything larger is not ours.
    constexpr qint64 maxSize = 4 * 1024 * 1024;
    if (file.size() > maxSize) {
        QV_LOG_WARNING(plugDataStorageLogger(), FILESYSTEM, QStringLiteral("PDS_READ"),
                       QStringLiteral("Settings file too large, ignored: %1").arg(file.fileName()));
        return false;
    }
    _attributes.parse(QString::fromUtf8(file.readAll()));
    return true;
}

bool PlugDataStorage::save()
{
    if (_filePath.isEmpty()) {
        QV_LOG_WARNING(plugDataStorageLogger(), CONFIG, QStringLiteral("PDS_NOPATH"),
                       QStringLiteral("No writable folder for the settings of [%1]").arg(_plugName));
        return false;
    }
    const QString target = QDir(_filePath).filePath(_fileName);
    QString text;
    _attributes.dump(text);
    if (!QDir().mkpath(_filePath) || !saveFileSafely(target, text.toUtf8())) {
        QV_LOG_WARNING(plugDataStorageLogger(), FILESYSTEM, QStringLiteral("PDS_WRITE"),
                       QStringLiteral("Cannot write settings file %1").arg(target));
        return false;
    }
    return true;
}

// value is written only on success, so a caller can preset its default and ignore the result.
bool PlugDataStorage::get(const QString& key, QColor& value) const
{
    QString text;
    if (!_attributes.get(key, text))
        return false;
    const QColor colour(text);
    if (!colour.isValid())
        return false;
    value = colour;
    return true;
}

void PlugDataStorage::set(const QString& key, const QColor& value)
{
    // The default name format would drop the alpha: red with alpha 128 is stored as "#80ff0000".
    _attributes.set(key, value.name(QColor::HexArgb));
}

} // namespace qv
