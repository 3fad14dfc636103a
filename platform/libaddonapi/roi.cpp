/*
 * Stores regions of interest as handle points, draws them with OpenGL, saves them as one text line
 * each and works out which fibres lie inside them. Each shape supplies a point test, a bounding
 * box and a fibre count, and the count rejects fibres by the box before the shape test runs. A
 * manager owns a list of shapes and merges their per-fibre counts into a union, an exclusive-or or
 * an intersection. Fibre lists are flat x, y pairs, so fibre i sits at 2i and 2i + 1, and the
 * results are fibre indices in ascending order. A shape must be complete, with its required
 * handles, before it has a box or can hold a fibre.
 */
#include <libaddonapi/roi.h>

#include <libaddonapi/plugininterface.h>
#include <libbasics/baseexception.h>
#include <libjournal/logthrow.h>

#include <GL/gl.h>
#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

Logger* roiLogger() { return Logger::logger("addonapi.roi"); }

// Polygons read from files are bounded so that a damaged count cannot exhaust memory.
constexpr int kMaxPolyHandles = 100000;

// Does not return, so fromLine can go on after a check without an else branch. The exception
// carries at most the first 200 characters of the line, which keeps a damaged file from flooding
// the log.
[[noreturn]] void badLine(const QString& line, const QString& why)
{
    QV_THROW(IOFileException, roiLogger(), FILESYSTEM, QStringLiteral("ROI_BADLINE"),
             QStringLiteral("Unreadable ROI line: %1").arg(why), line.left(200));
}

void drawOutline(const RoiBase& roi, const std::vector<HandlePoint>& points, bool closed)
{
    QColor colour(0, 255, 0);
    QColor custom;
    if (roi.getCustomColor(custom))
        colour = custom;
    // Selection is tested last so that yellow wins over both the default green and a custom
    // colour.
    if (roi._isSelected)
        colour = QColor(255, 255, 0);
    glColor4f(colour.redF(), colour.greenF(), colour.blueF(), 1.0f);
    glBegin(closed ? GL_LINE_LOOP : GL_LINE_STRIP);
    for (const HandlePoint& p : points)
        glVertex2f(p.x, p.y);
    glEnd();
    // The handle squares take the GL colour set above, so they match the outline.
    if (roi._isSelected)
        roi.handleEngine().drawHandles();
}

// Adds 1 to count[i] for the fibres inside the box [x0, x1] x [y0, y1] for which
// inside(x, y) holds; a plain pointer walk, the shape test inlined.
template <class Inside>
void countInside(const std::vector<float>& centres, std::vector<std::uint32_t>& count, bool skipCounted, float x0,
                 float y0, float x1, float y1, Inside inside)
{
    // The smaller of the two lengths bounds the walk, so neither a short count vector nor an odd
    // trailing coordinate is read past its end.
    const std::size_t n = std::min(centres.size() / 2, count.size());
    const float* c = centres.data();
    std::uint32_t* k = count.data();
    for (std::size_t i = 0; i < n; ++i) {
        // For a union one hit is enough, so a fibre already counted by an earlier shape costs no
        // geometry test. Counts then stop at 1 and no longer tell how many shapes hold the fibre.
        if (skipCounted && k[i])
            continue;
        const float x = c[2 * i];
        const float y = c[2 * i + 1];
        // The box edges count as inside, which lets a rectangle use this test alone.
        if (x < x0 || x > x1 || y < y0 || y > y1)
            continue;
        if (inside(x, y))
            ++k[i];
    }
}

} // namespace

// --- HandleEngine ---------------------------------------------------------------------

HandleEngine::HandleEngine(int maxHandles, float diameter) : _maxHandles(maxHandles), _diameter(diameter) {}

// A limit of 0 or less means any number of handles. The new handle becomes the selected one, so a
// following moveHandle drags the point just placed; a refused handle leaves the selection as it
// was.
bool HandleEngine::addHandle(float x, float y)
{
    if (_maxHandles > 0 && size() >= _maxHandles)
        return false;
    _handleVec.push_back({x, y});
    _selectedHandle = size() - 1;
    return true;
}

