/*
 * Builds the checkable button of the segment measurement and turns its toggles into activation of
 * the plug-in. The plug-in calls updateGuiState from activateImpl, so the button also follows when
 * it is switched off elsewhere, as in closeMovie.
 */
#include "pluginguisegmenttool.h"

#include <libaddonapi/wpluginpanel.h>
#include <libsettings/env.h>

#include <QIcon>
#include <QPixmap>
#include <QSignalBlocker>
#include <QToolButton>

namespace qv {

PluginGuiSegmentTool::PluginGuiSegmentTool() = default;

void PluginGuiSegmentTool::createUserInterface(WPluginPanel* panel)
{
    _btn = new QToolButton;
    _btn->setObjectName(QStringLiteral("segmenttool"));
    _btn->setCheckable(true);
    _btn->setIcon(QIcon(QPixmap(Env::getQVar("VOVOVUVU_VIVO") + QStringLiteral("/share/icon/plugins/segtool.png"))));
    _btn->show();
    panel->addWidget(_btn);
    connect(_btn, &QToolButton::toggled, this, &PluginGuiSegmentTool::_activateCallback);
    const QString tip = tr("Collect Multiple Dimensions");
    _btn->setToolTip(tip);
    _btn->setWhatsThis(tip);
}

void PluginGuiSegmentTool::enable(bool on) { _enableButton(_btn, on); }

// False as well while the button has not been created.
bool PluginGuiSegmentTool::enabled() { return _btn && _btn->isEnabled(); }

void PluginGuiSegmentTool::updateGuiState() { _showActivation(_btn); }

void PluginGuiSegmentTool::_activateCallback(bool on)
{
    // With no plug-in there is nothing to switch, so the button is just refreshed.
    if (_plugin)
        _plugin->activate(on);
    else
        updateGuiState();
}

} // namespace qv
