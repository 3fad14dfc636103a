/*
 * Puts a checkable button and a speed list into the panel and keeps both in step with the plug-in.
 * A click on the button goes to the plug-in, whose activateImpl calls updateGuiState in return to
 * set the check mark and show or hide the list. createUserInterface has to run first, because the
 * methods that touch the widgets do not test them for null.
 */
#include "pluginguiplayrate.h"

#include <libaddonapi/wpluginpanel.h>
#include <libsettings/env.h>

#include <QAction>
#include <QComboBox>
#include <QIcon>
#include <QPixmap>
#include <QSignalBlocker>
#include <QToolButton>

namespace qv {

// The numbers follow the plug-in's sign rule: "4 x" is 4 and "4 frames/sec" is -4. The order
// matters, since a row of the list box is used as an index into this table.
PluginGuiPlayRate::PluginGuiPlayRate()
    : _valList {{QStringLiteral("Real time"), 1.0f},
                {QStringLiteral("1 frames/sec"), -1.0f},
                {QStringLiteral("2 frames/sec"), -2.0f},
                {QStringLiteral("4 frames/sec"), -4.0f},
                {QStringLiteral("10 frames/sec"), -10.0f},
                {QStringLiteral("2 x"), 2.0f},
                {QStringLiteral("4 x"), 4.0f},
                {QStringLiteral("8 x"), 8.0f}}
{}

PluginGuiPlayRate::~PluginGuiPlayRate() = default;

void PluginGuiPlayRate::createUserInterface(WPluginPanel* panel)
{
    _btn = new QToolButton;
    _btn->setObjectName(QStringLiteral("playrate"));
    _btn->setIcon(QIcon(QPixmap(Env::getQVar("VOVOVUVU_VIVO") + QStringLiteral("/share/icon/plugins/runningman.png"))));
    _btn->setCheckable(true);

    _cbox = new QComboBox;
    _cbox->setObjectName(QStringLiteral("playrateSpeeds"));
    _cbox->setFocusPolicy(Qt::NoFocus);
    for (const auto& v : _valList)
        _cbox->addItem(v.first);

    const QString help = tr("Select Replay Frame Speed");
    _btn->setToolTip(help);
    _btn->setWhatsThis(help);

    connect(_btn, &QToolButton::toggled, this, &PluginGuiPlayRate::_activateCallback);
    // activated is raised by the user's choice, not by setCurrentIndex, so updateGuiState can set
    // the row without coming back here.
    connect(_cbox, QOverload<int>::of(&QComboBox::activated), this, &PluginGuiPlayRate::_cboxChanged);

    panel->addWidget(_btn);
    _cboxAction = panel->addWidget(_cbox);
    _cboxAction->setVisible(false);
}

void PluginGuiPlayRate::enable(bool on)
{
    _btn->setEnabled(on);
    if (!on) {
        _plugin = nullptr;
        // Blocked so that unchecking the button does not run _activateCallback.
        const QSignalBlocker block(_btn);
        _btn->setChecked(false);
        _cboxAction->setVisible(false);
    }
}

bool PluginGuiPlayRate::enabled() { return _btn->isEnabled(); }

void PluginGuiPlayRate::updateGuiState()
{
    if (_plugin && _plugin->isActivated()) {
        {
            const QSignalBlocker block(_btn);
            _btn->setChecked(true);
        }
        // A speed that is not in the table selects row 0.
        int index = 0;
        for (std::size_t i = 0; i < _valList.size(); ++i)
            if (_valList[i].second == _plugin->_speed) {
                index = int(i);
                break;
            }
        _cbox->setCurrentIndex(index);
        _cboxAction->setVisible(true);
    } else {
        _cboxAction->setVisible(false);
        const QSignalBlocker block(_btn);
        _btn->setChecked(false);
    }
}

void PluginGuiPlayRate::_activateCallback(bool on)
{
    // With no plug-in the click cannot take effect, and updateGuiState unchecks the button again.
    if (_plugin)
        _plugin->activate(on);
    else
        updateGuiState();
}

void PluginGuiPlayRate::_cboxChanged(int index)
{
    if (!_plugin || index < 0 || std::size_t(index) >= _valList.size())
        return;
    _plugin->_speed = _valList[std::size_t(index)].second;
    _plugin->host()->setReplaySpeed(_plugin->_speed);
    updateGuiState();
}

} // namespace qv
