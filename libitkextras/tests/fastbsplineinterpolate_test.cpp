/*
 * Checks a B-spline image interpolator against the pixels it was given, against a directly solved
 * mirrored spline in double precision, and against ITK's own B-spline interpolator inside a
 * resampling run. Images are filled from a smooth function or a short formula and handed over with
 * SetInputImage; values are then read at float positions, through the general evaluation or
 * directly through ValueFast. Spline order and boundary mode are set before the image. Each test
 * creates its own images and interpolators, so no state passes between tests.
 */
#include <libitkextras/itkFastBSplineInterpolateImageFunction.h>

#include "itktestimage.h"

#include <gtest/gtest.h>

#include <itkBSplineInterpolateImageFunction.h>
#include <itkEuler2DTransform.h>
#include <itkResampleImageFilter.h>

#include <cmath>
#include <vector>

namespace {

using ImageF = itk::Image<float, 2u>;
using ImageU = itk::Image<unsigned short, 2u>;
using Interp = itk::FastBSplineInterpolateImageFunction<ImageF, float>;
using InterpU = itk::FastBSplineInterpolateImageFunction<ImageU, float>;
using CIndex = Interp::ContinuousIndexType;

// The interpolator with another spline order, to reach the kernels of orders 2 to 5.
class OrderedInterp : public Interp
{
public:
    using Pointer = itk::SmartPointer<OrderedInterp>;
    itkNewMacro(OrderedInterp);
    // Writes the inherited member directly, with no range check and no recomputation, so the tests
    // call it before SetInputImage.
    void setOrder(int order) { m_SplineOrder = order; }
};

// Positions end up as float whatever comes in: ci(2.0, 5.3) holds 5.3f, the value a test also
// passes to ValueFast, and a float made by std::nextafter passes through double unchanged.
CIndex ci(double x, double y)
{
    CIndex c;
    c[0] = static_cast<float>(x);
    c[1] = static_cast<float>(y);
    return c;
}

// The waves have amplitudes 40 and 25, so values stay between 35 and 165. That allows relative
// tolerances and keeps real values apart from the 0 or -1 used outside the image.
double texture(double x, double y)
{
    return 100.0 + 40.0 * std::sin(0.7 * x + 0.2 * y) + 25.0 * std::cos(0.45 * y - 0.1 * x * x / 7.0);
}

// Cubic B-spline interpolation with mirror boundaries (period 2N - 2), computed directly:
// the coefficients solve the mirrored 1/6, 4/6, 1/6 system exactly, rows then columns.
class ReferenceSpline
{
public:
    // Solves the rows, then the columns of that result, overwriting _c each time. Both sides need
    // at least two pixels: mirror takes a remainder by 2n - 2, which is zero for n = 1.
    ReferenceSpline(const ImageF* image)
    {
        _w = image->GetBufferedRegion().GetSize(0);
        _h = image->GetBufferedRegion().GetSize(1);
        _c.assign(image->GetBufferPointer(), image->GetBufferPointer() + _w * _h);
        for (long y = 0; y < _h; ++y) {
            std::vector<double> line(_c.begin() + y * _w, _c.begin() + (y + 1) * _w);
            solve(line);
            std::copy(line.begin(), line.end(), _c.begin() + y * _w);
        }
        for (long x = 0; x < _w; ++x) {
            std::vector<double> line(_h);
            for (long y = 0; y < _h; ++y)
                line[y] = _c[y * _w + x];
            solve(line);
            for (long y = 0; y < _h; ++y)
                _c[y * _w + x] = line[y];
        }
    }

    // Sums the 4 x 4 coefficients that can reach the point. For x = -2.7 the floor is -3, so i
    // runs from -4 to -1 and mirror reads columns 4 to 1; the weight keeps the unmirrored i, as it
    // depends on the distance.
    double operator()(double x, double y) const
    {
        double sum = 0.0;
        for (long j = static_cast<long>(std::floor(y)) - 1; j <= static_cast<long>(std::floor(y)) + 2; ++j)
            for (long i = static_cast<long>(std::floor(x)) - 1; i <= static_cast<long>(std::floor(x)) + 2; ++i)
                sum += _c[mirror(j, _h) * _w + mirror(i, _w)] * beta3(x - i) * beta3(y - j);
        return sum;
    }

private:
    // Gives 4/6 at 0, 1/6 at distance 1 and 0 from distance 2 on, the same numbers solve puts in
    // its matrix; hence the sum at an integer position returns the sample.
    static double beta3(double t)
    {
        t = std::abs(t);
        if (t < 1)
            return 2.0 / 3.0 - t * t + t * t * t / 2.0;
        if (t < 2)
            return (2 - t) * (2 - t) * (2 - t) / 6.0;
        return 0.0;
    }

