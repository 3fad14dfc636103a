// Message boxes of the real dialog service on an X server, answered as a user answers them:
// from the keyboard, with the mouse, and closed by the window manager.
#include <libcontrols/dialogservice.h>
#include <libcontrols/wmsgboxinformative.h>

#include <closedbywindowmanager.h>
#include <gltest.h>
#include <testenv.h>

#include <QMessageBox>
#include <gtest/gtest.h>

namespace {

using qv::test::BoxAnswer;
using qv::test::BoxAnswerer;
using qv::test::keyAnswer;

class MessageBoxAnswers : public qv::test::GLTest
{};

// A box whose buttons are Retry (its default) and Ok, as a save that cannot write its file
// shows it: Escape and the window manager's close give up (Ok), never Retry; a box with Cancel
// keeps Qt's answer (Cancel).
TEST_F(MessageBoxAnswers, EscapeAndTheWindowManagersCloseGiveUpAndNeverRetry)
{
    const qv::test::ScopedEnv interactive("QV_NONINTERACTIVE", QStringLiteral("0"));
    const BoxAnswer windowManager = [](QMessageBox& box) { qv::test::closeAsWindowManager(box); };
    const QMessageBox::StandardButtons retryOk = QMessageBox::Retry | QMessageBox::Ok;
    const QMessageBox::StandardButtons question = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    struct Case
    {
        const char* name;
        bool informative;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
        BoxAnswer answer;
        QMessageBox::StandardButton expected;
    } cases[] = {
        {"Escape", true, retryOk, QMessageBox::Retry, keyAnswer(Qt::Key_Escape), QMessageBox::Ok},
        {"the window manager's close", true, retryOk, QMessageBox::Retry, windowManager, QMessageBox::Ok},
        {"a click on OK", true, retryOk, QMessageBox::Retry, qv::test::clickAnswer(QMessageBox::Ok), QMessageBox::Ok},
        {"Return", true, retryOk, QMessageBox::Retry, keyAnswer(Qt::Key_Return), QMessageBox::Retry},
        {"Escape, a plain box", false, retryOk, QMessageBox::Retry, keyAnswer(Qt::Key_Escape), QMessageBox::Ok},
        {"the window manager's close, a plain box", false, retryOk, QMessageBox::Retry, windowManager, QMessageBox::Ok},
        {"Escape, a question with Cancel", true, question, QMessageBox::Cancel, keyAnswer(Qt::Key_Escape),
         QMessageBox::Cancel},
        {"the window manager's close, a question with Cancel", false, question, QMessageBox::Yes, windowManager,
         QMessageBox::Cancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoxAnswerer answerer(c.answer);
        const QString text = QStringLiteral("Cannot write in file flags.zrv.");
        const QMessageBox::StandardButton answer =
            c.informative
                ? qv::WMsgBoxInformative::warning(
                      nullptr, QString(), text,
                      QStringLiteral("Please check that file exists and that write permissions are correctly set."),
                      c.buttons, c.defaultButton)
                : qv::DialogService::instance()->warning(nullptr, QString(), text, c.buttons, c.defaultButton);
        EXPECT_TRUE(answerer.answered());
        EXPECT_EQ(answerer.text(), text);
        EXPECT_EQ(answer, c.expected);
    }
}

} // namespace
