#ifndef QV_ROLEMAPPER_H
#define QV_ROLEMAPPER_H

#include <QString>
#include <cstdint>
#include <map>

namespace qv {

enum RoleType : std::int32_t
{
    ROLE_ADMIN = 0,
    ROLE_ZRV = 1,
    ROLE_SUPPORT = 2,
    ROLE_DEV = 3
};

// Two-way table between role names ("admin", "zrv", "support", "dev") and role values.
// Look-ups are exact (case-sensitive, untrimmed); a miss raises qv::CriticalException
// "RM_OP_BADROLE" (by name) or "RM_OP_BADROLE2" (by value).
class RoleMapper
{
public:
    RoleMapper();
    RoleType operator[](const QString& name) const;
    const QString& operator[](RoleType role) const;

private:
    std::map<QString, RoleType> _strRoleMap;
    std::map<RoleType, QString> _roleStrMap;
};

} // namespace qv

#endif
