#include <libuseraccess/user.h>

#include <libjournal/logthrow.h>
#include <libsettings/configmgr.h>
#include <libuseraccess/passfile.h>
#include <libuseraccess/passwordhash.h>
#include <libuseraccess/usermgmtexception.h>

#include <QStringList>
#include <algorithm>

namespace qv {

namespace {

Logger* const s_log = Logger::logger("useraccess.user");

const RoleMapper& roleMap()
{
    static const RoleMapper mapper;
    return mapper;
}

} // namespace

User::User() = default;

bool User::hasRole(RoleType role) const
{
    return std::find(_roleList.begin(), _roleList.end(), role) != _roleList.end();
}

void User::addRole(RoleType role)
{
    if (!hasRole(role))
        _roleList.push_back(role);
}

void User::removeRole(RoleType r)
{
    _roleList.erase(std::remove(_roleList.begin(), _roleList.end(), r), _roleList.end());
}

void User::clearRoles() { _roleList.clear(); }

void User::clear()
{
    clearRoles();
    _name = QString();
    _password = QString();
}

void User::setRolesFromString(const QString& roleStr)
{
    const QStringList pieces = roleStr.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& piece : pieces)
        _roleList.push_back(roleMap()[piece.trimmed()]);
}

QString User::roleString() const
{
    const RoleMapper mapper;
    QString out;
    for (std::size_t i = 0; i < _roleList.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(',');
        out += mapper[_roleList[i]];
    }
    return out;
}

bool User::operator<(const User& u) const { return _name < u._name; }

User* User::createDefaultUser()
{
    User* user = new User;
    user->name(QStringLiteral("default"));
    try {
        user->setRolesFromString(SimpleSingleton<ConfigMgr>::instance()->configMain().defaultUserRoles());
    } catch (...) {
        delete user;
        throw;
    }
    return user;
}

User User::createUser(const QString& name, const QString& password)
{
    PassFile file;
    file.load();
    for (const User& u : file)
        if (u.name() == name && PasswordHash::verify(password, u.password()))
            return u;
    QV_THROW(UserMgmtException, s_log, SOFTWARE, QStringLiteral("USER_WRONGPASSWORD"),
             QStringLiteral("Wrong Login/Password, please retry."), QString());
}

} // namespace qv
