#include <libuseraccess/rolemapper.h>

#include <libbasics/baseexception.h>
#include <libjournal/logthrow.h>

namespace qv {

namespace {

Logger* roleMapperLogger() { return Logger::logger("useraccess.rolemapper"); }

// The name as it may go into a log line: a users file deciphered with the wrong key gives
// bytes that are no text. Characters that do not print (controls, line ends, format and
// unassigned ones) are written as \xHH or \uHHHH, and a backslash as two.
QString printable(const QString& name)
{
    QString out;
    for (const QChar c : name) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c.isPrint() && !c.isSurrogate())
            out += c;
        else if (c.unicode() < 0x100)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return out;
}

} // namespace

RoleMapper::RoleMapper()
{
    const std::pair<RoleType, const char*> table[] = {
        {ROLE_ADMIN, "admin"}, {ROLE_ZRV, "zrv"}, {ROLE_SUPPORT, "support"}, {ROLE_DEV, "dev"}};
    for (const auto& entry : table) {
        _strRoleMap[QString::fromLatin1(entry.second)] = entry.first;
        _roleStrMap[entry.first] = QString::fromLatin1(entry.second);
    }
}

RoleType RoleMapper::operator[](const QString& name) const
{
    const auto it = _strRoleMap.find(name);
    if (it == _strRoleMap.end())
        QV_THROW(CriticalException, roleMapperLogger(), CONFIG, QStringLiteral("RM_OP_BADROLE"),
                 QStringLiteral("bad role name <%1> in user file").arg(printable(name)), QString());
    return it->second;
}

const QString& RoleMapper::operator[](RoleType role) const
{
    const auto it = _roleStrMap.find(role);
    if (it == _roleStrMap.end())
        QV_THROW(CriticalException, roleMapperLogger(), CONFIG, QStringLiteral("RM_OP_BADROLE2"),
                 QStringLiteral("bad role name in user file"), QString());
    return it->second;
}

} // namespace qv
