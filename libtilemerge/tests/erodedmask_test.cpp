/*
 * Checks a filter that turns fibre centres into a mask: it estimates the distance d between
 * centres from their number in the middle of the frame, covers the pixels near each centre and
 * erodes the covered area. Helpers make the point sets, count the middle centres and build the
 * same mask by brute force. The frame tests feed one list of centres to both sides and accept no
 * differing pixel. The cover limit 2.25·d² and the ball radius R·d are cut to integers and both
 * follow from d, so the counting rule steers the whole mask.
 */
#include <libtilemerge/zrvErodedMaskPointSetToImageFilter.h>

#include "fibrebundleframes.h"
#include "tilemergetestutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {
namespace emask {

using FloatSet = itk::PointSet<float, 2u, itk::DefaultStaticMeshTraits<float, 2u, 2u, double, float, float>>;
using ShortSet = itk::PointSet<short, 2u, itk::DefaultStaticMeshTraits<short, 2u, 2u, double, float, short>>;
using UShortSet = itk::PointSet<unsigned short, 2u,
                                itk::DefaultStaticMeshTraits<unsigned short, 2u, 2u, double, float, unsigned short>>;
using UCharFilter = itk::ErodedMaskPointSetToImageFilter<FloatSet, itk::Image<unsigned char, 2u>>;
using ShortFilter = itk::ErodedMaskPointSetToImageFilter<ShortSet, itk::Image<char, 2u>>;
using UShortFilter = itk::ErodedMaskPointSetToImageFilter<UShortSet, itk::Image<char, 2u>>;

// Takes x, y pairs in one flat list and numbers the points from 0 without gaps. The set types
// differ in their pixel type, which is never filled here; their coordinates are double in all
// three.
template <class TSet>
typename TSet::Pointer makeSet(const std::vector<double>& xy)
{
    typename TSet::Pointer set = TSet::New();
    auto points = TSet::PointsContainer::New();
    for (std::size_t i = 0; i < xy.size() / 2; ++i) {
        typename TSet::PointType p;
        p[0] = xy[2 * i];
        p[1] = xy[2 * i + 1];
        points->InsertElement(i, p);
    }
    set->SetPoints(points);
    return set;
}

// Jittered hexagonal centres of the given pitch over a disc, seeded.
std::vector<double> hexDisc(double cx, double cy, double radius, double pitch, unsigned int seed)
{
    std::mt19937 rng(seed);
    std::vector<double> xy;
    // Rows of a hexagonal layout lie pitch · √3 / 2 apart, closer than the columns. A row count
    // that spans the disc is therefore enough for the columns too, and the one extra column on
    // each side makes room for the half-pitch shift.
    const double row = pitch * std::sqrt(3.0) / 2.0;
    const long n = static_cast<long>(radius / row) + 1;
    for (long j = -n; j <= n; ++j)
        for (long i = -n - 1; i <= n + 1; ++i) {
            // Odd rows shift by half a pitch. The bit test also works for negative rows, where a
            // remainder compared with 1 would fail: -1 % 2 is -1.
            const double x = cx + (i + ((j & 1) ? 0.5 : 0.0)) * pitch, y = cy + j * row;
            // The disc test looks at the place before the jitter, so a centre can end slightly
            // outside the radius.
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > radius * radius)
                continue;
            xy.push_back(x + qv::test::detail::uniform(rng, -0.2, 0.2));
            xy.push_back(y + qv::test::detail::uniform(rng, -0.2, 0.2));
        }
    return xy;
}

// Size is in pixels, spacing and origin are physical; the index of a coordinate is (x - ox) / sx.
// The defaults equal what the filter is expected to use when it is given no spacing or origin.
struct Geometry
{
    unsigned long w, h;
    double sx = 1.0, sy = 1.0, ox = 0.0, oy = 0.0;
};

