#include "lostdisplay.h"

#include <libjournal/logger.h>
#include <libmediaout/partfile.h>
#include <libutilkit/signalwatch.h>

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <cstring>

#include <X11/Xlib.h>
#include <unistd.h>

namespace qv {

namespace {

QtMessageHandler g_qtMessageHandler = nullptr;
QLoggingCategory::CategoryFilter g_categoryFilter = nullptr;
// Whether the logging rules show the warnings of Qt's default category: they stay enabled so
// that the broken connection's warning reaches us, and are shown only where the rules say.
std::atomic<bool> g_defaultWarningsShown {true};

// Any thread. The record is written whatever the configured level: it is why the program ended.
[[noreturn]] void endNow(const QString& why)
{
    // An export's or a join's output under way would stay behind under its hidden name.
    PartFile::removeUnfinished();
    Logger* log = Logger::logger("main");
    log->forceLog(
        LogLevel::getError(), COMMUNICATION, QStringLiteral("MAIN_DISPLAY_LOST"),
        QStringLiteral("The connection to the X display broke (%1): the program ends without saving.").arg(why),
        QV_LOCATION);
    // As the GUI thread listed them last: nothing of it may run now (it could touch X).
    QStringList unsaved;
    QStringList running;
    SignalWatch::lastListed(unsaved, running);
    for (const QString& what : unsaved)
        log->forceLog(LogLevel::getError(), USEREVENT, QStringLiteral("MAIN_DISPLAY_LOST_UNSAVED"),
                      QStringLiteral("Not saved as the program ends: %1.").arg(what), QV_LOCATION);
    for (const QString& what : running)
        log->forceLog(LogLevel::getError(), USEREVENT, QStringLiteral("MAIN_DISPLAY_LOST_CUT"),
                      QStringLiteral("Cut short as the program ends: %1.").arg(what), QV_LOCATION);
    ::_exit(255);
}

// Xlib's handler would exit() from inside the call that met the broken connection, a
// Mesa call among them.
int onXlibIoError(Display* display)
{
    endNow(QStringLiteral("I/O error on %1").arg(QString::fromLocal8Bit(DisplayString(display))));
}

bool isDefaultCategory(const char* name) { return name && std::strcmp(name, "default") == 0; }

void keepDefaultWarnings(QLoggingCategory* category)
{
    // Qt applies a new filter to every category before it hands back the one it replaced.
    if (!g_categoryFilter)
        return;
    g_categoryFilter(category);
    if (isDefaultCategory(category->categoryName())) {
        g_defaultWarningsShown = category->isWarningEnabled();
        category->setEnabled(QtWarningMsg, true);
    }
}

// Qt's xcb event processing tells of a broken connection only through this warning (of the
// default category), just before it calls exit().
void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtWarningMsg || !isDefaultCategory(context.category) || g_defaultWarningsShown)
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
    g_categoryFilter = QLoggingCategory::installFilter(keepDefaultWarnings);
    // Again, so that every category passes through the filter it wraps, now known.
    QLoggingCategory::installFilter(keepDefaultWarnings);
}

} // namespace qv
