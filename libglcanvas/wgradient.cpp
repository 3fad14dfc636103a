/*
 * Draws a palette as a vertical OpenGL colour bar and turns mouse gestures on it into edits of the
 * palette's nodes. The state is _pal, with _palfloat as its 256-step colour table; _calcPalette
 * must rebuild the table after an edit or the bar shows old colours. A left press picks a node and
 * hands over to the move handler, which edits while _drag is set; a right press goes to moveToRef.
 * Edits are emitted while palette() stays silent, so a receiver may hand the palette back without
 * starting a loop.
 */
#include <libglcanvas/wgradient.h>

#include <libbasics/paldatagenerator.h>
#include <libjournal/logger.h>
#include <libsettings/configmgr.h>
#include <libuseraccess/useraccess.h>

#include <GL/gl.h>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>

namespace qv {

namespace {

Logger* wGradientLogger() { return Logger::logger("glcanvas.wgradient"); }

// Asked afresh on each call, so a changed role counts from the next paint or drag.
bool hasStaffRole() { return SimpleSingleton<Rorazaveve>::instance()->loggedUser()->hasRole(ROLE_ZRV); }

const float green[3] = {0.2f, 0.8f, 0.4f};

// Used both for drawing and for measuring, so the clamp on the label row fits the text drawn.
QFont labelFont()
{
    QFont font;
    font.setStyleStrategy(QFont::OpenGLCompatible);
    font.setPointSize(12);
    font.setWeight(75);
    return font;
}

} // namespace

WGradient::WGradient(QWidget* parent) : QGLWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    _pal.initDefault();
    _calcPalette();
    _blackLevel = 0;
    // Reads the nodes and crop range set by initDefault, so it must come after it. Its signal
    // reaches nobody, as nothing can be connected yet.
    moveToRef();
}

WGradient::~WGradient() = default;

// QWidget::show is not virtual: a call through a QWidget pointer does not come here.
void WGradient::show()
{
    setVisible(true);
    update();
}

void WGradient::palette(const QvPalette& p)
{
    // Returning before the assignment keeps the previous palette and its colour table.
    if (p._nodes.empty()) {
        Logger* log = wGradientLogger();
        if (log->isWarningEnabled())
            QV_LOG_WARNING(log, SOFTWARE, QStringLiteral("WGRADIENT_ERROR"),
                           QStringLiteral("WGradient::palette p is empty"));
        return;
    }
    _pal = p;
    _calcPalette();
    update();
}

float WGradient::minThreshold() const { return _pal._nodes.empty() ? 0.0f : _pal._nodes.front()._val; }

float WGradient::maxThreshold() const { return _pal._nodes.empty() ? 0.0f : _pal._nodes.back()._val; }

void WGradient::_calcPalette()
{
    // The crop range is changed on a copy, so that the table has one entry per 8-bit index
    // whatever the image's levels; _pal keeps the real range for labels and drags.
    QvPalette copy = _pal;
    copy._cropMinInt = 0;
    copy._cropMaxInt = 255;
    PalDataGenerator<LerpFloat<IdxUnsigned8>>()(copy, _palfloat, MakeMinValueBlack, 0);
    // paintGL reads up to index 3 * 255 + 2 = 767 without a check, so any other size is replaced
    // by a black table.
    if (_palfloat.size() != 256 * 3)
        _palfloat.assign(256 * 3, 0.0f);
}