// Centres strictly inside the middle half of both axes, in index units.
std::size_t quarterCount(const std::vector<double>& xy, const Geometry& g)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < xy.size() / 2; ++i) {
        const double c0 = (xy[2 * i] - g.ox) / g.sx, c1 = (xy[2 * i + 1] - g.oy) / g.sy;
        if (c0 < 0 || c1 < 0 || c0 > g.w - 1.0 || c1 > g.h - 1.0)
            continue;
        // For w = 64 the middle runs from 16 to 48 with both ends left out. Dividing by 4.0 keeps
        // the limits exact for sizes that are not multiples of 4.
        if (g.w / 4.0 < c0 && c0 < 3.0 * g.w / 4.0 && g.h / 4.0 < c1 && c1 < 3.0 * g.h / 4.0)
            ++n;
    }
    return n;
}

// The mask by brute force: draw the centres, cover every pixel whose squared distance to a
// drawn centre is at most T, keep the covered pixels whose whole ball (the filter's kernel
// of radius r) lies in the region and is covered.
std::vector<int> referenceMask(const std::vector<double>& xy, const Geometry& g, unsigned int T, unsigned long r)
{
    const long w = static_cast<long>(g.w), h = static_cast<long>(g.h);
    std::vector<char> drawn(w * h, 0), covered(w * h, 0);
    for (std::size_t i = 0; i < xy.size() / 2; ++i) {
        const double c0 = (xy[2 * i] - g.ox) / g.sx, c1 = (xy[2 * i + 1] - g.oy) / g.sy;
        // Centres at exactly 0 or w - 1 are in the frame, and none beyond, so the rounding below
        // cannot leave the array. The negated form also skips a NaN coordinate.
        if (!(c0 >= 0 && c1 >= 0 && c0 <= w - 1.0 && c1 <= h - 1.0))
            continue;
        // Halves round up, so index 2.5 is drawn at 3. Two centres on the same pixel are drawn
        // once.
        drawn[static_cast<long>(std::floor(c1 + 0.5)) * w + static_cast<long>(std::floor(c0 + 0.5))] = 1;
    }
    // The window only has to be large enough, since the squared distance decides: T = 30 gives 5 +
    // 1 = 6, while the farthest covered pixel along an axis is 5 away.
    const long reach = static_cast<long>(std::sqrt(static_cast<double>(T))) + 1;
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            if (!drawn[y * w + x])
                continue;
            for (long v = std::max(0L, y - reach); v <= std::min(h - 1, y + reach); ++v)
                for (long u = std::max(0L, x - reach); u <= std::min(w - 1, x + reach); ++u)
                    if (static_cast<unsigned long>((u - x) * (u - x) + (v - y) * (v - y)) <= T)
                        covered[v * w + u] = 1;
        }
    // The ball comes from the filter's own kernel type, because the rim of a discrete disc depends
    // on how it is defined, and a single rim pixel would show up as a difference.
    UCharFilter::StructuringElementType ball;
    UCharFilter::StructuringElementType::SizeType radius;
    radius.Fill(r);
    ball.SetRadius(radius);
    ball.CreateStructuringElement();
    std::vector<std::pair<long, long>> offsets;
    for (unsigned int k = 0; k < ball.Size(); ++k)
        if (ball[k])
            offsets.emplace_back(ball.GetOffset(k)[0], ball.GetOffset(k)[1]);
    // The result goes to its own array: the erosion must read the cover as it was drawn, not
    // neighbours that are already eroded.
    std::vector<int> mask(w * h, 0);
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            if (!covered[y * w + x])
                continue;
            bool keep = true;
            for (const auto& o : offsets) {
                const long u = x + o.first, v = y + o.second;
                // A place outside the frame counts as uncovered, so the mask is also cleared along
                // the frame's border wherever the ball sticks out.
                if (u < 0 || v < 0 || u >= w || v >= h || !covered[v * w + u]) {
                    keep = false;
                    break;
                }
            }
            mask[y * w + x] = keep ? 1 : 0;
        }
    return mask;
}

