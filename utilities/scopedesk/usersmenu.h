#ifndef QV_SCOPEDESK_USERSMENU_H
#define QV_SCOPEDESK_USERSMENU_H

#include <QObject>
#include <QString>

class QAction;
class QMainWindow;
class QMenu;

namespace qv {

// The browser's "Users" menu. "Log in..." asks for a user of the users file through the
// login dialog, whatever the login mode; after a login the roles of `extraRoles` (the
// configuration's viewer_user_roles) are appended to the new user as at start, the menu
// follows the new roles and loggedUserChanged() is emitted; a cancelled login changes
// nothing. A disabled first entry tells who is logged in ("Logged in as <login>", or
// "Not logged in"). "Change password..." changes the logged user's password (only once
// someone is logged in). A logged user holding ROLE_ADMIN also gets "User management..." and the
// checkable "Log in automatically", the users file's login mode, read from the file each
// time the menu opens. Failures of the users file are shown in a box. GUI thread only.
class UsersMenu : public QObject
{
    Q_OBJECT
public:
    UsersMenu(QMainWindow& window, const QString& extraRoles);
    ~UsersMenu() override;

    QMenu* menu() const { return _menu; }
    QAction* loggedUserAction() const { return _who; }
    QAction* loginAction() const { return _login; }
    QAction* changePasswordAction() const { return _changePassword; }
    QAction* userManagementAction() const { return _manage; }
    QAction* autologinAction() const { return _autologin; }

    // Brings the entries in line with the logged user's roles.
    void followLoggedUser();
    // What the entries run.
    void logIn();
    void changePassword();
    void manageUsers();
    void setAutologin(bool on);

signals:
    void loggedUserChanged();

private:
    void _readLoginMode();
    void _warn(const QString& text);

    QMainWindow& _window;
    QString _extraRoles;
    QMenu* _menu = nullptr;
    QAction* _who = nullptr;
    QAction* _login = nullptr;
    QAction* _changePassword = nullptr;
    QAction* _manage = nullptr;
    QAction* _autologin = nullptr;
};

} // namespace qv

#endif
