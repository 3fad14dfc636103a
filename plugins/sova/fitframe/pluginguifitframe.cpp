/*
 * Builds the button and its zoom popup, and turns their signals into calls on the plug-in or its
 * host. A left click goes through the plug-in's activate(), while a popup choice goes straight to
 * the host with the factor stored in the chosen action. createUserInterface() must run first,
 * since the state methods use the button unchecked. The slots do nothing while no plug-in is set.
 */
#include "pluginguifitframe.h"

#include <libaddonapi/configtoolbutton.h>
#include <libaddonapi/wpluginpanel.h>
#include <libsettings/env.h>

#include <QActionGroup>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSignalBlocker>

namespace qv {

PluginGuiFitFrame::PluginGuiFitFrame() = default;

PluginGuiFitFrame::~PluginGuiFitFrame() = default;

void PluginGuiFitFrame::createUserInterface(WPluginPanel* panel)
{
    _btn = new ConfigToolButton;
    _btn->setObjectName(QStringLiteral("fitframe"));
    _btn->setIcon(QIcon(QPixmap(Env::getQVar("VOVOVUVU_VIVO") + QStringLiteral("/share/icon/plugins/fitframe.png"))));
    _btn->setCheckable(false);

    _popup = new QMenu(_btn);
    auto* group = new QActionGroup(_btn);
    connect(group, &QActionGroup::triggered, this, &PluginGuiFitFrame::_setDisplayMode);
    // The factor is kept as text because it becomes the action's object name, from which
    // _setDisplayMode() reads it back; the label is only what the menu shows.
    const struct
    {
        const char* factor;
        const char* label;
    } zooms[] = {{"1.0", "Original size"}, {"0.5", "1/2"}, {"0.75", "*0.75"}, {"2.0", "*2"}, {"4.0", "*4"}};
    for (const auto& z : zooms) {
        auto* action = new QAction(QString::fromLatin1(z.label), _btn);
        action->setObjectName(QString::fromLatin1(z.factor));
        group->addAction(action);
    }
    _popup->addActions(group->actions());

    connect(_btn, &ConfigToolButton::rightClick, this, &PluginGuiFitFrame::_openPopup);
    connect(_btn, &QToolButton::clicked, this, &PluginGuiFitFrame::_activateCallback);
    const QString help = tr("Resize Window");
    _btn->setToolTip(help);
    _btn->setWhatsThis(help);
    panel->addWidget(_btn);
}

void PluginGuiFitFrame::enable(bool on)
{
    _btn->setEnabled(on);
    if (!on) {
        // Disabling also drops the plug-in, so the slots stay idle until one is set again.
        _plugin = nullptr;
        const QSignalBlocker block(_btn);
        _btn->setChecked(false);
    }
}

bool PluginGuiFitFrame::enabled() { return _btn->isEnabled(); }

void PluginGuiFitFrame::updateGuiState()
{
    const QSignalBlocker block(_btn);
    _btn->setChecked(_plugin && _plugin->isActivated());
}

void PluginGuiFitFrame::_activateCallback()
{
    // The button is not checkable, so isChecked() gives false here; PlugFitFrame::activateImpl()
    // does not look at the flag.
    if (_plugin)
        _plugin->activate(_btn->isChecked());
}

void PluginGuiFitFrame::_openPopup()
{
    // Opens the menu at the button's top right corner, in screen coordinates.
    if (_plugin)
        _popup->popup(_btn->mapToGlobal(QPoint(_btn->width(), 0)));
}

void PluginGuiFitFrame::_setDisplayMode(QAction* action)
{
    // "0.75" becomes 0.75f: toFloat() expects a decimal point whatever the locale. A null action,
    // or a name that is no number, gives 0, the factor of a plain click.
    const float scale = action ? action->objectName().toFloat() : 0.0f;
    if (!_plugin)
        return;
    _plugin->host()->prepareViewerResize();
    _plugin->host()->resizeViewer(scale);
}

} // namespace qv
