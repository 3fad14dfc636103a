// The recursive Gaussian filter object: passes assembled per mode, rotated decomposition,
// geometry check of the convolution base, refusals.

#include <libitkextras/cpuid.h>
#include <libitkextras/yvvrecursivefilter.h>
#include <libitkextras/yvvrecursivefilterhelpers.h>

#include "expectthrown.h"
#include "itktestimage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using qv::test::makeImage;

namespace {

// Makes two inherited members public so that the tests can check the size of the work buffer and
// which code path an object has chosen.
template <class TIn, class TOut>
class FilterProbe : public qv::YvVRecursiveFilter<TIn, TOut>
{
public:
    using qv::YvVRecursiveFilter<TIn, TOut>::_tempbuf;
    using qv::YvVRecursiveFilter<TIn, TOut>::_useSSE;
};

// Output image with the input's grid.
template <class TOut, class TIn>
typename itk::Image<TOut, 2u>::Pointer outputFor(const itk::Image<TIn, 2u>* in)
{
    typename itk::Image<TOut, 2u>::Pointer out = itk::Image<TOut, 2u>::New();
    // Sets the largest possible, requested and buffered regions together; the filter refuses
    // images whose regions or grid differ.
    out->SetRegions(in->GetLargestPossibleRegion());
    out->SetSpacing(in->GetSpacing());
    out->SetOrigin(in->GetOrigin());
    out->SetDirection(in->GetDirection());
    out->Allocate();
    // The marker value lets the refusal tests prove that no pixel was written before the
    // exception.
    out->FillBuffer(TOut(-999));
    return out;
}

// Filters into a fresh output image, so the input stays intact and one filter object can be run
// repeatedly.
template <class TIn, class TOut>
typename itk::Image<TOut, 2u>::Pointer run(qv::YvVRecursiveFilter<TIn, TOut>& filter, const itk::Image<TIn, 2u>* in)
{
    typename itk::Image<TOut, 2u>::Pointer out = outputFor<TOut>(in);
    filter.filter(in, out);
    return out;
}

// One line through the recursion, sample by sample, from the textbook form (causal history
// x[0]/B, Triggs-Sdika end values, anticausal gain B^2).
std::vector<double> referenceLine(const std::vector<double>& x, double sigma)
{
    double c[7], M[9];
    qv::YvVRecursiveFilterHelpers::YvVfilterCoef(sigma, c);
    qv::YvVRecursiveFilterHelpers::TriggsM(c, M);
    const double a3 = c[0], a2 = c[1], a1 = c[2], B = c[3];
    const std::size_t n = x.size();
    // Three extra slots at the front hold the causal history before the first sample, so the
    // recursion needs no special case for k below 3.
    std::vector<double> w(n + 3);
    w[0] = w[1] = w[2] = x[0] / B; // w[k + 3] holds w[k]
    for (std::size_t k = 0; k < n; ++k)
        w[k + 3] = x[k] + a1 * w[k + 2] + a2 * w[k + 1] + a3 * w[k];
    // These are the steady states for a line continued by its last sample: up for the causal pass,
    // vp for the anticausal pass before the factor B * B. For a constant line v the deviations are
    // 0, vp is v / (B * B) and the result is v.
    const double up = x[n - 1] / (1 - a1 - a2 - a3);
    const double vp = up / (1 - a1 - a2 - a3);
    // Deviations of the last three causal values from the steady state, newest first. On a line of
    // two samples, d3 comes from the history slot w[2].
    const double d1 = w[n + 2] - up, d2 = w[n + 1] - up, d3 = w[n] - up;
    std::vector<double> y(n + 2);
    // Each row of M turns the deviations into one starting value: the last sample and the two
    // virtual samples beyond it, which the backward recursion needs.
    y[n - 1] = B * B * (vp + M[0] * d1 + M[1] * d2 + M[2] * d3);
    y[n] = B * B * (vp + M[3] * d1 + M[4] * d2 + M[5] * d3);
    y[n + 1] = B * B * (vp + M[6] * d1 + M[7] * d2 + M[8] * d3);
    // The first k is n - 2, because y[n - 1] is already known. Its farthest operand, y[k + 3], is
    // then y[n + 1], the last element allocated.
    for (std::size_t k = n - 1; k-- > 0;)
        y[k] = B * B * w[k + 3] + a1 * y[k + 1] + a2 * y[k + 2] + a3 * y[k + 3];
    y.resize(n);
    return y;
}

// Central differences inside and one-sided differences at both ends, so a ramp yields its slope at
// the borders too. The samples 0, 1, 4 give 1, 2, 3. At least two samples are required.
std::vector<double> differences(const std::vector<double>& x)
{
    const std::size_t n = x.size();
    std::vector<double> g(n);
    g[0] = x[1] - x[0];
    for (std::size_t k = 1; k + 1 < n; ++k)
        g[k] = 0.5 * (x[k + 1] - x[k - 1]);
    g[n - 1] = x[n - 1] - x[n - 2];
    return g;
}

// Separable reference: rows with sx (derivative first when dx), then columns with sy.
std::vector<double> referenceSeparable(const std::vector<double>& im, std::size_t W, std::size_t H, double sx,
                                       double sy, bool dx, bool dy)
{
    std::vector<double> out(W * H);
    for (std::size_t y = 0; y < H; ++y) {
        std::vector<double> row(im.begin() + y * W, im.begin() + (y + 1) * W);
        // The derivative is taken on the raw samples before smoothing. Doing it afterwards would
        // give other values near the ends, where the line is extended by a constant.
        const std::vector<double> r = referenceLine(dx ? differences(row) : row, sx);
        std::copy(r.begin(), r.end(), out.begin() + y * W);
    }
    // The columns are read from the row result and overwritten one at a time, which is possible
    // because no column depends on another.
    for (std::size_t x = 0; x < W; ++x) {
        std::vector<double> col(H);
        for (std::size_t y = 0; y < H; ++y)
            col[y] = out[x + y * W];
        const std::vector<double> r = referenceLine(dy ? differences(col) : col, sy);
        for (std::size_t y = 0; y < H; ++y)
            out[x + y * W] = r[y];
    }
    return out;
}

// The filters throw without logging and without a location.
void expectRefusal(const std::function<void()>& f, const char* code, const char* message)
{
    const auto e =
        qv::test::expectThrown<qv::ProcessingException>(f, {code, message, qv::SOFTWARE, qv::test::kNotLogged});
    // The location is examined only if an exception was returned, so a missing exception is not
    // followed by a null access.
    if (e) {
        EXPECT_FALSE(e->getLocation().isAvailable());
    }
}

} // namespace

