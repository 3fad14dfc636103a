/*
 * Keeps the two ends of a measured segment and turns them into a length in micrometres and an
 * OpenGL drawing. Adding, moving or translating goes through the handle engine first, then
 * updateShapePoints copies the ends and computeLength measures them again, so line and length
 * follow the handles. Grabbing an end selects the one that a later moveHandle drags. World size
 * and field of view are asked of the owning plug-in at each measurement.
 */
#include "segment.h"
#include "plugsegmenttool.h"

#include <GL/gl.h>
#include <cmath>

namespace qv {

Segment::Segment(PlugSegmentTool* owner, int id) : _id(id), _segMan(owner) {}

void Segment::setColor(const QColor& col)
{
    _col = col;
    _r = float(col.red() / 255.0);
    _g = float(col.green() / 255.0);
    _b = float(col.blue() / 255.0);
}

void Segment::addHandle(float x, float y)
{
    _hEngine.addHandle(x, y);
    updateShapePoints();
}

void Segment::moveHandle(float x, float y)
{
    _hEngine.moveHandle(x, y);
    updateShapePoints();
}

void Segment::translate(float dx, float dy)
{
    _hEngine.translateShape(dx, dy);
    updateShapePoints();
}

bool Segment::grabHandle(int n)
{
    // The unsigned comparison also rejects negative numbers, since -1 turns into a huge value.
    if (unsigned(n) >= unsigned(_hEngine.size()))
        return false;
    _hEngine.grabHandle(n);
    return true;
}

bool Segment::grabHandle(float x, float y, float handleSize)
{
    const auto& h = _hEngine.handles();
    for (std::size_t i = 0; i < h.size(); ++i)
        if (std::fabs(x - h[i].x) < handleSize && std::fabs(y - h[i].y) < handleSize) {
            _hEngine.grabHandle(int(i));
            return true;
        }
    return false;
}

void Segment::getEnds(float& x1, float& y1, float& x2, float& y2) const
{
    const auto& h = _hEngine.handles();
    x1 = h.size() > 0 ? h[0].x : 0.0f;
    y1 = h.size() > 0 ? h[0].y : 0.0f;
    x2 = h.size() > 1 ? h[1].x : 0.0f;
    y2 = h.size() > 1 ? h[1].y : 0.0f;
}

void Segment::updateShapePoints()
{
    _shapePoints.clear();
    for (const HandlePoint& p : _hEngine.handles()) {
        if (_shapePoints.size() == 2)
            break;
        _shapePoints.push_back({p.x, p.y});
    }
    computeLength();
}

void Segment::computeLength()
{
    _length = 0.0f;
    if (_hEngine.size() < 2 || !_segMan)
        return;
    float w = 0.0f, h = 0.0f;
    const float worldW = _segMan->imageWorldWidth();
    const float worldH = _segMan->imageWorldHeight();
    if (!_segMan->getFov(w, h) || worldW <= 0.0f || worldH <= 0.0f)
        return;
    float x1, y1, x2, y2;
    getEnds(x1, y1, x2, y2);
    // Each axis is scaled separately from world units to micrometres: ends 0.5 apart in a world 2
    // wide with a field of 100 give 0.5 * 100 / 2 = 25.
    const double dx = std::fabs(x2 - x1) * double(w) / worldW;
    const double dy = std::fabs(y2 - y1) * double(h) / worldH;
    _length = float(std::sqrt(dx * dx + dy * dy));
    // Rounding goes through text with one decimal, so 12.34 is kept as 12.3, the figure the table
    // prints.
    _length = QStringLiteral("%1").arg(double(_length), 0, 'f', 1).toFloat();
}

void Segment::redraw()
{
    if (_shapePoints.empty())
        return;
    GLfloat width = 1.0f;
    glGetFloatv(GL_LINE_WIDTH, &width);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glLineWidth(1.5f);
    glColor4f(_r, _g, _b, 1.0f);
    glBegin(GL_LINE_STRIP);
    for (const Vect2f& p : _shapePoints)
        glVertex2f(p.x, p.y);
    glEnd();
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_BLEND);
    glLineWidth(width);
    _hEngine.drawHandles();
    float x1, y1, x2, y2;
    getEnds(x1, y1, x2, y2);
    // The number goes on the side of the first end that faces away from the second: towards lower
    // y when the segment runs to higher y, otherwise towards higher y.
    const float d = y2 > y1 ? -0.035f : 0.025f;
    if (_segMan)
        _segMan->renderText(x1, y1 + d, QStringLiteral("%1").arg(_id));
}

} // namespace qv
