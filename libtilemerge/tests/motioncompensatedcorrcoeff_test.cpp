/*
 * Checks a registration metric that maps fixed fibre positions into a moving image, samples it
 * there and returns the negated squared correlation, so -1 is a perfect match and 0 none. Moving
 * frames carry an image, fixed frames carry points with values; makeMetric joins the two, the test
 * sets centre, speeds or mask, calls Initialize and then evaluates. Expected results come from
 * local helpers that repeat the motion, the sampling and the correlation on their own, so a change
 * to the metric's mapping has to be matched in Motion.
 */
#include <libtilemerge/zrvMotionCompensatedCorrCoeff.h>

#include <libitkextras/itkFRPRPatchOptimizer.h>

#include "fibrebundleframes.h"
#include "tilemergetestutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace {
namespace mccc {

using qv::test::TmFrame;
using qv::test::TmImage;
using Metric = itk::MotionCompensatedCorrCoeff<TmFrame>;
using Params = Metric::ParametersType;

const double kPi = 3.141592653589793;

Params params(double a, double tx, double ty)
{
    Params p(3);
    p[0] = a;
    p[1] = tx;
    p[2] = ty;
    return p;
}

// Pixel (x, y) holds g at its physical position (x·sx, y·sy).
TmImage::Pointer sampledImage(unsigned int w, unsigned int h, double sx, double sy,
                              const std::function<double(double, double)>& g)
{
    // With spacing 0.8 by 1.2, pixel (10, 5) holds g(8, 6).
    auto im = qv::test::makeImage<float>(w, h, [&](double x, double y) { return g(x * sx, y * sy); });
    TmImage::SpacingType s;
    s[0] = sx;
    s[1] = sy;
    im->SetSpacing(s);
    return im;
}

// Smooth texture (periods 32 to 48 length units) on a mean.
double texture(double x, double y)
{
    // Values stay between 50 and 150. The second wave runs along (0.6, 0.8), a unit vector that
    // keeps its period at 32, so the pattern varies in several directions and a shift along either
    // axis or a turn changes the samples.
    return 100.0 + 30.0 * std::sin(2 * kPi * x / 40.0 + 0.3) * std::cos(2 * kPi * y / 48.0) +
           20.0 * std::sin(2 * kPi * (0.6 * x + 0.8 * y) / 32.0);
}

// The motion model of the metric, in physical units: Minv·(R·K·(x − C) + t) + C.
struct Motion
{
    double cx = 0, cy = 0;
    double fixedVx = 0, fixedVy = 0, movingVx = 0, movingVy = 0;
    void apply(const Params& p, double x, double y, double& X, double& Y) const
    {
        // K offsets a point in proportion to its y distance from the centre: with fixedVx 0.1, a
        // fibre 20 units away in y moves 2 units in x. The y distance itself is stretched by 1 +
        // fixedVy.
        const double kx = (x - cx) + fixedVx * (y - cy), ky = (1 + fixedVy) * (y - cy);
        const double c = std::cos(p[0]), s = std::sin(p[0]);
        const double rx = c * kx - s * ky + p[1], ry = s * kx + c * ky + p[2];
        // These are the entries of the inverse of the moving frame's matrix. Speeds of -0.1 and
        // 0.25 give d = 0.08 and h = 0.8; a movingVy of -1 has no inverse. The translation was
        // added before this step, so it is transformed as well and the steps cannot be swapped.
        const double d = -movingVx / (movingVy + 1), h = 1 / (movingVy + 1);
        X = rx + d * ry + cx;
        Y = h * ry + cy;
    }
    // Hands the metric the same numbers that apply uses; without this call the fixed values and
    // the metric would follow different mappings.
    void configure(Metric* m) const
    {
        m->SetCenter(cx, cy);
        m->SetFixedFrameSpeed(fixedVx, fixedVy);
        m->SetMovingFrameSpeed(movingVx, movingVy);
    }
};

// n centres drawn uniformly in [lo, hi]², seeded.
std::vector<double> randomCentres(std::size_t n, double lo, double hi, unsigned int seed)
{
    // Coordinates alternate in one flat list, so centre i is at 2i and 2i + 1. The fixed seed
    // makes each run draw the same points.
    std::mt19937 rng(seed);
    std::vector<double> xy;
    for (std::size_t i = 0; i < 2 * n; ++i)
        xy.push_back(qv::test::detail::uniform(rng, lo, hi));
    return xy;
}

// Initialize is left to the caller, because centre, speeds and mask are set after this. Null
// frames are passed through for the failure tests.
Metric::Pointer makeMetric(TmFrame* fixed, TmFrame* moving)
{
    Metric::Pointer m = Metric::New();
    m->SetFixedVectorFrame(fixed);
    m->SetMovingVectorFrame(moving);
    return m;
}

// Bilinear sample of a unit-spacing image at (X, Y), as the metric samples.
double bilinear(const TmImage* im, double X, double Y)
{
    const long w = static_cast<long>(im->GetLargestPossibleRegion().GetSize(0));
    // The cast truncates, which equals rounding down for X and Y of 0 or more. Pixels are read up
    // to p[w + 1], so X must stay below width - 1 and Y below height - 1. At (3.25, 5.5) p[0]
    // weighs 0.5 * 0.75 = 0.375.
    const long x0 = static_cast<long>(X), y0 = static_cast<long>(Y);
    const float* p = im->GetBufferPointer() + y0 * w + x0;
    const double a = X - x0, b = Y - y0;
    return (1 - b) * ((1 - a) * p[0] + a * p[1]) + b * ((1 - a) * p[w] + a * p[w + 1]);
}

// The means need a full pass before deviations can be summed, hence two loops. Both lists must
// have the same length and some variation, since a constant one makes the divisor 0.
double squaredCorrelation(const std::vector<double>& f, const std::vector<double>& m)
{
    const double n = static_cast<double>(f.size());
    double sf = 0, sm = 0;
    for (std::size_t i = 0; i < f.size(); ++i)
        sf += f[i], sm += m[i];
    double cov = 0, vf = 0, vm = 0;
    for (std::size_t i = 0; i < f.size(); ++i) {
        cov += (f[i] - sf / n) * (m[i] - sm / n);
        vf += (f[i] - sf / n) * (f[i] - sf / n);
        vm += (m[i] - sm / n) * (m[i] - sm / n);
    }
    return cov * cov / (vf * vm);
}

// Bilinear sampling reproduces a linear ramp, so fixed values taken from the formula match up to
// float rounding. Without rotation, shift or speeds the centre is subtracted and added back, so
// even one far outside the image must not matter.
TEST(MotionCompensatedCorrCoeff, RampGivesMinusOneForAnyCentre)
{
    auto ramp = [](double x, double y) { return 2.0 * x + 3.0 * y + 5.0; };
    auto image = sampledImage(64, 48, 1.0, 1.0, ramp);
    auto moving = qv::test::makeTmFrame({}, {}, image);
    const auto xy = randomCentres(200, 2.0, 45.0, 1);
    std::vector<float> values;
    for (std::size_t i = 0; i < 200; ++i)
        values.push_back(static_cast<float>(ramp(xy[2 * i], xy[2 * i + 1])));
    auto fixed = qv::test::makeTmFrame(xy, values);
    for (double c : {0.0, 17.0, -250.0}) {
        auto m = makeMetric(fixed, moving);
        m->SetCenter(c, 2 * c);
        m->Initialize();
        EXPECT_NEAR(m->GetValue(params(0, 0, 0)), -1.0, 1e-6) << c;
        EXPECT_EQ(m->GetNumberOfPixelsCounted(), 200u);
    }
}

// The value 0.1 has no exact binary form, so sums over 3000 copies can carry rounding error.
// Comparing with exactly 0 requires that such a leftover is not mistaken for variance, in the
// value or the derivative.
TEST(MotionCompensatedCorrCoeff, FlatFixedFrameGivesZero)
{
    auto image = sampledImage(64, 64, 1.0, 1.0, texture);
    auto moving = qv::test::makeTmFrame({}, {}, image);
    const auto xy = randomCentres(3000, 5.0, 55.0, 2);
    auto fixed = qv::test::makeTmFrame(xy, std::vector<float>(3000, 0.1f));
    auto m = makeMetric(fixed, moving);
    m->Initialize();
    Metric::DerivativeType d;
    double v = 1.0;
    m->GetValueAndDerivative(params(0.01, 0.3, -0.2), v, d);
    EXPECT_EQ(v, 0.0);
    ASSERT_EQ(d.Size(), 3u);
    for (unsigned int k = 0; k < 3; ++k)
        EXPECT_EQ(d[k], 0.0);
    EXPECT_EQ(m->GetValue(params(0, 0, 0)), 0.0);
}

// With 10 of 100 fibres inside, the correlation is scaled by 10 / 20. Lowering the fraction to
// 0.05 makes the minimum 5, and the full correlation comes back without a new Initialize.
TEST(MotionCompensatedCorrCoeff, FewerThanMinimumFractionScalesDown)
{
    // 100 fibres, 10 inside: minPoints 20, factor 1/2.
    auto image = sampledImage(32, 32, 1.0, 1.0, texture);
    auto moving = qv::test::makeTmFrame({}, {}, image);
    std::vector<double> xy;
    std::vector<float> values;
    std::vector<double> f, mv;
    std::mt19937 rng(3);
    for (int i = 0; i < 100; ++i) {
        const bool inside = i % 10 == 0;
        const double x = inside ? qv::test::detail::uniform(rng, 1.0, 29.0) : -5.0;
        const double y = qv::test::detail::uniform(rng, 1.0, 29.0);
        const float v = static_cast<float>(qv::test::detail::uniform(rng, 0.0, 50.0));
        xy.push_back(x);
        xy.push_back(y);
        values.push_back(v);
        if (inside) {
            // Outside fibres are kept out of the reference lists, because they must not enter the
            // means either.
            f.push_back(v);
            mv.push_back(bilinear(image, x, y));
        }
    }
    auto fixed = qv::test::makeTmFrame(xy, values);
    auto m = makeMetric(fixed, moving);
    m->Initialize();
    EXPECT_NEAR(m->GetValue(params(0, 0, 0)), -0.5 * squaredCorrelation(f, mv), 1e-9);
    EXPECT_EQ(m->GetNumberOfPixelsCounted(), 10u);
    m->SetMinFractionOfPoints(0.05);
    EXPECT_NEAR(m->GetValue(params(0, 0, 0)), -squaredCorrelation(f, mv), 1e-9);
}

TEST(MotionCompensatedCorrCoeff, BorderRule)
{
    const unsigned int w = 20, h = 16;
    auto image = sampledImage(w, h, 1.0, 1.0, texture);
    auto moving = qv::test::makeTmFrame({}, {}, image);
    struct Case
    {
        double x, y;
        bool counted;
    };
    // Bilinear sampling at x also reads the next pixel, so with a width of 20 a position of 18.5
    // counts and 19 does not. A cast would turn -0.1 into 0, and NaN compares false with any
    // bound, so these two cases catch a range check that relies on the cast or on a negated test.
    const Case cases[] = {
        {w - 1.5, 5.0, true},  {w - 1.0, 5.0, false}, {w + 3.0, 5.0, false},
        {-0.1, 5.0, false},    {0.0, 0.0, true},      {5.0, h - 1.5, true},
        {5.0, h - 1.0, false}, {5.0, -0.1, false},    {std::nan(""), 5.0, false},
    };
    for (const Case& c : cases) {
        // Two fixed fibres always inside, plus the one under test.
        auto fixed = qv::test::makeTmFrame({3.0, 3.0, 8.0, 9.0, c.x, c.y}, {1.0f, 2.0f, 3.0f});
        auto m = makeMetric(fixed, moving);
        m->Initialize();
        m->GetValue(params(0, 0, 0));
        EXPECT_EQ(m->GetNumberOfPixelsCounted(), c.counted ? 3u : 2u) << c.x << "," << c.y;
    }
}

TEST(MotionCompensatedCorrCoeff, MaskExcludesFibres)
{
    auto image = sampledImage(32, 32, 1.0, 1.0, texture);
    auto moving = qv::test::makeTmFrame({}, {}, image);
    // Columns 0 to 15 are let through. The fibre at 15.9 has to count, so the mask is read at the
    // truncated column 15; rounding would pick column 16 and drop it. The one at 20 is excluded,
    // which leaves 3.
    auto mask = qv::test::makeImage<unsigned char>(32, 32, [](double x, double) { return x < 16 ? 1 : 0; });
    auto fixed = qv::test::makeTmFrame({3.0, 3.0, 8.0, 9.0, 20.0, 4.0, 15.9, 4.0}, {1.0f, 2.0f, 3.0f, 4.0f});
    auto m = makeMetric(fixed, moving);
    m->SetMovingMaskImage(mask);
    m->Initialize();
    m->GetValue(params(0, 0, 0));
    EXPECT_EQ(m->GetNumberOfPixelsCounted(), 3u);
}

// Unequal spacing and speeds on both frames make a mix-up of pixel and physical units, or a
// missing factor of the mapping, show in the derivative.
TEST(MotionCompensatedCorrCoeff, DerivativeMatchesCentralDifferences)
{
    const double sx = 0.8, sy = 1.2;
    auto image = sampledImage(120, 80, sx, sy, texture);
    auto moving = qv::test::makeTmFrame({}, {}, image);
    Motion motion;
    motion.cx = 40.0;
    motion.cy = 45.0;
    motion.fixedVx = 0.05;
    motion.fixedVy = 0.03;
    motion.movingVx = -0.04;
    motion.movingVy = 0.06;
    // Fixed values: the texture where the fibres land under p0, so the pair correlates.
    const Params p0 = params(0.04, 1.5, -2.0);
    const auto xy = randomCentres(4000, 15.0, 80.0, 4);
    std::vector<float> values;
    for (std::size_t i = 0; i < 4000; ++i) {
        double X, Y;
        motion.apply(p0, xy[2 * i], xy[2 * i + 1], X, Y);
        values.push_back(static_cast<float>(texture(X, Y)));
    }
    auto fixed = qv::test::makeTmFrame(xy, values);
    auto m = makeMetric(fixed, moving);
    motion.configure(m);
    m->Initialize();

    for (const Params& p : {params(0.07, 3.0, -1.0), params(0.0, 0.0, 0.0), params(0.02, -1.0, 0.5)}) {
        Metric::DerivativeType d, d2;
        double v = 0;
        m->GetValueAndDerivative(p, v, d);
        m->GetDerivative(p, d2);
        EXPECT_EQ(v, m->GetValue(p));
        // The angle gets the smaller step because it moves a fibre in proportion to its distance
        // from the centre: 1e-4 at 50 units is a shift of 0.005.
        const double steps[3] = {1e-4, 1e-3, 1e-3};
        for (unsigned int k = 0; k < 3; ++k) {
            EXPECT_EQ(d[k], d2[k]);
            Params plus = p, minus = p;
            plus[k] += steps[k];
            minus[k] -= steps[k];
            const double numeric = (m->GetValue(plus) - m->GetValue(minus)) / (2 * steps[k]);
            // The absolute part keeps slopes near 0 testable: a numeric slope of 0.02 allows 0.001
            // + 0.0001.
            EXPECT_NEAR(d[k], numeric, 0.05 * std::fabs(numeric) + 1e-4) << "parameter " << k << " at " << p;
        }
    }
}

// Gradients from a provider (one moving image's, shared by several pairs) give the derivative
// of the metric's own, bit for bit; the provider is asked once, at the first derivative, and
// Initialize drops it. Gradients of another size are refused.
TEST(MotionCompensatedCorrCoeff, ProvidedGradientsGiveTheSameDerivative)
{
    auto image = sampledImage(120, 80, 0.8, 1.2, texture);
    auto moving = qv::test::makeTmFrame({}, {}, image);
    const auto xy = randomCentres(3000, 15.0, 80.0, 9);
    // Fixed values come from the texture displaced by (1.3, -0.7), so the pair correlates near the
    // parameters tried without matching perfectly, and the derivatives do not vanish.
    std::vector<float> values;
    for (std::size_t i = 0; i < 3000; ++i)
        values.push_back(static_cast<float>(texture(xy[2 * i] + 1.3, xy[2 * i + 1] - 0.7)));
    auto fixed = qv::test::makeTmFrame(xy, values);
    Motion motion;
    motion.cx = 40.0;
    motion.cy = 45.0;
    motion.movingVx = 0.03;
    auto own = makeMetric(fixed, moving);
    auto given = makeMetric(fixed, moving);
    for (Metric* m : {own.GetPointer(), given.GetPointer()}) {
        motion.configure(m);
        m->Initialize();
    }
    // The count is 0 after GetValue, which needs no gradients, 1 after two derivatives, because
    // the first result is kept, and still 1 after Initialize, when the metric goes back to its
    // own.
    int asked = 0;
    given->SetGradientProvider([&]() {
        ++asked;
        return Metric::MakeGradients(image);
    });
    const Params p = params(0.01, 1.0, -0.5);
    EXPECT_EQ(given->GetValue(p), own->GetValue(p));
    EXPECT_EQ(asked, 0);
    for (const Params& q : {p, params(-0.02, 1.4, -0.8)}) {
        Metric::DerivativeType a, b;
        own->GetDerivative(q, a);
        given->GetDerivative(q, b);
        for (unsigned int k = 0; k < 3; ++k)
            EXPECT_EQ(a[k], b[k]) << k;
    }
    EXPECT_EQ(asked, 1);

    given->Initialize();
    Metric::DerivativeType d;
    given->GetDerivative(p, d);
    EXPECT_EQ(asked, 1);

    // Gradients of 60 by 40 do not fit the 120 by 80 moving image. The error is expected from
    // GetDerivative, the call that asks the provider.
    auto small = sampledImage(60, 40, 0.8, 1.2, texture);
    given->SetGradientProvider([&]() { return Metric::MakeGradients(small); });
    EXPECT_THROW(given->GetDerivative(p, d), itk::ExceptionObject);
}

TEST(MotionCompensatedCorrCoeff, OptimizerRecoversRigidMotion)
{
    auto image = sampledImage(160, 160, 1.0, 1.0, texture);
    auto moving = qv::test::makeTmFrame({}, {}, image);
    Motion motion;
    motion.cx = 80.0;
    motion.cy = 80.0;
    motion.fixedVx = 0.02;
    motion.fixedVy = -0.03;
    motion.movingVx = 0.01;
    motion.movingVy = 0.02;
    const Params truth = params(0.03, 2.7, -1.6);
    // A hexagonal bundle of pitch 4.5 px around the centre.
    qv::test::FibreBundleSpec spec;
    spec.width = 160;
    spec.height = 160;
    spec.pitch = 4.5;
    spec.fibreCount = 900;
    std::vector<double> xy;
    std::vector<float> values;
    // Sampling the texture where the true motion puts each fibre makes truth the place of the best
    // match; the optimizer starts from zero motion and has to find it.
    for (const auto& fibre : qv::test::makeFibreLayout(spec)) {
        double X, Y;
        motion.apply(truth, fibre.x, fibre.y, X, Y);
        xy.push_back(fibre.x);
        xy.push_back(fibre.y);
        values.push_back(static_cast<float>(texture(X, Y)));
    }
    auto fixed = qv::test::makeTmFrame(xy, values);
    auto m = makeMetric(fixed, moving);
    motion.configure(m);
    m->Initialize();

    auto optimizer = itk::FRPRPatchOptimizer::New();
    optimizer->SetCostFunction(m);
    optimizer->SetInitialPosition(params(0.0, 0.0, 0.0));
    itk::FRPRPatchOptimizer::ScalesType scales(3);
    // The angle of 0.03 is far smaller than the shifts of 2.7 and 1.6; a scale of 100 brings it to
    // 3, the same order.
    scales[0] = 100.0;
    scales[1] = 1.0;
    scales[2] = 1.0;
    optimizer->SetScales(scales);
    optimizer->SetToFunctionArgumentsScaling();
    optimizer->SetMaximumIteration(200);
    optimizer->SetStepTolerance(1e-7);
    optimizer->SetValueTolerance(1e-12);
    optimizer->StartOptimization();
    const auto& found = optimizer->GetCurrentPosition();
    EXPECT_NEAR(found[0], truth[0], 1e-3);
    EXPECT_NEAR(found[1], truth[1], 0.02);
    EXPECT_NEAR(found[2], truth[2], 0.02);
    EXPECT_LT(m->GetValue(found), -0.99);
}

// The moving frame is checked before the fixed one: with both null, the message names the moving
// frame. Class name and message text are part of the expectation, so rewording an error breaks
// this test.
TEST(MotionCompensatedCorrCoeff, InitializeFailures)
{
    auto image = sampledImage(16, 16, 1.0, 1.0, texture);
    auto moving = qv::test::makeTmFrame({}, {}, image);
    auto fixed = qv::test::makeTmFrame({3.0, 3.0}, {1.0f});
    const std::string cls = "MotionCompensatedCorrCoeff";

    qv::test::expectItkError([&] { makeMetric(fixed, nullptr)->Initialize(); }, cls,
                             "MovingVectorFrame is not present");
    qv::test::expectItkError([&] { makeMetric(nullptr, nullptr)->Initialize(); }, cls,
                             "MovingVectorFrame is not present");
    qv::test::expectItkError([&] { makeMetric(nullptr, moving)->Initialize(); }, cls,
                             "FixedVectorFrame is not present");

    auto noImage = qv::test::makeTmFrame({}, {});
    qv::test::expectItkError([&] { makeMetric(fixed, noImage)->Initialize(); }, cls,
                             "MovingVectorFrame has no interpolation image");

    auto shifted = sampledImage(16, 16, 1.0, 1.0, texture);
    TmImage::PointType origin;
    origin[0] = 0.0;
    // A non-zero y alone must be enough for a refusal, so the origin check has to look at both
    // axes.
    origin[1] = 0.5;
    shifted->SetOrigin(origin);
    auto shiftedFrame = qv::test::makeTmFrame({}, {}, shifted);
    qv::test::expectItkError([&] { makeMetric(fixed, shiftedFrame)->Initialize(); }, cls,
                             "This will only work with a zero origin");

    // One column too few and one too many against the image's 16, so a mask that is merely large
    // enough is refused as well.
    for (unsigned int size : {15u, 17u}) {
        auto m = makeMetric(fixed, moving);
        m->SetMovingMaskImage(qv::test::makeImage<unsigned char>(size, 16, [](double, double) { return 1; }));
        qv::test::expectItkError([&] { m->Initialize(); }, cls, "Bad image mask");
    }
    auto spacedMask = qv::test::makeImage<unsigned char>(16, 16, [](double, double) { return 1; });
    itk::Image<unsigned char, 2u>::SpacingType spacing;
    spacing.Fill(2.0);
    spacedMask->SetSpacing(spacing);
    auto m = makeMetric(fixed, moving);
    m->SetMovingMaskImage(spacedMask);
    qv::test::expectItkError([&] { m->Initialize(); }, cls, "Bad image mask");

    // Fixed frame without values for its points.
    auto noValues = qv::test::makeTmFrame({3.0, 3.0, 4.0, 4.0}, {1.0f});
    qv::test::expectItkError([&] { makeMetric(noValues, moving)->Initialize(); }, cls,
                             "FixedVectorFrame has fewer values than points");
    auto nullValues = qv::test::makeTmFrame({3.0, 3.0}, {});
    // Having no value container at all must end in the same error as having one that is too short.
    nullValues->SetPointData(nullptr);
    qv::test::expectItkError([&] { makeMetric(nullValues, moving)->Initialize(); }, cls,
                             "FixedVectorFrame has fewer values than points");
}

TEST(MotionCompensatedCorrCoeff, SpeedsEnterTheMapping)
{
    // Fixed values taken under one pair of scan speeds match only under those speeds.
    auto image = sampledImage(128, 128, 1.0, 1.0, texture);
    auto moving = qv::test::makeTmFrame({}, {}, image);
    Motion motion;
    motion.cx = 64.0;
    motion.cy = 64.0;
    motion.fixedVx = 0.1;
    motion.fixedVy = -0.1;
    motion.movingVx = -0.1;
    motion.movingVy = 0.25;
    const Params p = params(0.02, 1.0, -1.0);
    // Centres lie within 34 units of (64, 64) on each axis, so neither the motion nor dropping a
    // pair of speeds carries them out of the 128-pixel image, and a weaker match comes from the
    // mapping.
    const auto xy = randomCentres(3000, 30.0, 98.0, 5);
    std::vector<float> values;
    for (std::size_t i = 0; i < 3000; ++i) {
        double X, Y;
        motion.apply(p, xy[2 * i], xy[2 * i + 1], X, Y);
        values.push_back(static_cast<float>(texture(X, Y)));
    }
    auto fixed = qv::test::makeTmFrame(xy, values);
    auto m = makeMetric(fixed, moving);
    motion.configure(m);
    m->Initialize();
    const double right = m->GetValue(p);
    EXPECT_LT(right, -0.999);
    // New speeds take effect at the next GetValue without another Initialize. The metric is
    // negated, so a worse match is a larger value.
    m->SetMovingFrameSpeed(0.0, 0.0);
    EXPECT_GT(m->GetValue(p), right + 0.03);
    // The moving speeds are restored before the fixed ones are cleared, so that each pair is shown
    // to matter by itself.
    m->SetMovingFrameSpeed(motion.movingVx, motion.movingVy);
    m->SetFixedFrameSpeed(0.0, 0.0);
    EXPECT_GT(m->GetValue(p), right + 0.03);
    m->SetFixedFrameSpeed(motion.fixedVx, motion.fixedVy);
    EXPECT_EQ(m->GetValue(p), right);
    EXPECT_EQ(m->GetNumberOfParameters(), 3u);
    EXPECT_STREQ(m->GetNameOfClass(), "MotionCompensatedCorrCoeff");
}

} // namespace mccc
} // namespace
