/*
 * Turns each incoming line of samples into a coloured 1-D texture and paints the textures side by
 * side as columns. viewImage() colours the samples through the table built by palette(), uploads
 * them and puts the column at the front of the list; paintGL() only draws what the list holds.
 * When frames arrive out of sequence or the widget widens, _reloadImageRange() empties the list
 * and calls viewImage() again for earlier frames, with _rangeUpdate set to stop recursion.
 * _frameListSize has to change together with _frameList, and the context must be current wherever
 * columns are created or deleted.
 */
#include <libglcanvas/gllinetexturerender.h>
#include <libglcanvas/renderhelpers.h>

#include <libaddonapi/plugininterface.h>
#include <libjournal/logger.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qv {

namespace {

Logger* glLineTextureRenderLogger() { return Logger::logger("glcanvas.gllinetexturerender"); }

void glLineTextureRenderWarn(const char* text)
{
    Logger* log = glLineTextureRenderLogger();
    if (log->isWarningEnabled())
        QV_LOG_WARNING(log, SOFTWARE, QStringLiteral("GLLINETEXTURERENDER_ERROR"), QString::fromLatin1(text));
}

// Frame index and count of the host's movie; a count of 0 when there is no host.
void movieState(PluginInterface* host, unsigned& cur, unsigned& n)
{
    cur = 0;
    n = 0;
    if (!host)
        return;
    int index = 0;
    if (host->getCurrentFrame(index))
        cur = static_cast<unsigned>(std::max(index, 0));
    // A failed call may have written to n, so it is set back to 0, which callers take as having no
    // movie.
    if (!host->getNbFrames(n))
        n = 0;
}

} // namespace

GLLineTextureRender::GLLineTextureRender(const RenderEngineDescriptor& descriptor, bool isMaster)
    : GL2dZoomRenderBase(descriptor, _plugInterface, isMaster), _shadeModel(GL_LINEAR)
{
    makeCurrent();
    _texWidth = static_cast<unsigned>(width());
    _texHeight = static_cast<unsigned>(height());
    _viewportImageSize(_texWidth, _texHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

GLLineTextureRender::~GLLineTextureRender()
{
    glcanvas::makeCurrentForCleanup(*this);
    _deleteAllColumns();
}

// Does not make the context current itself; callers must have done so, or the texture names would
// be deleted in the wrong context.
void GLLineTextureRender::_deleteAllColumns()
{
    for (const FrameData& f : _frameList)
        glDeleteTextures(1, &f.texHandle);
    _frameList.clear();
    _frameListSize = 0;
}

void GLLineTextureRender::setPluginInterface(PluginInterface* host)
{
    _plugInterface = host;
    _callbackExecutor.setPluginInterface(host);
}

void GLLineTextureRender::viewImage(int width, int, const void* data)
{
    makeCurrent();
    unsigned cur = 0, n = 0;
    movieState(_plugInterface, cur, n);
    // Without frames there is no range to rebuild (and no modulus).
    if (!_rangeUpdate && n > 0 && cur % n != (_currFrame + 1) % n)
        _reloadImageRange();
    _currFrame = cur;
    width = std::max(width, 0);
    // The buffer only grows, to the next power of two: 1000 samples need 1024 texels, and a width
    // of 0 still gets one. A narrower frame later reuses the larger buffer, whose tail may hold
    // older texels.
    if (_texBufSize < width || !_texBuf) {
        int size = 1;
        while (size < width)
            size *= 2;
        _texBuf.reset(new std::uint32_t[static_cast<size_t>(size)]());
        _texBufSize = size;
    }
    const auto* samples = static_cast<const std::uint16_t*>(data);
    // Until palette() has filled the table, every texel stays 0 and the columns come out black.
    const bool hasTable = _plook.size() == 65536 * 4;
    for (int i = 0; i < width; ++i) {
        std::uint32_t texel = 0;
        // Any 16-bit sample is a valid index: 65535 reads the last four of the 262144 bytes.
        // Copying bytes keeps the R, G, B, A order whatever the machine's byte order.
        if (hasTable)
            std::memcpy(&texel, &_plook[4 * static_cast<size_t>(samples[i])], 4);
        _texBuf[static_cast<size_t>(i)] = texel;
    }
    GLuint name = 0;
    // Once there is a column for each pixel of width, the oldest texture name is reused instead of
    // creating another. The empty test protects back() when _texWidth is 0.
    if (_frameListSize < static_cast<int>(_texWidth) || _frameList.empty()) {
        glGenTextures(1, &name);
    } else {
        name = _frameList.back().texHandle;
        _frameList.pop_back();
        --_frameListSize;
    }
    // mapSize limits drawing to the samples of this frame: 1000 of 1024 texels give 0.9765625.
    _frameList.push_front(FrameData {name, static_cast<unsigned>(_texBufSize),
                                     static_cast<float>(width) / static_cast<float>(_texBufSize)});
    ++_frameListSize;
    glEnable(GL_TEXTURE_1D);
    glBindTexture(GL_TEXTURE_1D, name);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(_shadeModel));
    // The default minifying filter expects mipmaps, which are not uploaded here; without this line
    // the texture would be incomplete and not be applied.
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(_shadeModel));
    // Redefines the whole texture, so a reused name may change size.
    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGB, _texBufSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, _texBuf.get());
    // During a rebuild neither callbacks nor repaints are wanted for each column.
    if (_rangeUpdate)
        return;
    _callbackExecutor.execute(PCB_FRAMECHANGED);
    update();
}

