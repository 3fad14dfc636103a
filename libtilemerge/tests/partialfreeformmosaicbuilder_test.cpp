/*
 * Tests a mosaic builder that sums point values into one image and point counts into another, then
 * smooths and divides the two to get the mosaic. The helpers turn short lists of points into point
 * sets and hand them to init, which sizes the canvas from their bounds plus a margin; frames are
 * then added and removed by number. Most expected pixels follow from one rule, floor((position −
 * origin) / spacing + 0.5). The tests also follow the per-frame offset flags, which hold for one
 * canvas layout and are lost when the canvas grows.
 */
#include <libtilemerge/zrvpartialfreeformmosaicbuilder.h>

#include <expectthrown.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

namespace ffbuilder {

typedef qv::PartialFreeFormMosaicBuilder<float, double, float> Builder;
typedef Builder::PointSetType PointSet;
typedef Builder::ImageType Image;
typedef Builder::RegionType Region;

struct Pt
{
    double x, y;
    float v;
};

// A point's place in the list becomes its identifier for both position and value, so the two stay
// paired and frames of equal length share the same identifiers.
PointSet::Pointer pointSet(const std::vector<Pt>& pts)
{
    PointSet::Pointer s = PointSet::New();
    for (std::size_t k = 0; k < pts.size(); ++k) {
        PointSet::PointType p;
        p[0] = pts[k].x;
        p[1] = pts[k].y;
        s->SetPoint(k, p);
        s->SetPointData(k, pts[k].v);
    }
    return s;
}

Builder::SpacingType spacing(double sx, double sy)
{
    Builder::SpacingType s;
    s[0] = sx;
    s[1] = sy;
    return s;
}

// init() over the given frames.
void initWith(Builder& b, const std::vector<PointSet::Pointer>& frames, const Builder::SpacingType& sp, int margin = 20)
{
    // The generator refers to the caller's vector, which is a temporary in several tests, so it is
    // valid only while init runs.
    b.init(
        std::uint32_t(frames.size()), [&frames](std::uint32_t j) { return frames[j]; }, sp, margin);
}

// GetPixel does no range check in ITK, so x and y must lie inside the buffered region.
float at(const Image* img, long x, long y)
{
    Image::IndexType i;
    i[0] = x;
    i[1] = y;
    return img->GetPixel(i);
}

Region region(long x, long y, unsigned long w, unsigned long h)
{
    Region r;
    Region::IndexType i;
    i[0] = x;
    i[1] = y;
    Region::SizeType s;
    s[0] = w;
    s[1] = h;
    r.SetIndex(i);
    r.SetSize(s);
    return r;
}

// Exposes the division for the threshold and saturation rules.
struct DivideProbe : Builder
{
    template <class T>
    typename itk::Image<T, 2>::Pointer divide(Image* v, const Image* w) const
    {
        return this->template _divide<T>(v, w);
    }
};

// Builds a single row in which pixel k holds values[k], so results can be read straight from the
// buffer by k.
Image::Pointer image(const std::vector<float>& values)
{
    Image::Pointer img = Image::New();
    img->SetRegions(region(0, 0, values.size(), 1));
    img->Allocate();
    std::copy(values.begin(), values.end(), img->GetBufferPointer());
    return img;
}

} // namespace ffbuilder

