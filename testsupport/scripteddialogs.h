#ifndef QV_TEST_SCRIPTEDDIALOGS_H
#define QV_TEST_SCRIPTEDDIALOGS_H

#include <libcontrols/dialogservice.h>

#include <QString>
#include <deque>
#include <functional>
#include <vector>

namespace qv {
namespace test {

// The process's QApplication for widget tests (offscreen platform), built on first call.
// Like the programs' application object it hands the exceptions of receivers that an
// exception route claims (plug-in panel widgets, plug-in objects, their single-shot
// timers) to that route (QvApplicationSupport); any other goes on to the test.
void ensureGuiApplication();

// Answers the dialog service from a script while it lives (it makes itself the current
// service and restores the previous one when destroyed). Each box or dialog takes the
// next step of the script; one that finds no step of its kind fails the test and gets
// the answer that commits nothing (Rejected, or the box's unattended answer), so no test
// ever waits. Steps left over at destruction fail the test too.
class ScriptedDialogs : public DialogService
{
public:
    // Fills or reads the dialog's widgets, returns the exec() result to report.
    using DialogStep = std::function<int(QDialog&)>;

    struct Shown
    {
        bool isDialog;
        QMessageBox::Icon icon;
        QString title;
        QString text; // the box's text; the dialog's object name
        QWidget* parent;
        QString informative = QString(); // of informative boxes
        ButtonTexts buttonTexts = ButtonTexts();
    };

    ScriptedDialogs();
    ~ScriptedDialogs() override;
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    void answerBox(QMessageBox::StandardButton answer = QMessageBox::Ok);
    void answerDialog(DialogStep step);
    // Progress windows are shown as the dialog service shows them for a user, even in a
    // non-interactive run. By default they go to the dialog service itself: hidden in a
    // non-interactive run (QV_NONINTERACTIVE=1, as tests start), shown otherwise.
    void showProgressWindows(bool on) { _showProgress = on; }

    // Everything shown so far, in order.
    const std::vector<Shown>& shown() const { return _shown; }
    std::vector<Shown> boxes() const;
    int pendingSteps() const { return static_cast<int>(_steps.size()); }

    QMessageBox::StandardButton messageBox(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                           const QString& text, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton) override;
    QMessageBox::StandardButton informativeBox(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                               const QString& text, const QString& informative,
                                               QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton defaultButton,
                                               const ButtonTexts& buttonTexts) override;
    int execDialog(QDialog& dialog) override;
    void showProgress(QProgressDialog& dialog) override;
    void showTaskProgress(QProgressDialog& dialog) override;

private:
    struct Step
    {
        bool isDialog;
        QMessageBox::StandardButton answer;
        DialogStep dialog;
    };
    std::deque<Step> _steps;
    std::vector<Shown> _shown;
    DialogService* _previous;
    bool _showProgress = false;
};

} // namespace test
} // namespace qv

#endif