// Loads the w - 1 frames before the host's current one, oldest first, so that the newest ends at
// the front of the list.
void GLLineTextureRender::_reloadImageRange()
{
    _rangeUpdate = true;
    _deleteAllColumns();
    unsigned cur = 0, n = 0;
    movieState(_plugInterface, cur, n);
    if (n > 0) {
        const unsigned w = static_cast<unsigned>(std::max(width(), 1));
        // Adding n before subtracting keeps the unsigned value from going below zero. With cur =
        // 2, n = 10 and w = 4 this starts at 9, and the loop loads 9, 0 and 1. A movie shorter
        // than the widget is wide repeats its frames.
        unsigned c = (cur + n - ((w - 1) % n)) % n;
        for (unsigned k = 0; k + 1 < w; ++k) {
            c %= n;
            const void* raw = nullptr;
            int samples = 0;
            // A frame that cannot be read leaves no blank column; its neighbours close up.
            if (_plugInterface->getRawFrame(static_cast<int>(c), raw, samples))
                viewImage(samples, 1, raw);
            else
                glLineTextureRenderWarn("GLLineTextureRender::_reloadImageRange: could not retrieve frame raw data");
            ++c;
        }
        const void* raw = nullptr;
        int samples = 0;
        _plugInterface->getRawFrame(static_cast<int>(cur), raw, samples);
    }
    _rangeUpdate = false;
}

void GLLineTextureRender::palette(const QvPalette& palette)
{
    makeCurrent();
    // Columns hold finished colours, not samples, so the new table acts on columns uploaded from
    // now on.
    glcanvas::makePal16Table(palette, _plugInterface, _plook);
    _callbackExecutor.execute(PCB_PALMODIFIED);
    update();
}

QvPalette* GLLineTextureRender::palette()
{
    static QvPalette shared;
    shared.initDefault();
    return &shared;
}

