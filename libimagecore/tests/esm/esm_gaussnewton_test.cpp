// The Gauss-Newton loop of the single-level ESM registration with the mean-square kernel:
// accuracy, exit states, progress and traces.

#include "esmprobe.h"
#include "esmtestimages.h"

#include <libutilkit/progressreporter.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

using qv::test::EsmProbe;
using qv::test::makeImage;

using qv::test::cindex;

namespace {
// Own names: the test program compiles its files as one unit.
namespace esmgaussnewton {

typedef EsmProbe<float, unsigned char> Probe;
typedef Probe::InputImageType ImageType;

// The kernel test below relies on the 80 x 72 size for its sums and for the expected weight.
ImageType::Pointer blobImage(double sx = 0.0, double sy = 0.0)
{
    return makeImage<float>(80, 72, [=](double x, double y) { return qv::test::blobPattern(x, y, sx, sy); });
}

TEST(EsmGaussNewton, RecoversSubPixelShiftOfSmoothBlob)
{
    struct Case
    {
        double tx, ty;
    };
    // The moving blob is shifted by (tx, ty), and the same pair is expected back: a translation is
    // what is added to a fixed position to reach the matching moving one. The zero shift checks
    // that a perfect start is not spoiled.
    const Case cases[] = {{1.37, -0.62}, {-2.25, 0.5}, {0.0, 0.0}, {3.8, 2.9}};
    ImageType::Pointer fixed = blobImage();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tx << ", " << c.ty);
        ImageType::Pointer moving = blobImage(c.tx, c.ty);
        Probe reg;
        reg.setVerbosityLevel(0);
        // Selects the Gauss-Newton loop; a default object would run the dog-leg loop instead.
        reg.setSystemSolvingType(Probe::NaiveSolve);
        const Probe::ExitStatusType status = reg.registerImages(fixed, moving);
        // Both other ways out, a step too small or the iteration limit, may end a good run, so
        // only the singular system is ruled out.
        EXPECT_NE(status, Probe::NonPositiveJTJ);
        const Probe::ContinuousIndexType t = reg.getOriginTranslation();
        EXPECT_NEAR(t[0], c.tx, 1e-3);
        EXPECT_NEAR(t[1], c.ty, 1e-3);
        EXPECT_LT(reg.getSimilarityMetric(), 0.5); // what bilinear resampling leaves
        // A run stopped by the limit reads one less than the limit: limits 1 and 2 give 0 and 1 in
        // the exit table below.
        EXPECT_LE(reg.getNumberOfIterations(), 99u);
        EXPECT_GE(reg.getNumberOfEvaluations(), 1u);
    }
}

TEST(EsmGaussNewton, ExitStates)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* name;
        bool flat;     // constant images of different levels
        double sx, sy; // shift of the moving blob
        double cx, cy; // start translation
        unsigned int maxIter;
        Probe::ExitStatusType status;
        unsigned int iterations;
        unsigned int evaluations; // 0: not checked
        double bestPSim;          // negative: not checked
    };
    // Flat images cost (10 - 30)^2 = 400 and have no gradient, hence a zero determinant. Without
    // overlap the kernel returns DBL_MAX with an identity system and a zero right side, so the
    // solved step is zero. Two such steps in a row end the loop: 2 iterations but 1 evaluation,
    // since a step that small is never tried out. With a limit of 2 the loop ends before the
    // second one. Starts that are not finite take the same path.
    const Case cases[] = {
        {"no iteration allowed", false, 1.0, 0.0, 0.0, 0.0, 0, Probe::MaxIterReached, 0, 1, -1},
        {"one iteration allowed", false, 1.0, 0.0, 0.0, 0.0, 1, Probe::MaxIterReached, 0, 1, -1},
        {"flat images", true, 0.0, 0.0, 0.0, 0.0, 100, Probe::NonPositiveJTJ, 0, 1, 400.0},
        {"start without overlap", false, 0.0, 0.0, 100.0, 0.0, 100, Probe::TooSmallStep, 2, 1, DBL_MAX},
        {"start without overlap, two iterations", false, 0.0, 0.0, 100.0, 0.0, 2, Probe::MaxIterReached, 1, 1, DBL_MAX},
        {"not-a-number start", false, 0.0, 0.0, nan, 0.5, 100, Probe::TooSmallStep, 2, 1, DBL_MAX},
        {"infinite start", false, 0.0, 0.0, 0.0, -inf, 100, Probe::TooSmallStep, 2, 1, DBL_MAX},
        {"already registered", false, 0.0, 0.0, 0.0, 0.0, 100, Probe::TooSmallStep, 2, 1, 0.0},
    };
    ImageType::Pointer fixed = blobImage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageType::Pointer f = c.flat ? makeImage<float>(20, 20, [](double, double) { return 10.0; }) : fixed;
        ImageType::Pointer m =
            c.flat ? makeImage<float>(20, 20, [](double, double) { return 30.0; }) : blobImage(c.sx, c.sy);
        Probe reg;
        reg.setVerbosityLevel(0);
        reg.setSystemSolvingType(Probe::NaiveSolve);
        reg.setMaximumNumberOfIteration(c.maxIter);
        // The start has to be set before registerImages, which begins its search there.
        reg.setInitialContinuousIndex(cindex(c.cx, c.cy));
        EXPECT_EQ(reg.registerImages(f, m), c.status);
        EXPECT_EQ(reg.getNumberOfIterations(), c.iterations);
        if (c.evaluations) {
            EXPECT_EQ(reg.getNumberOfEvaluations(), c.evaluations);
        }
        if (c.bestPSim >= 0) {
            EXPECT_EQ(reg.getSimilarityMetric(), c.bestPSim);
        }
        // With one evaluation no trial point was ever accepted, so the start itself must come
        // back. NaN is left out because it never equals itself, and infinite starts are not
        // compared either.
        if (std::isfinite(c.cx) && std::isfinite(c.cy) && c.evaluations == 1) {
            EXPECT_EQ(reg.getOriginTranslation(), cindex(c.cx, c.cy));
        }
    }
}

