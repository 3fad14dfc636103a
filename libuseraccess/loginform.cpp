/*
 * Ends the login dialog as accepted or rejected and leaves checking the password to the caller.
 */
#include <libuseraccess/loginform.h>

namespace qv {

LoginForm::LoginForm(QWidget* parent, Qt::WindowFlags fl) : QDialog(parent, fl)
{
    setupUi(this);
    lineEditPassword->setFocus(Qt::OtherFocusReason);
    // These connections are matched by name at run time: after renaming a slot the code still
    // compiles, but the button does nothing.
    connect(pushButtonCancel, SIGNAL(clicked()), this, SLOT(pushButtonCancel_clicked()));
    connect(pushButtonOk, SIGNAL(clicked()), this, SLOT(pushButtonOk_clicked()));
}

LoginForm::~LoginForm() = default;

void LoginForm::pushButtonCancel_clicked() { reject(); }

void LoginForm::pushButtonOk_clicked() { accept(); }

} // namespace qv
