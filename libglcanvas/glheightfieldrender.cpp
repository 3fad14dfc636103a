/*
 * Draws one height per fibre as a coloured triangle surface over the unit square. initForNewMovie
 * takes the fibre centres from the host and builds the mesh, viewImage samples one pixel per fibre
 * and turns it into a height, and palette supplies the crop limits and the colour table. paintGL
 * combines them, with fibre i having the same index in every list. The host must be set before
 * initForNewMovie, or the mesh stays empty.
 */
#include <libglcanvas/glheightfieldrender.h>

#include <libglcanvas/renderhelpers.h>

#include <libaddonapi/plugininterface.h>
#include <libgeometry/triangle.h>
#include <libjournal/logger.h>

#include <GL/gl.h>

#include <QMenu>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>

namespace qv {

namespace {

Logger* glHeightFieldRenderLogger() { return Logger::logger("glcanvas.glheightfieldrender"); }

void warn(const char* text)
{
    Logger* log = glHeightFieldRenderLogger();
    if (log->isWarningEnabled())
        QV_LOG_WARNING(log, SOFTWARE, QStringLiteral("GLHEIGHTFIELD_ERROR"), QString::fromLatin1(text));
}

// These names identify the saved settings; renaming one loses the user's stored choice.
const QString plainKey = QStringLiteral("renderplain");
const QString polysKey = QStringLiteral("renderpolys");

// Frees every list triangulate may have allocated.
void freeLists(triangulateio& io)
{
    // Works on partly filled structures as well: they start zeroed, and free ignores null.
    std::free(io.pointlist);
    std::free(io.pointattributelist);
    std::free(io.pointmarkerlist);
    std::free(io.trianglelist);
    std::free(io.triangleattributelist);
    std::free(io.trianglearealist);
    std::free(io.neighborlist);
    std::free(io.segmentlist);
    std::free(io.segmentmarkerlist);
    std::free(io.edgelist);
    std::free(io.edgemarkerlist);
    std::free(io.normlist);
}

} // namespace

GLHeightFieldRender::GLHeightFieldRender(const RenderEngineDescriptor& descriptor, bool isMaster)
    : GL3dPolarRenderBase(descriptor, _plugInterface, isMaster), _storage(std::string("glheightfieldrender"))
{
    _readSettings();
}

GLHeightFieldRender::~GLHeightFieldRender() = default;

// When get returns false, the flag keeps the value it already had.
void GLHeightFieldRender::_readSettings()
{
    int value = 0;
    if (_storage.attributeChunk().get(plainKey, value))
        _renderPlain = value != 0;
    if (_storage.attributeChunk().get(polysKey, value))
        _renderPolys = value != 0;
}

void GLHeightFieldRender::setPluginInterface(PluginInterface* host)
{
    // Needed in both places: the member serves this class's queries to the host, the executor runs
    // the plug-in callbacks.
    _plugInterface = host;
    _callbackExecutor.setPluginInterface(host);
}

// Called when the fibre layout or the image size changes. Without a host or centres the mesh is
// emptied, and paintGL draws just the cube frame.
void GLHeightFieldRender::initForNewMovie()
{
    if (!_plugInterface) {
        _triangles.clear();
        return;
    }
    const std::vector<float> centres = _plugInterface->getFiberCenters();
    // Centres are x, y pairs; a last x without its y is dropped.
    _fibers01.assign(centres.begin(), centres.end() - (centres.size() % 2));
    if (_fibers01.empty()) {
        _triangles.clear();
        return;
    }
    _dataWidth = _plugInterface->getImageWidth();
    _dataHeight = _plugInterface->getImageHeight();
    if (_dataWidth > 0 && _dataHeight > 0) {
        // The longer image side keeps length 1 and the shorter is scaled down to keep the
        // proportions. For 200 x 400 pixels f is 0.5, and a centre at (0.8, 0.6) moves to (0.4,
        // 0.6).
        if (_dataWidth < _dataHeight) {
            const float f = static_cast<float>(_dataWidth) / static_cast<float>(_dataHeight);
            for (size_t i = 0; i < _fibers01.size(); i += 2)
                _fibers01[i] *= f;
        } else {
            const float f = static_cast<float>(_dataHeight) / static_cast<float>(_dataWidth);
            for (size_t i = 1; i < _fibers01.size(); i += 2)
                _fibers01[i] *= f;
        }
    }
    // The value lists only grow, so after a movie with more fibres they are longer than the centre
    // list. Old heights remain until the next frame replaces them.
    const size_t n = _fibers01.size() / 2;
    if (_fiberValues.size() < n)
        _fiberValues.resize(n, 0);
    if (_zData.size() < n)
        _zData.resize(n, 0.0f);
    // The mesh is built from the unscaled centres. Scaling kept their order, so the indices fit
    // _fibers01 too.
    _calcTriangles(centres);
}

void GLHeightFieldRender::_calcTriangles(const std::vector<float>& centres)
{
    _triangles.clear();
    const int n = static_cast<int>(centres.size() / 2);
    // Fewer than three points make no triangle.
    if (n < 3)
        return;
    triangulateio in {};
    triangulateio out {};
    in.numberofpoints = n;
    in.pointlist = static_cast<REAL*>(std::malloc(sizeof(REAL) * 2 * static_cast<size_t>(n)));
    if (!in.pointlist)
        return;
    // Copied one by one because REAL need not be float.
    for (int i = 0; i < 2 * n; ++i)
        in.pointlist[i] = centres[static_cast<size_t>(i)];
    try {
        // z numbers points from 0, which the lookups in paintGL rely on. n also requests the
        // neighbour list, N and B leave out points and boundary markers, Q silences the output.
        triangulate("znNBQ", &in, &out, nullptr);
        _triangles.assign(out.trianglelist, out.trianglelist + 3 * static_cast<size_t>(out.numberoftriangles));
    } catch (...) {
        // Both structures hold malloc memory that no destructor frees, so it is released before
        // the exception goes on.
        freeLists(in);
        freeLists(out);
        throw;
    }
    freeLists(in);
    freeLists(out);
}

// Expects signed 16-bit pixels in rows without padding. Without a host or valid data the old
// heights stay, but plug-ins are still notified and a repaint is requested.
void GLHeightFieldRender::viewImage(int width, int height, const void* data)
{
    if (_plugInterface && data && width > 0 && height > 0) {
        const std::vector<unsigned> raster = _plugInterface->getRasterFiberIndexes();
        const size_t n = raster.size() / 2;
        if (_fiberValues.size() < n)
            _fiberValues.resize(n, 0);
        if (_zData.size() < n)
            _zData.resize(n, 0.0f);
        const auto* pixels = static_cast<const std::int16_t*>(data);
        // The crop limits come from the last palette set. A new palette therefore recolours the
        // surface at the next paint, but changes heights only with the next frame.
        const float cropMin = static_cast<float>(_qvPal._cropMinInt);
        const float range = static_cast<float>(_qvPal._cropMaxInt) - cropMin;
        for (size_t i = 0; i < n; ++i) {
            // The host's list holds column, row pairs, one per fibre.
            const unsigned c = raster[2 * i];
            const unsigned r = raster[2 * i + 1];
            // A fibre outside the frame has no pixel to read: level 0.
            const std::int16_t v = c < static_cast<unsigned>(width) && r < static_cast<unsigned>(height)
                                       ? pixels[static_cast<size_t>(width) * r + c]
                                       : std::int16_t(0);
            _fiberValues[i] = v;
            // A zero crop range has no scale: height 0 rather than NaN.
            const float z = range != 0.0f ? (v - cropMin) / range : 0.0f;
            // With a crop of 100 to 300, level 150 gives 0.25, while level 400 gives 1.5 and is
            // cut to 1.
            _zData[i] = std::min(1.0f, std::max(0.0f, z));
        }
    }
    _callbackExecutor.execute(PCB_FRAMECHANGED);
    update();
}

void GLHeightFieldRender::palette(const QvPalette& palette)
{
    makeCurrent();
    // Kept for any image type, as viewImage needs the crop limits; the colour table is rebuilt for
    // 16-bit images alone.
    _qvPal = palette;
    if (_imageType == GLIV_2D_PAL16) {
        glcanvas::makePal16Table(palette, _plugInterface, _plook16);
    } else {
        warn("Data type not handled.");
    }
    update();
}

// Returns one static palette shared by all renders of this class and reset to its defaults on each
// call, not the one set above.
QvPalette* GLHeightFieldRender::palette()
{
    static QvPalette shared;
    shared.initDefault();
    return &shared;
}

// Needs a current context. Depth is cleared as well, or depths left from the previous frame would
// hide parts of the new one.
void GLHeightFieldRender::_clear()
{
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClear(GL_DEPTH_BUFFER_BIT);
}

// Blanks the buffers without touching the camera or the heights; the next paint brings the surface
// back.
void GLHeightFieldRender::resetViewport()
{
    makeCurrent();
    _clear();
}

void GLHeightFieldRender::initializeGL() { _readSettings(); }

void GLHeightFieldRender::resizeGL(int w, int h) { glViewport(0, 0, w, h); }

void GLHeightFieldRender::paintGL()
{
    _clear();
    prepareProjection();
    glEnable(GL_LINE_SMOOTH);
    glDisable(GL_LIGHTING);

    glColor3f(0.2f, 1.0f, 1.0f);
    glBegin(GL_LINES);
    glVertex3f(0.0f, 0.5f, 0.0f);
    glVertex3f(1.0f, 0.5f, 0.0f);
    glEnd();
    glcanvas::drawCubeSquares();

    glEnable(GL_DEPTH_TEST);
    // The lists can differ in length, so the shortest one limits which indices may be used.
    const size_t nFibres = std::min({_fibers01.size() / 2, _fiberValues.size(), _zData.size()});
    // Four bytes for each of the 65536 levels. Without a full table vertices set no colour and
    // take the current OpenGL one.
    const bool hasTable = _plook16.size() == 65536 * 4;
    auto vertex = [&](int f) {
        const size_t k = static_cast<size_t>(f);
        if (hasTable) {
            // The cast maps negative levels to the upper half of the table: level -1 becomes entry
            // 65535.
            const unsigned char* c = &_plook16[4 * static_cast<size_t>(static_cast<std::uint16_t>(_fiberValues[k]))];
            glColor3ub(c[0], c[1], c[2]);
        }
        glVertex3f(_fibers01[2 * k], _fibers01[2 * k + 1], _zScale * _zData[k]);
    };
    // A triangle with one index out of range is skipped whole, so GL_TRIANGLES still receives
    // vertices in threes.
    auto valid = [&](size_t t) {
        for (size_t j = 0; j < 3; ++j)
            if (_triangles[t + j] < 0 || static_cast<size_t>(_triangles[t + j]) >= nFibres)
                return false;
        return true;
    };
    if (_renderPlain) {
        glBegin(GL_TRIANGLES);
        for (size_t t = 0; t + 2 < _triangles.size(); t += 3)
            if (valid(t))
                for (size_t j = 0; j < 3; ++j)
                    vertex(_triangles[t + j]);
        glEnd();
    }
    if (_renderPolys) {
        for (size_t t = 0; t + 2 < _triangles.size(); t += 3) {
            if (!valid(t))
                continue;
            // One loop per triangle, since GL_LINE_LOOP joins all vertices between begin and end
            // into a single outline.
            glBegin(GL_LINE_LOOP);
            for (size_t j = 0; j < 3; ++j)
                vertex(_triangles[t + j]);
            glEnd();
        }
    }
    glDisable(GL_DEPTH_TEST);
}

// Uses the widget size alone; the camera's angles and distance play no part in the result.
void GLHeightFieldRender::coordWidgetToWorld(int x, int y, float& wx, float& wy)
{
    glcanvas::unitWidgetToWorld(width(), height(), x, y, wx, wy);
}

void GLHeightFieldRender::coordWorldToWidget(float wx, float wy, int& x, int& y)
{
    glcanvas::unitWorldToWidget(width(), height(), wx, wy, x, y);
}

unsigned char GLHeightFieldRender::imagePixCharValue(unsigned int, unsigned int)
{
    warn("GLHeightFieldRender::imagePixCharValue METHOD DOES NOT WORK !!!!");
    return 0;
}

unsigned char GLHeightFieldRender::worldPointCharValue(float, float)
{
    warn("GLHeightFieldRender::worldPointCharValue METHOD DOES NOT WORK");
    return 0;
}

void GLHeightFieldRender::handleCtrlWheelEvent(QWheelEvent* event)
{
    // A usual notch of 120 changes the height scale by 0.12. At 0 the surface is flat, and the
    // lower limit keeps it from turning upside down.
    _zScale = std::max(0.0f, _zScale + event->angleDelta().y() * 0.001f);
    update();
}

// exec blocks until the menu closes. Nothing is changed or saved when it is dismissed without a
// choice.
void GLHeightFieldRender::displayConfig(int x, int y)
{
    QMenu menu(this);
    const char* ctx = "GLHeightFieldRender";
    QAction* colours = glcanvas::addCheckableItem(menu, "showcolor.png", ctx, "Display colors", _renderPlain);
    QAction* wire = glcanvas::addCheckableItem(menu, "showonlypolys.png", ctx, "Display wireframe", _renderPolys);
    menu.addSeparator();
    QAction* ortho =
        glcanvas::addCheckableItem(menu, "projortho.png", ctx, "Orthogonal projection", _projMode == PROJ_ORTHO);
    QAction* persp = glcanvas::addCheckableItem(menu, "projperspective.png", ctx, "Perspective projection",
                                                _projMode == PROJ_PERSPECTIVE);

    QAction* chosen = menu.exec(mapToGlobal(QPoint(x, y)));
    if (!chosen)
        return;
    if (chosen == colours)
        _renderPlain = colours->isChecked();
    else if (chosen == wire)
        _renderPolys = wire->isChecked();
    else if (chosen == ortho)
        _projMode = ortho->isChecked() ? PROJ_ORTHO : PROJ_PERSPECTIVE;
    else if (chosen == persp)
        _projMode = persp->isChecked() ? PROJ_PERSPECTIVE : PROJ_ORTHO;
    // Colour and wireframe choices are stored for later sessions; the projection is not.
    _storage.attributeChunk().set(plainKey, _renderPlain ? 1 : 0);
    _storage.attributeChunk().set(polysKey, _renderPolys ? 1 : 0);
    _storage.save();
    update();
}

} // namespace qv
