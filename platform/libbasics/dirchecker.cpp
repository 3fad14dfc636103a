#include <libbasics/dirchecker.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

// Links are followed at most this often, as the kernel does (ELOOP).
constexpr int kMaxLinks = 40;

QByteArray physical(QByteArray path, bool followLast, int links)
{
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    const int slash = path.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    const QByteArray name = path.mid(slash + 1);
    if (followLast || name == "." || name == ".." || folder == path) {
        char resolved[PATH_MAX];
        if (::realpath(path.constData(), resolved))
            return QByteArray(resolved);
        char target[PATH_MAX];
        const ssize_t n = followLast && links < kMaxLinks ? ::readlink(path.constData(), target, sizeof(target) - 1) : -1;
        if (n > 0) {
            const QByteArray to(target, int(n));
            return physical(to.startsWith('/') ? to : folder + "/" + to, true, links + 1);
        }
    }
    if (folder == path)
        return path;
    return QFile::encodeName(QDir::cleanPath(QFile::decodeName(physical(folder, true, links) + "/" + name)));
}

} // namespace

bool DirChecker::createDir(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    QDir().mkpath(folder);
    return QFileInfo(folder).isDir();
}

bool DirChecker::isSameFile(const QString& a, const QString& b)
{
    struct stat sa, sb;
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 || ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

QString DirChecker::physicalPath(const QString& path, LastName last)
{
    const QByteArray name = QFile::encodeName(path.isEmpty() ? QStringLiteral(".") : path);
    return QFile::decodeName(physical(name, last == FollowLastName, 0));
}

} // namespace qv
