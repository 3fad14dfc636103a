// The dialog service's boxes and dialogs under a window manager, answered through the X server
// as a user answers them: the keyboard goes back to the window they were shown for.
#include <libcontrols/dialogservice.h>

#include <closedbywindowmanager.h>
#include <gltest.h>
#include <testenv.h>
#include <windowmanager.h>
#include <windowsync.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <functional>

namespace {

class DialogServiceKeyboard : public qv::test::GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        if (IsSkipped())
            return;
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool missing (scripts/install-deps.sh installs it)";
        if (!qv::test::windowManager().failure().isEmpty())
            GTEST_SKIP() << qv::test::windowManager().failure().toStdString();
    }
};

// Keys as a user types them, through the X server: the window manager sees them as the user's.
bool typed(const char* keys)
{
    return QProcess::execute(QStringLiteral("xdotool"), QStringList {QStringLiteral("key")} +
                                                            QString::fromLatin1(keys).split(QLatin1Char(' '))) == 0;
}

// A tool window of a main window (an export window of a player) runs a box or a file dialog
// through the service and the user answers it from the keyboard; then the tool window has the
// keyboard again, and what the user types goes on there. A window manager gave it to the main
// window.
TEST_F(DialogServiceKeyboard, TheKeyboardGoesBackToTheToolWindowWhoseBoxOrDialogClosed)
{
    const qv::test::ScopedEnv interactive("QV_NONINTERACTIVE", QStringLiteral("0"));
    qv::test::TempDir dir;
    struct Case
    {
        const char* name;
        std::function<void(QWidget& tool)> run; // returns once answered
        const char* answer;
    } cases[] = {
        {"an information box, Return",
         [](QWidget& tool) {
             qv::DialogService::instance()->information(&tool, QStringLiteral("Export"),
                                                        QStringLiteral("Frames exported."));
         },
         "Return"},
        {"a question, Escape",
         [](QWidget& tool) {
             qv::DialogService::instance()->question(&tool, QStringLiteral("Export"), QStringLiteral("Replace it?"),
                                                     QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
         },
         "Escape"},
        {"a file dialog, Escape",
         [&dir](QWidget& tool) {
             QFileDialog dialog(&tool, QStringLiteral("Export to"), dir.path());
             dialog.setOption(QFileDialog::DontUseNativeDialog);
             qv::DialogService::instance()->execDialog(dialog);
         },
         "Escape"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMainWindow player;
        player.setWindowTitle(QStringLiteral("player"));
        player.resize(400, 300);
        auto* tool = new QWidget(&player, Qt::Tool);
        tool->setWindowTitle(QStringLiteral("export"));
        auto* typing = new QLineEdit(tool);
        (new QVBoxLayout(tool))->addWidget(typing);
        tool->resize(300, 100);
        showExposed(&player);
        showExposed(tool);
        ASSERT_EQ(
            QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                                          QString::number(tool->winId())}),
            0);
        ASSERT_TRUE(QTest::qWaitForWindowActive(tool, 10000));
        typing->setFocus();
        bool answered = false;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!answered && modal && modal->isActiveWindow() && modal->windowHandle() &&
                modal->windowHandle()->isExposed()) {
                answered = true;
                EXPECT_TRUE(typed(c.answer));
            }
        });
        answer.start(20);
        // Never left waiting: a box still up after a minute is closed.
        QTimer::singleShot(60000, [] {
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        c.run(*tool);
        answer.stop();
        EXPECT_TRUE(answered);
        ASSERT_EQ(qv::test::windowSync().settle(), std::string());
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == tool; }, 10000))
            << "the keyboard went to "
            << (QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle().toStdString()
                                             : std::string("nobody"));
        EXPECT_TRUE(typed("a b c"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return typing->text() == QStringLiteral("abc"); }, 10000))
            << typing->text().toStdString();
    }
}

} // namespace
