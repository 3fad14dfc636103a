#ifndef QV_RANGEDIALOGIMPL_H
#define QV_RANGEDIALOGIMPL_H

#include "ui_rangedialog.h"

#include <QDialog>

namespace qv {

class PlugHistoProbe;

// Hint of the range spin boxes: %1 minimum, %2 maximum.
extern const char* const INPUT_VALUE_CHECKING_MSG;

// The histogram options: statistics shown, bins, palette window bounds and, for experts,
// fibre or pixel histogram. While "Optimized histogram" is checked the bounds are shown
// relative to the black level.
class RangeDialogImpl : public QDialog, public Ui::RangeDialog
{
    Q_OBJECT
public:
    RangeDialogImpl(PlugHistoProbe* plugin, QWidget* parent, bool modal, Qt::WindowFlags f);
    ~RangeDialogImpl() override;

    void setBlackLevel(int bl) { _bl = bl; }
    void setSmartLowerSpinValue(int value) { _setSmartSpinValue(spinLower, value); }
    void setSmartUpperSpinValue(int value) { _setSmartSpinValue(spinUpper, value); }

public slots:
    void optimizedToggled(bool on);
    void okClicked();
    void cancelClicked();

private:
    void _setSpinRange(QSpinBox* spin, int min, int max, const QString& hint);
    void _setSmartSpinValue(QSpinBox* spin, int value);

    PlugHistoProbe* _plugin;
    int _bl = 0;
};

} // namespace qv

#endif
