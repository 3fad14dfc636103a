/*
 * Builds the tool button and forwards its clicks to the bound plug-in. A toggle goes to
 * activate(), a right click activates and then opens the configuration window. The button can
 * exist without a plug-in and the plug-in calls can arrive before createUserInterface(), so both
 * pointers are tested before use.
 */
#include "pluginguiopacitymap.h"

#include <libaddonapi/configtoolbutton.h>
#include <libaddonapi/wpluginpanel.h>
#include <libsettings/env.h>

#include <QIcon>
#include <QPixmap>

namespace qv {

PluginGuiOpacityMap::PluginGuiOpacityMap() = default;
PluginGuiOpacityMap::~PluginGuiOpacityMap() = default;

void PluginGuiOpacityMap::createUserInterface(WPluginPanel* panel)
{
    _btn = new ConfigToolButton;
    _btn->setObjectName(QStringLiteral("opacitymap"));
    if (panel->isRightToolBarArea())
        _btn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    else
        _btn->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    _btn->setIcon(QIcon(QPixmap(Env::getQVar("VOVOVUVU_VIVO") + QStringLiteral("/share/icon/plugins/opacitymap.png"))));
    _btn->setCheckable(true);
    panel->addWidget(_btn);
    connect(_btn, &QToolButton::toggled, this, &PluginGuiOpacityMap::_activateCallback);
    connect(_btn, &ConfigToolButton::rightClick, this, &PluginGuiOpacityMap::_configure);
    const QString help = tr("Apply Advanced LUT Settings\nRight Click to Configure");
    _btn->setToolTip(help);
    _btn->setWhatsThis(help);
}

void PluginGuiOpacityMap::enable(bool on)
{
    if (!_btn)
        return;
    // In configuration mode the button has been disabled by the plug-in, and setConfigMode(false)
    // is what enables it again.
    if (!(_plugin && _plugin->inConfigMode()))
        _btn->setEnabled(on);
    if (!on) {
        // Cleared before the button is unchecked: setChecked(false) emits toggled, and
        // _activateCallback would otherwise switch the plug-in off instead of just refreshing the
        // button.
        _plugin = nullptr;
        _btn->setChecked(false);
    }
}

bool PluginGuiOpacityMap::enabled() { return _btn && _btn->isEnabled(); }

void PluginGuiOpacityMap::updateGuiState() { _showActivation(_btn); }

void PluginGuiOpacityMap::setButtonEnabled(bool on)
{
    if (_btn)
        _btn->setEnabled(on);
}

void PluginGuiOpacityMap::_activateCallback(bool on)
{
    if (_plugin)
        _plugin->activate(on);
    else
        updateGuiState();
}

void PluginGuiOpacityMap::_configure()
{
    // Activation comes first, as the window edits the palette of an active plug-in; configure()
    // itself returns when no image is loaded.
    _activateCallback(true);
    if (_plugin)
        _plugin->configure();
}

} // namespace qv
