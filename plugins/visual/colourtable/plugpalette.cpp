/*
 * Carries palettes between a player and the gradient bar: a loaded movie or a changed palette
 * refreshes the bar, and palette() applies an edit made on it.
 */
#include "plugpalette.h"

#include "pluginguipalette.h"

namespace qv {

PlugPalette::PlugPalette(PluginInterface* host) : PluginTmpl<PluginGuiPalette>(host) { _enabled = true; }

PlugPalette::~PlugPalette() = default;

void PlugPalette::init()
{
    activate(true);
    registerCallback(PCB_LOADMOVIE, false);
    registerCallback(PCB_PALMODIFIED, false);
}

void PlugPalette::setDefault() { activate(true); }

void PlugPalette::activateImpl(bool)
{
    if (_gui)
        _gui->updateGuiState();
}

void PlugPalette::loadMovie()
{
    blackLevel = _parent->getBlackLevel();
    if (_gui)
        _gui->updateGuiState();
}

void PlugPalette::paletteModified()
{
    if (_gui && _focus)
        _gui->updateGuiState();
}

void PlugPalette::palette(const QvPalette& pal)
{
    // The callback is off during setPalette(), so that this plug-in's own change does not come
    // back as paletteModified().
    removeCallback(PCB_PALMODIFIED);
    QvPalette copy(pal);
    // A window of 100 to 900 in the player stays, whatever limits pal carries.
    copy._cropMinInt = _parent->currentPalette()._cropMinInt;
    copy._cropMaxInt = _parent->currentPalette()._cropMaxInt;
    _parent->setPalette(copy);
    if (_gui)
        _gui->updateGuiState();
    registerCallback(PCB_PALMODIFIED, false);
}

void PlugPalette::_setTypedPlugin()
{
    if (_gui)
        _gui->setPlugin(this);
}

} // namespace qv
