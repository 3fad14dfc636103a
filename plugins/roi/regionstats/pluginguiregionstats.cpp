/*
 * Builds the checkable button for the ROI statistics and forwards its toggles to the plug-in,
 * which calls updateGuiState once its activation has changed.
 */
#include "pluginguiregionstats.h"

#include <libaddonapi/wpluginpanel.h>
#include <libsettings/env.h>

#include <QIcon>
#include <QPixmap>
#include <QToolButton>

namespace qv {

PluginGuiRegionStats::PluginGuiRegionStats() = default;

void PluginGuiRegionStats::createUserInterface(WPluginPanel* panel)
{
    _btn = new QToolButton;
    _btn->setObjectName(QStringLiteral("regionstats"));
    _btn->setIcon(
        QIcon(QPixmap(Env::getQVar("VOVOVUVU_VIVO") + QStringLiteral("/share/icon/plugins/regionstats.png"))));
    _btn->setCheckable(true);
    panel->addWidget(_btn);
    connect(_btn, &QToolButton::toggled, this, &PluginGuiRegionStats::_activateCallback);
    const QString tip = tr("Run Kinetic Analysis of Signal Within One or Multiple ROI");
    _btn->setToolTip(tip);
    _btn->setWhatsThis(tip);
}

void PluginGuiRegionStats::enable(bool on) { _enableButton(_btn, on); }

// False as well before createUserInterface has made the button.
bool PluginGuiRegionStats::enabled() { return _btn && _btn->isEnabled(); }

void PluginGuiRegionStats::updateGuiState() { _showActivation(_btn); }

void PluginGuiRegionStats::_activateCallback(bool on)
{
    // With no plug-in attached nothing can be activated, so the click is only followed by a
    // refresh of the button's state.
    if (_plugin)
        _plugin->activate(on);
    else
        updateGuiState();
}

} // namespace qv
