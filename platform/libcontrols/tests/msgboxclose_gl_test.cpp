// Message boxes of the real dialog service on an X server, answered as a user answers them:
// from the keyboard, with the mouse, and closed by the window manager.
#include <libcontrols/dialogservice.h>
#include <libcontrols/wmsgboxinformative.h>

#include <closedbywindowmanager.h>
#include <gltest.h>
#include <testenv.h>
#include <windowmanager.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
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

// Keys and clicks through the X server, as the window manager sees a user's.
bool xdotool(const QStringList& arguments) { return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0; }

// A save's question, whose Yes and No read "Save" and "Don't save", under a window manager:
// their mnemonics (with or without Alt), Return (Save, the default) and Escape (Cancel) from
// the keyboard, and a click of the mouse on each button, give the standard button.
TEST_F(MessageBoxAnswers, ButtonsWithTextsOfTheirOwnAnswerByTheirMnemonicsAndByTheMouse)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool missing (scripts/install-deps.sh installs it)";
    if (!qv::test::windowManager().failure().isEmpty())
        GTEST_SKIP() << qv::test::windowManager().failure().toStdString();
    const qv::test::ScopedEnv interactive("QV_NONINTERACTIVE", QStringLiteral("0"));
    const auto typed = [](const char* keys) -> BoxAnswer {
        return [keys](QMessageBox&) { EXPECT_TRUE(xdotool({QStringLiteral("key"), QString::fromLatin1(keys)})); };
    };
    const auto clicked = [](QMessageBox::StandardButton which) -> BoxAnswer {
        return [which](QMessageBox& box) {
            QAbstractButton* b = box.button(which);
            ASSERT_NE(b, nullptr);
            const QPoint at = b->mapToGlobal(b->rect().center());
            EXPECT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                 QStringLiteral("click"), QStringLiteral("1")}));
        };
    };
    struct Case
    {
        const char* name;
        BoxAnswer answer;
        QMessageBox::StandardButton expected;
    } cases[] = {
        {"Alt+S", typed("alt+s"), QMessageBox::Yes},
        {"Alt+D", typed("alt+d"), QMessageBox::No},
        {"S", typed("s"), QMessageBox::Yes},
        {"D", typed("d"), QMessageBox::No},
        {"Return", typed("Return"), QMessageBox::Yes},
        {"Escape", typed("Escape"), QMessageBox::Cancel},
        {"a click on Save", clicked(QMessageBox::Yes), QMessageBox::Yes},
        {"a click on Don't save", clicked(QMessageBox::No), QMessageBox::No},
        {"a click on Cancel", clicked(QMessageBox::Cancel), QMessageBox::Cancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoxAnswerer answerer(c.answer);
        const QMessageBox::StandardButton answer = qv::DialogService::instance()->informativeBox(
            QMessageBox::Question, nullptr, QStringLiteral("Save Flags"),
            QStringLiteral("Do you want to save the changes made to the flags?"),
            QStringLiteral("If you don't save, your changes will be lost."),
            QMessageBox::No | QMessageBox::Cancel | QMessageBox::Yes, QMessageBox::Yes,
            {{QMessageBox::Yes, QStringLiteral("&Save")}, {QMessageBox::No, QStringLiteral("&Don't save")}});
        EXPECT_TRUE(answerer.answered());
        EXPECT_EQ(answerer.buttons(),
                  (QStringList {QStringLiteral("&Don't save"), QStringLiteral("&Save"), QStringLiteral("Cancel")}));
        EXPECT_EQ(answerer.informative(), QStringLiteral("If you don't save, your changes will be lost."));
        EXPECT_EQ(answer, c.expected);
    }
}

} // namespace
