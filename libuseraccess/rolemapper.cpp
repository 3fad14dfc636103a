#include <libuseraccess/rolemapper.h>

#include <libbasics/baseexception.h>
#include <libjournal/logthrow.h>

namespace qv {

namespace {

Logger* roleMapperLogger() { return Logger::logger("useraccess.rolemapper"); }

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
                 QStringLiteral("bad role name <%1> in user file").arg(name), QString());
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
