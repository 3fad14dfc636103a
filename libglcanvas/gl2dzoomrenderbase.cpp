/*
 * Keeps the zoom and pan state of a 2D image view and turns it into an orthographic projection.
 * World coordinates give the image's longer side the length 1, with y upwards; _portW and _portH
 * are the visible extent and _vpxa, _vpya its lower left corner. Mouse and wheel events change the
 * scale, the anchor point or the pending shift, and _updateGLCoordinates() then derives the
 * visible rectangle and keeps it within bounds. _prepareViewport() hands that rectangle to OpenGL.
 */
#include <libglcanvas/gl2dzoomrenderbase.h>

#include <libglcanvas/openglcapabilities.h>

#include <libbasics/baseexception.h>
#include <libjournal/logger.h>

#include <GL/gl.h>

#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace qv {

namespace {

Logger* logger() { return Logger::logger("glcanvas.gl2dzoomrenderbase"); }

const char* texturingName(OpenGLCapabilities::TexturingCapability t)
{
    switch (t) {
    case OpenGLCapabilities::RectangleTexturing: return "RectangleTexturing";
    case OpenGLCapabilities::NonPowerOfTwoTexturing: return "NonPowerOfTwoTexturing";
    default: return "PowerOfTwoTexturing";
    }
}

} // namespace

// Keeps the address of the derived render's pointer without reading it. The first instance to get
// here also logs the OpenGL capabilities, and later ones return early.
GL2dZoomRenderBase::GL2dZoomRenderBase(const RenderEngineDescriptor& descriptor, PluginInterface*& plugInterface,
                                       bool isMaster)
    : GLRenderEngineBase(descriptor, isMaster), QGLWidget(QGLFormat(QGL::SingleBuffer | QGL::DirectRendering, 0)),
      _plugInterface(&plugInterface)
{
    // The derived render's slot is not built yet: the executor starts without a host
    // and gets it from setPluginInterface.
    static bool reported = false;
    if (reported)
        return;
    // The capability queries need a current GL context.
    makeCurrent();
    try {
        int driverMax = 0;
        const QString version = QString::fromLatin1(OpenGLCapabilities::version());
        const QString vendor = QString::fromLatin1(OpenGLCapabilities::vendor());
        const QString renderer = QString::fromLatin1(OpenGLCapabilities::renderer());
        const int maxSize = OpenGLCapabilities::maxTextureSize(&driverMax);
        const QString extensions = QString::fromLatin1(OpenGLCapabilities::extensions());
        const OpenGLCapabilities::TexturingCapability texturing = OpenGLCapabilities::texturing();
        // The three-string arg() fills %1 to %3 in one pass; each later call takes the lowest
        // markers still open, so the order of the calls must follow the numbering.
        QV_LOG_INFO(logger(), SOFTWARE, QStringLiteral("OPENGL_CAPABILITIES"),
                    QStringLiteral("vendor=[%1],version=[%2],renderer=[%3],maxTextureSize=[%4],"
                                   "driverMaxTextureSize=[%5],texturing=[%6],extensions=[%7]")
                        .arg(vendor, version, renderer)
                        .arg(maxSize)
                        .arg(driverMax)
                        .arg(QString::fromLatin1(texturingName(texturing)), extensions));
    } catch (const BaseException& e) {
        QV_LOG_ERROR(logger(), SYSCALL, QStringLiteral("OPENGL_CAPABILITIES_FAILED"),
                     QStringLiteral("Exception caught. %1 %2").arg(e.catchLogStr(), QString()));
    }
    // Set after a failure too, so the report is tried once per process and not for each new
    // render.
    reported = true;
    doneCurrent();
}

GL2dZoomRenderBase::~GL2dZoomRenderBase() = default;

void GL2dZoomRenderBase::_viewportImageSize(unsigned int w, unsigned int h)
{
    // Done before the early return, because the zoom limit follows the image width even when the
    // aspect ratio is forced.
    _maxScale = static_cast<float>(w) * _maxScaleToImageWidthRatio;
    if (_forceAspectRatio || w == 0 || h == 0)
        return;
    // The longer side becomes 1 and _aRatio holds the shorter: 640x480 gives 1 by 0.75, and
    // 480x640 gives 0.75 by 1.
    if (h < w) {
        _imSizeX = 1.0f;
        _imSizeY = _aRatio = static_cast<float>(h) / static_cast<float>(w);
    } else {
        _imSizeY = 1.0f;
        _imSizeX = _aRatio = static_cast<float>(w) / static_cast<float>(h);
    }
}

