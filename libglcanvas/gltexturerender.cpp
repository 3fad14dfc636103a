/*
 * Keeps a newest-first list of image frames, turns their pixels into RGBA through a palette table
 * and paints them as overlapping quads in the zoomed 2-D view. Incoming data is only stored and a
 * repaint requested; paintGL converts and uploads whatever is not yet marked updated. Palette,
 * smoothing and display changes instead refresh the held frames at once through _updateTexture.
 * The list must hold at least one frame from construction to destruction, because most methods
 * dereference its front unchecked. The pixel and world queries read the front frame together with
 * _texWidth and _texHeight, which _showImage sets.
 */
#include <libglcanvas/gltexturerender.h>
#include <libglcanvas/renderhelpers.h>

#include <libaddonapi/plugininterface.h>
#include <libbasics/paldatagenerator.h>
#include <libjournal/logger.h>

#include <GL/gl.h>

#include <cmath>

namespace qv {

namespace {

Logger* glTextureRenderLogger() { return Logger::logger("glcanvas.gltexturerectrender"); }

void glTextureRenderWarn(const char* text)
{
    QV_LOG_WARNING(glTextureRenderLogger(), SOFTWARE, QStringLiteral("GLTEXTURERECTRENDER_ERROR"),
                   QString::fromLatin1(text));
}

} // namespace

GLTextureRender::GLTextureRender(const RenderEngineDescriptor& descriptor, bool isMaster)
    // The base keeps the slot's address only; it is not read before it is built.
    : GL2dZoomRenderBase(descriptor, _plugInterfaceSlot, isMaster), _shadeModel(GL_LINEAR)
{
    makeCurrent();
    _texturingCapability = OpenGLCapabilities::texturing();
    _maxTexSize = static_cast<unsigned>(OpenGLCapabilities::maxTextureSize());
    // The first frame establishes the never-empty list that _clearAllFrames, paintGL and the pixel
    // queries rely on.
    _frames.push_back(std::make_shared<ManagedTiledTexFrame>(_texturingCapability, _maxTexSize));
    // _imageType is still GLIV_2D_PAL16 here, so this fills the 16-bit table only; _plook8 stays
    // empty until palette() is called with the 8-bit type set.
    _initPalette();
}

GLTextureRender::~GLTextureRender()
{
    glcanvas::makeCurrentForCleanup(*this);
    _clearAllFrames();
    // _clearAllFrames keeps one frame, so the list is emptied here, while the context is current,
    // rather than later in the implicit member destruction.
    _frames.clear();
}

void GLTextureRender::setPluginInterface(PluginInterface* host)
{
    _plugInterfaceSlot = host;
    _callbackExecutor.setPluginInterface(host);
}

void GLTextureRender::viewImage(int width, int height, const void* data) { _showImage(width, height, data, true); }

void GLTextureRender::refreshImage(int width, int height, const void* data) { _showImage(width, height, data, false); }

// Stores the image in the front frame and schedules a repaint. With accumulation on, a new image
// first gets a front frame of its own; otherwise the front frame is overwritten in place.
void GLTextureRender::_showImage(int width, int height, const void* data, bool newFrame)
{
    makeCurrent();
    if (newFrame && _accuNbFrames > 0) {
        while (_frames.size() > _accuNbFrames + 1)
            _frames.pop_back();
        FramePtr frame;
        // The list grows to _accuNbFrames + 1 entries, then the oldest frame object is reused.
        // With _accuNbFrames = 2 the first images fill three frames, and each later one moves the
        // last frame to the front and overwrites it.
        if (_frames.size() == _accuNbFrames + 1) {
            frame = _frames.back();
            _frames.pop_back();
        } else {
            frame = std::make_shared<ManagedTiledTexFrame>(_texturingCapability, _maxTexSize);
        }
        _frames.push_front(frame);
    }
    switch (_imageType) {
    case GLIV_2D_PAL8:
    case GLIV_2D_PAL16:
    case GLIV_2D_RGB:
        _frames.front()->initDataFrom(data, _imageType, width, height, width, static_cast<int>(_decimatorSkip));
        break;
    default: glTextureRenderWarn("Data type not handled in GLTextureRender::viewImage"); break;
    }
    _viewportImageSize(static_cast<unsigned>(width), static_cast<unsigned>(height));
    _texWidth = static_cast<unsigned>(width);
    _texHeight = static_cast<unsigned>(height);
    // Runs after the data and sizes are stored, so a callback that queries pixels already sees the
    // new image.
    _callbackExecutor.execute(PCB_FRAMECHANGED);
    update();
}

// Unlike resetZoom, this also drops the held images, and it requests no repaint itself.
void GLTextureRender::resetViewport()
{
    _resetZoomState();
    _clearAllFrames();
}

void GLTextureRender::resetZoom()
{
    _resetZoomState();
    update();
}

void GLTextureRender::_resetZoomState()
{
    _scale = _scaleRef = _scaleMap = 1.0f;
    _translating = _scaling = false;
    _vpxa = _vpya = _scaleTexX = _scaleTexY = _tx = _ty = _screenScaleX = _screenScaleY = 0.0f;
}

// Rebuilds only the table of the current _imageType, so the type must be set before the palette.
// An unsupported type returns before any texture is touched.
void GLTextureRender::palette(const QvPalette& palette)
{
    switch (_imageType) {
    case GLIV_2D_PAL8: PalDataGenerator<LerpRGBA<IdxUnsigned8>>()(palette, _plook8, MakeMinValueBlack, 0); break;
    case GLIV_2D_PAL16: glcanvas::makePal16Table(palette, _callbackExecutor.pluginInterface(), _plook16); break;
    default: glTextureRenderWarn("Data type not handled in GLTextureRender::palette"); return;
    }
    _updateAllTextures();
    update();
}

QvPalette* GLTextureRender::palette()
{
    _defaultPalette.initDefault();
    return &_defaultPalette;
}

void GLTextureRender::enableDisplay(bool on)
{
    _displayEnabled = on;
    // While the display is off, _updateTexture marks frames as updated without uploading them, so
    // paintGL would not refresh them; all are therefore uploaded when it comes back on.
    if (on) {
        _updateAllTextures();
        update();
    }
}

// Converts a frame through its table and uploads the result. The frame's own type decides, not
// _imageType, since held frames may predate a type change. A table that is not full size (1,024
// bytes for 8-bit, 262,144 for 16-bit) skips the conversion.
void GLTextureRender::_updateTexture(ManagedTiledTexFrame& frame)
{
    if (frame.empty())
        return;
    makeCurrent();
    switch (frame.type()) {
    case GLIV_2D_PAL8:
        if (_plook8.size() == 256 * 4)
            frame.updatePal8(reinterpret_cast<const unsigned int*>(_plook8.data()));
        break;
    case GLIV_2D_PAL16:
        if (_plook16.size() == 65536 * 4)
            frame.updatePal16(reinterpret_cast<const unsigned int*>(_plook16.data()), nullptr);
        break;
    case GLIV_2D_RGB: break;
    default:
        glTextureRenderWarn("Data type not handled in GLTextureRender::_updateTexture");
        // Marked as updated even though nothing was done, otherwise every repaint would try again
        // and log the warning again.
        frame.setUpdated(true);
        return;
    }
    if (_displayEnabled)
        frame.uploadTexture(_shadeModel);
    frame.setUpdated(true);
}

void GLTextureRender::_updateAllTextures()
{
    for (const FramePtr& frame : _frames)
        _updateTexture(*frame);
}

// Drops all but the newest frame and reinitialises that one instead of removing it, so the list
// never becomes empty.
void GLTextureRender::_clearAllFrames()
{
    makeCurrent();
    while (_frames.size() > 1)
        _frames.pop_back();
    _frames.front()->init(_maxTexSize);
}

void GLTextureRender::_clearViewport()
{
    makeCurrent();
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

void GLTextureRender::_initPalette()
{
    QvPalette p;
    p.initDefault();
    palette(p);
}

void GLTextureRender::paintGL()
{
    _callbackExecutor.execute(PCB_BEFOREREDRAW);
    if (_displayEnabled) {
        makeCurrent();
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        // Without an image the paint ends on the cleared buffer, and the two later redraw
        // callbacks are not run.
        if (_frames.front()->empty())
            return;
        _prepareViewport();
        makeCurrent();
        glEnable(GL_LINE_SMOOTH);
        glDisable(GL_DITHER);
        // The weight follows the frames actually held, not the configured number, so the picture
        // keeps its brightness while the accumulation fills: four frames add a quarter each, two
        // frames a half each.
        const float n = static_cast<float>(_frames.size());
        // Every held frame, not only the newest: frames that arrived between two
        // paints were never refreshed and would blend in stale texels.
        for (const FramePtr& frame : _frames)
            if (!frame->updated())
                _updateTexture(*frame);
        // One frame at full opacity over the cleared black buffer blends to itself:
        // blending is skipped then, which the software renderer pays for per pixel.
        if (_frames.size() > 1) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        }
        // The quads cover the same rectangle, so a depth test could reject all but the first and
        // spoil the sum.
        glDisable(GL_DEPTH_TEST);
        for (const FramePtr& frame : _frames)
            frame->drawTextureQuad(0.0f, 0.0f, _imSizeX, _imSizeY, 1.0f / n);
        glDisable(GL_BLEND);
    }
    _callbackExecutor.execute(PCB_REDRAW);
    _callbackExecutor.execute(PCB_FINALIZEREDRAW);
    glFlush();
}

float GLTextureRender::imageWorldMouseX() { return _mouseWorldX(); }

float GLTextureRender::imageWorldMouseY() { return _mouseWorldY(); }

int GLTextureRender::imagePixMouseX() { return _mousePixelX(_texWidth); }

int GLTextureRender::imagePixMouseY() { return _mousePixelY(_texHeight); }

// Scales the stored sample, not the palette colour. An 8-bit 128 gives 128 / 256 = 0.5; 16-bit
// samples are signed, so 32767 gives about 0.5 and -32768 about -0.5. Points outside the image,
// empty frames and RGB frames give 0.
float GLTextureRender::imagePixValue(unsigned int x, unsigned int y)
{
    const ManagedTiledTexFrame& frame = *_frames.front();
    if (x >= _texWidth || y >= _texHeight || frame.empty())
        return 0.0f;
    const size_t index = static_cast<size_t>(y) * _texWidth + x;
    switch (frame.type()) {
    case GLIV_2D_PAL8:
        if (index >= frame.frameData().size())
            return 0.0f;
        return static_cast<float>(frame.frameData()[index]) * 0.00390625f;
    case GLIV_2D_PAL16: {
        // frameData counts bytes, so the second byte of the sample must lie inside it too.
        if (index * 2 + 1 >= frame.frameData().size())
            return 0.0f;
        const std::int16_t v = reinterpret_cast<const std::int16_t*>(frame.frameData().data())[index];
        return static_cast<float>(v / 65535.0);
    }
    case GLIV_2D_RGB: return 0.0f;
    default: glTextureRenderWarn("Data type not handled in GLTextureRender::palette"); return 0.0f;
    }
}

void GLTextureRender::coordWidgetToWorld(int x, int y, float& wx, float& wy) { _widgetToWorld(x, y, wx, wy); }

void GLTextureRender::coordWorldToWidget(float wx, float wy, int& x, int& y) { _worldToWidget(wx, wy, x, y); }

void GLTextureRender::coordWorldToImage(float wx, float wy, float& ix, float& iy) const
{
    _worldToImage(_texWidth, _texHeight, wx, wy, ix, iy);
}

void GLTextureRender::coordImageToWorld(float ix, float iy, float& wx, float& wy) const
{
    _imageToWorld(_texWidth, _texHeight, ix, iy, wx, wy);
}

unsigned char GLTextureRender::imagePixCharValue(unsigned int x, unsigned int y)
{
    glTextureRenderWarn("METHOD GLTextureRender::imagePixCharValue DOES NOT WORK");
    if (x < _texWidth && y < _texHeight && _imageType > GLIV_2D_PAL16)
        glTextureRenderWarn("Data type not handled in imagePixCharValue");
    return 0;
}

void GLTextureRender::worldToPixel(float wx, float wy, unsigned& column, unsigned& row) const
{
    // Pixels per world unit, taken from the longer side. For a 200 x 100 image with _imSizeX >
    // _imSizeY, m is 200, and the world point (0.25, 0.125) falls on column 50, row 100 - 1 - 25 =
    // 74.
    const float m = static_cast<float>(_imSizeX > _imSizeY ? _texWidth : _texHeight);
    // Points left of or below the image map to no pixel.
    const long c = static_cast<long>(wx * m);
    // World y points up while rows count down from the top, hence the flip.
    const long r = static_cast<long>(_texHeight) - 1 - static_cast<long>(wy * m);
    // A negative index cannot be held in the unsigned result, so the image size stands in for it:
    // one past the last valid index, which imagePixValue answers with 0. Indexes too large are
    // passed on unclamped and rejected there as well.
    column = c < 0 ? _texWidth : static_cast<unsigned>(c);
    row = r < 0 ? _texHeight : static_cast<unsigned>(r);
}

float GLTextureRender::worldPointValue(float wx, float wy)
{
    unsigned column = 0;
    unsigned row = 0;
    worldToPixel(wx, wy, column, row);
    return imagePixValue(column, row);
}

unsigned char GLTextureRender::worldPointCharValue(float wx, float wy)
{
    glTextureRenderWarn("METHOD GLTextureRender::worldPointCharValue DOES NOT WORK");
    unsigned column = 0;
    unsigned row = 0;
    worldToPixel(wx, wy, column, row);
    return imagePixCharValue(column, row);
}

void GLTextureRender::setScale(float scale) { _setScaleMapped(scale); }

// The filter is handed over at upload time, so a change reaches the screen only by uploading every
// held frame again.
void GLTextureRender::setImageSmooth(bool smooth)
{
    _shadeModel = smooth ? GL_LINEAR : GL_NEAREST;
    _updateAllTextures();
    update();
}

// n counts the earlier frames besides the newest, so 0 turns averaging off. Surplus old frames go
// at once; a larger n fills up with later viewImage calls.
void GLTextureRender::setAccuNbFrames(unsigned int n)
{
    _accuNbFrames = n;
    makeCurrent();
    while (_frames.size() > n + 1)
        _frames.pop_back();
}

unsigned char* GLTextureRender::imageDataRGBA()
{
    // The conversion may still be pending if no paint has happened since the image arrived, so it
    // is done here on demand. The returned pointer refers to the frame's buffer and must not be
    // freed by the caller.
    ManagedTiledTexFrame& frame = *_frames.front();
    if (!frame.updated())
        _updateTexture(frame);
    return reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(frame.frameTex().data()));
}

// Returns the size in bytes, not pixels, and lends a pointer into the front frame. For an empty or
// RGB frame it returns 0 and leaves the output arguments untouched.
unsigned int GLTextureRender::imageRawData(const void*& data, QVImagePixelType& pixelType, int& width, int& height)
{
    const ManagedTiledTexFrame& frame = *_frames.front();
    if (frame.empty() || frame.type() == GLIV_2D_RGB)
        return 0;
    if (frame.type() == GLIV_2D_PAL8)
        pixelType = QV_UCHAR;
    else if (frame.type() == GLIV_2D_PAL16)
        pixelType = QV_SHORT;
    else
        glTextureRenderWarn("Data type not handled in GLTextureRender::palette");
    width = static_cast<int>(_texWidth);
    height = static_cast<int>(_texHeight);
    data = frame.frameData().data();
    return static_cast<unsigned int>(frame.frameData().size());
}

void GLTextureRender::resizeGL(int width, int height)
{
    makeCurrent();
    glViewport(0, 0, width, height);
}

// Textures belong to an OpenGL context, so the held frames are uploaded again when it is
// initialised.
void GLTextureRender::initializeGL() { _updateAllTextures(); }

} // namespace qv
