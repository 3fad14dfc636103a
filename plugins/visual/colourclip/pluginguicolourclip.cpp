/*
 * Puts the clipping button on the panel, with a popup holding one colour picker for each end of
 * the intensity window. Toggling the button switches the plug-in; a right click copies the
 * plug-in's colours into the pickers and shows the popup. A picked colour goes to the matching
 * setter, which also stores it. Most methods allow for a plug-in not being set yet.
 */
#include "pluginguicolourclip.h"

#include <libaddonapi/configtoolbutton.h>
#include <libaddonapi/wpluginpanel.h>
#include <libqtaddons/qtcolorpicker.h>
#include <libsettings/env.h>

#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace qv {

PluginGuiColourClip::PluginGuiColourClip() = default;
PluginGuiColourClip::~PluginGuiColourClip() = default;

void PluginGuiColourClip::createUserInterface(WPluginPanel* panel)
{
    _btn = new ConfigToolButton;
    _btn->setObjectName(QStringLiteral("colourclip"));
    // In the right tool bar area the button stretches to the available width; elsewhere it keeps
    // its own size.
    if (panel->isRightToolBarArea())
        _btn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    else
        _btn->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    _btn->setIcon(QIcon(QPixmap(Env::getQVar("VOVOVUVU_VIVO") + QStringLiteral("/share/icon/plugins/palsat.png"))));
    _btn->setCheckable(true);
    panel->addWidget(_btn);
    connect(_btn, &QToolButton::toggled, this, &PluginGuiColourClip::_activateCallback);
    const QString help = tr("Show What is out of the Intensity Windowing: Saturation and Black Level") +
                         QLatin1Char('\n') + tr("Right Click for Options");
    _btn->setToolTip(help);
    _btn->setWhatsThis(help);

    _popup = new QMenu(_btn);
    _btn->setMenu(_popup);
    _layout = new QVBoxLayout(_popup);
    _layout->setContentsMargins(2, 2, 2, 2);
    _layout->setSpacing(8);
    _labelUpper = new QLabel(QStringLiteral("Higher Saturation Color"), _popup);
    _colorPickUpper = new QtColorPicker(_popup, -1, true);
    _colorPickUpper->setStandardColors();
    _labelLower = new QLabel(QStringLiteral("Lower Saturation Color"), _popup);
    _colorPickLower = new QtColorPicker(_popup, -1, true);
    _colorPickLower->setStandardColors();
    // Adds the widgets from top to bottom, each label above its picker. The casts give the list
    // one element type, which the range loop needs to deduce it.
    for (QWidget* w : {static_cast<QWidget*>(_labelUpper), static_cast<QWidget*>(_colorPickUpper),
                       static_cast<QWidget*>(_labelLower), static_cast<QWidget*>(_colorPickLower)}) {
        _layout->addWidget(w);
        w->show();
    }
    connect(_btn, &ConfigToolButton::rightClick, this, &PluginGuiColourClip::_openPopup);
    connect(_colorPickUpper, &QtColorPicker::colorChanged, this, &PluginGuiColourClip::_slotUpperColorChanged);
    connect(_colorPickLower, &QtColorPicker::colorChanged, this, &PluginGuiColourClip::_slotLowerColorChanged);
}

void PluginGuiColourClip::_openPopup()
{
    if (!_plugin)
        return;
    {
        // Showing the plug-in's colours is no choice of the user.
        const QSignalBlocker blockUpper(_colorPickUpper);
        const QSignalBlocker blockLower(_colorPickLower);
        // With signals on, this could run the colour slots, which store the colours, re-apply the
        // palette and close the popup.
        _colorPickUpper->setCurrentColor(_plugin->_Hcol);
        _colorPickLower->setCurrentColor(_plugin->_Lcol);
    }
    // The blockers have gone out of scope here, so a pick in the open popup reaches the slots.
    // popup() returns at once, without waiting for a choice.
    _popup->popup(_btn->mapToGlobal(QPoint(0, -_layout->sizeHint().width())));
}

void PluginGuiColourClip::_slotUpperColorChanged(QColor color)
{
    if (_plugin)
        _plugin->setHighColor(color);
    // Closes even when no plug-in took the colour.
    _popup->close();
}

void PluginGuiColourClip::_slotLowerColorChanged(QColor color)
{
    if (_plugin)
        _plugin->setLowColor(color);
    _popup->close();
}

void PluginGuiColourClip::_activateCallback(bool on)
{
    if (_plugin)
        _plugin->activate(on);
}

void PluginGuiColourClip::updateGuiState() { _showActivation(_btn); }

void PluginGuiColourClip::enable(bool on) { _enableButton(_btn, on); }

// Gives false instead of failing when the button has not been created yet.
bool PluginGuiColourClip::enabled() { return _btn && _btn->isEnabled(); }

} // namespace qv
