/*
 * Keeps the palette bounds of the options dialog consistent while they switch between raw
 * intensities and intensities relative to the black level. The check box selects the scale, and
 * the spin ranges, values and hints move together. OK accepts only a lower bound below the upper
 * one.
 */
#include "rangedialogimpl.h"

#include "plughistoprobe.h"
#include "pluginguihistoprobe.h"

#include <libcontrols/dialogservice.h>

namespace qv {

const char* const INPUT_VALUE_CHECKING_MSG = "Enter value in the interval [%1; %2]";

RangeDialogImpl::RangeDialogImpl(PlugHistoProbe* plugin, QWidget* parent, bool modal, Qt::WindowFlags f)
    : QDialog(parent, f), _plugin(plugin)
{
    setModal(modal);
    setupUi(this);
    _setSpinRange(spinBins, 2, 2048, QString::fromLatin1(INPUT_VALUE_CHECKING_MSG));
    connect(checkBoxRaw, &QCheckBox::toggled, this, &RangeDialogImpl::optimizedToggled);
    connect(pushButtonOk, &QPushButton::clicked, this, &RangeDialogImpl::okClicked);
    connect(pushButtonCancel, &QPushButton::clicked, this, &RangeDialogImpl::cancelClicked);
}

RangeDialogImpl::~RangeDialogImpl() = default;

void RangeDialogImpl::_setSpinRange(QSpinBox* spin, int min, int max, const QString& hint)
{
    spin->setRange(min, max);
    const QString text = hint.arg(min).arg(max);
    spin->setToolTip(text);
    spin->setWhatsThis(text);
}

void RangeDialogImpl::_setSmartSpinValue(QSpinBox* spin, int value)
{
    // The black level and the check box have to be set before a bound is, as both decide the
    // shift. With a black level of 100 and the box checked, a raw 600 is shown as 500.
    const int s = checkBoxRaw->isChecked() ? _bl : 0;
    _setSpinRange(spin, _plugin->getPalCropMin() - s, _plugin->getPalCropMax() - s,
                  QString::fromLatin1(INPUT_VALUE_CHECKING_MSG));
    spin->setValue(value - s);
}

void RangeDialogImpl::optimizedToggled(bool on)
{
    const int d = on ? -_bl : _bl;
    // Both values are read first, since setRange clamps them. Going from [100; 1000] to [0; 900]
    // would cut an upper value of 1000 to 900, and the shift would then give 800 instead of 900.
    const int lower = spinLower->value();
    const int upper = spinUpper->value();
    const QString hint = QString::fromLatin1(INPUT_VALUE_CHECKING_MSG);
    _setSpinRange(spinLower, spinLower->minimum() + d, spinLower->maximum() + d, hint);
    _setSpinRange(spinUpper, spinUpper->minimum() + d, spinUpper->maximum() + d, hint);
    spinLower->setValue(lower + d);
    spinUpper->setValue(upper + d);
}

void RangeDialogImpl::okClicked()
{
    if (spinLower->value() < spinUpper->value()) {
        accept();
        return;
    }
    DialogService::instance()->warning(
        this, tr("Warning!"),
        tr("Lower value should be strictly less than upper value.\nPlease try with other values."), QMessageBox::Ok,
        QMessageBox::Ok);
    spinLower->setFocus();
    spinLower->selectAll();
}

void RangeDialogImpl::cancelClicked() { reject(); }

} // namespace qv