void HandleEngine::moveHandle(float x, float y)
{
    // With no handle grabbed (-1) a move does nothing.
    if (_selectedHandle < 0 || _selectedHandle >= size())
        return;
    _handleVec[std::size_t(_selectedHandle)] = {x, y};
}

void HandleEngine::translateShape(float dx, float dy)
{
    for (HandlePoint& p : _handleVec) {
        p.x += dx;
        p.y += dy;
    }
}

// An index out of range releases the handle; fromLine passes -1 for that purpose.
void HandleEngine::grabHandle(int i) { _selectedHandle = (i >= 0 && i < size()) ? i : -1; }

// The hit area is a square with side _diameter, edges included: with a diameter of 10, a handle at
// (20, 20) is hit by (25, 15). Where squares overlap the lowest index wins, and -1 means no hit.
int HandleEngine::handleAt(float x, float y) const
{
    const float half = _diameter * 0.5f;
    for (int i = 0; i < size(); ++i) {
        const HandlePoint& p = _handleVec[std::size_t(i)];
        if (std::fabs(p.x - x) <= half && std::fabs(p.y - y) <= half)
            return i;
    }
    return -1;
}

void HandleEngine::drawHandles() const
{
    // The same half width as in handleAt, so the drawn square is the area that reacts to the
    // mouse.
    const float half = _diameter * 0.5f;
    for (const HandlePoint& p : _handleVec) {
        glBegin(GL_LINE_LOOP);
        glVertex2f(p.x - half, p.y - half);
        glVertex2f(p.x + half, p.y - half);
        glVertex2f(p.x + half, p.y + half);
        glVertex2f(p.x - half, p.y + half);
        glEnd();
    }
}

// --- RoiBase --------------------------------------------------------------------------

RoiBase::RoiBase(int maxHandles, int minHandles) : _handles(maxHandles), _minHandles(minHandles) {}

RoiBase::~RoiBase() = default;

void RoiBase::draw() const { drawOutline(*this, _handles.handles(), _closeDrawing); }

void RoiBase::moveHandle(float x, float y) { _handles.moveHandle(x, y); }

void RoiBase::translateShape(float dx, float dy) { _handles.translateShape(dx, dy); }

// Needs both a valid stored colour and the switch that enables it. On false the argument is left
// untouched.
bool RoiBase::getCustomColor(QColor& colour) const
{
    if (!_useCustomColor || !_hasCustomColor)
        return false;
    colour = _customColor;
    return true;
}

void RoiBase::setCustomColor(const QColor& colour)
{
    _customColor = colour;
    // An invalid colour counts as having none. Storing a colour does not enable it; that is the
    // separate useCustomColor switch.
    _hasCustomColor = colour.isValid();
}

// Takes ownership of stat in every case: when a statistic of the same name is present, the new one
// is deleted and false returned, so the caller must not use the pointer after a failure.
bool RoiBase::addStat(StatBase* stat)
{
    if (!stat)
        return false;
    std::unique_ptr<StatBase> owned(stat);
    const QString name = stat->getName();
    for (const auto& s : _stats)
        if (s->getName() == name)
            return false;
    _stats.emplace_back(owned.release());
    return true;
}

QStringList RoiBase::getStatsNames() const
{
    QStringList names;
    for (const auto& s : _stats)
        names << s->getName();
    return names;
}

bool RoiBase::removeStat(const QString& name)
{
    const auto it = std::find_if(_stats.begin(), _stats.end(), [&](const auto& s) { return s->getName() == name; });
    if (it == _stats.end())
        return false;
    _stats.erase(it);
    return true;
}

