// Coarse-to-fine ESM registration: pyramid decimation, set-up checks, level chaining,
// progress, candidate scoring and accuracy on textured images.

#include "esmtestimages.h"
#include "expectthrown.h"

#include <libimagecore/MultiResolutionESM2DTranslationRegistration.h>
#include <libimagecore/processingexception.h>
#include <libitkextras/yvvrecursivefilter.h>
#include <libutilkit/progressreporter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

using qv::test::makeImage;

using qv::test::cindex;

namespace {

// Re-exports base members through using-declarations so the tests can call the decimation steps
// directly and look at the pyramid, its masks and the set-up flag. It adds no state and overrides
// nothing, so what runs is the base class's own code.
template <class TIn, class TMask>
class MultiProbe : public qv::MultiResolutionESM2DTranslationRegistration<TIn, TMask, double>
{
public:
    typedef qv::MultiResolutionESM2DTranslationRegistration<TIn, TMask, double> Base;
    using Base::_bestContIndex;
    using Base::_downsample;
    using Base::_downsampledFixedImages;
    using Base::_downsampledFixedMasks;
    using Base::_downsampledMovingImages;
    using Base::_downsampledMovingMasks;
    using Base::_downsampleMask;
    using Base::_init;
    using Base::_initDone;
    using Base::_inputRegistrator;
};

typedef MultiProbe<float, unsigned char> Multi;
typedef Multi::InputImageType ImageType;
typedef Multi::MaskImageType MaskType;
typedef Multi::ContinuousIndexType CI;

// The pattern depends only on pixel position and shift, so two calls with the same size give equal
// pixels. The tests rely on the sign convention: with texture(w, h) as fixed and texture(w, h, tx,
// ty) as moving image, the translation to recover is (tx, ty).
ImageType::Pointer texture(unsigned int w, unsigned int h, double sx = 0.0, double sy = 0.0)
{
    return makeImage<float>(w, h, [=](double x, double y) { return qv::test::texturePattern(x, y, sx, sy); });
}

const char* const kLogger = "processing.MultiResolutionESM2DTranslationRegistration";

// Logged on the class's logger, then thrown from its own source file.
void expectRefusal(const std::function<void()>& f, const char* code, const char* message)
{
    // The result is tested before use, so a run without the expected exception fails inside the
    // helper and does not go on to dereference nothing here.
    const auto e = qv::test::expectThrown<qv::ProcessingException>(f, {code, message, qv::SOFTWARE, kLogger});
    if (e) {
        EXPECT_STREQ(e->getLocation().getFileName(), "libimagecore/MultiResolutionESM2DTranslationRegistration");
    }
}

// An object set up on the two images, silent.
void setUp(Multi& m, const ImageType* fixed, const ImageType* moving)
{
    m.setVerbosityLevel(0);
    m.setFixedImage(fixed);
    m.setMovingImage(moving);
}

} // namespace

TEST(EsmMultiResolution, DownsampleSizesPhasesAndValues)
{
    // dw and dh are the expected level size, startx and starty the input pixel on which the first
    // sample falls (the phase).
    struct Case
    {
        unsigned int w, h, fx, fy;
        unsigned int dw, dh, startx, starty;
    };
    // The level size is the whole number of blocks that fit, and half of the left-over pixels,
    // rounded down, is skipped at the start. For width 103 and factor 4, 25 blocks use 100 pixels,
    // 3 are left, and 3 / 2 gives start 1. Height 81 leaves 1 pixel, so the start is 0. In the
    // last row the factors differ per axis, and factor 1 keeps all 9 rows.
    const Case cases[] = {
        {100, 80, 4, 4, 25, 20, 0, 0},
        {103, 81, 4, 4, 25, 20, 1, 0},
        {5, 5, 4, 4, 1, 1, 0, 0},
        {31, 9, 2, 1, 15, 9, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " by " << c.fx << "," << c.fy);
        ImageType::Pointer im = texture(c.w, c.h);
        itk::Size<2u> size = im->GetLargestPossibleRegion().GetSize();
        Multi reg;
        Multi::WorkImageType::Pointer dim = Multi::WorkImageType::New();
        reg._downsample(im, size, Multi::FactorsType(c.fx, c.fy), dim);
        // These are assertions that stop the test, because the loop below indexes the level's
        // buffer with c.dw and c.dh and would read out of range on a smaller level.
        ASSERT_EQ(dim->GetLargestPossibleRegion().GetSize()[0], c.dw);
        ASSERT_EQ(dim->GetLargestPossibleRegion().GetSize()[1], c.dh);

        // Point samples of the image smoothed with sigma = factor / 2.
        Multi::WorkImageType::Pointer smooth = Multi::WorkImageType::New();
        smooth->SetRegions(im->GetLargestPossibleRegion());
        smooth->Allocate();
        qv::YvVRecursiveFilter<float, double> filter;
        // An axis with factor 1 is still smoothed, with sigma 0.5; in the 31x9 case only x loses
        // samples, but both axes pass through the filter.
        filter.setSigmas(c.fx * 0.5, c.fy * 0.5);
        filter.filter(im, smooth);
        // Equality is exact since the same filter with the same sigmas runs on the same pixels. In
        // the 103-wide case the samples sit at x = 1, 5, ..., 97, so i = 24 still lies inside the
        // row.
        for (unsigned int j = 0; j < c.dh; ++j)
            for (unsigned int i = 0; i < c.dw; ++i)
                ASSERT_EQ(dim->GetBufferPointer()[i + j * c.dw],
                          smooth->GetBufferPointer()[(c.startx + i * c.fx) + (c.starty + j * c.fy) * c.w]);
    }
}

