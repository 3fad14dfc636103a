/*
 * Pins down when a block of an image is refused as background, mostly with values just on either
 * side of a limit. One detector counts dark pixels in the block, the other compares the block's
 * mean with a reference mean and deviation. Both are first built directly with known numbers, then
 * through makeBadBlockDetector, which picks the kind from a flag and takes the reference
 * statistics from the image it is given. The helpers build constant images and paint a counted
 * number of pixels into them, so the expected verdicts follow by hand.
 */
#include <libimagecore/badblockdetector.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using Image = itk::Image<float, 2>;
using Region = itk::ImageRegion<2>;

Image::Pointer image(unsigned w, unsigned h, float value)
{
    auto im = Image::New();
    Region region;
    region.SetSize({{w, h}});
    im->SetRegions(region);
    im->Allocate();
    im->FillBuffer(value);
    return im;
}

Region region(long x, long y, unsigned w, unsigned h)
{
    Region r;
    r.SetIndex({{x, y}});
    r.SetSize({{w, h}});
    return r;
}

// Sets the first n pixels of the region, row by row, to v.
void paint(Image* im, const Region& r, unsigned n, float v)
{
    // Pixel k goes to column k % width and row k / width: 615 pixels in a 64-wide region fill nine
    // rows (576) and 39 pixels of the tenth.
    for (unsigned k = 0; k < n; ++k)
        im->SetPixel({{r.GetIndex(0) + long(k % r.GetSize(0)), r.GetIndex(1) + long(k / r.GetSize(0))}}, v);
}

TEST(ZeroBackgroundBadBlock, ProportionOfBackgroundPixelsAtItsBoundary)
{
    struct Case
    {
        double proportion;
        unsigned background; // of the 4096 pixels of a 64 x 64 region
        bool ok;
    };
    // 0.15 of 4096 is 614.4, so 614 background pixels pass and 615 fail, also when the proportion
    // comes from a float. At 0.5 the limit is exactly 2048, which still passes: the share may
    // equal the proportion but not exceed it.
    const Case cases[] = {
        {0.15, 614, true}, {0.15, 615, false}, {double(0.15f), 614, true}, {double(0.15f), 615, false}, {0.0, 0, true},
        {0.0, 1, false},   {1.0, 4096, true},  {0.5, 2048, true},          {0.5, 2049, false},
    };
    const Region r = region(10, 5, 64, 64);
    for (const Case& c : cases) {
        auto im = image(90, 80, 50.0f);
        paint(im, r, c.background, 0.0f);
        // Background outside the region does not count.
        im->SetPixel({{0, 0}}, 0.0f);
        im->SetPixel({{89, 79}}, 0.0f);
        qv::ZeroBackgroundBadBlockDetector<float> test(c.proportion, 1e-5f);
        EXPECT_EQ(test.ok(im, r), c.ok) << c.proportion << " " << c.background;
    }
}

TEST(ZeroBackgroundBadBlock, BackgroundLevelIsInclusive)
{
    const Region r = region(1, 1, 4, 4);
    // A value equal to the level counts as background, and so does -3, so the comparison is on the
    // signed value and not on its magnitude.
    for (auto level : {std::make_pair(1e-5f, false), std::make_pair(1.1e-5f, true), std::make_pair(-3.0f, false)}) {
        auto im = image(6, 6, 1.0f);
        im->SetPixel({{2, 3}}, level.first);
        qv::ZeroBackgroundBadBlockDetector<float> test(0.0, 1e-5f);
        EXPECT_EQ(test.ok(im, r), level.second) << level.first;
    }
}

TEST(ZeroBackgroundBadBlock, EmptyRegionPasses)
{
    auto im = image(8, 8, 0.0f);
    qv::ZeroBackgroundBadBlockDetector<float> test(0.0, 1e-5f);
    EXPECT_TRUE(test.ok(im, region(2, 2, 0, 5)));
    EXPECT_TRUE(test.ok(im, region(2, 2, 5, 0)));
    // One pixel of the same all-zero image is refused, so the two passes above come from the empty
    // region and not from the pixel values.
    EXPECT_FALSE(test.ok(im, region(2, 2, 1, 1)));
}