TEST(PartialFreeFormMosaicBuilderTest, CanvasAndNearestPixelRule)
{
    ffbuilder::Builder b;
    EXPECT_EQ(b.margin(), 20u);
    EXPECT_EQ(b.sigma(), 1.0);
    // This is the density of a 2-D Gaussian with sigma 1 at distance 3.5, as 3.5² / 2 = 6.125. The
    // comparison is exact, so the builder must arrive at the same double.
    EXPECT_EQ(b.threshold(), std::exp(-6.125) / (2 * 3.141592653589793));

    // init with no frame only sets the margin.
    b.init(0, ffbuilder::Builder::GeneratorType(), ffbuilder::spacing(1, 1), 7);
    EXPECT_EQ(b.margin(), 7u);
    EXPECT_EQ(b.valueImage()->GetLargestPossibleRegion().GetNumberOfPixels(), 0u);
    // An empty generator with frames is the function library's error.
    EXPECT_THROW(b.init(1, ffbuilder::Builder::GeneratorType(), ffbuilder::spacing(1, 1), 7), std::exception);

    // Together the frames span x from -2.25 to 10 and y from 0 to 8, so the canvas has to come
    // from the bounds of both; the first frame alone would miss the lowest x.
    const std::vector<ffbuilder::PointSet::Pointer> frames = {
        ffbuilder::pointSet({{0.0, 0.0, 1.0f}, {10.0, 8.0, 2.0f}, {4.0, 4.0, 4.0f}}),
        ffbuilder::pointSet({{1.25, 1.0, 8.0f}, {-2.25, 4.0, 16.0f}, {4.0, 4.0, 32.0f}}),
    };
    ffbuilder::initWith(b, frames, ffbuilder::spacing(0.5, 2.0));
    const ffbuilder::Image* value = b.valueImage();
    // Origin = min - margin * spacing; size = ceil(extent / spacing + 2 margin).
    EXPECT_EQ(value->GetOrigin()[0], -2.25 - 10.0);
    EXPECT_EQ(value->GetOrigin()[1], 0.0 - 40.0);
    EXPECT_EQ(value->GetLargestPossibleRegion().GetSize()[0], 65u); // 24.5 + 40
    // In y the extent gives 8 / 2 + 40 = 44 with nothing to round up.
    EXPECT_EQ(value->GetLargestPossibleRegion().GetSize()[1], 44u);
    // (1.25 + 12.25) / 0.5 = 27 exactly; (4 + 40) / 2 + 0.5 = 22.5 -> 22; y = 0 and y = 1
    // are half-way between rows 19 and 20, and 20 and 21: the upper ones.
    EXPECT_EQ(ffbuilder::at(value, 25, 20), 1.0f);
    // The row shows the tie rule: (1 + 40) / 2 = 20.5, and adding 0.5 before the floor gives 21.
    EXPECT_EQ(ffbuilder::at(value, 27, 21), 8.0f);
    // Both frames have a point at (4, 4). Its column is (4 + 12.25) / 0.5 = 32.5, which goes up to
    // 33; the values add up there and the weight counts two points.
    EXPECT_EQ(ffbuilder::at(value, 33, 22), 4.0f + 32.0f);
    EXPECT_EQ(ffbuilder::at(b.weightImage(), 33, 22), 2.0f);
    EXPECT_TRUE(b.offsetsAvailable(0));
    EXPECT_TRUE(b.offsetsAvailable(1));

    // Half a pixel below the origin is pixel 0.
    ffbuilder::Builder c;
    ffbuilder::initWith(c, {ffbuilder::pointSet({{0.0, 0.0, 1.0f}})}, ffbuilder::spacing(1, 1), 2);
    // With margin 2 the origin is (-2, -2), so x = -2.5 gives floor(-0.5 + 0.5) = 0. The point
    // still fits, the canvas does not grow, and the frame keeps its offsets.
    c.addFrame(0, ffbuilder::pointSet({{-2.5, -2.0, 5.0f}}));
    EXPECT_EQ(ffbuilder::at(c.valueImage(), 0, 0), 5.0f);
    EXPECT_TRUE(c.offsetsAvailable(0));
}

// Growth on the low side shifts the existing pixels, so an offset recorded earlier would name the
// wrong one. That is why the flag must fall for frame 0 too, though only frame 1 was added.
TEST(PartialFreeFormMosaicBuilderTest, GrowthClearsEveryOffsetFlag)
{
    ffbuilder::Builder b;
    const std::vector<ffbuilder::PointSet::Pointer> frames = {
        ffbuilder::pointSet({{0.0, 0.0, 1.0f}, {5.0, 5.0, 1.0f}}),
        ffbuilder::pointSet({{1.0, 1.0, 2.0f}, {2.0, 2.0, 2.0f}}),
    };
    ffbuilder::initWith(b, frames, ffbuilder::spacing(0.5, 0.5));
    const double originX = b.valueImage()->GetOrigin()[0];
    const auto size = b.valueImage()->GetLargestPossibleRegion().GetSize();
    // Pixel -3 along x: 23 new columns on the low side, the point lands on column 20.
    const double x = originX - 3 * 0.5;
    b.addFrame(1, ffbuilder::pointSet({{x, 1.0, 7.0f}, {2.0, 2.0, 2.0f}}));
    // The 23 columns are the 3 that were missing plus a fresh margin of 20; y needed no room, so
    // its size stays.
    EXPECT_EQ(b.valueImage()->GetLargestPossibleRegion().GetSize()[0], size[0] + 23);
    EXPECT_EQ(b.valueImage()->GetLargestPossibleRegion().GetSize()[1], size[1]);
    EXPECT_EQ(b.weightImage()->GetLargestPossibleRegion(), b.valueImage()->GetLargestPossibleRegion());
    // The index stays at zero after growing to the left; the shift is carried by the origin alone.
    EXPECT_EQ(b.valueImage()->GetLargestPossibleRegion().GetIndex()[0], 0);
    EXPECT_DOUBLE_EQ(b.valueImage()->GetOrigin()[0], originX - 23 * 0.5);
    // The y origin is still 0 − 20 · 0.5 = -10, so the row is floor(11 / 0.5 + 0.5) = 22.
    EXPECT_EQ(ffbuilder::at(b.valueImage(), 20, long(std::floor((1.0 - b.valueImage()->GetOrigin()[1]) / 0.5 + 0.5))),
              7.0f);
    // The old content moved with the origin: frame 0's first point is still at (0, 0).
    EXPECT_EQ(ffbuilder::at(b.valueImage(), 23 + 20, 20), 1.0f);
    EXPECT_FALSE(b.offsetsAvailable(0));
    EXPECT_FALSE(b.offsetsAvailable(1));

    // Without valid offsets removal recomputes the pixels; points of a foreign set that fall
    // off the canvas are skipped.
    b.removeFrame(0, ffbuilder::pointSet({{0.0, 0.0, 1.0f}, {-1e6, 1e9, 3.0f}}));
    // Column 43 is the old column 20 plus the 23 new ones. Frame 0's point was the only one there,
    // so both images return to zero.
    EXPECT_EQ(ffbuilder::at(b.valueImage(), 43, 20), 0.0f);
    EXPECT_EQ(ffbuilder::at(b.weightImage(), 43, 20), 0.0f);
    // Adding inside the grown canvas sets the frame's flag again.
    b.addFrame(0, frames[0]);
    EXPECT_TRUE(b.offsetsAvailable(0));
}

