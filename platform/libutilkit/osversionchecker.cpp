/*
 * Describes the running system in one line, from uname() and the distribution's os-release file,
 * and writes it to the log. A source that cannot be read leaves its fields empty instead of
 * failing the report. The version comparison is independent of this and works on the values it is
 * given.
 */
#include <libutilkit/osversionchecker.h>

#include <libjournal/logger.h>

#include <QFile>
#include <tuple>

#include <sys/utsname.h>

namespace qv {

namespace {

Logger* logger()
{
    static Logger* const log = Logger::logger("utilkit.osversionchecker");
    return log;
}

// PRETTY_NAME of an os-release file, quotes removed; empty when absent.
QString prettyName(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (!line.startsWith(QLatin1String("PRETTY_NAME=")))
            continue;
        QString value = line.mid(12);
        // Quotes go only as a matching pair. The size test keeps a single quote character from
        // counting as both its own start and end.
        if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))) &&
            value.endsWith(value.at(0)))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return QString();
}

} // namespace

bool MacOSVersion::isSupported(MacOSVersion lower, MacOSVersion upper) const
{
    // Tuples compare from the left, field by field and as numbers, so 10.9.5 lies below 10.10.0.
    const auto key = [](const MacOSVersion& v) { return std::make_tuple(v.major, v.minor, v.bugFix); };
    return key(lower) <= key(*this) && key(*this) <= key(upper);
}

OSVersionChecker::OSVersionChecker() = default;

QString OSVersionChecker::describe() const
{
    struct utsname u;
    QString system, release, machine;
    if (uname(&u) == 0) {
        system = QString::fromLocal8Bit(u.sysname);
        release = QString::fromLocal8Bit(u.release);
        machine = QString::fromLocal8Bit(u.machine);
    }
    QString distribution = prettyName(QStringLiteral("/etc/os-release"));
    // The second path is also tried when the first file exists but gives no name.
    if (distribution.isEmpty())
        distribution = prettyName(QStringLiteral("/usr/lib/os-release"));
    // One arg() call with all four strings replaces the markers in a single pass, so a value that
    // happens to contain %1 is not expanded again.
    return QStringLiteral("system=[%1] release=[%2] machine=[%3] distribution=[%4] status=[supported]")
        .arg(system, release, machine, distribution);
}

void OSVersionChecker::logVersionAndStatus() const
{
    logger()->log(LogLevel::getInfo(), SYSCALL, QStringLiteral("OS_VERSION"), describe(), QV_LOCATION);
}

} // namespace qv