// Runs the filter on a fresh point set. The const is stripped from the input type because the set
// has to be created and filled first. With setGeometry false g is ignored and the filter has to
// find its size from the points.
template <class TFilter>
typename TFilter::Pointer runFilter(const std::vector<double>& xy, const Geometry& g, double R, bool setGeometry)
{
    using Set = typename std::remove_const<typename TFilter::InputPointSetType>::type;
    typename TFilter::Pointer f = TFilter::New();
    f->SetInput(makeSet<Set>(xy));
    if (setGeometry) {
        typename TFilter::OutputImageType::SizeType size = {{g.w, g.h}};
        f->SetSize(size);
        double spacing[2] = {g.sx, g.sy}, origin[2] = {g.ox, g.oy};
        f->SetSpacing(spacing);
        f->SetOrigin(origin);
    }
    f->SetErosionRadius(R);
    f->UpdateLargestPossibleRegion();
    return f;
}

// Reduces the image to 1 for the inside value and 0 for zero. Anything else becomes -1, which a
// reference of zeros and ones can never match. The order is that of the buffer, x fastest, as in
// referenceMask.
template <class TImage>
std::vector<int> maskOf(const TImage* im, int inside)
{
    const auto n = im->GetBufferedRegion().GetNumberOfPixels();
    std::vector<int> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = im->GetBufferPointer()[i] == inside ? 1 : (im->GetBufferPointer()[i] == 0 ? 0 : -1);
    return v;
}

// Reads b at each index of a, so b must be at least as long; the callers pass two masks of the
// same frame.
std::size_t countDiff(const std::vector<int>& a, const std::vector<int>& b)
{
    std::size_t d = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        d += a[i] != b[i];
    return d;
}

// 576 × 576 with exactly 7000 centres in the middle: the hexagonal layout of a real bundle,
// thinned at the middle's border.
TEST(ErodedMaskPointSetToImageFilter, LargeFrameSizes)
{
    const Geometry g {576, 576, 0.9, 0.9, 0.0, 0.0};
    // At a pitch of 3.69 pixels the middle, 288 pixels wide, holds about 288² / (3.69² · √3 / 2) ≈
    // 7034 centres, a few more than needed. The factor 0.9 turns pixels into physical units.
    std::vector<double> xy = hexDisc(287.5 * 0.9, 287.5 * 0.9, 250.0 * 0.9, 3.69 * 0.9, 7);
    // Drop the middle's outermost centres until 7000 remain there.
    std::vector<std::pair<double, std::size_t>> middle;
    for (std::size_t i = 0; i < xy.size() / 2; ++i) {
        const double c0 = xy[2 * i] / 0.9, c1 = xy[2 * i + 1] / 0.9;
        if (144 < c0 && c0 < 432 && 144 < c1 && c1 < 432)
            middle.emplace_back(std::max(std::fabs(c0 - 288), std::fabs(c1 - 288)), i);
    }
    ASSERT_GT(middle.size(), 7000u);
    // The larger of the two axis distances sorts the centres near the middle's border to the end.
    // The index in the pair settles ties, so the same centres are dropped on each run.
    std::sort(middle.begin(), middle.end());
    std::vector<char> drop(xy.size() / 2, 0);
    for (std::size_t k = 7000; k < middle.size(); ++k)
        drop[middle[k].second] = 1;
    std::vector<double> kept;
    for (std::size_t i = 0; i < xy.size() / 2; ++i)
        if (!drop[i])
            kept.insert(kept.end(), {xy[2 * i], xy[2 * i + 1]});
    // Counted again with the shared rule, since the expected d below holds for exactly this
    // number.
    ASSERT_EQ(quarterCount(kept, g), 7000u);

    auto f = runFilter<UCharFilter>(kept, g, 1.5, true);
    const double d = f->GetComputedPixInterCore();
    // 576 · 576 / (3.4641 · 7000) = 13.68, so d = 3.699. The cover limit is 2.25 · 13.68 = 30.78,
    // cut to 30, and the ball radius 1.5 · 3.699 = 5.55, cut to 5.
    EXPECT_NEAR(d, std::sqrt(576.0 * 576.0 / (3.4641016151377544 * 7000)), 1e-12);
    EXPECT_NEAR(d, 3.699, 1e-3);
    EXPECT_EQ(static_cast<unsigned int>(2.25 * d * d), 30u);
    EXPECT_EQ(static_cast<unsigned long>(1.5 * d), 5u);
    const auto* out = f->GetOutput();
    EXPECT_EQ(out->GetLargestPossibleRegion().GetSize(0), 576u);
    EXPECT_EQ(out->GetLargestPossibleRegion().GetIndex(0), 0);
    EXPECT_EQ(out->GetBufferedRegion(), out->GetLargestPossibleRegion());
    EXPECT_DOUBLE_EQ(out->GetSpacing()[0], 0.9);
    EXPECT_EQ(countDiff(maskOf(out, 1), referenceMask(kept, g, 30, 5)), 0u);
}

