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

// The path `path` resolves to, or empty where it does not resolve.
QByteArray realPath(const QByteArray& path)
{
    char* real = ::realpath(path.constData(), nullptr);
    if (!real)
        return QByteArray();
    const QByteArray result(real);
    std::free(real);
    return result;
}

QByteArray cleaned(const QByteArray& path) { return QFile::encodeName(QDir::cleanPath(QFile::decodeName(path))); }

// `path` with its links and ".." followed as far as it exists, the rest appended cleaned.
// Costs a few realpath calls and one loop turn per link, however many names are missing.
QByteArray physical(QByteArray path)
{
    for (int links = 0;; ++links) {
        const QByteArray start = path.startsWith('/') ? QByteArray("/") : QByteArray(".");
        QList<QByteArray> names = path.split('/');
        names.removeAll(QByteArray());
        const auto firstNames = [&](int count) {
            QByteArray part = start;
            for (int i = 0; i < count; ++i)
                part += (part.endsWith('/') ? "" : "/") + names[i];
            return part;
        };
        QByteArray head = realPath(firstNames(names.size()));
        if (!head.isEmpty())
            return head;
        head = realPath(start);
        if (head.isEmpty())
            return cleaned(path);
        // A name is reached only through its folder: the parts that resolve are the shorter
        // ones, and the longest of them is found by halving.
        int resolved = 0;
        int missing = names.size();
        while (missing - resolved > 1) {
            const int middle = resolved + (missing - resolved) / 2;
            const QByteArray real = realPath(firstNames(middle));
            if (real.isEmpty()) {
                missing = middle;
            } else {
                resolved = middle;
                head = real;
            }
        }
        QByteArray rest;
        for (int i = resolved + 1; i < names.size(); ++i)
            rest += "/" + names[i];
        // The first name that does not resolve may be a link to what does not exist (yet).
        const QByteArray first = (head.endsWith('/') ? head : head + "/") + names[resolved];
        QByteArray target(PATH_MAX, '\0');
        const ssize_t n = links < kMaxLinks ? ::readlink(first.constData(), target.data(), std::size_t(target.size())) : -1;
        if (n <= 0 || n >= target.size())
            return cleaned(first + rest);
        target.truncate(int(n));
        path = (target.startsWith('/') ? target : head + "/" + target) + rest;
    }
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
    QByteArray name = QFile::encodeName(path.isEmpty() ? QStringLiteral(".") : path);
    while (name.size() > 1 && name.endsWith('/'))
        name.chop(1);
    const int slash = name.lastIndexOf('/');
    const QByteArray lastName = name.mid(slash + 1);
    if (last == FollowLastName || lastName.isEmpty() || lastName == "." || lastName == "..")
        return QFile::decodeName(physical(name));
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : name.left(slash);
    return QDir::cleanPath(QFile::decodeName(physical(folder) + "/" + lastName));
}

} // namespace qv