    // Reflects about the centres of the end samples without repeating them. For n = 23 the period
    // is 44, so -1 gives 1 and 23 gives 44 - 23 = 21.
    static long mirror(long i, long n)
    {
        const long p = 2 * n - 2;
        i = std::abs(i) % p;
        return i >= n ? p - i : i;
    }

    // Gaussian elimination of the n x n mirrored system, in place on f.
    static void solve(std::vector<double>& f)
    {
        const long n = static_cast<long>(f.size());
        std::vector<double> a(n * n, 0.0);
        for (long i = 0; i < n; ++i) {
            // Entries are added, not assigned, because both neighbours of an end sample mirror
            // onto one column: row 0 gets 1/6 twice in column 1, making 2/6.
            a[i * n + i] += 4.0 / 6.0;
            a[i * n + mirror(i - 1, n)] += 1.0 / 6.0;
            a[i * n + mirror(i + 1, n)] += 1.0 / 6.0;
        }
        for (long k = 0; k < n; ++k) {
            long piv = k;
            for (long r = k + 1; r < n; ++r)
                if (std::abs(a[r * n + k]) > std::abs(a[piv * n + k]))
                    piv = r;
            for (long c = 0; c < n; ++c)
                std::swap(a[k * n + c], a[piv * n + c]);
            std::swap(f[k], f[piv]);
            for (long r = k + 1; r < n; ++r) {
                const double m = a[r * n + k] / a[k * n + k];
                for (long c = k; c < n; ++c)
                    a[r * n + c] -= m * a[k * n + c];
                f[r] -= m * f[k];
            }
        }
        for (long k = n - 1; k >= 0; --k) {
            for (long c = k + 1; c < n; ++c)
                f[k] -= a[k * n + c] * f[c];
            f[k] /= a[k * n + k];
        }
    }

