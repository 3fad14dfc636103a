#ifndef QV_DIRCHECKER_H
#define QV_DIRCHECKER_H

#include <QString>

namespace qv {

// Folder checks of the common library.
class DirChecker
{
public:
    // Creates the folder and any missing parents (a trailing "/" is allowed); true when
    // the folder exists afterwards. Never throws: callers test the folder themselves.
    static bool createDir(const QString& folder);
    // Both names lead to one existing file, through any path, link or letter case the
    // file system folds (same device and inode). False when either does not exist.
    static bool isSameFile(const QString& a, const QString& b);
};

} // namespace qv

#endif
