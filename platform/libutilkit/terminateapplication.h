#ifndef QV_TERMINATEAPPLICATION_H
#define QV_TERMINATEAPPLICATION_H

#include <libbasics/logorigin.h>

#include <QString>

namespace qv {

// The end of a program after a failure it cannot go on with. exit() logs the failure at
// error level on "utilkit.terminateapplication" and, when `showDialog` is true, shows it
// in the warning dialog (HotlineTools, with AboutToQuit) on the GUI thread; then it
// returns: the caller unwinds and returns its own exit code. With QV_NONINTERACTIVE=1,
// or after a termination signal, the dialog's text goes to standard error instead.
class TerminateApplication
{
public:
    // `details`: technical text shown under the message; `advice`: one more line after it.
    static void exit(const QString& message, const QString& code, LogOrigin origin, const QString& details,
                     const QString& advice, bool showDialog);
};

} // namespace qv

#endif
