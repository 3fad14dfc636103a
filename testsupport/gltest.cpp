#include "gltest.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>
#include <QtTest/QTest>

#include <cstdlib>

namespace qv {
namespace test {

bool GLTest::displayReady()
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return false;
    if (!QApplication::instance()) {
        // Mesa's software renderer, the same on every machine; xcb, as offscreen has no OpenGL.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "gltest";
        static char* argv[] = {name, nullptr};
        // Lives until exit: widgets of several tests share it.
        new QApplication(argc, argv);
    }
    return true;
}

void GLTest::showExposed(QWidget* widget)
{
    widget->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget, 10000)) << "window not exposed";
    waitExposed(widget);
}

void GLTest::waitExposed(QWidget* widget)
{
    QApplication::processEvents();
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        if (child->isVisible() && child->windowHandle()) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(child->windowHandle(), 10000)) << "child window not exposed";
        }
    }
    QApplication::processEvents();
}

void GLTest::SetUp()
{
    if (!displayReady())
        GTEST_SKIP() << "no X display (DISPLAY unset): OpenGL test skipped; run it under xvfb-run";
}

} // namespace test
} // namespace qv
