#ifndef QV_USERMGR_H
#define QV_USERMGR_H

#include <libbasics/singleton.h>
#include <libuseraccess/passfile.h>
#include <libuseraccess/user.h>

#include <QString>
#include <QStringList>

namespace qv {

// The process-wide user manager (SimpleSingleton<UserMgr>::instance(), destroyed after
// "UserAccess"): the users file with its accounts and login mode, the built-in default
// user and the logged user. GUI thread only. Failures of accounts are logged on
// "useraccess.usermgr" and thrown as qv::UserMgmtException; those of the file pass out
// as PassFile raises them.
class UserMgr : public SimpleSingleton<UserMgr>
{
public:
    UserMgr();
    ~UserMgr() override;

    void load();
    void save();
    bool autologin();
    // Sets the login mode and saves at once. When nothing was loaded yet, loads first so
    // the file keeps its accounts; a failed load (other than a missing file) writes nothing.
    void autologin(bool b);

    // The logged user: one record per process, empty until a login fills it.
    User& loggedUser();
    void loggedUser(const QString& login);
    void defaultLogin();

    // "default" gives the default user, other logins a user of the list.
    User& findUser(const QString& username);
    User& findUser(int id);
    void userList(QStringList& strlist);
    int nbUsers();
    // Refuses "default" and logins outside [A-Za-z0-9_-]{1,16} ("UMGR_ADD_BADLOGIN"), and
    // logins already in the list ("UMGR_ADD_EXISTS").
    void addUser(const User& usr);
    void deleteUser(const QString& name);
    void sort();
    void dumpDebug();

private:
    static User _loggedUser;
    PassFile _pfile;
    User* _defaultUser;
    bool _loaded;
};

} // namespace qv

#endif
