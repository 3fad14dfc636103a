/*
 * Marks clipped intensities by editing a copy of the host's palette and setting it back. The
 * colour setters save both colours and then re-run activation with the current state, so
 * activateImpl is the one place that writes the palette. paletteModified re-applies the colours
 * when another palette is chosen.
 */
#include "plugcolourclip.h"

#include "pluginguicolourclip.h"

namespace qv {

namespace {

PalColor toPalColor(const QColor& c)
{
    return PalColor(float(c.red() / 255.0), float(c.green() / 255.0), float(c.blue() / 255.0));
}

} // namespace

PlugColourClip::PlugColourClip(PluginInterface* host)
    : PluginTmpl<PluginGuiColourClip>(host), _store(QStringLiteral("colourclip"))
{
    palname = host->currentPalette()._name;
}

PlugColourClip::~PlugColourClip() = default;

void PlugColourClip::init()
{
    // Both colours are loaded before either setter runs, because each setter stores the pair and
    // would otherwise overwrite a saved colour not yet read.
    if (!_store.get(QStringLiteral("Hcol"), _Hcol))
        _Hcol = QColor(QStringLiteral("red"));
    if (!_store.get(QStringLiteral("Lcol"), _Lcol))
        _Lcol = QColor(QStringLiteral("blue"));
    setHighColor(_Hcol);
    setLowColor(_Lcol);
    if (_gui)
        _gui->updateGuiState();
}

void PlugColourClip::setHighColor(const QColor& c)
{
    _Hcol = c;
    store();
    activate(isActivated());
}

void PlugColourClip::setLowColor(const QColor& c)
{
    _Lcol = c;
    store();
    activate(isActivated());
}

void PlugColourClip::store()
{
    _store.set(QStringLiteral("Hcol"), _Hcol);
    _store.set(QStringLiteral("Lcol"), _Lcol);
    _store.save();
}

void PlugColourClip::activateImpl(bool on)
{
    // Off while the palette is set, so that this change does not come back as paletteModified.
    removeCallback(PCB_PALMODIFIED);
    QvPalette pal = _parent->currentPalette();
    if (on) {
        if (!pal._nodes.empty()) {
            _high = pal._nodes.back()._col;
            _low = pal._nodes.front()._col;
        }
        pal._lowSignalCol = toPalColor(_Lcol);
        pal._highSignalCol = toPalColor(_Hcol);
    } else {
        pal._highSignalCol = _high;
        pal._lowSignalCol = _low;
    }
    pal._saturationSignal = on;
    _parent->setPalette(pal);
    registerCallback(PCB_PALMODIFIED, false);
    if (_gui)
        _gui->updateGuiState();
}

void PlugColourClip::paletteModified()
{
    const QString name = _parent->currentPalette()._name;
    // Compares names, so editing the same palette does not re-apply. palname is updated before
    // activate to stop a repeat.
    if (isActivated() && name != palname) {
        palname = name;
        activate(true);
    }
    if (_gui)
        _gui->updateGuiState();
}

void PlugColourClip::_setTypedPlugin()
{
    if (_gui)
        _gui->setPlugin(this);
}

} // namespace qv
