/*
 * Turns a right press into a signal and swallows the context menu event made by the mouse, but
 * only while something is connected to that signal.
 */
#include <libaddonapi/configtoolbutton.h>

#include <QContextMenuEvent>
#include <QMetaMethod>
#include <QMouseEvent>

namespace qv {

ConfigToolButton::ConfigToolButton(QWidget* parent) : QToolButton(parent) {}

ConfigToolButton::~ConfigToolButton() = default;

void ConfigToolButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        emit rightClick();
        return;
    }
    QToolButton::mousePressEvent(event);
}

void ConfigToolButton::contextMenuEvent(QContextMenuEvent* event)
{
    // A menu asked for from the keyboard has another reason and takes the default path, receiver
    // or not.
    if (event->reason() == QContextMenuEvent::Mouse &&
        isSignalConnected(QMetaMethod::fromSignal(&ConfigToolButton::rightClick))) {
        event->accept();
        return;
    }
    QToolButton::contextMenuEvent(event);
}

} // namespace qv
