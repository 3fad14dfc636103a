#ifndef QV_GL3DPOLARRENDERBASE_H
#define QV_GL3DPOLARRENDERBASE_H

#include <libglcanvas/glrenderenginebase.h>

#include <QGLWidget>

class QMouseEvent;
class QWheelEvent;

namespace qv {

enum Pol3DState
{
    POL3D_NOTHING = 0,
    POL3D_ROTATE = 1,
    POL3D_ZOOM = 2 // never set
};

enum ProjMode
{
    PROJ_ORTHO = 0,
    PROJ_PERSPECTIVE = 1
};

// Base of the renders that draw the unit cube in three dimensions: an orbiting camera
// around a target point (middle drag turns it, the wheel moves it nearer or farther),
// left-button presses, releases and double clicks forwarded to the plug-ins, and one
// projection set-up. Angles in radians; the elevation stays within -1.57..1.57 and the
// distance within 0.5..2.0 once the wheel has moved it. GUI thread only.
class GL3dPolarRenderBase : public GLRenderEngineBase, public QGLWidget
{
public:
    // pi is the derived render's own interface member, read whenever the base needs it.
    GL3dPolarRenderBase(const RenderEngineDescriptor& descriptor, PluginInterface*& pi, bool isMaster);

    QWidget* getRenderWidget() override { return this; }
    void setCurrentGLContext() override { makeCurrent(); }
    int imageWidgetWidth() override { return width(); }
    int imageWidgetHeight() override { return height(); }
    void resizeWidget(float zoom, int w, int h) override;
    QImage grabFrameBuffer(GrabViewerType type) override;
    QPixmap renderPixmap(GrabViewerType type) override;
    void renderText(int x, int y, const QString& text, const QFont& font) override;
    void renderText(float x, float y, float z, const QString& text, const QFont& font) override;
    void paintGL() override = 0;

    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

    // The render's menu at widget point (x, y).
    virtual void displayConfig(int, int) {}
    virtual void handleCtrlWheelEvent(QWheelEvent*) {}

    // Resets both matrices to the projection of _projMode and the camera.
    void prepareProjection();

    // Camera state, for the renders' menus and for tests.
    float rho() const { return _rho; }
    float theta() const { return _theta; }
    float dist() const { return _dist; }
    Pol3DState state() const { return _state; }
    ProjMode projMode() const { return _projMode; }
    void projMode(ProjMode mode) { _projMode = mode; }
    // The eye position that prepareProjection places.
    void eyePosition(float& x, float& y, float& z) const;

protected:
    PluginInterface*& _plugInterface;
    float _xorg = 0.5f;
    float _yorg = 0.5f;
    float _zorg = 0.5f;
    float _rho = 0.0f;
    float _rhoRef = 0.0f;
    float _theta = 0.0f;
    float _thetaRef = 0.0f;
    float _dist = 1.0f;
    int _mouseXRef = 0;
    int _mouseYRef = 0;
    float _rhoFactor = 0.001f;
    float _thetaFactor = 0.003f;
    float _distFactor = 0.001f;
    Pol3DState _state = POL3D_NOTHING;
    ProjMode _projMode = PROJ_ORTHO;
};

} // namespace qv

#endif
