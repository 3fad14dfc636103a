/*
 * Checks the region shapes and the manager that combines them: which fibres they hold, cloning,
 * the clipboard, the text form and handle picking. Fibre centres are flat lists of x, y pairs, so
 * fibre i sits at positions 2i and 2i + 1. Small builders make shapes by adding handles in order,
 * and the tests give these to a manager or write them to a file and read them back. For the set
 * operators, the expected fibres come from plain geometry written here.
 */
#include <libaddonapi/roi.h>

#include <libbasics/baseexception.h>

#include <fakehost.h>
#include <testenv.h>

#include <QFile>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <set>

namespace {

using qv::RoiBase;
using qv::RoiCircle;
using qv::RoiManager;
using qv::RoiPoly;
using qv::RoiRectangle;

// The caller owns the returned shape; the tests pass it to RoiManager::add or keep it in a
// unique_ptr.
RoiBase* rect(float x0, float y0, float x1, float y1)
{
    auto* r = new RoiRectangle;
    r->addHandle(x0, y0);
    r->addHandle(x1, y1);
    return r;
}

// The first handle is the centre, the second a point on the rim: circle(0.45, 0.35, 0.2) puts them
// at (0.45, 0.35) and (0.65, 0.35).
RoiBase* circle(float cx, float cy, float r)
{
    auto* c = new RoiCircle;
    c->addHandle(cx, cy);
    c->addHandle(cx + r, cy);
    return c;
}

RoiBase* triangle(float ax, float ay, float bx, float by, float cx, float cy)
{
    auto* p = new RoiPoly;
    p->addHandle(ax, ay);
    p->addHandle(bx, by);
    p->addHandle(cx, cy);
    return p;
}

// Fibre centres on a jittered hexagonal lattice over the unit square.
std::vector<float> centres(std::size_t rows)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> jitter(-0.002f, 0.002f);
    std::vector<float> c;
    const float pitch = 1.0f / float(rows);
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t k = 0; k < rows; ++k) {
            // Odd rows shift by half a pitch and rows lie 0.866 of a pitch apart, about half the
            // root of 3, so neighbours are equally far from each other. For 60 rows the pitch is
            // about 0.0167, and a jitter of at most 0.002 keeps the points apart.
            c.push_back((float(k) + (r % 2 ? 0.5f : 0.0f)) * pitch + jitter(rng));
            c.push_back(float(r) * pitch * 0.866f + jitter(rng));
        }
    return c;
}

// The test's own point-in-shape rules.
bool inRect(float x, float y) { return x >= 0.1f && x <= 0.5f && y >= 0.1f && y <= 0.5f; }
bool inCircle(float x, float y) { return (x - 0.45f) * (x - 0.45f) + (y - 0.35f) * (y - 0.35f) <= 0.2f * 0.2f; }
// Both slanted edges have a slope of 0.55 / 0.2 = 2.75. At x = 0.4 the left one allows y up to
// 0.05 + 0.1 * 2.75 = 0.325.
bool inTriangle(float x, float y)
{
    // (0.3, 0.05), (0.7, 0.05), (0.5, 0.6): below both slanted edges and above the base.
    return y >= 0.05f && (y - 0.05f) <= (x - 0.3f) * (0.55f / 0.2f) && (y - 0.05f) <= (0.7f - x) * (0.55f / 0.2f);
}

TEST(RoiModel, ShapesAndOperatorsAgainstTheTestsOwnSets)
{
    const std::vector<float> c = centres(60);
    RoiManager m;
    m.add(rect(0.5f, 0.5f, 0.1f, 0.1f)); // corners in either order
    m.add(circle(0.45f, 0.35f, 0.2f));
    m.add(triangle(0.3f, 0.05f, 0.7f, 0.05f, 0.5f, 0.6f));
    const struct
    {
        qv::FiberOperator op;
        const char* name;
    } ops[] = {{qv::FB_UNION, "union"}, {qv::FB_XOR, "xor"}, {qv::FB_INTER, "inter"}};
    // Indexed by the operator's own value, so the three operators have to be numbered 0 to 2.
    std::size_t sizes[3] = {};
    for (const auto& o : ops) {
        SCOPED_TRACE(o.name);
        m.fiberOperator(o.op);
        std::vector<std::size_t> expected;
        for (std::size_t i = 0; i < c.size() / 2; ++i) {
            const float x = c[2 * i], y = c[2 * i + 1];
            // Points within float rounding of an edge are left out of the comparison.
            const int n = int(inRect(x, y)) + int(inCircle(x, y)) + int(inTriangle(x, y));
            // Xor keeps odd counts: a fibre inside all three shapes passes every operator, while
            // one inside exactly two passes union only.
            const bool keep = o.op == qv::FB_UNION ? n > 0 : o.op == qv::FB_XOR ? n % 2 == 1 : n == 3;
            if (keep)
                expected.push_back(i);
        }
        const std::vector<std::size_t> got = m.filterFibers(c);
        std::vector<std::size_t> diff;
        // The algorithm needs both ranges sorted. The loop fills expected in rising order, and
        // filterFibers has to return rising indices too.
        std::set_symmetric_difference(got.begin(), got.end(), expected.begin(), expected.end(),
                                      std::back_inserter(diff));
        for (std::size_t i : diff) {
            const float x = c[2 * i], y = c[2 * i + 1];
            // A differing fibre is accepted only within 1e-5 of one of these edges, where rounding
            // can decide the side.
            const float edge =
                std::min({std::fabs(x - 0.1f), std::fabs(x - 0.5f), std::fabs(y - 0.1f), std::fabs(y - 0.5f),
                          std::fabs(std::hypot(x - 0.45f, y - 0.35f) - 0.2f), std::fabs(y - 0.05f)});
            EXPECT_LT(edge, 1e-5f) << "fibre " << i << " at " << x << ", " << y;
        }
        EXPECT_GT(expected.size(), 10u);
        sizes[int(o.op)] = got.size();
    }
    // Union exceeds xor by the fibres inside two shapes, and xor exceeds intersection by those
    // inside just one, so both groups must occur.
    EXPECT_GT(sizes[qv::FB_UNION], sizes[qv::FB_XOR]);
    EXPECT_GT(sizes[qv::FB_XOR], sizes[qv::FB_INTER]);
}

