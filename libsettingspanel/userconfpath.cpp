/*
 * Builds per-user paths by joining text, without resolving them or looking at the disk; file() is
 * the one that puts isUsableName() in front.
 */
#include <libsettingspanel/userconfpath.h>

#include <libsettings/env.h>

namespace qv {

QString UserConfPath::folder(const QString& userName)
{
    QString path = Env::getQVar("QVLUMORA_WRITE") + QStringLiteral("/userconf/");
    if (!userName.isEmpty())
        path += userName + QLatin1Char('/');
    return path;
}

bool UserConfPath::isUsableName(const QString& userName)
{
    if (userName == QLatin1String(".") || userName == QLatin1String(".."))
        return false;
    // A separator would make the name more than one path component, and a NUL could end the path
    // early in C-string calls.
    for (const QChar c : userName)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QChar(0))
            return false;
    return true;
}

QString UserConfPath::file(const QString& userName, const QString& fileName)
{
    return isUsableName(userName) ? folder(userName) + fileName : QString();
}

} // namespace qv
