/*
 * Checks Delaunay triangulation of fibre centres and the graph helpers that work on edge lists.
 * The large random triangulation is judged by properties it must have, such as empty
 * circumcircles, Euler's counts and a separately computed convex hull, not by a stored result.
 * Border widening, component labelling and NaN filling mostly run on small hand-written graphs
 * whose outcome can be followed edge by edge. The permutation test compares an in-place reordering
 * with direct indexing.
 */
#include <libfibregain/exrice.h>
#include <libfibregain/triangulation.h>
#include <libutilkit/zip.h>

#include "expectthrown.h"

#include <gtest/gtest.h>

#include <boost/range/adaptor/filtered.hpp>
#include <boost/range/adaptor/transformed.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

namespace {
// Own names: the test program compiles its files as one unit.
namespace triangulation {

// A pair of point indices. The triangulation returns the smaller index first, but the component
// tests also pass {3, 1} and {5, 4}, so direction must not matter there.
typedef std::pair<int, int> Edge;
const float fnan = std::numeric_limits<float>::quiet_NaN();

// Takes the centres as a flat list x0, y0, x1, y1 and so on. An exception from the triangulation
// passes through, which the test of centres without a triangle relies on.
qv::Triangulation build(const std::vector<float>& centers)
{
    qv::Triangulation tri;
    qv::buildDelaunayTriangulationFromPointList(
        boost::make_iterator_range(centers.data(), centers.data() + centers.size()), tri);
    return tri;
}

// Indices of the convex-hull corners (monotone chain, collinear points left out).
std::set<int> hullCorners(const std::vector<double>& x, const std::vector<double>& y)
{
    std::vector<int> idx(x.size());
    for (std::size_t k = 0; k < idx.size(); ++k)
        idx[k] = int(k);
    // Sorting by x, then y, puts a hull corner at each end, so the lower chain can run left to
    // right and the upper one back. The input must not be empty, as size() − 1 is taken below.
    std::sort(idx.begin(), idx.end(), [&](int a, int b) { return x[a] < x[b] || (x[a] == x[b] && y[a] < y[b]); });
    // Twice the signed area of the triangle o, a, b: positive for a left turn, 0 for collinear
    // points.
    auto cross = [&](int o, int a, int b) { return (x[a] - x[o]) * (y[b] - y[o]) - (y[a] - y[o]) * (x[b] - x[o]); };
    std::vector<int> hull(2 * idx.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < idx.size(); ++i) {
        // A right turn or a straight line removes the middle point. For (0,0), (1,0), (2,0) the
        // product is 0, so (1,0) goes.
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], idx[i]) <= 0)
            --k;
        hull[k++] = idx[i];
    }
    // The last sorted point already ends the lower chain, so the first pass uses the one before
    // it. The bound t keeps the finished lower chain from being popped.
    for (std::size_t i = idx.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], idx[i]) <= 0)
            --k;
        hull[k++] = idx[i];
    }
    // The upper chain ends on the starting point again; k − 1 leaves that repeat out.
    return std::set<int>(hull.begin(), hull.begin() + k - 1);
}

TEST(FibreTriangulation, FourPointsInConvexPosition)
{
    // With n = 4 points, all h = 4 on the hull, there are 2n − 2 − h = 2 triangles and 3n − 3 − h
    // = 5 edges.
    const qv::Triangulation tri = build({0.f, 0.f, 2.f, 0.f, 2.f, 1.f, 0.f, 1.5f});
    EXPECT_EQ(tri.triangles.size(), 2u);
    ASSERT_EQ(tri.edges.size(), 5u);
    EXPECT_TRUE(std::is_sorted(tri.edges.begin(), tri.edges.end()));
    for (const Edge& e : tri.edges)
        EXPECT_LT(e.first, e.second);
    // The four hull sides plus one diagonal.
    std::set<Edge> sides(tri.edges.begin(), tri.edges.end());
    EXPECT_TRUE(sides.count({0, 1}) && sides.count({1, 2}) && sides.count({2, 3}) && sides.count({0, 3}));
    ASSERT_EQ(tri.points.size(), 4u);
    EXPECT_EQ(tri.points[3].x, 0.0);
    EXPECT_EQ(tri.points[3].y, 1.5);
    EXPECT_EQ(tri.boundaryPointsMarkers, std::vector<bool>(4, true));
}

TEST(FibreTriangulation, OddLastFloatIsIgnored)
{
    // Seven floats make three points; the final 7 has no y to go with it.
    const qv::Triangulation tri = build({0.f, 0.f, 1.f, 0.f, 0.f, 1.f, 7.f});
    EXPECT_EQ(tri.points.size(), 3u);
    EXPECT_EQ(tri.triangles.size(), 1u);
    EXPECT_EQ(tri.edges, (std::vector<Edge> {{0, 1}, {0, 2}, {1, 2}}));
    EXPECT_EQ(tri.boundaryPointsMarkers.size(), 3u);
}

