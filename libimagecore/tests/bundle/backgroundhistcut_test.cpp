/*
 * Checks that BackgroundHistCutFilter finds the valley between background and signal in an image
 * histogram, keeps the pixels above that threshold and sets the others to 0. Each case builds a
 * synthetic image, runs the filter through run() or directly, and then reads the output buffer,
 * GetThreshold() or both. The caller creates the filter and holds on to it, because the threshold
 * is read from it after Update. Noisy discs exercise the filter on realistic data, while rows with
 * chosen pixel counts give histograms whose valley can be worked out by hand.
 */
#include "bundleimages.h"
#include "expectthrown.h"

#include <libimagecore/backgroundhistcutfilter.h>

#include <libbasics/processingexception.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv {
namespace {

using FloatImage = itk::Image<float, 2>;
using RawImage = itk::Image<unsigned short, 2>;
using LabelImage = itk::Image<unsigned int, 2>;
using FloatCut = BackgroundHistCutFilter<FloatImage, FloatImage>;
using RawCut = BackgroundHistCutFilter<RawImage, RawImage>;
using LabelCut = BackgroundHistCutFilter<FloatImage, LabelImage>;

constexpr double kCx = 256.3, kCy = 250.6, kR = 150.0;

// Cut appears only inside nested type names, so it cannot be deduced and callers must spell it
// out; InImage is deduced. The result is the filter's own output object, not a copy, so running
// the same filter again can change it.
template <class Cut, class InImage>
typename Cut::OutputImageType::Pointer run(typename Cut::Pointer cut, const InImage* image)
{
    cut->SetInput(image);
    cut->Update();
    return cut->GetOutput();
}

// Inside the disc every pixel is kept unchanged, outside every pixel is 0.
template <class Cut, class InImage>
void expectDiscKept(const InImage* image)
{
    typename Cut::Pointer cut = Cut::New();
    auto out = run<Cut>(cut, image);
    const auto* in = image->GetBufferPointer();
    const auto* o = out->GetBufferPointer();
    int wrong = 0;
    for (unsigned y = 0; y < 512; ++y)
        for (unsigned x = 0; x < 512; ++x) {
            // Pixels within 1.5 of the rim are left unchecked, so the rounding of the disc edge to
            // whole pixels does not matter.
            const double d = std::hypot(x - kCx, y - kCy);
            const std::size_t i = y * 512 + x;
            if (d < kR - 1.5 && o[i] != static_cast<typename Cut::OutputImageType::PixelType>(in[i]))
                ++wrong;
            if (d > kR + 1.5 && o[i] != 0)
                ++wrong;
        }
    EXPECT_EQ(wrong, 0);
    // The noise limits give these bounds: the background reaches at most 100 + 3 * 40 = 220 and
    // the disc goes down to 1000 - 2.4 * 250 = 400. A threshold of 220 still clears the whole
    // background, since equal pixels are cleared, but 400 could clear disc pixels.
    EXPECT_GE(static_cast<double>(cut->GetThreshold()), 220.0);
    EXPECT_LT(static_cast<double>(cut->GetThreshold()), 400.0);
}

TEST(BackgroundHistCutFilter, NoisyDiscKeptBackgroundCleared)
{
    FloatImage::Pointer disc = test::bundleDisc(512, kCx, kCy, kR, 1000, 1000, 250);
    expectDiscKept<FloatCut>(disc.GetPointer());

    // Background noise can reach 100 - 120 = -20, and converting a negative float to an unsigned
    // type is undefined, so the values are clamped at 0 first. The top value, 1600, fits in 16
    // bits.
    RawImage::Pointer raw = test::allocateImage<RawImage>(512, 512);
    for (std::size_t i = 0; i < 512 * 512; ++i)
        raw->GetBufferPointer()[i] = static_cast<unsigned short>(std::max(0.0f, disc->GetBufferPointer()[i]));
    expectDiscKept<RawCut>(raw.GetPointer());

    // The label instance truncates the kept floats.
    LabelCut::Pointer cut = LabelCut::New();
    LabelImage::Pointer out = run<LabelCut>(cut, disc.GetPointer());
    // Row 250, column 256 is the pixel next to the disc centre (256.3, 250.6); pixel 0 is a
    // corner, well inside the background.
    const std::size_t centre = 250 * 512 + 256;
    EXPECT_EQ(out->GetBufferPointer()[centre], static_cast<unsigned int>(disc->GetBufferPointer()[centre]));
    EXPECT_EQ(out->GetBufferPointer()[0], 0u);
}

TEST(BackgroundHistCutFilter, ThresholdIsUpperEdgeOfValleyBinAndEqualPixelsAreCleared)
{
    // 11 bins over [0, 10]: one bin per value; the single strict minimum is the value 4,
    // whose upper edge 4.5 rounds up to 5.
    FloatImage::Pointer im = test::rowOf<float>(
        {{0, 10}, {1, 20}, {2, 10}, {3, 3}, {4, 1}, {5, 2}, {6, 5}, {7, 10}, {8, 20}, {9, 10}, {10, 5}});
    FloatCut::Pointer cut = FloatCut::New();
    cut->SetNBins(11);
    cut->SetQuantileToCut(0);
    cut->SetMaxIter(0); // the trimmed histogram already has its single valley
    FloatImage::Pointer out = run<FloatCut>(cut, im.GetPointer());
    EXPECT_EQ(cut->GetThreshold(), 5.0f);
    // The comparison is strict: the two pixels of value 5 become 0, and 6 is the smallest value
    // kept.
    const float* in = im->GetBufferPointer();
    const float* o = out->GetBufferPointer();
    for (std::size_t i = 0; i < im->GetBufferedRegion().GetNumberOfPixels(); ++i)
        EXPECT_EQ(o[i], in[i] > 5.0f ? in[i] : 0.0f) << in[i];
}

TEST(BackgroundHistCutFilter, BinScaleFollowsBinCount)
{
    struct Case
    {
        unsigned bins;
        double step;     // value step between bins
        unsigned valley; // data bin of the single minimum
        unsigned short threshold;
    };
    // The bins are centred on the data values, so the expected threshold is the valley value plus
    // half a step, rounded up: 37 + 0.5 gives 38, 17 * 2 + 1 gives 35 and 20 * 2 + 1 gives 41.
    const Case cases[] = {
        {100, 1.0, 37, 38}, // margin of 10 bins
        {40, 2.0, 17, 35},  // margin of 5 bins (40 / 10 is 4)
        {49, 2.0, 20, 41},  // margin of 5 bins (49 / 10 is 4)
    };
    for (const Case& c : cases) {
        // The counts form a V: 1 pixel at the valley, 4 in each neighbour and one more for every
        // bin further out. With the valley at 37, bin 36 holds 4 and bin 0 holds 40, so no other
        // local minimum exists.
        std::vector<std::pair<double, int>> counts;
        for (unsigned b = 0; b < c.bins; ++b)
            counts.push_back({b * c.step, b == c.valley ? 1 : 3 + (b < c.valley ? c.valley - b : b - c.valley)});
        RawImage::Pointer im = test::rowOf<unsigned short>(counts);
        RawCut::Pointer cut = RawCut::New();
        cut->SetNBins(c.bins);
        cut->SetQuantileToCut(0);
        run<RawCut>(cut, im.GetPointer());
        EXPECT_EQ(cut->GetThreshold(), c.threshold) << c.bins;
    }
}

TEST(BackgroundHistCutFilter, LabelInstanceTruncatesModulo32Bits)
{
    // 21 bins over [-10, 10]; the valley at -8 gives the threshold -7.
    std::vector<std::pair<double, int>> counts = {{-10, 20}, {-9, 10}, {-8, 2}};
    for (int v = -7; v <= 10; ++v)
        counts.push_back({double(v), v + 11});
    // These two join the bins centred on 1 and 4, so they add no valley. Being appended last, they
    // sit at n - 2 and n - 1 of the row.
    counts.push_back({0.7, 1});
    counts.push_back({3.9, 1});
    FloatImage::Pointer im = test::rowOf<float>(counts);
    LabelCut::Pointer cut = LabelCut::New();
    cut->SetNBins(21);
    cut->SetQuantileToCut(0);
    LabelImage::Pointer out = run<LabelCut>(cut, im.GetPointer());
    EXPECT_EQ(cut->GetThreshold(), -7.0f);
    const float* in = im->GetBufferPointer();
    const unsigned int* o = out->GetBufferPointer();
    const std::size_t n = im->GetBufferedRegion().GetNumberOfPixels();
    ASSERT_EQ(in[n - 2], 0.7f);
    EXPECT_EQ(o[n - 2], 0u);
    EXPECT_EQ(o[n - 1], 3u);
    // A pixel equal to the threshold is cleared, while -6 lies above it and is kept. As a 32-bit
    // label it becomes 4294967296 - 6 = 4294967290.
    for (std::size_t i = 0; i < n; ++i) {
        if (in[i] == -7.0f) {
            EXPECT_EQ(o[i], 0u);
        }
        if (in[i] == -6.0f) {
            EXPECT_EQ(o[i], 4294967290u);
        }
    }
}

TEST(BackgroundHistCutFilter, RefusedInputsFailWithoutOutputAndKeepThreshold)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        FloatImage::Pointer image;
        double quantile;
        const char* message;
    };
    const Case cases[] = {
        {"empty", test::allocateImage<FloatImage>(0, 0), 0.01, "Empty image"},
        {"constant", test::makeImage<float>(16, 16, [](double, double) { return 42.0; }), 0.01,
         "Unable to find threshold"},
        {"all NaN", test::makeImage<float>(16, 16, [nan](double, double) { return nan; }), 0.01,
         "Unable to find threshold"},
        {"every bin trimmed", test::bundleDisc(128, 64, 64, 40, 1000, 1000, 250), 0.6, "Unable to find threshold"},
    };
    FloatImage::Pointer disc = test::bundleDisc(512, kCx, kCy, kR, 1000, 1000, 250);
    for (const Case& c : cases) {
        FloatCut::Pointer cut = FloatCut::New();
        // A successful run first gives the filter a real threshold, so the check after the failure
        // would notice a reset as well as an overwrite.
        run<FloatCut>(cut, disc.GetPointer());
        const float before = cut->GetThreshold();
        cut->SetQuantileToCut(c.quantile);
        cut->SetInput(c.image);
        SCOPED_TRACE(c.name);
        test::expectThrown<ProcessingException>(
            [&] { cut->Update(); },
            {"BKGCUT", c.message, std::nullopt, "processing.BackgroundHistCutFilter", std::nullopt});
        EXPECT_EQ(cut->GetThreshold(), before) << c.name;
    }
}

