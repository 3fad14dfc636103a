/*
 * Tests how the program is ended: ask() finds out whether the user agrees, begin() carries the end
 * out, and endWithClose() ties both to a window's close. Running work, unsaved work and questions
 * are local objects that the end finds without being handed them. ScriptedDialogs answers the
 * boxes, and counters in the callbacks show what was cancelled or asked. An end that began leaves
 * state shared by the whole process, so undoTheEnd() has to run before the next case.
 */
#include <libcontrols/dialogservice.h>
#include <libcontrols/programend.h>
#include <libcontrols/runningwork.h>

#include "scripteddialogs.h"

#include <libjournal/logcapture.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The end's quit() would end every later event loop of this process at once: a loop of the
// application's own takes it back, and the end is reset.
void undoTheEnd()
{
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    qv::ProgramEnd::resetForTests();
}

// Questions are asked in the order they were created, up to the first that returns false: {false,
// true} asks one, {true, false} asks two. Cancel in the box about the work comes before them all
// and asks none.
TEST(ProgramEnd, AsksOnceAboutTheWorkThenEachQuestionAndStopsAtWhatTheUserKeeps)
{
    qv::test::ensureGuiApplication();
    struct Case
    {
        const char* name;
        bool work;
        QMessageBox::StandardButton answer; // to the question about the work
        std::vector<bool> answers;          // of the windows' questions, in order
        bool ends;
        int asked; // windows' questions asked
    } cases[] = {
        {"nothing to lose", false, QMessageBox::NoButton, {true, true}, true, 2},
        {"the work kept", true, QMessageBox::Cancel, {true, true}, false, 0},
        {"the work cancelled, every window agrees", true, QMessageBox::Yes, {true, true}, true, 2},
        {"the first window keeps its edits", true, QMessageBox::Yes, {false, true}, false, 1},
        {"the last window keeps its edits", false, QMessageBox::NoButton, {true, false}, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::test::ScriptedDialogs dialogs;
        if (c.work)
            dialogs.answerBox(c.answer);
        int cancels = 0;
        std::unique_ptr<qv::RunningWork> work;
        if (c.work)
            work = std::make_unique<qv::RunningWork>(QStringLiteral("Export of a.zrv to /data/a.mp4"), nullptr,
                                                     [&] { ++cancels; });
        int asked = 0;
        std::vector<std::unique_ptr<qv::ProgramEnd::Question>> questions;
        // answer is captured by value, as the loop variable is gone when ask() calls the question.
        // The vector keeps the questions alive until then.
        for (bool answer : c.answers)
            questions.push_back(std::make_unique<qv::ProgramEnd::Question>([&asked, answer] {
                ++asked;
                return answer;
            }));
        EXPECT_EQ(qv::ProgramEnd::ask(nullptr), c.ends);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(cancels, 0) << "asking cancels nothing";
        // Agreement only permits the end; begin() starts it, so this holds even in the cases where
        // ask() returned true.
        EXPECT_FALSE(qv::ProgramEnd::underWay());
        if (c.work) {
            ASSERT_EQ(dialogs.boxes().size(), 1u);
            EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Quit"));
            EXPECT_TRUE(dialogs.boxes()[0].text.contains(QStringLiteral("Export of a.zrv to /data/a.mp4")));
        }
    }
}

TEST(ProgramEnd, TheEndTellsWhatIsUnsavedCancelsEachWorkOnceAndAsksNothingMore)
{
    qv::test::ensureGuiApplication();
    qv::Logger* const logger = qv::Logger::logger("controls.programend");
    const qv::LogLevel level = logger->effectiveLevel();
    // Lets informational messages through whatever level was in force, since the log is checked
    // below; the last line of the test restores the level.
    logger->setLevel(qv::LogLevel::getInfo());
    qv::LogCapture log;
    int cancels = 0;
    qv::RunningWork work(QStringLiteral("Join of 2 movies into /data/j.zrv"), nullptr, [&] { ++cancels; });
    qv::UnsavedWork flags([] { return QStringLiteral("event flags of /data/a.zrv, frames 3, 7"); });
    // Work with nothing to save: its empty text must add no entry, so a single PROGRAMEND_UNSAVED
    // is expected for two objects.
    qv::UnsavedWork saved([] { return QString(); });
    bool asked = false;
    qv::ProgramEnd::Question question([&] { return asked = true; });
    // Begun inside an event loop, the end ends it.
    QEventLoop loop;
    // The second begin() must change nothing: the work is still cancelled once and each message
    // logged once.
    QTimer::singleShot(0, &loop, [] {
        qv::ProgramEnd::begin();
        qv::ProgramEnd::begin();
    });
    // If begin() did not end the loop, this would after 30 seconds, and the 7 would fail the check
    // for 0 instead of hanging the test.
    QTimer::singleShot(30000, &loop, [&loop] { loop.exit(7); });
    EXPECT_EQ(loop.exec(), 0);
    EXPECT_TRUE(qv::ProgramEnd::underWay());
    EXPECT_TRUE(qv::DialogService::isUnattended()) << "a cancel's box must not hold the end";
    EXPECT_EQ(cancels, 1);
    const auto unsaved = log.withCode(QStringLiteral("PROGRAMEND_UNSAVED"));
    ASSERT_EQ(unsaved.size(), 1u);
    EXPECT_EQ(unsaved[0].message,
              QStringLiteral("Not saved as the program ends: event flags of /data/a.zrv, frames 3, 7."));
    const auto cancelled = log.withCode(QStringLiteral("PROGRAMEND_CANCEL"));
    ASSERT_EQ(cancelled.size(), 1u);
    EXPECT_EQ(cancelled[0].message,
              QStringLiteral("Cancelled as the program ends: Join of 2 movies into /data/j.zrv."));
    EXPECT_TRUE(qv::ProgramEnd::ask(nullptr));
    EXPECT_FALSE(asked);
    undoTheEnd();
    logger->setLevel(level);
}

// The main window's close, its own or the window manager's, ends the program as a quit does:
// asked first, kept open when the user keeps the work.
TEST(ProgramEnd, TheMainWindowsCloseEndsTheProgramOnceTheUserAgreed)
{
    qv::test::ensureGuiApplication();
    struct Case
    {
        const char* name;
        bool windowManager;
        QMessageBox::StandardButton answer;
        bool ends;
    } cases[] = {
        {"its own close, the work kept", false, QMessageBox::Cancel, false},
        {"the window manager's close, the work kept", true, QMessageBox::Cancel, false},
        {"the window manager's close, the work cancelled", true, QMessageBox::Yes, true},
        {"its own close, the work cancelled", false, QMessageBox::Yes, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::test::ScriptedDialogs dialogs;
        dialogs.answerBox(c.answer);
        int cancels = 0;
        qv::RunningWork work(QStringLiteral("Copy of 3 movies to /data/b"), nullptr, [&] { ++cancels; });
        QWidget window;
        qv::ProgramEnd::endWithClose(window);
        window.show();
        if (c.windowManager) {
            // A window manager's close reaches Qt as an event on the QWindow, not as a call of
            // QWidget::close(). The window handle exists because the window was shown first.
            QCloseEvent close;
            QCoreApplication::sendEvent(window.windowHandle(), &close);
        } else {
            window.close();
        }
        EXPECT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(window.isVisible(), !c.ends);
        EXPECT_EQ(qv::ProgramEnd::underWay(), c.ends);
        EXPECT_EQ(cancels, c.ends ? 1 : 0);
        // When the work is kept no end has begun, so there is no quit to take back.
        if (c.ends)
            undoTheEnd();
    }
}

} // namespace
