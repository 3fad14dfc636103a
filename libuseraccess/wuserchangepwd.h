#ifndef QV_WUSERCHANGEPWD_H
#define QV_WUSERCHANGEPWD_H

#include "ui_userchangepwdbase.h"

#include <QDialog>

namespace qv {

// The password change dialog: old password, new password and its check. No logic: OK
// accepts, Cancel rejects; the caller runs it and reads the fields.
class WUserChangePwd : public QDialog, public Ui::UserChangePwdBase
{
    Q_OBJECT
public:
    WUserChangePwd(QWidget* parent = nullptr, bool modal = false, Qt::WindowFlags fl = Qt::WindowFlags());
    ~WUserChangePwd() override;

private slots:
    void pushButtonCancel_clicked();
    void pushButtonOk_clicked();
};

} // namespace qv

#endif
