/*
 * Derives a movie's scene-information folder from properties of the movie file.
 */
#include <libtilemerge/sceneinfofilesorganizer.h>

#include <libsettings/env.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace qv {

QString SceneInfoFilesOrganizer::generateSceneInfoDirPath(const QString& moviePath)
{
    const QFileInfo info(moviePath);
    QDateTime created = info.birthTime();
    if (!created.isValid())
        created = info.metadataChangeTime();
    // Only the last path component enters the key, not the directory. Changing the order or format
    // of the three parts would send known movies to new folders.
    const QString key = info.fileName() + created.toString(Qt::TextDate) + QString::number(info.size());
    const QByteArray digest = QCryptographicHash::hash(key.toLocal8Bit(), QCryptographicHash::Md5).toHex();
    const QString writeFolder = QFile::decodeName(QByteArray::fromStdString(Env::getVar("QVLUMORA_WRITE")));
    return QStringLiteral("%1/scinfo/%2").arg(writeFolder, QString::fromLatin1(digest));
}

} // namespace qv
