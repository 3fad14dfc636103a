#ifndef QV_FORMVIEWUSERS_H
#define QV_FORMVIEWUSERS_H

#include "ui_baseformviewusers.h"

#include <QDialog>

namespace qv {

class UserMgrMediator;

// The user list dialog. No logic: each button calls one mediator operation; the mediator
// fills and reads the widgets.
class FormViewUsers : public QDialog, public Ui::BaseFormViewUsers
{
    Q_OBJECT
public:
    FormViewUsers(UserMgrMediator* mediator, QWidget* parent = nullptr, bool modal = false,
                  Qt::WindowFlags fl = Qt::WindowFlags());

public slots:
    virtual void pushButtonEdit_clicked();
    virtual void pushButtonAdd_clicked();
    virtual void pushButtonDelete_clicked();
    virtual void pushButtonCancel_clicked();
    // Writes the users file, then accepts; a failed write is shown and the dialog stays open.
    virtual void pushButtonOk_clicked();

private:
    UserMgrMediator* _mediator;
};

} // namespace qv

#endif