// 400 × 400 with 300 centres in the middle, on every instance; inside value 255 on the
// 8-bit instance.
TEST(ErodedMaskPointSetToImageFilter, SparseFrameOnEveryInstance)
{
    const Geometry g {400, 400, 1.0, 1.0, 3.0, -2.0};
    // In index units the grid runs from 104 to 286 in x and from 104 to 294 in y, so a jitter of 1
    // keeps all 300 centres between 100 and 300, the limits of the middle.
    std::vector<double> xy;
    std::mt19937 rng(11);
    // 300 centres on a jittered 15 × 20 grid in the middle, a ring of centres around it.
    for (int j = 0; j < 20; ++j)
        for (int i = 0; i < 15; ++i)
            xy.insert(xy.end(), {3.0 + 104 + i * 13.0 + qv::test::detail::uniform(rng, -1, 1),
                                 -2.0 + 104 + j * 10.0 + qv::test::detail::uniform(rng, -1, 1)});
    // At any angle one coordinate of the ring is at least 170 / √2 ≈ 120 from the centre, beyond
    // the middle's half width of 100. These centres are drawn but not counted, so they change the
    // mask and leave d alone.
    for (int k = 0; k < 60; ++k) {
        const double a = k * 2 * 3.141592653589793 / 60;
        xy.insert(xy.end(), {3.0 + 200 + 170 * std::cos(a), -2.0 + 200 + 170 * std::sin(a)});
    }
    ASSERT_EQ(quarterCount(xy, g), 300u);
    const double d = std::sqrt(400.0 * 400.0 / (3.4641016151377544 * 300));
    EXPECT_NEAR(d, 12.408, 1e-3);
    EXPECT_EQ(static_cast<unsigned int>(2.25 * d * d), 346u);
    EXPECT_EQ(static_cast<unsigned long>(1.5 * d), 18u);
    const auto reference = referenceMask(xy, g, 346, 18);

    // Set up by hand instead of through runFilter so that the erosion radius and spacing stay
    // unset: the mask must still match the reference for 1.5 and 1.
    UCharFilter::Pointer u = UCharFilter::New();
    u->SetInput(makeSet<FloatSet>(xy));
    UCharFilter::OutputImageType::SizeType size = {{400, 400}};
    u->SetSize(size);
    double origin[2] = {3.0, -2.0};
    u->SetOrigin(origin);
    // The value 255 fits this instance's unsigned char output; the other two write char, which
    // cannot hold it where char is signed.
    u->SetInsideValue(255);
    u->UpdateLargestPossibleRegion();
    EXPECT_NEAR(u->GetComputedPixInterCore(), d, 1e-12);
    EXPECT_EQ(countDiff(maskOf(u->GetOutput(), 255), reference), 0u); // -1 marks any third value
    EXPECT_DOUBLE_EQ(u->GetOutput()->GetOrigin()[1], -2.0);

    auto s = runFilter<ShortFilter>(xy, g, 1.5, true);
    EXPECT_NEAR(s->GetComputedPixInterCore(), d, 1e-12);
    EXPECT_EQ(countDiff(maskOf(s->GetOutput(), 1), reference), 0u);
    auto us = runFilter<UShortFilter>(xy, g, 1.5, true);
    EXPECT_EQ(countDiff(maskOf(us->GetOutput(), 1), reference), 0u);
}

