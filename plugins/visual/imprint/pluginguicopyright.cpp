/*
 * Builds the toolbar button with its colour menu and forwards the user's actions to the attached
 * plug-in: toggling activates or deactivates it, the pickers set its colours. createUserInterface
 * has to run first, since enable and enabled use the button without a null check. The slots do
 * nothing to a plug-in while none is attached.
 */
#include "pluginguicopyright.h"

#include <libaddonapi/configtoolbutton.h>
#include <libaddonapi/wpluginpanel.h>
#include <libqtaddons/qtcolorpicker.h>
#include <libsettings/env.h>

#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QSignalBlocker>

namespace qv {

PluginGuiCopyright::PluginGuiCopyright() = default;

PluginGuiCopyright::~PluginGuiCopyright() = default;

void PluginGuiCopyright::createUserInterface(WPluginPanel* panel)
{
    _btn = new ConfigToolButton;
    _btn->setObjectName(QStringLiteral("copyright"));
    _btn->setCheckable(true);
    _btn->setIcon(QIcon(QPixmap(Env::getQVar("VOVOVUVU_VIVO") + QStringLiteral("/share/icon/plugins/bigT.png"))));
    const QString help = tr("Add Textbox\nRight Click for Options");
    _btn->setToolTip(help);
    _btn->setWhatsThis(help);
    connect(_btn, &QToolButton::toggled, this, &PluginGuiCopyright::_activateCallback);
    panel->addWidget(_btn);

    _popup = new QMenu(_btn);
    _btn->setMenu(_popup);
    auto* grid = new QGridLayout(_popup);
    // Created without a parent: adding the pickers to the menu's layout makes them children of the
    // menu, which in turn belongs to the button, so nothing is deleted by hand.
    _colourProbe1 = new QtColorPicker(nullptr, -1, true);
    _colourProbe1->setStandardColors();
    _colourProbe2 = new QtColorPicker(nullptr, -1, true);
    _colourProbe2->setStandardColors();
    // Offered for the background only; the plug-in's drawing code skips the box for exactly this
    // colour.
    _colourProbe2->insertColor(QColor(Qt::transparent), tr("Transparent"));
    grid->addWidget(new QLabel(tr("Foreground")), 0, 0);
    grid->addWidget(_colourProbe1, 0, 1);
    grid->addWidget(new QLabel(tr("Background")), 1, 0);
    grid->addWidget(_colourProbe2, 1, 1);
    connect(_colourProbe1, &QtColorPicker::colorChanged, this, &PluginGuiCopyright::_slotTextColorChanged);
    connect(_colourProbe2, &QtColorPicker::colorChanged, this, &PluginGuiCopyright::_slotBackColorChanged);
    connect(_btn, &ConfigToolButton::rightClick, this, &PluginGuiCopyright::_openPopup);
}

void PluginGuiCopyright::enable(bool on)
{
    _btn->setEnabled(on);
    if (!on) {
        // The pointer is dropped and the signals are blocked before the button is unchecked, so
        // that the toggle does not reach the plug-in as a deactivation.
        _plugin = nullptr;
        const QSignalBlocker block(_btn);
        _btn->setChecked(false);
    }
}

bool PluginGuiCopyright::enabled() { return _btn->isEnabled(); }

void PluginGuiCopyright::updateGuiState() { _showActivation(_btn); }

void PluginGuiCopyright::_activateCallback(bool on)
{
    if (_plugin)
        _plugin->activate(on);
}

void PluginGuiCopyright::_openPopup()
{
    if (!_plugin)
        return;
    // Loaded at each opening, because the colours can also change without the pickers, for
    // instance when init reads the stored ones.
    _colourProbe1->setCurrentColor(_plugin->getTextColor());
    _colourProbe2->setCurrentColor(_plugin->getBackColor());
    // The button's lower left corner in screen coordinates, so the menu opens right below it.
    _popup->popup(_btn->mapToGlobal(QPoint(0, _btn->height())));
}

void PluginGuiCopyright::_slotTextColorChanged(const QColor& color)
{
    if (_plugin)
        _plugin->setTextColor(color);
    _popup->close();
}

void PluginGuiCopyright::_slotBackColorChanged(const QColor& color)
{
    if (_plugin)
        _plugin->setBackColor(color);
    _popup->close();
}

} // namespace qv
