#ifndef QV_TEST_GLTEST_H
#define QV_TEST_GLTEST_H

#include <gtest/gtest.h>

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
};

} // namespace test
} // namespace qv

#endif
