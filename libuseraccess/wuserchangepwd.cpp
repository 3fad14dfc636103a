#include <libuseraccess/wuserchangepwd.h>

namespace qv {

WUserChangePwd::WUserChangePwd(QWidget* parent, bool modal, Qt::WindowFlags fl) : QDialog(parent, fl)
{
    setModal(modal);
    setupUi(this);
    // The button comes first in the form: typing must go to the old password at once.
    lineEditOldPassword->setFocus(Qt::OtherFocusReason);
}

WUserChangePwd::~WUserChangePwd() = default;

void WUserChangePwd::pushButtonCancel_clicked() { reject(); }

void WUserChangePwd::pushButtonOk_clicked() { accept(); }

} // namespace qv
