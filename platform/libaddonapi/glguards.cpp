/*
 * Each guard records two enable flags, switches smoothing and blending on, and puts the flags back
 * when destroyed, so nested guards unwind in reverse order.
 */
#include <libaddonapi/glguards.h>

#include <GL/gl.h>

namespace qv {

namespace {

void setEnabled(GLenum cap, bool on)
{
    if (on)
        glEnable(cap);
    else
        glDisable(cap);
}

} // namespace

LineAntialiasingGuard::LineAntialiasingGuard()
    : _smooth(glIsEnabled(GL_LINE_SMOOTH) == GL_TRUE), _blend(glIsEnabled(GL_BLEND) == GL_TRUE)
{
    glEnable(GL_LINE_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// Only the enable flags are restored: the blend function and the smoothing hint keep the
// constructor's values after the scope ends.
LineAntialiasingGuard::~LineAntialiasingGuard()
{
    setEnabled(GL_LINE_SMOOTH, _smooth);
    setEnabled(GL_BLEND, _blend);
}

PointAntialiasingGuard::PointAntialiasingGuard()
    : _smooth(glIsEnabled(GL_POINT_SMOOTH) == GL_TRUE), _blend(glIsEnabled(GL_BLEND) == GL_TRUE)
{
    glEnable(GL_POINT_SMOOTH);
    glHint(GL_POINT_SMOOTH_HINT, GL_NICEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

PointAntialiasingGuard::~PointAntialiasingGuard()
{
    setEnabled(GL_POINT_SMOOTH, _smooth);
    setEnabled(GL_BLEND, _blend);
}

} // namespace qv
