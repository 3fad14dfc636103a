/*
 * Keeps the player's palette and the configuration window in step. Edits arrive through the public
 * slots, which copy the current palette, change the nodes or the transfer function and hand the
 * copy to _apply(). In the other direction, paletteModified() reloads the window from the palette
 * through _setWindowData(). _apply() mutes the palette callback during its own change, so the two
 * directions do not feed each other.
 */
#include "plugopacitymap.h"

#include "bestguess.h"
#include "curvedata.h"
#include "pluginguiopacitymap.h"
#include "wopacitymap.h"

#include <libbasics/paltransfo.h>
#include <libcontrols/wmsgboxinformative.h>

#include <QApplication>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

const PlugCallbackType kEvents[] = {PCB_LOADMOVIE, PCB_CLOSEMOVIE, PCB_PALMODIFIED, PCB_FRAMECHANGED};

// A palette without a transfer function counts as the identity.
PalTransfoType kindOf(const QvPalette& p) { return p._transfo ? p._transfo->type() : PTID; }

} // namespace

PlugOpacityMap::PlugOpacityMap(PluginInterface* host) : PluginTmpl<PluginGuiOpacityMap>(host) {}

PlugOpacityMap::~PlugOpacityMap() = default;

void PlugOpacityMap::init()
{
    if (_gui)
        _gui->updateGuiState();
}

void PlugOpacityMap::closeMovie() { activate(false); }

void PlugOpacityMap::paletteModified()
{
    if (isActivated() && _wconfig)
        _setWindowData();
}

void PlugOpacityMap::_setTypedPlugin()
{
    if (_gui)
        _gui->setPlugin(this);
}

void PlugOpacityMap::_apply(const QvPalette& pal)
{
    // With the callback still in place, paletteModified() would reload the plots in the middle of
    // the edit that caused the change.
    removeCallback(PCB_PALMODIFIED);
    _parent->setPalette(pal);
    registerCallback(PCB_PALMODIFIED, false);
}

void PlugOpacityMap::activateImpl(bool on)
{
    // Switching on without an image takes the same path as switching off.
    if (on && _parent->isImageLoaded()) {
        for (PlugCallbackType t : kEvents)
            registerCallback(t, false);
        // An existing window still holds its curves, so its chosen function is applied again;
        // otherwise configure() creates one and fills it from the palette.
        if (_wconfig)
            _updatePal();
        else
            configure();
        return;
    }
    for (PlugCallbackType t : kEvents)
        removeCallback(t);
    linear();
    if (_wconfig)
        _wconfig->close();
}

void PlugOpacityMap::configure()
{
    if (!_parent->isImageLoaded())
        return;
    if (!_wconfig) {
        _wconfig = new WOpacityMap(QApplication::activeWindow(), this, Qt::Tool);
        addFloatWindow(_wconfig);
        _wconfig->setWindowTitle(QStringLiteral("Configure Advanced LUT Settings [") + _parent->movieFileName(true) +
                                 QLatin1Char(']'));
        // Filled once on creation, before the window is shown; later palette changes come in
        // through paletteModified().
        _setWindowData();
    }
    _wconfig->show();
    if (_gui)
        _gui->setButtonEnabled(false);
    _configMode = true;
}

void PlugOpacityMap::setConfigMode(bool on)
{
    _configMode = on;
    if (_gui)
        _gui->setButtonEnabled(!on);
}

void PlugOpacityMap::_updatePal()
{
    if (_wconfig)
        _wconfig->plotAlpha->setFunctionType(_wconfig->getSelectedButtonId());
}

// Needs an existing window. The plot's data is loaded by _drawAlpha() before setFunctionType(),
// because the latter emits the mode's signal with whatever the plot holds; in the other order it
// would send out the previous gamma or sigmoid.
void PlugOpacityMap::_setWindowData()
{
    const QvPalette pal = _parent->currentPalette();
    _wconfig->setXAxesRange(double(pal._cropMinInt), double(pal._cropMaxInt));
    const PalTransfoType k = kindOf(pal);
    _wconfig->setSelectedButtonId(k);
    _drawWindowing();
    _drawAlpha();
    _wconfig->plotAlpha->setFunctionType(k);
}

void PlugOpacityMap::_drawWindowing()
{
    if (!_wconfig)
        return;
    const QvPalette pal = _parent->currentPalette();
    if (pal._nodes.empty())
        return;
    const float lo = float(pal._cropMinInt);
    const float hi = float(pal._cropMaxInt);
    const float r = hi - lo;
    const float f = pal._nodes.front()._val;
    const float l = pal._nodes.back()._val;
    // Node positions are fractions of the crop range: for a crop of 100 to 300 and end nodes at
    // 0.25 and 0.75, the ramp is 100, 150, 250, 300.
    _wconfig->updateCurveWindow(QVector<double> {lo, lo + f * r, lo + l * r, hi}, QVector<double> {0, 0, 1, 1});
}

