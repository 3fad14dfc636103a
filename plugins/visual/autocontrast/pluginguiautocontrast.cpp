/*
 * Builds the checkable button of the automatic palette and the menu that chooses between fitting
 * the maximum alone or both limits. The button's toggles go straight to the plug-in's activate. A
 * menu choice is first kept in _useMin and then activates the plug-in, which reads it back through
 * useMin.
 */
#include "pluginguiautocontrast.h"

#include <libaddonapi/configtoolbutton.h>
#include <libaddonapi/wpluginpanel.h>
#include <libsettings/env.h>

#include <QAction>
#include <QActionGroup>
#include <QIcon>
#include <QMenu>
#include <QPixmap>

namespace qv {

PluginGuiAutoContrast::PluginGuiAutoContrast() = default;
PluginGuiAutoContrast::~PluginGuiAutoContrast() = default;

void PluginGuiAutoContrast::createUserInterface(WPluginPanel* panel)
{
    _btn = new ConfigToolButton;
    _btn->setObjectName(QStringLiteral("autocontrast"));
    _btn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _btn->setIcon(QIcon(QPixmap(Env::getQVar("VOVOVUVU_VIVO") + QStringLiteral("/share/icon/plugins/autolut.png"))));
    _btn->setCheckable(true);
    // The returned action is kept because show, hide and the plug-in's showGui and hideGui control
    // the button's visibility through it.
    _btnAction = panel->addWidget(_btn);
    connect(_btn, &QToolButton::toggled, this, &PluginGuiAutoContrast::_activateCallback);
    const QString help =
        tr("Optimize LookUp Table and Color Table Adjustment") + QLatin1Char('\n') + tr("Right Click for Options");
    _btn->setToolTip(help);
    _btn->setWhatsThis(help);

    _popup = new QMenu(_btn);
    auto* group = new QActionGroup(_btn);
    group->setExclusive(true);
    connect(group, &QActionGroup::triggered, this, &PluginGuiAutoContrast::_setUseMin);
    auto* maxOnly = new QAction(QStringLiteral("Automatic max only"), _btn);
    // The object name carries the choice: _setUseMin converts it to a number, and anything but 0
    // means that the minimum is fitted too.
    maxOnly->setObjectName(QStringLiteral("0"));
    maxOnly->setCheckable(true);
    auto* minMax = new QAction(QStringLiteral("Automatic min and max"), _btn);
    minMax->setObjectName(QStringLiteral("1"));
    minMax->setCheckable(true);
    // Must agree with the starting value of _useMin. setChecked does not emit triggered, so
    // nothing is activated here.
    minMax->setChecked(true);
    group->addAction(maxOnly);
    group->addAction(minMax);
    _popup->addActions(group->actions());
    connect(_btn, &ConfigToolButton::rightClick, this, &PluginGuiAutoContrast::_openPopup);
    _useMin = true;
}

void PluginGuiAutoContrast::_openPopup()
{
    // exec returns only once the menu has closed; a choice made in it is handled by _setUseMin.
    if (_plugin)
        _popup->exec(_btn->mapToGlobal(QPoint(0, -_popup->sizeHint().width())));
}

void PluginGuiAutoContrast::_setUseMin(QAction* action)
{
    if (!_plugin || !action)
        return;
    // Stored before the activation, since activateImpl reads it. Choosing an entry therefore also
    // asks for the tool to be switched on.
    _useMin = action->objectName().toInt() != 0;
    _activateCallback(true);
}

void PluginGuiAutoContrast::_activateCallback(bool on)
{
    if (_plugin)
        _plugin->activate(on);
}

void PluginGuiAutoContrast::show()
{
    if (_btnAction)
        _btnAction->setVisible(true);
}

void PluginGuiAutoContrast::hide()
{
    if (_btnAction)
        _btnAction->setVisible(false);
}

void PluginGuiAutoContrast::updateGuiState() { _showActivation(_btn); }

void PluginGuiAutoContrast::enable(bool on)
{
    if (!_btn)
        return;
    _btn->setEnabled(on);
    if (!on) {
        // Disabling also lets go of the plug-in, after which toggles and menu choices do nothing.
        // Enabling the button does not bring the pointer back; the plug-in hands itself over
        // through setPlugin.
        _plugin = nullptr;
        updateGuiState();
    }
}

bool PluginGuiAutoContrast::enabled() { return _btn && _btn->isEnabled(); }

} // namespace qv
