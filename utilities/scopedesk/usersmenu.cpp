/*
 * Builds the "Users" menu on a window's menu bar and runs its entries against the shared user
 * access and user manager singletons. A triggered action goes to its method, which calls the
 * library and turns a BaseException from login, management or the login mode into a warning box.
 * The logged user is not stored here but asked for when needed, so after its roles change
 * followLoggedUser() has to run before the entries match.
 */
#include "usersmenu.h"

#include <libbasics/baseexception.h>
#include <libcontrols/dialogservice.h>
#include <libuseraccess/useraccess.h>
#include <libuseraccess/usermgr.h>
#include <libuseraccess/usermgrmediator.h>

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalBlocker>

namespace qv {

namespace {

// Nobody logged in is a user with an empty name, not a missing one.
User& loggedUser() { return *SimpleSingleton<UserAccess>::instance()->loggedUser(); }

} // namespace

// The window becomes the QObject parent, so it deletes this object and the reference to it stays
// valid meanwhile.
UsersMenu::UsersMenu(QMainWindow& window, const QString& extraRoles)
    : QObject(&window), _window(window), _extraRoles(extraRoles)
{
    _menu = window.menuBar()->addMenu(QStringLiteral("&Users"));
    _menu->setObjectName(QStringLiteral("usersMenu"));
    _who = _menu->addAction(QString());
    _who->setObjectName(QStringLiteral("loggedUserAction"));
    _who->setEnabled(false);
    _menu->addSeparator();
    _login = _menu->addAction(QStringLiteral("&Log in..."));
    _login->setObjectName(QStringLiteral("loginAction"));
    _changePassword = _menu->addAction(QStringLiteral("&Change password..."));
    _changePassword->setObjectName(QStringLiteral("changePasswordAction"));
    _menu->addSeparator();
    _manage = _menu->addAction(QStringLiteral("User &management..."));
    _manage->setObjectName(QStringLiteral("userManagementAction"));
    _autologin = _menu->addAction(QStringLiteral("Log in &automatically"));
    _autologin->setObjectName(QStringLiteral("autologinAction"));
    _autologin->setCheckable(true);

    connect(_login, &QAction::triggered, this, [this]() { logIn(); });
    connect(_changePassword, &QAction::triggered, this, [this]() { changePassword(); });
    connect(_manage, &QAction::triggered, this, [this]() { manageUsers(); });
    // triggered() comes from a user's choice and not from setChecked(), so showing the mode never
    // writes it back.
    connect(_autologin, &QAction::triggered, this, [this](bool on) { setAutologin(on); });
    connect(_menu, &QMenu::aboutToShow, this, [this]() { _readLoginMode(); });
    // Last, because it touches entries that must exist by now; it also gives the first one its
    // text.
    followLoggedUser();
}

UsersMenu::~UsersMenu() = default;

void UsersMenu::followLoggedUser()
{
    const User& user = loggedUser();
    // A single '&' would mark a shortcut in the menu text.
    const QString shown = QString(user.name()).replace(QLatin1Char('&'), QStringLiteral("&&"));
    _who->setText(shown.isEmpty() ? QObject::tr("Not logged in") : QObject::tr("Logged in as %1").arg(shown));
    const bool admin = user.hasRole(ROLE_ADMIN);
    _manage->setVisible(admin);
    _autologin->setVisible(admin);
    // Nobody to change a password for before a login.
    _changePassword->setEnabled(!user.name().isEmpty());
}

void UsersMenu::logIn()
{
    UserAccess* access = SimpleSingleton<UserAccess>::instance();
    try {
        if (!access->loginByDialog(loggedUser().name()))
            return;
        // The user is fetched again after the login. The extra roles must be added before the menu
        // follows: an admin with "support" configured ends up with both.
        loggedUser().setRolesFromString(_extraRoles);
    } catch (const BaseException& e) {
        _warn(e.msg());
        return;
    }
    followLoggedUser();
    // Emitted last, so receivers find the new roles and an updated menu.
    emit loggedUserChanged();
}

void UsersMenu::changePassword() { SimpleSingleton<UserAccess>::instance()->userChangePassword(); }

void UsersMenu::manageUsers()
{
    try {
        UserMgrMediator mediator;
        mediator.displayUserSelectForm();
    } catch (const BaseException& e) {
        _warn(e.msg());
    }
}

void UsersMenu::setAutologin(bool on)
{
    try {
        SimpleSingleton<UserAccess>::instance()->autologin(on);
    } catch (const BaseException& e) {
        _warn(e.msg());
    }
    // Runs after success and failure alike. Qt has already flipped the check mark, so a failed
    // write is undone on screen by showing what the file holds.
    _readLoginMode();
}

void UsersMenu::_readLoginMode()
{
    // The entry is hidden without the admin role, so the file is not read.
    if (!loggedUser().hasRole(ROLE_ADMIN))
        return;
    bool on = false;
    try {
        UserMgr* mgr = SimpleSingleton<UserMgr>::instance();
        // Loads first, so that a mode changed in the file since the last read is seen.
        mgr->load();
        on = mgr->autologin();
    } catch (const BaseException&) {
        // No readable users file: no automatic login either.
    }
    // Keeps this display update from reaching listeners as if the user had switched the mode.
    const QSignalBlocker block(_autologin);
    _autologin->setChecked(on);
}

void UsersMenu::_warn(const QString& text)
{
    DialogService::instance()->warning(&_window, QObject::tr("Warning!"), text);
}

} // namespace qv