TEST(EsmMultiResolution, DownsampleRefusesAnImageWithAnOrigin)
{
    ImageType::Pointer im = texture(20, 20);
    ImageType::PointType origin;
    origin[0] = 2.0;
    origin[1] = 3.0;
    im->SetOrigin(origin);
    Multi reg;
    Multi::WorkImageType::Pointer dim = Multi::WorkImageType::New();
    // The output starts with a 3x3 region as a marker. A 20x20 image decimated by 4 would have
    // made it 5x5, so finding 3x3 afterwards shows that the refusal comes before the output is
    // resized.
    Multi::WorkImageType::RegionType previous;
    previous.SetSize(0, 3);
    previous.SetSize(1, 3);
    dim->SetRegions(previous);
    EXPECT_THROW(reg._downsample(im, im->GetLargestPossibleRegion().GetSize(), Multi::FactorsType(4, 4), dim),
                 qv::ProcessingException);
    EXPECT_EQ(dim->GetLargestPossibleRegion(), previous);
}

TEST(EsmMultiResolution, MaskBlockMaximum)
{
    // Unsigned: one set pixel marks exactly the block that holds it.
    MaskType::Pointer mask = makeImage<unsigned char>(103, 81, [](double x, double y) { return x == 42 && y == 13; });
    Multi reg;
    MaskType::Pointer dmask = MaskType::New();
    itk::Size<2u> size = mask->GetLargestPossibleRegion().GetSize();
    reg._downsampleMask(mask, size, Multi::FactorsType(4, 4), dmask);
    ASSERT_EQ(dmask->GetLargestPossibleRegion().GetSize()[0], 25u);
    ASSERT_EQ(dmask->GetLargestPossibleRegion().GetSize()[1], 20u);
    // With phase 1 in x, block 10 covers columns 41 to 44 and so holds x = 42: (42 - 1) / 4 = 10.
    // In y the phase is 0, and 13 / 4 = 3 is the block of rows 12 to 15. Without the phase,
    // neighbouring columns such as 44 would land in the wrong block.
    for (unsigned int j = 0; j < 20; ++j)
        for (unsigned int i = 0; i < 25; ++i)
            EXPECT_EQ(dmask->GetBufferPointer()[i + j * 25], (i == (42 - 1) / 4 && j == 13 / 4) ? 1 : 0)
                << i << "," << j;

    // Column 0 lies outside every block of phase 1.
    MaskType::Pointer firstColumn = makeImage<unsigned char>(103, 81, [](double x, double) { return x == 0; });
    // The level mask of the previous call is filled again. Block (10, 3) still holds 1 from there,
    // so the loop also checks that every element is written and not merely raised.
    reg._downsampleMask(firstColumn, size, Multi::FactorsType(4, 4), dmask);
    for (unsigned int k = 0; k < 25 * 20; ++k)
        EXPECT_EQ(dmask->GetBufferPointer()[k], 0);

    // Signed: -1 loses against 0.
    typedef MultiProbe<short, char> SMulti;
    SMulti sreg;
    // Columns 0 and 1 are -1, columns 2 and 3 are 0, so the left blocks mix both values and their
    // maximum is 0. The right blocks hold only 0.
    SMulti::MaskImageType::Pointer smask = makeImage<char>(8, 8, [](double x, double) { return x < 2 ? -1 : 0; });
    SMulti::MaskImageType::Pointer sdmask = SMulti::MaskImageType::New();
    sreg._downsampleMask(smask, smask->GetLargestPossibleRegion().GetSize(), SMulti::FactorsType(4, 4), sdmask);
    EXPECT_EQ(sdmask->GetBufferPointer()[0], 0);
    EXPECT_EQ(sdmask->GetBufferPointer()[1], 0);
}

