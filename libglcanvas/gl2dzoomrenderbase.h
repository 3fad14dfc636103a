#ifndef QV_GL2DZOOMRENDERBASE_H
#define QV_GL2DZOOMRENDERBASE_H

#include <libglcanvas/glrenderenginebase.h>

#include <QGLWidget>

class QMouseEvent;
class QWheelEvent;

namespace qv {

// Base of the flat renders: the OpenGL widget, a world frame in which the image's
// longer side has length 1 (x right, y up), an orthographic view of a window of it,
// wheel zoom around the cursor (1 .. frame width x ratio), middle-button panning that
// never leaves the area the image fills at zoom 1, and mouse events for the plug-ins.
// GUI thread only.
class GL2dZoomRenderBase : public GLRenderEngineBase, public QGLWidget
{
public:
    // plugInterface: the derived render's own host slot, read when events fire.
    GL2dZoomRenderBase(const RenderEngineDescriptor& descriptor, PluginInterface*& plugInterface, bool isMaster);
    ~GL2dZoomRenderBase() override;

    QWidget* getRenderWidget() override { return this; }
    void setCurrentGLContext() override { makeCurrent(); }
    int imageWidgetWidth() override { return width(); }
    int imageWidgetHeight() override { return height(); }
    void forceImageRatio(float ratio) override;
    void setMaximumZoomToImageWidthRatio(float ratio) override { _maxScaleToImageWidthRatio = ratio; }
    void setZoomStep(float step) override { _wheelToScaleRatio = step; }
    void getZoomFactor(float& zoom, int& x, int& y) override;
    void setZoomFactor(float zoom, int x, int y) override;
    void getTranslation(float& tx, float& ty) override;
    void setTranslation(float tx, float ty) override;
    void resizeWidget(float scale, int minimumWidth, int minimumHeight) override;
    QImage grabFrameBuffer(GrabViewerType type) override;
    QPixmap renderPixmap(GrabViewerType type) override;
    void renderText(int x, int y, const QString& text, const QFont& font) override;
    void renderText(float x, float y, float z, const QString& text, const QFont& font) override;

    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintGL() override = 0;
    void resizeGL(int width, int height) override = 0;
    virtual void _prepareViewport();
    // Right-click hook of derived renders.
    virtual void displayConfig(int x, int y);

    // The visible world window, for queries and tests.
    float viewLeft() const { return _vpxa; }
    float viewRight() const { return _vpxb; }
    float viewBottom() const { return _vpya; }
    float viewTop() const { return _vpyb; }
    float maxScale() const { return _maxScale; }

protected:
    // Called by derived renders for each frame of w x h pixels.
    void _viewportImageSize(unsigned int w, unsigned int h);
    // Coordinates of a frame of texWidth x texHeight pixels drawn on the image world
    // rectangle: widget pixels (origin top left) to world and back, the mouse in world and
    // frame pixels, frame pixels (centres at +0.5) to world and back.
    float _mouseWorldX() const;
    float _mouseWorldY() const;
    int _mousePixelX(unsigned texWidth) const;
    int _mousePixelY(unsigned texHeight) const;
    void _widgetToWorld(int x, int y, float& wx, float& wy) const;
    void _worldToWidget(float wx, float wy, int& x, int& y) const;
    static void _worldToImage(unsigned texWidth, unsigned texHeight, float wx, float wy, float& ix, float& iy);
    static void _imageToWorld(unsigned texWidth, unsigned texHeight, float ix, float iy, float& wx, float& wy);
    // Scale below 1 counts as 1; the mapped scale grows a tenth as fast.
    void _setScaleMapped(float scale);
    void _updateGLCoordinates();
    void _performZoom();

    PluginInterface** _plugInterface;
    bool _translating = false;
    bool _scaling = false;
    float _scale = 1.0f;
    float _maxScale = 10.0f;
    float _maxScaleToImageWidthRatio = 0.02f;
    float _wheelToScaleRatio = 1.0f / 350.0f;
    int _scaleYref = 0;
    float _mouseSensitivity = 300.0f;
    float _vpxa = 0.0f, _vpya = 0.0f, _vpxb = 0.0f, _vpyb = 0.0f;
    float _tx = 0.0f, _ty = 0.0f;
    int _dxRef = 0, _dyRef = 0;
    float _scaleRef = 1.0f, _scaleMap = 1.0f;
    float _scaleTexX = 0.0f, _scaleTexY = 0.0f;
    int _mouseX = 0, _mouseY = 0;
    float _screenScaleX = 0.0f, _screenScaleY = 0.0f;
    float _portW = 0.0f, _portH = 0.0f;
    float _imSizeX = 0.0f, _imSizeY = 0.0f;
    bool _forceAspectRatio = false;
    float _aRatio = 1.0f;
    int _zoomCenterX = 0, _zoomCenterY = 0;
};

} // namespace qv

#endif
