#include <libcontrols/suspensionprogressdialog.h>

#include <libcontrols/dialogservice.h>

#include <QCloseEvent>

namespace qv {

SuspensionProgressDialog::SuspensionProgressDialog(const QString& labelText, const QString& cancelButtonText,
                                                   int minimum, int maximum, QWidget* parent, Qt::WindowFlags flags)
    : QProgressDialog(labelText, cancelButtonText, minimum, maximum, parent, flags)
{
    // canceled() no longer resets and hides the dialog: its owner decides when it goes.
    disconnect(this, SIGNAL(canceled()), this, SLOT(cancel()));
    disconnect(this, &QProgressDialog::canceled, this, &QProgressDialog::cancel);
    // Neither the construction timer nor setValue() ever show it.
    DialogService::holdProgress(*this);
}

void SuspensionProgressDialog::closeDialog()
{
    if (isVisible())
        QDialog::done(QDialog::Rejected);
}

void SuspensionProgressDialog::reject() { emit canceled(); }

void SuspensionProgressDialog::closeEvent(QCloseEvent* event)
{
    // Only a visible dialog's close is a request; hiding (closeDialog, hide) goes through
    // setVisible, not here.
    event->ignore();
    if (isVisible())
        emit canceled();
}

} // namespace qv
