#include "gltest.h"

#include <QApplication>

#include <cstdlib>

namespace qv {
namespace test {

bool GLTest::displayReady()
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return false;
    if (!QApplication::instance()) {
        static int argc = 1;
        static char name[] = "gltest";
        static char* argv[] = {name, nullptr};
        // Lives until exit: widgets of several tests share it.
        new QApplication(argc, argv);
    }
    return true;
}

void GLTest::SetUp()
{
    if (!displayReady())
        GTEST_SKIP() << "no X display (DISPLAY unset): OpenGL test skipped; run it under xvfb-run";
}

} // namespace test
} // namespace qv
