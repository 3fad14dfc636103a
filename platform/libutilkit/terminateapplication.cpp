/*
 * Logs a fatal failure first and shows it second, so that the record does not depend on anyone
 * answering the dialog.
 */
#include <libutilkit/terminateapplication.h>

#include <libjournal/logger.h>
#include <libutilkit/hotlinetools.h>

namespace qv {

namespace {

Logger* terminateApplicationLogger()
{
    static Logger* const log = Logger::logger("utilkit.terminateapplication");
    return log;
}

} // namespace

void TerminateApplication::exit(const QString& message, const QString& code, LogOrigin origin, const QString& details,
                                const QString& advice, bool showDialog)
{
    // The log has one text for everything, so the details are appended to it; the dialog takes
    // them as an argument of their own, and only the dialog shows the advice.
    QString logged = message;
    if (!details.isEmpty())
        logged += QStringLiteral(" details=[%1]").arg(details);
    terminateApplicationLogger()->forceLog(LogLevel::getError(), origin, code, logged, QV_LOCATION);
    if (!showDialog)
        return;
    const QString shown = advice.isEmpty() ? message : message + QLatin1Char('\n') + advice;
    HotlineTools::warningDialog(shown, code, details, HotlineTools::WarningFlags(HotlineTools::AboutToQuit), -1);
}

} // namespace qv