// Takes the pointer's fraction of the widget width, scales it to the visible width and adds the
// left edge. An empty widget yields the left edge.
float GL2dZoomRenderBase::_mouseWorldX() const
{
    const int w = width();
    return w > 0 ? static_cast<float>(_mouseX) / static_cast<float>(w) * _portW + _vpxa : _vpxa;
}

float GL2dZoomRenderBase::_mouseWorldY() const
{
    const int h = height();
    // Widget y grows downwards and world y upwards, hence h - _mouseY.
    return h > 0 ? static_cast<float>(h - _mouseY) / static_cast<float>(h) * _portH + _vpya : _vpya;
}

int GL2dZoomRenderBase::_mousePixelX(unsigned texWidth) const
{
    if (_imSizeX == 0.0f)
        return 0;
    // floor, not a plain cast, which would round -0.3 to pixel 0 instead of -1. The result is not
    // clamped: a pointer beside the image gives a negative index or one past the last column.
    return static_cast<int>(std::floor(_mouseWorldX() * static_cast<float>(texWidth) / _imSizeX));
}

int GL2dZoomRenderBase::_mousePixelY(unsigned texHeight) const
{
    if (_imSizeY == 0.0f)
        return 0;
    // Row 0 is at the top of the image, so the distance is measured down from _imSizeY.
    return static_cast<int>(std::floor(static_cast<float>(texHeight) * (_imSizeY - _mouseWorldY()) / _imSizeY));
}

// Both widget sizes are divisors, so the widget must not be empty. _worldToWidget() is the
// inverse, rounded down to whole pixels.
void GL2dZoomRenderBase::_widgetToWorld(int x, int y, float& wx, float& wy) const
{
    const float w = static_cast<float>(width());
    const float h = static_cast<float>(height());
    wx = static_cast<float>(x) * _portW / w + _vpxa;
    wy = (h - static_cast<float>(y)) / h * _portH + _vpya;
}

void GL2dZoomRenderBase::_worldToWidget(float wx, float wy, int& x, int& y) const
{
    const float w = static_cast<float>(width());
    const float h = static_cast<float>(height());
    x = static_cast<int>(std::floor((wx - _vpxa) * w / _portW));
    y = static_cast<int>(std::floor(h - (wy - _vpya) * h / _portH));
}

// Integer image coordinates fall on pixel centres, hence the 0.5. For 640x480, m is 640 and the
// world point (0.5, 0.375) gives (319.5, 239.5), the middle of the image.
void GL2dZoomRenderBase::_worldToImage(unsigned texWidth, unsigned texHeight, float wx, float wy, float& ix, float& iy)
{
    const float m = static_cast<float>(std::max(texWidth, texHeight));
    ix = m * wx - 0.5f;
    iy = static_cast<float>(texHeight) - m * wy - 0.5f;
}

void GL2dZoomRenderBase::_imageToWorld(unsigned texWidth, unsigned texHeight, float ix, float iy, float& wx, float& wy)
{
    const float m = static_cast<float>(std::max(texWidth, texHeight));
    // An image without pixels maps to the origin instead of dividing by zero.
    if (m == 0.0f) {
        wx = wy = 0.0f;
        return;
    }
    wx = (ix + 0.5f) / m;
    wy = (static_cast<float>(texHeight) - iy - 0.5f) / m;
}

void GL2dZoomRenderBase::_setScaleMapped(float scale)
{
    if (scale < 1.0f) {
        _scale = 1.0f;
        _scaleMap = 1.0f;
    } else {
        _scale = scale;
        // Compresses the scale tenfold above 1: a scale of 11 gives 2.
        _scaleMap = (scale - 1.0f) / 10.0f + 1.0f;
    }
    update();
}

void GL2dZoomRenderBase::forceImageRatio(float ratio)
{
    if (ratio <= 0.0f) {
        _forceAspectRatio = false;
        return;
    }
    _forceAspectRatio = true;
    if (ratio > 1.0f) {
        _imSizeX = 1.0f;
        _imSizeY = _aRatio = 1.0f / ratio;
    } else {
        _imSizeX = _aRatio = ratio;
        _imSizeY = 1.0f;
    }
}

void GL2dZoomRenderBase::getZoomFactor(float& zoom, int& x, int& y)
{
    zoom = _scale;
    x = _zoomCenterX;
    y = _zoomCenterY;
}

// The scale is taken as given, without the limits that wheelEvent() applies; x and y are widget
// pixels.
void GL2dZoomRenderBase::setZoomFactor(float zoom, int x, int y)
{
    _scale = zoom;
    _zoomCenterX = x;
    _zoomCenterY = y;
    _performZoom();
}

