/*
 * Turns the button clicks of the user list dialog into mediator calls; OK also closes the dialog,
 * but not before Commit() has returned without throwing.
 */
#include <libuseraccess/formviewusers.h>

#include <libbasics/baseexception.h>
#include <libcontrols/dialogservice.h>
#include <libuseraccess/usermgrmediator.h>

namespace qv {

FormViewUsers::FormViewUsers(UserMgrMediator* mediator, QWidget* parent, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl), _mediator(mediator)
{
    setModal(modal);
    setupUi(this);
    connect(pushButtonEdit, &QPushButton::clicked, this, &FormViewUsers::pushButtonEdit_clicked);
    connect(pushButtonAdd, &QPushButton::clicked, this, &FormViewUsers::pushButtonAdd_clicked);
    connect(pushButtonDelete, &QPushButton::clicked, this, &FormViewUsers::pushButtonDelete_clicked);
    connect(pushButtonOk, &QPushButton::clicked, this, &FormViewUsers::pushButtonOk_clicked);
}

void FormViewUsers::pushButtonEdit_clicked() { _mediator->editUser(); }
void FormViewUsers::pushButtonAdd_clicked() { _mediator->addUser(); }
void FormViewUsers::pushButtonDelete_clicked() { _mediator->deleteUser(); }
void FormViewUsers::pushButtonCancel_clicked() { reject(); }

void FormViewUsers::pushButtonOk_clicked()
{
    try {
        // Must stay ahead of accept(): the caller then sees this slot accept only after a commit
        // that did not throw. Only a BaseException becomes a warning here; other types leave the
        // slot.
        _mediator->Commit();
    } catch (const BaseException& e) {
        // QObject::tr looks the title up in the QObject translation context; a plain tr() would
        // search under this class instead.
        DialogService::instance()->warning(this, QObject::tr("Warning!"), e.msg());
        return;
    }
    accept();
}

} // namespace qv
