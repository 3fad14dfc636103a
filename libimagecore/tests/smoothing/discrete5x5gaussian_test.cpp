/*
 * Checks the 5 x 5 Gaussian filter against kernels computed independently from Bessel functions.
 * taps() turns a sigma and an order into a centre and two side values, reference() applies them
 * with clamped borders, and Bench moves plain double vectors into and out of ITK images. A mode
 * holds one order per direction, x in the upper four bits and y in the lower four. The typed tests
 * run for both instances, while the in-place test needs equal input and output pixel types and so
 * uses float alone.
 */
#include <libimagecore/discrete5x5gaussianfilter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// Modified Bessel function of the first kind by its power series (t small here).
double besselI(int n, double t)
{
    // The k = 0 term is (t/2)^n / n!; each later one follows by multiplying with (t/2)^2 / (k(k +
    // n)), so no large factorial is formed. At t = 0 the sum is 1 for n = 0 and 0 for higher n.
    double term = std::pow(t / 2, n) / std::tgamma(n + 1.0);
    double sum = term;
    for (int k = 1; k < 40; ++k) {
        term *= (t / 2) * (t / 2) / (k * double(k + n));
        sum += term;
    }
    return sum;
}

// [centre, distance 1, distance 2] of the kernel of one direction.
std::vector<double> taps(double sigma, int order)
{
    // The variance is the Bessel argument. Orders 2 and 3 divide by zero at sigma 0, so they need
    // a positive sigma here; the limits for 0 are written out in WorkedTapValues.
    const double t = sigma * sigma;
    const double i0 = besselI(0, t), i1 = besselI(1, t), i2 = besselI(2, t);
    switch (order) {
    case 1: {
        // The centre counts once and each side tap twice, so the five taps sum to 1 and a constant
        // image keeps its value.
        const double n = i0 + 2 * (i1 + i2);
        return {i0 / n, i1 / n, i2 / n};
    }
    case 2: {
        // Makes the two side taps add up to 1/2. For sigma 1, i1 = 0.565159 and i2 = 0.135748 give
        // n = 1.673308 and the taps 0.337749 and 0.162251.
        const double n = 2 * (i1 + 2 * i2);
        return {0, i1 / n, 2 * i2 / n};
    }
    case 3: {
        // k1 is zero at sigma 1 and negative above it, hence the absolute values in the sum. At
        // sigma 1 only k2 is left and becomes 0.5.
        const double k1 = i1 * (1 / t - 1), k2 = i2 * (4 / t - 1);
        const double s = 2 * (std::fabs(k1) + std::fabs(k2));
        return {-1, k1 / s, k2 / s};
    }
    // Order 0 is the identity: the direction is not filtered.
    default: return {1, 0, 0};
    }
}

// Adapter between vectors in row order (index y * w + x) and the image types of the filter under
// test.
template <class TFilter>
struct Bench
{
    using In = typename TFilter::InputImageType;
    using Out = typename TFilter::OutputImageType;
    using InPixel = typename In::PixelType;
    using OutPixel = typename Out::PixelType;

    // Expects w * h values: fewer leave pixels uninitialised, more run past the buffer. The cast
    // cuts off fractions for integer pixels.
    static typename In::Pointer input(unsigned w, unsigned h, const std::vector<double>& values)
    {
        auto im = In::New();
        typename In::RegionType region;
        region.SetSize({{w, h}});
        im->SetRegions(region);
        im->Allocate();
        for (std::size_t i = 0; i < values.size(); ++i)
            im->GetBufferPointer()[i] = static_cast<InPixel>(values[i]);
        return im;
    }

    // The output is allocated here, with the region of the input, before the filter is called. The
    // result is widened to double so that both instances share the same comparisons.
    static std::vector<double> run(TFilter& f, const In* in)
    {
        auto out = Out::New();
        out->SetRegions(in->GetLargestPossibleRegion());
        out->Allocate();
        f.filter(in, out.GetPointer());
        const OutPixel* p = out->GetBufferPointer();
        return std::vector<double>(p, p + in->GetBufferedRegion().GetNumberOfPixels());
    }
};

