#include <libmediaout/partfile.h>

#include <QFile>
#include <QUuid>

#include <cstdio>

namespace qv {

QString partFileName(const QString& fileName)
{
    return fileName + QStringLiteral(".part-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

bool commitPartFile(const QString& tempName, const QString& fileName)
{
    if (std::rename(QFile::encodeName(tempName).constData(), QFile::encodeName(fileName).constData()) == 0)
        return true;
    QFile::remove(tempName);
    return false;
}

} // namespace qv
