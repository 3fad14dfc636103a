#ifndef QV_TEST_GLCONTEXT_H
#define QV_TEST_GLCONTEXT_H

#include <gltest.h>

#include <QGLWidget>
#include <memory>

namespace qv {
namespace test {

// An OpenGL test with a shown widget whose context is current.
class GLContextTest : public GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        if (IsSkipped())
            return;
        _widget = std::make_unique<QGLWidget>();
        _widget->resize(256, 256);
        showExposed(_widget.get());
        _widget->makeCurrent();
        ASSERT_TRUE(_widget->context()->isValid());
    }
    void TearDown() override
    {
        if (_widget)
            _widget->makeCurrent();
    }

    std::unique_ptr<QGLWidget> _widget;
};

} // namespace test
} // namespace qv

#endif
