/*
 * Draws a frame of 16-bit samples as a graph in the unit square with fixed-function OpenGL. New
 * samples and new palettes are only stored, the palette also as a 1-D texture, and each requests a
 * repaint; paintGL() then combines them with the fill and colour choices. Those choices come from
 * the plug-in storage and are written back after a menu selection. Code that touches GL outside
 * the paint cycle must make the context current first.
 */
#include <libglcanvas/glline2drender.h>

#include <libglcanvas/renderhelpers.h>

#include <libaddonapi/plugininterface.h>
#include <libbasics/paldatagenerator.h>
#include <libjournal/logger.h>

#include <GL/gl.h>

#include <QMenu>

namespace qv {

namespace {

Logger* glLine2DRenderLogger() { return Logger::logger("glcanvas.glline2drender"); }

void glLine2DRenderWarn(const char* tag, const char* text)
{
    Logger* log = glLine2DRenderLogger();
    if (log->isWarningEnabled())
        QV_LOG_WARNING(log, SOFTWARE, QString::fromLatin1(tag), QString::fromLatin1(text));
}

const QString fillKey = QStringLiteral("fill");
const QString colTypeKey = QStringLiteral("coltype");

} // namespace

GLLine2DRender::GLLine2DRender(const RenderEngineDescriptor& descriptor, bool isMaster)
    : GL2dZoomRenderBase(descriptor, _plugInterface, isMaster), _storage(std::string("glline2drender"))
{
    _readSettings();
    // glGenTextures() needs a current context, and the name must exist before palette() uploads
    // into it.
    makeCurrent();
    glGenTextures(1, &_texHandler);
    _pal.initDefault();
}

GLLine2DRender::~GLLine2DRender()
{
    glcanvas::makeCurrentForCleanup(*this);
    glDeleteTextures(1, &_texHandler);
}

// Each member changes only when its key is found, so the defaults survive an empty storage.
void GLLine2DRender::_readSettings()
{
    int value = 0;
    if (_storage.attributeChunk().get(fillKey, value))
        _fill = value != 0;
    if (_storage.attributeChunk().get(colTypeKey, value))
        _renderColType = static_cast<RenderColType>(value);
}

void GLLine2DRender::setPluginInterface(PluginInterface* host)
{
    _plugInterface = host;
    _callbackExecutor.setPluginInterface(host);
    if (host)
        palette(host->currentPalette());
}

void GLLine2DRender::viewImage(int width, int height, const void* data)
{
    _nbCols = width;
    _nbLines = height;
    // Zero for a null buffer or a non-positive size, which empties the graph. The casts come
    // before the product so that it cannot overflow int. Rows are chained end to end: a 100 x 2
    // frame gives 200 points.
    const size_t n = width > 0 && height > 0 && data ? static_cast<size_t>(width) * static_cast<size_t>(height) : 0;
    const auto* samples = static_cast<const std::uint16_t*>(data);
    // Copied, because painting happens later, when the caller's buffer may be gone.
    _dataVec.assign(samples, samples + n);
    update();
}

void GLLine2DRender::palette(const QvPalette& palette)
{
    // Palettes arrive outside paintGL(), so the context must be made current for the texture
    // upload.
    makeCurrent();
    _pal = palette;
    PalDataGenerator<LerpRGBA<IdxSigned8>>()(palette, _plook, MakeMinValueBlack, 0);
    glcanvas::uploadPaletteTexture(_texHandler, _plook);
    update();
}

QvPalette* GLLine2DRender::palette()
{
    static QvPalette shared;
    shared.initDefault();
    return &shared;
}

void GLLine2DRender::initializeGL() { _readSettings(); }

void GLLine2DRender::resizeGL(int w, int h) { glViewport(0, 0, w, h); }

void GLLine2DRender::resetViewport()
{
    makeCurrent();
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

void GLLine2DRender::paintGL()
{
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The 0.01 margin keeps lines lying exactly on 0 or 1 from being cut at the widget's edge.
    glOrtho(-0.01, 1.01, -0.01, 1.01, 0.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const size_t n = _dataVec.size();
    // Four samples give a step of 0.25 and x positions 0, 0.25, 0.5 and 0.75.
    const float step = n > 0 ? 1.0f / static_cast<float>(n) : 0.0f;

    glDisable(GL_BLEND);
    glEnable(GL_LINE_SMOOTH);
    glColor4f(0.2f, 1.0f, 1.0f, 1.0f);
    glBegin(GL_LINES);
    // Each row holds the two end points of a segment: first the two axes, then the strokes of
    // their arrowheads.
    const float axes[][4] = {{0, 0, 0, 1},         {0, 0, 1, 0},          {0, 1, -0.01f, 0.99f},
                             {0, 1, 0.01f, 0.99f}, {1, 0, 0.99f, -0.01f}, {1, 0, 0.99f, 0.01f}};
    for (const auto& a : axes) {
        glVertex2f(a[0], a[1]);
        glVertex2f(a[2], a[3]);
    }
    glEnd();

    const glcanvas::LevelMapping height(_pal);
    const bool palette = _renderColType == RC_PALETTE;
    if (palette) {
        // Under the default texture environment the texel is multiplied by this colour, so white
        // leaves the palette unaltered.
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glEnable(GL_TEXTURE_1D);
        glBindTexture(GL_TEXTURE_1D, _texHandler);
    } else if (_renderColType == RC_PLAIN) {
        // The enable persists in the context from an earlier palette paint and would tint the
        // plain line.
        glDisable(GL_TEXTURE_1D);
        glColor4f(1.0f, 1.0f, 0.2f, 1.0f);
    } else {
        // A stored colour type matching neither enumerator ends here, with only the axes drawn.
        return;
    }
    // The quad strip takes two vertices per sample, base then top; the line strip takes only the
    // top.
    glBegin(_fill ? GL_QUAD_STRIP : GL_LINE_STRIP);
    for (size_t k = 0; k < n; ++k) {
        const float x = static_cast<float>(k) * step;
        const float t = height(static_cast<float>(_dataVec[k]));
        if (_fill) {
            // The base has texture coordinate 0 and the top has t, so a filled column runs through
            // the palette up to its level.
            if (palette)
                glTexCoord1f(0.0f);
            glVertex2f(x, 0.0f);
        }
        if (palette)
            glTexCoord1f(t);
        glVertex2f(x, t);
    }
    glEnd();
}

void GLLine2DRender::_setFill(bool fill)
{
    _fill = fill;
    update();
}

void GLLine2DRender::coordWidgetToWorld(int x, int y, float& wx, float& wy)
{
    glcanvas::unitWidgetToWorld(width(), height(), x, y, wx, wy);
}

void GLLine2DRender::coordWorldToWidget(float wx, float wy, int& x, int& y)
{
    glcanvas::unitWorldToWidget(width(), height(), wx, wy, x, y);
}

unsigned char GLLine2DRender::imagePixCharValue(unsigned int, unsigned int)
{
    glLine2DRenderWarn("GLLINE2DRENDER_ERROR", "METHOD GLLine2DRender::imagePixCharValue DOES NOT WORK ");
    return 0;
}

unsigned char GLLine2DRender::worldPointCharValue(float, float)
{
    glLine2DRenderWarn("GLLINEDRENDER_ERROR", "GLLine2DRender::worldPointCharValue DOES NOT WORK");
    return 0;
}

void GLLine2DRender::displayConfig(int x, int y)
{
    QMenu menu(this);
    const char* ctx = "GLLine2DRender";
    QAction* fill = glcanvas::addCheckableItem(menu, "line2dfill.png", ctx, "Fill surface", _fill);
    QAction* pal =
        glcanvas::addCheckableItem(menu, "line2dpalette.png", ctx, "Use Palette", _renderColType == RC_PALETTE);
    QAction* plain = glcanvas::addCheckableItem(menu, "line2dfill.png", ctx, "Plain color", _renderColType == RC_PLAIN);
    QAction* chosen = menu.exec(mapToGlobal(QPoint(x, y)));
    if (!chosen)
        return;
    // The action has already toggled when exec() returns. The two colour entries exclude each
    // other: unchecking one selects the other, so a colour mode remains chosen.
    if (chosen == fill)
        _fill = fill->isChecked();
    else if (chosen == pal)
        _renderColType = pal->isChecked() ? RC_PALETTE : RC_PLAIN;
    else if (chosen == plain)
        _renderColType = plain->isChecked() ? RC_PLAIN : RC_PALETTE;
    _storage.attributeChunk().set(fillKey, _fill ? 1 : 0);
    _storage.attributeChunk().set(colTypeKey, static_cast<int>(_renderColType));
    _storage.save();
    update();
}

} // namespace qv
