#ifndef QV_TEST_GLTEST_H
#define QV_TEST_GLTEST_H

#include <gtest/gtest.h>

class QWidget;

namespace qv {
namespace test {

// Base fixture of OpenGL tests. Without an X display the test is skipped, saying so
// (the windowing system cannot start, and the offscreen platform has no OpenGL);
// otherwise one QApplication lives for the rest of the program.
class GLTest : public ::testing::Test
{
protected:
    void SetUp() override;

public:
    // Whether an X display is set; creates the application object on first success.
    static bool displayReady();
    // Shows the widget and waits until the X server has mapped and exposed it at its size:
    // reading the frame buffer of a window not yet mapped crashes the software renderer.
    static void showExposed(QWidget* widget);
    // Waits until every visible native window under the widget (GL widgets shown later,
    // e.g. after a render switch) is exposed.
    static void waitExposed(QWidget* widget);
};

} // namespace test
} // namespace qv

#endif
