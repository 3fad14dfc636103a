/*
 * Composes the text of a warning and shows it in a box with a single Ok button. The overload that
 * takes an exception joins the caller's text and the exception's message, then forwards to the
 * string overload, which gets its text from warningText().
 */
#include <libutilkit/hotlinetools.h>

#include <libbasics/baseexception.h>
#include <libcontrols/dialogservice.h>

#include <QApplication>
#include <QStringList>

namespace qv {

QString HotlineTools::warningText(const QString& message, const QString& code, const QString& details,
                                  WarningFlags options)
{
    QStringList lines;
    lines << message;
    // IfProblemPersists only changes the wording of the support line; without ContactSupport it
    // adds nothing.
    if (options.testFlag(ContactSupport))
        lines << (options.testFlag(IfProblemPersists)
                      ? QStringLiteral("If the problem persists, please contact support.")
                      : QStringLiteral("Please contact support."));
    if (options.testFlag(AboutToQuit))
        lines << QStringLiteral("The application will now quit.");
    if (!code.isEmpty())
        lines << QStringLiteral("Code: %1").arg(code);
    if (!details.isEmpty())
        lines << QStringLiteral("Details: %1").arg(details);
    return lines.join(QLatin1Char('\n'));
}

void HotlineTools::warningDialog(const QString& message, const QString& code, const QString& details,
                                 WarningFlags options, int /*reserved*/)
{
    // activeWindow() belongs to widget applications. Under a plain QCoreApplication, or with no
    // application object, the cast gives null and the box gets no parent.
    QWidget* parent =
        qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::activeWindow() : nullptr;
    DialogService::instance()->warning(parent, QStringLiteral("Warning"), warningText(message, code, details, options),
                                       QMessageBox::Ok, QMessageBox::Ok);
}

void HotlineTools::warningDialog(const QString& text, const BaseException& e, WarningFlags options, int reserved)
{
    // An empty text is left out so that the box does not begin with a blank line.
    const QString message = text.isEmpty() ? e.getMessage() : text + QLatin1Char('\n') + e.getMessage();
    warningDialog(message, e.getCode(), e.getDetails(), options, reserved);
}

} // namespace qv
