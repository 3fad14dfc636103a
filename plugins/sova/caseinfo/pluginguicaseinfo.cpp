/*
 * Builds the patient information button and links it with the plug-in: toggling it calls the
 * plug-in's activate(), and updateGuiState() shows the plug-in's state on the button.
 */
#include "pluginguicaseinfo.h"

#include <libaddonapi/configtoolbutton.h>
#include <libaddonapi/wpluginpanel.h>
#include <libsettings/env.h>

#include <QIcon>
#include <QPixmap>
#include <QSignalBlocker>

namespace qv {

PluginGuiCaseInfo::PluginGuiCaseInfo() = default;

PluginGuiCaseInfo::~PluginGuiCaseInfo() = default;

void PluginGuiCaseInfo::createUserInterface(WPluginPanel* panel)
{
    _btn = new ConfigToolButton;
    _btn->setObjectName(QStringLiteral("caseinfo"));
    _btn->setIcon(QIcon(QPixmap(Env::getQVar("VOVOVUVU_VIVO") + QStringLiteral("/share/icon/plugins/caseinfo.png"))));
    _btn->setCheckable(true);
    panel->addWidget(_btn);
    connect(_btn, &QToolButton::toggled, this, &PluginGuiCaseInfo::_activateCallback);
    const QString help = tr("Display Patient Information");
    _btn->setToolTip(help);
    _btn->setWhatsThis(help);
}

void PluginGuiCaseInfo::enable(bool on)
{
    _btn->setEnabled(on);
    // The activation display is refreshed along with the enabled state.
    updateGuiState();
}

bool PluginGuiCaseInfo::enabled() { return _btn->isEnabled(); }

void PluginGuiCaseInfo::updateGuiState() { _showActivation(_btn); }

void PluginGuiCaseInfo::_activateCallback(bool on)
{
    // With no plug-in attached the click switched nothing, so the button is refreshed instead of
    // being left as clicked.
    if (_plugin)
        _plugin->activate(on);
    else
        updateGuiState();
}

} // namespace qv
