#ifndef QV_PROGRESSDIALOGPERCENTUPDATE_H
#define QV_PROGRESSDIALOGPERCENTUPDATE_H

#include <QProgressDialog>

namespace qv {

// A progress dialog fed with fractions done (0 to 1) mapped onto its range; the bar moves
// only when the mapped value changes, so a modal dialog processes events once per step,
// not once per report. With _forceAccept (true after construction) the dialog neither
// resets nor closes itself at the maximum: it ends when its owner closes or destroys it,
// and wasCanceled() keeps telling whether the user pressed Cancel.
class ProgressDialogPercentUpdate : public QProgressDialog
{
    Q_OBJECT
public:
    ProgressDialogPercentUpdate(const QString& labelText, const QString& cancelButtonText, int minimum, int maximum,
                                QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    bool forceAccept() const { return _forceAccept; }
    void setForceAccept(bool on);

public slots:
    // Fractions outside 0..1 are clamped; NaN counts as 0.
    void setValueByPercent(float fraction);

protected:
    bool _forceAccept = true;
};

} // namespace qv

#endif