TEST(YvVFilter, ConstantImageStaysConstant)
{
    struct Case
    {
        double su, sv, theta;
        unsigned int w, h;
    };
    // The list covers the smallest accepted size, 2 x 2, angles of both signs, and equal sigmas
    // combined with an angle. A constant must survive all of these because the gain is 1 and the
    // borders are extended by the edge value.
    const Case cases[] = {
        {2.0, 3.0, 0.0, 17, 9},   {0.8, 5.0, 0.0, 2, 2},        {4.0, 1.5, 0.7, 23, 19},
        {4.0, 1.5, -0.7, 23, 19}, {2.0, 1.0, M_PI / 4, 30, 20}, {3.0, 3.0, 1.1, 12, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.su << " " << c.sv << " " << c.theta << " " << c.w << "x" << c.h);
        {
            qv::YvVRecursiveFilter<short, double> f;
            f.setSigmas(c.su, c.sv);
            f.setAngle(c.theta);
            // The negative value would be lost if the signed pixels were read as unsigned; the
            // 40000 in the next block does the reverse check, being above the range of a signed
            // short.
            auto in = makeImage<short>(c.w, c.h, [](double, double) { return -50; });
            auto out = run(f, in.GetPointer());
            for (unsigned int k = 0; k < c.w * c.h; ++k)
                ASSERT_NEAR(out->GetBufferPointer()[k], -50.0, 1e-9) << k;
        }
        {
            qv::YvVRecursiveFilter<unsigned short, double> f;
            f.setSigmas(c.su, c.sv);
            f.setAngle(c.theta);
            auto in = makeImage<unsigned short>(c.w, c.h, [](double, double) { return 40000; });
            auto out = run(f, in.GetPointer());
            for (unsigned int k = 0; k < c.w * c.h; ++k)
                ASSERT_NEAR(out->GetBufferPointer()[k], 40000.0, 1e-7) << k;
        }
        {
            // Here the arithmetic itself is single precision, hence the much wider tolerance.
            qv::YvVRecursiveFilter<float, float> f;
            f.setSigmas(static_cast<float>(c.su), static_cast<float>(c.sv));
            f.setAngle(static_cast<float>(c.theta));
            auto in = makeImage<float>(c.w, c.h, [](double, double) { return 12.5; });
            auto out = run(f, in.GetPointer());
            for (unsigned int k = 0; k < c.w * c.h; ++k)
                ASSERT_NEAR(out->GetBufferPointer()[k], 12.5f, 1e-3f) << k;
        }
    }
}

