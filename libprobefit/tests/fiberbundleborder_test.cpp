/*
 * Exercises the steps that find the bundle's border, each called directly on synthetic data:
 * picking a peak in a profile, searching along a ray, casting rays over a range of angles,
 * computing the centre of gravity and the edge image, and fitting circles and ellipses. Edge
 * images hold -1000 outside the searched ring, and the peak search must not take that mark for a
 * real trough. Point meshes are in pixels while the expected radius is in physical units, so the
 * circle fit has to go through the image spacing.
 */
#include "bundleframes.h"

#include <libbasics/processingexception.h>
#include <libprobefit/fiberbundleboundingboxfilter.h>

#include <expectthrown.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

using Filter = qv::FiberBundleBoundingBoxFilter<float>;
using RealImage = Filter::RealImageType;
using Point = Filter::PointType;

RealImage::Pointer edgeImage(unsigned w, unsigned h, const std::function<double(long, long)>& value)
{
    RealImage::Pointer image = RealImage::New();
    RealImage::RegionType region;
    region.SetSize(0, w);
    region.SetSize(1, h);
    image->SetRegions(region);
    image->Allocate();
    for (long y = 0; y < long(h); ++y)
        for (long x = 0; x < long(w); ++x)
            image->GetBufferPointer()[y * long(w) + x] = value(x, y);
    return image;
}

Point pt(double x, double y)
{
    Point p;
    p[0] = x;
    p[1] = y;
    return p;
}

// Ids count up from 0 in list order, and equal points stay separate entries, which the test
// without pair votes relies on.
Filter::MeshType::Pointer meshOf(const std::vector<Point>& points)
{
    Filter::MeshType::Pointer mesh = Filter::MeshType::New();
    for (std::size_t k = 0; k < points.size(); ++k)
        mesh->SetPoint(k, points[k]);
    return mesh;
}

itk::Image<float, 2>::Pointer blankInput(unsigned w, unsigned h, double sx, double sy)
{
    auto image = itk::Image<float, 2>::New();
    itk::Image<float, 2>::RegionType region;
    region.SetSize(0, w);
    region.SetSize(1, h);
    image->SetRegions(region);
    image->Allocate(true);
    image->SetSpacing(std::vector<double> {sx, sy}.data());
    return image;
}

TEST(FiberBundleBorder, PeakSelection)
{
    struct Case
    {
        const char* name;
        std::vector<double> v;
        // Samples looked at on either side of a peak: with 1, the peak 3 in {-10, 0, 1, 3, 0} does
        // not see the -10.
        std::uint32_t minSearchDist;
        // With 0.5, a trough of -10 rejects a peak of 3, since 3 * 0.5 = 1.5 is below 10, and lets
        // 30 pass, since 15 is above it.
        double minFrac;
        int index;
    };
    // The -1000 row holds the mark for samples outside the ring: the peak beside it still counts.
    // A profile that rises up to its end yields its last sample, which the rays into the corner
    // below depend on.
    const Case cases[] = {
        {"empty profile", {}, 2, 0.5, -1},
        {"rising to the last sample", {1, 2, 3, 4}, 2, 0.5, 3},
        {"peak not twice the trough's depth", {-10, 3, 0}, 2, 0.5, -1},
        {"peak more than twice the trough's depth", {-10, 30, 0}, 2, 0.5, 1},
        {"window reaching outside the ring", {-1000, 3, 0}, 2, 0.0, 1},
        {"trough beyond the window", {-10, 0, 1, 3, 0}, 1, 0.5, 3},
        {"equal peaks: the later one", {0, 5, 0, 5, 0}, 1, 0.5, 3},
        {"plateau is no strict maximum", {0, 5, 5, 0}, 1, 0.5, -1},
        {"lower later peak", {0, 7, 0, 5, 0}, 1, 0.5, 1},
        {"negative peak against itself", {-2, -1, -2}, 0, 0.5, -1},
    };
    auto filter = Filter::New();
    for (const Case& c : cases)
        EXPECT_EQ(filter->ComputeMaxPosition(c.v, c.minSearchDist, c.minFrac), c.index) << c.name;
}

