// Set-up of the single-level ESM registration: input checks, gradient images and their
// caching, subset offsets, kernel choice.

#include "esmprobe.h"
#include "esmtestimages.h"
#include "expectthrown.h"

#include <libimagecore/processingexception.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

using qv::test::EsmProbe;
using qv::test::makeImage;

namespace {
// Own names: the test program compiles its files as one unit.
namespace esmsetup {

typedef EsmProbe<unsigned short, unsigned char> Probe;
typedef Probe::InputImageType ImageType;
typedef Probe::MaskImageType MaskType;

// A constant image has a zero gradient, so tests built on it depend on sizes, spacing, indices and
// masks, not on pixel values.
ImageType::Pointer flatImage(unsigned int w, unsigned int h, double v = 7.0)
{
    return makeImage<unsigned short>(w, h, [v](double, double) { return v; });
}

MaskType::Pointer fullMask(unsigned int w, unsigned int h, double v = 1.0)
{
    return makeImage<unsigned char>(w, h, [v](double, double) { return v; });
}

const char* const kLogger = "processing.ESM2DTranslationRegistration";

// Logged on the class's logger, then thrown from its own source file.
void expectRefusal(const std::function<void()>& f, const char* code, const char* message = nullptr)
{
    const auto e = qv::test::expectThrown<qv::ProcessingException>(f, {code, message, qv::SOFTWARE, kLogger});
    if (e) {
        EXPECT_STREQ(e->getLocation().getFileName(), "libimagecore/ESM2DTranslationRegistration");
    }
}

// Each row runs _init on a new probe. The rows fix these limits: a side of 4 pixels is too small
// and 5 is enough, spacings may differ by 1e-11 but not by 1e-3, and both region indices must be
// (0, 0), so even equal indices of (2, 2) are refused.
TEST(EsmSetup, ValidationTable)
{
    struct Case
    {
        const char* name;
        unsigned int fw, fh, mw, mh;
        double fixedSpacingY, movingSpacingY;
        long fixedIndex[2], movingIndex[2];
        const char* code; // nullptr: accepted
        const char* message;
    };
    const Case cases[] = {
        {"5x5 images", 5, 5, 5, 5, 1.0, 1.0, {0, 0}, {0, 0}, nullptr, nullptr},
        {"fixed width 4", 4, 5, 5, 5, 1.0, 1.0, {0, 0}, {0, 0}, "ESMSMALLIM", "Too small imagesnot supported"},
        {"moving height 4", 5, 5, 5, 4, 1.0, 1.0, {0, 0}, {0, 0}, "ESMSMALLIM", nullptr},
        {"spacing within 1e-10", 8, 8, 8, 8, 1.0, 1.0 + 1e-11, {0, 0}, {0, 0}, nullptr, nullptr},
        {"different spacing",
         8,
         8,
         8,
         8,
         1.0,
         1.001,
         {0, 0},
         {0, 0},
         "ESMDIFFSPACING",
         "Different spacings not supported"},
        {"both indices (2, 2)", 8, 8, 8, 8, 1.0, 1.0, {2, 2}, {2, 2}, "ESMBADIDX", "Region index not zero"},
        {"indices differ", 8, 8, 8, 8, 1.0, 1.0, {0, 0}, {0, 1}, "ESMBADIDX", nullptr},
        {"moving larger than fixed", 8, 6, 12, 9, 1.0, 1.0, {0, 0}, {0, 0}, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageType::Pointer fixed = flatImage(c.fw, c.fh);
        ImageType::Pointer moving = flatImage(c.mw, c.mh);
        ImageType::SpacingType sf, sm;
        sf[0] = sm[0] = 1.0;
        sf[1] = c.fixedSpacingY;
        sm[1] = c.movingSpacingY;
        fixed->SetSpacing(sf);
        moving->SetSpacing(sm);
        ImageType::RegionType rf = fixed->GetLargestPossibleRegion(), rm = moving->GetLargestPossibleRegion();
        // Only the index moves. The region keeps its size, so the allocated buffer still holds the
        // right number of pixels after SetRegions.
        rf.SetIndex(0, c.fixedIndex[0]);
        rf.SetIndex(1, c.fixedIndex[1]);
        rm.SetIndex(0, c.movingIndex[0]);
        rm.SetIndex(1, c.movingIndex[1]);
        fixed->SetRegions(rf);
        moving->SetRegions(rm);
        Probe reg;
        // A stale count, put there by hand so that the check after the call can tell a reset from
        // a counter that was 0 all along. The reset has to happen for refused pairs as well as
        // accepted ones.
        reg._evalCount = 9;
        if (c.code) {
            expectRefusal([&] { reg._init(fixed, moving); }, c.code, c.message);
        } else {
            EXPECT_NO_THROW(reg._init(fixed, moving));
            // The moving gradient takes the moving image's size. The row with 8x6 and 12x9 images
            // is the one that would show a gradient sized after the fixed image.
            EXPECT_EQ(reg._movingImGradient->GetLargestPossibleRegion().GetSize(),
                      moving->GetLargestPossibleRegion().GetSize());
        }
        EXPECT_EQ(reg._evalCount, 0u);
    }
}

TEST(EsmSetup, MissingImageIsRefusedAndKeepsThePreviousImages)
{
    ImageType::Pointer fixed = flatImage(8, 8);
    Probe reg;
    reg._init(fixed, fixed);
    // A count left over from an earlier run; it must read 0 after the two refused calls.
    reg._iterCount = 3;
    expectRefusal([&] { reg._init(fixed, nullptr); }, "ESMMISSINGIM", "An input image is missing");
    expectRefusal([&] { reg.registerImages(nullptr, fixed); }, "ESMMISSINGIM");
    EXPECT_EQ(reg._iterCount, 0u);
}

// Masks and subsets are checked against the images instead of being read out of bounds.
TEST(EsmSetup, MaskAndSubsetOutsideTheImagesAreRefused)
{
    // The two images differ in both sides, so a mask or subset measured against the wrong image
    // gives a different outcome.
    ImageType::Pointer fixed = flatImage(10, 8);
    ImageType::Pointer moving = flatImage(12, 9);

    {
        Probe reg;
        MaskType::Pointer small = fullMask(10, 7);
        reg.setFixedMaskImage(small);
        MaskType::Pointer movingMask = fullMask(12, 9);
        reg.setMovingMaskImage(movingMask);
        expectRefusal([&] { reg._init(fixed, moving); }, "ESMBADMASK");
    }
    {
        Probe reg;
        // 10x8 would fit the fixed image, but a moving mask is measured against the moving image,
        // 12x9 here.
        MaskType::Pointer movingMask = fullMask(10, 8); // the fixed image's size
        reg.setMovingMaskImage(movingMask);
        expectRefusal([&] { reg._init(fixed, moving); }, "ESMBADMASK");
    }
    // The lists hold x, y pairs for the 10x8 fixed image. x = 10 and y = 8 are each one past the
    // last pixel; in the third list (1, 1) is inside and (9, 8) is not, so checking the first pair
    // is not enough.
    const std::vector<std::vector<unsigned int>> badSubsets = {{10, 0}, {0, 8}, {1, 1, 9, 8}};
    for (const auto& subset : badSubsets) {
        Probe reg;
        // The setter takes the list as it is, with no image at hand to compare it with; the bounds
        // are checked in _init.
        reg.setFixedImIndexesSubset(subset);
        expectRefusal([&] { reg._init(fixed, moving); }, "ESMBADSUBSET");
    }
}

// Offsets built for a fixed image of another width are rebuilt for the new one.
TEST(EsmSetup, SubsetOffsetsFollowTheFixedWidth)
{
    Probe reg;
    reg.setFixedImIndexesSubset({9, 7});
    ImageType::Pointer wide = flatImage(20, 8);
    ImageType::Pointer narrow = flatImage(10, 16);
    reg._init(wide, wide);
    // An offset is x + y * width: 9 + 7 * 20 = 149 here, and 9 + 7 * 10 = 79 for the narrow image.
    // A kept 149 would point to (9, 14) of the narrow image, still within its 160 pixels, so a
    // bounds check on the offset would not notice it.
    EXPECT_EQ(reg._fixedImOffsetsSubset, std::vector<unsigned int>({149u}));
    reg._init(narrow, narrow);
    EXPECT_EQ(reg._fixedImOffsetsSubset, std::vector<unsigned int>({79u}));
}

TEST(EsmSetup, SubsetOffsets)
{
    ImageType::Pointer fixed = flatImage(10, 6);
    Probe reg;
    // Two pairs on a width of 10: (2, 3) gives 2 + 3 * 10 = 32 and (4, 0) gives 4. The offsets
    // keep the order of the list and are not sorted.
    reg.setFixedImIndexesSubset({2, 3, 4, 0});
    reg._init(fixed, fixed);
    EXPECT_EQ(reg._fixedImOffsetsSubset, std::vector<unsigned int>({32u, 4u}));
    EXPECT_TRUE(reg._computeMatricesImplPtr == &Probe::_computeMatricesSubsetNoMask);

    // An odd count is refused by the setter itself, before an image is involved. The next _init
    // still yields the offsets of the earlier list, so a refused call must leave nothing of the
    // new one behind.
    expectRefusal(
        [&] {
            reg.setFixedImIndexesSubset({1, 2, 3});
        },
        "ESMODDINDEXSIZE", " Tried an odd sized index vector");
    reg._init(fixed, fixed);
    EXPECT_EQ(reg._fixedImOffsetsSubset, std::vector<unsigned int>({32u, 4u}));

    reg.setFixedImIndexesSubset({});
    reg._init(fixed, fixed);
    EXPECT_TRUE(reg._fixedImOffsetsSubset.empty());
    EXPECT_TRUE(reg._computeMatricesImplPtr == &Probe::_computeMatricesNoMask);
}

TEST(EsmSetup, KernelChoice)
{
    typedef Probe::ComputeMatricesFunctionType K;
    struct Case
    {
        bool subset, movingMask, fixedMask, ncc;
        K kernel;
    };
    // With a subset, the fixed mask has no say in the choice: the first two rows differ in it and
    // both get a SubsetMovMask kernel, and the next two likewise get SubsetNoMask. Without a
    // subset both masks count, and all eight combinations of masks and metric are listed.
    const Case cases[] = {
        {true, true, true, false, &Probe::_computeMatricesSubsetMovMask},
        {true, true, false, true, &Probe::_computeNCC2MatricesSubsetMovMask},
        {true, false, true, false, &Probe::_computeMatricesSubsetNoMask},
        {true, false, false, true, &Probe::_computeNCC2MatricesSubsetNoMask},
        {false, true, true, false, &Probe::_computeMatricesTwoMasks},
        {false, true, true, true, &Probe::_computeNCC2MatricesTwoMasks},
        {false, true, false, false, &Probe::_computeMatricesMovMaskOnly},
        {false, true, false, true, &Probe::_computeNCC2MatricesMovMaskOnly},
        {false, false, true, false, &Probe::_computeMatricesFixMaskOnly},
        {false, false, true, true, &Probe::_computeNCC2MatricesFixMaskOnly},
        {false, false, false, false, &Probe::_computeMatricesNoMask},
        {false, false, false, true, &Probe::_computeNCC2MatricesNoMask},
    };
    ImageType::Pointer im = flatImage(9, 7);
    MaskType::Pointer mask = fullMask(9, 7);
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i++);
        Probe reg;
        if (c.subset)
            reg.setFixedImIndexesSubset({1, 1, 2, 2});
        if (c.movingMask)
            reg.setMovingMaskImage(mask);
        if (c.fixedMask)
            reg.setFixedMaskImage(mask);
        reg.setSimilarityMetricType(c.ncc ? Probe::NCC2 : Probe::MSE);
        reg._init(im, im);
        // Only the member pointer is compared and the kernel is not run. That is why the rows with
        // a single mask and no subset can pass here although evaluating them is refused.
        EXPECT_TRUE(reg._computeMatricesImplPtr == c.kernel);
    }
}

// One mask without a subset has no kernel: set-up succeeds, the first evaluation is refused.
TEST(EsmSetup, SingleMaskWithoutSubsetFailsAtFirstEvaluation)
{
    ImageType::Pointer im = makeImage<unsigned short>(12, 12, [](double x, double y) { return 10 * x + y; });
    MaskType::Pointer mask = fullMask(12, 12);
    for (bool ncc : {false, true}) {
        for (bool fixedMask : {false, true}) {
            Probe reg;
            reg.setVerbosityLevel(0);
            reg.setSimilarityMetricType(ncc ? Probe::NCC2 : Probe::MSE);
            if (fixedMask)
                reg.setFixedMaskImage(mask);
            else
                reg.setMovingMaskImage(mask);
            // Declared inside the loop body, so each combination starts with an empty capture and
            // std::cout is given back before the next one.
            qv::test::CoutCapture out;
            expectRefusal([&] { reg.registerImages(im, im); }, "ESMNOIMPL", "Not implemented yet");
            EXPECT_EQ(reg.getNumberOfEvaluations(), 0u);
            EXPECT_EQ(out.text(), "");
        }
    }
}

TEST(EsmSetup, RampGradientIsConstantEverywhere)
{
    // On a linear ramp the central difference, 6 / 2 in x, and the one-sided difference at the
    // border, 3 / 1, agree. A border divided by 2 as well would give 1.5. The values are small
    // integers, so they can be compared exactly.
    ImageType::Pointer im = makeImage<unsigned short>(9, 7, [](double x, double y) { return 3 * x + 5 * y; });
    Probe reg;
    reg._init(im, im);
    const Probe::GradientPixelType* g = reg._fixedImGradient->GetBufferPointer();
    for (unsigned int k = 0; k < 9 * 7; ++k) {
        EXPECT_EQ(g[k].first, 3.0) << k;
        EXPECT_EQ(g[k].second, 5.0) << k;
    }
}

// Central differences inside, one-sided differences on the borders; signed pixels keep their sign.
TEST(EsmSetup, GradientMatchesFiniteDifferences)
{
    typedef EsmProbe<short, char> SProbe;
    std::srand(7);
    SProbe::InputImageType::Pointer im =
        makeImage<short>(11, 8, [](double, double) { return (std::rand() % 2001) - 1000; });
    SProbe reg;
    reg._init(im, im);
    const short* I = im->GetBufferPointer();
    const long W = 11, H = 8;
    auto at = [&](long x, long y) { return static_cast<double>(I[x + y * W]); };
    const SProbe::GradientPixelType* g = reg._fixedImGradient->GetBufferPointer();
    for (long y = 0; y < H; ++y) {
        for (long x = 0; x < W; ++x) {
            // The neighbours are clamped to the image and the divisor is their distance. For W =
            // 11, x = 5 uses columns 4 and 6 over 2, x = 0 uses 0 and 1 over 1, and x = 10 uses 9
            // and 10 over 1.
            const long xl = std::max(0L, x - 1), xr = std::min(W - 1, x + 1);
            const long yu = std::max(0L, y - 1), yd = std::min(H - 1, y + 1);
            const double gx = (at(xr, y) - at(xl, y)) / static_cast<double>(xr - xl);
            const double gy = (at(x, yd) - at(x, yu)) / static_cast<double>(yd - yu);
            EXPECT_EQ(g[x + y * W].first, gx) << x << "," << y;
            EXPECT_EQ(g[x + y * W].second, gy) << x << "," << y;
        }
    }
}

TEST(EsmSetup, MaskedGradient)
{
    const unsigned int W = 9, H = 7;
    ImageType::Pointer im =
        makeImage<unsigned short>(W, H, [](double x, double y) { return x * x + 4 * y + 2 * x * y; });

    // An all-inside mask gives the unmasked gradient.
    Probe plain, masked;
    MaskType::Pointer all = fullMask(W, H, 255);
    masked.setFixedMaskImage(all);
    masked.setMovingMaskImage(all);
    plain._init(im, im);
    masked._init(im, im);
    for (unsigned int k = 0; k < W * H; ++k)
        EXPECT_EQ(masked._fixedImGradient->GetBufferPointer()[k], plain._fixedImGradient->GetBufferPointer()[k]) << k;

    // A mask covering column 4 only: gx = 0 inside, one-sided gy at its ends, (0, 0) outside.
    MaskType::Pointer column = makeImage<unsigned char>(W, H, [](double x, double) { return x == 4 ? 1 : 0; });
    Probe reg;
    reg.setFixedMaskImage(column);
    reg.setMovingMaskImage(column);
    reg._init(im, im);
    const Probe::GradientPixelType* g = reg._fixedImGradient->GetBufferPointer();
    const Probe::GradientPixelType* ref = plain._fixedImGradient->GetBufferPointer();
    for (unsigned int y = 0; y < H; ++y) {
        for (unsigned int x = 0; x < W; ++x) {
            const Probe::GradientPixelType& v = g[x + y * W];
            if (x != 4) {
                EXPECT_EQ(v, Probe::GradientPixelType(0.0, 0.0));
                continue;
            }
            // Columns 3 and 5 are outside, so no inside neighbour is left in x and gx is 0.
            EXPECT_EQ(v.first, 0.0);
            // Along column 4 the image is 16 + 12y, so gy is 12 in the top and bottom rows and
            // between them, the same as without a mask.
            EXPECT_EQ(v.second, ref[x + y * W].second);
        }
    }

    // Holes: a pixel next to an outside neighbour takes the one-sided difference towards the inside one.
    MaskType::Pointer holes = fullMask(W, H);
    holes->GetBufferPointer()[3 + 2 * W] = 0;
    Probe holed;
    holed.setFixedMaskImage(holes);
    holed._init(im, im);
    auto I = [&](unsigned int x, unsigned int y) { return static_cast<double>(im->GetBufferPointer()[x + y * W]); };
    const Probe::GradientPixelType* h = holed._fixedImGradient->GetBufferPointer();
    // Row 2 holds 29, 40 and 53 at x = 3, 4 and 5. With (3, 2) outside the result is 53 - 40 = 13,
    // where the central difference would give (53 - 29) / 2 = 12.
    EXPECT_EQ(h[4 + 2 * W].first, I(5, 2) - I(4, 2));
    EXPECT_EQ(h[2 + 2 * W].first, I(2, 2) - I(1, 2));
    EXPECT_EQ(h[3 + 3 * W].second, I(3, 4) - I(3, 3));
    EXPECT_EQ(h[3 + 2 * W], Probe::GradientPixelType(0.0, 0.0));
}

TEST(EsmSetup, GradientsAreCachedUntilImagesOrMasksChange)
{
    ImageType::Pointer fixed = makeImage<unsigned short>(10, 10, [](double x, double y) { return x + y; });
    ImageType::Pointer moving = makeImage<unsigned short>(10, 10, [](double x, double y) { return x * y; });
    Probe reg;
    reg._init(fixed, moving);
    const auto fixedGrad = reg._fixedImGradient.GetPointer();
    const auto movingGrad = reg._movingImGradient.GetPointer();
    // ITK modification times only grow, so an equal time means the gradient image was left alone
    // and a larger one that it was updated.
    unsigned long tf = fixedGrad->GetMTime(), tm = movingGrad->GetMTime();

    reg._init(fixed, moving);
    EXPECT_EQ(reg._fixedImGradient->GetMTime(), tf);
    EXPECT_EQ(reg._movingImGradient->GetMTime(), tm);

    // Modified() raises the time stamp without changing a pixel, and the fixed gradient is still
    // recomputed: the time stamp triggers it, not the content.
    fixed->Modified();
    reg._init(fixed, moving);
    EXPECT_GT(reg._fixedImGradient->GetMTime(), tf);
    EXPECT_EQ(reg._movingImGradient->GetMTime(), tm);
    EXPECT_EQ(reg._fixedImGradient.GetPointer(), fixedGrad); // the image object is reused
    tf = reg._fixedImGradient->GetMTime();

    MaskType::Pointer mask = fullMask(10, 10);
    // A mask over the whole image would not alter the values, yet setting it still makes the
    // moving gradient out of date, and only that one.
    reg.setMovingMaskImage(mask);
    reg._init(fixed, moving);
    EXPECT_EQ(reg._fixedImGradient->GetMTime(), tf);
    EXPECT_GT(reg._movingImGradient->GetMTime(), tm);
}

TEST(EsmSetup, CopiesShareGradientsButNotResults)
{
    ImageType::Pointer a = makeImage<unsigned short>(16, 16, [](double x, double y) { return 50 + 3 * x + y * y; });
    ImageType::Pointer b = makeImage<unsigned short>(16, 16, [](double x, double y) { return 90 + x * y; });
    Probe original;
    original.setVerbosityLevel(0);
    original.setSystemSolvingType(Probe::NaiveSolve);
    original.registerImages(a, a);
    const auto bestBefore = original.getOriginTranslation();
    const unsigned int evalsBefore = original.getNumberOfEvaluations();

    Probe copy(original);
    EXPECT_EQ(copy._fixedImGradient.GetPointer(), original._fixedImGradient.GetPointer());
    copy.registerImages(b, b);
    EXPECT_EQ(original.getOriginTranslation(), bestBefore);
    EXPECT_EQ(original.getNumberOfEvaluations(), evalsBefore);
    // The shared gradient image now holds the gradient of b.
    EXPECT_EQ(original._fixedImGradient->GetBufferPointer()[5 + 5 * 16].first, 5.0);
}

TEST(EsmSetup, DefaultsAndWorldTranslation)
{
    Probe reg;
    EXPECT_EQ(reg.getMaximumNumberOfIteration(), 100u);
    EXPECT_EQ(reg._verbosity, 1u);
    EXPECT_EQ(reg._minNumberPixCounted, 20ul);
    EXPECT_TRUE(reg._computeMatricesImplPtr == &Probe::_computeMatricesNoMask);

    ImageType::Pointer fixed = flatImage(6, 6), moving = flatImage(6, 6);
    ImageType::SpacingType spacing;
    spacing[0] = 2.0;
    spacing[1] = 3.0;
    fixed->SetSpacing(spacing);
    moving->SetSpacing(spacing);
    ImageType::PointType fo, mo;
    fo[0] = 10.0;
    fo[1] = 20.0;
    mo[0] = 4.0;
    mo[1] = 5.0;
    fixed->SetOrigin(fo);
    moving->SetOrigin(mo);
    reg.setVerbosityLevel(0);
    // No iterations are wanted: registerImages is called to hand over the images, and the best
    // position is then written by hand.
    reg.setMaximumNumberOfIteration(0);
    reg.registerImages(fixed, moving);
    reg._bestContIndex[0] = 1.5;
    reg._bestContIndex[1] = -2.0;
    const itk::Vector<double, 2u> t = reg.getWorldTranslation();
    // The result is the best index times the spacing, plus the moving origin minus the fixed one:
    // 1.5 * 2 + (4 - 10) = -3 and -2 * 3 + (5 - 20) = -21.
    EXPECT_DOUBLE_EQ(t[0], -3.0);
    EXPECT_DOUBLE_EQ(t[1], -21.0);
}

} // namespace esmsetup
} // namespace