TEST(YvVFilter, RampDerivativesGiveTheSlope)
{
    struct Case
    {
        qv::YvVFilteringType mode;
        double ax, ay;   // ramp ax * x + ay * y
        double expected; // derivative everywhere
    };
    // The slope across the derivative direction must not leak in: with -2 * x + 5 * y the y
    // derivative is 5 everywhere. One-sided end differences and unit gain make this hold in the
    // border pixels as well.
    const Case cases[] = {
        {qv::YvVGaussianXDerivative, 3.0, 0.0, 3.0},
        {qv::YvVGaussianYDerivative, 0.0, 3.0, 3.0},
        {qv::YvVGaussianXDerivative, 0.0, 3.0, 0.0},
        {qv::YvVGaussianYDerivative, -2.0, 5.0, 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        qv::YvVRecursiveFilter<float, double> f;
        f.setSigmas(1.7, 2.3);
        f.setMode(c.mode);
        // The ramp values are small whole numbers, which float stores exactly, so the input adds
        // no error to the tight tolerance on the double result.
        auto in = makeImage<float>(21, 18, [&](double x, double y) { return 100 + c.ax * x + c.ay * y; });
        auto out = run(f, in.GetPointer());
        for (unsigned int k = 0; k < 21 * 18; ++k)
            ASSERT_NEAR(out->GetBufferPointer()[k], c.expected, 1e-9) << k;
    }
}

TEST(YvVFilter, MatchesSeparableReference)
{
    // A fixed seed keeps the image the same from run to run.
    std::srand(11);
    const unsigned int W = 17, H = 11; // one block of 16 columns plus one
    auto in = makeImage<unsigned short>(W, H, [](double, double) { return std::rand() % 4096; });
    std::vector<double> values(in->GetBufferPointer(), in->GetBufferPointer() + W * H);
    struct Case
    {
        qv::YvVFilteringType mode;
        bool dx, dy;
    };
    const Case cases[] = {{qv::YvVGaussianFiltering, false, false},
                          {qv::YvVGaussianXDerivative, true, false},
                          {qv::YvVGaussianYDerivative, false, true}};
    for (bool plain : {false, true}) {
        qv::CpuID::setForcePlainPaths(plain);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << " plain " << plain);
            // The filter is created after the switch is set, because an object settles its code
            // path at construction.
            qv::YvVRecursiveFilter<unsigned short, double> f;
            f.setSigmas(1.5, 2.5);
            f.setMode(c.mode);
            auto out = run(f, in.GetPointer());
            const std::vector<double> ref = referenceSeparable(values, W, H, 1.5, 2.5, c.dx, c.dy);
            // The tolerance grows with the expected value, as smoothed pixels reach into the
            // thousands while derivatives can be close to 0.
            for (unsigned int k = 0; k < W * H; ++k)
                ASSERT_NEAR(out->GetBufferPointer()[k], ref[k], 1e-9 * (1 + std::fabs(ref[k]))) << k;
        }
    }
    // Later tests in the same process would otherwise keep running on the plain paths.
    qv::CpuID::setForcePlainPaths(false);
}

