#include <libuseraccess/usermgr.h>

#include <libjournal/logthrow.h>
#include <libsettings/configexception.h>
#include <libuseraccess/usermgmtexception.h>

#include <algorithm>

namespace qv {

namespace {

Logger* userMgrLogger() { return Logger::logger("useraccess.usermgr"); }

const QString kUserMgrDefaultLogin = QStringLiteral("default");

} // namespace

User UserMgr::_loggedUser;

UserMgr::UserMgr() : _defaultUser(User::createDefaultUser()), _loaded(false) {}

UserMgr::~UserMgr() { delete _defaultUser; }

void UserMgr::load()
{
    _loaded = false;
    _pfile.load();
    _loaded = true;
}

void UserMgr::save() { _pfile.save(); }

bool UserMgr::autologin() { return _pfile.loginMode() != 0; }

void UserMgr::autologin(bool b)
{
    if (!_loaded) {
        try {
            load();
        } catch (const ConfigException& e) {
            if (e.getCode() != QLatin1String("NO_USERS_FILE"))
                throw;
        }
    }
    _pfile.loginMode(b ? 1 : 0);
    save();
}

User& UserMgr::loggedUser() { return _loggedUser; }

void UserMgr::loggedUser(const QString& login) { _loggedUser = findUser(login); }

void UserMgr::defaultLogin() { _loggedUser = *_defaultUser; }

User& UserMgr::findUser(const QString& username)
{
    if (username == kUserMgrDefaultLogin)
        return *_defaultUser;
    for (User& u : _pfile)
        if (u.name() == username)
            return u;
    QV_THROW(UserMgmtException, userMgrLogger(), CONFIG, QStringLiteral("UMGR_FIND_ERR"),
             QStringLiteral("Error, cannot find user."), QString());
}

User& UserMgr::findUser(int id)
{
    if (id < 0 || id >= nbUsers())
        QV_THROW(UserMgmtException, userMgrLogger(), SOFTWARE, QStringLiteral("UMGR_FIND_BOUNDS"),
                 QStringLiteral("Internal error, user id out of range."), QString());
    return _pfile[std::size_t(id)];
}

void UserMgr::userList(QStringList& strlist)
{
    for (const User& u : _pfile)
        strlist << u.name();
}

int UserMgr::nbUsers() { return static_cast<int>(_pfile.size()); }

void UserMgr::addUser(const User& usr)
{
    if (!PassFile::isValidLogin(usr.name()))
        QV_THROW(UserMgmtException, userMgrLogger(), CONFIG, QStringLiteral("UMGR_ADD_BADLOGIN"),
                 QStringLiteral("Invalid login: 1 to 16 letters, digits, '_' or '-', and not \"default\"."), QString());
    for (const User& u : _pfile)
        if (u.name() == usr.name())
            QV_THROW(UserMgmtException, userMgrLogger(), CONFIG, QStringLiteral("UMGR_ADD_EXISTS"),
                     QStringLiteral("An user already has this login."), QString());
    _pfile.push_back(usr);
}

void UserMgr::deleteUser(const QString& name)
{
    for (auto it = _pfile.begin(); it != _pfile.end(); ++it) {
        if (it->name() == name) {
            _pfile.erase(it);
            return;
        }
    }
    QV_THROW(UserMgmtException, userMgrLogger(), CONFIG, QStringLiteral("UMGR_DEL_EXIST"),
             QStringLiteral("User does not exist, cannot remove."), QString());
}

void UserMgr::sort() { std::sort(_pfile.begin(), _pfile.end()); }

void UserMgr::dumpDebug()
{
    if (!userMgrLogger()->isDebugEnabled())
        return;
    for (const User& u : _pfile)
        userMgrLogger()->forceLog(LogLevel::getDebug(), SOFTWARE, QString(), QStringLiteral("user=[%1]").arg(u.name()),
                           QV_LOCATION);
}

} // namespace qv
