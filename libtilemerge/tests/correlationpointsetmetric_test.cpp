/*
 * Checks the squared correlation between values attached to scattered fibre centres and an image
 * sampled at the mapped centres. Each test builds a fibre bundle from a value function, fills an
 * image from a related one, and compares the metric with a plain reference or a known result. As
 * the reference reads the transform's current parameters, the metric must be evaluated before it.
 * The tests also cover the limit on the fibre count, flat values, containers of unequal length,
 * masks, derivatives and the order of errors.
 */
#include <libtilemerge/zrvCorrelationCoefficientPointSetToImageMetric.h>
#include <libtilemerge/zrvDeformedRigid2DTransform.h>

#include "fibrebundleframes.h"
#include "tilemergetestutil.h"

#include <itkImageMaskSpatialObject.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkTranslationTransform.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {
namespace ccps {

using qv::test::TmFrame;
using qv::test::TmImage;
using Metric = itk::CorrelationCoefficientPointSetToImageMetric<TmFrame, TmImage>;
using Linear = itk::LinearInterpolateImageFunction<TmImage, double>;
using Translation = itk::TranslationTransform<double, 2u>;
using Rigid = itk::DeformedRigid2DTransform<double>;
using MaskObject = itk::ImageMaskSpatialObject<2u>;

const double kPi = 3.141592653589793;

// Ranges from 50 to 150 with waves of 40 pixels and longer, so linear interpolation between pixels
// stays close to the formula. The direction (0.6, 0.8) has length 1, which makes the last
// wavelength exactly 40.
double texture(double x, double y)
{
    return 100 + 30 * std::sin(2 * kPi * x / 48.0) * std::cos(2 * kPi * y / 60.0) +
           20 * std::sin(2 * kPi * (0.6 * x + 0.8 * y) / 40.0);
}

itk::Array<double> arr(std::vector<double> v)
{
    // The new array holds no defined values until the loop has filled it.
    itk::Array<double> a(static_cast<unsigned int>(v.size()));
    for (unsigned int i = 0; i < v.size(); ++i)
        a[i] = v[i];
    return a;
}

// A bundle of ~1200 fibres of pitch 4 over an 80 × 80 frame; values from `value`.
TmFrame::Pointer bundle(const std::function<double(double, double)>& value, std::size_t count = 1200)
{
    qv::test::FibreBundleSpec spec;
    spec.width = 80;
    spec.height = 80;
    spec.pitch = 4.0;
    spec.fibreCount = count;
    std::vector<double> xy;
    std::vector<float> values;
    // The two lists run in parallel: the value of fibre i belongs to xy[2i] and xy[2i + 1], so
    // both must grow in the same pass.
    for (const auto& f : qv::test::makeFibreLayout(spec)) {
        xy.insert(xy.end(), {f.x, f.y});
        values.push_back(static_cast<float>(value(f.x, f.y)));
    }
    return qv::test::makeTmFrame(xy, values);
}

// No region is set, since the fixed side is a list of points. Leaving out Initialize keeps the
// interpolator without an image and the gradient unset, which the error tests rely on.
Metric::Pointer makeMetric(TmFrame* fixed, TmImage* moving, itk::Transform<double, 2u, 2u>* transform,
                           bool initialize = true)
{
    Metric::Pointer m = Metric::New();
    m->SetFixedPointSet(fixed);
    m->SetMovingImage(moving);
    m->SetTransform(transform);
    m->SetInterpolator(Linear::New());
    if (initialize)
        m->Initialize();
    return m;
}

// Needs the parameters to be in the transform already. The surviving values must not be empty or
// flat, or the final quotient becomes 0 / 0.
double expectedValue(const TmFrame* fixed, const TmImage* moving, const itk::Transform<double, 2u, 2u>* t,
                     const MaskObject* mask, std::size_t& count)
{
    auto interp = Linear::New();
    interp->SetInputImage(moving);
    std::vector<double> f, m;
    // Points and values are paired by index, so the walk ends with the shorter container.
    const std::size_t n = std::min(fixed->GetPoints()->Size(), fixed->GetPointData()->Size());
    for (std::size_t i = 0; i < n; ++i) {
        // Fibre positions are already physical coordinates and need no origin or spacing before
        // mapping.
        const auto q = t->TransformPoint(fixed->GetPoints()->ElementAt(i));
        if (mask && !mask->IsInsideInWorldSpace(q))
            continue;
        // Evaluate assumes a point inside the buffer, so this test has to come first.
        if (!interp->IsInsideBuffer(q))
            continue;
        f.push_back(fixed->GetPointData()->ElementAt(i));
        m.push_back(interp->Evaluate(q));
    }
    count = f.size();
    // Means first, then centred sums. Dividing c and both variances by the count would cancel in
    // the result, so it is left out.
    double sf = 0, sm = 0;
    for (std::size_t i = 0; i < f.size(); ++i)
        sf += f[i], sm += m[i];
    const double nn = static_cast<double>(f.size());
    double c = 0, vf = 0, vm = 0;
    for (std::size_t i = 0; i < f.size(); ++i) {
        c += (f[i] - sf / nn) * (m[i] - sm / nn);
        vf += (f[i] - sf / nn) * (f[i] - sf / nn);
        vm += (m[i] - sm / nn) * (m[i] - sm / nn);
    }
    return c * c / (vf * vm);
}

TEST(CorrelationCoefficientPointSetToImageMetric, ValueAgainstPearson)
{
    // The first case shifts by (1.2, -0.7), which lands exactly on the texture these values were
    // taken from. The added sine term keeps that best match below 1.
    auto fixed = bundle([](double x, double y) { return texture(x + 1.2, y - 0.7) + 5 * std::sin(x * y); });
    auto moving = qv::test::makeImage<float>(84, 84, texture);
    auto translation = Translation::New();
    auto rigid = Rigid::New();
    rigid->SetSourceSpeedVector(arr({0.05, -0.03}));
    Rigid::InputPointType centre;
    centre.Fill(40.0);
    rigid->SetCenter(centre);
    auto mask = MaskObject::New();
    // Keeps moving columns 0 to 49. The mask is consulted after mapping, so it limits where fibres
    // land, not where they start.
    mask->SetImage(qv::test::makeImage<unsigned char>(84, 84, [](double x, double) { return x < 50 ? 1 : 0; }));
    mask->Update();
    struct Case
    {
        itk::Transform<double, 2u, 2u>* transform;
        std::vector<double> p;
        bool masked;
    };
    // The second case moves far enough to lose fibres: one at x = 70 would land at 90.5, past the
    // last column 83.
    const Case cases[] = {
        {translation, {1.2, -0.7}, false},
        {translation, {20.5, 9.25}, false},
        {rigid, {0.06, 1.0, -0.5}, false},
        {rigid, {-0.04, 0.5, 2.0}, true},
    };
    // The same on a moving image with its own spacing and origin (the inline mapping folds
    // them into the transform).
    auto spaced =
        qv::test::makeImage<float>(100, 80, [](double i, double j) { return texture(0.9 * i - 3.0, 1.1 * j + 2.0); });
    // Must repeat the factors used to fill the image. Pixel (10, 10) then lies at 0.9 · 10 - 3 = 6
    // and 1.1 · 10 + 2 = 13, which is where its texture value was taken.
    TmImage::SpacingType spacing;
    spacing[0] = 0.9;
    spacing[1] = 1.1;
    spaced->SetSpacing(spacing);
    TmImage::PointType origin;
    origin[0] = -3.0;
    origin[1] = 2.0;
    spaced->SetOrigin(origin);
    auto spacedMask = MaskObject::New();
    auto maskImage = qv::test::makeImage<unsigned char>(100, 80, [](double i, double) { return i < 60 ? 1 : 0; });
    // The mask needs the same spacing and origin as the image, or its column limit of 60 would
    // fall at another physical position.
    maskImage->SetSpacing(spacing);
    maskImage->SetOrigin(origin);
    spacedMask->SetImage(maskImage);
    spacedMask->Update();
    for (bool masked : {false, true}) {
        auto m = makeMetric(fixed, spaced, rigid);
        if (masked)
            m->SetMovingImageMask(spacedMask);
        // Runs before the reference so that the shared transform holds these parameters.
        const double v = m->GetValue(arr({0.03, 0.5, -1.0}));
        std::size_t count = 0;
        const double expected = expectedValue(fixed, spaced, rigid, masked ? spacedMask.GetPointer() : nullptr, count);
        EXPECT_NEAR(v, expected, 1e-9) << masked;
        EXPECT_EQ(m->GetNumberOfPixelsCounted(), count);
        // Makes sure the agreement rests on many fibres and lies well above the limit of 100.
        EXPECT_GT(count, 200u);
    }
    for (const Case& c : cases) {
        // A new metric for each case, so that no mask carries over from an earlier one.
        auto m = makeMetric(fixed, moving, c.transform);
        if (c.masked)
            m->SetMovingImageMask(mask);
        const double v = m->GetValue(arr(c.p)); // also sets the transform for the reference
        std::size_t count = 0;
        const double expected =
            expectedValue(fixed, moving, c.transform, c.masked ? mask.GetPointer() : nullptr, count);
        EXPECT_NEAR(v, expected, 1e-9);
        EXPECT_EQ(m->GetNumberOfPixelsCounted(), count);
    }
}

TEST(CorrelationCoefficientPointSetToImageMetric, CountsFlatValuesAndLinearCopies)
{
    auto moving = qv::test::makeImage<float>(84, 84, texture);
    auto translation = Translation::New();
    // 100 against 101 fibres inside.
    for (std::size_t n : {100u, 101u}) {
        auto fixed = bundle(texture, n);
        auto m = makeMetric(fixed, moving, translation);
        Metric::DerivativeType d;
        // A starting value of -1 shows up if the call fails to write its result.
        double v = -1;
        m->GetValueAndDerivative(arr({0, 0}), v, d);
        EXPECT_EQ(m->GetNumberOfPixelsCounted(), n);
        if (n == 100) {
            EXPECT_EQ(v, 0.0);
            EXPECT_EQ(d[0], 0.0);
            EXPECT_EQ(d[1], 0.0);
        } else {
            EXPECT_NEAR(v, 1.0, 1e-3); // fibre values sampled off the pixel grid
        }
    }
    // Flat fibre values give 0 and a zero derivative when the sums are exact (integers);
    // otherwise rounding leaves a value that stays within [0, 1] and negligible.
    for (float flat : {7.0f, -3.0f, 0.1f, 1234.567f}) {
        // 300 fibres are well above the count limit, so a zero here comes from the flat values.
        auto fixed = bundle([&](double, double) { return flat; }, 300);
        auto m = makeMetric(fixed, moving, translation);
        Metric::DerivativeType d;
        double v = -1;
        m->GetValueAndDerivative(arr({0.3, 0.1}), v, d);
        // Both entry points must give the same bits, even where rounding has left a tiny
        // remainder.
        EXPECT_EQ(v, m->GetValue(arr({0.3, 0.1})));
        // True for 7 and -3, whose sums stay exact. 0.1 has no exact binary form, so its sums can
        // leave a small variance behind.
        if (flat == std::floor(flat)) {
            EXPECT_EQ(v, 0.0) << flat;
            EXPECT_EQ(d[0], 0.0);
        } else {
            EXPECT_GE(v, 0.0) << flat;
            EXPECT_LT(v, 1e-9) << flat;
        }
    }
    // Moving values a·f + b at the centres score 1, −1 inverted.
    for (double a : {2.0, -3.0}) {
        // Linear interpolation reproduces a linear image between pixels, so fibres off the grid
        // still read a · x + 4. With a = -3, a fibre at x = 10.5 reads -27.5.
        auto image = qv::test::makeImage<float>(84, 84, [&](double x, double) { return a * x + 4.0; });
        auto fixed = bundle([](double x, double) { return x; }, 300);
        auto m = makeMetric(fixed, image, translation);
        EXPECT_NEAR(m->GetValue(arr({0, 0})), 1.0, 1e-9);
        Metric::DerivativeType d, di;
        // Kept from before inversion, to be compared with the derivative after it. Only the sign
        // changes, so the comparison can be exact.
        m->GetDerivative(arr({0.25, 0.5}), d);
        m->ReturnInverseOn();
        EXPECT_NEAR(m->GetValue(arr({0, 0})), -1.0, 1e-9);
        m->GetDerivative(arr({0.25, 0.5}), di);
        EXPECT_EQ(di[0], -d[0]);
        EXPECT_EQ(di[1], -d[1]);
    }
}

TEST(CorrelationCoefficientPointSetToImageMetric, UnequalContainersAndMask)
{
    auto moving = qv::test::makeImage<float>(84, 84, texture);
    auto translation = Translation::New();
    // 300 fibres, all inside the moving image.
    auto full = bundle([](double x, double y) { return texture(x, y) + std::cos(3 * x); }, 300);
    // Taken from the frame itself, so the expected counts follow the layout and not the number
    // asked for.
    const std::size_t n = full->GetPoints()->Size();
    // Fewer values than points, then fewer points than values: walked to the shorter.
    for (bool shortValues : {true, false}) {
        auto frame = bundle([](double x, double y) { return texture(x, y) + std::cos(3 * x); }, 300);
        // Resizes the underlying vector directly, which shortens one container and leaves the
        // other as it was. With 300 fibres, 200 complete pairs remain.
        if (shortValues)
            frame->GetPointData()->CastToSTLContainer().resize(n - 100);
        else
            frame->GetPoints()->CastToSTLContainer().resize(n - 100);
        auto m = makeMetric(frame, moving, translation);
        // The value is ignored; the call is needed because it is what refreshes the count.
        m->GetValue(arr({0.5, 0.5}));
        EXPECT_EQ(m->GetNumberOfPixelsCounted(), n - 100);
    }
    auto m = makeMetric(full, moving, translation);
    // A mask of zeros has no inside, so each mapped fibre is rejected.
    auto none = MaskObject::New();
    none->SetImage(qv::test::makeImage<unsigned char>(84, 84, [](double, double) { return 0; }));
    none->Update();
    m->SetMovingImageMask(none);
    // Setting the same mask again must leave the modification time alone, so that an unchanged
    // metric does not look changed.
    const auto t = m->GetMTime();
    m->SetMovingImageMask(none);
    EXPECT_EQ(m->GetMTime(), t);
    EXPECT_EQ(m->GetValue(arr({0, 0})), 0.0);
    EXPECT_EQ(m->GetNumberOfPixelsCounted(), 0u);
    // A null mask lifts the restriction. The next evaluation must count afresh and not keep the
    // earlier 0.
    m->SetMovingImageMask(nullptr);
    m->GetValue(arr({0, 0}));
    EXPECT_EQ(m->GetNumberOfPixelsCounted(), n);
}

TEST(CorrelationCoefficientPointSetToImageMetric, DerivativeMatchesCentralDifferences)
{
    // 800 fibres over a disc of radius ~30 around (39.5, 39.5), well inside the moving image.
    auto fixed = bundle([](double x, double y) { return texture(x + 1.0, y - 1.5); }, 800);
    // The disc reaches from about 9.5 to 69.5 and the image from 0 to 89. The small steps of the
    // finite differences therefore do not push a fibre over the edge, where the count and the
    // value would jump.
    auto moving = qv::test::makeImage<float>(90, 90, texture);
    auto rigid = Rigid::New();
    rigid->SetSourceSpeedVector(arr({0.03, -0.02}));
    Rigid::InputPointType centre;
    centre.Fill(40.0);
    rigid->SetCenter(centre);
    auto m = makeMetric(fixed, moving, rigid);
    // Two parameter sets, one on each side of zero in the first parameter.
    for (const auto& p : {arr({0.03, 0.2, -0.5}), arr({-0.02, 2.0, 0.5})}) {
        qv::test::expectDerivativeMatchesDifferences(m.GetPointer(), p, 0.03);
    }
}

TEST(CorrelationCoefficientPointSetToImageMetric, ErrorTextsInOrder)
{
    const std::string cls = "CorrelationCoefficientPointSetToImageMetric";
    auto moving = qv::test::makeImage<float>(84, 84, texture);
    auto translation = Translation::New();
    // Both the point set and the gradient are absent, so the message shows which check comes
    // first.
    auto m = makeMetric(nullptr, moving, translation, false);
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
    // The value does not depend on the gradient, so here the missing point set is what gets
    // reported.
    qv::test::expectItkError([&] { m->GetValue(arr({0, 0})); }, cls, "Fixed point set has not been assigned");
    auto fixed = bundle(texture, 300);
    qv::test::expectItkError(
        [&] {
            // With a point set in place, the check moves on to the interpolator, which has no
            // image before Initialize.
            makeMetric(fixed, moving, translation, false)->GetValue(arr({0, 0}));
        },
        cls, "The interpolator has no image, maybe you forgot to call Initialize()");
    auto ok = makeMetric(fixed, moving, translation, false);
    // Without the gradient, Initialize still connects the interpolator, and the value can be
    // computed.
    ok->SetComputeGradient(false);
    ok->Initialize();
    EXPECT_EQ(ok->GetGradientImage(), nullptr);
    // The tolerance is wide because the fibre values come from the formula, while the image is
    // interpolated between its pixels.
    EXPECT_NEAR(ok->GetValue(arr({0, 0})), 1.0, 1e-3);
    EXPECT_STREQ(ok->GetNameOfClass(), "CorrelationCoefficientPointSetToImageMetric");
}

} // namespace ccps
} // namespace