TEST(EsmGaussNewton, DeterminantAtTheLimitIsNotPositive)
{
    // A single non-zero gradient column gives a singular system: det = 0 <= 1e-10.
    ImageType::Pointer f = makeImage<float>(30, 30, [](double x, double) { return x < 15 ? 0.0 : 10.0; });
    Probe reg;
    reg.setVerbosityLevel(0);
    reg.setSystemSolvingType(Probe::NaiveSolve);
    // The edge is vertical, so the y gradient is zero at each pixel: JTJ(1, 1) = 0, and det = jxx
    // * 0 - 0 = 0 although jxx is large.
    EXPECT_EQ(reg.registerImages(f, f), Probe::NonPositiveJTJ);
    EXPECT_EQ(reg.getNumberOfIterations(), 0u);
    // The system is rejected right after the start evaluation, before any step.
    EXPECT_EQ(reg.getNumberOfEvaluations(), 1u);
}

TEST(EsmGaussNewton, ProgressSequence)
{
    ImageType::Pointer fixed = blobImage();
    ImageType::Pointer moving = blobImage(0.8, -0.4);
    for (unsigned int maxIter : {1u, 5u, 100u}) {
        SCOPED_TRACE(maxIter);
        std::vector<double> steps;
        {
            // The callback gets increments, not a running total, and 200 is the full amount they
            // add up to.
            qv::ProgressReporter reporter([&](double v) { steps.push_back(v); }, 200.0);
            Probe reg;
            reg.setVerbosityLevel(0);
            reg.setSystemSolvingType(Probe::NaiveSolve);
            reg.setMaximumNumberOfIteration(maxIter);
            reg.registerImages(fixed, moving, &reporter);
            ASSERT_GE(steps.size(), 3u);
            // 5 percent, here 10, is reported before the iterations share the other 95 percent.
            EXPECT_DOUBLE_EQ(steps[0], 0.05 * 200.0);
            // The increment is rounded to float on purpose: for a limit of 5, float and double 1/6
            // differ by about 5e-9, which times 190 is far above the 1e-9 tolerance below.
            const float repInc = static_cast<float>(1.0 / (maxIter + 1.0));
            EXPECT_NEAR(steps[1], 0.95 * 200.0 * repInc, 1e-9);
            // Summed while the reporter is still alive, so the whole amount must have come from
            // registerImages, however early the loop stopped.
            double sum = 0.0;
            for (double s : steps)
                sum += s;
            EXPECT_NEAR(sum, 200.0, 1e-9);
            if (maxIter == 1) {
                // For a limit of 1 the steps are 10, then 95 for the one share of 190 / 2, then
                // the remaining 95.
                EXPECT_EQ(steps.size(), 3u);
            }
        }
        EXPECT_EQ(steps.size() > 0, true);
    }

    // A null reporter gives the same result.
    Probe a, b;
    a.setVerbosityLevel(0);
    b.setVerbosityLevel(0);
    a.setSystemSolvingType(Probe::NaiveSolve);
    b.setSystemSolvingType(Probe::NaiveSolve);
    qv::ProgressReporter reporter([](double) {}, 1.0);
    a.registerImages(fixed, moving, &reporter);
    b.registerImages(fixed, moving, nullptr);
    // Compared exactly, since reporting must have no influence on the arithmetic.
    EXPECT_EQ(a.getOriginTranslation(), b.getOriginTranslation());
    EXPECT_EQ(a.getNumberOfEvaluations(), b.getNumberOfEvaluations());
}