TEST(AnyBackgroundBadBlock, RegionMeanAgainstTheReferenceAtItsBoundary)
{
    struct Case
    {
        float regionValue;
        double proportion;
        bool ok;
    };
    // The mean must lie strictly above 100 - proportion * 20, which is 90 for 0.5. For 0.15 the
    // limit is 97 and 97 fails, but 0.15f widened to double is slightly larger, which puts the
    // limit just under 97. There is no upper limit, so 130 passes.
    const Case cases[] = {
        {90.1f, 0.5, true},  {90.0f, 0.5, false},  {89.0f, 0.5, false},
        {130.0f, 0.5, true}, {97.0f, 0.15, false}, {97.0f, double(0.15f), true}, // 3 below: on the limit
    };
    for (const Case& c : cases) {
        auto im = image(20, 20, c.regionValue);
        qv::AnyBackgroundBadBlockDetector<float> test(c.proportion, 100.0, 20.0);
        EXPECT_EQ(test.ok(im, region(3, 4, 8, 6)), c.ok) << c.regionValue << " " << c.proportion;
    }
    // Without deviation only regions brighter than the reference mean pass.
    auto im = image(5, 5, 100.0f);
    EXPECT_FALSE(qv::AnyBackgroundBadBlockDetector<float>(0.5, 100.0, 0.0).ok(im, region(0, 0, 5, 5)));
    im->FillBuffer(100.5f);
    EXPECT_TRUE(qv::AnyBackgroundBadBlockDetector<float>(0.5, 100.0, 0.0).ok(im, region(0, 0, 5, 5)));
}

// A 90 x 60 image: the reference window is 30 x 30 at (30, 15). Inside it a checkerboard
// of 80 and 120 (mean 100, deviation 20); outside it 0, which a wrong window would see.
Image::Pointer referenceImage()
{
    auto im = image(90, 60, 0.0f);
    // The window holds 450 pixels of each value, so the deviation is exactly 20 when divided by
    // the pixel count. Dividing by 899 instead of 900 would give about 20.011, and a block of 90.0
    // would then pass.
    for (long y = 15; y < 45; ++y)
        for (long x = 30; x < 60; ++x)
            im->SetPixel({{x, y}}, (x + y) % 2 ? 80.0f : 120.0f);
    return im;
}

TEST(MakeBadBlockDetector, AnyBackgroundTakesTheCentralWindowsStatistics)
{
    auto im = referenceImage();
    const Region block = region(0, 0, 10, 10);
    const auto test = qv::makeBadBlockDetector<float>(im, false, 0.5f);
    ASSERT_TRUE(dynamic_cast<const qv::AnyBackgroundBadBlockDetector<float>*>(test.get()));
    // The block lies outside the reference window, so repainting it cannot shift the statistics it
    // is judged against.
    for (auto v : {std::make_pair(90.1f, true), std::make_pair(90.0f, false)}) {
        for (long y = 0; y < 10; ++y)
            for (long x = 0; x < 10; ++x)
                im->SetPixel({{x, y}}, v.first);
        EXPECT_EQ(test->ok(im, block), v.second) << v.first;
    }
}

TEST(MakeBadBlockDetector, ConstantImageRefusesItsOwnLevel)
{
    // With no deviation the block mean has to exceed the reference mean. The two blocks differ in
    // pixel count, so rounding in the sums that lifted either mean above 0.3f would show up as a
    // pass.
    auto im = image(64, 64, 0.3f);
    const auto test = qv::makeBadBlockDetector<float>(im, false, 0.15f);
    EXPECT_FALSE(test->ok(im, region(0, 0, 16, 16)));
    EXPECT_FALSE(test->ok(im, region(40, 40, 24, 24)));
}

TEST(MakeBadBlockDetector, ZeroBackgroundCountsPixelsUpToOneHundredThousandth)
{
    auto im = referenceImage();
    const auto test = qv::makeBadBlockDetector<float>(im, true, 0.15f);
    ASSERT_TRUE(dynamic_cast<const qv::ZeroBackgroundBadBlockDetector<float>*>(test.get()));
    EXPECT_TRUE(test->ok(im, region(30, 15, 30, 30)));
    EXPECT_FALSE(test->ok(im, region(0, 0, 30, 30)));
    const Region r = region(0, 0, 64, 64);
    // The detector was made from another image: counting against a fixed level needs no statistics
    // of the image it was built with.
    auto zeros = image(64, 64, 1.0f);
    paint(zeros, r, 614, 1e-5f);
    EXPECT_TRUE(test->ok(zeros, r));
    // Repaints the same 614 pixels and adds one, crossing the limit of 614.4.
    paint(zeros, r, 615, 1e-5f);
    EXPECT_FALSE(test->ok(zeros, r));
}

} // namespace
