/*
 * Stands in for the user in widget tests: requests to the dialog service are answered from a queue
 * of steps that the test fills beforehand. Each box or dialog is first recorded, then looks only
 * at the front step; a step of its kind is consumed, one of the other kind stays queued. Progress
 * windows use no steps.
 */
#include "scripteddialogs.h"

#include <libutilkit/qvapplication.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QProgressDialog>

namespace qv {
namespace test {

namespace {

// What no route takes goes on to the test.
class TestApplication : public RoutedApplication<QApplication>
{
public:
    using RoutedApplication<QApplication>::RoutedApplication;

protected:
    // The bare throw passes on the exception being handled, so this has to run inside a catch
    // block; with none active it would call std::terminate.
    void unclaimed(const QvApplicationSupport::Dispatch&) override { throw; }
};

} // namespace

void ensureGuiApplication()
{
    if (QApplication::instance())
        return;
    // QApplication refers to argc and argv for its whole life, so they are static rather than
    // locals.
    static int argc = 1;
    static char name[] = "qvtest";
    static char* argv[] = {name, nullptr};
    // Kept for the whole process: widgets of singletons may outlive any test scope.
    new TestApplication(argc, argv);
}

// Nested objects must be destroyed in reverse order, since each puts back the service it found.
ScriptedDialogs::ScriptedDialogs() : _previous(DialogService::setInstance(this)) {}

ScriptedDialogs::~ScriptedDialogs()
{
    DialogService::setInstance(_previous);
    if (!_steps.empty())
        ADD_FAILURE() << _steps.size() << " scripted dialog step(s) never used";
}

void ScriptedDialogs::answerBox(QMessageBox::StandardButton answer) { _steps.push_back({false, answer, {}}); }

void ScriptedDialogs::answerDialog(DialogStep step)
{
    _steps.push_back({true, QMessageBox::NoButton, std::move(step)});
}

std::vector<ScriptedDialogs::Shown> ScriptedDialogs::boxes() const
{
    std::vector<Shown> out;
    for (const Shown& s : _shown)
        if (!s.isDialog)
            out.push_back(s);
    return out;
}

QMessageBox::StandardButton ScriptedDialogs::messageBox(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                                        const QString& text, QMessageBox::StandardButtons buttons,
                                                        QMessageBox::StandardButton defaultButton)
{
    _shown.push_back({false, icon, title, text, parent});
    if (_steps.empty() || _steps.front().isDialog) {
        ADD_FAILURE() << "unscripted message box [" << title.toStdString() << "] " << text.toStdString();
        return unattendedAnswer(buttons, defaultButton);
    }
    const QMessageBox::StandardButton answer = _steps.front().answer;
    _steps.pop_front();
    return answer;
}

QMessageBox::StandardButton ScriptedDialogs::informativeBox(
    QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text, const QString& informative,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton, const ButtonTexts& buttonTexts)
{
    const QMessageBox::StandardButton answer = messageBox(icon, parent, title, text, buttons, defaultButton);
    // messageBox() appends a record on both of its paths, so back() is the entry just made, even
    // for an unscripted box.
    _shown.back().informative = informative;
    _shown.back().buttonTexts = buttonTexts;
    return answer;
}

void ScriptedDialogs::showProgress(QProgressDialog& dialog)
{
    if (!_showProgress) {
        DialogService::showProgress(dialog);
        return;
    }
    DialogService::holdProgress(dialog);
    // forceShow is a protected slot of QProgressDialog, hence the call by name; it shows the
    // window without waiting for the minimum duration.
    QMetaObject::invokeMethod(&dialog, "forceShow", Qt::DirectConnection);
}

void ScriptedDialogs::showTaskProgress(QProgressDialog& dialog)
{
    if (!_showProgress) {
        DialogService::showTaskProgress(dialog);
        return;
    }
    DialogService::holdProgress(dialog);
    dialog.show();
}

int ScriptedDialogs::execDialog(QDialog& dialog)
{
    _shown.push_back({true, QMessageBox::NoIcon, dialog.windowTitle(), dialog.objectName(), dialog.parentWidget()});
    if (_steps.empty() || !_steps.front().isDialog) {
        ADD_FAILURE() << "unscripted dialog " << dialog.objectName().toStdString();
        return QDialog::Rejected;
    }
    // The step leaves the queue before it runs: it may open further boxes, which must find the
    // next step at the front.
    DialogStep step = std::move(_steps.front().dialog);
    _steps.pop_front();
    return step(dialog);
}

} // namespace test
} // namespace qv