TEST(EsmGaussNewton, Traces)
{
    ImageType::Pointer fixed = blobImage();
    {
        Probe reg;
        reg.setSystemSolvingType(Probe::NaiveSolve);
        // A limit of 1 evaluates the start and takes no step, so only the opening and closing
        // blocks are printed.
        reg.setMaximumNumberOfIteration(1);
        qv::test::CoutCapture out;
        reg.registerImages(fixed, fixed);
        EXPECT_EQ(out.text(), "Init cind: [0, 0]\nInit PSim: 0\n\nFinal cind: [0, 0]\nFinal PSim: 0\n\n");
    }
    {
        Probe reg;
        reg.setSystemSolvingType(Probe::NaiveSolve);
        // Level 2 adds the messages about rejected steps. Registering an image with itself gives a
        // zero step each time, so both of them show up.
        reg.setVerbosityLevel(2);
        qv::test::CoutCapture out;
        reg.registerImages(fixed, fixed);
        EXPECT_EQ(out.text(), "Init cind: [0, 0]\nInit PSim: 0\n\nToo small step are tried\n"
                              "Second consecutive time too small step are tried. Stop.\n\n"
                              "Final cind: [0, 0]\nFinal PSim: 0\n\n");
    }
    {
        Probe reg;
        reg.setSystemSolvingType(Probe::NaiveSolve);
        // The image is 80 wide, so -79 is the last shift with a common column and -80 has none.
        reg.setInitialContinuousIndex(cindex(-80.0, 0.0));
        reg.setMaximumNumberOfIteration(1);
        qv::test::CoutCapture out;
        reg.registerImages(fixed, fixed);
        // The kernel's own message comes first because the start is evaluated before its trace is
        // printed.
        EXPECT_EQ(out.text().find("No overlap!\nInit cind: [-80, 0]\n"), 0u);
    }
    {
        Probe reg;
        reg.setSystemSolvingType(Probe::NaiveSolve);
        reg.setVerbosityLevel(0);
        qv::test::CoutCapture out;
        reg.setInitialContinuousIndex(cindex(-80.0, 0.0));
        reg.registerImages(fixed, fixed);
        // Level 0 also silences the kernel's overlap message, which this start would otherwise
        // cause.
        EXPECT_EQ(out.text(), "");
    }
}

// The mean-square kernel at a few translations against direct sums (the full kernel table
// against a slow reference is in the kernel tests).
TEST(EsmGaussNewton, MeanSquareKernelBasics)
{
    ImageType::Pointer fixed = blobImage();
    Probe reg;
    reg.setVerbosityLevel(0);
    // The kernel reads the gradient images that _init prepares, so a direct kernel call has to
    // come after it.
    reg._init(fixed, fixed);

    const double v = reg._computeMatricesNoMask(cindex(0.0, 0.0));
    // Exactly zero: at a whole-pixel shift the moving value is read without interpolation, so
    // every residual is F - F.
    EXPECT_EQ(v, 0.0);
    EXPECT_EQ(reg._minusJTPhi[0], 0.0);
    EXPECT_EQ(reg._minusJTPhi[1], 0.0);
    double jxx = 0.0, jxy = 0.0, jyy = 0.0;
    // The kernel averages the fixed and the moving gradient. Here both are the same, 0.5 * (g + g)
    // = g, so the sums can be taken from the fixed gradient alone.
    const Probe::GradientPixelType* g = reg._fixedImGradient->GetBufferPointer();
    for (unsigned int k = 0; k < 80 * 72; ++k) {
        jxx += g[k].first * g[k].first;
        jxy += g[k].first * g[k].second;
        jyy += g[k].second * g[k].second;
    }
    EXPECT_DOUBLE_EQ(reg._JTJ(0, 0), jxx);
    EXPECT_DOUBLE_EQ(reg._JTJ(0, 1), jxy);
    EXPECT_DOUBLE_EQ(reg._JTJ(1, 1), jyy);
    // The weight is 2 / n, with n = 5760 as all pixels overlap.
    EXPECT_DOUBLE_EQ(reg._ArmijoWeight, 2.0 / (80 * 72));

    ImageType::Pointer a = makeImage<float>(10, 10, [](double, double) { return 4.0; });
    ImageType::Pointer b = makeImage<float>(10, 10, [](double, double) { return 7.0; });
    reg._init(a, b);
    // (4 - 7)^2 = 9 without rounding: the bilinear weights of 0.5 and 0.25 are exact in binary and
    // blend equal values. The overlap of 9 x 9 = 81 pixels is well above the minimum count.
    EXPECT_EQ(reg._computeMatricesNoMask(cindex(0.5, -0.25)), 9.0);
    EXPECT_EQ(reg._JTJ(0, 0), 0.0);
    EXPECT_EQ(reg._JTJ(1, 1), 0.0);
}

} // namespace esmgaussnewton
} // namespace
