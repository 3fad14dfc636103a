#include <libgeometry/delaunay.h>
#include <libgeometry/triangle.h>

#include <libbasics/processingexception.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using Triangles = std::vector<boost::array<int, 3>>;

double cross(const std::vector<double>& p, int a, int b, int c)
{
    return (p[2 * b] - p[2 * a]) * (p[2 * c + 1] - p[2 * a + 1]) -
           (p[2 * b + 1] - p[2 * a + 1]) * (p[2 * c] - p[2 * a]);
}

// Twice the area of the convex hull (monotone chain).
double hullArea2(const std::vector<double>& p)
{
    const int n = static_cast<int>(p.size() / 2);
    std::vector<int> idx(n);
    for (int i = 0; i < n; ++i)
        idx[i] = i;
    std::sort(idx.begin(), idx.end(), [&p](int a, int b) {
        return p[2 * a] < p[2 * b] || (p[2 * a] == p[2 * b] && p[2 * a + 1] < p[2 * b + 1]);
    });
    std::vector<int> hull(2 * n);
    int k = 0;
    for (int i = 0; i < n; ++i) {
        while (k >= 2 && cross(p, hull[k - 2], hull[k - 1], idx[i]) <= 0)
            --k;
        hull[k++] = idx[i];
    }
    for (int i = n - 2, t = k + 1; i >= 0; --i) {
        while (k >= t && cross(p, hull[k - 2], hull[k - 1], idx[i]) <= 0)
            --k;
        hull[k++] = idx[i];
    }
    double area = 0;
    for (int i = 0; i + 1 < k; ++i)
        area += p[2 * hull[i]] * p[2 * hull[i + 1] + 1] - p[2 * hull[i + 1]] * p[2 * hull[i] + 1];
    return area;
}

// Counter-clockwise non-degenerate triangles that cover the hull, use every point and
// hold no point strictly inside a circumcircle (within a relative tolerance).
void expectDelaunay(const std::vector<double>& p, const Triangles& tris)
{
    const int n = static_cast<int>(p.size() / 2);
    double area = 0;
    std::vector<bool> used(n, false);
    for (const auto& t : tris) {
        const double a = cross(p, t[0], t[1], t[2]);
        ASSERT_GT(a, 0) << "triangle " << t[0] << " " << t[1] << " " << t[2];
        area += a;
        for (int v : t)
            used[v] = true;
    }
    EXPECT_NEAR(area, hullArea2(p), 1e-9 * hullArea2(p));
    EXPECT_EQ(std::count(used.begin(), used.end(), false), 0);

    double minX = p[0], maxX = p[0], minY = p[1], maxY = p[1];
    for (int i = 0; i < n; ++i) {
        minX = std::min(minX, p[2 * i]);
        maxX = std::max(maxX, p[2 * i]);
        minY = std::min(minY, p[2 * i + 1]);
        maxY = std::max(maxY, p[2 * i + 1]);
    }
    const int cells = std::max(1, static_cast<int>(std::sqrt(n / 2.0)));
    const double cw = (maxX - minX) / cells + 1e-12, ch = (maxY - minY) / cells + 1e-12;
    std::vector<std::vector<int>> grid(cells * cells);
    auto cellX = [&](double x) { return std::min(cells - 1, std::max(0, static_cast<int>((x - minX) / cw))); };
    auto cellY = [&](double y) { return std::min(cells - 1, std::max(0, static_cast<int>((y - minY) / ch))); };
    for (int i = 0; i < n; ++i)
        grid[cellY(p[2 * i + 1]) * cells + cellX(p[2 * i])].push_back(i);

    int violations = 0;
    for (const auto& t : tris) {
        const double ax = p[2 * t[0]], ay = p[2 * t[0] + 1], bx = p[2 * t[1]], by = p[2 * t[1] + 1];
        const double cx = p[2 * t[2]], cy = p[2 * t[2] + 1];
        const double d = 2 * ((bx - ax) * (cy - ay) - (by - ay) * (cx - ax));
        const double bl = (bx - ax) * (bx - ax) + (by - ay) * (by - ay),
                     cl = (cx - ax) * (cx - ax) + (cy - ay) * (cy - ay);
        const double ox = ax + ((cy - ay) * bl - (by - ay) * cl) / d, oy = ay + ((bx - ax) * cl - (cx - ax) * bl) / d;
        const double r = std::hypot(ax - ox, ay - oy);
        for (int gy = cellY(oy - r); gy <= cellY(oy + r); ++gy) {
            for (int gx = cellX(ox - r); gx <= cellX(ox + r); ++gx) {
                for (int q : grid[gy * cells + gx]) {
                    if (q == t[0] || q == t[1] || q == t[2])
                        continue;
                    const double qx = p[2 * q], qy = p[2 * q + 1];
                    const long double adx = ax - qx, ady = ay - qy, bdx = bx - qx, bdy = by - qy, cdx = cx - qx,
                                      cdy = cy - qy;
                    const long double ad = adx * adx + ady * ady, bd = bdx * bdx + bdy * bdy,
                                      cd = cdx * cdx + cdy * cdy;
                    const long double det =
                        adx * (bdy * cd - bd * cdy) - ady * (bdx * cd - bd * cdx) + ad * (bdx * cdy - bdy * cdx);
                    const long double scale = std::fabs(adx) * (std::fabs(bdy * cd) + std::fabs(bd * cdy)) +
                                              std::fabs(ady) * (std::fabs(bdx * cd) + std::fabs(bd * cdx)) +
                                              ad * (std::fabs(bdx * cdy) + std::fabs(bdy * cdx));
                    if (det > 1e-6L * scale)
                        ++violations;
                }
            }
        }
    }
    EXPECT_EQ(violations, 0);
}

