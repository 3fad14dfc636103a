#include <libuseraccess/wuserchangepwd.h>

namespace qv {

WUserChangePwd::WUserChangePwd(QWidget* parent, bool modal, Qt::WindowFlags fl) : QDialog(parent, fl)
{
    setModal(modal);
    setupUi(this);
}

WUserChangePwd::~WUserChangePwd() = default;

void WUserChangePwd::pushButtonCancel_clicked() { reject(); }

void WUserChangePwd::pushButtonOk_clicked() { accept(); }

} // namespace qv