// Straightforward reference: both passes with clamped indices, in double.
std::vector<double> reference(const std::vector<double>& v, unsigned w, unsigned h, int mode, double sx, double sy)
{
    // One direction of the filter. An antisymmetric kernel (order 2) subtracts the pixel at -d
    // from the one at +d, so a rising ramp gives a positive result; the other orders add the two.
    auto pass = [](const std::vector<double>& src, unsigned w, unsigned h, bool alongX, int order, double sigma) {
        const std::vector<double> k = taps(sigma, order);
        const double sign = order == 2 ? -1 : 1;
        std::vector<double> dst(src.size());
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x) {
                auto at = [&](int d) {
                    const int n = alongX ? int(w) : int(h);
                    // Repeats the edge pixel beyond the border: at x = 0, offsets -1 and -2 both
                    // read pixel 0.
                    const int i = std::clamp((alongX ? int(x) : int(y)) + d, 0, n - 1);
                    return alongX ? src[y * w + i] : src[i * w + x];
                };
                dst[y * w + x] = k[0] * at(0) + k[1] * (at(1) + sign * at(-1)) + k[2] * (at(2) + sign * at(-2));
            }
        return dst;
    };
    std::vector<double> r = v;
    // Mode 0x21 runs order 2 along x and then order 1 along y on that result; an order of 0 skips
    // its pass.
    if ((mode >> 4) & 0xF)
        r = pass(r, w, h, true, (mode >> 4) & 0xF, sx);
    if (mode & 0xF)
        r = pass(r, w, h, false, mode & 0xF, sy);
    return r;
}

template <class TFilter>
class Discrete5x5 : public ::testing::Test
{};

using Instances = ::testing::Types<qv::Discrete5x5GaussianFilter<unsigned short, double>,
                                   qv::Discrete5x5GaussianFilter<float, float>>;
// Each TYPED_TEST below is run once for each of the two instances.
TYPED_TEST_SUITE(Discrete5x5, Instances);

// Allowed error for values around 1; tests with larger pixels multiply it by their magnitude.
template <class TFilter>
double tolerance()
{
    return std::is_same<typename TFilter::RealType, float>::value ? 2e-6 : 1e-13;
}

// An impulse of 1000 in a 9 x 9 image gives 1000 times the outer product of the taps.
TYPED_TEST(Discrete5x5, ImpulseResponseMatchesTheBesselTaps)
{
    using B = Bench<TypeParam>;
    std::vector<double> v(81, 0.0);
    // The centre is four pixels from every border, so the two-pixel reach of the kernel meets no
    // clamping.
    v[4 * 9 + 4] = 1000;
    const auto in = B::input(9, 9, v);
    struct Case
    {
        int mode;
        int xOrder, yOrder;
    };
    // The modes are written in decimal here: 17 is 0x11, 32 is 0x20 and 48 is 0x30.
    const Case cases[] = {{17, 1, 1}, {16, 1, 0}, {1, 0, 1},  {2, 0, 2},
                          {32, 2, 0}, {3, 0, 3},  {48, 3, 0}, {0x21, 2, 1}};
    for (double sigma : {0.5, 1.0, 1.25}) {
        for (const Case& c : cases) {
            TypeParam f;
            f.setSigma(sigma);
            f.setMode(c.mode);
            const std::vector<double> out = B::run(f, in.GetPointer());
            const std::vector<double> kx = taps(sigma, c.xOrder), ky = taps(sigma, c.yOrder);
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    // The response at offset d is the tap of -d: an antisymmetric kernel flips sign.
                    const double tx = kx[std::abs(dx)] * (c.xOrder == 2 && dx > 0 ? -1 : 1);
                    const double ty = ky[std::abs(dy)] * (c.yOrder == 2 && dy > 0 ? -1 : 1);
                    EXPECT_NEAR(out[(4 + dy) * 9 + 4 + dx] / 1000, tx * ty, tolerance<TypeParam>())
                        << "sigma " << sigma << " mode " << c.mode << " at " << dx << "," << dy;
                }
        }
    }
}

