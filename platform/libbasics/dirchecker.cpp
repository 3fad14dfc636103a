#include <libbasics/dirchecker.h>

#include <QDir>
#include <QFileInfo>

namespace qv {

bool DirChecker::createDir(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    QDir().mkpath(folder);
    return QFileInfo(folder).isDir();
}

} // namespace qv