std::vector<double> hexagonalLattice(int nx, int ny, double pitch)
{
    std::vector<double> p;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            p.push_back(i * pitch + (j % 2) * pitch / 2);
            p.push_back(j * pitch * std::sqrt(3.0) / 2);
        }
    return p;
}

TEST(Delaunay, SmallPointSets)
{
    struct Case
    {
        const char* name;
        std::vector<double> xy;
        std::size_t triangles;
        std::vector<bool> border;
    };
    const Case cases[] = {
        {"empty", {}, 0, {}},
        {"one point", {1, 2}, 0, {true}},
        {"two points", {0, 0, 3, 1}, 0, {true, true}},
        {"three collinear", {0, 0, 1, 1, 2, 2}, 0, {true, true, true}},
        {"five collinear with a repeat", {0, 0, 2, 0, 1, 0, 2, 0, 3, 0}, 0, {true, true, true, true, true}},
        {"triangle", {0, 0, 10, 0, 0, 10}, 1, {true, true, true}},
        {"odd value ignored", {0, 0, 10, 0, 0, 10, 7}, 1, {true, true, true}},
        {"square (co-circular)", {0, 0, 1, 0, 1, 1, 0, 1}, 2, {true, true, true, true}},
        {"inner point", {0, 0, 10, 0, 5, 9, 5, 3}, 3, {true, true, true, false}},
        {"repeat of the inner point", {0, 0, 10, 0, 5, 9, 5, 3, 5, 3}, 3, {true, true, true, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qv::Delaunay d;
        const Triangles tris = d.Compute(c.xy);
        EXPECT_EQ(tris.size(), c.triangles);
        EXPECT_EQ(d.m_siteisonborder, c.border);
        if (!tris.empty()) {
            std::vector<double> even(c.xy.begin(), c.xy.begin() + 2 * (c.xy.size() / 2));
            for (const auto& t : tris)
                EXPECT_GT(cross(even, t[0], t[1], t[2]), 0);
        }
    }
}

TEST(Delaunay, RepeatedPointsKeepTheFirstIndex)
{
    const std::vector<double> xy = {0, 0, 4, 0, 4, 0, 0, 4, 0, 0, 4, 4};
    qv::Delaunay d;
    const Triangles tris = d.Compute(xy);
    ASSERT_EQ(tris.size(), 2u);
    std::set<int> used;
    for (const auto& t : tris)
        used.insert(t.begin(), t.end());
    EXPECT_EQ(used, (std::set<int> {0, 1, 3, 5}));
}

TEST(Delaunay, RandomPointsAreDelaunay)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1000.0);
    std::vector<double> xy(20000);
    for (double& v : xy)
        v = u(rng);
    qv::Delaunay d;
    const Triangles tris = d.Compute(xy);
    expectDelaunay(xy, tris);
    const int hull = static_cast<int>(std::count(d.m_siteisonborder.begin(), d.m_siteisonborder.end(), true));
    EXPECT_EQ(static_cast<int>(tris.size()), 2 * 10000 - 2 - hull);
}

TEST(Delaunay, LatticesAreDelaunay)
{
    struct Case
    {
        const char* name;
        std::vector<double> xy;
        std::size_t triangles;
    };
    std::vector<double> square;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 50; ++x) {
            square.push_back(x);
            square.push_back(y);
        }
    std::vector<double> shifted = hexagonalLattice(40, 40, 4.0);
    for (double& v : shifted)
        v += 1e6;
    std::vector<double> tiny = hexagonalLattice(20, 20, 4e-9);
    std::vector<double> circle;
    for (int k = 0; k < 100; ++k) {
        circle.push_back(300 + 50 * std::cos(2 * M_PI * k / 100));
        circle.push_back(200 + 50 * std::sin(2 * M_PI * k / 100));
    }
    const Case cases[] = {
        {"hexagonal 100 x 100", hexagonalLattice(100, 100, 4.0), 2 * 99 * 99 + 98},
        {"hexagonal at a nanometre pitch", tiny, 2 * 19 * 19 + 18},
        {"regular 100-gon", circle, 98},
        {"hexagonal far from the origin", shifted, 2 * 39 * 39 + 38},
        {"square pixels, every cell co-circular", square, 2 * 49 * 59},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qv::Delaunay d;
        const Triangles tris = d.Compute(c.xy);
        EXPECT_EQ(tris.size(), c.triangles);
        expectDelaunay(c.xy, tris);
    }
}