TYPED_TEST(Discrete5x5, WorkedTapValues)
{
    struct Case
    {
        double sigma;
        int order;
        double c0, c1, c2;
    };
    // Fixed numbers, independent of taps(), so an error shared by the filter and that helper would
    // still show.
    const Case cases[] = {
        {0.5, 1, 0.791433, 0.098164, 0.006119},
        {1.0, 1, 0.474559, 0.211838, 0.050882},
        {1.0, 2, 0, 0.337749, 0.162251},
        {1.0, 3, -1, 0, 0.5},
        {1.25, 1, 0.376262, 0.229974, 0.081895},
        {0.0, 1, 1, 0, 0},
        // Sigma 0: the derivatives take their limits, the central differences.
        {0.0, 2, 0, 0.5, 0},
        {0.0, 3, -1, 0.5, 0},
    };
    using B = Bench<TypeParam>;
    std::vector<double> v(49, 0.0);
    v[3 * 7 + 3] = 1;
    const auto in = B::input(7, 7, v);
    for (const Case& c : cases) {
        TypeParam f;
        f.setSigma(c.sigma);
        f.setMode(c.order); // y only
        const std::vector<double> out = B::run(f, in.GetPointer());
        // The pixels read lie below the impulse, where the response is the tap of the negative
        // offset. For sigma 1 and order 2 the row below holds -0.337749, which the sign turns into
        // c1.
        const double sign = c.order == 2 ? -1 : 1;
        EXPECT_NEAR(out[3 * 7 + 3], c.c0, 1e-6) << c.sigma << " " << c.order;
        EXPECT_NEAR(out[4 * 7 + 3] * sign, c.c1, 1e-6) << c.sigma << " " << c.order;
        EXPECT_NEAR(out[5 * 7 + 3] * sign, c.c2, 1e-6) << c.sigma << " " << c.order;
    }
}

TYPED_TEST(Discrete5x5, SigmaAboveOnePointTwoFiveIsRefused)
{
    TypeParam f;
    f.setSigma(1.25);
    EXPECT_EQ(f.sigmaX(), 1.25);
    // 1.2500001 stays above the limit even in float, where the next value after 1.25 is about
    // 1.25000012. The other pairs have one bad sigma each, in either position.
    for (auto bad : {std::make_pair(1.2500001, 1.2500001), std::make_pair(1.26, 0.5), std::make_pair(0.5, 2.0)}) {
        try {
            f.setSigma(bad.first, bad.second);
            ADD_FAILURE() << bad.first << " " << bad.second << " accepted";
        } catch (const qv::ProcessingException& e) {
            EXPECT_EQ(e.getMessage(), QStringLiteral("Discrete5x5GaussianFilter Filtering Failed: a sigma larger than "
                                                     "1.25 will result in a non-gaussian smoothing"));
            EXPECT_EQ(e.getOrigin(), qv::IMPROCESS);
            EXPECT_TRUE(e.getCode().isEmpty());
        }
        // A refused pair changes neither sigma, not even the one that was acceptable by itself.
        EXPECT_EQ(f.sigmaX(), 1.25);
        EXPECT_EQ(f.sigmaY(), 1.25);
    }
    EXPECT_THROW(f.setSigma(1.2500001), qv::ProcessingException);
    // NaN is not larger than 1.25; it is stored and not refused.
    f.setSigma(std::nan(""));
    EXPECT_TRUE(std::isnan(f.sigmaX()));
}

TYPED_TEST(Discrete5x5, ConstantStaysConstantAndItsDerivativeIsZeroUpToTheBorder)
{
    using B = Bench<TypeParam>;
    const auto in = B::input(6, 5, std::vector<double>(30, 321.0));
    for (int mode : {17, 16, 1, 2, 32, 0x22, 0x21}) {
        TypeParam f;
        f.setSigma(1.0);
        f.setMode(mode);
        // One derivative direction is enough to bring a constant to zero, so 0x21 expects 0
        // although its y pass only smooths.
        const bool derivative = (mode >> 4) == 2 || (mode & 0xF) == 2;
        for (double v : B::run(f, in.GetPointer()))
            EXPECT_NEAR(v, derivative ? 0.0 : 321.0, 321 * tolerance<TypeParam>()) << "mode " << mode;
    }
}

