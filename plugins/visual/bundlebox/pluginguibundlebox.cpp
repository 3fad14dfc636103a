/*
 * Puts the bundle outline's button on the plug-in panel and passes the user's choices to the
 * current plug-in. A toggle goes to activate, while a right click fills the popup from the
 * plug-in's state before showing it. Choices made there come back through the two _configure
 * overloads. createUserInterface must run first, since the other methods use the widgets it makes.
 */
#include "pluginguibundlebox.h"

#include <libaddonapi/configtoolbutton.h>
#include <libaddonapi/wpluginpanel.h>
#include <libqtaddons/qtcolorpicker.h>
#include <libsettings/env.h>

#include <QCheckBox>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace qv {

PluginGuiBundleBox::PluginGuiBundleBox() = default;

PluginGuiBundleBox::~PluginGuiBundleBox() = default;

void PluginGuiBundleBox::createUserInterface(WPluginPanel* panel)
{
    _btn = new ConfigToolButton;
    _btn->setObjectName(QStringLiteral("bundlebox"));
    _btn->setIcon(QIcon(QPixmap(Env::getQVar("VOVOVUVU_VIVO") + QStringLiteral("/share/icon/plugins/bundlebox.png"))));
    _btn->setCheckable(true);
    panel->addWidget(_btn);
    // The button is the popup's parent and so deletes it, along with the picker and layout inside.
    _popup = new QMenu(_btn);
    _btn->setMenu(_popup);
    _colourProbe = new QtColorPicker(_popup, -1, true);
    _colourProbe->setStandardColors();
    auto* layout = new QVBoxLayout(_popup);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(8);
    layout->addWidget(_colourProbe);
    // _configure is overloaded, so QOverload has to name the version meant.
    connect(_colourProbe, &QtColorPicker::colorChanged, this,
            QOverload<const QColor&>::of(&PluginGuiBundleBox::_configure));
    connect(_btn, &ConfigToolButton::rightClick, this, &PluginGuiBundleBox::_openPopup);
    connect(_btn, &QToolButton::toggled, this, &PluginGuiBundleBox::_activateCallback);
    const QString help = tr("Display Fiber Bundle Boundary\nRight Click for Options");
    _btn->setToolTip(help);
    _btn->setWhatsThis(help);
}

void PluginGuiBundleBox::enable(bool on)
{
    _btn->setEnabled(on);
    updateGuiState();
}

bool PluginGuiBundleBox::enabled() { return _btn->isEnabled(); }

void PluginGuiBundleBox::updateGuiState() { _showActivation(_btn); }

void PluginGuiBundleBox::_activateCallback(bool on)
{
    // With no plug-in there is nothing to switch, so only the button's display is refreshed.
    if (_plugin)
        _plugin->activate(on);
    else
        updateGuiState();
}

void PluginGuiBundleBox::_openPopup()
{
    if (!_plugin)
        return;
    _colourProbe->setCurrentColor(_plugin->getColor());
    if (_plugin->expertMode()) {
        // Made at the first opening in expert mode and reused later, so the popup gets one box and
        // one connection.
        if (!_distoCheckBox) {
            _distoCheckBox = new QCheckBox(QStringLiteral("Display bbox with distortions"), _popup);
            _popup->layout()->addWidget(_distoCheckBox);
            connect(_distoCheckBox, &QCheckBox::toggled, this, QOverload<bool>::of(&PluginGuiBundleBox::_configure));
        }
        // Without the blocker, setChecked could emit toggled and run _configure as if the user had
        // clicked.
        const QSignalBlocker block(_distoCheckBox);
        _distoCheckBox->setChecked(_plugin->getDisplayWithDistortions());
    }
    _popup->exec(_btn->mapToGlobal(QPoint(_btn->width(), 0)));
}

void PluginGuiBundleBox::_configure(const QColor& c)
{
    if (!_plugin)
        return;
    // Closing the popup ends the exec() call still running in _openPopup.
    _popup->close();
    _plugin->setColor(c);
    _plugin->store();
}

void PluginGuiBundleBox::_configure(bool on)
{
    if (!_plugin)
        return;
    _popup->close();
    _plugin->setDisplayWithDistortions(on);
}

} // namespace qv
