#include "pluginguiclipexport.h"

#include <libaddonapi/wpluginpanel.h>
#include <libsettings/env.h>

#include <QIcon>
#include <QPixmap>
#include <QSignalBlocker>
#include <QToolButton>

namespace qv {

PluginGuiClipExport::PluginGuiClipExport() = default;

PluginGuiClipExport::~PluginGuiClipExport() = default;

void PluginGuiClipExport::createUserInterface(WPluginPanel* panel)
{
    _btn = new QToolButton;
    _btn->setObjectName(QStringLiteral("clipexport"));
    _btn->setIcon(QIcon(QPixmap(Env::getQVar("VOVOVUVU_VIVO") + QStringLiteral("/share/icon/plugins/exporter.png"))));
    _btn->setCheckable(true);
    panel->addWidget(_btn);
    connect(_btn, &QToolButton::toggled, this, &PluginGuiClipExport::_activateCallback);
    const QString help = tr("Export Images and Movies");
    _btn->setToolTip(help);
    _btn->setWhatsThis(help);
    updateGuiState();
    _activateCallback(false);
}

void PluginGuiClipExport::updateGuiState()
{
    if (!_btn)
        return;
    _showActivation(_btn);
    if (_plugin)
        _btn->setEnabled(!_plugin->isWaitingDlgVisible());
}

void PluginGuiClipExport::enable(bool on)
{
    // While the bound plug-in waits for the video lock its button stays off.
    const bool waiting = _plugin && _plugin->isWaitingDlgVisible();
    const bool wasEnabled = _btn->isEnabled();
    const QSignalBlocker block(_btn);
    _enableButton(_btn, on);
    if (waiting)
        _btn->setEnabled(wasEnabled);
}

bool PluginGuiClipExport::enabled() { return _btn->isEnabled(); }

void PluginGuiClipExport::_activateCallback(bool on)
{
    if (_plugin) {
        _plugin->activate(on);
    } else {
        const QSignalBlocker block(_btn);
        _btn->setChecked(false);
    }
}

} // namespace qv