// The SSE2 passes (double input: rows and columns) give the plain results up to rounding.
TEST(YvVFilter, SSEAndPlainPathsAgree)
{
    if (!qv::CpuID::processorHasSSE2())
        GTEST_SKIP() << "no SSE2";
    std::srand(5);
    // An SSE2 register holds two doubles, so width 33 leaves one column without a partner while 32
    // divides evenly.
    for (unsigned int W : {32u, 33u}) {
        auto in = makeImage<double>(W, 20, [](double, double) { return (std::rand() % 20001) / 10.0 - 1000.0; });
        // Each probe is constructed under its own switch setting and keeps that choice, so both
        // can run after the switch is back at false.
        qv::CpuID::setForcePlainPaths(false);
        FilterProbe<double, double> sse;
        qv::CpuID::setForcePlainPaths(true);
        FilterProbe<double, double> plain;
        qv::CpuID::setForcePlainPaths(false);
        // Without these two checks the comparison could pass simply because both objects took the
        // same path.
        ASSERT_TRUE(sse._useSSE);
        ASSERT_FALSE(plain._useSSE);
        for (auto mode : {qv::YvVGaussianFiltering, qv::YvVGaussianYDerivative}) {
            sse.setSigmas(2.2, 3.1);
            plain.setSigmas(2.2, 3.1);
            sse.setMode(mode);
            plain.setMode(mode);
            auto a = run(sse, in.GetPointer());
            auto b = run(plain, in.GetPointer());
            for (unsigned int k = 0; k < W * 20; ++k)
                ASSERT_NEAR(a->GetBufferPointer()[k], b->GetBufferPointer()[k], 1e-9) << W << " " << k;
        }
    }
}

TEST(YvVFilter, InPlaceGivesTheSameResult)
{
    auto in = makeImage<double>(19, 13, [](double x, double y) { return std::sin(0.3 * x) * std::cos(0.2 * y) * 50; });
    for (auto mode : {qv::YvVGaussianFiltering, qv::YvVGaussianXDerivative, qv::YvVGaussianYDerivative}) {
        qv::YvVRecursiveFilter<double, double> f;
        f.setSigmas(1.2, 2.0);
        f.setMode(mode);
        auto expected = run(f, in.GetPointer());
        auto inplace =
            makeImage<double>(19, 13, [](double x, double y) { return std::sin(0.3 * x) * std::cos(0.2 * y) * 50; });
        // Input and output are the same image, so a stage that still needed original pixels after
        // overwriting them would change the result. The reference was computed from an identical
        // image beforehand.
        f.filter(inplace, inplace);
        for (unsigned int k = 0; k < 19 * 13; ++k)
            ASSERT_DOUBLE_EQ(inplace->GetBufferPointer()[k], expected->GetBufferPointer()[k]) << mode << " " << k;
    }
}

TEST(YvVFilter, RotatedDecomposition)
{
    // Only the derived parameters are examined, so the pixel values do not matter. With sigmas 2
    // and 1 at 45 degrees the covariance has cxx = cyy = (4 + 1) / 2 = 2.5 and cxy = (4 - 1) / 2 =
    // 1.5.
    FilterProbe<float, double> f;
    f.setSigmas(2.0, 1.0);
    f.setAngle(M_PI / 4);
    auto in = makeImage<float>(100, 80, [](double, double) { return 1.0; });
    run(f, in.GetPointer());
    // The slant is cxy / cyy = 1.5 / 2.5 = 0.6 pixels in x for each row.
    EXPECT_NEAR(f._tanp, 0.6, 1e-12);
    EXPECT_TRUE(f._q4);
    EXPECT_EQ(f._tempbuf.size(), 100u + 4u * 150u);
    double expectedX[7], expectedT[7];
    // The row pass gets the variance left after the slant is taken out, 2.5 - 1.5 * 1.5 / 2.5 =
    // 1.6, and the slanted pass gets cyy = 2.5.
    qv::YvVRecursiveFilterHelpers::YvVfilterCoef(std::sqrt(1.6), expectedX);
    qv::YvVRecursiveFilterHelpers::YvVfilterCoef(std::sqrt(2.5), expectedT);
    for (int k = 0; k < 7; ++k) {
        EXPECT_NEAR(f._filterx[k], expectedX[k], 1e-12);
        EXPECT_NEAR(f._filtert[k], expectedT[k], 1e-12);
    }

    // Equal sigmas with an angle run axis-aligned.
    qv::YvVRecursiveFilter<float, double> g;
    g.setSigmas(2.0, 2.0);
    g.setAngle(0.5);
    run(g, in.GetPointer());
    // A circular Gaussian looks the same at every angle, so the run resets the stored angle and
    // leaves the slant at 0.
    EXPECT_EQ(g._theta, 0.0);
    EXPECT_EQ(g._tanp, 0.0);
}

