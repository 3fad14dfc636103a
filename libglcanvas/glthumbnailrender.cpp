/*
 * Shows recent frames as a grid of thumbnails, each held in its own tiled texture. viewImage puts
 * an admitted frame at the head of the list, marked as not updated; the next paintGL lays out the
 * grid, turns such frames into textures with the colour table that palette built, and draws the
 * list in order. Until destruction the list keeps at least one frame, possibly empty, so its head
 * is read unchecked. Work on textures needs the widget's GL context, so methods make it current
 * first or rely on Qt having done so.
 */
#include <libglcanvas/glthumbnailrender.h>
#include <libglcanvas/renderhelpers.h>

#include <libaddonapi/plugininterface.h>
#include <libbasics/paldatagenerator.h>
#include <libjournal/logger.h>
#include <libuseraccess/useraccess.h>

#include <GL/gl.h>

#include <QMenu>
#include <QMouseEvent>
#include <algorithm>
#include <cstdint>

namespace qv {

namespace {

Logger* glThumbnailRenderLogger() { return Logger::logger("glcanvas.glthumbnailrender"); }

void glThumbnailRenderWarn(const char* text)
{
    Logger* log = glThumbnailRenderLogger();
    if (log->isWarningEnabled())
        QV_LOG_WARNING(log, SOFTWARE, QStringLiteral("GLTHUMBNAILRENDER_ERROR"), QString::fromLatin1(text));
}

const QString rowsKey = QStringLiteral("nbrows");
const QString skipKey = QStringLiteral("frameskip");
const int defaultFrameSkip = 10;
// Menu order: displayConfig uses an entry's position as the index into this array.
const int skipChoices[] = {0, 1, 2, 5, 10, 15, 20, 30, 40, 50};
const int maxRowsChoice = 10;

} // namespace

GLThumbnailRender::GLThumbnailRender(const RenderEngineDescriptor& descriptor, bool isMaster)
    : GLRenderEngineBase(descriptor, isMaster), QGLWidget(), _shadeModel(GL_LINEAR),
      _storage(std::string("glthumnailrender"))
{
    makeCurrent();
    _texturingCapability = OpenGLCapabilities::texturing();
    _maxTexSize = static_cast<unsigned>(OpenGLCapabilities::maxTextureSize());
    // An empty first frame gives the list a head before anything arrives. It owns no texture yet;
    // viewImage fills it in place.
    _frameList.push_back(std::make_shared<ManagedTiledTexFrame>(_texturingCapability, _maxTexSize));
    int value = 0;
    // The grid divides the widget height by the row count: a stored count below 1 is
    // not usable and gives the default.
    if (_storage.attributeChunk().get(rowsKey, value))
        _nbRows = value >= 1 ? value : DEFAULTNBROWS;
    if (_storage.attributeChunk().get(skipKey, value))
        _frameSkip = value;
}

GLThumbnailRender::~GLThumbnailRender()
{
    glcanvas::makeCurrentForCleanup(*this);
    // The tile destructors delete GL textures, so the frames go here, with the context current,
    // and not later with the members.
    _clearAllFrames();
    _frameList.clear();
}

void GLThumbnailRender::setPluginInterface(PluginInterface* host)
{
    _plugInterface = host;
    _callbackExecutor.setPluginInterface(host);
}

void GLThumbnailRender::viewImage(int width, int height, const void* data)
{
    // Zero is tested first because a remainder by zero is undefined. With a skip of 10, the frames
    // counted 0, 10 and 20 enter; those between are counted and dropped.
    const bool enters = _frameSkip == 0 || _frameCount % _frameSkip == 0;
    ++_frameCount;
    if (!enters)
        return;
    makeCurrent();
    FramePtr frame = _frameList.front();
    if (_accuNbFrames != 0 && !frame->empty()) {
        // A full list gives its oldest frame back to hold the new pixels, so buffers and textures
        // are reused; until then a new frame is made. With 50 held, the 50th moves to the front
        // and the size stays 50. An empty head skips this block.
        while (_frameList.size() > _accuNbFrames)
            _frameList.pop_back();
        if (_frameList.size() == _accuNbFrames) {
            frame = _frameList.back();
            _frameList.pop_back();
        } else {
            frame = std::make_shared<ManagedTiledTexFrame>(_texturingCapability, _maxTexSize);
        }
        _frameList.push_front(frame);
    }
    switch (_imageType) {
    case GLIV_2D_RGB:
    case GLIV_2D_PAL8:
    case GLIV_2D_PAL16:
        // A frame without pixels leaves an empty cell, which stops the paint after clearing.
        if (width > 0 && height > 0)
            frame->initDataFrom(data, _imageType, width, height, width, static_cast<int>(_decimatorSkip));
        else
            frame->init(_maxTexSize);
        break;
    default: glThumbnailRenderWarn("Data type not handled in GLThumbnailRender::viewImage"); break;
    }
    // The layout takes the cell shape from these, so the newest frame sets the ratio of the whole
    // grid.
    _texWidth = static_cast<unsigned>(std::max(width, 0));
    _texHeight = static_cast<unsigned>(std::max(height, 0));
    _callbackExecutor.execute(PCB_FRAMECHANGED);
    // Cleared after the callbacks, since one that reads the texels through imageDataRGBA marks the
    // frame as updated.
    _frameList.front()->setUpdated(false);
    update();
}

void GLThumbnailRender::refreshImage(int width, int height, const void* data)
{
    if (_frameList.front()->empty()) {
        viewImage(width, height, data);
        return;
    }
    _callbackExecutor.execute(PCB_FRAMECHANGED);
    update();
}

void GLThumbnailRender::palette(const QvPalette& palette)
{
    makeCurrent();
    switch (_imageType) {
    case GLIV_2D_PAL8: PalDataGenerator<LerpRGBA<IdxSigned8>>()(palette, _plook8, MakeMinValueBlack, 0); break;
    case GLIV_2D_PAL16: glcanvas::makePal16Table(palette, _plugInterface, _plook16); break;
    case GLIV_2D_RGB: break;
    default: glThumbnailRenderWarn("Data type not handled in GLThumbnailRender::palette"); return;
    }
    // Older thumbnails keep their colours until their textures are rebuilt.
    _updateTexture(*_frameList.front());
    update();
}

QvPalette* GLThumbnailRender::palette()
{
    _defaultPalette.initDefault();
    return &_defaultPalette;
}

void GLThumbnailRender::_updateTexture(ManagedTiledTexFrame& frame)
{
    if (frame.empty())
        return;
    switch (frame.type()) {
    case GLIV_2D_PAL8:
        // Without a table (no palette applied yet) the texels stay black.
        if (_plook8.size() == 256 * 4)
            frame.updatePal8(reinterpret_cast<const unsigned int*>(_plook8.data()));
        break;
    case GLIV_2D_PAL16:
        if (_plook16.size() == 65536 * 4)
            frame.updatePal16(reinterpret_cast<const unsigned int*>(_plook16.data()), nullptr);
        break;
    case GLIV_2D_RGB: break;
    default:
        glThumbnailRenderWarn("Data type not handled in GLThumbnailRender::_updateTexture");
        // Marked as done, so that the next paint does not try again and repeat the warning.
        frame.setUpdated(true);
        return;
    }
    frame.uploadTexture(_shadeModel);
    frame.setUpdated(true);
}

void GLThumbnailRender::_updateAllTextures()
{
    if (_imageType == GLIV_2D_RGB)
        return;
    for (const FramePtr& frame : _frameList)
        _updateTexture(*frame);
}

void GLThumbnailRender::_clearAllFrames()
{
    makeCurrent();
    while (_frameList.size() > 1)
        _frameList.pop_back();
    // The last frame is emptied, not removed, to keep a head in the list. The skip count runs on.
    _frameList.front()->init(_maxTexSize);
}

void GLThumbnailRender::_clearViewport()
{
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

void GLThumbnailRender::initializeGL() { _updateAllTextures(); }

void GLThumbnailRender::resizeGL(int width, int height) { glViewport(0, 0, width, height); }

void GLThumbnailRender::_prepareViewport()
{
    const int w = width();
    const int h = height();
    if (_texHeight == 0 || _texWidth == 0 || h <= 0)
        return;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const int rowHeight = h / _nbRows;
    // A 1000 x 600 widget with 2 rows and 400 x 300 frames gives cells 400 pixels wide, 2 columns
    // and 200 pixels left over. Half of that is a margin of 0.25 cells, so the projection runs
    // from -0.25 to 2.25. The product is taken in 64 bits because it may not fit an int.
    const int cellWidth = static_cast<int>(static_cast<std::int64_t>(rowHeight) * _texWidth / _texHeight);
    // Zero when the widget is fewer pixels high than it has rows, or the frame is very narrow for
    // its height; the divisions below would fail.
    if (cellWidth == 0)
        return;
    _nbCols = std::max(w / cellWidth, 1);
    _margin = static_cast<float>(w % cellWidth) / static_cast<float>(cellWidth) * 0.5f;
    glOrtho(-_margin, _nbCols + _margin, 0.0, _nbRows, 0.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void GLThumbnailRender::_renderNthFrame(int n, const ManagedTiledTexFrame& frame)
{
    glDisable(GL_DEPTH_TEST);
    // Cells fill from left to right and from the top down, while y grows upwards. With 2 rows and
    // 3 columns, frame 4 goes to x 1, y 0, the middle of the bottom row. Frame 6 gets y -1, below
    // the projection, so it is held but not seen.
    frame.drawTextureQuad(static_cast<float>(n % _nbCols), static_cast<float>(_nbRows - 1 - n / _nbCols), 1.0f, 1.0f,
                          1.0f);
}

void GLThumbnailRender::paintGL()
{
    if (width() <= 0 || height() <= 0)
        return;
    _callbackExecutor.execute(PCB_BEFOREREDRAW);
    _clearViewport();
    // With nothing to show, the later callbacks are not run either.
    if (_frameList.front()->empty())
        return;
    _prepareViewport();
    // Before the first completed layout there is no column count to place cells with.
    if (_nbCols < 1)
        return;
    glEnable(GL_LINE_SMOOTH);
    glDisable(GL_DITHER);
    // Every frame not yet refreshed, not only the newest: frames that arrived between two
    // paints would otherwise show stale or empty textures in their cells.
    for (const FramePtr& frame : _frameList)
        if (!frame->updated())
            _updateTexture(*frame);
    int n = 0;
    for (const FramePtr& frame : _frameList)
        _renderNthFrame(n++, *frame);

    glColor3f(0.0f, 0.0f, 0.0f);
    glBegin(GL_LINES);
    for (int c = 0; c <= _nbCols; ++c) {
        glVertex2f(static_cast<float>(c), 0.0f);
        glVertex2f(static_cast<float>(c), static_cast<float>(_nbRows));
    }
    for (int r = 0; r <= _nbRows; ++r) {
        glVertex2f(0.0f, static_cast<float>(r));
        glVertex2f(static_cast<float>(_nbCols) + _margin, static_cast<float>(r));
    }
    glEnd();

    _callbackExecutor.execute(PCB_REDRAW);
    _callbackExecutor.execute(PCB_FINALIZEREDRAW);
    glFlush();
}

unsigned char GLThumbnailRender::worldPointCharValue(float, float)
{
    glThumbnailRenderWarn("METHOD GLThumbnailRender::worldPointCharValue DOES NOT WORK");
    return 0;
}

void GLThumbnailRender::setImageSmooth(bool smooth)
{
    // Used as a texture filter by uploadTexture, so it takes effect when a frame is next uploaded.
    _shadeModel = smooth ? GL_LINEAR : GL_NEAREST;
    update();
}

// Gives a pointer into the newest frame, not a copy: it holds until that frame is refilled or
// released. Rows are as wide as the texture, which may be padded beyond the image. An RGB frame
// has no such texels.
unsigned char* GLThumbnailRender::imageDataRGBA()
{
    makeCurrent();
    ManagedTiledTexFrame& frame = *_frameList.front();
    if (!frame.updated())
        _updateTexture(frame);
    return reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(frame.frameTex().data()));
}

// Returns the size in bytes and points data at the frame's own buffer: a 640 x 480 frame of 16-bit
// pixels gives 614,400. For an empty or RGB frame the result is 0 and the outputs are left as they
// were.
unsigned int GLThumbnailRender::imageRawData(const void*& data, QVImagePixelType& pixelType, int& width, int& height)
{
    makeCurrent();
    ManagedTiledTexFrame& frame = *_frameList.front();
    if (!frame.updated())
        _updateTexture(frame);
    if (frame.empty())
        return 0;
    // The frame's own type: frames kept across an image type change describe their pixels.
    switch (frame.type()) {
    case GLIV_2D_RGB: return 0;
    case GLIV_2D_PAL8: pixelType = QV_UCHAR; break;
    case GLIV_2D_PAL16: pixelType = QV_SHORT; break;
    default: glThumbnailRenderWarn("Data type not handled in GLThumbnailRender::imageRawData"); break;
    }
    width = static_cast<int>(_texWidth);
    height = static_cast<int>(_texHeight);
    data = frame.frameData().data();
    return static_cast<unsigned int>(frame.frameData().size());
}

QImage GLThumbnailRender::grabFrameBuffer(GrabViewerType)
{
    makeCurrent();
    // paintGL sets no viewport itself. Painting before the grab brings in frames that arrived
    // since the last paint.
    glViewport(0, 0, width(), height());
    paintGL();
    return QGLWidget::grabFrameBuffer(true);
}

QPixmap GLThumbnailRender::renderPixmap(GrabViewerType)
{
    makeCurrent();
    return QGLWidget::renderPixmap(0, 0, false);
}

void GLThumbnailRender::renderText(int x, int y, const QString& text, const QFont& font)
{
    QGLWidget::renderText(x, y, text, font);
}

void GLThumbnailRender::renderText(float x, float y, float z, const QString& text, const QFont& font)
{
    QGLWidget::renderText(static_cast<double>(x), static_cast<double>(y), static_cast<double>(z), text, font);
}

void GLThumbnailRender::setDefaultConfig()
{
    _frameSkip = defaultFrameSkip;
    _nbRows = DEFAULTNBROWS;
}

void GLThumbnailRender::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::RightButton)
        return;
    // Switching the menu off does not bind users with ROLE_ZRV.
    if (_popupMenuEnabled || SimpleSingleton<Rorazaveve>::instance()->loggedUser()->hasRole(ROLE_ZRV))
        displayConfig(event->x(), event->y());
}

void GLThumbnailRender::displayConfig(int x, int y)
{
    QMenu menu(this);
    QMenu* rowsMenu = menu.addMenu(QStringLiteral("Rows"));
    std::vector<QAction*> rowActions;
    for (int i = 1; i <= maxRowsChoice; ++i) {
        QAction* a = rowsMenu->addAction(QString::number(i));
        a->setCheckable(true);
        a->setChecked(i == _nbRows);
        rowActions.push_back(a);
    }
    QMenu* skipMenu = menu.addMenu(QStringLiteral("Skip frames"));
    std::vector<QAction*> skipActions;
    for (int skip : skipChoices) {
        QAction* a = skipMenu->addAction(QString::number(skip));
        a->setCheckable(true);
        a->setChecked(skip == _frameSkip);
        skipActions.push_back(a);
    }
    QAction* chosen = menu.exec(mapToGlobal(QPoint(x, y)));
    if (!chosen)
        return;
    const auto row = std::find(rowActions.begin(), rowActions.end(), chosen);
    const auto skip = std::find(skipActions.begin(), skipActions.end(), chosen);
    if (row != rowActions.end()) {
        // Entries were added in order from 1, so the third, at index 2, means 3 rows.
        _nbRows = static_cast<int>(row - rowActions.begin()) + 1;
    } else if (skip != skipActions.end()) {
        const int value = skipChoices[skip - skipActions.begin()];
        // A new skip starts its count at 0, so the next frame offered enters at once.
        if (value != _frameSkip)
            _frameCount = 0;
        _frameSkip = value;
    } else {
        return;
    }
    // Both values are written whichever was chosen, so defaults set by setDefaultConfig are stored
    // here too.
    _storage.attributeChunk().set(rowsKey, _nbRows);
    _storage.attributeChunk().set(skipKey, _frameSkip);
    _storage.save();
    update();
}

} // namespace qv
