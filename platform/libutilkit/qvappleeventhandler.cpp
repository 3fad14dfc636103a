#include <libutilkit/qvappleeventhandler.h>

#include <QCoreApplication>
#include <QEvent>

namespace qv {

QvAppleEventHandler::QvAppleEventHandler()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

QvAppleEventHandler::~QvAppleEventHandler()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void QvAppleEventHandler::setOpenFileEventHandler(QObject* target) { _target = target; }

bool QvAppleEventHandler::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FileOpen && _target && watched != _target.data()) {
        QCoreApplication::sendEvent(_target.data(), event);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace qv