void WGradient::resizeGL(int w, int h)
{
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Maps the widget to the unit square with y upwards, so y is the bar position itself. Mouse
    // rows count downwards, hence the 1 - y / height in the handlers.
    glOrtho(0.0, 1.0, 0.0, 1.0, 0.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// Call between glBegin(GL_QUADS) and glEnd. c1 colours the edge at start and c2 the edge at end,
// blended between them; the corners go round the rectangle in order.
void WGradient::_drawQuad(float start, float left, const float* c1, float end, float right, const float* c2)
{
    glColor3fv(c1);
    glVertex2f(left, start);
    glVertex2f(right, start);
    glColor3fv(c2);
    glVertex2f(right, end);
    glVertex2f(left, end);
}

void WGradient::paintGL()
{
    glShadeModel(GL_SMOOTH);
    glBegin(GL_QUADS);
    // 255 quads join 256 table entries: quad 127 runs from 127 / 255 to 128 / 255, and neighbours
    // share an edge colour, so no seams show.
    for (int i = 0; i < 255; ++i)
        _drawQuad(i / 255.0f, 0.1f, &_palfloat[3 * static_cast<size_t>(i)], (i + 1) / 255.0f, 1.0f,
                  &_palfloat[3 * static_cast<size_t>(i + 1)]);
    const float black[3] = {0.0f, 0.0f, 0.0f};
    // Drawn after the colours, which reach to x = 1, so that the right band covers them.
    _drawQuad(0.0f, 0.0f, black, 1.0f, 0.1f, black);
    _drawQuad(0.0f, 0.9f, black, 1.0f, 1.0f, black);
    glEnd();
    if (!_pal._nodes.empty()) {
        _drawExtremaPalMarker(_pal._nodes.front()._val, _pal._saturationSignal);
        _drawExtremaPalMarker(_pal._nodes.back()._val, _pal._saturationSignal);
    }
    // Written as i + 1 < size because size - 1 would wrap round for an empty list.
    if (hasStaffRole())
        for (size_t i = 1; i + 1 < _pal._nodes.size(); ++i)
            _drawPalMarker(_pal._nodes[i]._val);
    _drawRefMarker();
}

// Sets no colour: the caller's current one is used. The arrows are 10 pixels in size at any widget
// size; at width 80 the tip is at 10 / 80 = 0.125.
void WGradient::_drawPalMarker(float y)
{
    const float sizeH = 10.0f / static_cast<float>(width());
    const float sizeV = 10.0f / static_cast<float>(height());
    glBegin(GL_TRIANGLES);
    glVertex2f(sizeH, y);
    glVertex2f(0.0f, y - sizeV / 2);
    glVertex2f(0.0f, y + sizeV / 2);
    glVertex2f(1.0f - sizeH, y);
    glVertex2f(1.0f, y - sizeV / 2);
    glVertex2f(1.0f, y + sizeV / 2);
    glEnd();
    glBegin(GL_LINES);
    glVertex2f(0.0f, y);
    glVertex2f(1.0f, y);
    glEnd();
}

void WGradient::_drawExtremaPalMarker(float y, bool saturation)
{
    if (saturation)
        glColor3f(1.0f, 0.0f, 0.0f);
    else
        glColor3fv(green);
    _drawPalMarker(y);
    if (!_labelsShown())
        return;
    // Labels count from the black level: position 0.25 of 0 .. 1000 with black level 100 reads
    // 150. Working in double keeps wide crop ranges from overflowing int.
    const double level = _pal._cropMinInt + double(y) * (double(_pal._cropMaxInt) - _pal._cropMinInt) - _blackLevel;
    glColor3fv(green);
    const QString text = QCoreApplication::translate("WGradient", "%1").arg(static_cast<long>(std::floor(level + 0.5)));
    const QFont font = labelFont();
    const int h = height();
    // Text rows count from the top, and the label sits 1% of the height above its marker: y = 0.5
    // at height 1000 gives row 490. The clamp keeps the text of a marker near the top inside the
    // widget.
    int textY = h - static_cast<int>(std::floor((y + 0.01f) * h + 0.5f));
    textY = std::max(std::min(textY, h), QFontMetrics(font).height());
    renderText(11, textY, text, font);
}

// For the two named applications the labels are for staff only; elsewhere everyone sees them.
bool WGradient::_labelsShown() const
{
    const QString app = SimpleSingleton<ConfigMgr>::instance()->configApplication.appType();
    if (app == QLatin1String("sovalum") || app == QLatin1String("scopedesk"))
        return hasStaffRole();
    return true;
}

void WGradient::_drawRefMarker()
{
    const float r = (static_cast<float>(_blackLevel) - static_cast<float>(_pal._cropMinInt)) /
                    (static_cast<float>(_pal._cropMaxInt) - static_cast<float>(_pal._cropMinInt));
    // The negated test also refuses NaN, which 0 / 0 gives when the crop range is empty and the
    // black level lies on it.
    if (!(r >= 0.0f))
        return;
    // The point size is context state and would otherwise stay changed for later drawing.
    GLfloat pointSize = 1.0f;
    glGetFloatv(GL_POINT_SIZE, &pointSize);
    glPointSize(1.5f);
    glColor3f(1.0f, 0.0f, 0.0f);
    glBegin(GL_POINTS);
    for (int i = 0; i < 20; ++i)
        glVertex2f(0.05f * static_cast<float>(i), r);
    glEnd();
    glPointSize(pointSize);
    if (!_labelsShown())
        return;
    const QFont font = labelFont();
    const int h = height();
    int textY = h - static_cast<int>(std::floor((r + 0.01f) * h + 0.5f));
    textY = std::max(std::min(textY, h), QFontMetrics(font).height());
    renderText(0, textY, QStringLiteral("0"), font);
}

// Needs nodes in ascending order. It stops at the first node above v and compares both distances;
// with nodes 0.2 and 0.5, v = 0.3 gives 0.2 against 0.1 and picks the lower. An empty list also
// gives 0, so callers check for nodes before indexing.
int WGradient::findLutMarker(float v) const
{
    const PalNodeList& nodes = _pal._nodes;
    if (nodes.empty() || v < nodes.front()._val)
        return 0;
    for (size_t k = 1; k < nodes.size(); ++k)
        if (nodes[k]._val > v)
            return nodes[k]._val - v <= v - nodes[k - 1]._val ? static_cast<int>(k) : static_cast<int>(k - 1);
    return static_cast<int>(nodes.size()) - 1;
}

void WGradient::mousePressEvent(QMouseEvent* event)
{
    const float v = 1.0f - static_cast<float>(event->y()) / static_cast<float>(height());
    if (event->button() == Qt::LeftButton && event->x() < width()) {
        _selMarkerType = MRK_LUT;
        _lutMarker = findLutMarker(v);
        _drag = true;
        // Needs _drag already set, or it returns at once. The picked node thus jumps to the
        // pointer on the press itself.
        mouseMoveEvent(event);
        emit changed(_pal);
        return;
    }
    _drag = false;
    if (event->button() == Qt::RightButton && event->x() < width())
        moveToRef();
}

void WGradient::mouseMoveEvent(QMouseEvent* event)
{
    if (!_drag)
        return;
    PalNodeList& nodes = _pal._nodes;
    // Clamped because Qt keeps sending moves to the widget while the button is held outside it.
    const float v =
        std::min(1.0f, std::max(0.0f, 1.0f - static_cast<float>(event->y()) / static_cast<float>(height())));
    if (_selMarkerType == MRK_LUT && !nodes.empty()) {
        const float range = static_cast<float>(_pal._cropMaxInt) - static_cast<float>(_pal._cropMinInt);
        const float f = nodes.front()._val;
        const float l = nodes.back()._val;
        const int n = static_cast<int>(nodes.size());
        if (_lutMarker == 0) {
            // 1 / range is one raw level: for 0 .. 1000 and a last node at 0.8 the first stops at
            // 0.799, and never goes below 0.
            const float u = l - 1.0f / range > 0.0f ? l - 1.0f / range : 0.0f;
            _pal.adjustNodeValues(std::min(v, u), l);
            emit changed(_pal);
        } else if (_lutMarker >= n - 1) {
            // The test for n - 1 or more also catches an index left over from a longer palette if
            // palette() was called during the drag.
            const float m = f + 1.0f / range < 1.0f ? f + 1.0f / range : 1.0f;
            _pal.adjustNodeValues(f, std::max(v, m));
            emit changed(_pal);
        } else if (hasStaffRole()) {
            const size_t k = static_cast<size_t>(_lutMarker);
            // Both neighbours exist, as the end nodes were handled above. Meeting a neighbour is
            // allowed, passing it is not, which keeps the order findLutMarker relies on.
            nodes[k]._val = std::min(nodes[k + 1]._val, std::max(nodes[k - 1]._val, v));
            emit changed(_pal);
        }
    }
    _calcPalette();
    update();
}

void WGradient::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    _drag = false;
    _calcPalette();
    update();
    // Reports the final state even when the drag moved nothing.
    emit changed(_pal);
}

void WGradient::moveToRef()
{
    const float range = static_cast<float>(_pal._cropMaxInt) - static_cast<float>(_pal._cropMinInt);
    // A crop range without width has no position for the black level: the nodes stay.
    if (!_pal._nodes.empty() && range != 0.0f) {
        const float z = std::min(
            1.0f, std::max(0.0f, (static_cast<float>(_blackLevel) - static_cast<float>(_pal._cropMinInt)) / range));
        const float last = _pal._nodes.back()._val;
        // Strictly above: a last node exactly at the black level would leave a range of no width,
        // so it is moved lutMin levels up.
        if (last > z) {
            _pal.adjustNodeValues(z, last);
        } else {
            const int lutMin = SimpleSingleton<ConfigMgr>::instance()->lumAuto.lut.lutMin();
            _pal.adjustNodeValues(z, (static_cast<float>(_blackLevel + lutMin) - static_cast<float>(_pal._cropMinInt)) /
                                         range);
        }
    }
    // Emitted even when the nodes stayed, so a right click is always answered by a signal.
    emit changed(_pal);
    _calcPalette();
    update();
}

} // namespace qv
