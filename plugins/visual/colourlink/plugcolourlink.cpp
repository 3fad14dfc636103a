/*
 * Connects one player's palette to the group kept by the shared GUI object. Switching on joins the
 * group and switching off leaves it. A local palette change goes out through paletteModified to
 * the GUI, which calls forwardPalette on the members; there the palette is refitted to the
 * receiver's window and set.
 */
#include "plugcolourlink.h"

#include "pluginguicolourlink.h"

#include <algorithm>

namespace qv {

PlugColourLink::PlugColourLink(PluginInterface* host) : PluginTmpl<PluginGuiColourLink>(host) {}

PlugColourLink::~PlugColourLink()
{
    if (_gui)
        _gui->removePlugin(this);
}

void PlugColourLink::getBelongedExclusionList(std::list<QString>& groups) { groups = {QStringLiteral("palette")}; }

void PlugColourLink::getRequiredExclusionList(std::list<QString>& groups)
{
    groups = {QStringLiteral("paletteUnsharable")};
}

const QvPalette& PlugColourLink::palette() const { return _parent->currentPalette(); }

void PlugColourLink::activateImpl(bool on)
{
    if (on) {
        // Joining comes before the callback, so the palette received on entry is not sent back to
        // the group.
        if (_gui)
            _gui->registerPlugin(this);
        registerCallback(PCB_PALMODIFIED, false);
        if (_gui)
            _gui->updateGuiState();
    } else {
        removeCallback(PCB_PALMODIFIED);
        if (_gui) {
            _gui->removePlugin(this);
            _gui->updateGuiState();
        }
    }
    _parent->requireRedrawImage();
}

void PlugColourLink::paletteModified()
{
    removeCallback(PCB_PALMODIFIED);
    if (_gui)
        _gui->palChanged(_parent->currentPalette());
    registerCallback(PCB_PALMODIFIED, false);
}

void PlugColourLink::forwardPalette(const QvPalette& pal)
{
    // Off while the palette is set, or each receiver would share it again and the change would
    // circulate.
    removeCallback(PCB_PALMODIFIED);
    // Also spares the sender, itself a member, from setting its own palette again.
    if (!(_parent->currentPalette() == pal)) {
        QvPalette copy(pal);
        _smartCopyPalette(copy);
    }
    registerCallback(PCB_PALMODIFIED, false);
    _parent->requireRedrawImage();
}

void PlugColourLink::_smartCopyPalette(QvPalette& p)
{
    const QvPalette& cur = _parent->currentPalette();
    const long double A = cur._cropMinInt;
    const long double B = cur._cropMaxInt;
    const long double g = p._cropMinInt;
    const long double f = p._cropMaxInt;
    // A window of zero width on either side has no offsets to keep: positions are copied.
    if (B != A && f != g) {
        // Position of intensity zero in a window that starts below zero, otherwise the window
        // start.
        const long double c = A < 0 ? -A / (B - A) : 0.0L;
        const long double e = g < 0 ? -g / (f - g) : 0.0L;
        for (PalNode& n : p._nodes) {
            // Rescales by the ratio of window widths. A node at 0.5 of 0..100 lands at 0.25 of
            // 0..200, intensity 50 in both; in the other direction 1.0 becomes 2 and is cut to 1.
            long double v = c + (f - g) * (n._val - e) / (B - A);
            v = std::min<long double>(v, 1.0L);
            v = std::max<long double>(v, 0.0L);
            n._val = float(v);
        }
    }
    p._cropMinInt = cur._cropMinInt;
    p._cropMaxInt = cur._cropMaxInt;
    p._saturationSignal = cur._saturationSignal;
    _parent->setPalette(p);
}

void PlugColourLink::_setTypedPlugin()
{
    if (_gui)
        _gui->setPlugin(this);
}

} // namespace qv