// Smallest box around the handles. Returns false and leaves the outputs unset for an incomplete
// shape, so callers must check the result before reading them.
bool RoiBase::boundingBox(float& x0, float& y0, float& x1, float& y1) const
{
    if (!isComplete() || _handles.size() == 0)
        return false;
    const auto& h = _handles.handles();
    x0 = x1 = h.front().x;
    y0 = y1 = h.front().y;
    for (const HandlePoint& p : h) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return true;
}

std::vector<std::size_t> RoiBase::filterFibers(const std::vector<float>& centres) const
{
    // With a single shape each count ends as 0 or 1, so non-zero means inside.
    std::vector<std::uint32_t> count(centres.size() / 2, 0);
    countFibers(centres, count, false);
    std::vector<std::size_t> inside;
    for (std::size_t i = 0; i < count.size(); ++i)
        if (count[i])
            inside.push_back(i);
    return inside;
}

// General version that calls the virtual contains() for each fibre in the box. The shapes below
// override it to prepare their geometry once before the loop; an override must agree with its
// contains().
void RoiBase::countFibers(const std::vector<float>& centres, std::vector<std::uint32_t>& count, bool skipCounted) const
{
    float x0, y0, x1, y1;
    if (boundingBox(x0, y0, x1, y1))
        countInside(centres, count, skipCounted, x0, y0, x1, y1, [this](float x, float y) { return contains(x, y); });
}

std::vector<std::pair<int, int>> RoiBase::filterRasterFibers(const std::vector<float>& centres,
                                                             const std::vector<unsigned>& indices) const
{
    std::vector<std::pair<int, int>> out;
    // Both lists must have the same fibre order: fibre 3 takes its column and row from indices[6]
    // and indices[7]. Fibres beyond the end of indices are dropped.
    for (std::size_t i : filterFibers(centres))
        if (2 * i + 1 < indices.size())
            out.emplace_back(int(indices[2 * i]), int(indices[2 * i + 1]));
    return out;
}

// Fields are separated by single spaces: kind, identifier, handle count, the x y pairs, colour,
// then statistic names. fromLine reads them by position, so both must change together.
QString RoiBase::toLine() const
{
    QStringList parts;
    parts << QString::fromLatin1(kind()) << QString::number(_id) << QString::number(_handles.size());
    // Nine significant digits are enough for a float to be read back to the same value.
    for (const HandlePoint& p : _handles.handles())
        parts << QString::number(double(p.x), 'g', 9) << QString::number(double(p.y), 'g', 9);
    // The colour field is written even when unused, as "-", to keep the statistics at a fixed
    // offset. A stored colour that is switched off is therefore not saved.
    parts << (_hasCustomColor && _useCustomColor ? _customColor.name(QColor::HexArgb) : QStringLiteral("-"));
    parts << getStatsNames();
    return parts.join(QLatin1Char(' '));
}

bool RoiBase::serialize(const QString& fileName) const
{
    // Appends, so repeated calls build a file with one shape per line.
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray bytes = (toLine() + QLatin1Char('\n')).toLatin1();
    const bool written = f.write(bytes) == bytes.size();
    // Writes are buffered, so an error such as a full disk may first show when close() flushes;
    // the error state is read after it for that reason.
    f.close();
    return written && f.error() == QFileDevice::NoError;
}

