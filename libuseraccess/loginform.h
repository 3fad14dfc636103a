#ifndef QV_LOGINFORM_H
#define QV_LOGINFORM_H

#include "ui_baseformlogin.h"

#include <QDialog>

namespace qv {

// The login dialog: a list of logins and a password field. No logic: OK accepts,
// Cancel rejects; the caller fills, runs and reads it.
class LoginForm : public QDialog, public Ui::BaseFormLogin
{
    Q_OBJECT
public:
    LoginForm(QWidget* parent = nullptr, Qt::WindowFlags fl = Qt::WindowFlags());
    ~LoginForm() override;

public slots:
    void pushButtonCancel_clicked();
    void pushButtonOk_clicked();
};

} // namespace qv

#endif
