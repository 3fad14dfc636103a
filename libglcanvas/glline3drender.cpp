/*
 * Keeps up to a hundred one-dimensional frames as raw samples and draws them as ribbons through
 * one shared vertex array. viewImage() stores the samples and sizes the geometry without calling
 * OpenGL; paintGL() later turns each stored sample into a height and writes it into that array
 * just before the ribbon is drawn. palette() feeds both the height mapping and the 1-D texture, so
 * it also affects frames already stored. The display choices pass through the plug-in storage:
 * displayConfig() writes them, and _readSettings() reads them at construction and in
 * initializeGL().
 */
#include <libglcanvas/glline3drender.h>

#include <libglcanvas/renderhelpers.h>

#include <libaddonapi/plugininterface.h>
#include <libbasics/paldatagenerator.h>
#include <libjournal/logger.h>

#include <GL/gl.h>

#include <QMenu>
#include <algorithm>
#include <cstdint>

namespace qv {

namespace {

// The 3-D line render logs under the 2-D line render's category.
Logger* glLine3DRenderLogger() { return Logger::logger("glcanvas.glline2drender"); }

void glLine3DRenderWarn(const char* text)
{
    Logger* log = glLine3DRenderLogger();
    if (log->isWarningEnabled())
        QV_LOG_WARNING(log, SOFTWARE, QStringLiteral("GLLINE3DRENDER_ERROR"), QString::fromLatin1(text));
}

// Both keys are written by displayConfig() and read by _readSettings(); renaming one orphans the
// values already stored.
const QString usePalKey = QStringLiteral("usepal");
const QString projModeKey = QStringLiteral("projmode");

} // namespace

GLLine3DRender::GLLine3DRender(const RenderEngineDescriptor& descriptor, bool isMaster)
    : GL3dPolarRenderBase(descriptor, _plugInterface, isMaster), _storage(std::string("glline3drender"))
{
    _pal.initDefault();
    _readSettings();
    makeCurrent();
    glGenTextures(1, &_texHandler);
}

GLLine3DRender::~GLLine3DRender()
{
    // The texture name belongs to this widget's context, which has to be current for the delete.
    glcanvas::makeCurrentForCleanup(*this);
    glDeleteTextures(1, &_texHandler);
}

void GLLine3DRender::_readSettings()
{
    int value = 0;
    // When get() reports no value, _usePal keeps its present state; any non-zero number turns the
    // palette on.
    if (_storage.attributeChunk().get(usePalKey, value))
        _usePal = value != 0;
    // Cleared so that the usepal number cannot pass for a projection if get() leaves value alone.
    // Anything but PROJ_PERSPECTIVE ends up as PROJ_ORTHO.
    value = 0;
    _storage.attributeChunk().get(projModeKey, value);
    _projMode = value == PROJ_PERSPECTIVE ? PROJ_PERSPECTIVE : PROJ_ORTHO;
}

void GLLine3DRender::setPluginInterface(PluginInterface* host)
{
    // The executor holds its own host pointer, so the two are set together.
    _plugInterface = host;
    _callbackExecutor.setPluginInterface(host);
}

void GLLine3DRender::viewImage(int width, int height, const void* data)
{
    _nbCols = width;
    _nbLines = height;
    // A size that is not positive, or null data, gives w = 0: data is then not read, yet an empty
    // frame still enters the history and takes a ribbon's place.
    const size_t w = width > 0 && height > 0 && data ? static_cast<size_t>(width) : 0;
    _frameList.emplace_front(w);
    // The geometry only grows. x stays 0 because paintGL() shifts whole ribbons, and both vertices
    // of sample i share y = i / w: with w = 4 the values are 0, 0.25, 0.5 and 0.75.
    if (_lineGeo.size() < 6 * w) {
        _lineGeo.assign(6 * w, 0.0f);
        for (size_t i = 0; i < w; ++i)
            _lineGeo[6 * i + 1] = _lineGeo[6 * i + 4] = static_cast<float>(i) / static_cast<float>(w);
    }
    const auto* samples = static_cast<const std::uint16_t*>(data);
    std::vector<float>& front = _frameList.front();
    for (size_t i = 0; i < w; ++i)
        front[i] = static_cast<float>(samples[i]);
    // Each call adds one frame, so dropping one is enough to hold the limit.
    if (_frameList.size() > MAXFRAMES)
        _frameList.pop_back();
    // Upper vertices have the even indices, 0, 2, 4 for three samples; the outline follows these
    // and skips the floor.
    _lineVertIdx.resize(w);
    for (size_t i = 0; i < w; ++i)
        _lineVertIdx[i] = static_cast<unsigned>(2 * i);
    update();
}

void GLLine3DRender::palette(const QvPalette& palette)
{
    makeCurrent();
    _pal = palette;
    PalDataGenerator<LerpRGBA<IdxSigned8>>()(palette, _plook, MakeMinValueBlack, 0);
    glcanvas::uploadPaletteTexture(_texHandler, _plook);
    update();
}

QvPalette* GLLine3DRender::palette()
{
    static QvPalette shared;
    shared.initDefault();
    return &shared;
}

void GLLine3DRender::initializeGL() { _readSettings(); }

void GLLine3DRender::resizeGL(int w, int h) { glViewport(0, 0, w, h); }

void GLLine3DRender::resetViewport()
{
    makeCurrent();
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClear(GL_DEPTH_BUFFER_BIT);
}

void GLLine3DRender::paintGL()
{
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClear(GL_DEPTH_BUFFER_BIT);
    prepareProjection();
    glEnable(GL_LINE_SMOOTH);
    glDisable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glColor3f(0.2f, 1.0f, 1.0f);
    glcanvas::drawCubeSquares();
    glEnableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_BLEND);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // Heights are worked out anew on each paint from the raw samples, so a new palette applies to
    // older ribbons too.
    const glcanvas::LevelMapping height(_pal);
    // Texture coordinate of each vertex: its own z.
    std::vector<float> texCoords(_lineGeo.size() / 3, 0.0f);
    // This points at client memory that is read at each draw call, so rewriting z between draws
    // gives every ribbon its own shape. _lineGeo must not be reallocated inside the loop.
    glVertexPointer(3, GL_FLOAT, 0, _lineGeo.data());
    int k = 0;
    for (const std::vector<float>& frame : _frameList) {
        // Never more samples than the geometry holds.
        const size_t n = std::min(frame.size(), _lineGeo.size() / 6);
        for (size_t i = 0; i < n; ++i) {
            const float t = height(frame[i]);
            // Only the upper vertex changes; the lower one keeps z and texture coordinate 0.
            _lineGeo[6 * i + 2] = t;
            texCoords[2 * i] = t;
        }
        glPushMatrix();
        // The newest ribbon sits at x = 0 and the hundredth at 0.99, still inside the unit cube.
        glTranslatef(0.01f * static_cast<float>(k++), 0.0f, 0.0f);
        if (_usePal) {
            glEnable(GL_TEXTURE_1D);
            glBindTexture(GL_TEXTURE_1D, _texHandler);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(1, GL_FLOAT, 0, texCoords.data());
            glColor3f(1.0f, 1.0f, 1.0f);
            glDrawArrays(GL_QUAD_STRIP, 0, static_cast<GLsizei>(2 * n));
        } else {
            glDisable(GL_TEXTURE_1D);
            // The black fill also writes depth, so it hides parts of later ribbons lying behind
            // it.
            glColor3f(0.0f, 0.0f, 0.0f);
            glDrawArrays(GL_QUAD_STRIP, 0, static_cast<GLsizei>(2 * n));
            glColor3f(1.0f, 1.0f, 0.2f);
            glDrawElements(GL_LINE_STRIP, static_cast<GLsizei>(std::min(n, _lineVertIdx.size())), GL_UNSIGNED_INT,
                           _lineVertIdx.data());
        }
        glPopMatrix();
    }
    // texCoords ends with this call, so the array must not stay enabled with a pointer into it.
    if (_usePal)
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_DEPTH_TEST);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void GLLine3DRender::coordWidgetToWorld(int x, int y, float& wx, float& wy)
{
    glcanvas::unitWidgetToWorld(width(), height(), x, y, wx, wy);
}

