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

    enum LastName
    {
        FollowLastName,
        KeepLastName
    };
    // The path as the kernel resolves it, whether or not all of it exists: the longest part
    // that exists with its links and ".." followed as the kernel follows them ("link/.." is
    // the folder above the link's target), the rest as written, cleaned. With FollowLastName
    // a last name that is a link, even to nothing, is followed to what it leads to or would
    // make; with KeepLastName it stays the link itself (a last "." or ".." is resolved all
    // the same). Relative paths start in the current folder; trailing separators are dropped.
    static QString physicalPath(const QString& path, LastName last = FollowLastName);
};

} // namespace qv

#endif