TEST(FibreTriangulation, RandomCentresGiveADelaunayTriangulation)
{
    const int n = 2000;
    std::mt19937 rng(2026);
    std::uniform_real_distribution<float> coord(0.f, 500.f);
    std::vector<float> centers(2 * n);
    for (float& c : centers)
        c = coord(rng);
    const qv::Triangulation tri = build(centers);
    std::vector<double> x(n), y(n);
    for (int k = 0; k < n; ++k) {
        // Widening float to double is exact, so the coordinates can be compared for equality.
        // Point k must keep its place in the input, as the indices in triangles and edges refer to
        // it.
        x[k] = centers[2 * k];
        y[k] = centers[2 * k + 1];
        ASSERT_EQ(tri.points[k].x, x[k]);
    }

    // Empty circumcircles: no centre strictly inside any triangle's circle.
    for (const auto& t : tri.triangles) {
        const double ax = x[t[0]], ay = y[t[0]], bx = x[t[1]], by = y[t[1]], cx = x[t[2]], cy = y[t[2]];
        // The sign tells the winding, which may be either way; 0 would mean a flat triangle
        // without a circumcircle.
        const double orient = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
        ASSERT_NE(orient, 0.0);
        for (int p = 0; p < n; ++p) {
            if (p == t[0] || p == t[1] || p == t[2])
                continue;
            const double adx = ax - x[p], ady = ay - y[p], bdx = bx - x[p], bdy = by - y[p], cdx = cx - x[p],
                         cdy = cy - y[p];
            // In-circle determinant with p as the origin. Its sign depends on the winding, so it
            // is flipped for clockwise triangles below, and the bound of 1e-6 leaves room for
            // rounding.
            const double det = (adx * adx + ady * ady) * (bdx * cdy - cdx * bdy) -
                               (bdx * bdx + bdy * bdy) * (adx * cdy - cdx * ady) +
                               (cdx * cdx + cdy * cdy) * (adx * bdy - bdx * ady);
            // Positive for a point inside the circle of a counter-clockwise triangle.
            ASSERT_LE(orient > 0 ? det : -det, 1e-6) << "point " << p << " inside a circumcircle";
        }
    }

    // A full triangulation of the hull: the edges are the triangle sides, and Euler's
    // counts hold for h hull corners.
    std::set<Edge> sides;
    // An inner edge belongs to two triangles; putting the smaller index first makes the set keep
    // it once. The set is also ordered, so the comparison shows that tri.edges is sorted and free
    // of duplicates.
    for (const auto& t : tri.triangles)
        for (int i = 0; i < 3; ++i)
            sides.insert({std::min(t[i], t[(i + 1) % 3]), std::max(t[i], t[(i + 1) % 3])});
    EXPECT_EQ(std::vector<Edge>(sides.begin(), sides.end()), tri.edges);
    const std::set<int> hull = hullCorners(x, y);
    const std::size_t h = hull.size();
    // For n = 2000 this is 3998 − h triangles and 5997 − h edges. The counts use hull corners
    // only, so they hold as long as no centre lies in the middle of a hull side.
    EXPECT_EQ(tri.triangles.size(), std::size_t(2 * n - 2) - h);
    EXPECT_EQ(tri.edges.size(), std::size_t(3 * n - 3) - h);
    std::set<int> marked;
    for (int k = 0; k < n; ++k)
        if (tri.boundaryPointsMarkers[k])
            marked.insert(k);
    EXPECT_EQ(marked, hull);
}