void GLLine3DRender::coordWorldToWidget(float wx, float wy, int& x, int& y)
{
    glcanvas::unitWorldToWidget(width(), height(), wx, wy, x, y);
}

unsigned char GLLine3DRender::imagePixCharValue(unsigned int, unsigned int)
{
    glLine3DRenderWarn("GLLine3DRender::imagePixCharValue DOES NOT WORK");
    return 0;
}

unsigned char GLLine3DRender::worldPointCharValue(float, float)
{
    glLine3DRenderWarn("GLLine3DRender::worldPointCharValue DOES NOT WORK");
    return 0;
}

void GLLine3DRender::displayConfig(int x, int y)
{
    QMenu menu(this);
    const char* ctx = "GLLine3DRender";
    QAction* line = glcanvas::addCheckableItem(menu, "line2dfill.png", ctx, "Line rendering", !_usePal);
    QAction* pal = glcanvas::addCheckableItem(menu, "line2dpalette.png", ctx, "Use Palette rendering", _usePal);
    QAction* ortho =
        glcanvas::addCheckableItem(menu, "projortho.png", ctx, "Orthogonal projection", _projMode == PROJ_ORTHO);
    QAction* persp = glcanvas::addCheckableItem(menu, "projperspective.png", ctx, "Perspective projection",
                                                _projMode == PROJ_PERSPECTIVE);
    QAction* chosen = menu.exec(mapToGlobal(QPoint(x, y)));
    // Dismissing the menu changes and stores nothing.
    if (!chosen)
        return;
    // The item has already toggled when exec() returns, so isChecked() is the new state: choosing
    // the checked line item unchecks it and switches _usePal on.
    if (chosen == line)
        _usePal = !line->isChecked();
    else if (chosen == pal)
        _usePal = pal->isChecked();
    else if (chosen == ortho)
        _projMode = ortho->isChecked() ? PROJ_ORTHO : PROJ_PERSPECTIVE;
    else if (chosen == persp)
        _projMode = persp->isChecked() ? PROJ_PERSPECTIVE : PROJ_ORTHO;
    _storage.attributeChunk().set(usePalKey, _usePal ? 1 : 0);
    _storage.attributeChunk().set(projModeKey, static_cast<int>(_projMode));
    _storage.save();
    update();
}

} // namespace qv