TEST(BackgroundHistCutFilter, NonFinitePixelsStayOutOfTheHistogram)
{
    FloatImage::Pointer im = test::rowOf<float>(
        {{0, 10}, {1, 20}, {2, 10}, {3, 3}, {4, 1}, {5, 2}, {6, 5}, {7, 10}, {8, 20}, {9, 10}, {10, 5}});
    // Pixels 3 to 5 come from the ten zeros at the start of the row. Seven zeros remain, so the
    // finite range is still [0, 10] and the valley stays at 4.
    im->GetBufferPointer()[3] = std::numeric_limits<float>::quiet_NaN();
    im->GetBufferPointer()[4] = std::numeric_limits<float>::infinity();
    im->GetBufferPointer()[5] = -std::numeric_limits<float>::infinity();
    FloatCut::Pointer cut = FloatCut::New();
    cut->SetNBins(11);
    cut->SetQuantileToCut(0);
    FloatImage::Pointer out = run<FloatCut>(cut, im.GetPointer());
    EXPECT_EQ(cut->GetThreshold(), 5.0f);
    // Non-finite pixels still go through the comparison with the threshold: NaN > 5 is false and
    // gives 0, +infinity passes unchanged, and -infinity is cleared.
    EXPECT_EQ(out->GetBufferPointer()[3], 0.0f);
    EXPECT_EQ(out->GetBufferPointer()[4], std::numeric_limits<float>::infinity());
    EXPECT_EQ(out->GetBufferPointer()[5], 0.0f);
}

} // namespace
} // namespace qv
