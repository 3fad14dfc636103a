/*
 * Builds the distance button with its colour popup and passes clicks and colours to the plug-in.
 * Toggling the button switches the measurement, while a right click opens the popup with the
 * plug-in's current colour; picking one closes the popup, then applies and stores the colour.
 */
#include "pluginguiscale.h"

#include <libaddonapi/configtoolbutton.h>
#include <libaddonapi/wpluginpanel.h>
#include <libqtaddons/qtcolorpicker.h>
#include <libsettings/env.h>

#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace qv {

PluginGuiScale::PluginGuiScale() = default;

void PluginGuiScale::createUserInterface(WPluginPanel* panel)
{
    _btn = new ConfigToolButton;
    _btn->setObjectName(QStringLiteral("scale"));
    _btn->setCheckable(true);
    _btn->setIcon(QIcon(QPixmap(Env::getQVar("VOVOVUVU_VIVO") + QStringLiteral("/share/icon/plugins/distance.png"))));
    const QString tip = tr("Measure Object Dimension\nRight Click for Options");
    _btn->setToolTip(tip);
    _btn->setWhatsThis(tip);
    connect(_btn, &QToolButton::toggled, this, &PluginGuiScale::_activateCallback);
    // A child of the button, so it is deleted with it.
    _popup = new QMenu(_btn);
    _popup->setObjectName(QStringLiteral("scalePopup"));
    _btn->setMenu(_popup);
    _colourProbe = new QtColorPicker(_popup, -1, true);
    _colourProbe->setStandardColors();
    auto* layout = new QVBoxLayout(_popup);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(8);
    layout->addWidget(_colourProbe);
    connect(_colourProbe, &QtColorPicker::colorChanged, this, &PluginGuiScale::_configure);
    connect(_btn, &ConfigToolButton::rightClick, this, &PluginGuiScale::_openPopup);
    panel->addWidget(_btn);
    _activateCallback(false);
}

void PluginGuiScale::enable(bool on) { _enableButton(_btn, on); }

bool PluginGuiScale::enabled() { return _btn && _btn->isEnabled(); }

void PluginGuiScale::updateGuiState() { _showActivation(_btn); }

void PluginGuiScale::_activateCallback(bool on)
{
    // Without a plug-in the button springs back. Unchecking raises toggled once more, but that
    // second call changes nothing and ends there.
    if (_plugin)
        _plugin->activate(on);
    else if (_btn)
        _btn->setChecked(false);
}

void PluginGuiScale::_configure(QColor col)
{
    if (!_plugin)
        return;
    _popup->close();
    _plugin->setColor(col);
    _plugin->store();
}

void PluginGuiScale::_openPopup()
{
    if (!_plugin)
        return;
    {
        // Blocked so that preloading the colour does not reach _configure, which would store it
        // again.
        const QSignalBlocker block(_colourProbe);
        _colourProbe->setCurrentColor(_plugin->getColor());
    }
    // Opens at the button's top right corner and returns when the popup is closed.
    _popup->exec(_btn->mapToGlobal(QPoint(_btn->width(), 0)));
}

} // namespace qv
