/*
 * Builds the angle tool's button and its colour and unit popup, and carries the settings between
 * these widgets and the plug-in. Before the popup opens or the tool is toggled, the plug-in's
 * values are copied into the widgets with their signals blocked. A user's choice goes the other
 * way through _configure, which applies and saves both settings at once. The handlers do nothing
 * while no plug-in is set.
 */
#include "pluginguianglemeter.h"

#include <libaddonapi/configtoolbutton.h>
#include <libaddonapi/wpluginpanel.h>
#include <libqtaddons/qtcolorpicker.h>
#include <libsettings/env.h>

#include <QComboBox>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace qv {

PluginGuiAngleMeter::PluginGuiAngleMeter() = default;

void PluginGuiAngleMeter::createUserInterface(WPluginPanel* panel)
{
    _btn = new ConfigToolButton;
    _btn->setObjectName(QStringLiteral("anglemeter"));
    _btn->setCheckable(true);
    _btn->setIcon(QIcon(QPixmap(Env::getQVar("VOVOVUVU_VIVO") + QStringLiteral("/share/icon/plugins/angles.png"))));
    const QString tip = tr("Measure Angle\nRight Click for Options");
    _btn->setToolTip(tip);
    _btn->setWhatsThis(tip);
    connect(_btn, &QToolButton::toggled, this, &PluginGuiAngleMeter::_activateCallback);
    panel->addWidget(_btn);
    _popup = new QMenu(_btn);
    _popup->setObjectName(QStringLiteral("anglemeterPopup"));
    _btn->setMenu(_popup);
    _unitsBox = new QComboBox(_popup);
    _unitsBox->setObjectName(QStringLiteral("anglemeterUnits"));
    _unitsBox->addItem(DEGREES_STR);
    _unitsBox->addItem(RADIANS_STR);
    _colourProbe = new QtColorPicker(_popup, -1, true);
    _colourProbe->setStandardColors();
    auto* layout = new QVBoxLayout(_popup);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(8);
    layout->addWidget(_colourProbe);
    layout->addWidget(_unitsBox);
    connect(_colourProbe, &QtColorPicker::colorChanged, this, &PluginGuiAngleMeter::_configure);
    // The activated signal comes only from a user's choice, not from setCurrentIndex.
    connect(_unitsBox, QOverload<const QString&>::of(&QComboBox::activated), this, &PluginGuiAngleMeter::_configure);
    connect(_btn, &ConfigToolButton::rightClick, this, &PluginGuiAngleMeter::_openPopup);
}

void PluginGuiAngleMeter::enable(bool on) { _enableButton(_btn, on); }

bool PluginGuiAngleMeter::enabled() { return _btn && _btn->isEnabled(); }

void PluginGuiAngleMeter::updateGuiState() { _showActivation(_btn); }

// Selects the unit in the box. The box is not editable as built here, so a unit it does not know
// takes over the text of the current item, and _configure then reads back the same string.
void PluginGuiAngleMeter::_showUnit(const QString& unit)
{
    const int i = _unitsBox->findText(unit, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i >= 0)
        _unitsBox->setCurrentIndex(i);
    else if (_unitsBox->isEditable())
        _unitsBox->setEditText(unit);
    else
        _unitsBox->setItemText(_unitsBox->currentIndex(), unit);
}

// A plain switch, not a counter: a nested pair of calls would unblock the signals too early.
void PluginGuiAngleMeter::_blockInputSignals(bool b)
{
    _colourProbe->blockSignals(b);
    _unitsBox->blockSignals(b);
}

void PluginGuiAngleMeter::_activateCallback(bool on)
{
    if (!_plugin)
        return;
    // Without the block, a colour change signal would run _configure halfway through. With radians
    // stored and the box still on degrees, it would save degrees before _showUnit had its turn.
    _blockInputSignals(true);
    _colourProbe->setCurrentColor(_plugin->getColor());
    _showUnit(_plugin->getUnitName());
    _blockInputSignals(false);
    // Runs after the widgets are filled, otherwise their old contents would overwrite the
    // plug-in's settings. It also makes setColor compute the drawing components before activation.
    _configure();
    _plugin->activate(on);
}

void PluginGuiAngleMeter::_configure()
{
    if (!_plugin)
        return;
    _popup->hide();
    _plugin->setColor(_colourProbe->currentColor());
    _plugin->setUnit(_unitsBox->currentText());
    _plugin->store();
}

void PluginGuiAngleMeter::_openPopup()
{
    if (!_plugin)
        return;
    _blockInputSignals(true);
    _colourProbe->setCurrentColor(_plugin->getColor());
    _showUnit(_plugin->getUnitName());
    _blockInputSignals(false);
    _popup->popup(_btn->mapToGlobal(QPoint(_btn->width(), 0)));
}

} // namespace qv
