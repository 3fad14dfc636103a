/*
 * Builds the probe's checkable button and its popup with a colour picker, and passes their signals
 * on to the bound plug-in. Toggling the button switches the probe, and a picked colour goes
 * through _configure() into the plug-in and its store. The picker is loaded from the plug-in on
 * each toggle and before the popup opens, so it follows whichever plug-in is bound. Without one,
 * the slots do nothing.
 */
#include "pluginguicolourprobe.h"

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

PluginGuiColourProbe::PluginGuiColourProbe() = default;

void PluginGuiColourProbe::createUserInterface(WPluginPanel* panel)
{
    _btn = new ConfigToolButton;
    _btn->setObjectName(QStringLiteral("colourprobe"));
    _btn->setIcon(
        QIcon(QPixmap(Env::getQVar("VOVOVUVU_VIVO") + QStringLiteral("/share/icon/plugins/colorpicker.png"))));
    _btn->setCheckable(true);
    panel->addWidget(_btn);
    _popup = new QMenu(_btn);
    _popup->setObjectName(QStringLiteral("colourprobePopup"));
    _btn->setMenu(_popup);
    _colourProbe = new QtColorPicker(_popup, -1, true);
    _colourProbe->setStandardColors();
    // PlugColourProbe::redraw() draws no cross for this colour, only the text.
    _colourProbe->insertColor(QColor(Qt::transparent), tr("Transparent"));
    auto* layout = new QVBoxLayout(_popup);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(8);
    layout->addWidget(_colourProbe);
    connect(_colourProbe, &QtColorPicker::colorChanged, this, &PluginGuiColourProbe::_configure);
    connect(_btn, &QToolButton::toggled, this, &PluginGuiColourProbe::_activateCallback);
    connect(_btn, &ConfigToolButton::rightClick, this, &PluginGuiColourProbe::_openPopup);
    _btn->setToolTip(tr("Display Pixel Signal Intensity\nRight Click for Options"));
    _btn->setWhatsThis(tr("Display Pixel Signal Intensity\nRight Click For Options"));
}

void PluginGuiColourProbe::enable(bool on) { _enableButton(_btn, on); }

bool PluginGuiColourProbe::enabled() { return _btn && _btn->isEnabled(); }

void PluginGuiColourProbe::updateGuiState() { _showActivation(_btn); }

void PluginGuiColourProbe::_activateCallback(bool on)
{
    if (!_plugin)
        return;
    {
        // Without the blocker, setCurrentColor() could emit colorChanged and run _configure() a
        // second time.
        const QSignalBlocker block(_colourProbe);
        _colourProbe->setCurrentColor(_plugin->getColor());
    }
    _configure();
    // init() reads the colour from the store, so it has to come after _configure(), which has just
    // written it.
    if (on)
        _plugin->init();
    _plugin->activate(on);
}

void PluginGuiColourProbe::_configure()
{
    if (!_plugin)
        return;
    _popup->hide();
    _plugin->setColor(_colourProbe->currentColor());
    _plugin->store();
}

void PluginGuiColourProbe::_openPopup()
{
    if (!_plugin)
        return;
    {
        // Loading the picker is not a choice by the user: an emitted colorChanged would save the
        // colour again.
        const QSignalBlocker block(_colourProbe);
        _colourProbe->setCurrentColor(_plugin->getColor());
    }
    _popup->popup(_btn->mapToGlobal(QPoint(_btn->width(), 0)));
}

} // namespace qv