TEST(EsmMultiResolution, SetUpValidation)
{
    ImageType::Pointer a = texture(40, 30);
    ImageType::Pointer small = texture(40, 4);
    ImageType::Pointer spaced = texture(40, 30);
    ImageType::SpacingType spacing;
    spacing[0] = 1.0;
    // A difference of 1e-9 in one axis is enough for the refusal; the spacings are not compared
    // with a looser tolerance.
    spacing[1] = 1.0 + 1e-9;
    spaced->SetSpacing(spacing);
    ImageType::Pointer shifted = texture(40, 30);
    ImageType::RegionType region = shifted->GetLargestPossibleRegion();
    // Gives the region the start index (1, 0). The case below uses this image as both fixed and
    // moving, so the two agree with each other and only the index itself can be the reason for the
    // refusal.
    region.SetIndex(0, 1);
    shifted->SetRegions(region);
    MaskType::Pointer wrongMask = makeImage<unsigned char>(39, 30, [](double, double) { return 1; });

    // configure brings a new object to the faulty state and must not throw itself: the setters
    // accept these inputs, and the complaint is expected from registerImages.
    struct Case
    {
        const char* name;
        std::function<void(Multi&)> configure;
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {"missing moving image", [&](Multi& m) { m.setFixedImage(a); }, "ESMMISSINGIM", "An input image is missing"},
        {"different spacing",
         [&](Multi& m) {
             m.setFixedImage(a);
             m.setMovingImage(spaced);
         },
         "ESMDIFFSPACING", "Different spacings not supported"},
        {"too small",
         [&](Multi& m) {
             m.setFixedImage(a);
             m.setMovingImage(small);
         },
         "ESMSMALLIM", "Too small imagesnot supported"},
        {"region index",
         [&](Multi& m) {
             m.setFixedImage(shifted);
             m.setMovingImage(shifted);
         },
         "ESMBADIDX", "Region index not zero"},
        {"list lengths",
         [&](Multi& m) {
             m.setFixedImage(a);
             m.setMovingImage(a);
             // The factor list stays at its default, which does not have three entries, so the two
             // lists no longer match.
             m.setMaximumNumberOfIterationVector({100, 100, 100});
         },
         "ESMBADSIZE", "Vectors should be of the same size"},
        {"zero factor",
         [&](Multi& m) {
             m.setFixedImage(a);
             m.setMovingImage(a);
             // One zero in one axis of one level is enough. The list keeps two entries, so it
             // passes the length check and gets as far as the check of the factors.
             m.setDowsampleFactors({Multi::FactorsType(0, 2), Multi::FactorsType(1, 1)});
         },
         "ESMBADFACTOR", "Downsampling factors must be at least 1"},
        {"mask of another size",
         [&](Multi& m) {
             m.setFixedImage(a);
             m.setMovingImage(a);
             m.setMovingMaskImage(wrongMask);
         },
         "ESMBADMASK", "Mask size differs from its image size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Multi m;
        m.setVerbosityLevel(0);
        c.configure(m);
        double reported = 0.0;
        qv::ProgressReporter reporter([&](double v) { reported += v; }, 1.0);
        expectRefusal([&] { m.registerImages(cindex(0, 0), &reporter); }, c.code, c.message);
        // A refused set-up must leave the object as it was before: not marked as initialised, no
        // progress handed out, and the metric still at the -2.0 a new object returns. If the flag
        // were set here, a later call could take the set-up for finished.
        EXPECT_FALSE(m._initDone);
        EXPECT_EQ(reported, 0.0);
        EXPECT_EQ(m.getSimilarityMetric(), -2.0);
    }
}

TEST(EsmMultiResolution, DefaultsAndWorldTranslation)
{
    Multi m;
    EXPECT_EQ(m.getSimilarityMetric(), -2.0);
    ImageType::Pointer fixed = texture(10, 10), moving = texture(10, 10);
    ImageType::SpacingType spacing;
    spacing.Fill(0.5);
    fixed->SetSpacing(spacing);
    moving->SetSpacing(spacing);
    ImageType::PointType fo, mo;
    fo[0] = 4.0;
    fo[1] = 0.0;
    mo[0] = 10.0;
    mo[1] = 0.0;
    fixed->SetOrigin(fo);
    moving->SetOrigin(mo);
    m.setFixedImage(fixed);
    m.setMovingImage(moving);
    // The result is written straight into the object, so the conversion to world units is tested
    // without a registration.
    m._bestContIndex = cindex(2.5, -1.0);
    // The translation is the difference of the origins plus the index translation times the
    // spacing. In x: (10 - 4) + 2.5 * 0.5 = 7.25. In y: (0 - 0) + (-1) * 0.5 = -0.5.
    const itk::Vector<double, 2u> t = m.getWorldTranslation();
    EXPECT_DOUBLE_EQ(t[0], 7.25);
    EXPECT_DOUBLE_EQ(t[1], -0.5);
}

// Coarse to fine on a textured image shifted by a sub-pixel translation beyond the reach of
// a single level, with the settings the mosaic builder and the scene finders use.
TEST(EsmMultiResolution, RecoversShiftCoarseToFine)
{
    const double tx = 9.3, ty = -6.6;
    ImageType::Pointer fixed = texture(160, 144);
    ImageType::Pointer moving = texture(160, 144, tx, ty);
    MaskType::Pointer disc = makeImage<unsigned char>(
        160, 144, [](double x, double y) { return (x - 80) * (x - 80) + (y - 72) * (y - 72) < 68.0 * 68.0 ? 255 : 0; });
    // A flat list of x, y, x, y, ..., so each chosen pixel takes two entries.
    std::vector<unsigned int> subset;
    // Takes every second row and every third column, with a start column that cycles through 0, 1,
    // 2 from one used row to the next, so the samples do not line up in columns. Radius 60 keeps
    // them inside the mask disc of radius 68. The constants are doubles because x and y are
    // unsigned, and x - 80 would wrap for x below 80.
    for (unsigned int y = 0; y < 144; y += 2)
        for (unsigned int x = (y / 2) % 3; x < 160; x += 3)
            if ((x - 80.0) * (x - 80.0) + (y - 72.0) * (y - 72.0) < 60.0 * 60.0) {
                subset.push_back(x);
                subset.push_back(y);
            }

    struct Case
    {
        const char* name;
        // Independent switches for the metric, the two masks, the bounds with looser tolerances,
        // and the pixel subset.
        bool ncc, masks, bounds, subset;
    };
    const Case cases[] = {
        {"MSE", false, false, false, false},
        {"NCC2", true, false, false, false},
        {"NCC2 with masks", true, true, false, false},
        {"MSE with masks and bounds", false, true, true, false},
        {"mosaic builder settings", true, true, true, true},
        {"scene finder settings", true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Multi m;
        setUp(m, fixed, moving);
        m.setSimilarityMetricType(c.ncc ? Multi::InputRegistratorType::NCC2 : Multi::InputRegistratorType::MSE);
        if (c.masks) {
            m.setFixedMaskImage(disc);
            m.setMovingMaskImage(disc);
        }
        if (c.bounds) {
            // The bounds are 0.625 of the image size, that is ±100 in x and ±90 in y. The true
            // shift of (9.3, -6.6) lies far inside, so they take part in the optimisation without
            // changing the answer.
            m.setSimpleBounds(
                {qv::test::makeBound(0, -0.625 * 160, 0.625 * 160), qv::test::makeBound(1, -0.625 * 144, 0.625 * 144)});
            m.setProjectedGradientTolerance(0.01);
            m.setStepTolerance(1e-5);
        }
        if (c.subset)
            m.setFixedImIndexesSubset(subset);
        m.registerImages(cindex(0.0, 0.0));
        EXPECT_NEAR(m.getOriginTranslation()[0], tx, 5e-3);
        EXPECT_NEAR(m.getOriginTranslation()[1], ty, 5e-3);
        // The threshold makes sense only for the correlation metric, where a near-perfect match
        // comes close to 1. The mean squared error has another scale and is judged by the
        // translation alone.
        if (c.ncc) {
            EXPECT_GT(m.getSimilarityMetric(), 0.999);
        }
    }
}

TEST(EsmMultiResolution, BoundsApplyAtFullResolutionOnly)
{
    ImageType::Pointer fixed = texture(120, 100);
    ImageType::Pointer moving = texture(120, 100, 6.4, 2.2);

    // Full resolution alone: the bound holds.
    Multi m;
    setUp(m, fixed, moving);
    // The true x shift is 6.4, so the optimum lies outside the bound and the run has to stop on
    // its edge, at 3.0.
    m.setSimpleBounds({qv::test::makeBound(0, -3.0, 3.0)});
    // The two lists are set one after the other, so their lengths may differ for a moment. That is
    // allowed, because they are compared only when registerImages runs; by then both must have one
    // entry per level.
    m.setDowsampleFactors({Multi::FactorsType(1, 1)});
    m.setMaximumNumberOfIterationVector({100});
    m.registerImages(cindex(0.0, 0.0));
    EXPECT_NEAR(m.getOriginTranslation()[0], 3.0, 1e-9);

    // The coarse level runs unbounded; the full-resolution level then starts beyond the bound,
    // finds no better translation on it and keeps the start it was given.
    m.setDowsampleFactors({Multi::FactorsType(4, 4), Multi::FactorsType(1, 1)});
    m.setMaximumNumberOfIterationVector({100, 100});
    m.registerImages(cindex(0.0, 0.0));
    // An answer of 6.4 is possible only if the coarse result survives, since the bound of 3.0 is
    // still set. The tolerance is 0.1 and not 5e-3 because the full-resolution level did not
    // refine it.
    EXPECT_NEAR(m.getOriginTranslation()[0], 6.4, 0.1);
    EXPECT_NEAR(m.getOriginTranslation()[1], 2.2, 0.1);
}

TEST(EsmMultiResolution, LevelLists)
{
    ImageType::Pointer fixed = texture(120, 100);
    ImageType::Pointer moving = texture(120, 100, 4.4, -2.8);

    // No level: nothing runs, the whole range is reported at once.
    {
        Multi m;
        setUp(m, fixed, moving);
        // Both lists are emptied, which keeps their lengths equal and so passes the set-up check.
        m.setDowsampleFactors({});
        m.setMaximumNumberOfIterationVector({});
        std::vector<double> steps;
        qv::ProgressReporter reporter([&](double v) { steps.push_back(v); }, 1.0);
        EXPECT_EQ(m.registerImages(cindex(1, 1), &reporter), Multi::InputRegistratorType::Unknown);
        // A single step carrying the reporter's full amount, so a caller's progress still
        // completes although no level ran.
        EXPECT_EQ(steps, std::vector<double>({1.0}));
        EXPECT_EQ(m.getSimilarityMetric(), -2.0);
        std::vector<double> metrics;
        qv::test::CoutCapture out; // the unconfigured full-resolution registrator traces
        // Scoring works on the full-resolution images and needs no level in the list.
        m.evaluateMetric({cindex(4.4, -2.8)}, metrics);
        EXPECT_EQ(metrics.size(), 1u);
    }
    // Full resolution only: one single-level registration.
    {
        Multi m;
        setUp(m, fixed, moving);
        m.setDowsampleFactors({Multi::FactorsType(1, 1)});
        m.setMaximumNumberOfIterationVector({100});
        Multi::InputRegistratorType single;
        single.setVerbosityLevel(0);
        // The results are compared for exact equality below, so the single-level registrator needs
        // the same stopping criteria, start and images as the multi-level object.
        single.setProjectedGradientTolerance(1e-10);
        single.setStepTolerance(1e-10);
        single.setInitialContinuousIndex(cindex(4.0, -3.0));
        const auto status = single.registerImages(fixed, moving);
        EXPECT_EQ(m.registerImages(cindex(4.0, -3.0)), status);
        EXPECT_EQ(m.getOriginTranslation(), single.getOriginTranslation());
        EXPECT_EQ(m.getSimilarityMetric(), single.getSimilarityMetric());
    }
    // Coarse level only: its result scaled back by the factors.
    {
        Multi m;
        setUp(m, fixed, moving);
        m.setDowsampleFactors({Multi::FactorsType(2, 2)});
        m.setMaximumNumberOfIterationVector({100});
        m.registerImages(cindex(0, 0));
        // The level works in its own pixels, where the shift is half as large: about (2.2, -1.4),
        // which times the factor 2 gives (4.4, -2.8). The tolerance is wide because no
        // full-resolution level follows.
        EXPECT_NEAR(m.getOriginTranslation()[0], 4.4, 0.1);
        EXPECT_NEAR(m.getOriginTranslation()[1], -2.8, 0.1);
        EXPECT_TRUE(m._downsampledFixedImages[0]);
    }
    // Levels after the full-resolution one are neither built nor run, but weigh in the progress.
    {
        Multi m;
        setUp(m, fixed, moving);
        m.setDowsampleFactors({Multi::FactorsType(4, 4), Multi::FactorsType(1, 1), Multi::FactorsType(2, 2)});
        m.setMaximumNumberOfIterationVector({100, 100, 100});
        double reported = 0.0;
        std::vector<double> steps;
        {
            qv::ProgressReporter reporter(
                [&](double v) {
                    reported += v;
                    steps.push_back(v);
                },
                1.0);
            m.registerImages(cindex(0, 0), &reporter);
            // A level weighs its iteration limit divided by the product of its factors: 100 / 16 =
            // 6.25, 100 / 1 = 100 and 100 / 4 = 25. With a first step of 1 the total is 132.25.
            // The last level never runs, so only 107.25 / 132.25, about 0.81, is reported. The
            // checks stand inside the reporter's scope and therefore see only what registerImages
            // itself handed out.
            const float total = 1.0f + 6.25f + 100.0f + 25.0f;
            EXPECT_NEAR(steps.front(), 1.0 / total, 1e-12);
            EXPECT_NEAR(reported, (1.0f + 6.25f + 100.0f) / total, 1e-6);
        }
        // The list keeps an entry for the level that was skipped, but its pointer is null; code
        // walking over the levels must expect that.
        EXPECT_FALSE(m._downsampledFixedImages[2]);
        EXPECT_NEAR(m.getOriginTranslation()[0], 4.4, 5e-3);
    }
}

TEST(EsmMultiResolution, ProgressWithTheDefaultLevels)
{
    ImageType::Pointer fixed = texture(120, 100);
    ImageType::Pointer moving = texture(120, 100, 4.4, -2.8);
    Multi m;
    setUp(m, fixed, moving);
    std::vector<double> steps;
    {
        // The reporter's amount equals the total weight of the default levels, 1 + 6.25 + 100, so
        // each step can be read directly in units of work and the first one must be 1.
        qv::ProgressReporter reporter([&](double v) { steps.push_back(v); }, 107.25);
        m.registerImages(cindex(0, 0), &reporter);
    }
    ASSERT_GE(steps.size(), 3u);
    EXPECT_NEAR(steps[0], 1.0, 1e-9);
    double sum = 0.0;
    // Summed after the reporter has gone out of scope, so anything it hands out on destruction is
    // counted too.
    for (double s : steps)
        sum += s;
    EXPECT_NEAR(sum, 107.25, 1e-9);
}

TEST(EsmMultiResolution, EvaluateMetricAndPyramidReuse)
{
    ImageType::Pointer fixed = texture(120, 100);
    ImageType::Pointer moving = texture(120, 100, 4.4, -2.8);
    Multi m;
    setUp(m, fixed, moving);
    m.setSimilarityMetricType(Multi::InputRegistratorType::NCC2);

    // The first candidate appears again in third place, after a different one. Equal values for
    // both show that a score does not depend on what was evaluated before it.
    const std::vector<CI> candidates = {cindex(0, 0), cindex(4.4, -2.8), cindex(0, 0), cindex(-3.5, 1.0)};
    // Starts with a stale entry. The result must have exactly four values, so the vector is
    // replaced and not appended to.
    std::vector<double> metrics = {9.0};
    m.evaluateMetric(candidates, metrics);
    ASSERT_EQ(metrics.size(), 4u);
    EXPECT_EQ(metrics[0], metrics[2]);
    EXPECT_GT(metrics[1], metrics[0]);
    EXPECT_GT(metrics[1], metrics[3]);
    EXPECT_GT(metrics[1], 0.999);
    // Scoring candidates is not a registration: the object's own metric stays at its initial
    // value.
    EXPECT_EQ(m.getSimilarityMetric(), -2.0);
    // Scoring runs the full-resolution registrator with no iterations, so its limit has to be back
    // at 100 afterwards; otherwise the next registration would stop at its starting point.
    EXPECT_EQ(m._inputRegistrator.getMaximumNumberOfIteration(), 100u);

    // The value at a candidate is what a zero-iteration full-resolution run reports there.
    Multi::InputRegistratorType single;
    single.setVerbosityLevel(0);
    single.setSimilarityMetricType(Multi::InputRegistratorType::NCC2);
    single.setMaximumNumberOfIteration(0);
    single.setInitialContinuousIndex(candidates[3]);
    single.registerImages(fixed, moving);
    EXPECT_EQ(metrics[3], single.getSimilarityMetric());

    // A second registration without a setter reuses the pyramid; a setter rebuilds it, into the
    // same level images when the levels and sizes are unchanged.
    m.registerImages(cindex(0, 0));
    // Held by a smart pointer on purpose. Should the level be replaced, the old image stays alive
    // and its address cannot be given to the new one, so the pointer comparison below can be
    // relied on.
    const Multi::WorkImageType::Pointer level0 = m._downsampledFixedImages[0];
    const itk::ModifiedTimeType builtAt = level0->GetMTime();
    m.registerImages(cindex(1, 0));
    EXPECT_EQ(m._downsampledFixedImages[0], level0);
    EXPECT_EQ(m._downsampledFixedImages[0]->GetMTime(), builtAt);
    // The step tolerance has no influence on the decimated pixels, yet the setter still leads to a
    // rebuild. The later modified time shows that the level was written again.
    m.setStepTolerance(1e-8);
    m.registerImages(cindex(1, 0));
    EXPECT_GT(m._downsampledFixedImages[0]->GetMTime(), builtAt);
    EXPECT_NEAR(m.getOriginTranslation()[0], 4.4, 5e-3);
}

// The scene finders' instance: 16-bit frames, signed byte masks, correlation metric.
TEST(EsmMultiResolution, UnsignedFramesWithSignedMasks)
{
    typedef MultiProbe<unsigned short, char> UMulti;
    auto fixed = makeImage<unsigned short>(128, 112, [](double x, double y) { return qv::test::texturePattern(x, y); });
    auto moving = makeImage<unsigned short>(
        128, 112, [](double x, double y) { return qv::test::texturePattern(x, y, -5.6, 3.3); });
    // Set pixels are -1, so they count as set by being non-zero, not by being positive. As the
    // block maximum prefers 0, a coarse block stays set only if all of its pixels are: block 1
    // (columns 4 to 7) contains the unset column 4 and becomes 0, while block 2 (columns 8 to 11)
    // can stay -1.
    auto mask = makeImage<char>(128, 112, [](double x, double y) { return x > 4 && y > 4 && x < 122 ? -1 : 0; });
    UMulti m;
    m.setVerbosityLevel(0);
    m.setSimilarityMetricType(UMulti::InputRegistratorType::NCC2);
    m.setFixedImage(fixed);
    m.setMovingImage(moving);
    m.setFixedMaskImage(mask);
    m.setMovingMaskImage(mask);
    m.registerImages(cindex(0.0, 0.0));
    // The tolerance is wider than for float images, as integer pixels hold the pattern only in
    // whole grey levels.
    EXPECT_NEAR(m.getOriginTranslation()[0], -5.6, 0.02);
    EXPECT_NEAR(m.getOriginTranslation()[1], 3.3, 0.02);
}

// As the scene finders use it: one registrator, the same two image objects refilled with each
// new frame pair, masks and a fibre subset, settings changed between runs. Every run must give
// exactly what a new registrator gives on the same pixels and settings, in the level buffers of
// the first run.
TEST(EsmMultiResolution, KeptRegistratorEqualsNewOne)
{
    typedef MultiProbe<short, char> SMulti;
    const unsigned int w = 120, h = 104;
    // Blank images that only provide the buffers; each run writes its own pixels into them.
    auto fixed = makeImage<short>(w, h, [](double, double) { return 0; });
    auto moving = makeImage<short>(w, h, [](double, double) { return 0; });
    auto mask = makeImage<char>(w, h, [](double x, double y) { return x > 3 && y > 5 && x < 115 ? 1 : 0; });
    std::vector<unsigned int> subset;
    // A staggered grid with a step of 4: row 6 has 6 / 4 = 1 and starts at x = 7, row 10 has 10 /
    // 4 = 2 and starts at x = 5. The limits keep the pixels within the set part of the mask,
    // columns 4 to 114 and rows from 6 on.
    for (unsigned int y = 6; y < h - 6; y += 4)
        for (unsigned int x = 5 + (y / 4) % 2 * 2; x < w - 6; x += 4) {
            subset.push_back(x);
            subset.push_back(y);
        }
    const auto refill = [](SMulti::InputImageType* im, double sx, double sy) {
        const auto size = im->GetBufferedRegion().GetSize();
        for (unsigned int y = 0; y < size[1]; ++y)
            for (unsigned int x = 0; x < size[0]; ++x)
                im->GetBufferPointer()[y * size[0] + x] =
                    static_cast<short>(std::floor(800.0 * qv::test::texturePattern(x, y, sx, sy) + 0.5));
        // Writing through the buffer pointer does not advance the image's modified time. Without
        // this call the image object would look unchanged, and levels made from the previous frame
        // could be taken as still valid.
        im->Modified();
    };
    struct Run
    {
        double sx, sy;   // moving frame's shift
        bool masks, sub; // masks and subset in use
        double xtol;
    };
    // Masks are dropped in the third run and return in the fourth, the subset is dropped in the
    // fourth and returns in the fifth, and the last run changes the tolerance. Anything the kept
    // registrator carried over from an earlier run would make it differ from the new one.
    const Run runs[] = {
        {3.3, -1.6, true, true, 1e-10},  {-2.4, 4.1, true, true, 1e-10}, {1.2, 0.7, false, true, 1e-10},
        {-4.6, -2.2, true, false, 1e-10}, {2.9, 3.8, true, true, 1e-6},
    };
    SMulti kept;
    const double* levelBuffer = nullptr;
    double fsx = 0.0;
    for (const Run& r : runs) {
        SCOPED_TRACE(r.sx);
        // Moves the fixed frame's content in every run too, so stale fixed levels would show. The
        // moving frame gets the same offset plus r.sx, which leaves r.sx as the shift to recover.
        fsx += 0.37;
        refill(fixed, fsx, 0.0);
        refill(moving, fsx + r.sx, r.sy);
        SMulti fresh;
        for (SMulti* m : {&kept, &fresh}) {
            m->setVerbosityLevel(0);
            m->setSimilarityMetricType(SMulti::InputRegistratorType::NCC2);
            // A null mask and an empty subset switch the feature off again; simply not calling the
            // setters would leave the kept registrator with the values of the run before.
            m->setFixedMaskImage(r.masks ? mask.GetPointer() : nullptr);
            m->setMovingMaskImage(r.masks ? mask.GetPointer() : nullptr);
            m->setFixedImIndexesSubset(r.sub ? subset : std::vector<unsigned int>());
            m->setStepTolerance(r.xtol);
            m->setFixedImage(fixed);
            m->setMovingImage(moving);
            // Starts at the shift rounded to whole pixels, for instance (3, -2) for (3.3, -1.6),
            // so less than half a pixel per axis is left to find.
            m->registerImages(cindex(std::round(r.sx), std::round(r.sy)));
        }
        if (!levelBuffer)
            levelBuffer = kept._downsampledFixedImages[0]->GetBufferPointer();
        EXPECT_EQ(kept._downsampledFixedImages[0]->GetBufferPointer(), levelBuffer);
        EXPECT_EQ(kept.getOriginTranslation()[0], fresh.getOriginTranslation()[0]);
        EXPECT_EQ(kept.getOriginTranslation()[1], fresh.getOriginTranslation()[1]);
        EXPECT_EQ(kept.getSimilarityMetric(), fresh.getSimilarityMetric());
        EXPECT_NEAR(kept.getOriginTranslation()[0], r.sx, 0.15);
        EXPECT_NEAR(kept.getOriginTranslation()[1], r.sy, 0.15);
    }
}

// As the mosaic maker's translation stage uses it: frame after frame, the moving image of one
// pair is the fixed image of the next. Its levels (and its mask's) are taken over, not made
// again, and every pair gives exactly what a new registrator gives; a frame refilled in place
// meanwhile, or another mask, has its levels made again.
TEST(EsmMultiResolution, ChainedPairsTakeOverTheMovingLevels)
{
    const unsigned int w = 120, h = 104;
    // Shifts against the plain pattern, not between neighbours. Frames 1 and 2, for example,
    // differ by (5.9 - 3.1, -2.2 + 1.4) = (2.8, -0.8).
    const double shifts[][2] = {{0.0, 0.0}, {3.1, -1.4}, {5.9, -2.2}, {8.4, 0.9}, {11.7, 2.5}};
    std::vector<ImageType::Pointer> frames;
    for (const auto& sh : shifts)
        frames.push_back(texture(w, h, sh[0], sh[1]));
    auto mask = makeImage<unsigned char>(w, h, [](double x, double y) { return x > 3 && y > 5 && x < 115 ? 1 : 0; });
    auto otherMask = makeImage<unsigned char>(w, h, [](double x, double) { return x > 8 ? 1 : 0; });

    struct Step
    {
        unsigned int pair;   // frames pair and pair + 1
        bool refillFixed;    // the fixed frame's pixels change (and it says so) before the pair
        bool otherFixedMask; // the fixed frame gets another mask than the last moving one had
        bool takenOver;      // the fixed levels are the last moving ones
    };
    // The first pair has no predecessor to take levels from. In the third, the fixed frame changed
    // after its levels were made, so they are stale. In the fourth only the mask differs: the
    // image levels are still taken over, the mask levels are not.
    const Step steps[] = {{0, false, false, false}, {1, false, false, true}, {2, true, false, false},
                          {3, false, true, true}};
    Multi kept;
    const MaskType* lastMovingMask = nullptr;
    for (const Step& st : steps) {
        SCOPED_TRACE(st.pair);
        ImageType* fixed = frames[st.pair];
        ImageType* moving = frames[st.pair + 1];
        if (st.refillFixed) {
            const std::size_t n = fixed->GetBufferedRegion().GetNumberOfPixels();
            for (std::size_t k = 0; k < n; ++k)
                fixed->GetBufferPointer()[k] *= 1.5f;
            // Announces the new pixel values through the modified time; the frame object is the
            // same one that served as moving image in the pair before, so its address alone would
            // not tell them apart.
            fixed->Modified();
        }
        const MaskType* fixedMask = st.otherFixedMask ? otherMask.GetPointer() : mask.GetPointer();
        // Read before the run, which replaces the moving levels. The lists are empty until the
        // first registration, hence the null case. Both pointers serve only for comparison and are
        // not dereferenced.
        const Multi::WorkImageType* lastMovingLevel =
            kept._downsampledMovingImages.empty() ? nullptr : kept._downsampledMovingImages[0].GetPointer();
        const MaskType* lastMovingMaskLevel =
            kept._downsampledMovingMasks.empty() ? nullptr : kept._downsampledMovingMasks[0].GetPointer();
        Multi fresh;
        for (Multi* m : {&kept, &fresh}) {
            m->setVerbosityLevel(0);
            m->setSimilarityMetricType(Multi::InputRegistratorType::NCC2);
            m->setFixedMaskImage(fixedMask);
            m->setMovingMaskImage(mask);
            m->setFixedImage(fixed);
            m->setMovingImage(moving);
            m->registerImages(cindex(0.0, 0.0));
        }
        EXPECT_EQ(kept._downsampledFixedImages[0].GetPointer() == lastMovingLevel, st.takenOver);
        // Mask levels are shared only if the image levels are and the mask is the same object. The
        // third pair has the same mask but a changed frame, so nothing is taken over.
        EXPECT_EQ(kept._downsampledFixedMasks[0].GetPointer() == lastMovingMaskLevel,
                  st.takenOver && fixedMask == lastMovingMask);
        // Leaves out the last entry, which is the full-resolution level in the default list, and
        // compares the decimated levels before it. The kept object must hold the same pixels as
        // the new one whether its levels were taken over or made again.
        for (std::size_t i = 0; i + 1 < kept._downsampledFixedImages.size(); ++i) {
            const auto& a = *kept._downsampledFixedImages[i];
            const auto& b = *fresh._downsampledFixedImages[i];
            const std::size_t n = a.GetBufferedRegion().GetNumberOfPixels();
            ASSERT_EQ(n, b.GetBufferedRegion().GetNumberOfPixels());
            EXPECT_TRUE(std::equal(a.GetBufferPointer(), a.GetBufferPointer() + n, b.GetBufferPointer()));
            const auto& ma = *kept._downsampledFixedMasks[i];
            const auto& mb = *fresh._downsampledFixedMasks[i];
            // Uses the pixel count of the image level, which holds because a mask level has the
            // size of its image level.
            EXPECT_TRUE(std::equal(ma.GetBufferPointer(), ma.GetBufferPointer() + n, mb.GetBufferPointer()));
        }
        EXPECT_EQ(kept.getOriginTranslation()[0], fresh.getOriginTranslation()[0]);
        EXPECT_EQ(kept.getOriginTranslation()[1], fresh.getOriginTranslation()[1]);
        EXPECT_EQ(kept.getSimilarityMetric(), fresh.getSimilarityMetric());
        // Every pair uses this mask for its moving frame, so from the second pair on it is the one
        // the fixed mask is compared with.
        lastMovingMask = mask;
    }
}