// Mean and covariance of the impulse response of a filter set to (su, sv, theta).
struct Moments
{
    double sum, mx, my, cxx, cyy, cxy;
};

Moments impulseMoments(double su, double sv, double theta)
{
    // The odd size puts the impulse at pixel 60, in the exact centre and ten sigmas from the
    // border for the widest sigma used, 6. The border extension then hardly affects the moments.
    const unsigned int N = 121;
    qv::YvVRecursiveFilter<double, double> f;
    f.setSigmas(su, sv);
    f.setAngle(theta);
    auto in = makeImage<double>(N, N, [&](double x, double y) { return x == 60 && y == 60 ? 1.0 : 0.0; });
    auto out = run(f, in.GetPointer());
    const double* v = out->GetBufferPointer();
    Moments m = {0, 0, 0, 0, 0, 0};
    for (unsigned int y = 0; y < N; ++y)
        for (unsigned int x = 0; x < N; ++x) {
            m.sum += v[x + y * N];
            m.mx += v[x + y * N] * x;
            m.my += v[x + y * N] * y;
        }
    // The means must be complete before the second loop, which measures the spread around them.
    m.mx /= m.sum;
    m.my /= m.sum;
    for (unsigned int y = 0; y < N; ++y)
        for (unsigned int x = 0; x < N; ++x) {
            // Dividing by the sum turns the response into weights that add up to 1, so a small
            // loss of gain does not distort the covariance.
            const double w = v[x + y * N] / m.sum;
            m.cxx += w * (x - m.mx) * (x - m.mx);
            m.cyy += w * (y - m.my) * (y - m.my);
            m.cxy += w * (x - m.mx) * (y - m.my);
        }
    return m;
}

// The impulse response of a rotated anisotropic Gaussian is the axis-aligned one turned by
// theta (y grows downward, the u axis at theta from the x axis).
TEST(YvVFilter, RotatedImpulseResponseIsTheTurnedAxisAlignedOne)
{
    const double su = 6.0, sv = 2.5;
    // The rotated results are compared with the measured spread of the unrotated filter and not
    // with 36 and 6.25, because the recursion only approximates a Gaussian.
    const Moments aligned = impulseMoments(su, sv, 0.0);
    for (double theta : {0.5, -0.5, 2.0, 1.2}) {
        SCOPED_TRACE(theta);
        const Moments m = impulseMoments(su, sv, theta);
        EXPECT_NEAR(m.sum, 1.0, 1e-3);
        EXPECT_NEAR(m.mx, 60.0, 0.05);
        EXPECT_NEAR(m.my, 60.0, 0.05);
        // Direction of the long axis from the covariance, in the range from -pi / 2 to pi / 2.
        const double angle = 0.5 * std::atan2(2 * m.cxy, m.cxx - m.cyy);
        // An axis has no sign, so angles are compared modulo pi. For theta = 2.0 the measured
        // angle is about -1.14; the difference of about -3.14 reduces to nearly 0.
        EXPECT_NEAR(std::remainder(angle - theta, M_PI), 0.0, 0.03);
        const double mean = 0.5 * (m.cxx + m.cyy);
        // The eigenvalues of the covariance are mean + radius and mean - radius: the variances
        // along the long and the short axis, whatever the angle.
        const double radius = std::sqrt(0.25 * (m.cxx - m.cyy) * (m.cxx - m.cyy) + m.cxy * m.cxy);
        EXPECT_NEAR(mean + radius, aligned.cxx, 0.05 * aligned.cxx);
        // The interpolation along the slanted lines widens the narrow axis a little.
        EXPECT_NEAR(mean - radius, aligned.cyy, 0.1 * aligned.cyy);
    }
}

