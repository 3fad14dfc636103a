/*
 * Builds the "Mosaicing" button and ties it to the plug-in in both directions. A click travels
 * from the button's toggled signal through _activateCallback() to the plug-in's activate(), and
 * updateGuiState() brings the button back in line with the plug-in.
 */
#include "pluginguiaftermerge.h"

#include <libaddonapi/configtoolbutton.h>
#include <libaddonapi/wpluginpanel.h>
#include <libsettings/env.h>

#include <QIcon>
#include <QPixmap>

namespace qv {

PluginGuiAfterMerge::PluginGuiAfterMerge() = default;

PluginGuiAfterMerge::~PluginGuiAfterMerge() = default;

void PluginGuiAfterMerge::createUserInterface(WPluginPanel* panel)
{
    _btn = new ConfigToolButton;
    _btn->setObjectName(QStringLiteral("aftermerge"));
    _btn->setIcon(QIcon(QPixmap(Env::getQVar("VOVOVUVU_VIVO") + QStringLiteral("/share/icon/plugins/mosaicing.png"))));
    _btn->setText(QStringLiteral("Mosaicing"));
    _btn->setCheckable(true);
    panel->addWidget(_btn);
    // toggled also fires when code changes the check state, not only on a click.
    connect(_btn, &QToolButton::toggled, this, &PluginGuiAfterMerge::_activateCallback);
    connect(_btn, &ConfigToolButton::rightClick, this, &PluginGuiAfterMerge::configure);
    _btn->setToolTip(tr("Mosaicing"));
}

void PluginGuiAfterMerge::enable(bool on) { _enableButton(_btn, on); }

bool PluginGuiAfterMerge::enabled() { return _btn->isEnabled(); }

void PluginGuiAfterMerge::updateGuiState() { _showActivation(_btn); }

void PluginGuiAfterMerge::_activateCallback(bool on)
{
    // Without a plug-in attached the click has nothing to switch.
    if (_plugin)
        _plugin->activate(on);
}

} // namespace qv
