#include <libmediaout/partfile.h>

#include <QFile>
#include <QUuid>

#include <cstdio>
#include <sys/stat.h>

namespace qv {

QString partFileName(const QString& fileName)
{
    return fileName + QStringLiteral(".part-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

bool commitPartFile(const QString& tempName, const QString& fileName)
{
    // A file replaced keeps its mode; a new one keeps the part file's, which the umask gave.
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

} // namespace qv
