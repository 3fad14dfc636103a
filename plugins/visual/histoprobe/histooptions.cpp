// The options dialog's logic: proposal, checks and application of the choice.
#include "plughistoprobe.h"
#include "pluginguihistoprobe.h"
#include "rangedialogimpl.h"
#include "wpophistoimpl.h"

#include <libaddonapi/plugininterface.h>
#include <libbasics/qvpalette.h>
#include <libcontrols/dialogservice.h>

#include <QApplication>
#include <cmath>
#include <cstdio>

namespace qv {

namespace {

// Halves go up for negative values too: 2.5 gives 3 and -2.5 gives -2, where a plain cast would
// cut both towards zero.
int roundHalfUp(double v) { return int(std::floor(v + 0.5)); }

void printLine(const QString& text)
{
    std::printf("%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
}

} // namespace

// Works on a local copy of the palette and hands it to the host only once the entered bounds have
// passed the checks, so this method changes no palette, flag or bin count when the dialog is
// cancelled or the bounds are refused.
void PlugHistoProbe::rangeDialog()
{
    if (!_whisto)
        return;
    QvPalette pal(_parent->getPalette());
    int m = pal._cropMinInt;
    int M = pal._cropMaxInt;
    // Without two distinct end nodes and a crop range there is no window to move.
    if (pal._nodes.size() < 2 || pal._nodes.front()._val == pal._nodes.back()._val || M == m) {
        _displayWarningMsg(tr("The palette has no window to adjust."));
        return;
    }
    // Node values are fractions of the crop range: with a range of 100 to 300, end nodes at 0.25
    // and 0.75 are proposed as 150 and 250.
    const int r = M - m;
    const int L0 = m + roundHalfUp(double(r) * double(pal._nodes.front()._val));
    const int U0 = m + roundHalfUp(double(r) * double(pal._nodes.back()._val));

    RangeDialogImpl dialog(this, _whisto, true, Qt::WindowFlags());
    dialog.setBlackLevel(_parent->getBlackLevel());
    {
        // The blocker lives only in this small scope, so the preset raises no signal while the
        // user's own clicks on the box still do.
        const QSignalBlocker block(dialog.checkBoxRaw);
        dialog.checkBoxRaw->setChecked(_useFiber);
    }
    dialog.checkBoxMean->setChecked(_useMean);
    dialog.checkBoxStd->setChecked(_useStd);
    dialog.checkBoxMedian->setChecked(_useMedian);
    dialog.checkBoxMin->setChecked(_useMin);
    dialog.checkBoxMax->setChecked(_useMax);
    dialog.checkBoxQuartile->setChecked(_useQuartile);
    dialog.checkBoxCount->setChecked(_useCount);
    dialog.checkBoxWindowed->setChecked(_useWindowed);
    dialog.setSmartLowerSpinValue(L0);
    dialog.setSmartUpperSpinValue(U0);
    dialog.spinBins->setValue(int(_nbBins));
    const bool expert = _parent->expertPrivilegesEnabled();
    if (!expert)
        dialog.checkBoxRaw->hide();
    if (DialogService::instance()->execDialog(dialog) != QDialog::Accepted)
        return;

    const bool o = dialog.checkBoxRaw->isChecked();
    int L = dialog.spinLower->value();
    int U = dialog.spinUpper->value();
    const int n = dialog.spinBins->value();
    // A checked box means fiber mode, where the entered bounds count from the black level. Crop
    // values do not, so the level is added back: 1000 with a black level of 400 becomes 1400.
    if (o) {
        const int bl = _parent->getBlackLevel();
        L += bl;
        U += bl;
    }

    if (!expert) {
        QString line;
        if (L < m)
            line = tr("Lower value is below minimum palette range\n");
        if (U > M)
            line = tr("Upper value is above maximum palette range\n");
        if (!line.isEmpty()) {
            const QString text = tr("Your values seem to be wrong:\n") + line + tr("Please try with other values.\n");
            printLine(text);
            _displayWarningMsg(tr(text.toLatin1().constData()));
            return;
        }
    } else {
        QString line;
        bool refused = false;
        if (L < -2000) {
            line = tr("Lower value is below -2000.\n");
            refused = true;
        }
        if (U > 65535) {
            line = tr("Upper value is above 65535.\n");
            refused = true;
        }
        // Experts may go past the crop range, which then grows to fit: entering 50 with a range of
        // 100 to 300 makes it 50 to 300. Only local values change until the refusal check below.
        if (L < m) {
            m = L;
            line = tr("Lower value is below minimum palette range. Changing palette range accordingly.\n");
        }
        if (U > M) {
            M = U;
            line = tr("Upper value is above maximum palette range. Changing palette range accordingly.\n");
        }
        if (!line.isEmpty()) {
            printLine(line);
            _displayWarningMsg(tr(line.toLatin1().constData()));
        }
        if (refused)
            return;
        pal._cropMinInt = m;
        pal._cropMaxInt = M;
    }

    // Move the window: new end positions, interior nodes linearly between them.
    const float rr = float(M - m);
    // The old ends are read before the loop overwrites them. If the ends move from 0.25 and 0.75
    // to 0.1 and 0.9, a node at 0.375 goes to 0.1 + 0.125 * 0.8 / 0.5 = 0.3.
    const float f0 = pal._nodes.front()._val;
    const float l0 = pal._nodes.back()._val;
    const float f = float(L - m) / rr;
    const float l = float(U - m) / rr;
    for (PalNode& node : pal._nodes)
        node._val = l0 - f0 > 0.0f ? f + (node._val - f0) * (l - f) / (l0 - f0) : f;
    // Sets both ends exactly, free of the rounding in the interpolation above.
    pal._nodes.front()._val = f;
    pal._nodes.back()._val = l;

    _useFiber = o;
    _useMean = dialog.checkBoxMean->isChecked();
    _useStd = dialog.checkBoxStd->isChecked();
    _useMedian = dialog.checkBoxMedian->isChecked();
    _useMin = dialog.checkBoxMin->isChecked();
    _useMax = dialog.checkBoxMax->isChecked();
    _useQuartile = dialog.checkBoxQuartile->isChecked();
    _useCount = dialog.checkBoxCount->isChecked();
    _useWindowed = dialog.checkBoxWindowed->isChecked();
    // The columns follow the flags just stored and must be rebuilt before _setHisto writes its
    // rows into them by position.
    _setListViewColumns();
    _blackLevel = _useFiber ? _parent->getBlackLevel() : 0;
    _whisto->_wHistoProbe->_blackLevel = _blackLevel;

    // With the callback off, setPalette cannot lead into paletteModified while the old bin count
    // and mask are still in place. The recomputation follows here, mask first, because its layout
    // depends on _useFiber.
    removeCallback(PCB_PALMODIFIED);
    _parent->setPalette(pal);
    _nbBins = std::uint32_t(n);
    _calcRoi();
    _setHisto();
    registerCallback(PCB_PALMODIFIED, false);
}

} // namespace qv