TEST(RoiModel, RasterPairsAndHostCentresFollowTheFilter)
{
    qv::test::FakeHost host;
    host.worldCenters = {0.2f, 0.2f, 0.9f, 0.9f, 0.3f, 0.4f};
    host.rasterFibers = {2, 2, 9, 9, 3, 4};
    RoiManager m(&host);
    EXPECT_FALSE(m.isRoiDefined());
    // With no shape defined the answer is empty, not the full list.
    EXPECT_TRUE(m.getRoiWorldFiberCenters().empty());
    m.add(rect(0.1f, 0.1f, 0.5f, 0.5f));
    EXPECT_TRUE(m.isRoiDefined());
    EXPECT_EQ(m.getRoiWorldFiberCenters(), std::vector<float>({0.2f, 0.2f, 0.3f, 0.4f}));
    // The two lists run in parallel: the fibre at (0.3, 0.4) has the raster pair (3, 4). The one
    // at (0.9, 0.9) lies outside the rectangle and drops out.
    const auto pairs = m._roiList.front()->filterRasterFibers(host.worldCenters, host.rasterFibers);
    EXPECT_EQ(pairs, (std::vector<std::pair<int, int>> {{2, 2}, {3, 4}}));
    float x0, y0, x1, y1;
    ASSERT_TRUE(m.boundingBox(x0, y0, x1, y1));
    EXPECT_FLOAT_EQ(x1, 0.5f);
    // A polygon of two handles holds nothing.
    auto* open = new RoiPoly;
    open->addHandle(0.f, 0.f);
    open->addHandle(1.f, 1.f);
    EXPECT_TRUE(open->filterFibers(host.worldCenters).empty());
    delete open;
}

TEST(RoiModel, ClonesAreIndependent)
{
    std::unique_ptr<RoiBase> a(rect(0.1f, 0.1f, 0.5f, 0.5f));
    a->setCustomColor(QColor(10, 20, 30));
    a->useCustomColor(true);
    std::unique_ptr<RoiBase> b(a->clone());
    ASSERT_NE(dynamic_cast<RoiRectangle*>(b.get()), nullptr);
    // The copy now spans x from 0.3 to 0.7, so x = 0.15 is inside the original only.
    b->translateShape(0.2f, 0.0f);
    b->setCustomColor(QColor(200, 0, 0));
    EXPECT_TRUE(a->contains(0.15f, 0.3f));
    EXPECT_FALSE(b->contains(0.15f, 0.3f));
    QColor ca;
    ASSERT_TRUE(a->getCustomColor(ca));
    EXPECT_EQ(ca, QColor(10, 20, 30));

    RoiManager from;
    from.add(a.release());
    from.add(circle(0.5f, 0.5f, 0.1f));
    from._roiList.back()->select();
    qv::RoiClipBoard& board = *qv::SimpleSingleton<qv::RoiClipBoard>::instance();
    // With this flag only selected shapes are copied. Just the circle is selected, so one shape is
    // pasted.
    board.copy(from, true);
    RoiManager to;
    board.paste(to);
    ASSERT_EQ(to.getNbRois(), 1);
    from.clear();
    // The point is 0.05 from the circle's centre but above the rectangle's upper limit of y = 0.5.
    // It shows that the circle was pasted, and that it outlives the clearing of its source.
    EXPECT_TRUE(to._roiList.front()->contains(0.5f, 0.55f));
}

