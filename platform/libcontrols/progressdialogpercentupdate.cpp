/*
 * Maps a reported fraction to a rounded step of the dialog's range and ties Qt's auto-reset and
 * auto-close to one flag.
 */
#include <libcontrols/progressdialogpercentupdate.h>

#include <cmath>

namespace qv {

ProgressDialogPercentUpdate::ProgressDialogPercentUpdate(const QString& labelText, const QString& cancelButtonText,
                                                         int minimum, int maximum, QWidget* parent,
                                                         Qt::WindowFlags flags)
    : QProgressDialog(labelText, cancelButtonText, minimum, maximum, parent, flags)
{
    // Needed although the flag starts true: Qt has auto-reset and auto-close on by default.
    setForceAccept(true);
}

void ProgressDialogPercentUpdate::setForceAccept(bool on)
{
    _forceAccept = on;
    setAutoReset(!on);
    setAutoClose(!on);
}

void ProgressDialogPercentUpdate::setValueByPercent(float fraction)
{
    // Negated so that NaN, for which > is false, also becomes 0.
    if (!(fraction > 0.0f))
        fraction = 0.0f;
    else if (fraction > 1.0f)
        fraction = 1.0f;
    const int steps = maximum() - minimum();
    // Rounds to the nearest step: 0.25 of 10..20 gives floor(2.5 + 0.5) = 3, so 13.
    const int value = minimum() + static_cast<int>(std::floor(double(fraction) * steps + 0.5));
    if (value != this->value())
        setValue(value);
}

} // namespace qv
