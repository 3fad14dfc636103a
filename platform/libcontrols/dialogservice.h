#ifndef QV_DIALOGSERVICE_H
#define QV_DIALOGSERVICE_H

#include <QMap>
#include <QMessageBox>
#include <QString>

class QDialog;
class QProgressDialog;
class QStringList;
class QWidget;

namespace qv {

// The one way the suite shows modal message boxes, questions and modal dialogs, so that
// tests can answer them (testsupport's ScriptedDialogs). The default service is Qt's;
// with QV_NONINTERACTIVE=1 in the environment, or once the process is unattended
// (setUnattended), it shows nothing: a box is written to standard error and answered
// with its default button (else Cancel, No, Abort, or its first button), never with
// Retry, a dialog is rejected. Qt's service answers Escape and the window manager's close of
// a box as Qt does (its Cancel, Close, Abort or No button), and with Ok on a box that has none
// of them (Ok and Retry), never with Retry. Once a box or dialog it showed closes, it gives
// the keyboard back to the window it was shown for (its parent's), else to the window that had
// it before. GUI thread only.
class DialogService
{
public:
    virtual ~DialogService();

    // A modal box with the given buttons; returns the button chosen.
    virtual QMessageBox::StandardButton messageBox(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                                   const QString& text, QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton);
    // Texts shown on standard buttons in place of Qt's ("&Save" on Yes; '&' marks the mnemonic,
    // Alt+S); the answer is still the standard button.
    using ButtonTexts = QMap<QMessageBox::StandardButton, QString>;
    // A modal box with an informative text under the main text.
    virtual QMessageBox::StandardButton informativeBox(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                                       const QString& text, const QString& informative,
                                                       QMessageBox::StandardButtons buttons,
                                                       QMessageBox::StandardButton defaultButton,
                                                       const ButtonTexts& buttonTexts = ButtonTexts());
    // Runs the dialog modally; returns what QDialog::exec() returns. File dialogs and item
    // questions come here too. Qt's service shows a dialog that the caller did not move over
    // its parent's window where that is at each run, its frame within the screen's available
    // area.
    virtual int execDialog(QDialog& dialog);
    // Shows a progress window at the start of work that runs on the GUI thread, as Qt shows
    // one whose minimum duration has passed: from then on a modal window's setValue()
    // processes pending events, so it repaints and its Cancel is seen (a work loop beside a
    // window that is not modal processes events itself). Non-interactive runs keep it hidden
    // (it still counts and cancels). Either way Qt no longer shows it on its own (holdProgress).
    virtual void showProgress(QProgressDialog& dialog);
    // The same for work that runs on other threads and reports through the event loop, which
    // already repaints the window: its setValue() never processes events, so no handler runs
    // inside the one that reports.
    virtual void showTaskProgress(QProgressDialog& dialog);
    // For a progress window made ahead of its work: Qt no longer shows it on its own (its
    // construction timer, or setValue() once minimumDuration has passed), only showProgress
    // or showTaskProgress does. Stops a running count: call it before the work starts.
    static void holdProgress(QProgressDialog& dialog);

    // A non-editable choice among items through execDialog (a QInputDialog named "itemQuestion");
    // ok tells whether it was accepted. Returns the chosen item, else the current one.
    QString getItem(QWidget* parent, const QString& title, const QString& label, const QStringList& items, int current,
                    bool* ok, Qt::WindowFlags flags = Qt::WindowFlags());

    QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    QMessageBox::StandardButton information(QWidget* parent, const QString& title, const QString& text,
                                            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    QMessageBox::StandardButton critical(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                         QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                                         QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

    // The current service, never null.
    static DialogService* instance();
    // Makes `service` current (null: Qt's again) and returns the previous one. The
    // caller keeps ownership and restores the previous service before destroying it.
    static DialogService* setInstance(DialogService* service);

    // From now on nobody answers the default service (a program ending on a termination
    // signal, or once its end is agreed): it behaves as with QV_NONINTERACTIVE=1. Any thread.
    // False (tests only): attended again.
    static void setUnattended(bool unattended = true);
    static bool isUnattended();

    // The answer of a box that nobody sees (non-interactive runs, unscripted tests).
    static QMessageBox::StandardButton unattendedAnswer(QMessageBox::StandardButtons buttons,
                                                        QMessageBox::StandardButton defaultButton);
};

} // namespace qv

#endif