TEST(RoiModel, FileLinesRoundTrip)
{
    qv::test::TempDir dir;
    const QString file = dir.filePath(QStringLiteral("rois.roi"));
    std::vector<std::unique_ptr<RoiBase>> rois;
    rois.emplace_back(rect(0.125f, 0.25f, 0.5f, 0.75f));
    rois.emplace_back(circle(0.3f, 0.3f, 0.1f));
    rois.emplace_back(triangle(0.1f, 0.1f, 0.9f, 0.1f, 0.123456789f, 0.8f));
    rois[1]->setId(7);
    rois[1]->setCustomColor(QColor(1, 2, 3, 200));
    rois[1]->useCustomColor(true);
    // serialize adds one line per call, so a leftover file would shift the indices read below.
    QFile(file).remove();
    for (const auto& r : rois)
        ASSERT_TRUE(r->serialize(file));
    for (int i = 0; i < 3; ++i) {
        QString stats;
        std::unique_ptr<RoiBase> back(RoiBase::unserialize(file, i, stats));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->toLine(), rois[std::size_t(i)]->toLine());
        EXPECT_EQ(QString::fromLatin1(back->kind()), QString::fromLatin1(rois[std::size_t(i)]->kind()));
    }
    QString stats;
    // An index past the last line gives null, whereas a file that cannot be opened throws.
    EXPECT_EQ(RoiBase::unserialize(file, 3, stats), nullptr);
    // Words after the colour field, here "-", come back through stats with runs of spaces reduced
    // to one.
    std::unique_ptr<RoiBase> withStats(RoiBase::fromLine(QStringLiteral("rect 1 2 0 0 1 1 - Mean  Max"), stats));
    ASSERT_TRUE(withStats);
    EXPECT_EQ(stats, QStringLiteral("Mean Max"));
    EXPECT_EQ(RoiBase::fromLine(QStringLiteral("   "), stats), nullptr);
}

TEST(RoiModel, DamagedLinesAreRefused)
{
    // A good line holds the shape, an identifier, the handle count, that many x y pairs, and a
    // colour or "-".
    const char* lines[] = {
        "hexagon 1 2 0 0 1 1 -",      // unknown shape
        "rect x 2 0 0 1 1 -",         // identifier
        "rect 1 3 0 0 1 1 0 0 -",     // count above the shape's
        "rect 1 -2 0 0 1 1 -",        // negative count
        "poly 1 2 0 0 1 1 -",         // polygon below three handles
        "poly 1 999999999 0 0 -",     // absurd count
        "poly 1 4 0 0 1 1 2 2 -",     // fewer coordinates than handles
        "rect 1 2 0 nan 1 1 -",       // not finite
        "rect 1 2 0 0 1 inf -",       // not finite
        "rect 1 2 0 0 1 1e999 -",     // overflows
        "circle 1 2 0 0 1 zero -",    // not a number
        "rect 1 2 0 0 1 1 blue",      // colour not in #aarrggbb form
        "rect 1 2 0 0 1 1 #zz112233", // bad colour
        "rect 1",                     // truncated
    };
    for (const char* line : lines) {
        QString stats;
        try {
            std::unique_ptr<RoiBase> r(RoiBase::fromLine(QString::fromLatin1(line), stats));
            ADD_FAILURE() << "accepted: " << line;
        } catch (const qv::IOFileException& e) {
            EXPECT_EQ(e.getCode(), QStringLiteral("ROI_BADLINE")) << line;
        }
    }
    QString stats;
    EXPECT_THROW(RoiBase::unserialize(QStringLiteral("/nonexistent/rois.roi"), 1, stats), qv::IOFileException);
}

TEST(RoiModel, HandlesAndSelection)
{
    RoiManager m;
    m.add(rect(0.1f, 0.1f, 0.5f, 0.5f));
    m.add(rect(0.5f, 0.5f, 0.9f, 0.9f));
    // Both have a handle at (0.5, 0.5): the last drawn wins.
    RoiBase* hit = m.getRoiGrabbedHandle(0.505f, 0.495f);
    // The second handle of the first rectangle and the first handle of the second one coincide,
    // about 0.007 from the grab point.
    ASSERT_EQ(hit, m._roiList.back());
    EXPECT_EQ(hit->handleEngine().selectedHandle(), 0);
    // Moves the grabbed corner, so the rectangle now starts at 0.6 and no longer holds (0.55,
    // 0.55).
    hit->moveHandle(0.6f, 0.6f);
    EXPECT_FALSE(hit->contains(0.55f, 0.55f));
    // The point is inside the first rectangle but near no handle, so nothing is grabbed.
    EXPECT_EQ(m.getRoiGrabbedHandle(0.3f, 0.3f), nullptr);
    // Selecting one rectangle has to deselect the other, which leaves removeSelected a single
    // shape to remove.
    m.selectExclusiveRoiByHandle(0.1f, 0.1f);
    EXPECT_TRUE(m._roiList.front()->_isSelected);
    EXPECT_FALSE(m._roiList.back()->_isSelected);
    m.removeSelected();
    EXPECT_EQ(m.getNbRois(), 1);
}

} // namespace