// Returns a new shape owned by the caller, nullptr for a blank line, and throws on a malformed
// one. In "rect 4 2 10 20 30 40 - mean" the count is 2, the coordinates are t[3] to t[6], the
// colour is t[7] and the statistics start at t[8]. The names are only handed back in stats; no
// statistic objects are created here.
RoiBase* RoiBase::fromLine(const QString& line, QString& stats)
{
    const QStringList t = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (t.isEmpty())
        return nullptr;
    // Held by a smart pointer because each badLine below leaves by exception.
    std::unique_ptr<RoiBase> roi;
    if (t[0] == QLatin1String("poly"))
        roi.reset(new RoiPoly);
    else if (t[0] == QLatin1String("rect"))
        roi.reset(new RoiRectangle);
    else if (t[0] == QLatin1String("circle"))
        roi.reset(new RoiCircle);
    else
        badLine(line, QStringLiteral("unknown shape"));
    if (t.size() < 4)
        badLine(line, QStringLiteral("too few fields"));
    bool ok = false;
    const int id = t[1].toInt(&ok);
    if (!ok)
        badLine(line, QStringLiteral("bad identifier"));
    const int n = t[2].toInt(&ok);
    const int maxHandles = roi->_handles._maxHandles > 0 ? roi->_handles._maxHandles : kMaxPolyHandles;
    // The lower bound also rejects negative counts, and the upper one keeps 2 * n in the next
    // check far from overflow. Rectangles and circles accept exactly 2.
    if (!ok || n < roi->_minHandles || n > maxHandles)
        badLine(line, QStringLiteral("bad handle count"));
    if (t.size() < 3 + 2 * n + 1)
        badLine(line, QStringLiteral("fewer coordinates than handles"));
    for (int i = 0; i < n; ++i) {
        bool okx = false, oky = false;
        const float x = t[3 + 2 * i].toFloat(&okx);
        const float y = t[4 + 2 * i].toFloat(&oky);
        // toFloat also accepts texts such as "inf" and "nan", which would spoil the box and point
        // tests, hence the separate finiteness check.
        if (!okx || !oky || !std::isfinite(x) || !std::isfinite(y))
            badLine(line, QStringLiteral("bad coordinate"));
        roi->addHandle(x, y);
    }
    const QString& colour = t[3 + 2 * n];
    if (colour != QLatin1String("-")) {
        const QColor c(colour);
        // QColor also understands colour names, so the '#' test restricts the field to the
        // hexadecimal form toLine writes.
        if (!colour.startsWith(QLatin1Char('#')) || !c.isValid())
            badLine(line, QStringLiteral("bad colour"));
        roi->setCustomColor(c);
        roi->useCustomColor(true);
    }
    roi->setId(id);
    // addHandle left the last point selected; without this release a later moveHandle would shift
    // it.
    roi->_handles.grabHandle(-1);
    stats = QStringList(t.mid(4 + 2 * n)).join(QLatin1Char(' '));
    return roi.release();
}

// line counts from 0. The file is opened first, so an unreadable file throws even for a negative
// line. nullptr means a negative line, one past the end, or a blank one.
RoiBase* RoiBase::unserialize(const QString& fileName, int line, QString& stats)
{
    RoiFileReader reader(fileName);
    if (line < 0)
        return nullptr;
    for (int k = 0; k < line; ++k)
        if (!reader.skipLine())
            return nullptr;
    return reader.next(stats);
}

RoiFileReader::RoiFileReader(const QString& fileName) : _file(std::make_unique<QFile>(fileName))
{
    if (!_file->open(QIODevice::ReadOnly))
        QV_THROW(IOFileException, roiLogger(), FILESYSTEM, QStringLiteral("ROI_OPEN"),
                 QStringLiteral("Unable to open %1").arg(fileName), _file->errorString());
}

RoiFileReader::~RoiFileReader() = default;

// Does not parse, so a malformed line can be stepped over without an exception.
bool RoiFileReader::skipLine()
{
    if (_file->atEnd())
        return false;
    _file->readLine();
    return true;
}

// nullptr stands for the end of the file and also for a blank line. Trimming removes the line
// ending, which would otherwise stick to the last field and break a colour of "-".
RoiBase* RoiFileReader::next(QString& stats)
{
    if (_file->atEnd())
        return nullptr;
    return RoiBase::fromLine(QString::fromLatin1(_file->readLine()).trimmed(), stats);
}

// --- Shapes ---------------------------------------------------------------------------

RoiPoly::RoiPoly() : RoiBase(0, 3) {}

RoiBase* RoiPoly::clone() const { return new RoiPoly(*this); }