void GL2dZoomRenderBase::getTranslation(float& tx, float& ty)
{
    tx = _scaleTexX;
    ty = _scaleTexY;
}

void GL2dZoomRenderBase::setTranslation(float tx, float ty)
{
    _scaleTexX = tx;
    _scaleTexY = ty;
    // This may pull the view back inside its bounds, so getTranslation() can return other values
    // than those set here.
    _updateGLCoordinates();
    update();
}

void GL2dZoomRenderBase::resizeWidget(float scale, int minimumWidth, int minimumHeight)
{
    int w = 0;
    int h = 0;
    getResizedImageWidgetSize(scale, minimumWidth, minimumHeight, w, h);
    resize(w, h);
}

// Order matters here: extent from the scale, then the pending shift, then the corner, then the
// limits, and last the anchor written back.
void GL2dZoomRenderBase::_updateGLCoordinates()
{
    const float w = static_cast<float>(width());
    const float h = static_cast<float>(height());
    const float s = _scale;
    const float a = _aRatio;
    if (w <= 0.0f || h <= 0.0f || _imSizeY == 0.0f || s == 0.0f)
        return;
    const float imageRatio = _imSizeX / _imSizeY;
    // In all four cases _portW / _portH equals w / h, so the image is not distorted. Example at
    // scale 1, image 1 by 0.75: an 800x800 widget shows 1 by 1, limited by the width, and a
    // 1600x800 widget shows 1.5 by 0.75, limited by the height.
    if (_imSizeX > _imSizeY) {
        if (imageRatio > w / h) {
            _portW = 1.0f / s;
            _portH = h / (w * s);
        } else {
            _portW = w * a / (h * s);
            _portH = a / s;
        }
    } else {
        if (imageRatio > w / h) {
            _portW = a / s;
            _portH = h * a / (w * s);
        } else {
            _portW = w / (h * s);
            _portH = 1.0f / s;
        }
    }
    _scaleTexX += _tx;
    _scaleTexY += _ty;
    // The pending shift is used up here; otherwise each repaint would move the view again.
    _tx = _ty = 0.0f;
    // _scaleTexX is the world point held at the fraction _screenScaleX of the widget, and the left
    // edge follows from it.
    _vpxa = _scaleTexX - _screenScaleX * _portW;
    _vpya = _scaleTexY - _screenScaleY * _portH;
    // cx is the empty margin on each side at scale 1. With 1.5 visible and an image width of 1 it
    // is 0.25; at scale 1 the two limits then leave -0.25 as the one left edge, which centres the
    // image.
    const float cx = (_portW * s - _imSizeX) / 2.0f;
    if (_vpxa < -cx)
        _vpxa = -cx;
    if (_vpxa + _portW > _imSizeX + cx)
        _vpxa = _imSizeX + cx - _portW;
    const float cy = (_portH * s - _imSizeY) / 2.0f;
    if (_vpya < -cy)
        _vpya = -cy;
    if (_vpya + _portH > _imSizeY + cy)
        _vpya = _imSizeY + cy - _portH;
    _vpxb = _vpxa + _portW;
    _vpyb = _vpya + _portH;
    // The anchor is recomputed from the limited corner, so dragging past the border does not build
    // up a shift that must be undone first.
    _scaleTexX = _vpxa + _screenScaleX * _portW;
    _scaleTexY = _vpya + _screenScaleY * _portH;
}

void GL2dZoomRenderBase::_performZoom()
{
    const float w = static_cast<float>(width());
    const float h = static_cast<float>(height());
    if (w > 0.0f && h > 0.0f) {
        _screenScaleX = static_cast<float>(_zoomCenterX) / w;
        _screenScaleY = (h - static_cast<float>(_zoomCenterY)) / h;
    }
    // Must run before _updateGLCoordinates(), while _portW and _vpxa still describe the old view:
    // this finds the world point under the zoom centre. With a visible width of 1 from 0 and the
    // centre at 0.25, doubling the scale gives a width of 0.5 from 0.125, and 0.25 stays under the
    // pointer.
    _scaleTexX = _screenScaleX * _portW + _vpxa;
    _scaleTexY = _screenScaleY * _portH + _vpya;
    _updateGLCoordinates();
    update();
}

