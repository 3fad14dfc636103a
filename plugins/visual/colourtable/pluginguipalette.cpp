/*
 * Places a gradient bar in the panel and keeps it in step with the bound plug-in. An edit on the
 * bar arrives at paletteChanged(), goes through PlugPalette::palette() to the player, and comes
 * back by updateGuiState(), which loads the bar with the palette the player then holds.
 */
#include "pluginguipalette.h"

#include <libaddonapi/wpluginpanel.h>
#include <libglcanvas/wgradient.h>

#include <QHBoxLayout>
#include <QWidget>

namespace qv {

PluginGuiPalette::PluginGuiPalette() = default;
PluginGuiPalette::~PluginGuiPalette() = default;

void PluginGuiPalette::createUserInterface(WPluginPanel* panel)
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("palette"));
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    _grad = new WGradient(box);
    layout->addWidget(_grad);
    connect(_grad, &WGradient::changed, this, &PluginGuiPalette::paletteChanged);
    const QString help =
        tr("Use Bars to Modify Image LookUp Table") + QLatin1Char('\n') + tr("Right Click to Set Lower Bar to Zero");
    _grad->setToolTip(help);
    _grad->setWhatsThis(help);
    _grad->setMinimumSize(75, 50);
    _grad->setMaximumSize(75, 1000);
    _grad->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _grad->show();
    panel->addWidget(box);
}

void PluginGuiPalette::updateGuiState()
{
    // The bar is null until createUserInterface() has run.
    if (!_grad)
        return;
    if (_plugin && _plugin->isActivated()) {
        _grad->setBlackLevel(_plugin->getBlackLevel());
        _grad->palette(_plugin->host()->currentPalette());
    } else {
        // With no active plug-in, the bar must not go on showing the palette of an earlier one.
        QvPalette reset;
        reset.initDefault();
        _grad->palette(reset);
    }
}

void PluginGuiPalette::paletteChanged(const QvPalette& pal)
{
    if (_plugin)
        _plugin->palette(pal);
}

} // namespace qv
