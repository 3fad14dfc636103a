#ifndef QV_FORMEDITUSER_H
#define QV_FORMEDITUSER_H

#include "ui_baseformedituser.h"

#include <QDialog>

namespace qv {

class UserMgrMediator;

enum FormEditMode
{
    MODE_EDIT = 0,
    MODE_ADD = 1
};

// The user edit dialog: login, password, its check and the administrator right. No logic:
// OK and Cancel call the mediator, which fills, runs and reads it.
class FormEditUser : public QDialog, public Ui::BaseFormEditUser
{
    Q_OBJECT
public:
    FormEditUser(UserMgrMediator* mediator, QWidget* parent = nullptr, Qt::WindowFlags fl = Qt::WindowFlags());

    // Stores the mode and runs the dialog modally (through the dialog service).
    void execmode(FormEditMode mode);
    FormEditMode mode() const { return _mode; }

public slots:
    virtual void pushButtonOk_clicked();
    virtual void pushButtonCancel_clicked();

private:
    UserMgrMediator* _mediator;
    FormEditMode _mode = MODE_EDIT;
};

} // namespace qv

#endif