void GL2dZoomRenderBase::_prepareViewport()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (_imSizeY == 0.0f)
        return;
    // Recomputed for each call because the widget or image size may have changed since the last
    // one.
    _updateGLCoordinates();
    glOrtho(_vpxa, _vpxb, _vpya, _vpyb, 0.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// Does nothing here; a right click calls it with the pointer position.
void GL2dZoomRenderBase::displayConfig(int, int) {}

void GL2dZoomRenderBase::wheelEvent(QWheelEvent* event)
{
    const float delta = static_cast<float>(event->angleDelta().y());
    // The exponential makes wheel steps multiply, so a step forward and an equal step back cancel
    // out, unless a limit cuts in.
    _scale = _scale * std::exp(delta * _wheelToScaleRatio);
    if (_scale < 1.0f)
        _scale = 1.0f;
    if (_scale > _maxScale)
        _scale = _maxScale;
    const QPoint p = event->position().toPoint();
    _zoomCenterX = p.x();
    _zoomCenterY = p.y();
    _performZoom();
    // Sent last, so that a plug-in asking for the zoom gets the new values.
    _callbackExecutor.execute(PCB_IMGZOOMCHANGED);
}

void GL2dZoomRenderBase::mousePressEvent(QMouseEvent* event)
{
    // Stored before the callbacks, which may ask for the mouse position.
    _mouseX = event->x();
    _mouseY = event->y();
    if (event->button() == Qt::RightButton) {
        displayConfig(_mouseX, _mouseY);
    } else if (event->button() == Qt::MiddleButton) {
        _translating = true;
        _dxRef = _mouseX;
        _dyRef = _mouseY;
        setCursor(Qt::ClosedHandCursor);
    } else if (event->button() == Qt::LeftButton) {
        _callbackExecutor.execute(PCB_IMGMOUSEPRESSLEFT, event->buttons(), event->modifiers());
    }
}

void GL2dZoomRenderBase::mouseMoveEvent(QMouseEvent* event)
{
    _mouseX = event->x();
    _mouseY = event->y();
    _callbackExecutor.execute(PCB_IMGMOUSEMOVE, event->buttons(), event->modifiers());
    if (_translating) {
        const float w = static_cast<float>(width());
        const float h = static_cast<float>(height());
        if (w > 0.0f && h > 0.0f) {
            // The view moves against the pointer so that the image follows it: 80 pixels to the
            // right in an 800 pixel widget showing a width of 1 gives -0.1.
            _tx = -static_cast<float>(_mouseX - _dxRef) * (_vpxb - _vpxa) / w;
            _ty = -static_cast<float>(_dyRef - _mouseY) * (_vpyb - _vpya) / h;
        }
        // The reference moves along, so each event adds just its own step.
        _dxRef = _mouseX;
        _dyRef = _mouseY;
    }
    if (_translating || _scaling) {
        _updateGLCoordinates();
        update();
        _callbackExecutor.execute(PCB_IMGTRANSLATIONCHANGED);
    }
}

void GL2dZoomRenderBase::mouseReleaseEvent(QMouseEvent* event)
{
    _mouseX = event->x();
    _mouseY = event->y();
    if (event->button() == Qt::LeftButton) {
        _callbackExecutor.execute(PCB_IMGMOUSERELEASELEFT, event->buttons(), event->modifiers());
    } else if (event->button() == Qt::MiddleButton) {
        // Drops a shift that has not been applied, so the view stays put after the release.
        _tx = _ty = 0.0f;
        _translating = false;
        setCursor(Qt::ArrowCursor);
    }
}

void GL2dZoomRenderBase::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        _callbackExecutor.execute(PCB_IMGMOUSEDOUBLECLICK, event->buttons(), event->modifiers());
}

QImage GL2dZoomRenderBase::grabFrameBuffer(GrabViewerType)
{
    makeCurrent();
    // The picture is drawn afresh over the whole widget before it is read back; the grab type is
    // ignored.
    glViewport(0, 0, width(), height());
    paintGL();
    return QGLWidget::grabFrameBuffer(false);
}

QPixmap GL2dZoomRenderBase::renderPixmap(GrabViewerType)
{
    makeCurrent();
    return QGLWidget::renderPixmap(0, 0, false);
}

void GL2dZoomRenderBase::renderText(int x, int y, const QString& text, const QFont& font)
{
    QGLWidget::renderText(x, y, text, font);
}

// The depth is ignored. The world point is turned into widget pixels first, and the text is then
// placed like that of the overload above.
void GL2dZoomRenderBase::renderText(float x, float y, float, const QString& text, const QFont& font)
{
    int wx = 0;
    int wy = 0;
    coordWorldToWidget(x, y, wx, wy);
    QGLWidget::renderText(wx, wy, text, font);
}

} // namespace qv
