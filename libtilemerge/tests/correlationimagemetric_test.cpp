/*
 * Checks the squared correlation of a fixed and a moving image against figures the tests work out
 * themselves. A reference walks the fixed pixels, maps each through the transform, drops those
 * outside a mask or the moving image, and correlates what is left. The metric must agree with it
 * in value and in pixel count. Evaluating the metric also loads the parameters into the transform
 * it shares with the reference, so the metric has to run first. Further tests pin the lower limit
 * on the pixel count, flat images, inversion, derivatives and the order in which errors are
 * reported.
 */
#include <libtilemerge/zrvCorrelationCoefficientImageToImageMetric.h>
#include <libtilemerge/zrvDeformedRigid2DTransform.h>

#include "tilemergetestutil.h"

#include <itkImageMaskSpatialObject.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkTranslationTransform.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {
namespace ccim {

using FImage = itk::Image<float, 2u>;
using SImage = itk::Image<short, 2u>;
using Metric = itk::CorrelationCoefficientImageToImageMetric<FImage, FImage>;
using Linear = itk::LinearInterpolateImageFunction<FImage, double>;
using Translation = itk::TranslationTransform<double, 2u>;
using Rigid = itk::DeformedRigid2DTransform<double>;
using MaskObject = itk::ImageMaskSpatialObject<2u>;

const double kPi = 3.141592653589793;

// Stays within 20 to 80, since the two waves add at most 20 and 10 to the base of 50. At the
// origin the sine is 0 and the last cosine 1, which gives 60.
double smooth(double x, double y)
{
    return 50.0 + 20.0 * std::sin(2 * kPi * x / 21.0) * std::cos(2 * kPi * y / 17.0) +
           10.0 * std::cos(2 * kPi * (x + 2 * y) / 29.0);
}
// Adds a wave of its own to the shared texture, so the two images are related but correlate below
// 1.
double other(double x, double y) { return smooth(x, y) + 8.0 * std::sin(2 * kPi * (x - y) / 13.0); }

itk::Array<double> arr(std::vector<double> v)
{
    // The size constructor leaves the elements unset, so the loop has to write each one. A call
    // such as arr({0, 0}) uses the vector's list constructor and yields two zeros.
    itk::Array<double> a(static_cast<unsigned int>(v.size()));
    for (unsigned int i = 0; i < v.size(); ++i)
        a[i] = v[i];
    return a;
}

// Wires a metric to the whole fixed region with a fresh linear interpolator. Pass initialize =
// false when the region must change first, or when the uninitialised state is what is being
// tested.
template <class TFixed, class TMoving>
typename itk::CorrelationCoefficientImageToImageMetric<TFixed, TMoving>::Pointer makeMetric(
    TFixed* fixed, TMoving* moving, itk::Transform<double, 2u, 2u>* transform, bool initialize = true)
{
    using M = itk::CorrelationCoefficientImageToImageMetric<TFixed, TMoving>;
    typename M::Pointer m = M::New();
    m->SetFixedImage(fixed);
    m->SetMovingImage(moving);
    m->SetTransform(transform);
    // The interpolator is a temporary here, so the reference the metric takes is what keeps it
    // alive after this statement.
    m->SetInterpolator(itk::LinearInterpolateImageFunction<TMoving, double>::New());
    m->SetFixedImageRegion(fixed->GetLargestPossibleRegion());
    if (initialize)
        m->Initialize();
    return m;
}

// Squared Pearson correlation in two passes, means first and then centred sums. The divisions by n
// in covariance and variances cancel, so they are left out. For f = 1, 2, 3 and m = 2, 4, 6 the
// sums are c = 4, vf = 2 and vm = 8, giving 16 / 16 = 1. Negating m gives 1 as well, because c is
// squared. Both lists must vary, as a flat or empty one makes the quotient 0 / 0.
double pearson2(const std::vector<double>& f, const std::vector<double>& m)
{
    const double n = static_cast<double>(f.size());
    double sf = 0, sm = 0;
    for (std::size_t i = 0; i < f.size(); ++i)
        sf += f[i], sm += m[i];
    double c = 0, vf = 0, vm = 0;
    for (std::size_t i = 0; i < f.size(); ++i) {
        c += (f[i] - sf / n) * (m[i] - sm / n);
        vf += (f[i] - sf / n) * (f[i] - sf / n);
        vm += (m[i] - sm / n) * (m[i] - sm / n);
    }
    return c * c / (vf * vm);
}

// r² over the fixed pixels the test itself maps and interpolates, with the masks applied.
double expectedValue(const FImage* fixed, const FImage* moving, const itk::Transform<double, 2u, 2u>* t,
                     const MaskObject* fixedMask, const MaskObject* movingMask, std::size_t& count)
{
    // The transform must already hold the parameters under test, since nothing here sets them.
    auto interp = Linear::New();
    interp->SetInputImage(moving);
    std::vector<double> f, m;
    const auto size = fixed->GetLargestPossibleRegion().GetSize();
    for (unsigned int y = 0; y < size[1]; ++y)
        for (unsigned int x = 0; x < size[0]; ++x) {
            // Physical position of the pixel, from origin and spacing alone, so the image axes
            // must not be rotated. The loops count from 0, which also requires a region that
            // starts at index 0.
            FImage::PointType p;
            p[0] = fixed->GetOrigin()[0] + x * fixed->GetSpacing()[0];
            p[1] = fixed->GetOrigin()[1] + y * fixed->GetSpacing()[1];
            // The fixed mask is asked about the point before mapping, the moving mask about the
            // point after it. Swapping the two would select different pixels as soon as the
            // transform is not the identity.
            if (fixedMask && !fixedMask->IsInsideInWorldSpace(p))
                continue;
            const auto q = t->TransformPoint(p);
            if (movingMask && !movingMask->IsInsideInWorldSpace(q))
                continue;
            // Evaluate does no bounds check of its own, so points outside the buffer have to be
            // dropped first.
            if (!interp->IsInsideBuffer(q))
                continue;
            FImage::IndexType idx = {{x, y}};
            f.push_back(fixed->GetPixel(idx));
            m.push_back(interp->Evaluate(q));
        }
    count = f.size();
    return pearson2(f, m);
}

// Builds a mask whose non-zero pixels count as inside.
MaskObject::Pointer mask(unsigned int w, unsigned int h, const std::function<bool(double, double)>& inside)
{
    auto im = qv::test::makeImage<unsigned char>(w, h, [&](double x, double y) { return inside(x, y) ? 1 : 0; });
    MaskObject::Pointer m = MaskObject::New();
    m->SetImage(im);
    // Brings the object's world-space state up to date with the new image; IsInsideInWorldSpace
    // depends on it.
    m->Update();
    return m;
}

TEST(CorrelationCoefficientImageToImageMetric, ValueAgainstPearson)
{
    auto fixed = qv::test::makeImage<float>(40, 30, smooth);
    auto moving = qv::test::makeImage<float>(44, 36, other);
    FImage::SpacingType spacing;
    spacing[0] = 1.0;
    spacing[1] = 1.0;
    auto translation = Translation::New();
    auto rigid = Rigid::New();
    rigid->SetSourceSpeedVector(arr({0.05, -0.03}));
    rigid->SetCenter(Rigid::InputPointType(20.0));
    struct Case
    {
        itk::Transform<double, 2u, 2u>* transform;
        std::vector<double> p;
        bool fixedMask, movingMask;
    };
    // The cases share two transform objects, so each evaluation overwrites the parameters of the
    // one before. In the second case fixed rows 28 and 29 map to y = 36.25 and 37.25, past the
    // last moving row 35, and drop out.
    const Case cases[] = {
        {translation, {1.3, -0.7}, false, false},
        {translation, {6.5, 8.25}, false, false}, // partly outside the moving image
        {rigid, {0.08, 1.5, 2.0}, false, false},
        {rigid, {-0.05, -2.0, 3.5}, true, false},
        {translation, {0.4, 0.6}, true, true},
        {rigid, {0.02, 0.4, -0.6}, true, true},
    };
    // Keeps columns 10 to 39, which is 900 of the 1200 fixed pixels.
    auto fixedMask = mask(40, 30, [](double x, double) { return x >= 10; });
    auto movingMask = mask(44, 36, [](double, double y) { return y >= 5; });
    for (const Case& c : cases) {
        auto m = makeMetric(fixed.GetPointer(), moving.GetPointer(), c.transform);
        // The masks arrive after Initialize, so the metric has to consult them at evaluation time
        // for the counts to match.
        if (c.fixedMask)
            m->SetFixedImageMask(fixedMask);
        if (c.movingMask)
            m->SetMovingImageMask(movingMask);
        // Must come before expectedValue: this call puts c.p into the transform that the reference
        // then maps with.
        const double v = m->GetValue(arr(c.p));
        std::size_t count = 0;
        const double expected =
            expectedValue(fixed, moving, c.transform, c.fixedMask ? fixedMask.GetPointer() : nullptr,
                          c.movingMask ? movingMask.GetPointer() : nullptr, count);
        EXPECT_NEAR(v, expected, 1e-9) << c.p[0];
        EXPECT_EQ(m->GetNumberOfPixelsCounted(), count);
        // Excludes the 0 that the metric returns when it has too few pixels to judge.
        EXPECT_GT(v, 0.0);
    }
}

// A value needs more than 100 counted pixels and variation in both images. Otherwise value and
// derivative are exactly 0, while the count still reports the pixels visited.
TEST(CorrelationCoefficientImageToImageMetric, CountThresholdAndFlatImages)
{
    auto translation = Translation::New();
    auto ramp = [](double x, double y) { return x * 3 + y * y; };
    struct Case
    {
        // Regions start at column 2, row 3, so the 101-pixel row runs from column 2 to 102 and
        // stays inside the image.
        unsigned long w, h; // of the fixed region, in 120 × 30 images
        std::function<double(double, double)> fixedValue, movingValue;
        bool zero;
    };
    const Case cases[] = {
        {10, 10, ramp, ramp, true},                                // 100 counted
        {101, 1, ramp, ramp, false},                               // 101 counted
        {20, 20, [](double, double) { return 7.0; }, ramp, true},  // flat fixed
        {20, 20, ramp, [](double, double) { return -3.0; }, true}, // flat moving
    };
    for (const Case& c : cases) {
        auto fixed = qv::test::makeImage<float>(120, 30, c.fixedValue);
        auto moving = qv::test::makeImage<float>(120, 30, c.movingValue);
        auto m = makeMetric(fixed.GetPointer(), moving.GetPointer(), translation, false);
        // The region is replaced before Initialize, which is why makeMetric was told not to call
        // it.
        m->SetFixedImageRegion(qv::test::region(2, 3, c.w, c.h));
        m->Initialize();
        Metric::DerivativeType d;
        // Starts at -1 so that a result left unwritten cannot pass for the expected 0.
        double v = -1;
        m->GetValueAndDerivative(arr({0.0, 0.0}), v, d);
        EXPECT_EQ(m->GetNumberOfPixelsCounted(), c.w * c.h);
        // Exact zeros are possible because the flat values are integers. For 400 sevens the sum is
        // 2800 and the sum of squares 19600, and 19600 - 2800² / 400 is 0 without rounding.
        if (c.zero) {
            EXPECT_EQ(v, 0.0);
            EXPECT_EQ(m->GetValue(arr({0.0, 0.0})), 0.0);
            // Asserted rather than expected, so that a derivative of the wrong size ends the test
            // before it is indexed.
            ASSERT_EQ(d.Size(), 2u);
            EXPECT_EQ(d[0], 0.0);
            EXPECT_EQ(d[1], 0.0);
        } else {
            // At zero translation both ramps are read at the same pixels, so they match perfectly.
            EXPECT_NEAR(v, 1.0, 1e-12);
        }
    }
    // A region reaching beyond the fixed image is walked only where the image is.
    {
        auto fixed = qv::test::makeImage<float>(20, 20, ramp);
        auto m = makeMetric(fixed.GetPointer(), fixed.GetPointer(), translation);
        // Columns and rows 5 to 19 remain, 15 × 15 = 225 pixels, still enough for a real value.
        // Initialize has already run with the full region at this point.
        m->SetFixedImageRegion(qv::test::region(5, 5, 40, 40));
        EXPECT_NEAR(m->GetValue(arr({0.0, 0.0})), 1.0, 1e-12);
        EXPECT_EQ(m->GetNumberOfPixelsCounted(), 225u);
    }
    // Everything mapped outside: 0, nothing counted.
    auto fixed = qv::test::makeImage<float>(20, 20, ramp);
    auto m = makeMetric(fixed.GetPointer(), fixed.GetPointer(), translation);
    // A shift of 100 sends columns 0 to 19 to 100 to 119, far past the 20-pixel image.
    EXPECT_EQ(m->GetValue(arr({100.0, 0.0})), 0.0);
    EXPECT_EQ(m->GetNumberOfPixelsCounted(), 0u);
}

TEST(CorrelationCoefficientImageToImageMetric, LinearCopiesScoreOne)
{
    // Taking off 60 moves the texture to the range -40 to 20, so the signed pixel type carries
    // negative values too.
    auto fixed = qv::test::makeImage<short>(30, 30, [](double x, double y) { return smooth(x, y) - 60.0; });
    auto translation = Translation::New();
    for (double a : {2.0, -3.0}) {
        // The cast repeats the truncation of the fixed pixels, which makes the moving image an
        // exact linear function of them. A texture value of 55.7 becomes -4.3, is stored as -4,
        // and gives -3 for a = 2 and 17 for a = -3.
        auto moving = qv::test::makeImage<float>(
            30, 30, [&](double x, double y) { return a * static_cast<short>(smooth(x, y) - 60.0) + 5.0; });
        auto m = makeMetric(fixed.GetPointer(), moving.GetPointer(), translation);
        EXPECT_NEAR(m->GetValue(arr({0.0, 0.0})), 1.0, 1e-12) << a;
        Metric::DerivativeType d, di;
        // Taken before inversion is switched on, at a shift between pixels where the score is no
        // longer a plain 1.
        m->GetDerivative(arr({0.3, -0.2}), d);
        const double v = m->GetValue(arr({0.3, -0.2}));
        m->ReturnInverseOn();
        EXPECT_NEAR(m->GetValue(arr({0.0, 0.0})), -1.0, 1e-12);
        // Inversion only changes the sign, which involves no rounding, so exact comparison is
        // right here and for the derivative.
        EXPECT_EQ(m->GetValue(arr({0.3, -0.2})), -v);
        m->GetDerivative(arr({0.3, -0.2}), di);
        EXPECT_EQ(di[0], -d[0]);
        EXPECT_EQ(di[1], -d[1]);
    }
}

TEST(CorrelationCoefficientImageToImageMetric, DerivativeMatchesCentralDifferences)
{
    // Texture smooth over 40 pixels and more: the σ = 1 gradient then loses under 1 %.
    auto fixed = qv::test::makeImage<float>(80, 70, [](double x, double y) {
        // The direction (0.6, 0.8) has length 1, so the second wave is exactly 40 pixels long.
        return 100 + 30 * std::sin(2 * kPi * x / 48.0) * std::cos(2 * kPi * y / 60.0) +
               20 * std::sin(2 * kPi * (0.6 * x + 0.8 * y) / 40.0);
    });
    // The moving image reaches 10 pixels beyond the fixed one, so that no pixel leaves it
    // between the finite-difference steps.
    auto moving = qv::test::makeImage<float>(100, 90, [](double i, double j) {
        // Turns the pixel index into the physical position it gets from the origin of -10 set
        // below: index 10 lies at 0. Without that origin the texture would sit 10 pixels off.
        const double x = i - 10, y = j - 10;
        // The phase offsets of 1.5, -1 and 0.5 pixels keep the two textures from being identical
        // at the identity transform.
        return 100 + 30 * std::sin(2 * kPi * (x - 1.5) / 48.0) * std::cos(2 * kPi * (y + 1.0) / 60.0) +
               20 * std::sin(2 * kPi * (0.6 * x + 0.8 * y - 0.5) / 40.0);
    });
    FImage::PointType movingOrigin;
    movingOrigin.Fill(-10.0);
    moving->SetOrigin(movingOrigin);
    auto rigid = Rigid::New();
    rigid->SetSourceSpeedVector(arr({0.04, 0.02}));
    rigid->SetTargetSpeedVector(arr({-0.02, 0.03}));
    Rigid::InputPointType centre;
    centre[0] = 40;
    centre[1] = 35;
    rigid->SetCenter(centre);
    // Columns 10 to 69 and rows 10 to 59. The moving image spans -10 to 89 and -10 to 79, which
    // leaves 20 pixels on each side for the rotation and shift.
    FImage::RegionType inner = qv::test::region(10, 10, 60, 50);
    auto m = makeMetric(fixed.GetPointer(), moving.GetPointer(), rigid, false);
    m->SetFixedImageRegion(inner);
    m->Initialize();
    for (const auto& p : {arr({0.03, 0.5, 1.0}), arr({-0.02, -1.0, 0.5})}) {
        qv::test::expectDerivativeMatchesDifferences(m.GetPointer(), p, 0.03);
    }
}

TEST(CorrelationCoefficientImageToImageMetric, HalfwayTakesTheHigherGradientPixel)
{
    // A gradient image holding (x index, 0): under a translation of 0.5 every fixed pixel x
    // reads the gradient at x + 1.
    auto fixed = qv::test::makeImage<float>(30, 8, [](double x, double y) { return std::sin(x / 3.0) + y; });
    auto moving = qv::test::makeImage<float>(30, 8, [](double x, double y) { return std::cos(x / 4.0) + y * 0.5; });
    auto translation = Translation::New();
    auto m = makeMetric(fixed.GetPointer(), moving.GetPointer(), translation);
    // Overwritten after Initialize, which would otherwise replace these values with the computed
    // gradient.
    auto* gradient = m->GetModifiableGradientImage();
    itk::ImageRegionIteratorWithIndex<Metric::GradientImageType> it(gradient, gradient->GetBufferedRegion());
    for (; !it.IsAtEnd(); ++it) {
        Metric::GradientPixelType g;
        g[0] = static_cast<double>(it.GetIndex()[0]);
        g[1] = 0.0;
        it.Set(g);
    }
    Metric::DerivativeType d;
    m->GetDerivative(arr({0.5, 0.0}), d);

    auto interp = Linear::New();
    interp->SetInputImage(moving);
    // Running sums for the closed form below. G, F and M collect the gradient alone, times the
    // fixed value and times the moving value.
    double sf = 0, sm = 0, sff = 0, smm = 0, sfm = 0, G = 0, F = 0, M = 0;
    double n = 0;
    for (unsigned int y = 0; y < 8; ++y)
        for (unsigned int x = 0; x < 30; ++x) {
            FImage::PointType q;
            q[0] = x + 0.5;
            q[1] = y;
            // The same exclusion as in the metric; a different set of pixels would change n and
            // each of the sums.
            if (!interp->IsInsideBuffer(q))
                continue;
            FImage::IndexType idx = {{x, y}};
            // Pixel 10 maps to 10.5 and takes g = 11. The cap keeps g at 29, the index of the last
            // gradient column.
            const double f = fixed->GetPixel(idx), mv = interp->Evaluate(q), g = std::min(29.0, x + 1.0);
            sf += f, sm += mv, sff += f * f, smm += mv * mv, sfm += f * mv, n += 1;
            G += g, F += f * g, M += mv * g;
        }
    // Centred sums from raw ones, for example vf = Σf² - (Σf)² / n.
    const double vf = sff - sf * sf / n, vm = smm - sm * sm / n, c = sfm - sf * sm / n;
    // Quotient rule on c² / (vf · vm). The fixed values do not move with the transform, so vf is
    // constant. Under a translation the moving value changes by g, so c' = F - sf·G / n and vm' =
    // 2M - 2·sm·G / n.
    const double expected = (2 * c * vm * (F - sf * G / n) - c * c * (2 * M - 2 * sm * G / n)) / (vm * vm * vf);
    EXPECT_NEAR(d[0], expected, 1e-9 * std::fabs(expected));
    // The y gradient was set to 0 throughout, so this component has nothing to round.
    EXPECT_EQ(d[1], 0.0);
}

TEST(CorrelationCoefficientImageToImageMetric, ErrorTextsInOrder)
{
    const std::string cls = "CorrelationCoefficientImageToImageMetric";
    auto fixed = qv::test::makeImage<float>(20, 20, smooth);
    auto translation = Translation::New();
    // No Initialize: no gradient image, reported before the missing fixed image.
    auto m = makeMetric(fixed.GetPointer(), fixed.GetPointer(), translation, false);
    // Two things are now wrong at once, which shows which one is reported first.
    m->SetFixedImage(nullptr);
    Metric::DerivativeType d;
    double v;
    qv::test::expectItkError(
        [&] {
            m->GetDerivative(arr({0, 0}), d);
        },
        cls, "The gradient image is null, maybe you forgot to call Initialize()");
    qv::test::expectItkError(
        [&] {
            m->GetValueAndDerivative(arr({0, 0}), v, d);
        },
        cls, "The gradient image is null, maybe you forgot to call Initialize()");
    // GetValue does not look for a gradient, so it gets as far as the missing fixed image.
    qv::test::expectItkError([&] { m->GetValue(arr({0, 0})); }, cls, "Fixed image has not been assigned");
    qv::test::expectItkError(
        [&] {
            // With both images assigned, the next thing found lacking is the interpolator's input,
            // which Initialize connects.
            makeMetric(fixed.GetPointer(), fixed.GetPointer(), translation, false)->GetValue(arr({0, 0}));
        },
        cls, "The interpolator has no image, maybe you forgot to call Initialize()");
    // GetValue needs no gradient image.
    auto ok = makeMetric(fixed.GetPointer(), fixed.GetPointer(), translation, false);
    // Initialize then skips the gradient image but still connects the interpolator, which is what
    // the value needs.
    ok->SetComputeGradient(false);
    ok->Initialize();
    EXPECT_EQ(ok->GetGradientImage(), nullptr);
    EXPECT_NEAR(ok->GetValue(arr({0, 0})), 1.0, 1e-12);
    EXPECT_STREQ(ok->GetNameOfClass(), "CorrelationCoefficientImageToImageMetric");
}

TEST(CorrelationCoefficientImageToImageMetric, ShortAndThreeDimensionalInstances)
{
    // Values run from -150 to 211, and the moving ones from -443 to 640. Both fit a short as whole
    // numbers, so the linear relation is exact.
    auto fixed = qv::test::makeImage<short>(20, 20, [](double x, double y) { return x * y - 150; });
    auto moving = qv::test::makeImage<short>(20, 20, [](double x, double y) { return 3 * (x * y - 150) + 7; });
    auto translation = Translation::New();
    auto m = makeMetric(fixed.GetPointer(), moving.GetPointer(), translation);
    EXPECT_NEAR(m->GetValue(arr({0, 0})), 1.0, 1e-12);

    using F3 = itk::Image<float, 3u>;
    // Wired by hand, because makeMetric accepts two-dimensional transforms only. The 6 × 5 × 4
    // volume has 120 voxels, just above the 100 that would still score 0.
    F3::Pointer f3 = F3::New();
    F3::RegionType r3;
    r3.SetSize(0, 6);
    r3.SetSize(1, 5);
    r3.SetSize(2, 4);
    f3->SetRegions(r3);
    f3->Allocate();
    for (itk::ImageRegionIteratorWithIndex<F3> it(f3, r3); !it.IsAtEnd(); ++it)
        it.Set(static_cast<float>(it.GetIndex()[0] * it.GetIndex()[1] + it.GetIndex()[2] * 2));
    using M3 = itk::CorrelationCoefficientImageToImageMetric<F3, F3>;
    M3::Pointer m3 = M3::New();
    m3->SetFixedImage(f3);
    m3->SetMovingImage(f3);
    m3->SetTransform(itk::TranslationTransform<double, 3u>::New());
    m3->SetInterpolator(itk::LinearInterpolateImageFunction<F3, double>::New());
    m3->SetFixedImageRegion(r3);
    m3->Initialize();
    EXPECT_NEAR(m3->GetValue(arr({0, 0, 0})), 1.0, 1e-12);
    EXPECT_EQ(m3->GetNumberOfPixelsCounted(), 120u);
}

} // namespace ccim
} // namespace
