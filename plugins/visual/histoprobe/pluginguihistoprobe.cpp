/*
 * Builds the histogram's checkable tool button in the host's panel and turns its toggled signal
 * into activate calls on the plugin. The state methods use the button directly, so
 * createUserInterface has to run before them.
 */
#include "pluginguihistoprobe.h"

#include <libaddonapi/wpluginpanel.h>
#include <libsettings/env.h>

#include <QIcon>
#include <QPixmap>
#include <QSignalBlocker>
#include <QToolButton>

namespace qv {

PluginGuiHistoProbe::PluginGuiHistoProbe() = default;

PluginGuiHistoProbe::~PluginGuiHistoProbe() = default;

void PluginGuiHistoProbe::createUserInterface(WPluginPanel* panel)
{
    _btn = new QToolButton;
    _btn->setObjectName(QStringLiteral("histoprobe"));
    _btn->setIcon(QIcon(QPixmap(Env::getQVar("VOVOVUVU_VIVO") + QStringLiteral("/share/icon/plugins/histo.png"))));
    _btn->setCheckable(true);
    panel->addWidget(_btn);
    connect(_btn, &QToolButton::toggled, this, &PluginGuiHistoProbe::_activateCallback);
    const QString help = tr("Compute Histogram Within ROI");
    _btn->setToolTip(help);
    _btn->setWhatsThis(help);
}

void PluginGuiHistoProbe::enable(bool on) { _btn->setEnabled(on); }

bool PluginGuiHistoProbe::enabled() { return _btn->isEnabled(); }

void PluginGuiHistoProbe::updateGuiState() { _showActivation(_btn); }

void PluginGuiHistoProbe::_activateCallback(bool on)
{
    // The toggled signal also fires when code changes the checked state, not just on a click;
    // without a plugin the change has no effect.
    if (_plugin)
        _plugin->activate(on);
}

} // namespace qv