TEST(YvVFilter, CoefficientsAreReusedForTheSameSize)
{
    auto a = makeImage<float>(12, 10, [](double x, double) { return x == 5 ? 10.0 : 0.0; });
    auto b = makeImage<float>(13, 10, [](double x, double) { return x == 5 ? 10.0 : 0.0; });
    qv::YvVRecursiveFilter<float, double> f;
    f.setSigmas(1.0, 1.0);
    auto first = run(f, a.GetPointer());
    f._su = 3.0; // without clearing _initDone
    // The size is unchanged and _initDone is still set, so the old coefficients for sigma 1 are
    // used and the output must be identical.
    auto second = run(f, a.GetPointer());
    for (unsigned int k = 0; k < 12 * 10; ++k)
        EXPECT_EQ(first->GetBufferPointer()[k], second->GetBufferPointer()[k]);
    // The width changes from 12 to 13, which forces new coefficients. Only now does the sigma of 3
    // written above take effect.
    run(f, b.GetPointer());
    double expected[7];
    qv::YvVRecursiveFilterHelpers::YvVfilterCoef(3.0, expected);
    EXPECT_EQ(f._filterx[3], expected[3]);
    EXPECT_EQ(f._sizeX, 13u);
}

TEST(YvVFilter, Refusals)
{
    typedef qv::YvVRecursiveFilter<float, double> Filter;
    typedef itk::Image<float, 2u> InImage;
    struct Case
    {
        const char* name;
        unsigned int w, h;
        int mode;
        double su, sv, theta;
        const char* code;
        const char* message;
    };
    const double nan = std::nan("");
    // Mode numbers 0, 1 and 2 are smoothing, x derivative and y derivative; 5 is none of them.
    // Apart from the fault it names, each row is otherwise valid. A NaN angle counts as non-zero
    // because NaN compares unequal to 0.
    const Case cases[] = {
        {"1 x 5", 1, 5, 0, 1.0, 1.0, 0.0, "YVVTOOSMALL", "The input image is too small"},
        {"5 x 1", 5, 1, 0, 1.0, 1.0, 0.0, "YVVTOOSMALL", "The input image is too small"},
        {"angle in x derivative", 8, 8, 1, 1.0, 2.0, 0.3, "YVVNZNGANGLE",
         "Non-zero angles is only supported in Gaussian filtering mode"},
        {"NaN angle in y derivative", 8, 8, 2, 1.0, 1.0, nan, "YVVNZNGANGLE",
         "Non-zero angles is only supported in Gaussian filtering mode"},
        {"unknown mode", 8, 8, 5, 1.0, 1.0, 0.0, "UNKNYVVTYPE", "Unknow YVV filtering type."},
        {"zero sigma", 8, 8, 0, 0.0, 1.0, 0.0, "YVVBADSIGMA", "The Gaussian sigmas must be positive and finite"},
        {"zero sigma, rotated", 8, 8, 0, 2.0, 0.0, M_PI / 2, "YVVBADSIGMA",
         "The Gaussian sigmas must be positive and finite"},
        {"negative sigma", 8, 8, 0, 1.0, -2.0, 0.0, "YVVBADSIGMA", "The Gaussian sigmas must be positive and finite"},
        {"NaN sigma", 8, 8, 0, nan, 1.0, 0.0, "YVVBADSIGMA", "The Gaussian sigmas must be positive and finite"},
        {"infinite angle", 8, 8, 0, 1.0, 2.0, INFINITY, "YVVBADANGLE", "The Gaussian angle must be finite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Filter f;
        // The members are written directly, so the values reach the checks inside filter() without
        // passing through the setters.
        f._su = c.su;
        f._sv = c.sv;
        f._theta = c.theta;
        f._mode = static_cast<qv::YvVFilteringType>(c.mode);
        auto in = makeImage<float>(c.w, c.h, [](double x, double y) { return x + y; });
        auto out = outputFor<double>(in.GetPointer());
        expectRefusal([&] { f.filter(in, out); }, c.code, c.message);
        // After these refusals _initDone must stay false, or a later call could reuse coefficients
        // that belong to refused parameters. The unknown mode is exempt from this check.
        if (std::string(c.code) != "UNKNYVVTYPE") {
            EXPECT_FALSE(f._initDone);
        }
        // All pixels still hold the marker, so the refusal came before any output was written.
        for (unsigned int k = 0; k < c.w * c.h; ++k)
            ASSERT_EQ(out->GetBufferPointer()[k], -999.0);
    }

    // A derivative mode without an angle runs; a 2 x 2 image is accepted.
    Filter ok;
    ok.setSigmas(1.0, 1.0);
    ok.setMode(qv::YvVGaussianXDerivative);
    auto tiny = makeImage<float>(2, 2, [](double x, double) { return 4 * x; });
    auto tinyOut = run(ok, tiny.GetPointer());
    // Index 3 is the pixel at x = 1, y = 1. Both one-sided differences in its row are 4 - 0 = 4,
    // and smoothing keeps a constant.
    EXPECT_NEAR(tinyOut->GetBufferPointer()[3], 4.0, 1e-12);

    // Buffers smaller than the largest possible region are refused, not read past their end.
    auto partial = makeImage<float>(10, 10, [](double, double) { return 1.0; });
    InImage::RegionType half = partial->GetLargestPossibleRegion();
    // The buffered region now claims 50 of the 100 pixels. Input and output are cut alike, because
    // a difference between them would be refused earlier as CONVDIFFCHAR.
    half.SetSize(1, 5);
    partial->SetBufferedRegion(half);
    auto partialOut = outputFor<double>(partial.GetPointer());
    partialOut->SetBufferedRegion(half);
    ok.setMode(qv::YvVGaussianFiltering);
    expectRefusal([&] { ok.filter(partial, partialOut); }, "YVVBADBUFFER",
                  "The image buffer does not cover the largest possible region");
}

TEST(YvVFilter, GeometryCheckOfTheConvolutionBase)
{
    typedef itk::Image<float, 2u> InImage;
    typedef itk::Image<double, 2u> OutImage;
    const double nan = std::nan("");
    struct Case
    {
        const char* name;
        std::function<void(InImage*, OutImage*)> change;
    };
    // The geometry is compared exactly, without a tolerance: one unit in the last place of the
    // spacing is enough for a refusal.
    const Case cases[] = {
        {"spacing in the last decimal",
         [](InImage*, OutImage* o) {
             OutImage::SpacingType s = o->GetSpacing();
             s[1] = std::nextafter(1.0, 2.0);
             o->SetSpacing(s);
         }},
        {"NaN origin on both",
         [nan](InImage* i, OutImage* o) {
             InImage::PointType p = i->GetOrigin();
             // Both images get the same NaN, yet the check refuses them because NaN is unequal
             // even to itself.
             p[1] = nan;
             i->SetOrigin(p);
             o->SetOrigin(p);
         }},
        {"origin",
         [](InImage*, OutImage* o) {
             OutImage::PointType p = o->GetOrigin();
             p[0] = 0.5;
             o->SetOrigin(p);
         }},
        {"direction",
         [](InImage*, OutImage* o) {
             OutImage::DirectionType d = o->GetDirection();
             d[0][1] = 1e-9;
             o->SetDirection(d);
         }},
        {"output buffered region smaller",
         [](InImage*, OutImage* o) {
             OutImage::RegionType r = o->GetLargestPossibleRegion();
             // Only the region record shrinks; the pixel memory stays allocated, so the first
             // pixel can still be read after the refusal.
             r.SetSize(0, 3);
             o->SetBufferedRegion(r);
         }},
        {"largest region index",
         [](InImage*, OutImage* o) {
             OutImage::RegionType r = o->GetLargestPossibleRegion();
             // The size stays the same and only the start index moves, which shows that the index
             // takes part in the comparison.
             r.SetIndex(0, 1);
             o->SetLargestPossibleRegion(r);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto in = makeImage<float>(6, 5, [](double x, double) { return x; });
        auto out = outputFor<double>(in.GetPointer());
        c.change(in, out);
        // Read after the change, since the image setters themselves advance the modification time.
        const unsigned long mtime = out->GetMTime();
        qv::YvVRecursiveFilter<float, double> f;
        f.setSigmas(1.0, 1.0);
        expectRefusal([&] { f.filter(in, out); }, "CONVDIFFCHAR",
                      "The input and output images do not have the same characteristics");
        // A refused call must not mark the output as modified, or a pipeline behind it would
        // update for nothing.
        EXPECT_EQ(out->GetMTime(), mtime);
        EXPECT_EQ(out->GetBufferPointer()[0], -999.0);
    }

    auto in = makeImage<float>(6, 5, [](double x, double) { return x; });
    auto out = outputFor<double>(in.GetPointer());
    const unsigned long before = out->GetMTime();
    qv::YvVRecursiveFilter<float, double> f;
    f.setSigmas(1.0, 1.0);
    f.filter(in, out);
    // A successful run has to advance the modification time, as ITK decides by it whether
    // dependent data is out of date.
    EXPECT_GT(out->GetMTime(), before);
}
