#include "pluginguiframestack.h"

#include <libaddonapi/wpluginpanel.h>
#include <libsettings/env.h>

#include <QAction>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>

namespace qv {

PluginGuiFrameStack::PluginGuiFrameStack() = default;

PluginGuiFrameStack::~PluginGuiFrameStack() = default;

void PluginGuiFrameStack::createUserInterface(WPluginPanel* panel)
{
    _btn = new QToolButton;
    _btn->setObjectName(QStringLiteral("accu"));
    _btn->setCheckable(true);
    _btn->setIcon(QIcon(QPixmap(Env::getQVar("VOVOVUVU_VIVO") + QStringLiteral("/share/icon/plugins/tempmean.png"))));

    _spin = new QSpinBox;
    _spin->setObjectName(QStringLiteral("accuFrames"));
    // A click in the box's text gives it the keyboard for typing a count; Return, Enter or
    // Escape hands it back to the window, whose keys (the player's play and steps) act again.
    // Its arrows and the wheel set the count without taking the keyboard, and tabbing never
    // brings it into the tool bar.
    _spin->setFocusPolicy(Qt::NoFocus);
    _spin->installEventFilter(this);
    _text = _spin->findChild<QLineEdit*>();
    if (_text)
        _text->installEventFilter(this);
    _spin->setMinimum(1);
    _spin->setMaximum(20);
    _spin->setValue(1);

    const QString help = tr("Display the Average of n Last Frames");
    _btn->setToolTip(help);
    _btn->setWhatsThis(help);

    connect(_btn, &QToolButton::toggled, this, &PluginGuiFrameStack::_activateCallback);
    connect(_spin, QOverload<int>::of(&QSpinBox::valueChanged), this, &PluginGuiFrameStack::_spinChanged);
    connect(_spin, &QSpinBox::editingFinished, this, &PluginGuiFrameStack::_releaseKeyboard);

    panel->addWidget(_btn);
    _spinBoxAction = panel->addWidget(_spin);
    _spinBoxAction->setVisible(false);
}

void PluginGuiFrameStack::enable(bool on)
{
    _btn->setEnabled(on);
    updateGuiState();
}

bool PluginGuiFrameStack::enabled() { return _btn->isEnabled(); }

void PluginGuiFrameStack::updateGuiState()
{
    if (_plugin && _plugin->isActivated()) {
        const QSignalBlocker block(_btn);
        _btn->setEnabled(true);
        _btn->setChecked(true);
        _spin->setValue(_plugin->_nbFrames);
        _spinBoxAction->setVisible(true);
    } else {
        _spinBoxAction->setVisible(false);
        const QSignalBlocker block(_btn);
        _btn->setChecked(false);
    }
}

bool PluginGuiFrameStack::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _spin && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        _releaseKeyboard();
        return true;
    }
    // The text still gets the press, to place its cursor.
    if (watched == _text &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && !_spin->hasFocus())
        _spin->setFocus(Qt::MouseFocusReason);
    return ToggledPluginGui<PlugFrameStack>::eventFilter(watched, event);
}

void PluginGuiFrameStack::_releaseKeyboard()
{
    if (_spin->hasFocus())
        _spin->clearFocus();
}

void PluginGuiFrameStack::_activateCallback(bool on)
{
    if (_plugin)
        _plugin->activate(on);
}

void PluginGuiFrameStack::_spinChanged(int n)
{
    if (!_plugin)
        return;
    _plugin->_nbFrames = n;
    _plugin->host()->setFrameAccumulation(n);
}

} // namespace qv
