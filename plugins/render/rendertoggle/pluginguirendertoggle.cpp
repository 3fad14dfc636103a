/*
 * Fills a combo box with the plug-in's render names and hands the user's choice back to it.
 * updateGuiState asks the plug-in for the list, refills the box through updateCBox and then marks
 * the engine in use. A pick goes the other way, from the box through selectRender to the plug-in,
 * as the entry's text rather than its index.
 */
#include "pluginguirendertoggle.h"

#include <libaddonapi/wpluginpanel.h>

#include <QComboBox>

namespace qv {

PluginGuiRenderToggle::PluginGuiRenderToggle() = default;
PluginGuiRenderToggle::~PluginGuiRenderToggle() = default;

void PluginGuiRenderToggle::createUserInterface(WPluginPanel* panel)
{
    _cbox = new QComboBox(panel);
    _cbox->setObjectName(QStringLiteral("rendertoggle"));
    _cbox->setEditable(false);
    _cbox->addItem(tr("default"));
    _cbox->setFocusPolicy(Qt::NoFocus);
    QFont font = _cbox->font();
    font.setPointSize(12);
    _cbox->setFont(font);
    // activated fires on a user's choice only, so the refills and setCurrentIndex calls made by
    // updateGuiState do not switch the engine again.
    connect(_cbox, QOverload<int>::of(&QComboBox::activated), this, &PluginGuiRenderToggle::selectRender);
    const QString help = tr("Change the render type");
    _cbox->setToolTip(help);
    _cbox->setWhatsThis(help);
    panel->addWidget(_cbox);
}

void PluginGuiRenderToggle::selectRender(int index)
{
    if (_plugin && index >= 0 && index < _cbox->count())
        _plugin->selectRenderChanged(_cbox->itemText(index));
}

void PluginGuiRenderToggle::updateCBox(const QStringList& list)
{
    if (!_cbox)
        return;
    // The width waits until a plug-in is set, because the application type comes from it.
    if (!_initCBoxSize && _plugin) {
        QString type;
        const bool wide = _plugin->getApplicationType(type) && type == QLatin1String("sovalum");
        // The width by application type is the least; the box widens to its longest entry,
        // which the 12-point font does not fit into that width.
        _cbox->setMinimumWidth(wide ? 180 : 100);
        _cbox->setMaximumWidth(QWIDGETSIZE_MAX);
        _cbox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        _initCBoxSize = true;
    }
    _cbox->clear();
    _cbox->addItems(list);
}

void PluginGuiRenderToggle::updateGuiState()
{
    if (!_plugin || !_cbox)
        return;
    updateCBox(_plugin->getRenderNameList());
    const QString current = _plugin->getCurrentRenderName();
    const int i = _cbox->findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i >= 0)
        _cbox->setCurrentIndex(i);
    else
        _cbox->setItemText(_cbox->currentIndex(), current);
}

void PluginGuiRenderToggle::enable(bool on)
{
    if (!_cbox)
        return;
    _cbox->setEnabled(on);
    // Once the pointer is dropped, selectRender and updateGuiState do nothing until a plug-in is
    // set again.
    if (!on) {
        _plugin = nullptr;
        _cbox->clear();
        _cbox->addItem(tr("default"));
    }
}

bool PluginGuiRenderToggle::enabled() { return _cbox && _cbox->isEnabled(); }

} // namespace qv