// Values such as 0.1f and 0.7f are rounded in binary, so adding and then subtracting them can
// leave a small residue. The test asks for exact zeros once the last point has left a pixel, hence
// EXPECT_EQ and not a tolerance.
TEST(PartialFreeFormMosaicBuilderTest, RemovalLeavesExactZeros)
{
    const std::vector<ffbuilder::PointSet::Pointer> frames = {
        ffbuilder::pointSet({{0.0, 0.0, 0.1f}, {3.0, 0.0, 1.0f}}),
        ffbuilder::pointSet({{0.0, 0.0, 0.7f}, {3.0, 0.0, 1e7f}}),
    };
    ffbuilder::Builder b;
    ffbuilder::initWith(b, frames, ffbuilder::spacing(1, 1));
    b.removeFrame(0, frames[0]);
    b.removeFrame(1, frames[1]);
    for (long x : {20L, 23L}) {
        EXPECT_EQ(ffbuilder::at(b.valueImage(), x, 20), 0.0f);
        EXPECT_EQ(ffbuilder::at(b.weightImage(), x, 20), 0.0f);
    }
    b.addFrame(1, frames[1]);
    b.removeAllFrames();
    EXPECT_EQ(ffbuilder::at(b.valueImage(), 23, 20), 0.0f);
    // Clearing the frames empties the pixels but keeps the canvas, 3 + 2 · 20 = 43 columns wide.
    EXPECT_EQ(b.valueImage()->GetLargestPossibleRegion().GetSize()[0], 43u);
}

TEST(PartialFreeFormMosaicBuilderTest, SecondInitForgetsTheOldCanvasOffsets)
{
    // The same frame numbers on another canvas: removing them there must clear every pixel.
    const std::vector<ffbuilder::PointSet::Pointer> first = {ffbuilder::pointSet({{0.0, 0.0, 1.0f}, {3.0, 0.0, 2.0f}})};
    const std::vector<ffbuilder::PointSet::Pointer> second = {
        ffbuilder::pointSet({{50.0, 10.0, 1.0f}, {58.0, 12.0, 2.0f}})};
    ffbuilder::Builder b;
    ffbuilder::initWith(b, first, ffbuilder::spacing(1, 1));
    ffbuilder::initWith(b, second, ffbuilder::spacing(1, 1));
    // The second canvas starts at (50 − 20, 10 − 20) = (30, -10), so its points fall on (20, 20)
    // and (28, 22).
    EXPECT_EQ(ffbuilder::at(b.weightImage(), 20, 20), 1.0f);
    EXPECT_EQ(ffbuilder::at(b.weightImage(), 28, 22), 1.0f);
    // On the first canvas the second point of frame 0 was at (23, 20). Offsets kept from there
    // would miss (28, 22) and leave its weight at 1.
    b.removeFrame(0, second[0]);
    EXPECT_EQ(ffbuilder::at(b.weightImage(), 20, 20), 0.0f);
    EXPECT_EQ(ffbuilder::at(b.weightImage(), 28, 22), 0.0f);
}