    long _w, _h;
    std::vector<double> _c;
};

// Wide enough for the truncated causal start (more than 13 samples), short enough for the
// full mirrored sum (fewer than 13) along the other axis.
ImageF::Pointer textured(unsigned int w = 23, unsigned int h = 11) { return qv::test::makeImage<float>(w, h, texture); }

TEST(FastBSplineInterpolate, ReproducesTheSamplesAtIntegerPositions)
{
    for (int order : {2, 3, 4, 5}) {
        const auto im = textured();
        OrderedInterp::Pointer f = OrderedInterp::New();
        f->setOrder(order);
        f->SetInputImage(im);
        for (unsigned int y = 0; y < 11; ++y)
            for (unsigned int x = 0; x < 23; ++x)
                EXPECT_NEAR(f->EvaluateAtContinuousIndex(ci(x, y)), im->GetPixel({{x, y}}), 1e-4 * 165)
                    << "order " << order << " at " << x << "," << y;
    }
}

TEST(FastBSplineInterpolate, AgreesWithAnIndependentMirroredCubicSpline)
{
    // The first two sizes put the short axis, below 13 samples, once on the columns and once on
    // the rows, so both starts of the causal filter are met in each direction.
    for (auto size : {std::pair<unsigned, unsigned> {23, 11}, {9, 30}, {40, 40}}) {
        const auto im = textured(size.first, size.second);
        Interp::Pointer f = Interp::New();
        f->SetInputImage(im);
        const ReferenceSpline ref(im);
        for (double y = -3.3; y < size.second + 3; y += 0.61)
            for (double x = -2.7; x < size.first + 3; x += 0.53) {
                const double r = ref(x, y);
                EXPECT_NEAR(f->EvaluateAtContinuousIndex(ci(x, y)), r, 1e-4 * std::abs(r)) << x << "," << y;
            }
    }
}

TEST(FastBSplineInterpolate, FastPathStartsAtTwoWithTheSameValue)
{
    const auto im = textured();
    Interp::Pointer f = Interp::New();
    f->SetInputImage(im);
    // The limits 20 and 8 are three below the sizes 23 and 11. At 2 and 20 the result must equal
    // ValueFast bit for bit; one float step further out only closeness is asked, as the value may
    // be computed another way.
    const double atTwo = f->EvaluateAtContinuousIndex(ci(2.0, 5.3));
    EXPECT_EQ(atTwo, f->ValueFast(2.0f, 5.3f));
    const double below = f->EvaluateAtContinuousIndex(ci(std::nextafter(2.0f, 0.0f), 5.3));
    EXPECT_NEAR(below, atTwo, 1e-5 * std::abs(atTwo));
    const double last = f->EvaluateAtContinuousIndex(ci(20.0, 8.0));
    EXPECT_EQ(last, f->ValueFast(20.0f, 8.0f));
    EXPECT_NEAR(f->EvaluateAtContinuousIndex(ci(std::nextafter(20.0f, 21.0f), 8.0)), last, 1e-5 * std::abs(last));
}

TEST(FastBSplineInterpolate, EveryOrderOfValueFastKeepsAConstant)
{
    const auto im = qv::test::makeImage<float>(16, 12, [](double, double) { return 37.25; });
    for (int order : {2, 3, 4, 5}) {
        OrderedInterp::Pointer f = OrderedInterp::New();
        f->setOrder(order);
        f->SetInputImage(im);
        for (float x : {3.0f, 5.5f, 7.25f, 9.99f})
            EXPECT_NEAR(f->ValueFast(x, 6.4f), 37.25f, 37.25f * 1e-5f) << "order " << order;
    }
    // Order 1 has no kernel in ValueFast, which answers 0 although the image is 37.25 everywhere.
    OrderedInterp::Pointer linear = OrderedInterp::New();
    linear->setOrder(1);
    linear->SetInputImage(im);
    EXPECT_EQ(linear->ValueFast(5.0f, 5.0f), 0.0f);
}

TEST(FastBSplineInterpolate, MirrorBoundariesAreSymmetric)
{
    const auto im = textured();
    Interp::Pointer f = Interp::New();
    f->SetInputImage(im);
    // At 2.9 a point in the fast range is paired with a mirrored one: 22 - 2.9 = 19.1 is below 20,
    // while 22 + 2.9 is outside. With the smaller distances both points need border handling.
    for (double t : {0.25, 0.5, 1.3, 2.9}) {
        EXPECT_NEAR(f->EvaluateAtContinuousIndex(ci(-t, 4.2)), f->EvaluateAtContinuousIndex(ci(t, 4.2)), 1e-4);
        EXPECT_NEAR(f->EvaluateAtContinuousIndex(ci(22 + t, 4.2)), f->EvaluateAtContinuousIndex(ci(22 - t, 4.2)), 1e-4);
        EXPECT_NEAR(f->EvaluateAtContinuousIndex(ci(6.6, -t)), f->EvaluateAtContinuousIndex(ci(6.6, t)), 1e-4);
        EXPECT_NEAR(f->EvaluateAtContinuousIndex(ci(6.6, 10 + t)), f->EvaluateAtContinuousIndex(ci(6.6, 10 - t)), 1e-4);
    }
}

TEST(FastBSplineInterpolate, ZeroBoundariesGiveZeroOutside)
{
    const auto im = textured();
    Interp::Pointer f = Interp::New();
    f->SetBoundary(Interp::BOUNDARY_ZERO);
    f->SetInputImage(im);
    EXPECT_EQ(f->EvaluateAtContinuousIndex(ci(-0.01, 5)), 0.0);
    EXPECT_EQ(f->EvaluateAtContinuousIndex(ci(5, 10.01)), 0.0);
    EXPECT_NE(f->EvaluateAtContinuousIndex(ci(0.0, 5)), 0.0);
    EXPECT_EQ(f->GetBoundary(), Interp::BOUNDARY_ZERO);
}

TEST(FastBSplineInterpolate, DegenerateImages)
{
    // One sample per row: the prefilter leaves it, every x reads column 0.
    const auto column = qv::test::makeImage<float>(1, 15, texture);
    Interp::Pointer f = Interp::New();
    f->SetInputImage(column);
    EXPECT_FLOAT_EQ(f->EvaluateAtContinuousIndex(ci(-3.5, 4)), f->EvaluateAtContinuousIndex(ci(0, 4)));
    EXPECT_NEAR(f->EvaluateAtContinuousIndex(ci(2.7, 7)), texture(0, 7), 1e-3);

    // No input, a released input, an empty image: nothing to read, the value is 0.
    Interp::Pointer empty = Interp::New();
    EXPECT_EQ(empty->EvaluateAtContinuousIndex(ci(1, 1)), 0.0);
    f->SetInputImage(nullptr);
    EXPECT_EQ(f->GetCoefficients(), nullptr);
    EXPECT_EQ(f->EvaluateAtContinuousIndex(ci(0, 4)), 0.0);
    f->SetInputImage(column);
    EXPECT_NE(f->GetCoefficients(), nullptr);
    // The interpolator still holds the column's coefficients when the empty image arrives; a
    // result of 0 shows that they are no longer read.
    const auto none = qv::test::allocateImage<ImageF>(0, 4);
    f->SetInputImage(none);
    EXPECT_EQ(f->EvaluateAtContinuousIndex(ci(0, 1)), 0.0);
}

TEST(FastBSplineInterpolate, IndicesFollowTheBufferedRegionStart)
{
    const auto atZero = textured();
    const auto shifted = textured();
    shifted->SetRegions(qv::test::region(5, -3, 23, 11));
    Interp::Pointer a = Interp::New();
    a->SetInputImage(atZero);
    Interp::Pointer b = Interp::New();
    b->SetInputImage(shifted);
    // These p, and p + 5 and p - 3, are exact in float, which permits bitwise comparison. They
    // cover the interior, the borders and, with 12.0 past the last row 10, mirroring.
    for (double p : {-1.5, 0.0, 1.25, 3.5, 9.75, 12.0})
        EXPECT_EQ(b->EvaluateAtContinuousIndex(ci(p + 5, p - 3)), a->EvaluateAtContinuousIndex(ci(p, p))) << p;
    EXPECT_TRUE(b->IsInsideBuffer(ci(5, -3)));
    EXPECT_FALSE(b->IsInsideBuffer(ci(4.9, 0)));
}

TEST(FastBSplineInterpolate, InsideMeansBetweenTheFirstAndLastPixelCentres)
{
    // ITK's usual inside test accepts half a pixel beyond the border centres. Row 10.4 would pass
    // that one, so it pins down the stricter rule expected here.
    const auto im = textured();
    Interp::Pointer f = Interp::New();
    f->SetInputImage(im);
    EXPECT_TRUE(f->IsInsideBuffer(ci(0, 0)));
    EXPECT_TRUE(f->IsInsideBuffer(ci(22, 10)));
    EXPECT_FALSE(f->IsInsideBuffer(ci(-0.01, 3)));
    EXPECT_FALSE(f->IsInsideBuffer(ci(22.01, 3)));
    EXPECT_FALSE(f->IsInsideBuffer(ci(3, 10.4)));
    EXPECT_EQ(f->GetRadius()[0], 4u);
    EXPECT_EQ(f->GetSplineOrder(), 3);
}

TEST(FastBSplineInterpolate, SixteenBitImagesInterpolateLikeFloatOnes)
{
    // Both formulas yield whole numbers up to 1000 + 37 * 19 + 11 * 169 = 3562, exact in unsigned
    // short and in float, so the inputs are equal and the results need no tolerance.
    const auto imU =
        qv::test::makeImage<unsigned short>(20, 14, [](double x, double y) { return 1000 + 37 * x + 11 * y * y; });
    const auto imF = qv::test::makeImage<float>(20, 14, [](double x, double y) { return 1000 + 37 * x + 11 * y * y; });
    InterpU::Pointer u = InterpU::New();
    u->SetInputImage(imU);
    Interp::Pointer f = Interp::New();
    f->SetInputImage(imF);
    for (double p : {0.0, 1.5, 4.25, 9.9, 13.0})
        EXPECT_EQ(u->EvaluateAtContinuousIndex(InterpU::ContinuousIndexType(ci(p, p))),
                  f->EvaluateAtContinuousIndex(ci(p, p)));
}

// Through ITK's resampling, against ITK's own cubic B-spline interpolator.
TEST(FastBSplineInterpolate, ResamplesLikeTheToolkitInterpolator)
{
    const auto im = textured(48, 40);
    using Transform = itk::Euler2DTransform<double>;
    Transform::Pointer t = Transform::New();
    Transform::InputPointType centre;
    centre[0] = 24;
    centre[1] = 20;
    t->SetCenter(centre);
    t->SetAngle(0.05);

    // Returning a smart pointer keeps the output image alive after the local filter is destroyed
    // at the end of the call.
    auto resample = [&](itk::InterpolateImageFunction<ImageF, float>* interpolator) {
        auto r = itk::ResampleImageFilter<ImageF, ImageF, float, double>::New();
        r->SetInput(im);
        r->SetTransform(t);
        r->SetInterpolator(interpolator);
        r->SetOutputParametersFromImage(im);
        r->SetDefaultPixelValue(-1);
        r->SetNumberOfWorkUnits(1);
        r->Update();
        return ImageF::Pointer(r->GetOutput());
    };
    Interp::Pointer ours = Interp::New();
    auto toolkit = itk::BSplineInterpolateImageFunction<ImageF, float, float>::New();
    toolkit->SetSplineOrder(3);
    const auto a = resample(ours);
    const auto b = resample(toolkit);
    unsigned int compared = 0;
    for (unsigned int y = 0; y < 40; ++y)
        for (unsigned int x = 0; x < 48; ++x) {
            const float va = a->GetPixel({{x, y}}), vb = b->GetPixel({{x, y}});
            // The interpolators draw the border of the image differently, so a pixel counts only
            // where both gave a value; -1 can't be mistaken for one.
            if (va == -1.0f || vb == -1.0f)
                continue;
            EXPECT_NEAR(va, vb, 1e-3 * std::abs(vb)) << x << "," << y;
            ++compared;
        }
    // Turning by 0.05 about the middle moves a corner by roughly 1.5 pixels, so most of the 1920
    // pixels are compared. The count stops the test from passing on an almost empty comparison.
    EXPECT_GT(compared, 1500u);
    EXPECT_EQ(ours->GetCoefficients(), nullptr); // released by the filter after its run
}

} // namespace
