#ifndef QV_HOTLINETOOLS_H
#define QV_HOTLINETOOLS_H

#include <QFlags>
#include <QString>

namespace qv {

class BaseException;

// The warning shown to the user for a failure: one modal warning box through
// qv::DialogService (so tests and non-interactive runs answer it; with
// QV_NONINTERACTIVE=1 its text, code word and details go to standard error). GUI thread.
class HotlineTools
{
public:
    enum WarningFlag
    {
        NoOptions = 0,
        ContactSupport = 1,
        AboutToQuit = 2,
        IfProblemPersists = 4
    };
    Q_DECLARE_FLAGS(WarningFlags, WarningFlag)

    // message, code word and details as shown; the flags add the advice lines. The last
    // argument is kept for callers (they pass -1) and selects nothing.
    static void warningDialog(const QString& message, const QString& code, const QString& details, WarningFlags options,
                              int reserved);
    // `text` leads; the exception's message, code word and details follow.
    static void warningDialog(const QString& text, const BaseException& e, WarningFlags options, int reserved);

    // The box's text (tests read it): message, advice lines, "Code: <code>", details.
    static QString warningText(const QString& message, const QString& code, const QString& details,
                               WarningFlags options);
};

} // namespace qv

Q_DECLARE_OPERATORS_FOR_FLAGS(qv::HotlineTools::WarningFlags)

#endif
