/*
 * Shows the palettes in a combo box, passes the user's choice to the plug-in and sets the box to
 * match the host's current palette. createUserInterface fills the box once; updateGuiState later
 * corrects the selection and the name shown in entry 0. Until the box exists, updating and
 * enabling do nothing.
 */
#include "pluginguiswapcolours.h"

#include <libaddonapi/palettemgr.h>
#include <libaddonapi/wpluginpanel.h>
#include <libutilkit/nicedtimer.h>

#include <QComboBox>
#include <QPalette>

#include <list>

namespace qv {

PluginGuiSwapColours::PluginGuiSwapColours() : _timer(new NicedTimer) { _timer->setSingleShot(true); }

PluginGuiSwapColours::~PluginGuiSwapColours() { delete _timer; }

void PluginGuiSwapColours::createUserInterface(WPluginPanel* panel)
{
    _cbox = new QComboBox;
    _cbox->setObjectName(QStringLiteral("swapcolours"));
    QPalette colours = _cbox->palette();
    colours.setBrush(QPalette::All, _cbox->backgroundRole(), QBrush(Qt::black));
    _cbox->setPalette(colours);
    _cbox->addItem(QStringLiteral("Default"));
    // At least 80 pixels wide, and as wide as the longest entry: entry 0 names the default
    // palette ("Default (...)") only once a movie is shown.
    _cbox->setMinimumSize(80, 0);
    _cbox->setMaximumSize(QWIDGETSIZE_MAX, 26);
    _cbox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    _cbox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _cbox->setFocusPolicy(Qt::NoFocus);
    QFont font = _cbox->font();
    font.setPointSize(12);
    _cbox->setFont(font);
    PaletteMgr mgr;
    mgr.load();
    std::list<QString> names;
    mgr.paletteList(names);
    for (const QString& n : names)
        _cbox->addItem(n);
    // The separator and the two commands are ordinary entries: choosing one sends its text to the
    // plug-in's selectPalette just like a palette name.
    _cbox->addItem(tr("__________"));
    _cbox->addItem(tr("Save current LUT"));
    _cbox->addItem(tr("Load LUT"));
    // textActivated is emitted for choices by the user only, so index changes made by
    // updateGuiState do not select a palette again.
    connect(_cbox, &QComboBox::textActivated, this, &PluginGuiSwapColours::selectPalette);
    const QString help = tr("Choose Image Color Palette");
    _cbox->setToolTip(help);
    _cbox->setWhatsThis(help);
    panel->addWidget(_cbox);
}

void PluginGuiSwapColours::selectPalette(const QString& paletteName)
{
    if (_plugin)
        _plugin->selectPalette(paletteName);
}

// A name missing from the list, such as a palette not known when the box was filled, overwrites
// the text of the current entry instead of adding one.
void PluginGuiSwapColours::_selectByText(const QString& text)
{
    const int i = _cbox->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i >= 0)
        _cbox->setCurrentIndex(i);
    else
        _cbox->setItemText(_cbox->currentIndex(), text);
}

void PluginGuiSwapColours::updateGuiState()
{
    if (!_cbox || !_plugin || !_plugin->isActivated())
        return;
    const QvPalette& cur = _plugin->host()->currentPalette();
    // During acquisition entry 0 is plain "Default" and stays selected if the current palette has
    // no name.
    if (_plugin->inAcquisition()) {
        _cbox->setItemText(0, QStringLiteral("Default"));
        _cbox->setCurrentIndex(0);
        if (!cur._name.isEmpty())
            _selectByText(cur._name);
        return;
    }
    const QvPalette def = _plugin->host()->defaultPalette();
    const QString d = def._name.isEmpty() ? QStringLiteral("Grey") : def._name;
    _cbox->setItemText(0, QStringLiteral("Default (") + d + QLatin1Char(')'));
    // Keeps an entry picked by name: with Grey as default, choosing "Grey" does not jump to
    // "Default (Grey)".
    if (_cbox->currentText() == cur._name)
        return;
    // The crop bounds count too, so the default palette with changed bounds is shown under its own
    // name, not as entry 0.
    if (cur._cropMinInt == def._cropMinInt && cur._cropMaxInt == def._cropMaxInt && cur._name == def._name)
        _cbox->setCurrentIndex(0);
    else
        _selectByText(cur._name.isEmpty() ? QStringLiteral("Grey") : cur._name);
}

void PluginGuiSwapColours::enable(bool on)
{
    if (_cbox)
        _cbox->setEnabled(on);
}

bool PluginGuiSwapColours::enabled() { return _cbox && _cbox->isEnabled(); }

} // namespace qv
