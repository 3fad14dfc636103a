#ifndef QV_USER_H
#define QV_USER_H

#include <libuseraccess/rolemapper.h>

#include <QString>
#include <vector>

namespace qv {

// One account: login, password slot (as the users file holds it: a PBKDF2 hash, or a
// clear password from an older file, see PasswordHash) and the ordered role list.
// A plain value; the role string is the role names joined by "," in list order.
class User
{
public:
    User();
    User(const User&) = default;
    User& operator=(const User&) = default;

    const QString& name() const { return _name; }
    void name(const QString& str) { _name = str; }
    const QString& password() const { return _password; }
    void password(const QString& passwd) { _password = passwd; }

    const std::vector<RoleType>& getRoleList() const { return _roleList; }
    bool hasRole(RoleType role) const;
    // Appends the role unless it is held.
    void addRole(RoleType role);
    // Removes every occurrence of the role.
    void removeRole(RoleType r);
    void clearRoles();
    void clear();

    // Appends the roles the string names, repeats included; pieces are trimmed, empty
    // pieces skipped. An unknown name raises "RM_OP_BADROLE"; earlier roles stay appended.
    void setRolesFromString(const QString& roleStr);
    // Raises "RM_OP_BADROLE2" for a value outside the role table.
    QString roleString() const;

    // By login, UTF-16 code units, case-sensitive.
    bool operator<(const User& u) const;

    // The built-in "default" user: no password, the roles of the setting
    // default_user_roles of section "main" (none as shipped). The caller owns it.
    static User* createDefaultUser();

    // The users file's account with this login whose password slot accepts `password`;
    // only users of the file count. Raises qv::UserMgmtException "USER_WRONGPASSWORD".
    static User createUser(const QString& name, const QString& password);

private:
    QString _name;
    QString _password;
    std::vector<RoleType> _roleList;
};

} // namespace qv

#endif