// Rays read only inside the edge image (the address-sanitizer build checks the corner
// cases) and never in the excluded columns.
TEST(FiberBundleBorder, RaysStayInsideTheImageAndOutOfTheExcludedColumns)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 32 x 24: the last column peaks at row 15, the last row rises to the corner.
    const RealImage::Pointer edges = edgeImage(32, 24, [](long x, long y) {
        // The corner (31, 23) gets 100 - 8 = 92, above the 30 beside it in the last row, so a ray
        // along that row still rises when it ends.
        if (x == 31)
            return 100.0 - std::fabs(double(y) - 15);
        return y == 23 ? double(x) : 0.0;
    });
    // 64 x 16 with 10 excluded columns each side, which hold huge values: a bump at x = 30.
    const RealImage::Pointer bordered = edgeImage(64, 16, [](long x, long) {
        // Columns 10 to 53 are searched. A read outside them would bring in 1e6 and outweigh the
        // bump of 5.
        if (x < 10 || x >= 54)
            return 1e6;
        return x == 30 ? 5.0 : (x == 29 || x == 31 ? 2.0 : 0.0);
    });
    struct Case
    {
        const char* name;
        const RealImage* image;
        unsigned border;
        Point start, end;
        bool found;
        Point at;
    };
    // The diagonal has direction (15, 20) / 25 = (0.6, 0.8) and meets the corner after 20 units:
    // 19 + 12 = 31 and 7 + 16 = 23. An end point outside the image shortens the ray, whereas a
    // start point outside it, even by 0.01, means no result. The ray to the right covers columns
    // 40 to 53, which are flat, and finds nothing.
    const Case cases[] = {
        {"along the last column", edges, 0, pt(31, 2), pt(31, 60), true, pt(31, 15)},
        {"start beyond the last column", edges, 0, pt(31.01, 2), pt(31, 60), false, pt(0, 0)},
        {"along the last row into the corner", edges, 0, pt(2, 23), pt(100, 23), true, pt(31, 23)},
        {"diagonal into the corner", edges, 0, pt(19, 7), pt(34, 27), true, pt(31, 23)},
        {"start below the last row", edges, 0, pt(5, 23.5), pt(5, 0), false, pt(0, 0)},
        {"start not a number", edges, 0, pt(nan, 3), pt(10, 3), false, pt(0, 0)},
        {"clipped at the left excluded columns", bordered, 10, pt(40, 8), pt(-100, 8), true, pt(30, 8)},
        {"clipped at the right excluded columns", bordered, 10, pt(40, 8), pt(200, 8), false, pt(0, 0)},
        {"start in the excluded columns", bordered, 10, pt(5, 8), pt(-50, 8), false, pt(0, 0)},
        {"vertical ray in the excluded columns", bordered, 10, pt(5, 2), pt(5, 40), false, pt(0, 0)},
        {"start on the last searched column", bordered, 10, pt(53, 8), pt(-100, 8), true, pt(30, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new filter copies settings from the process-wide centring record, so the values this
        // search is tested with are set explicitly.
        auto filter = Filter::New();
        filter->SetBorderWidth(c.border);
        filter->SetMinSearchDistance(3);
        filter->SetMinAmplitudeFraction(0.5);
        Point at = pt(-1, -1);
        ASSERT_EQ(filter->ComputeMaxAlongLine(c.image, c.start, c.end, at), c.found);
        if (c.found) {
            EXPECT_NEAR(at[0], c.at[0], 1e-9);
            EXPECT_NEAR(at[1], c.at[1], 1e-9);
        }
    }
}

TEST(FiberBundleBorder, RaysOfEveryAngleOnBothSides)
{
    // A ring of radius 50 around (100, 80), -1000 outside [20, 80].
    const RealImage::Pointer ring = edgeImage(200, 160, [](long x, long y) {
        const double r = std::hypot(double(x) - 100, double(y) - 80);
        return r < 20 || r > 80 ? -1000.0 : std::exp(-(r - 50) * (r - 50) / 8);
    });
    struct Case
    {
        double start, end, step;
        std::size_t points;
    };
    // Each angle sends two opposite rays. From 0.0 to 0.29 in steps of 0.1 the angles are 0.0, 0.1
    // and 0.2, hence 6 points; equal ends still give one angle, and a start beyond the end gives
    // none.
    const Case cases[] = {{0.0, 0.29, 0.1, 6}, {0.4, 0.4, 0.1, 2}, {1.0, 0.5, 0.1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " .. " << c.end);
        auto filter = Filter::New();
        filter->SetBorderWidth(0);
        filter->SetInnerRadius(20);
        filter->SetOuterRadius(80);
        filter->SetAngleStart(c.start);
        filter->SetAngleEnd(c.end);
        filter->SetAngleStep(c.step);
        const Filter::MeshType::Pointer points = filter->ComputePoints(ring, pt(100, 80));
        ASSERT_EQ(points->GetNumberOfPoints(), c.points);
        for (std::size_t k = 0; k < c.points; ++k) {
            const Point p = points->GetPoint(k);
            EXPECT_NEAR(std::hypot(p[0] - 100, p[1] - 80), 50, 1.0);
            // Points come in pairs, the odd one on the opposite side. For k = 3 in the first case
            // theta is 0.1 + pi, which the remainder brings to about -3.04, within the range of
            // atan2.
            const double theta = c.start + double(k / 2) * c.step + (k % 2) * M_PI;
            EXPECT_NEAR(std::atan2(p[1] - 80, p[0] - 100), std::remainder(theta, 2 * M_PI), 1e-9);
        }
    }
}

TEST(FiberBundleBorder, CentreOfGravityAndEdgeImageOfAnOffCentreDisc)
{
    qv::test::BundleFrameSpec spec;
    spec.width = 200;
    spec.height = 160;
    spec.cx = 90.25;
    spec.cy = 70.5;
    spec.ax = spec.ay = 60;
    auto frame = qv::test::makeBundleFrame<float>(spec);
    auto filter = Filter::New();
    const Point cg = filter->ComputeFirstMoments(frame);
    EXPECT_NEAR(cg[0], spec.cx, 1.0);
    EXPECT_NEAR(cg[1], spec.cy, 1.0);

    filter->SetExpectedRadius(60);
    filter->SetInnerRadius(15);
    filter->SetOuterRadius(75);
    // The radii are measured around the centre passed in, so the moments have to be computed
    // first.
    const RealImage::Pointer edges = filter->ComputeGradientImage(frame, cg);
    ASSERT_EQ(edges->GetBufferedRegion().GetSize(), frame->GetBufferedRegion().GetSize());
    auto at = [&](long x, long y) { return edges->GetBufferPointer()[y * 200 + x]; };
    EXPECT_EQ(at(90, 70), -1000.0);  // inside the inner radius
    EXPECT_EQ(at(199, 70), -1000.0); // beyond the outer radius
    // Along the row through the centre, the strongest response sits on the disc's edge.
    long best = 110;
    // The scan stays in the ring: column 110 is 19.75 from the centre and column 165 is 74.75,
    // between the radii 15 and 75. The edge is expected at 90.25 + 60 = 150.25.
    for (long x = 110; x < 166; ++x)
        if (at(x, 70) > at(best, 70))
            best = x;
    EXPECT_NEAR(double(best), spec.cx + spec.ax, 2.0);
    EXPECT_GT(at(best, 70), 0.0);

    auto empty = itk::Image<float, 2>::New();
    itk::Image<float, 2>::RegionType none;
    none.SetSize(0, 0);
    none.SetSize(1, 5);
    empty->SetRegions(none);
    empty->Allocate();
    qv::test::expectThrown<qv::ProcessingException>(
        [&] { filter->ComputeFirstMoments(empty); },
        qv::test::Thrown {QStringLiteral("NODATA"), "No data in the image", qv::IMPROCESS, "calibration.centering"});
}

TEST(FiberBundleFits, CircleFromPairVotes)
{
    struct Case
    {
        const char* name;
        double sx, sy, expected; // spacing, expected radius (physical)
        bool refine;
        double cx, cy, r;   // true circle in physical units
        // With theta at pi / 2 the a axis lies along y: a is the radius over the y spacing, b the
        // radius over the x spacing. Spacing (2, 1) and radius 100 give a = 100 and b = 50.
        double a, b, theta; // expected result (pixels)
        double centreTol;
    };
    const Case cases[] = {
        {"spacing (2, 1), no refinement", 2, 1, 100, false, 200, 100, 100, 100, 50, M_PI / 2, 1.0},
        {"square pixels, no refinement", 1, 1, 40, false, 60.3, 50.7, 40, 40, 40, M_PI / 2, 1.0},
        {"refined radius", 1, 1, 40, true, 60.3, 50.7, 37, 37, 37, M_PI / 2, 0.05},
        {"refined, pixels wider than tall", 1.25, 1, 50, true, 75, 60, 48, 48 / 1.0, 48 / 1.25, M_PI / 2, 0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto filter = Filter::New();
        filter->SetInput(blankInput(200, 200, c.sx, c.sy));
        filter->SetExpectedRadius(c.expected);
        filter->SetRefineRadius(c.refine);
        filter->SetRadiusTolerance(0.2);
        std::vector<Point> points;
        for (int k = 0; k < 60; ++k) {
            const double t = k * 2 * M_PI / 60;
            // Dividing by the spacing turns the physical circle into pixel coordinates, where it
            // is an ellipse if the spacings differ.
            points.push_back(pt((c.cx + c.r * std::cos(t)) / c.sx, (c.cy + c.r * std::sin(t)) / c.sy));
        }
        points.push_back(pt(190, 190)); // an outlier, whose votes fall far from the centre
        qv::EllipseDescription e(0, 0, 0, 0, 0, 0);
        ASSERT_TRUE(filter->FitCircle(meshOf(points), e));
        EXPECT_NEAR(e._center[0], c.cx / c.sx, c.centreTol);
        EXPECT_NEAR(e._center[1], c.cy / c.sy, c.centreTol);
        // Without refinement the axes are just the expected radius over the spacing, exact up to
        // rounding; with it they are measured from the points.
        EXPECT_NEAR(e._a, c.a, c.refine ? 0.05 : 1e-12);
        EXPECT_NEAR(e._b, c.b, c.refine ? 0.05 : 1e-12);
        EXPECT_EQ(e._theta, c.theta);
        // FitCircle reports success by its return value and leaves _valid false, unlike FitEllipse
        // and FitEllipse2.
        EXPECT_FALSE(e._valid);
    }

    // No pair votes: the first cell; an expected radius of 0 cannot make an ellipse.
    auto filter = Filter::New();
    filter->SetInput(blankInput(50, 40, 1, 1));
    filter->SetExpectedRadius(20);
    filter->SetRefineRadius(false);
    qv::EllipseDescription e(0, 0, 0, 0, 0, 0);
    // The points coincide, so the pair gives no direction from which to derive a centre. The call
    // still returns true, so true alone does not mean that a centre was voted for.
    ASSERT_TRUE(filter->FitCircle(meshOf({pt(10, 10), pt(10, 10)}), e));
    EXPECT_EQ(e._center[0], 0.0);
    EXPECT_EQ(e._center[1], 0.0);
    EXPECT_EQ(e._a, 20.0);
    filter->SetExpectedRadius(0);
    qv::test::expectThrown<qv::ProcessingException>(
        [&] {
            filter->FitCircle(meshOf({pt(10, 10), pt(20, 12)}), e);
        },
        qv::test::Thrown {QStringLiteral("ELLIPSEDESC"), "Bad axes lengths"});
}

TEST(FiberBundleFits, EllipseFitsNeedEnoughPointsAndInliers)
{
    // Axis-parallel for both fits: centre (50, 40), semi-axes 30 and 20.
    auto onEllipse = [](int n, double phase) {
        std::vector<Point> points;
        for (int k = 0; k < n; ++k) {
            const double t = phase + k * 2 * M_PI / n;
            points.push_back(pt(50 + 30 * std::cos(t), 40 + 20 * std::sin(t)));
        }
        return points;
    };
    auto filter = Filter::New();
    qv::EllipseDescription untouched(0, 0, 0, 0, 0, 0);
    untouched._a = 7;
    qv::EllipseDescription e = untouched;
    // A general ellipse has five unknowns and an axis-parallel one four, so one point fewer fails
    // and leaves the description alone.
    EXPECT_FALSE(filter->FitEllipse(meshOf(onEllipse(4, 0.1)), e));
    EXPECT_EQ(e._a, 7.0);
    EXPECT_FALSE(filter->FitEllipse2(meshOf(onEllipse(3, 0.1)), e));
    EXPECT_EQ(e._a, 7.0);
    EXPECT_FALSE(filter->FitEllipse(nullptr, e));

    for (bool general : {true, false}) {
        SCOPED_TRACE(general ? "general" : "axis-parallel");
        e = untouched;
        const std::vector<Point> few = onEllipse(general ? 5 : 4, 0.3);
        ASSERT_TRUE(general ? filter->FitEllipse(meshOf(few), e) : filter->FitEllipse2(meshOf(few), e));
        EXPECT_TRUE(e._valid);
        EXPECT_NEAR(e._center[0], 50, 1e-6);
        EXPECT_NEAR(e._center[1], 40, 1e-6);
        EXPECT_NEAR(e._a, 30, 1e-6);
        EXPECT_NEAR(e._b, 20, 1e-6);

        // Half inliers: a fraction equal to the minimum fails, with the ellipse written.
        std::vector<Point> half = onEllipse(12, 0.2);
        // The scattered points have coordinates from 120 to 399, clear of the ellipse, which ends
        // at x = 80 and y = 60. That makes 12 inliers among 24 points, a fraction of exactly 0.5.
        for (int k = 0; k < 12; ++k)
            half.push_back(pt(120 + (97 * k) % 280, 120 + (61 * k) % 280));
        filter->SetMinInlierFraction(0.5);
        e = untouched;
        // A false return has two outcomes: too few points leave e untouched, too few inliers
        // overwrite it. Callers have to check the result before they use e.
        EXPECT_FALSE(general ? filter->FitEllipse(meshOf(half), e) : filter->FitEllipse2(meshOf(half), e));
        EXPECT_NEAR(e._a, 30, 1e-6);
        filter->SetMinInlierFraction(0.49);
        EXPECT_TRUE(general ? filter->FitEllipse(meshOf(half), e) : filter->FitEllipse2(meshOf(half), e));
    }
}

} // namespace