void GLLineTextureRender::initializeGL()
{
    _deleteAllColumns();
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

void GLLineTextureRender::resizeGL(int w, int h)
{
    glViewport(0, 0, w, h);
    const unsigned previous = _texWidth;
    _texHeight = static_cast<unsigned>(std::max(h, 0));
    // Set before the reload, because viewImage() takes _texWidth as the number of columns it may
    // hold before reusing the oldest.
    _texWidth = static_cast<unsigned>(std::max(w, 0));
    _viewportImageSize(_texWidth, _texHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Only a wider widget lacks columns; after shrinking, paintGL() drops the surplus.
    if (_texWidth > previous)
        _reloadImageRange();
}

void GLLineTextureRender::resetViewport()
{
    _scale = _scaleRef = _scaleMap = 1.0f;
    _vpxa = _vpya = _scaleTexX = _scaleTexY = _tx = _ty = 0.0f;
    _translating = _scaling = false;
    _screenScaleX = _screenScaleY = 0.5f;
    makeCurrent();
    _deleteAllColumns();
}

void GLLineTextureRender::setScale(float scale) { _setScaleMapped(scale); }

void GLLineTextureRender::setImageSmooth(bool smooth)
{
    _shadeModel = smooth ? GL_LINEAR : GL_NEAREST;
    update();
}

void GLLineTextureRender::paintGL()
{
    const int w = width();
    // The background is cleared here only when the scale differs from that of the last paint,
    // noted in _prevScale at the end.
    if (_prevScale != _scale) {
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    _callbackExecutor.execute(PCB_BEFOREREDRAW);
    _prepareViewport();
    while (_frameListSize > w && !_frameList.empty()) {
        glDeleteTextures(1, &_frameList.back().texHandle);
        _frameList.pop_back();
        --_frameListSize;
    }
    glEnable(GL_TEXTURE_1D);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LINE_SMOOTH);
    glColor3f(1.0f, 1.0f, 1.0f);
    // Column pitch in world units: a widget 99 pixels wide with _imSizeX at 1 or more gives 0.01.
    const float e = std::min(_imSizeX, 1.0f) / static_cast<float>(w + 1);
    int k = 0;
    for (const FrameData& f : _frameList) {
        const float x = static_cast<float>(k++) * e;
        glBindTexture(GL_TEXTURE_1D, f.texHandle);
        // Away from scale 1 a column need not match one pixel, so it is drawn as a quad filling
        // its pitch. The texture coordinate varies only along y, from the first sample at _vpya to
        // mapSize at _vpyb.
        if (_scale != 1.0f) {
            glBegin(GL_QUADS);
            glTexCoord1f(0.0f);
            glVertex2f(x, _vpya);
            glTexCoord1f(0.0f);
            glVertex2f(x + e, _vpya);
            glTexCoord1f(f.mapSize);
            glVertex2f(x + e, _vpyb);
            glTexCoord1f(f.mapSize);
            glVertex2f(x, _vpyb);
            glEnd();
        } else {
            glBegin(GL_LINES);
            glTexCoord1f(0.0f);
            glVertex2f(x, _vpya);
            glTexCoord1f(f.mapSize);
            glVertex2f(x, _vpyb);
            glEnd();
        }
    }
    // Host callbacks run after the columns so that what they draw lands on top, and before the
    // flush.
    _callbackExecutor.execute(PCB_REDRAW);
    _callbackExecutor.execute(PCB_FINALIZEREDRAW);
    glFlush();
    _prevScale = _scale;
}

float GLLineTextureRender::imageWorldMouseX()
{
    return static_cast<float>(_mouseX) / static_cast<float>(width()) * _portW + _vpxa;
}

float GLLineTextureRender::imageWorldMouseY()
{
    // Widget y grows downwards and world y upwards, hence the flip: height 100, mouse at 25,
    // _portH 1 and _vpya 0 give 0.75.
    return static_cast<float>(height() - _mouseY) / static_cast<float>(height()) * _portH + _vpya;
}

int GLLineTextureRender::imagePixMouseX()
{
    // floor() keeps a point just left of the picture at -1, where a plain cast would give 0. The
    // result is not clamped.
    return static_cast<int>(std::floor(imageWorldMouseX() * static_cast<float>(_texWidth) / _imSizeX));
}

int GLLineTextureRender::imagePixMouseY()
{
    // Flips back so that row 0 is at the top: world y 0.75 with _imSizeY 1 and _texHeight 200
    // gives row 50.
    return static_cast<int>(std::floor(static_cast<float>(_texHeight) * (_imSizeY - imageWorldMouseY()) / _imSizeY));
}

void GLLineTextureRender::coordWidgetToWorld(int x, int y, float& wx, float& wy)
{
    wx = static_cast<float>(x) * _portW / static_cast<float>(width()) + _vpxa;
    wy = static_cast<float>(height() - y) / static_cast<float>(height()) * _portH + _vpya;
}

void GLLineTextureRender::coordWorldToWidget(float wx, float wy, int& x, int& y)
{
    // Inverse of coordWidgetToWorld(), rounded down to whole pixels.
    x = static_cast<int>(std::floor((wx - _vpxa) * static_cast<float>(width()) / _portW));
    y = static_cast<int>(
        std::floor(static_cast<float>(height()) - (wy - _vpya) * static_cast<float>(height()) / _portH));
}

unsigned char GLLineTextureRender::imagePixCharValue(unsigned int x, unsigned int y)
{
    glLineTextureRenderWarn("METHOD GLLineTextureRender::imagePixCharValue DOES NOT WORK");
    if (x < _texWidth && y < _texHeight && _imageType > GLIV_2D_PAL16)
        glLineTextureRenderWarn("Data type not handled in imagePixCharValue");
    return 0;
}

unsigned char GLLineTextureRender::worldPointCharValue(float wx, float wy)
{
    glLineTextureRenderWarn("METHOD GLLineTextureRender::worldPointCharValue DOES NOT WORK");
    const float m = static_cast<float>(_imSizeX > _imSizeY ? _texWidth : _texHeight);
    const long x = static_cast<long>(wx * m);
    const long y = static_cast<long>(_texHeight) - static_cast<long>(wy * m);
    // A negative coordinate becomes a huge unsigned value and so fails the range test in
    // imagePixCharValue().
    return imagePixCharValue(static_cast<unsigned>(x), static_cast<unsigned>(y));
}

} // namespace qv
