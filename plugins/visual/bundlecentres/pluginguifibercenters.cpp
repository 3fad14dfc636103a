/*
 * Puts the fibre centres' button on the plug-in panel and links it to the current plug-in.
 * Toggling the button calls activate; a right click opens a popup with the colour picker, whose
 * choice is applied and saved by _configure. createUserInterface has to run before the other
 * methods, which use its widgets.
 */
#include "pluginguifibercenters.h"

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

PluginGuiFiberCenters::PluginGuiFiberCenters() = default;

PluginGuiFiberCenters::~PluginGuiFiberCenters() = default;

void PluginGuiFiberCenters::createUserInterface(WPluginPanel* panel)
{
    _btn = new ConfigToolButton;
    _btn->setObjectName(QStringLiteral("fibercenters"));
    _btn->setIcon(
        QIcon(QPixmap(Env::getQVar("VOVOVUVU_VIVO") + QStringLiteral("/share/icon/plugins/fibercenter.png"))));
    _btn->setCheckable(true);
    panel->addWidget(_btn);
    // Parented to the button, so Qt deletes the popup and its contents with it.
    _popup = new QMenu(_btn);
    _btn->setMenu(_popup);
    _colourProbe = new QtColorPicker(_popup, -1, true);
    _colourProbe->setStandardColors();
    auto* layout = new QVBoxLayout(_popup);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(8);
    layout->addWidget(_colourProbe);
    connect(_colourProbe, &QtColorPicker::colorChanged, this, &PluginGuiFiberCenters::_configure);
    connect(_btn, &ConfigToolButton::rightClick, this, &PluginGuiFiberCenters::_openPopup);
    connect(_btn, &QToolButton::toggled, this, &PluginGuiFiberCenters::_activateCallback);
    const QString help = tr("Display Fiber Centers\nRight Click for Options");
    _btn->setToolTip(help);
    _btn->setWhatsThis(help);
}

void PluginGuiFiberCenters::enable(bool on)
{
    _btn->setEnabled(on);
    updateGuiState();
}

bool PluginGuiFiberCenters::enabled() { return _btn->isEnabled(); }

void PluginGuiFiberCenters::updateGuiState() { _showActivation(_btn); }

void PluginGuiFiberCenters::_activateCallback(bool on)
{
    // A toggle without a plug-in changes nothing but the button's display, which is refreshed.
    if (_plugin)
        _plugin->activate(on);
    else
        updateGuiState();
}

void PluginGuiFiberCenters::_openPopup()
{
    if (!_plugin)
        return;
    _colourProbe->setCurrentColor(_plugin->getColor());
    // Opens at the button's top right corner and returns only once the popup has closed.
    _popup->exec(_btn->mapToGlobal(QPoint(_btn->width(), 0)));
}

void PluginGuiFiberCenters::_configure(const QColor& c)
{
    if (!_plugin)
        return;
    _popup->close();
    // setColor comes first because store() writes the colour the plug-in holds at that moment.
    _plugin->setColor(c);
    _plugin->store();
}

} // namespace qv
