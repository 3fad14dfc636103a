/*
 * Builds the frame timer's button and its menu of time formats, and passes the user's choices to
 * the plug-in. A click ends in activate(), while a menu choice is kept in _displayMode, which the
 * plug-in reads when it next formats a time. The choice is stored even without a plug-in; only the
 * redraw request needs one. createUserInterface() must come before the methods that use _btn or
 * _popup.
 */
#include "pluginguiframetimer.h"

#include <libaddonapi/configtoolbutton.h>
#include <libaddonapi/wpluginpanel.h>
#include <libsettings/env.h>

#include <QActionGroup>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSignalBlocker>

namespace qv {

PluginGuiFrameTimer::PluginGuiFrameTimer() = default;

PluginGuiFrameTimer::~PluginGuiFrameTimer() = default;

void PluginGuiFrameTimer::createUserInterface(WPluginPanel* panel)
{
    _btn = new ConfigToolButton;
    _btn->setObjectName(QStringLiteral("frametimer"));
    _btn->setIcon(QIcon(QPixmap(Env::getQVar("VOVOVUVU_VIVO") + QStringLiteral("/share/icon/plugins/chrono.png"))));
    _btn->setCheckable(true);

    _popup = new QMenu(_btn);
    auto* group = new QActionGroup(_btn);
    group->setExclusive(true);
    connect(group, &QActionGroup::triggered, this, &PluginGuiFrameTimer::_setDisplayMode);
    // The names are keys that _setDisplayMode() compares, so a renamed or added entry needs a
    // change there too. "rel_time" has to stay in the table, as relTime is used unchecked after
    // the loop.
    const struct
    {
        const char* name;
        const char* text;
    } actions[] = {{"abs_time", "absolute - hh:mm:ss,ms"},
                   {"rel_time", "relative - hh:mm:ss,ms"},
                   {"rel_secs", "relative - seconds (decimal)"}};
    QAction* relTime = nullptr;
    for (const auto& a : actions) {
        auto* action = new QAction(QString::fromLatin1(a.text), _btn);
        action->setObjectName(QString::fromLatin1(a.name));
        action->setCheckable(true);
        group->addAction(action);
        _popup->addAction(action);
        if (action->objectName() == QLatin1String("rel_time"))
            relTime = action;
    }
    relTime->setChecked(true);
    // setChecked() doesn't emit triggered, so the mode is set by hand to match the checked entry.
    _setDisplayMode(relTime);

    connect(_btn, &ConfigToolButton::rightClick, this, &PluginGuiFrameTimer::_openPopup);
    panel->addWidget(_btn);
    connect(_btn, &QToolButton::toggled, this, &PluginGuiFrameTimer::_activateCallback);
    const QString help = tr("Display Frame Timer\nRight Click for Options");
    _btn->setToolTip(help);
    _btn->setWhatsThis(help);
}

void PluginGuiFrameTimer::enable(bool on)
{
    _btn->setEnabled(on);
    if (!on) {
        _plugin = nullptr;
        const QSignalBlocker block(_btn);
        _btn->setChecked(false);
    }
}

bool PluginGuiFrameTimer::enabled() { return _btn->isEnabled(); }

void PluginGuiFrameTimer::updateGuiState() { _showActivation(_btn); }

void PluginGuiFrameTimer::_activateCallback(bool on)
{
    if (!_plugin)
        return;
    // Cleared before activate(), because activateImpl() reads it to decide whether missing frame
    // times cancel the activation.
    _plugin->_autoActivated = false;
    _plugin->activate(on);
}

void PluginGuiFrameTimer::_setDisplayMode(QAction* action)
{
    // A null action or an unknown name keeps the present mode.
    const QString name = action ? action->objectName() : QString();
    if (name == QLatin1String("abs_time"))
        _displayMode = ABS_TIME;
    else if (name == QLatin1String("abs_secs"))
        _displayMode = ABS_SECS;
    else if (name == QLatin1String("rel_time"))
        _displayMode = REL_TIME;
    else if (name == QLatin1String("rel_secs"))
        _displayMode = REL_SECS;
    if (_plugin)
        _plugin->requireRedrawImage();
}

void PluginGuiFrameTimer::_openPopup()
{
    // Opens at the button's lower left corner. popup() returns at once, and the choice arrives
    // later through the action group.
    if (_plugin)
        _popup->popup(_btn->mapToGlobal(QPoint(0, _btn->height())));
}

} // namespace qv