void PlugOpacityMap::_drawAlpha()
{
    if (!_wconfig)
        return;
    const QvPalette& pal = _parent->currentPalette();
    PlotOpacityMap* plot = _wconfig->plotAlpha;
    std::vector<double> p;
    if (pal._transfo && pal._transfo->type() == PTGAMMA) {
        pal._transfo->getParams(p);
        if (!p.empty())
            plot->_dataGamma->setGamma(p[0]);
    } else if (pal._transfo && pal._transfo->type() == PTSIGMOID) {
        pal._transfo->getParams(p);
        if (p.size() >= 10)
            plot->_dataSigmoid->setSigmoid(QVector<double> {p[0], p[2], p[4], p[6], p[8]},
                                           QVector<double> {p[1], p[3], p[5], p[7], p[9]});
    }
    plot->setDataPlot();
    plot->replot();
}

void PlugOpacityMap::winChanged(double vmin, double vmax)
{
    QvPalette pal = _parent->currentPalette();
    if (pal._nodes.empty())
        return;
    const double lo = pal._cropMinInt;
    const double hi = pal._cropMaxInt;
    const float r = float(hi - lo);
    // A crop range of zero width has no positions to move.
    if (!(r > 0))
        return;
    // Back from levels to fractions: with a crop of 0 to 200, a window of 50 to 150 gives 0.25 and
    // 0.75.
    const float a = float(std::max(vmin, lo) - lo);
    const float b = float(std::min(vmax, hi) - lo);
    const float nf = a / r;
    const float nl = b / r;
    PalNode& first = pal._nodes.front();
    PalNode& last = pal._nodes.back();
    // Copied before the end nodes are overwritten, since the loop below needs the old positions.
    const float of = first._val;
    const float ol = last._val;
    const float oR = ol - of;
    // An unchanged window does not set the palette again.
    if (std::fabs(nf - of) <= 1e-10 && std::fabs(nl - ol) <= 1e-10)
        return;
    first._val = nf;
    last._val = nl;
    for (std::size_t i = 1; i + 1 < pal._nodes.size(); ++i) {
        float& v = pal._nodes[i]._val;
        // Inner nodes keep their relative place: when the ends go from 0 and 1 to 0.25 and 0.75, a
        // node at 0.2 lands on 0.35. If the old ends coincided there is no proportion to keep, and
        // the inner nodes go to the new first position.
        v = oR > 0 ? (v - of) / oR * (nl - nf) + nf : nf;
    }
    _apply(pal);
}

void PlugOpacityMap::linear()
{
    QvPalette pal = _parent->currentPalette();
    pal.setTransfo(nullptr);
    _apply(pal);
}

void PlugOpacityMap::gammaChanged(double gamma)
{
    QvPalette pal = _parent->currentPalette();
    // A gamma already in the palette is retuned; any other function, or none, is replaced.
    if (pal._transfo && pal._transfo->type() == PTGAMMA)
        static_cast<FGamma*>(pal._transfo.get())->setGamma(gamma);
    else
        pal.setTransfo(new FGamma(gamma));
    _apply(pal);
}

void PlugOpacityMap::sigmoidChanged(const QVector<double>& x, const QVector<double>& y)
{
    if (x.size() < 5 || y.size() < 5)
        return;
    QvPalette pal = _parent->currentPalette();
    std::vector<double> p(10);
    for (int i = 0; i < 5; ++i) {
        // Point i fills slots 2i and 2i + 1, so the third point is in p[4] and p[5].
        p[std::size_t(2 * i)] = x[i];
        p[std::size_t(2 * i + 1)] = y[i];
    }
    if (!pal._transfo || pal._transfo->type() != PTSIGMOID)
        pal.setTransfo(new FSigmoid);
    pal._transfo->setParams(p);
    _apply(pal);
}

void PlugOpacityMap::functionClicked(int func)
{
    if (_wconfig)
        _wconfig->plotAlpha->setFunctionType(func);
}

void PlugOpacityMap::reset()
{
    if (_wconfig)
        _wconfig->plotAlpha->resetFunction();
}

void PlugOpacityMap::bestGuess()
{
    // Read before winChanged() alters the palette; it decides which curve, if any, is guessed
    // after the window.
    const PalTransfoType kind = kindOf(_parent->currentPalette());
    BestGuess guess(_parent);
    int min = 0, max = 0;
    guess.getMinMax(min, max);
    // Equal bounds give no window to apply, so the user is told and the palette stays untouched.
    if (min == max) {
        WMsgBoxInformative::warning(
            QApplication::activeWindow(), tr("Warning!"), tr("Cannot apply \"Guess\""),
            tr("This feature is incompatible with this image visualisation mode.\nPlease select an other one."),
            QMessageBox::Ok | QMessageBox::Default);
        return;
    }
    winChanged(min, max);
    // _apply() mutes the callback that would reload the window, so the plots are redrawn here by
    // hand.
    _drawWindowing();
    if (kind == PTGAMMA) {
        gammaChanged(guess.getBestGamma());
        _drawAlpha();
    } else if (kind == PTSIGMOID) {
        std::vector<double> xs, ys;
        guess.getBestSigmoid(xs, ys);
        // The guess supplies the three inner points; the corners (0, 0) and (1, 1) complete the
        // five that sigmoidChanged() requires.
        sigmoidChanged(QVector<double> {0, xs[0], xs[1], xs[2], 1}, QVector<double> {0, ys[0], ys[1], ys[2], 1});
        _drawAlpha();
    }
}

} // namespace qv