TEST(ErodedMaskPointSetToImageFilter, GeometryFromThePoints)
{
    // No size, spacing or origin: the extent of the points from 100 to 300 gives a 200 × 200
    // mask at origin 0, spacing 1, so centres beyond 199 are neither drawn nor counted.
    std::vector<double> xy = hexDisc(200.0, 200.0, 141.0, 6.0, 3);
    // The disc reaches from about 59 to 341. The two corner points fix the extent at exactly 100
    // to 300 whatever the jitter does, and the clipping below removes everything beyond.
    xy.insert(xy.end(), {100.0, 100.0, 300.0, 300.0});
    std::vector<double> clipped;
    for (std::size_t i = 0; i < xy.size() / 2; ++i)
        if (xy[2 * i] >= 100 && xy[2 * i] <= 300 && xy[2 * i + 1] >= 100 && xy[2 * i + 1] <= 300)
            clipped.insert(clipped.end(), {xy[2 * i], xy[2 * i + 1]});
    const Geometry g {200, 200};
    auto f = runFilter<ShortFilter>(clipped, g, 1.0, false);
    const auto* out = f->GetOutput();
    EXPECT_EQ(out->GetLargestPossibleRegion().GetSize(0), 200u);
    EXPECT_EQ(out->GetLargestPossibleRegion().GetSize(1), 200u);
    EXPECT_DOUBLE_EQ(out->GetOrigin()[0], 0.0);
    EXPECT_DOUBLE_EQ(out->GetSpacing()[0], 1.0);
    // The middle of this mask is 50 to 150 while the points start at 100, so only one corner of it
    // holds centres, roughly 80. That makes d about 12, twice the pitch of 6.
    const std::size_t n = quarterCount(clipped, g);
    const double d = std::sqrt(200.0 * 200.0 / (3.4641016151377544 * n));
    EXPECT_NEAR(f->GetComputedPixInterCore(), d, 1e-12);
    EXPECT_EQ(countDiff(maskOf(out, 1), referenceMask(clipped, g, static_cast<unsigned int>(2.25 * d * d),
                                                      static_cast<unsigned long>(d))),
              0u);
}

TEST(ErodedMaskPointSetToImageFilter, SpacingWithoutOriginAndTheCountRule)
{
    // Spacing (2, 2): the centre at (5, 5) is index (2.5, 2.5), drawn at (3, 3); the one at
    // (−0.4, 4) is skipped. Centres exactly on the middle's edges are drawn, not counted.
    const Geometry g {64, 64, 2.0, 2.0};
    std::vector<double> xy = hexDisc(64.0, 64.0, 62.0, 9.0, 5);
    // The last four points have the indices (16, 32), (48, 32), (32, 16) and (32, 48). They must
    // stay at the end of the list, because the onEdge loop picks them by position.
    xy.insert(xy.end(), {5.0, 5.0, -0.4, 4.0, 32.0, 64.0, 96.0, 64.0, 64.0, 32.0, 64.0, 96.0});
    UCharFilter::Pointer f = UCharFilter::New();
    f->SetInput(makeSet<FloatSet>(xy));
    UCharFilter::OutputImageType::SizeType size = {{64, 64}};
    f->SetSize(size);
    double spacing[2] = {2.0, 2.0};
    f->SetSpacing(spacing);
    f->SetErosionRadius(1.0);
    f->UpdateLargestPossibleRegion();
    const std::size_t n = quarterCount(xy, g);
    std::size_t onEdge = 0;
    for (std::size_t i = xy.size() / 2 - 4; i < xy.size() / 2; ++i)
        onEdge += (xy[2 * i] / 2 > 16 && xy[2 * i] / 2 < 48 && xy[2 * i + 1] / 2 > 16 && xy[2 * i + 1] / 2 < 48);
    // If the limits were inclusive, these four would raise n and so lower d.
    EXPECT_EQ(onEdge, 0u);
    const double d = std::sqrt(64.0 * 64.0 / (3.4641016151377544 * n));
    EXPECT_NEAR(f->GetComputedPixInterCore(), d, 1e-12);
    EXPECT_EQ(countDiff(maskOf(f->GetOutput(), 1),
                        referenceMask(xy, g, static_cast<unsigned int>(2.25 * d * d), static_cast<unsigned long>(d))),
              0u);
    EXPECT_DOUBLE_EQ(f->GetOutput()->GetSpacing()[1], 2.0);
    EXPECT_DOUBLE_EQ(f->GetOutput()->GetOrigin()[0], 0.0);
}

