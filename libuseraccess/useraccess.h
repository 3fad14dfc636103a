#ifndef QV_USERACCESS_H
#define QV_USERACCESS_H

#include <libbasics/singleton.h>
#include <libuseraccess/user.h>

#include <QString>

namespace qv {

// Entry point of the users library (SimpleSingleton<UserAccess>::instance()): the
// login, the logged user, the auto-login mode and the password change. Dialogs and
// boxes go through qv::DialogService. GUI thread only.
class UserAccess : public SimpleSingleton<UserAccess>
{
public:
    UserAccess();
    ~UserAccess() override;

    // Loads the users file; in auto-login mode logs the default user in at once,
    // otherwise asks for a user of the file until one gives its password (true) or the
    // dialog is cancelled (false). File failures reach the caller.
    bool login(const QString& defaultSelectedLogin);
    // The same without the auto-login: always asks through the login dialog (a user who
    // wants to change who is logged in).
    bool loginByDialog(const QString& defaultSelectedLogin);
    // Asks for the old and the new password until they pass the checks or the dialog is
    // cancelled; a saved change is confirmed in an information box.
    void userChangePassword();
    bool autologin();
    void autologin(bool b);
    // Never null; shared by every caller.
    User* loggedUser();
};

// The name some callers use for the same singleton.
using Rorazaveve = UserAccess;

} // namespace qv

#endif