TYPED_TEST(Discrete5x5, RampDerivativeIsFlattenedOnlyNearTheEnds)
{
    using B = Bench<TypeParam>;
    const unsigned w = 3, h = 8;
    // Row y holds the value y, so the true slope is 1 everywhere.
    std::vector<double> v;
    for (unsigned y = 0; y < h; ++y)
        v.insert(v.end(), w, double(y));
    TypeParam f;
    f.setSigma(1.0);
    f.setMode(qv::Discrete5x5GaussianY1stDerivative);
    const std::vector<double> out = B::run(f, B::input(w, h, v).GetPointer());
    const double i1 = besselI(1, 1), i2 = besselI(2, 1);
    // Response to a unit slope: 2 * 0.337749 + 4 * 0.162251 = 1.3245. The kernel is scaled by the
    // sum of its taps, not to return the slope itself.
    const double interior = (i1 + 4 * i2) / (i1 + 2 * i2);
    for (unsigned y = 0; y < h; ++y) {
        const double d = out[y * w + 1];
        // Rows 2 to 5 have their whole window inside the image. In row 1 the outer pair spans 3
        // instead of 4, which lowers the result by 0.162; row 0 loses more, so a margin of 0.1
        // holds for both ends.
        if (y >= 2 && y + 2 < h)
            EXPECT_NEAR(d, interior, 1e-6) << y;
        else
            EXPECT_LT(d, interior - 0.1) << y;
    }
}

TYPED_TEST(Discrete5x5, EveryModeMatchesTheReferenceAndSizesChangeBetweenCalls)
{
    using B = Bench<TypeParam>;
    // The fixed seed keeps the pixels the same from run to run.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pixel(0, 4000);
    TypeParam f; // one filter reused: new sizes and modes re-initialise it
    // In the 3 x 3 image every window reaches over a border, so clamping affects each pixel.
    for (auto size : {std::make_pair(11u, 7u), std::make_pair(3u, 3u), std::make_pair(4u, 9u)}) {
        std::vector<double> v(size.first * size.second);
        for (double& p : v)
            p = pixel(rng);
        const auto in = B::input(size.first, size.second, v);
        for (int mode : {17, 16, 1, 32, 2, 48, 3, 0x21, 0x32, 0x13}) {
            // Different sigmas for x and y, so that exchanged directions cannot pass.
            f.setSigma(0.8, 1.1);
            f.setMode(mode);
            const std::vector<double> out = B::run(f, in.GetPointer());
            const std::vector<double> ref = reference(v, size.first, size.second, mode, 0.8, 1.1);
            for (std::size_t i = 0; i < v.size(); ++i)
                ASSERT_NEAR(out[i], ref[i], 4000 * tolerance<TypeParam>() * 4)
                    << size.first << "x" << size.second << " mode " << mode << " at " << i;
        }
    }
}

TYPED_TEST(Discrete5x5, SmallImagesAndNoDirectionAreRefused)
{
    using B = Bench<TypeParam>;
    struct Case
    {
        unsigned w, h;
        int mode;
        const char* message;
    };
    const Case cases[] = {
        {2, 5, 17, "Discrete5x5GaussianFilter Filtering Failed: image dimensions must be greater than 3"},
        {5, 2, 17, "Discrete5x5GaussianFilter Filtering Failed: image dimensions must be greater than 3"},
        {5, 5, 0, "Discrete5x5GaussianFilter Filtering Failed: Filter is not operating in any directions"},
    };
    for (const Case& c : cases) {
        TypeParam f;
        // Outside the try block on purpose: mode 0 has to be accepted here and refused by
        // filter().
        f.setMode(c.mode);
        const auto in = B::input(c.w, c.h, std::vector<double>(c.w * c.h, 1.0));
        try {
            B::run(f, in.GetPointer());
            ADD_FAILURE() << c.message;
        } catch (const qv::ProcessingException& e) {
            EXPECT_EQ(e.getMessage(), QString::fromLatin1(c.message));
        }
    }
}

// With one image as input and output, a pass must not read pixels it has already overwritten. The
// result has to equal that of separate images bit for bit.
TEST(Discrete5x5Float, FiltersInPlace)
{
    using F = qv::Discrete5x5GaussianFilter<float, float>;
    using B = Bench<F>;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> pixel(0, 100);
    std::vector<double> v(9 * 6);
    for (double& p : v)
        p = pixel(rng);
    for (int mode : {17, 16, 1, 32, 2, 0x23}) {
        F f;
        f.setSigma(1.2f, 0.7f);
        f.setMode(mode);
        const auto image = B::input(9, 6, v);
        // Computed from a second copy of the input, since the next call overwrites image.
        const std::vector<double> apart = B::run(f, B::input(9, 6, v).GetPointer());
        f.filter(image.GetPointer(), image.GetPointer());
        for (std::size_t i = 0; i < v.size(); ++i)
            EXPECT_EQ(image->GetBufferPointer()[i], float(apart[i])) << "mode " << mode << " at " << i;
    }
}

} // namespace
