#include <libuseraccess/useraccess.h>

#include <libcontrols/dialogservice.h>
#include <libjournal/logthrow.h>
#include <libuseraccess/loginform.h>
#include <libuseraccess/passwordhash.h>
#include <libuseraccess/usermgmtexception.h>
#include <libuseraccess/usermgr.h>
#include <libuseraccess/wuserchangepwd.h>

#include <QApplication>
#include <QObject>

namespace qv {

namespace {

Logger* userAccessLogger() { return Logger::logger("useraccess.useraccess"); }

UserMgr* manager() { return SimpleSingleton<UserMgr>::instance(); }

void logLogin(const char* code, const QString& name)
{
    userAccessLogger()->log(LogLevel::getInfo(), USEREVENT, QString::fromLatin1(code), QStringLiteral("login=[%1]").arg(name),
                  QV_LOCATION);
}

bool askLogin(UserMgr* mgr, const QString& defaultSelectedLogin)
{
    QString defaultLogin = defaultSelectedLogin;
    for (;;) {
        LoginForm dialog(QApplication::activeWindow(), Qt::Window);
        dialog.setModal(true);
        QStringList names;
        mgr->userList(names);
        dialog.comboBoxLogin->insertItems(0, names);
        if (!defaultLogin.isEmpty() && names.contains(defaultLogin, Qt::CaseSensitive))
            dialog.comboBoxLogin->setCurrentIndex(
                dialog.comboBoxLogin->findText(defaultLogin, Qt::MatchExactly | Qt::MatchCaseSensitive));
        if (DialogService::instance()->execDialog(dialog) != QDialog::Accepted)
            return false;
        const QString login = dialog.comboBoxLogin->currentText();
        const QString typed = dialog.lineEditPassword->text();
        try {
            // Only users of the file log in here; the default user comes by auto-login.
            if (login == QLatin1String("default"))
                QV_THROW(UserMgmtException, userAccessLogger(), SOFTWARE, QStringLiteral("USERACCESS_WRONGPASSWORD"),
                         QStringLiteral("Bad login and password."), QString());
            const User user = mgr->findUser(login);
            if (PasswordHash::verify(typed, user.password())) {
                mgr->loggedUser(user.name());
                logLogin("LOGGED_USER", mgr->loggedUser().name());
                return true;
            }
            defaultLogin = login;
            QV_THROW(UserMgmtException, userAccessLogger(), SOFTWARE, QStringLiteral("USERACCESS_WRONGPASSWORD"),
                     QStringLiteral("Bad login and password."), QString());
        } catch (...) {
            DialogService::instance()->warning(&dialog, QStringLiteral("Error !"),
                                               QStringLiteral("You must enter a valid login and password."),
                                               QMessageBox::Ok, QMessageBox::NoButton);
        }
    }
}

} // namespace

UserAccess::UserAccess() = default;
UserAccess::~UserAccess() = default;

bool UserAccess::login(const QString& defaultSelectedLogin)
{
    UserMgr* mgr = manager();
    mgr->load();
    if (mgr->autologin()) {
        mgr->defaultLogin();
        logLogin("AUTOLOGGED_USER", mgr->loggedUser().name());
        return true;
    }
    return askLogin(mgr, defaultSelectedLogin);
}

bool UserAccess::loginByDialog(const QString& defaultSelectedLogin)
{
    UserMgr* mgr = manager();
    mgr->load();
    return askLogin(mgr, defaultSelectedLogin);
}

void UserAccess::userChangePassword()
{
    for (;;) {
        UserMgr* mgr = manager();
        User& logged = mgr->loggedUser();
        if (logged.name() == QLatin1String("default")) {
            DialogService::instance()->warning(QApplication::activeWindow(), QObject::tr("Warning !"),
                                               QObject::tr("The default user has no password.\n"), QMessageBox::Ok);
            return;
        }
        QString oldPassword;
        QString newPassword;
        QString verify;
        {
            WUserChangePwd dialog(QApplication::activeWindow(), true, Qt::WindowFlags());
            if (DialogService::instance()->execDialog(dialog) != QDialog::Accepted)
                return;
            oldPassword = dialog.lineEditOldPassword->text();
            newPassword = dialog.lineEditPassword->text();
            verify = dialog.lineEditVerify->text();
        }
        QString problem;
        if (!PasswordHash::verify(oldPassword, logged.password()))
            problem = QObject::tr("The old password is not correct.");
        else if (newPassword.isEmpty())
            problem = QObject::tr("The password field must not be void.");
        else if (newPassword != verify)
            problem = QObject::tr("Password and verification fields do not match.");
        else if (PasswordHash::hasForbiddenChar(newPassword))
            problem = QObject::tr("The password must not contain ':' or control characters.");
        if (!problem.isEmpty()) {
            DialogService::instance()->warning(QApplication::activeWindow(), QObject::tr("Error"), problem,
                                               QMessageBox::Ok);
            continue;
        }
        try {
            mgr->dumpDebug();
            const QString slot = PasswordHash::hash(newPassword);
            mgr->findUser(logged.name()).password(slot);
            // The next change in this session checks the new password.
            logged.password(slot);
            mgr->save();
        } catch (...) {
            userAccessLogger()->log(LogLevel::getWarning(), SOFTWARE, QStringLiteral("UPDATEPASSWORD"),
                          QStringLiteral("Error while updating password of login %1.").arg(logged.name()), QV_LOCATION);
            DialogService::instance()->warning(
                QApplication::activeWindow(), QObject::tr("Error"),
                QObject::tr("Error while updating your password. Please verify that your login has not been removed."),
                QMessageBox::Ok);
            return;
        }
        DialogService::instance()->information(QApplication::activeWindow(), QObject::tr("Change password"),
                                               QObject::tr("Your password has been changed."), QMessageBox::Ok);
        return;
    }
}

bool UserAccess::autologin() { return manager()->autologin(); }

void UserAccess::autologin(bool b) { manager()->autologin(b); }

User* UserAccess::loggedUser() { return &manager()->loggedUser(); }

} // namespace qv