TEST(ErodedMaskPointSetToImageFilter, Failures)
{
    const std::string cls = "ErodedMaskPointSetToImageFilter";
    const std::vector<double> xy = hexDisc(50.0, 50.0, 45.0, 5.0, 9);
    struct Case
    {
        double radius;
        bool input;
        const char* text; // nullptr: runs
    };
    // The second row is wrong in both ways and expects the radius text, so the radius is checked
    // before the input. The radius 1.0 itself runs, and NaN is refused like a value that is too
    // small.
    const Case cases[] = {
        {0.999, true, "Please provide a ErosionRadius > 1.0"},
        {0.5, false, "Please provide a ErosionRadius > 1.0"},
        {std::numeric_limits<double>::quiet_NaN(), true, "Please provide a ErosionRadius > 1.0"},
        {1.5, false, "Input 0 is not present"},
        {1.0, true, nullptr},
    };
    for (const Case& c : cases) {
        ShortFilter::Pointer f = ShortFilter::New();
        if (c.input)
            f->SetInput(makeSet<ShortSet>(xy));
        ShortFilter::OutputImageType::SizeType size = {{100, 100}};
        f->SetSize(size);
        // The setter is called outside the check: these radii are refused on update, not when they
        // are set.
        f->SetErosionRadius(c.radius);
        if (c.text)
            qv::test::expectItkError([&] { f->UpdateLargestPossibleRegion(); }, cls, c.text);
        else
            EXPECT_NO_THROW(f->UpdateLargestPossibleRegion());
    }
    // No centre strictly inside the middle half: the distance cannot be estimated.
    for (const std::vector<double>& points : {std::vector<double> {}, std::vector<double> {5.0, 5.0, 25.0, 50.0}}) {
        // With 100 pixels the middle starts at 25, so the point (25, 50) lies on its edge and the
        // second set counts as empty, just like the first.
        ShortFilter::Pointer f = ShortFilter::New();
        f->SetInput(makeSet<ShortSet>(points));
        ShortFilter::OutputImageType::SizeType size = {{100, 100}};
        f->SetSize(size);
        qv::test::expectItkError([&] { f->UpdateLargestPossibleRegion(); }, cls,
                                 "No fibre centre lies inside the middle half of the mask region: the inter-core "
                                 "distance cannot be estimated");
    }
}

TEST(ErodedMaskPointSetToImageFilter, SettingsAndDefaults)
{
    UShortFilter::Pointer f = UShortFilter::New();
    EXPECT_STREQ(f->GetNameOfClass(), "ErodedMaskPointSetToImageFilter");
    EXPECT_EQ(f->GetErosionRadius(), 1.5);
    EXPECT_EQ(f->GetInsideValue(), 1);
    EXPECT_EQ(f->GetOutsideValue(), 0);
    const auto t = f->GetMTime();
    // Setting the value already held must not make the filter look changed, or the next update
    // would run again for nothing.
    f->SetErosionRadius(1.5);
    EXPECT_EQ(f->GetMTime(), t);
    f->SetErosionRadius(2.0);
    EXPECT_GT(f->GetMTime(), t);
}

} // namespace emask
} // namespace
