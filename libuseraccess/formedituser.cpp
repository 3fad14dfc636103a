/*
 * Passes the OK and Cancel clicks of the user dialog on to the mediator; neither slot calls
 * accept() or reject() itself, so a click alone does not close the dialog.
 */
#include <libuseraccess/formedituser.h>

#include <libcontrols/dialogservice.h>
#include <libsettings/configmgr.h>
#include <libuseraccess/usermgrmediator.h>

#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace qv {

FormEditUser::FormEditUser(UserMgrMediator* mediator, QWidget* parent, Qt::WindowFlags fl)
    : QDialog(parent, fl), _mediator(mediator)
{
    setModal(true);
    setupUi(this);
    connect(pushButtonOk, &QPushButton::clicked, this, &FormEditUser::pushButtonOk_clicked);
    connect(pushButtonCancel, &QPushButton::clicked, this, &FormEditUser::pushButtonCancel_clicked);
    // To the validator an empty field is an unfinished entry, which does not stop a click on OK,
    // so the commit can meet an empty login.
    lineEditLogin->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[A-Z0-9_-]{1,16}"), QRegularExpression::CaseInsensitiveOption), this));
    // Asking exists() first lets the dialog be built without a ConfigMgr; the name is then empty.
    const QString appName = SimpleSingleton<ConfigMgr>::exists()
                                ? SimpleSingleton<ConfigMgr>::instance()->configApplication.appName()
                                : QString();
    textLabel1_2->setText(tr("Allow user to administer %1").arg(appName, 0, QLatin1Char(' ')));
}

void FormEditUser::execmode(FormEditMode mode)
{
    // Set before the dialog runs, so that mode() is right while it is open.
    _mode = mode;
    DialogService::instance()->execDialog(*this);
}

void FormEditUser::pushButtonOk_clicked() { _mediator->editUserCommit(); }
void FormEditUser::pushButtonCancel_clicked() { _mediator->editUserCancel(); }

} // namespace qv