// Even-odd rule: counts the edges crossed by a ray going right from the point. For the triangle
// (0,0), (4,0), (0,4) and the point (1,1), the slanted edge is met at x = 3 and toggles once,
// while the left edge at x = 0 does not, so the point is inside.
bool RoiPoly::contains(float x, float y) const
{
    const auto& h = _handles.handles();
    const std::size_t n = h.size();
    if (n < 3)
        return false;
    bool inside = false;
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const HandlePoint& a = h[i];
        const HandlePoint& b = h[j];
        // The first half is true only when the edge's ends lie on different sides of y, so a
        // horizontal edge never reaches the division.
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

void RoiPoly::countFibers(const std::vector<float>& centres, std::vector<std::uint32_t>& count, bool skipCounted) const
{
    float x0, y0, x1, y1;
    if (!boundingBox(x0, y0, x1, y1))
        return;
    // Edges as (ax, ay, slope of x in y) once, not per fibre.
    struct Edge
    {
        float ax, ay, by, dxdy;
    };
    const auto& h = _handles.handles();
    std::vector<Edge> edges;
    // Horizontal edges are left out: they cannot cross the ray, and their slope would divide by
    // zero. The edge from (0,4) to (4,0) gets the slope -1, and at y = 1 gives -1 * (1 - 4) + 0 =
    // 3, as in contains().
    for (std::size_t i = 0, j = h.size() - 1; i < h.size(); j = i++)
        if (h[i].y != h[j].y)
            edges.push_back({h[i].x, h[i].y, h[j].y, (h[j].x - h[i].x) / (h[j].y - h[i].y)});
    countInside(centres, count, skipCounted, x0, y0, x1, y1, [&edges](float x, float y) {
        bool inside = false;
        for (const Edge& e : edges)
            if ((e.ay > y) != (e.by > y) && x < e.dxdy * (y - e.ay) + e.ax)
                inside = !inside;
        return inside;
    });
}

void RoiPoly::draw() const { drawOutline(*this, _handles.handles(), _closeDrawing); }

RoiRectangle::RoiRectangle() : RoiBase(2, 2) {}

RoiBase* RoiRectangle::clone() const { return new RoiRectangle(*this); }

// The two handles are opposite corners in either order: (30, 40) and (10, 20) give 10, 20, 30, 40.
bool RoiRectangle::boundingBox(float& x0, float& y0, float& x1, float& y1) const
{
    if (!isComplete())
        return false;
    const auto& h = _handles.handles();
    x0 = std::min(h[0].x, h[1].x);
    x1 = std::max(h[0].x, h[1].x);
    y0 = std::min(h[0].y, h[1].y);
    y1 = std::max(h[0].y, h[1].y);
    return true;
}

bool RoiRectangle::contains(float x, float y) const
{
    float x0, y0, x1, y1;
    return boundingBox(x0, y0, x1, y1) && x >= x0 && x <= x1 && y >= y0 && y <= y1;
}

void RoiRectangle::countFibers(const std::vector<float>& centres, std::vector<std::uint32_t>& count,
                               bool skipCounted) const
{
    float x0, y0, x1, y1;
    // The box test in countInside is already the whole rectangle test, so the shape test accepts
    // everything left.
    if (boundingBox(x0, y0, x1, y1))
        countInside(centres, count, skipCounted, x0, y0, x1, y1, [](float, float) { return true; });
}

void RoiRectangle::draw() const
{
    float x0, y0, x1, y1;
    // While the second corner is missing, just the existing points are drawn, as an open line.
    if (!boundingBox(x0, y0, x1, y1)) {
        drawOutline(*this, _handles.handles(), false);
        return;
    }
    drawOutline(*this, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, true);
}

RoiCircle::RoiCircle() : RoiBase(2, 2) {}

RoiBase* RoiCircle::clone() const { return new RoiCircle(*this); }

// Handle 0 is the centre and handle 1 a point on the rim. Centre (0, 0) and rim (3, 4) give a
// radius of 5 and a box from -5 to 5 on both axes.
bool RoiCircle::boundingBox(float& x0, float& y0, float& x1, float& y1) const
{
    if (!isComplete())
        return false;
    const auto& h = _handles.handles();
    const float r = std::hypot(h[1].x - h[0].x, h[1].y - h[0].y);
    x0 = h[0].x - r;
    x1 = h[0].x + r;
    y0 = h[0].y - r;
    y1 = h[0].y + r;
    return true;
}

bool RoiCircle::contains(float x, float y) const
{
    if (!isComplete())
        return false;
    const auto& h = _handles.handles();
    const float rx = h[1].x - h[0].x, ry = h[1].y - h[0].y;
    const float dx = x - h[0].x, dy = y - h[0].y;
    // Comparing squares avoids a square root; points on the rim count as inside.
    return dx * dx + dy * dy <= rx * rx + ry * ry;
}

void RoiCircle::countFibers(const std::vector<float>& centres, std::vector<std::uint32_t>& count,
                            bool skipCounted) const
{
    float x0, y0, x1, y1;
    if (!boundingBox(x0, y0, x1, y1))
        return;
    const auto& h = _handles.handles();
    const float cx = h[0].x, cy = h[0].y;
    const float rx = h[1].x - cx, ry = h[1].y - cy;
    const float r2 = rx * rx + ry * ry;
    countInside(centres, count, skipCounted, x0, y0, x1, y1, [=](float x, float y) {
        const float dx = x - cx, dy = y - cy;
        return dx * dx + dy * dy <= r2;
    });
}

void RoiCircle::draw() const
{
    float x0, y0, x1, y1;
    if (!boundingBox(x0, y0, x1, y1)) {
        drawOutline(*this, _handles.handles(), false);
        return;
    }
    // Centre and radius are recovered from the box, which is square around the centre.
    const float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f, r = (x1 - x0) * 0.5f;
    std::vector<HandlePoint> points;
    constexpr int kSegments = 64;
    // The first point is not repeated at the end, because the closed outline joins the last point
    // to it.
    for (int i = 0; i < kSegments; ++i) {
        const float a = float(i) * 6.2831853f / kSegments;
        points.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    drawOutline(*this, points, true);
}

// --- RoiManager -----------------------------------------------------------------------

RoiManager::RoiManager(PluginInterface* host) : _host(host) {}

RoiManager::~RoiManager() { clear(); }

// The manager takes ownership and deletes the shape in clear(), removeSelected() or its
// destructor; null is ignored.
void RoiManager::add(RoiBase* roi)
{
    if (roi)
        _roiList.push_back(roi);
}

void RoiManager::clear()
{
    for (RoiBase* r : _roiList)
        delete r;
    _roiList.clear();
}

void RoiManager::removeSelected()
{
    for (auto it = _roiList.begin(); it != _roiList.end();) {
        if ((*it)->_isSelected) {
            delete *it;
            // erase returns the following element, so the iterator advances only in the other
            // branch.
            it = _roiList.erase(it);
        } else {
            ++it;
        }
    }
}

// Searches from the last shape added, which is drawn on top, so the visible one wins an overlap. A
// hit also grabs the handle, ready for moveHandle. The returned shape still belongs to the
// manager.
RoiBase* RoiManager::getRoiGrabbedHandle(float x, float y)
{
    for (auto it = _roiList.rbegin(); it != _roiList.rend(); ++it) {
        const int h = (*it)->handleEngine().handleAt(x, y);
        if (h >= 0) {
            (*it)->handleEngine().grabHandle(h);
            return *it;
        }
    }
    return nullptr;
}

void RoiManager::selectAddRoiByHandle(float x, float y)
{
    if (RoiBase* r = getRoiGrabbedHandle(x, y))
        r->select();
}

// A click that hits no handle gives a null hit, which matches no shape, so everything is
// deselected.
void RoiManager::selectExclusiveRoiByHandle(float x, float y)
{
    RoiBase* hit = getRoiGrabbedHandle(x, y);
    for (RoiBase* r : _roiList)
        if (r == hit)
            r->select();
        else
            r->deselect();
}

void RoiManager::draw() const
{
    for (const RoiBase* r : _roiList)
        r->draw();
}

std::vector<std::size_t> RoiManager::filterFibers(const std::vector<float>& centres) const
{
    std::vector<std::size_t> out;
    if (_roiList.empty())
        return out;
    // Per fibre, how many ROIs hold it; a union needs no ROI test once a fibre is in.
    std::vector<std::uint32_t> count(centres.size() / 2, 0);
    // With one shape all the operations give the same result, so the cheaper union path serves
    // them too.
    const bool unionOnly = _fiberOp == FB_UNION || _roiList.size() == 1;
    for (const RoiBase* r : _roiList)
        r->countFibers(centres, count, unionOnly);
    const std::uint32_t all = static_cast<std::uint32_t>(_roiList.size());
    out.reserve(count.size() / 4);
    for (std::size_t i = 0; i < count.size(); ++i) {
        const std::uint32_t c = count[i];
        // With three shapes and a fibre inside two of them, the union keeps it, exclusive-or drops
        // it (2 is even) and intersection drops it (2 is not 3). An incomplete shape adds no
        // counts but is part of the total, so it empties an intersection.
        const bool keep = unionOnly ? c > 0 : _fiberOp == FB_XOR ? (c & 1u) != 0 : c == all;
        if (keep)
            out.push_back(i);
    }
    return out;
}

std::vector<std::pair<int, int>> RoiManager::filterRasterFibers(const std::vector<float>& centres,
                                                                const std::vector<unsigned>& indices) const
{
    std::vector<std::pair<int, int>> out;
    for (std::size_t i : filterFibers(centres))
        if (2 * i + 1 < indices.size())
            out.emplace_back(int(indices[2 * i]), int(indices[2 * i + 1]));
    return out;
}

std::vector<float> RoiManager::getRoiWorldFiberCenters() const
{
    std::vector<float> out;
    // Without shapes the result is empty, not the full set of fibres.
    if (!_host || _roiList.empty())
        return out;
    const std::vector<float> centres = _host->getWorldFiberCenters();
    for (std::size_t i : filterFibers(centres)) {
        out.push_back(centres[2 * i]);
        out.push_back(centres[2 * i + 1]);
    }
    return out;
}

// Box around all complete shapes, whatever the fibre operation, so for an intersection it can be
// larger than the area holding the kept fibres. The outputs are set only when true is returned.
bool RoiManager::boundingBox(float& x0, float& y0, float& x1, float& y1) const
{
    bool any = false;
    for (const RoiBase* r : _roiList) {
        float a, b, c, d;
        if (!r->boundingBox(a, b, c, d))
            continue;
        if (!any) {
            x0 = a, y0 = b, x1 = c, y1 = d;
            any = true;
        } else {
            x0 = std::min(x0, a), y0 = std::min(y0, b), x1 = std::max(x1, c), y1 = std::max(y1, d);
        }
    }
    return any;
}

// Replaces the list with clones, so the two managers share no shape. The present shapes are
// deleted before other is read, so other must be a different manager.
void RoiManager::copyFrom(const RoiManager& other, bool selectedOnly)
{
    clear();
    for (const RoiBase* r : other._roiList)
        if (!selectedOnly || r->_isSelected)
            _roiList.push_back(r->clone());
}

RoiClipBoard::RoiClipBoard() = default;
RoiClipBoard::~RoiClipBoard() = default;

void RoiClipBoard::copy(const RoiManager& from, bool selectedOnly) { _manager.copyFrom(from, selectedOnly); }

void RoiClipBoard::paste(RoiManager& to) const
{
    // Pastes clones and keeps the originals, so the same content can be pasted repeatedly. They
    // are appended after the shapes already in the target.
    for (const RoiBase* r : _manager._roiList)
        to.add(r->clone());
}

} // namespace qv