struct TriangulateRecords
{
    triangulateio in {};
    triangulateio out {};
    explicit TriangulateRecords(const std::vector<double>& xy)
    {
        in.numberofpoints = static_cast<int>(xy.size() / 2);
        in.pointlist = static_cast<REAL*>(std::malloc(std::max<std::size_t>(1, xy.size()) * sizeof(REAL)));
        std::copy(xy.begin(), xy.end(), in.pointlist);
    }
    ~TriangulateRecords()
    {
        std::free(in.pointlist);
        std::free(out.trianglelist);
        std::free(out.neighborlist);
    }
};

TEST(Triangulate, NeighbourListMatchesSharedSides)
{
    const std::vector<double> xy = hexagonalLattice(12, 9, 4.0);
    TriangulateRecords r(xy);
    triangulate("znNBQ", &r.in, &r.out, nullptr);
    const int nt = r.out.numberoftriangles;
    ASSERT_EQ(nt, 2 * 11 * 8 + 7);
    ASSERT_NE(r.out.neighborlist, nullptr);
    int hullSides = 0;
    for (int t = 0; t < nt; ++t) {
        for (int i = 0; i < 3; ++i) {
            const int a = r.out.trianglelist[3 * t + (i + 1) % 3], b = r.out.trianglelist[3 * t + (i + 2) % 3];
            const int u = r.out.neighborlist[3 * t + i];
            if (u < 0) {
                EXPECT_EQ(u, -1);
                ++hullSides;
                continue;
            }
            ASSERT_LT(u, nt);
            const int* other = r.out.trianglelist + 3 * u;
            EXPECT_EQ(std::count(other, other + 3, a) + std::count(other, other + 3, b), 2);
            EXPECT_EQ(std::count(r.out.neighborlist + 3 * u, r.out.neighborlist + 3 * u + 3, t), 1);
        }
    }
    EXPECT_EQ(hullSides, 2 * 108 - 2 - nt); // Euler: every hull side is one -1 entry
}

TEST(Triangulate, SwitchesSelectTheIndexBaseAndTheNeighbourList)
{
    const std::vector<double> xy = {0, 0, 10, 0, 0, 10};
    struct Case
    {
        const char* switches;
        int firstIndex;
        bool neighbours;
    };
    for (const Case& c : {Case {"znNBQ", 0, true}, Case {"zNBQ", 0, false}, Case {"nNBQ", 1, true}}) {
        SCOPED_TRACE(c.switches);
        TriangulateRecords r(xy);
        triangulate(c.switches, &r.in, &r.out, nullptr);
        ASSERT_EQ(r.out.numberoftriangles, 1);
        EXPECT_EQ(*std::min_element(r.out.trianglelist, r.out.trianglelist + 3), c.firstIndex);
        EXPECT_EQ(r.out.neighborlist != nullptr, c.neighbours);
        if (c.neighbours) {
            EXPECT_EQ(std::count(r.out.neighborlist, r.out.neighborlist + 3, -1), 3);
        }
    }
}

TEST(Triangulate, RefusesBadCalls)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        const char* switches;
        std::vector<double> xy;
        bool nullPoints;
        const char* code;
    };
    const Case cases[] = {
        {"unknown switch", "znNBQv", {0, 0, 1, 0, 0, 1}, false, "TRIANGULATE_ARGS"},
        {"null switches", nullptr, {0, 0, 1, 0, 0, 1}, false, "TRIANGULATE_ARGS"},
        {"points without a list", "znNBQ", {0, 0, 1, 0, 0, 1}, true, "TRIANGULATE_ARGS"},
        {"not a number", "znNBQ", {0, 0, 1, nan, 0, 1}, false, "DELAUNAY_NONFINITE"},
        {"infinite", "znNBQ", {0, 0, 1, 0, HUGE_VAL, 1}, false, "DELAUNAY_NONFINITE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TriangulateRecords r(c.xy);
        if (c.nullPoints) {
            std::free(r.in.pointlist);
            r.in.pointlist = nullptr;
        }
        try {
            triangulate(c.switches, &r.in, &r.out, nullptr);
            ADD_FAILURE() << "no exception";
        } catch (const qv::ProcessingException& e) {
            EXPECT_EQ(e.code(), QString::fromLatin1(c.code));
        }
        EXPECT_EQ(r.out.trianglelist, nullptr);
    }
}

} // namespace
