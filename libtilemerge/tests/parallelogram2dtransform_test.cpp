/*
 * Checks a 2-D transform of five parameters against hand-worked mappings, a parameter round trip,
 * a numerical Jacobian and an array that is too short. One helper builds a fresh transform for the
 * tests, setting the centre and then the parameters in the order angle, two shape terms, x shift,
 * y shift. The tests then push points through it or read its state back.
 */
#include <libtilemerge/zrvParallelogram2DTransform.h>

#include "tilemergetestutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {
namespace pgram {

using Transform = itk::Parallelogram2DTransform<double>;

Transform::Pointer makeTransform(const std::vector<double>& p, double cx = 0.0, double cy = 0.0)
{
    Transform::Pointer t = Transform::New();
    Transform::InputPointType c;
    c[0] = cx;
    c[1] = cy;
    t->SetCenter(c);
    // The loop below reads p up to index 4 without a check, so callers must pass at least five
    // values.
    Transform::ParametersType params(5);
    for (unsigned int i = 0; i < 5; ++i)
        params[i] = p[i];
    t->SetParameters(params);
    return t;
}

Transform::InputPointType pt(double x, double y)
{
    Transform::InputPointType p;
    p[0] = x;
    p[1] = y;
    return p;
}

TEST(Parallelogram2DTransform, Mappings)
{
    const double pi = 3.141592653589793;
    struct Case
    {
        std::vector<double> p;
        double cx, cy;
        double x, y;
        double ex, ey;
    };
    // At angle zero the second parameter shears x by y and the third stretches y: 0.1 takes (0,
    // 10) to (0 + 0.1 · 10, 10) = (1, 10), and 0.5 takes it to (0, 1.5 · 10) = (0, 15). In the
    // last row the stretch works about y = 10, giving 1.5 · (20 − 10) + 10 = 25.
    const Case cases[] = {
        {{0, 0, 0, 0, 0}, 0, 0, 3.5, -2.0, 3.5, -2.0},
        {{0, 0.1, 0, 0, 0}, 0, 0, 0, 10, 1, 10},
        {{0, 0.1, 0, 0, 0}, 0, 0, 10, 0, 10, 0},
        {{0, 0, 0.5, 0, 0}, 0, 0, 0, 10, 0, 15},
        {{pi / 2, 0, 0, 3, 4}, 0, 0, 1, 0, 3, 5},
        // Around a centre: M·(x − C) + C + t.
        {{pi / 2, 0, 0, 0, 0}, 1, 1, 2, 1, 1, 2},
        {{0, 0, 0.5, 1, 0}, 0, 10, 0, 20, 1, 25},
    };
    for (const Case& c : cases) {
        auto t = makeTransform(c.p, c.cx, c.cy);
        const auto out = t->TransformPoint(pt(c.x, c.y));
        EXPECT_NEAR(out[0], c.ex, 1e-12) << c.x << "," << c.y;
        EXPECT_NEAR(out[1], c.ey, 1e-12) << c.x << "," << c.y;
    }
}

TEST(Parallelogram2DTransform, ParametersRoundTrip)
{
    const std::vector<double> p = {0.3, 0.02, -0.01, 5, -7};
    auto t = makeTransform(p, 12.0, -4.0);
    EXPECT_EQ(t->GetNumberOfParameters(), 5u);
    EXPECT_STREQ(t->GetNameOfClass(), "Parallelogram2DTransform");
    const auto& back = t->GetParameters();
    ASSERT_EQ(back.Size(), 5u);
    for (unsigned int i = 0; i < 5; ++i)
        EXPECT_NEAR(back[i], p[i], 1e-12) << i;
}

TEST(Parallelogram2DTransform, JacobianMatchesCentralDifferences)
{
    std::mt19937 rng(43);
    std::uniform_real_distribution<double> angle(-1.0, 1.0), speed(-0.2, 0.2), coord(-50.0, 50.0);
    for (int trial = 0; trial < 10; ++trial) {
        const std::vector<double> p = {angle(rng), speed(rng), speed(rng), coord(rng), coord(rng)};
        const double cx = coord(rng), cy = coord(rng);
        const auto x = pt(coord(rng), coord(rng));
        auto t = makeTransform(p, cx, cy);
        Transform::JacobianType j;
        t->ComputeJacobianWithRespectToParameters(x, j);
        ASSERT_EQ(j.rows(), 2u);
        ASSERT_EQ(j.cols(), 5u);
        for (unsigned int k = 0; k < 5; ++k) {
            // Rounding in coordinates of about 100 costs roughly 1e-8 once divided by 2h, well
            // inside the 1e-5 tolerance; a much smaller step would let that error grow.
            const double h = 1e-6;
            std::vector<double> plus = p, minus = p;
            plus[k] += h;
            minus[k] -= h;
            const auto a = makeTransform(plus, cx, cy)->TransformPoint(x);
            const auto b = makeTransform(minus, cx, cy)->TransformPoint(x);
            for (unsigned int r = 0; r < 2; ++r)
                EXPECT_NEAR(j(r, k), (a[r] - b[r]) / (2 * h), 1e-5)
                    << "trial " << trial << " row " << r << " col " << k;
        }
    }
}

TEST(Parallelogram2DTransform, ShortParameterArrayRefused)
{
    auto t = makeTransform({0.1, 0, 0, 1, 2});
    Transform::ParametersType p(3);
    p.Fill(0.0);
    qv::test::expectItkError([&] { t->SetParameters(p); }, "Parallelogram2DTransform", "Expected 5 parameters, got 3");
    // The old angle must still be there, so the refused zeros have not replaced it.
    EXPECT_NEAR(t->GetParameters()[0], 0.1, 1e-12);
}

} // namespace pgram
} // namespace
