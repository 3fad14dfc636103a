#ifndef QV_SUSPENSIONPROGRESSDIALOG_H
#define QV_SUSPENSIONPROGRESSDIALOG_H

#include <QProgressDialog>

namespace qv {

// A progress dialog for work that cannot stop at once: cancelling only asks. The Cancel
// button, the window's close button and Escape each emit canceled() once and leave the
// dialog up, so its owner can say the request is being processed; the dialog goes away
// when its owner calls closeDialog() (or hides it). It never shows itself: its owner shows
// it (a plain QProgressDialog would after minimumDuration, even when closed).
class SuspensionProgressDialog : public QProgressDialog
{
    Q_OBJECT
public:
    SuspensionProgressDialog(const QString& labelText, const QString& cancelButtonText, int minimum, int maximum,
                             QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // Hides the dialog, ending a modal run; nothing when hidden. The value, label and
    // cancellation state stay until reset().
    void closeDialog();

public slots:
    // Escape: a cancel request, the dialog stays.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
};

} // namespace qv

#endif
