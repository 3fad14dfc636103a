/*
 * Creates the tool button and passes its click on to the plug-in, which does the whole capture and
 * save.
 */
#include "pluginguisnapshot.h"

#include <libaddonapi/wpluginpanel.h>
#include <libsettings/env.h>

#include <QIcon>
#include <QPixmap>
#include <QToolButton>

namespace qv {

PluginGuiSnapshot::PluginGuiSnapshot() = default;

PluginGuiSnapshot::~PluginGuiSnapshot() = default;

void PluginGuiSnapshot::createUserInterface(WPluginPanel* panel)
{
    _btn = new QToolButton;
    _btn->setObjectName(QStringLiteral("snapshot"));
    _btn->setCheckable(false);
    // A picture that cannot be loaded gives a null pixmap, and the button then has no icon.
    _btn->setIcon(QIcon(QPixmap(Env::getQVar("VOVOVUVU_VIVO") + QStringLiteral("/share/icon/plugins/snapshot.png"))));
    const QString help = tr("Export Snapshot of Current Frame");
    _btn->setToolTip(help);
    _btn->setWhatsThis(help);
    connect(_btn, &QToolButton::clicked, this, &PluginGuiSnapshot::activate);
    panel->addWidget(_btn);
}

void PluginGuiSnapshot::activate()
{
    // A click while no plug-in is set does nothing.
    if (_plugin)
        _plugin->takeSnapshot();
}

// Changes the button alone: the plug-in pointer is kept, so enabling again needs no new
// setPlugin() from here.
void PluginGuiSnapshot::enable(bool on)
{
    _btn->setEnabled(on);
    if (!on)
        _btn->setChecked(false);
}

bool PluginGuiSnapshot::enabled() { return _btn->isEnabled(); }

} // namespace qv
