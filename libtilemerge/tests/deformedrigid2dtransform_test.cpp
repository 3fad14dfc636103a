/*
 * Checks a 2-D transform that shears and stretches a point along y, rotates and translates it,
 * then undoes a second deformation of the same kind. One helper builds it with the centre and
 * speeds first and the parameters last, because speeds take effect at the next SetParameters. The
 * tests compare mapped points with values worked out by hand, read the parameters back, hold the
 * Jacobian against closed forms and differences of mapped points, and check that refused input
 * leaves the mapping as it was.
 */
#include <libtilemerge/zrvDeformedRigid2DTransform.h>

#include "tilemergetestutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {
namespace drigid {

using Transform = itk::DeformedRigid2DTransform<double>;

itk::Array<double> arr(std::vector<double> v)
{
    // An empty vector gives an array of size 0, which the refusal test passes as a speed.
    itk::Array<double> a(static_cast<unsigned int>(v.size()));
    for (unsigned int i = 0; i < v.size(); ++i)
        a[i] = v[i];
    return a;
}

Transform::InputPointType pt(double x, double y)
{
    Transform::InputPointType p;
    p[0] = x;
    p[1] = y;
    return p;
}

Transform::Pointer makeTransform(std::vector<double> source, std::vector<double> target, std::vector<double> p,
                                 double cx = 0.0, double cy = 0.0)
{
    Transform::Pointer t = Transform::New();
    t->SetCenter(pt(cx, cy));
    t->SetSourceSpeedVector(arr(source));
    t->SetTargetSpeedVector(arr(target));
    t->SetParameters(Transform::ParametersType(arr(p)));
    return t;
}

TEST(DeformedRigid2DTransform, Mappings)
{
    const double pi = 3.141592653589793;
    struct Case
    {
        std::vector<double> source, target, p;
        double x, y, ex, ey;
    };
    // Speeds (a, b) take (x, y) to (x + a·y, (1 + b)·y). In the last row the source turns (0, 10)
    // into (1, 12); undoing the target gives y = 12 / 2 = 6, then x = 1 - 0.5 · 6 = -2.
    const Case cases[] = {
        {{0, 0}, {0, 0}, {pi / 2, 3, 4}, 1, 0, 3, 5}, // plain rotation and translation
        {{0.1, 0}, {0, 0}, {0, 0, 0}, 0, 10, 1, 10},
        {{0, 0.2}, {0, 0}, {0, 0, 0}, 3, 10, 3, 12},
        {{0, 0}, {0.5, 1}, {0, 2, 4}, 0, 0, 1, 2}, // Tr = (1, 2)
        // Target deformation undone: D(t)·y = R·D(s)·x + p.
        {{0.1, 0.2}, {0.5, 1}, {0, 0, 0}, 0, 10, 1 - 0.25 * 12, 6},
    };
    for (const Case& c : cases) {
        auto t = makeTransform(c.source, c.target, c.p);
        const auto y = t->TransformPoint(pt(c.x, c.y));
        EXPECT_NEAR(y[0], c.ex, 1e-12) << c.x << "," << c.y;
        EXPECT_NEAR(y[1], c.ey, 1e-12) << c.x << "," << c.y;
    }
}

TEST(DeformedRigid2DTransform, ParametersUnderATargetSpeed)
{
    auto t = makeTransform({0, 0}, {0.5, 1}, {0, 2, 4});
    // The translation is p with the target deformation undone: y = 4 / 2 = 2, x = 2 - 0.5 · 2 = 1.
    // GetParameters has to give p itself back, not these values.
    EXPECT_NEAR(t->GetTranslation()[0], 1.0, 1e-12);
    EXPECT_NEAR(t->GetTranslation()[1], 2.0, 1e-12);
    const auto& p = t->GetParameters();
    ASSERT_EQ(p.Size(), 3u);
    EXPECT_NEAR(p[0], 0.0, 1e-12);
    EXPECT_NEAR(p[1], 2.0, 1e-12);
    EXPECT_NEAR(p[2], 4.0, 1e-12);

    auto u = makeTransform({0.03, -0.02}, {-0.04, 0.05}, {0.3, -7.5, 2.25}, 12, -3);
    const auto& q = u->GetParameters();
    EXPECT_NEAR(q[0], 0.3, 1e-12);
    EXPECT_NEAR(q[1], -7.5, 1e-12);
    EXPECT_NEAR(q[2], 2.25, 1e-12);
    EXPECT_EQ(u->GetNumberOfParameters(), 3u);
    EXPECT_STREQ(u->GetNameOfClass(), "DeformedRigid2DTransform");
}

TEST(DeformedRigid2DTransform, JacobianColumns)
{
    for (double angle : {0.0, 0.7, -2.0}) {
        auto t = makeTransform({0.1, 0.2}, {0.5, 1}, {angle, 1, 1});
        Transform::JacobianType j;
        t->ComputeJacobianWithRespectToParameters(pt(3, -4), j);
        // The translation columns are the unit vectors with the target deformation undone: (0, 1)
        // gives y = 1 / 2 and x = -0.5 · 0.5 = -0.25. Neither the angle nor the point enters.
        EXPECT_DOUBLE_EQ(j(0, 1), 1.0);
        EXPECT_DOUBLE_EQ(j(1, 1), 0.0);
        EXPECT_DOUBLE_EQ(j(0, 2), -0.25);
        EXPECT_DOUBLE_EQ(j(1, 2), 0.5);
    }
    // Zero speeds, θ = 0: the angle column at the centre is zero, whatever the centre.
    for (double cx : {0.0, 10.0}) {
        auto t = makeTransform({0, 0}, {0, 0}, {0, 0, 0}, cx, 0);
        Transform::JacobianType j;
        t->ComputeJacobianWithRespectToParameters(pt(cx, 0), j);
        EXPECT_NEAR(j(0, 0), 0.0, 1e-15);
        EXPECT_NEAR(j(1, 0), 0.0, 1e-15);
        t->ComputeJacobianWithRespectToParameters(pt(cx + 10, 0), j);
        // At θ = 0 the derivative of the rotation is (-y, x - cx), here (0, 10).
        EXPECT_NEAR(j(0, 0), 0.0, 1e-12);
        EXPECT_NEAR(j(1, 0), 10.0, 1e-12);
    }
}

TEST(DeformedRigid2DTransform, JacobianMatchesCentralDifferences)
{
    std::mt19937 rng(44);
    // Target speeds within 0.3 keep the divisor 1 + b at about 0.7 or more, so no draw comes near
    // the value that cannot be inverted.
    std::uniform_real_distribution<double> angle(-3.0, 3.0), speed(-0.3, 0.3), coord(-60.0, 60.0);
    for (int trial = 0; trial < 12; ++trial) {
        const std::vector<double> s = {speed(rng), speed(rng)}, tg = {speed(rng), speed(rng)};
        const std::vector<double> p = {angle(rng), coord(rng), coord(rng)};
        const double cx = coord(rng), cy = coord(rng);
        const auto x = pt(coord(rng), coord(rng));
        Transform::JacobianType j;
        makeTransform(s, tg, p, cx, cy)->ComputeJacobianWithRespectToParameters(x, j);
        for (unsigned int k = 0; k < 3; ++k) {
            // Truncation error shrinks with h² while round-off grows with 1 / h; at 1e-6 both stay
            // far below the tolerance of 1e-5.
            const double h = 1e-6;
            std::vector<double> plus = p, minus = p;
            plus[k] += h;
            minus[k] -= h;
            const auto a = makeTransform(s, tg, plus, cx, cy)->TransformPoint(x);
            const auto b = makeTransform(s, tg, minus, cx, cy)->TransformPoint(x);
            for (unsigned int r = 0; r < 2; ++r)
                EXPECT_NEAR(j(r, k), (a[r] - b[r]) / (2 * h), 1e-5)
                    << "trial " << trial << " row " << r << " col " << k;
        }
    }
}

TEST(DeformedRigid2DTransform, SpeedsTakeEffectAtTheNextParameters)
{
    auto t = makeTransform({0.1, 0.1}, {0, 0}, {0.2, 1, 2});
    const auto before = t->TransformPoint(pt(5, 7));
    const auto time = t->GetMTime();
    // Equal values are no change, so the time stamp has to stay.
    t->SetSourceSpeedVector(arr({0.1, 0.1}));
    EXPECT_EQ(t->GetMTime(), time);
    t->SetSourceSpeedVector(arr({0.3, 0.0}));
    EXPECT_GT(t->GetMTime(), time);
    const auto same = t->TransformPoint(pt(5, 7));
    EXPECT_EQ(same[0], before[0]);
    EXPECT_EQ(same[1], before[1]);
    t->SetParameters(Transform::ParametersType(arr({0.2, 1, 2})));
    // The new speeds take (5, 7) to (7.1, 7) before the rotation instead of (5.7, 7.7).
    EXPECT_NE(t->TransformPoint(pt(5, 7))[0], before[0]);
    // The parameter count stays 3 whatever array was passed.
    t->SetParameters(Transform::ParametersType(arr({0.2, 1, 2, 9})));
    EXPECT_EQ(t->GetNumberOfParameters(), 3u);
}

TEST(DeformedRigid2DTransform, RefusedInputsLeaveTheTransformUnchanged)
{
    const std::string cls = "DeformedRigid2DTransform";
    auto t = makeTransform({0.1, 0.1}, {0.2, 0.3}, {0.2, 1, 2});
    const auto before = t->TransformPoint(pt(5, 7));
    qv::test::expectItkError(
        [&] {
            t->SetParameters(Transform::ParametersType(arr({0.1, 2})));
        },
        cls, "Expected 3 parameters, got 2");
    qv::test::expectItkError([&] { t->SetSourceSpeedVector(arr({0.1})); }, cls, "A speed vector needs 2 values, got 1");
    qv::test::expectItkError([&] { t->SetTargetSpeedVector(arr({})); }, cls, "A speed vector needs 2 values, got 0");
    qv::test::expectItkError(
        [&] {
            // A speed of -1 makes the divisor 1 + b zero.
            t->SetTargetSpeedVector(arr({0.5, -1.0}));
        },
        cls, "A target speed of -1 along y cannot be inverted");
    // Setting the parameters again would bring out a refused speed that had been stored all the
    // same; comparing straight after the refusals would miss it.
    t->SetParameters(Transform::ParametersType(arr({0.2, 1, 2})));
    const auto after = t->TransformPoint(pt(5, 7));
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_NEAR(t->GetParameters()[2], 2.0, 1e-12);
}

} // namespace drigid
} // namespace
