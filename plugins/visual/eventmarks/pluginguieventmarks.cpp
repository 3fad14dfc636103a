/*
 * Builds the checkable button of the event flags and keeps it in step with the plug-in. A click
 * goes through toggled to activate(), a right click to openEditWidget(). State comes back through
 * updateGuiState(), which blocks the button's signals so that the change isn't taken for a click.
 * createUserInterface() has to run first, since enable(), enabled() and updateGuiState() use _btn.
 */
#include "pluginguieventmarks.h"

#include <libaddonapi/configtoolbutton.h>
#include <libaddonapi/wpluginpanel.h>
#include <libsettings/env.h>

#include <QIcon>
#include <QPixmap>
#include <QSignalBlocker>

namespace qv {

PluginGuiEventMarks::PluginGuiEventMarks() = default;

PluginGuiEventMarks::~PluginGuiEventMarks() = default;

void PluginGuiEventMarks::createUserInterface(WPluginPanel* panel)
{
    _btn = new ConfigToolButton;
    _btn->setObjectName(QStringLiteral("eventmarks"));
    _btn->setIcon(
        QIcon(QPixmap(Env::getQVar("VOVOVUVU_VIVO") + QStringLiteral("/share/icon/plugins/displayevents.png"))));
    _btn->setCheckable(true);
    const QString help = tr("Activate and Manage Event Flags\nRight Click to Manage Event Flags");
    _btn->setToolTip(help);
    _btn->setWhatsThis(help);
    connect(_btn, &QToolButton::toggled, this, &PluginGuiEventMarks::_activateCallback);
    connect(_btn, &ConfigToolButton::rightClick, this, &PluginGuiEventMarks::_slotEditFlags);
    panel->addWidget(_btn);
}

void PluginGuiEventMarks::enable(bool on)
{
    // In edit mode the button stays as updateGuiState() left it, so enable(true) can't switch it
    // back on.
    if (!_plugin || !_plugin->editMode())
        _btn->setEnabled(on);
    if (!on) {
        _plugin = nullptr;
        const QSignalBlocker block(_btn);
        _btn->setChecked(false);
    }
}

bool PluginGuiEventMarks::enabled() { return _btn->isEnabled(); }

void PluginGuiEventMarks::updateGuiState()
{
    const QSignalBlocker block(_btn);
    _btn->setChecked(_plugin && _plugin->isActivated());
    if (_plugin)
        _btn->setEnabled(!_plugin->editMode());
}

void PluginGuiEventMarks::_activateCallback(bool on)
{
    if (_plugin) {
        _plugin->activate(on);
    } else {
        // Without a plug-in the click is undone, or the button would show an activation that
        // didn't happen.
        const QSignalBlocker block(_btn);
        _btn->setChecked(false);
    }
}

void PluginGuiEventMarks::_slotEditFlags()
{
    if (_plugin)
        _plugin->openEditWidget();
}

} // namespace qv
