#include <libcontrols/programend.h>
#include <libcontrols/windowmanagerclose.h>

#include "scripteddialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <vector>

namespace {

// A tool window that records the closes it is asked and refuses them while told to.
class KeptWindow : public QWidget
{
public:
    KeptWindow() : QWidget(nullptr, Qt::Tool) { resize(120, 80); }
    bool refuse = false;
    std::vector<bool> closes; // spontaneous, per close asked

protected:
    void closeEvent(QCloseEvent* event) override
    {
        closes.push_back(event->spontaneous());
        event->setAccepted(!refuse);
    }
};

// The close a window manager asks for, as the window system hands it to Qt.
void closeAsWindowManager(QWidget& window)
{
    QCloseEvent close;
    QCoreApplication::sendEvent(window.windowHandle(), &close);
}

void showKept(KeptWindow& window)
{
    qv::deferWindowManagerClose(window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));
}

TEST(WindowManagerClose, TheWindowClosesItselfOnceTheEventIsOverAndKeepsItsNativeWindow)
{
    qv::test::ensureGuiApplication();
    KeptWindow window;
    showKept(window);
    closeAsWindowManager(window);
    EXPECT_TRUE(window.isVisible()) << "closed from inside the window manager's event";
    EXPECT_TRUE(window.closes.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 10000));
    EXPECT_EQ(window.closes, std::vector<bool> {false});
    ASSERT_NE(window.windowHandle(), nullptr);
    EXPECT_NE(window.windowHandle()->handle(), nullptr);
    // Shown again, it is the same window; its own close() is untouched.
    window.show();
    EXPECT_TRUE(window.close());
    EXPECT_EQ(window.closes, (std::vector<bool> {false, false}));
}

TEST(WindowManagerClose, ARefusedCloseKeepsTheWindowOpen)
{
    qv::test::ensureGuiApplication();
    KeptWindow window;
    showKept(window);
    window.refuse = true;
    closeAsWindowManager(window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.closes.empty(); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.closes, std::vector<bool> {false});
    window.refuse = false;
    closeAsWindowManager(window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 10000));
    EXPECT_EQ(window.closes, (std::vector<bool> {false, false}));
}

// Qt's closeAllWindows() sends each window the window manager's kind of close and stops at one
// that ignores it: outside the program's end such a window defers it, as for the window
// manager; once the program ends each window decides at once and the next one is asked.
TEST(WindowManagerClose, OnceTheProgramEndsClosingAllWindowsClosesEachAtOnce)
{
    qv::test::ensureGuiApplication();
    KeptWindow first;
    KeptWindow second;
    showKept(first);
    showKept(second);
    QApplication::closeAllWindows();
    EXPECT_TRUE(first.isVisible() && second.isVisible()) << "outside the end the close is deferred";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first.isVisible() || !second.isVisible(); }, 10000));
    first.show();
    second.show();

    qv::ProgramEnd::begin();
    QApplication::closeAllWindows();
    EXPECT_FALSE(first.isVisible());
    EXPECT_FALSE(second.isVisible());
    EXPECT_EQ(first.closes.back(), true);
    EXPECT_EQ(second.closes.back(), true);
    // The end's quit() would end every later event loop of this process: taken back.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    qv::ProgramEnd::resetForTests();
}

} // namespace