TEST(FibreTriangulation, CentresWithoutATriangleRaise)
{
    struct Case
    {
        const char* what;
        std::vector<float> centers;
    };
    // A triangle needs three points that are not on one line. Five floats are still only two
    // points, and three equal centres span no area.
    const Case cases[] = {
        {"none", {}},
        {"one", {1.f, 1.f}},
        {"two", {0.f, 0.f, 5.f, 5.f}},
        {"two and an odd float", {0.f, 0.f, 5.f, 5.f, 9.f}},
        {"collinear", {0.f, 0.f, 1.f, 1.f, 2.f, 2.f, 3.f, 3.f}},
        {"coinciding", {4.f, 4.f, 4.f, 4.f, 4.f, 4.f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Thrown without a code word: the one record is the whole log.
        qv::test::expectThrown<qv::ExRice>([&] { build(c.centers); },
                                           {"", nullptr, qv::IMPROCESS, qv::test::kAnyLogger, std::nullopt});
    }
}

TEST(FibreTriangulation, BorderWidening)
{
    // A chain 0-1-2-3-4 with 0 marked, and two points without edges.
    qv::Triangulation tri;
    tri.edges = {{0, 1}, {1, 2}, {2, 3}, {3, 4}};
    // Point 5 is marked but has no edge to spread along, and point 6 has none to be reached by, so
    // neither may change at any radius.
    const std::vector<bool> start = {true, false, false, false, false, true, false};
    struct Case
    {
        int radius;
        std::vector<bool> expected;
    };
    // The radius counts steps along edges: 2 marks points 1 and 2 but not 3. Zero and negative
    // radii change nothing, and 9 simply runs out of chain.
    const Case cases[] = {
        {-2, start},
        {0, start},
        {1, {true, true, false, false, false, true, false}},
        {2, {true, true, true, false, false, true, false}},
        {9, {true, true, true, true, true, true, false}},
    };
    for (const Case& c : cases) {
        // Widening changes the markers in place, so each case starts from a fresh copy.
        tri.boundaryPointsMarkers = start;
        qv::erodeTriangulationBorder(tri, c.radius);
        EXPECT_EQ(tri.boundaryPointsMarkers, c.expected) << "radius " << c.radius;
    }

    // On a real triangulation one step marks every neighbour of a hull corner.
    qv::Triangulation grid = build({0, 0, 1, 0, 2, 0, 0, 1, 1.1f, 1.05f, 2, 1, 0, 2, 1, 2, 2, 2});
    EXPECT_FALSE(grid.boundaryPointsMarkers[4]);
    qv::erodeTriangulationBorder(grid, 1);
    EXPECT_TRUE(grid.boundaryPointsMarkers[4]);
    // Eight of the nine points lie on the border, so there are 3·9 − 3 − 8 = 16 edges, and
    // widening must leave them alone.
    EXPECT_EQ(grid.edges.size(), 16u);
}

TEST(ConnectedComponents, SortedByDecreasingSize)
{
    std::vector<int> map(7, -1);
    // Components {0}, {1, 2, 3}, {4, 5}, {6}; one parallel edge.
    const std::vector<Edge> edges = {{1, 2}, {2, 3}, {4, 5}, {3, 1}, {5, 4}};
    // The map receives for each vertex the position of its component in the returned sizes, so
    // label 0 is the largest. The cycle 1-2-3 and the doubled edge 4-5 must not be counted twice.
    const std::vector<unsigned long> sizes = qv::connectedComponentsSortedByDecreasingSize(7ul, edges, map);
    ASSERT_EQ(sizes.size(), 4u);
    EXPECT_EQ(sizes[0], 3u);
    EXPECT_EQ(sizes[1], 2u);
    EXPECT_EQ(sizes[2], 1u);
    EXPECT_EQ(sizes[3], 1u);
    EXPECT_EQ(map[1], 0);
    EXPECT_EQ(map[2], 0);
    EXPECT_EQ(map[3], 0);
    EXPECT_EQ(map[4], 1);
    EXPECT_EQ(map[5], 1);
    // Vertices 0 and 6 are both alone, so which of them gets label 2 and which 3 is left open.
    EXPECT_NE(map[0], map[6]);
    EXPECT_GE(std::min(map[0], map[6]), 2);

    // The edges whose companion value is above a bound, as a view.
    const std::vector<double> weight = {0.9, 0.1, 0.8, 0.2, 0.0};
    // Only {1, 2} with 0.9 and {4, 5} with 0.8 pass, which leaves 0, 3 and 6 as single vertices.
    auto strong = qv::zip(edges, weight) |
                  boost::adaptors::filtered(qv::unpacked([](const Edge&, double w) { return w > 0.5; })) |
                  boost::adaptors::transformed(qv::unpacked([](const Edge& e, double) { return e; }));
    std::vector<int> strongMap(7);
    const std::vector<unsigned long> strongSizes =
        qv::connectedComponentsSortedByDecreasingSize(7ul, strong, strongMap);
    EXPECT_EQ(strongSizes, (std::vector<unsigned long> {2, 2, 1, 1, 1}));
    EXPECT_EQ(strongMap[1], strongMap[2]);
    EXPECT_EQ(strongMap[4], strongMap[5]);
    EXPECT_NE(strongMap[2], strongMap[3]);
}

TEST(ConnectedComponents, WithoutEdges)
{
    std::vector<int> map(5, -1);
    const std::vector<unsigned long> sizes =
        qv::connectedComponentsSortedByDecreasingSize(5ul, std::vector<Edge>(), map);
    EXPECT_EQ(sizes, std::vector<unsigned long>(5, 1));
    std::vector<int> sorted = map;
    // Components of equal size may be numbered in any order, so only the set of labels is checked.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int> {0, 1, 2, 3, 4}));

    std::vector<int> none;
    EXPECT_TRUE(qv::connectedComponentsSortedByDecreasingSize(0ul, std::vector<Edge>(), none).empty());

    int raw[3] = {-1, -1, -1}; // a plain array through a pointer
    EXPECT_EQ(qv::connectedComponentsSortedByDecreasingSize(3ul, std::vector<Edge> {{0, 2}}, &raw[0]),
              (std::vector<unsigned long> {2, 1}));
    EXPECT_EQ(raw[0], 0);
    EXPECT_EQ(raw[2], 0);
    EXPECT_EQ(raw[1], 1);
}

TEST(ReplaceNan, NearestNumberInBreadthFirstOrder)
{
    const float a = 1.5f, b = -4.f;
    struct Case
    {
        const char* what;
        std::vector<float> values;
        std::vector<Edge> edges;
        std::vector<float> expected;
    };
    // Numbers spread outwards one edge at a time, and edge order settles ties. In "nearest wins"
    // points 1 and 3 are filled first, from a and b; point 2 is then two steps from either and
    // takes a, whose side comes first in the edge list.
    const Case cases[] = {
        {"no NaN", {a, b, 3.f}, {{0, 1}, {1, 2}}, {a, b, 3.f}},
        {"only NaN", {fnan, fnan}, {{0, 1}}, {fnan, fnan}},
        {"chain number-NaN-NaN", {a, fnan, fnan}, {{0, 1}, {1, 2}}, {a, a, a}},
        {"tie, first edge first", {a, fnan, b}, {{0, 1}, {1, 2}}, {a, a, b}},
        {"tie, other edge order", {a, fnan, b}, {{1, 2}, {0, 1}}, {a, b, b}},
        {"nearest wins", {a, fnan, fnan, fnan, b}, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}, {a, a, a, b, b}},
        {"unreachable NaN stays", {a, fnan, fnan, fnan}, {{0, 1}, {2, 3}}, {a, a, fnan, fnan}},
        {"isolated NaN stays", {fnan, a}, {}, {fnan, a}},
    };
    for (const Case& c : cases) {
        std::vector<float> values = c.values;
        qv::replaceNanWithNearestNonNanValue(values, c.edges);
        ASSERT_EQ(values.size(), c.expected.size());
        for (std::size_t k = 0; k < values.size(); ++k) {
            // NaN never compares equal, so expected NaN needs its own check.
            if (std::isnan(c.expected[k]))
                EXPECT_TRUE(std::isnan(values[k])) << c.what << " #" << k;
            else
                EXPECT_EQ(values[k], c.expected[k]) << c.what << " #" << k;
        }
    }
}

TEST(ApplyPermutation, FollowsCycles)
{
    struct Case
    {
        std::vector<unsigned long> input, permutation;
    };
    std::vector<unsigned long> big(50), bigPerm(50);
    for (unsigned long k = 0; k < 50; ++k) {
        big[k] = 100 + k;
        // Starting from the identity, the shuffle keeps each index exactly once, so the result is
        // a valid permutation.
        bigPerm[k] = k;
    }
    std::shuffle(bigPerm.begin(), bigPerm.end(), std::mt19937(3));
    // Element i of the result is input[permutation[i]]: {10, 11, 12} with {1, 2, 0} becomes {11,
    // 12, 10}. The cases mix fixed points, swaps and longer cycles, such as {0, 2, 3, 1} with one
    // fixed point and a cycle of three.
    const Case cases[] = {
        {{10, 11, 12}, {0, 1, 2}},
        {{10, 11, 12}, {1, 2, 0}},
        {{10, 11, 12, 13}, {0, 2, 3, 1}},
        {{10, 11, 12, 13, 14}, {4, 3, 2, 1, 0}},
        {{}, {}},
        {big, bigPerm},
    };
    for (const Case& c : cases) {
        // The function works in place, so it gets copies and the expected values are read from the
        // untouched case.
        std::vector<unsigned long> input = c.input, permutation = c.permutation;
        qv::applyPermutation(input, permutation);
        for (std::size_t i = 0; i < input.size(); ++i)
            EXPECT_EQ(input[i], c.input[c.permutation[i]]);
    }
    std::vector<unsigned long> input = {7, 8, 9}, identity = {0, 1, 2};
    qv::applyPermutation(input, identity);
    EXPECT_EQ(input, (std::vector<unsigned long> {7, 8, 9}));
    EXPECT_EQ(identity, (std::vector<unsigned long> {0, 1, 2}));
}

} // namespace triangulation
} // namespace
