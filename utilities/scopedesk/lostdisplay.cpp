#include "lostdisplay.h"

#include <libjournal/logger.h>

#include <QGuiApplication>
#include <QString>
#include <QtGlobal>

#include <X11/Xlib.h>
#include <unistd.h>

namespace qv {

namespace {

QtMessageHandler g_qtMessageHandler = nullptr;

// Any thread. The record is written whatever the configured level: it is why the program ended.
[[noreturn]] void endNow(const QString& why)
{
    Logger::logger("main")->forceLog(
        LogLevel::getError(), COMMUNICATION, QStringLiteral("MAIN_DISPLAY_LOST"),
        QStringLiteral("The connection to the X display broke (%1): the program ends without saving.").arg(why),
        QV_LOCATION);
    ::_exit(255);
}

// Xlib's handler would exit() from inside the call that met the broken connection, a
// Mesa call among them.
int onXlibIoError(Display* display)
{
    endNow(QStringLiteral("I/O error on %1").arg(QString::fromLocal8Bit(DisplayString(display))));
}

// Qt's xcb event processing tells of a broken connection only through this warning, just
// before it calls exit().
void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    g_qtMessageHandler(type, context, message);
    if (type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke")))
        endNow(message);
}

} // namespace

void endAtOnceWhenTheDisplayIsLost()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    XSetIOErrorHandler(onXlibIoError);
    g_qtMessageHandler = qInstallMessageHandler(onQtMessage);
}

} // namespace qv
