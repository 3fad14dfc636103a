#include "inputfence.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>

namespace qv {

namespace {

bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::NativeGesture:
    case QEvent::Gesture: return true;
    default: return false;
    }
}

} // namespace

InputFence::InputFence(QWidget* player, QWidget* exportWindow) : _player(player), _exportWindow(exportWindow)
{
    QCoreApplication::instance()->installEventFilter(this);
}

InputFence::~InputFence()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool InputFence::_holds(const QWidget* window) const
{
    if (!window)
        return false;
    if (window == _exportWindow || window == _player)
        return true;
    if (!_player)
        return false;
    // The player's other windows (its plug-ins' tool windows) too; a dialog over them (the
    // progress window, a question) is the user's to answer.
    if (qobject_cast<const QDialog*>(window))
        return false;
    for (const QWidget* w = window->parentWidget(); w; w = w->parentWidget())
        if (w == _player)
            return true;
    return false;
}

bool InputFence::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    const bool close = type == QEvent::Close && event->spontaneous();
    if ((!close && !isInput(type)) || !watched->isWidgetType())
        return false;
    const QWidget* window = static_cast<QWidget*>(watched)->window();
    if (!_holds(window) || (close && window == _player))
        return false;
    // An accepted close event, even one that never arrives, closes its window.
    event->ignore();
    return true;
}

} // namespace qv
