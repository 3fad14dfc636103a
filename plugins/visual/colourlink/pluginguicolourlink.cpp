/*
 * Keeps the list of linked plug-ins and spreads a palette change from one of them to all. Plug-ins
 * enter and leave the list from their own activation code, while the button only switches the
 * current one. The list does not own its entries, so a plug-in must remove itself before it is
 * destroyed.
 */
#include "pluginguicolourlink.h"

#include <libaddonapi/wpluginpanel.h>
#include <libsettings/env.h>

#include <QIcon>
#include <QPixmap>
#include <QToolButton>

#include <algorithm>

namespace qv {

PluginGuiColourLink::PluginGuiColourLink() = default;
PluginGuiColourLink::~PluginGuiColourLink() = default;

void PluginGuiColourLink::createUserInterface(WPluginPanel* panel)
{
    _btn = new QToolButton;
    _btn->setObjectName(QStringLiteral("colourlink"));
    if (panel->isRightToolBarArea())
        _btn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    else
        _btn->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    _btn->setCheckable(true);
    _btn->setIcon(QIcon(QPixmap(Env::getQVar("VOVOVUVU_VIVO") + QStringLiteral("/share/icon/plugins/colourlink.png"))));
    const QString help = tr("Share LUT and Color Palette Settings Among Selected Movies");
    _btn->setToolTip(help);
    _btn->setWhatsThis(help);
    connect(_btn, &QToolButton::toggled, this, &PluginGuiColourLink::_activateCallback);
    panel->addWidget(_btn);
    _activateCallback(false);
}

void PluginGuiColourLink::registerPlugin(PlugColourLink* p)
{
    // A plug-in activated twice must not be listed twice, or it would receive each change twice.
    if (std::find(_plugList.begin(), _plugList.end(), p) != _plugList.end())
        return;
    _plugList.push_back(p);
    // A newcomer takes the palette of the longest-standing member; the first to join gets its own
    // back, which changes nothing.
    p->forwardPalette(_plugList.front()->palette());
}

void PluginGuiColourLink::removePlugin(PlugColourLink* p) { _plugList.remove(p); }

void PluginGuiColourLink::palChanged(const QvPalette& pal)
{
    // A copy: a receiver's change must not alter what the next one receives.
    const QvPalette shared(pal);
    // Looping over a copy keeps the iterator valid if a receiver joins or leaves meanwhile.
    const std::list<PlugColourLink*> members = _plugList;
    for (PlugColourLink* p : members)
        p->forwardPalette(shared);
}

void PluginGuiColourLink::_activateCallback(bool on)
{
    if (_plugin)
        _plugin->activate(on);
}

void PluginGuiColourLink::updateGuiState() { _showActivation(_btn); }

void PluginGuiColourLink::enable(bool on) { _enableButton(_btn, on); }

bool PluginGuiColourLink::enabled() { return _btn && _btn->isEnabled(); }

} // namespace qv