TEST(PartialFreeFormMosaicBuilderTest, RefusesFramesItWasNotSizedFor)
{
    ffbuilder::Builder b;
    // This init allows for one frame of two points, which sets the limits the calls below go past:
    // a third point, frame number 1 and a null set.
    ffbuilder::initWith(b, {ffbuilder::pointSet({{0.0, 0.0, 1.0f}, {1.0, 0.0, 1.0f}})}, ffbuilder::spacing(1, 1));
    const qv::test::Thrown refused {QStringLiteral("MOSMAKER"), qv::test::MessageMatch::any(), qv::IMPROCESS,
                                    "mosaicing.mosaicmaker"};
    const auto three = ffbuilder::pointSet({{0.0, 0.0, 1.0f}, {1.0, 0.0, 1.0f}, {2.0, 0.0, 1.0f}});
    qv::test::expectThrown<qv::RecoverableException>([&] { b.addFrame(0, three); }, refused);
    qv::test::expectThrown<qv::RecoverableException>([&] { b.removeFrame(0, three); }, refused);
    qv::test::expectThrown<qv::RecoverableException>(
        [&] {
            b.addFrame(1, ffbuilder::pointSet({{0.0, 0.0, 1.0f}}));
        },
        refused);
    qv::test::expectThrown<qv::RecoverableException>([&] { b.addFrame(0, nullptr); }, refused);
    qv::test::expectThrown<qv::RecoverableException>(
        [&] {
            b.init(
                1, [](std::uint32_t) { return ffbuilder::PointSet::Pointer(); }, ffbuilder::spacing(1, 1), 20);
        },
        refused);
    // The weight from the first init is still in place, so neither the refused frames nor the
    // failed second init disturbed the canvas.
    EXPECT_EQ(ffbuilder::at(b.weightImage(), 20, 20), 1.0f);
    // A non-finite position is skipped, on adding and on removing.
    const auto withNan = ffbuilder::pointSet({{std::nan(""), 0.0, 5.0f}, {1.0, 0.0, 2.0f}});
    // Frame 0 is added on top of itself, so (1, 0) now holds 1 + 2 = 3.
    b.addFrame(0, withNan);
    EXPECT_EQ(ffbuilder::at(b.valueImage(), 21, 20), 3.0f);
    b.removeFrame(0, withNan);
    EXPECT_EQ(ffbuilder::at(b.valueImage(), 21, 20), 1.0f);
    // The skipped point has identifier 0, as has the point at (0, 0) from init. Removing the frame
    // must not take that earlier point's pixel down with it.
    EXPECT_EQ(ffbuilder::at(b.weightImage(), 20, 20), 1.0f);
}

TEST(PartialFreeFormMosaicBuilderTest, TightBounds)
{
    ffbuilder::Builder b;
    ffbuilder::initWith(b, {ffbuilder::pointSet({{0.0, 0.0, 1.0f}})}, ffbuilder::spacing(1, 1), 3);
    ffbuilder::Region r = b.computeTightBounds();
    EXPECT_EQ(r, ffbuilder::region(3, 3, 0, 0)); // one pixel: size 0 at its index
    // (2, 1) falls on pixel (5, 4), so the span from (3, 3) covers 3 × 2 pixels and the reported
    // size is (2, 1).
    b.addFrame(0, ffbuilder::pointSet({{2.0, 1.0, 1.0f}}));
    EXPECT_EQ(b.computeTightBounds(), ffbuilder::region(3, 3, 2, 1)); // one less than the span
    const auto size = b.valueImage()->GetLargestPossibleRegion().GetSize();
    b.removeAllFrames();
    // The canvas is 6 × 6, so an empty one reports size zero at (6, 6), just past the last pixel.
    // The index is what tells it from a single occupied pixel, whose size is zero as well.
    EXPECT_EQ(b.computeTightBounds(), ffbuilder::region(long(size[0]), long(size[1]), 0, 0));

    ffbuilder::Builder c;
    ffbuilder::initWith(c, {ffbuilder::pointSet({{0.0, 0.0, 1.0f}, {4.0, 2.0, 1.0f}})}, ffbuilder::spacing(1, 1), 3);
    EXPECT_EQ(c.computeTightBounds(), ffbuilder::region(3, 3, 4, 2));
}

