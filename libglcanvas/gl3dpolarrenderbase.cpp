/*
 * Places an eye on a sphere around a target point and turns mouse and wheel input into its angles
 * and distance. A press stores reference values, a middle drag computes new angles from them, and
 * update() asks Qt for a repaint. The derived paintGL, as in the height field render, calls
 * prepareProjection to load the resulting matrices before it draws.
 */
#include <libglcanvas/gl3dpolarrenderbase.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace qv {

GL3dPolarRenderBase::GL3dPolarRenderBase(const RenderEngineDescriptor& descriptor, PluginInterface*& pi, bool isMaster)
    : GLRenderEngineBase(descriptor, isMaster), QGLWidget(), _plugInterface(pi)
{
    // pi is a member of the derived render, not yet initialised here: the executor gets
    // the interface from the derived render's setPluginInterface.
}

// Spherical coordinates around the target: rho turns about the z axis, theta lifts the eye off the
// horizontal plane. With the default angles 0, distance 1 and target (0.5, 0.5, 0.5) the eye is at
// (1.5, 0.5, 0.5).
void GL3dPolarRenderBase::eyePosition(float& x, float& y, float& z) const
{
    const double rho = _rho;
    const double theta = _theta;
    x = static_cast<float>(_xorg + _dist * std::cos(rho) * std::cos(theta));
    y = static_cast<float>(_yorg + _dist * std::sin(rho) * std::cos(theta));
    z = static_cast<float>(_zorg + _dist * std::sin(theta));
}

void GL3dPolarRenderBase::prepareProjection()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // At the wheel's limit of 2.0 the unit cube's farthest corner is about 2.87 from the eye,
    // inside both far planes.
    if (_projMode == PROJ_ORTHO)
        glOrtho(-0.6, 0.6, -0.6, 0.6, 0.3, 5.0);
    else
        glFrustum(-0.3, 0.3, -0.3, 0.3, 0.3, 3.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    float ex = 0, ey = 0, ez = 0;
    eyePosition(ex, ey, ez);
    // z is the up direction. The elevation limit of 1.57 stays just under pi/2, because gluLookAt
    // has no defined result when the line of sight is parallel to up.
    gluLookAt(ex, ey, ez, _xorg, _yorg, _zorg, 0.0, 0.0, 1.0);
}

void GL3dPolarRenderBase::resizeWidget(float zoom, int w, int h)
{
    int rw = 0, rh = 0;
    getResizedImageWidgetSize(zoom, w, h, rw, rh);
    resize(rw, rh);
}

QImage GL3dPolarRenderBase::grabFrameBuffer(GrabViewerType)
{
    makeCurrent();
    glViewport(0, 0, width(), height());
    paintGL();
    return QGLWidget::grabFrameBuffer(false);
}

QPixmap GL3dPolarRenderBase::renderPixmap(GrabViewerType)
{
    makeCurrent();
    return QGLWidget::renderPixmap(0, 0, false);
}

void GL3dPolarRenderBase::renderText(int x, int y, const QString& text, const QFont& font)
{
    QGLWidget::renderText(x, y, text, font);
}

void GL3dPolarRenderBase::renderText(float x, float y, float z, const QString& text, const QFont& font)
{
    QGLWidget::renderText(static_cast<double>(x), static_cast<double>(y), static_cast<double>(z), text, font);
}

void GL3dPolarRenderBase::mousePressEvent(QMouseEvent* event)
{
    // Stored for every button, so a second press during a middle drag restarts the drag from the
    // current angles without a jump.
    _mouseXRef = event->x();
    _mouseYRef = event->y();
    _rhoRef = _rho;
    _thetaRef = _theta;
    switch (event->button()) {
    case Qt::RightButton: displayConfig(event->x(), event->y()); break;
    case Qt::MiddleButton: _state = POL3D_ROTATE; break;
    case Qt::LeftButton: _callbackExecutor.execute(PCB_IMGMOUSEPRESSLEFT, event->buttons(), event->modifiers()); break;
    default: break;
    }
}

void GL3dPolarRenderBase::mouseMoveEvent(QMouseEvent* event)
{
    if (_state == POL3D_ROTATE) {
        // Computed from the press point, not added up move by move: 100 pixels to the right lower
        // rho by 0.1, 100 pixels down raise theta by 0.3.
        _rho = _rhoRef - (event->x() - _mouseXRef) * _rhoFactor;
        _theta = std::min(1.57f, std::max(-1.57f, _thetaRef + (event->y() - _mouseYRef) * _thetaFactor));
    }
    update();
}

void GL3dPolarRenderBase::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        _callbackExecutor.execute(PCB_IMGMOUSERELEASELEFT, event->buttons(), event->modifiers());
    else if (event->button() == Qt::MiddleButton)
        _state = POL3D_NOTHING;
}

void GL3dPolarRenderBase::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        _callbackExecutor.execute(PCB_IMGMOUSEDOUBLECLICK, event->buttons(), event->modifiers());
}

void GL3dPolarRenderBase::wheelEvent(QWheelEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        handleCtrlWheelEvent(event);
        return;
    }
    // A usual wheel notch of 120 changes the distance by 0.12, so 1.0 becomes 1.12.
    _dist = std::min(2.0f, std::max(0.5f, _dist + event->angleDelta().y() * _distFactor));
    update();
}

} // namespace qv
