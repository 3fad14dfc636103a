#include <libuseraccess/usermgrmediator.h>

#include <libcontrols/dialogservice.h>
#include <libuseraccess/formedituser.h>
#include <libuseraccess/formviewusers.h>
#include <libuseraccess/passwordhash.h>
#include <libuseraccess/usermgmtexception.h>
#include <libuseraccess/usermgr.h>

#include <QApplication>

namespace qv {

namespace {

UserMgr& mgr() { return *SimpleSingleton<UserMgr>::instance(); }

void warn(QWidget* parent, const QString& text)
{
    DialogService::instance()->warning(parent, QObject::tr("Warning!"), text, QMessageBox::Ok, QMessageBox::NoButton);
}

const int kMaxPasswordLength = 32;

} // namespace

UserMgrMediator::UserMgrMediator() { mgr().load(); }

UserMgrMediator::~UserMgrMediator()
{
    delete _formEdit;
    delete _formView;
}

void UserMgrMediator::_ensureView(bool fill)
{
    if (_formView)
        return;
    _formView = new FormViewUsers(this, QApplication::activeWindow(), true);
    if (fill)
        fillUserList();
}

void UserMgrMediator::_ensureEdit()
{
    _ensureView(true);
    if (!_formEdit)
        _formEdit = new FormEditUser(this, _formView);
}

void UserMgrMediator::displayUserSelectForm()
{
    if (!mgr().loggedUser().hasRole(ROLE_ADMIN)) {
        warn(QApplication::activeWindow(), QObject::tr("Only an administrator can manage users."));
        return;
    }
    _ensureView(true);
    DialogService::instance()->execDialog(*_formView);
}

void UserMgrMediator::fillUserList()
{
    QStringList logins;
    mgr().userList(logins);
    _ensureView(false);
    _formView->userListBox->clear();
    _formView->userListBox->addItems(logins);
}

void UserMgrMediator::editUser()
{
    _ensureEdit();
    const QList<QListWidgetItem*> selected = _formView->userListBox->selectedItems();
    if (selected.size() != 1) {
        warn(_formView, QObject::tr("Please choose a user from the list."));
        return;
    }
    const QString login = selected.front()->text();
    _formEdit->setWindowTitle(QStringLiteral("Edit user"));
    const User& user = mgr().findUser(login);
    _formEdit->lineEditLogin->setText(user.name());
    _formEdit->lineEditLogin->setReadOnly(true);
    // The stored slot is a hash: nothing of it is shown; empty fields keep it.
    _formEdit->lineEditPassword->clear();
    _formEdit->lineEditCheckPassword->clear();
    _formEdit->checkAdmin_2->setChecked(user.hasRole(ROLE_ADMIN));
    _formEdit->checkAdmin_2->setEnabled(login != mgr().loggedUser().name());
    _formEdit->execmode(MODE_EDIT);
    _formEdit->lineEditLogin->setFocus();
}

void UserMgrMediator::addUser()
{
    _ensureEdit();
    _formEdit->setWindowTitle(QStringLiteral("Add user"));
    _formEdit->lineEditLogin->clear();
    _formEdit->lineEditLogin->setReadOnly(false);
    _formEdit->lineEditPassword->clear();
    _formEdit->lineEditCheckPassword->clear();
    _formEdit->checkAdmin_2->setEnabled(true);
    _formEdit->checkAdmin_2->setChecked(false);
    _formEdit->execmode(MODE_ADD);
    _formEdit->lineEditLogin->setFocus();
}

void UserMgrMediator::editUserCommit()
{
    _ensureEdit();
    FormEditUser* form = _formEdit;
    const FormEditMode mode = form->mode();
    const QString login = form->lineEditLogin->text();
    const QString password = form->lineEditPassword->text();
    const QString check = form->lineEditCheckPassword->text();
    const bool keepPassword = mode == MODE_EDIT && password.isEmpty() && check.isEmpty();

    auto refuse = [form](const QString& text, QLineEdit* focus, bool emptyPasswords) {
        warn(form, text);
        if (emptyPasswords) {
            form->lineEditPassword->clear();
            form->lineEditCheckPassword->clear();
        }
        focus->setFocus();
    };
    if (login.isEmpty())
        return refuse(QObject::tr("Login can't be blank. Please enter a login."), form->lineEditLogin, true);
    if (password.size() > kMaxPasswordLength)
        return refuse(QObject::tr("The password is too long. Please enter a password with less than 32 characters."),
                      form->lineEditPassword, true);
    if (password != check)
        return refuse(QObject::tr("Please enter the same password in the 'Password' and 'Check password' fields."),
                      form->lineEditPassword, true);
    if (password.isEmpty() && !keepPassword)
        return refuse(QObject::tr("Password can't be blank. Please enter a password."), form->lineEditPassword, true);
    if (PasswordHash::hasForbiddenChar(password))
        return refuse(QObject::tr("The password must not contain ':' or control characters."), form->lineEditPassword,
                      true);

    try {
        if (mode == MODE_ADD) {
            // A new login is the normal case here: asked without a not-found error in the log.
            QStringList logins;
            mgr().userList(logins);
            if (login == QLatin1String("default") || logins.contains(login))
                return refuse(QObject::tr("This login already exists, please choose another one."), form->lineEditLogin,
                              false);
            User user;
            user.name(login);
            mgr().addUser(user);
            fillUserList();
        }
        User& user = mgr().findUser(login);
        if (!keepPassword)
            user.password(PasswordHash::hash(password));
        user.clearRoles();
        if (form->checkAdmin_2->isChecked())
            user.addRole(ROLE_ADMIN);
    } catch (const BaseException& e) {
        warn(form, e.msg());
        return;
    }
    form->hide();
    mgr().sort();
    fillUserList();
}

void UserMgrMediator::editUserCancel()
{
    _ensureEdit();
    _formEdit->hide();
}

void UserMgrMediator::deleteUser()
{
    if (!_formView)
        return;
    const QList<QListWidgetItem*> selected = _formView->userListBox->selectedItems();
    if (selected.size() != 1) {
        warn(_formView, QObject::tr("Please choose a user from the list."));
        return;
    }
    const QString login = selected.front()->text();
    if (login == mgr().loggedUser().name()) {
        warn(_formView, QObject::tr("Cannot remove the user who is currently logged in."));
        return;
    }
    if (DialogService::instance()->warning(
            _formView, QObject::tr("Warning!"), QObject::tr("You are about to remove a user, please confirm."),
            QMessageBox::Cancel | QMessageBox::Ok, QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    try {
        mgr().deleteUser(mgr().findUser(login).name());
    } catch (const BaseException& e) {
        warn(_formView, e.msg());
        return;
    }
    mgr().sort();
    fillUserList();
}

void UserMgrMediator::Commit() { mgr().save(); }

} // namespace qv