TEST(PartialFreeFormMosaicBuilderTest, MosaicOfAConstantFrame)
{
    // A 7 px pitch lattice of value 5: the normalised convolution gives 5 inside and the
    // outside value far from the points.
    std::vector<ffbuilder::Pt> pts;
    // Odd rows move by half the pitch and rows lie 6.06 apart, close to 7 · √3 / 2, so the lattice
    // is nearly hexagonal: √(3.5² + 6.06²) is about 7 as well.
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            pts.push_back({x * 7.0 + (y % 2) * 3.5, y * 6.06, 5.0f});
    ffbuilder::Builder b;
    ffbuilder::initWith(b, {ffbuilder::pointSet(pts)}, ffbuilder::spacing(1, 1));
    b.setSigma(3.0);
    b.setOutsideValue(-1.0f);
    const ffbuilder::Region whole = b.valueImage()->GetLargestPossibleRegion();
    const ffbuilder::Image::Pointer mosaic = b.buildMosaic<float>(whole);
    ASSERT_EQ(mosaic->GetLargestPossibleRegion().GetSize(), whole.GetSize());
    // The pixel lies at (40, 35), in the middle of the lattice. With equal values the smoothed sum
    // is 5 times the smoothed weight at each pixel, so the uneven weight between points cancels in
    // the division.
    EXPECT_NEAR(ffbuilder::at(mosaic, 60, 55), 5.0f, 1e-4);
    EXPECT_EQ(ffbuilder::at(mosaic, 0, 0), -1.0f);
    const auto shorts = b.buildMosaic<short>(whole);
    EXPECT_EQ(shorts->GetPixel({{60, 55}}), 5);
    EXPECT_EQ(shorts->GetPixel({{0, 0}}), -1);

    // A region partly outside the canvas builds the part inside, placed physically.
    const ffbuilder::Region part = ffbuilder::region(50, 40, 1000, 10);
    const ffbuilder::Image::Pointer cut = b.buildMosaic<float>(part);
    // Of the 1000 columns asked for, those from 50 to the canvas edge remain: 121 − 50 = 71.
    EXPECT_EQ(cut->GetLargestPossibleRegion().GetSize()[0], whole.GetSize()[0] - 50);
    EXPECT_EQ(cut->GetLargestPossibleRegion().GetSize()[1], 10u);
    EXPECT_DOUBLE_EQ(cut->GetOrigin()[0], b.valueImage()->GetOrigin()[0] + 50);

    // A zero size: an image of that size at the region's place, without pixels.
    const ffbuilder::Region tight = ffbuilder::region(long(whole.GetSize()[0]), long(whole.GetSize()[1]), 0, 0);
    const ffbuilder::Image::Pointer empty = b.buildMosaic<float>(tight);
    EXPECT_EQ(empty->GetLargestPossibleRegion().GetNumberOfPixels(), 0u);
    EXPECT_EQ(empty->GetLargestPossibleRegion().GetIndex()[0], 0);
    EXPECT_DOUBLE_EQ(empty->GetOrigin()[0], b.valueImage()->GetOrigin()[0] + double(whole.GetSize()[0]));
    EXPECT_EQ(empty->GetBufferPointer(), nullptr);
    // Non-zero sizes entirely outside: the extraction fails.
    EXPECT_THROW(b.buildMosaic<float>(ffbuilder::region(-100, -100, 10, 10)), itk::ExceptionObject);
}

TEST(PartialFreeFormMosaicBuilderTest, DivisionThresholdAndSaturation)
{
    ffbuilder::DivideProbe probe;
    probe.setOutsideValue(-7.9f);
    const float t = float(probe.threshold());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    {
        auto v = ffbuilder::image({2.0f, 2.0f, 3.0f, 1.0f});
        // The first two weights are neighbouring floats on either side of the limit. The last is
        // NaN, for which no ordered comparison holds, so it must end up as outside too.
        auto w = ffbuilder::image({t, std::nextafter(t, 1.0f), 2.0f, nan});
        auto out = probe.divide<float>(v, w);
        EXPECT_EQ(out->GetBufferPointer()[0], -7.9f); // strictly above only
        EXPECT_EQ(out->GetBufferPointer()[1], 2.0f / std::nextafter(t, 1.0f));
        EXPECT_EQ(out->GetBufferPointer()[2], 1.5f);
        EXPECT_EQ(out->GetBufferPointer()[3], -7.9f);
    }
    {
        auto v = ffbuilder::image({80000.0f, -80000.0f, 5.0f, -5.0f, 1.0f});
        auto w = ffbuilder::image({1.0f, 1.0f, 2.0f, 2.0f, 0.0f});
        // Quotients are clamped to the range of short and rounded by floor(q + 0.5), so 2.5 gives
        // 3 and -2.5 gives -2. The outside value takes another path: -7.9 is cut to -7, where
        // rounding would give -8.
        auto out = probe.divide<short>(v, w);
        const short expected[] = {32767, -32768, 3, -2, -7}; // half up; outside truncated
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(out->GetBufferPointer()[k], expected[k]) << k;
    }
}

} // namespace
