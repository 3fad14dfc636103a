/*
 * Checks a deformation of the plane whose displacement blends the 4 x 4 grid coefficients around a
 * point with cubic B-spline weights. The typed tests run for float and double on a fixture that
 * builds an n x n grid with one constant displacement per axis. The grid is set before the
 * coefficients, because the parameter count is checked against it. Points whose 4 x 4 support
 * leaves the grid must come back unchanged, and a last test covers who owns the parameter array.
 */
#include <libitkextras/itkBSplineDeformableTransform2D.h>

#include "itktestimage.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {
// Own names: the test program compiles its files as one unit.
namespace bsplinedeformabletransform2d {

// Returns an empty string when nothing is thrown, so a search for the expected text then fails the
// test. Exceptions of other types pass through.
std::string thrownText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const itk::ExceptionObject& e) {
        return e.GetDescription();
    }
    return {};
}

template <typename T>
class BSplineDeformableTransform2DTest : public ::testing::Test
{
public:
    using Transform = itk::BSplineDeformableTransform2D<T>;
    using Point = typename Transform::InputPointType;

    static Point pt(double x, double y)
    {
        Point p;
        p[0] = static_cast<T>(x);
        p[1] = static_cast<T>(y);
        return p;
    }

    // An n x n grid of the given spacing at the origin, x coefficients a, y coefficients b.
    typename Transform::Pointer uniform(unsigned int n, double spacing, double a, double b)
    {
        typename Transform::Pointer t = Transform::New();
        typename Transform::FixedParametersType f(6);
        // The fixed parameters are grid size, origin and spacing, each as x then y.
        f[0] = f[1] = n;
        f[2] = f[3] = 0.0;
        f[4] = f[5] = spacing;
        t->SetFixedParameters(f);
        params.SetSize(2 * n * n);
        for (unsigned int i = 0; i < n * n; ++i) {
            // All x coefficients come first, then all y coefficients. With n = 8, node (3, 4) has
            // its x coefficient at 4 * 8 + 3 = 35 and its y coefficient at 64 + 35 = 99.
            params[i] = static_cast<typename Transform::ParametersType::ValueType>(a);
            params[n * n + i] = static_cast<typename Transform::ParametersType::ValueType>(b);
        }
        t->SetParameters(params);
        return t;
    }

    // A member, not a local of uniform(), because the double transform reads its coefficients from
    // the caller's array and needs it alive.
    typename Transform::ParametersType params;
};

using Scalars = ::testing::Types<float, double>;
TYPED_TEST_SUITE(BSplineDeformableTransform2DTest, Scalars);

TYPED_TEST(BSplineDeformableTransform2DTest, UniformCoefficientsMoveInsidePointsOnly)
{
    auto t = this->uniform(8, 10.0, 1.0, 0.0);
    struct Case
    {
        double x, y, ex, ey;
    };
    // The weights sum to one, so equal coefficients shift an inside point by exactly that value.
    // In grid units c = x / 10 the support runs from floor(c) - 1 to floor(c) + 2, which must stay
    // within 0 to 7; inside therefore means 10 <= x < 60 on both axes.
    const Case cases[] = {
        {35, 35, 36, 35},     {55, 35, 56, 35}, {10, 10, 11, 10},
        {59.9, 50, 60.9, 50}, {5, 35, 5, 35}, // floor(c) = 0: support starts before the grid
        {65, 35, 65, 35},                     // support would end after the grid
        {35, 9.9, 35, 9.9},
    };
    for (const Case& c : cases) {
        const auto q = t->TransformPoint(this->pt(c.x, c.y));
        EXPECT_NEAR(q[0], c.ex, 1e-5) << c.x << "," << c.y;
        EXPECT_NEAR(q[1], c.ey, 1e-5) << c.x << "," << c.y;
    }
    // This call refills params, which the double version of `t` still views, so `t` is not used
    // from here on.
    auto zero = this->uniform(8, 10.0, 0.0, 0.0);
    EXPECT_EQ(zero->TransformPoint(this->pt(33.3, 41.7)), this->pt(33.3, 41.7));
}

TYPED_TEST(BSplineDeformableTransform2DTest, WeightsAtANodeAreOneSixthTwoThirdsOneSixthZero)
{
    auto t = this->uniform(8, 1.0, 0.0, 0.0);
    typename TestFixture::Transform::JacobianType jac;
    t->ComputeJacobianWithRespectToParameters(this->pt(3, 4), jac);
    ASSERT_EQ(jac.rows(), 2u);
    ASSERT_EQ(jac.cols(), 128u);
    // The cubic weights at fraction 0. The support starts one node before the point, at (2, 3) for
    // the point (3, 4), so a = b = 1 is the node under the point, with weight 4/9, and the last
    // row and column get 0.
    const double w[4] = {1.0 / 6, 2.0 / 3, 1.0 / 6, 0.0};
    for (int b = 0; b < 4; ++b)
        for (int a = 0; a < 4; ++a) {
            const unsigned int node = (3 + b) * 8 + (2 + a);
            // Row 0 holds the derivatives of x and row 1 those of y, whose coefficients start 64
            // columns later.
            EXPECT_NEAR(jac(0, node), w[a] * w[b], 1e-6);
            EXPECT_NEAR(jac(1, 64 + node), w[a] * w[b], 1e-6);
        }

    // The fast path blends the same weights: one unit coefficient at node (3, 4).
    this->params.Fill(0);
    this->params[4 * 8 + 3] = 1;
    t->SetParameters(this->params);
    // Node (3, 4) lies under the first point: 3 + 4/9. For the point (4, 4) it is one node to the
    // left: 4 + 1/9.
    EXPECT_NEAR(t->TransformPoint(this->pt(3, 4))[0], 3 + (2.0 / 3) * (2.0 / 3), 1e-6);
    EXPECT_NEAR(t->TransformPoint(this->pt(4, 4))[0], 4 + (1.0 / 6) * (2.0 / 3), 1e-6);
}

TYPED_TEST(BSplineDeformableTransform2DTest, InsideTestOfTheWeightedEvaluation)
{
    auto t = this->uniform(10, 1.0, 0.5, -0.25);
    typename TestFixture::Transform::WeightsType weights(16);
    typename TestFixture::Transform::ParameterIndexArrayType indices(16);
    struct Case
    {
        double c;
        bool inside;
    };
    // On 10 nodes inside means 1 <= c < 8: 7.999 uses nodes 6 to 9, while 8.0 would need node 10
    // and 0.999 node -1.
    for (const Case& c :
         {Case {7.999, true}, Case {8.0, false}, Case {1.0, true}, Case {0.999, false}, Case {4.5, true}}) {
        typename TestFixture::Transform::OutputPointType out;
        // Starts as the opposite of the expected answer, so the call has to write it to pass.
        bool inside = !c.inside;
        t->TransformPoint(this->pt(c.c, 5.0), out, weights, indices, inside);
        EXPECT_EQ(inside, c.inside) << c.c;
        if (inside) {
            EXPECT_NEAR(out[0], c.c + 0.5, 1e-5);
            EXPECT_NEAR(out[1], 5.0 - 0.25, 1e-5);
        } else
            EXPECT_EQ(out, this->pt(c.c, 5.0));
    }
}

TYPED_TEST(BSplineDeformableTransform2DTest, BothEvaluationsAgree)
{
    auto t = this->uniform(9, 4.0, 0.0, 0.0);
    // A sine gives neighbouring nodes different values; with equal coefficients a mix-up of nodes
    // or weights would go unnoticed.
    for (unsigned int i = 0; i < this->params.Size(); ++i)
        this->params[i] =
            static_cast<typename TestFixture::Transform::ParametersType::ValueType>(std::sin(0.37 * i) * 3.0);
    t->SetParameters(this->params);
    typename TestFixture::Transform::WeightsType weights(16);
    typename TestFixture::Transform::ParameterIndexArrayType indices(16);
    for (double x = 4.0; x < 24.0; x += 1.37)
        for (double y = 4.0; y < 24.0; y += 2.11) {
            typename TestFixture::Transform::OutputPointType slow;
            bool inside = false;
            t->TransformPoint(this->pt(x, y), slow, weights, indices, inside);
            ASSERT_TRUE(inside) << x << "," << y;
            const auto fast = t->TransformPoint(this->pt(x, y));
            EXPECT_NEAR(fast[0], slow[0], 1e-4);
            EXPECT_NEAR(fast[1], slow[1], 1e-4);
            // The first index is the support's corner with the lowest x and y. For x = 8.11 and y
            // = 8.22 both floors are 2, giving 1 * 9 + 1 = 10.
            EXPECT_EQ(indices[0], static_cast<unsigned long>((std::floor(y / 4) - 1) * 9 + std::floor(x / 4) - 1));
        }
}

TYPED_TEST(BSplineDeformableTransform2DTest, SizeErrorsNameTheCounts)
{
    auto t = this->uniform(8, 10.0, 0.0, 0.0);
    // One value short of the 2 * 64 needed. The message quotes the number of grid nodes, 64, not
    // the expected parameter count.
    typename TestFixture::Transform::ParametersType p(127);
    p.Fill(0);
    const std::string text = thrownText([&] { t->SetParameters(p); });
    // rfind() with position 0 tests that the text starts this way; the object's address follows
    // and differs from run to run.
    EXPECT_EQ(text.rfind("itk::ERROR: BSplineDeformableTransform2D(", 0), 0u) << text;
    EXPECT_NE(text.find("Mismatched between parameters size 127 and region size 64"), std::string::npos) << text;
    EXPECT_NE(thrownText([&] { t->SetParametersByValue(p); }).find("size 127 and region size 64"), std::string::npos);

    typename TestFixture::Transform::FixedParametersType f(5);
    f.Fill(1);
    EXPECT_NE(thrownText([&] {
                  t->SetFixedParameters(f);
              }).find("Mismatched between parameters size 5 and number of fixed parameters 6"),
              std::string::npos);
    typename TestFixture::Transform::FixedParametersType g(6);
    g[0] = -3;
    g[1] = 4;
    g[2] = g[3] = 0;
    g[4] = g[5] = 1;
    EXPECT_NE(thrownText([&] { t->SetFixedParameters(g); }).find("Invalid grid size"), std::string::npos);
    // The refused calls must leave the earlier 8 x 8 grid in place.
    EXPECT_EQ(t->GetGridRegion().GetSize(0), 8u);
}

TYPED_TEST(BSplineDeformableTransform2DTest, FixedParametersTruncateTheSize)
{
    auto t = TestFixture::Transform::New();
    typename TestFixture::Transform::FixedParametersType f(6);
    // Only the two sizes lose their fraction, 12.9 to 12 and 7.2 to 7; origin and spacing come
    // back as given.
    const double values[6] = {12.9, 7.2, 1.5, -2.0, 0.5, 0.25};
    for (unsigned int i = 0; i < 6; ++i)
        f[i] = values[i];
    t->SetFixedParameters(f);
    EXPECT_EQ(t->GetGridRegion(), qv::test::region(0, 0, 12, 7));
    EXPECT_EQ(t->GetNumberOfParameters(), 2u * 12 * 7);
    const auto& back = t->GetFixedParameters();
    const double expected[6] = {12, 7, 1.5, -2.0, 0.5, 0.25};
    for (unsigned int i = 0; i < 6; ++i)
        EXPECT_EQ(back[i], expected[i]);
    // The valid region leaves out one node on each side: 12 x 7 becomes 10 x 5 starting at (1, 1).
    EXPECT_EQ(t->GetValidRegion(), qv::test::region(1, 1, 10, 5));

    // Setting the values already held must not count as a change.
    const auto before = t->GetMTime();
    t->SetGridRegion(qv::test::region(0, 0, 12, 7));
    t->SetGridSpacing(t->GetGridSpacing());
    t->SetGridOrigin(t->GetGridOrigin());
    EXPECT_EQ(t->GetMTime(), before);
}

TYPED_TEST(BSplineDeformableTransform2DTest, CoefficientImagesReplaceTheParameters)
{
    auto t = this->uniform(8, 10.0, 1.0, 0.0);
    typename TestFixture::Transform::CoefficientImageArray images;
    for (unsigned int d = 0; d < 2; ++d) {
        images[d] = qv::test::makeImage<double>(6, 6, [d](double, double) { return d == 0 ? 0.0 : 2.0; });
        images[d]->SetSpacing(2.0);
    }
    t->SetCoefficientImage(images);
    EXPECT_EQ(t->GetGridRegion(), qv::test::region(0, 0, 6, 6));
    EXPECT_EQ(t->GetParameters().Size(), 0u);
    EXPECT_EQ(t->GetCoefficientImage()[1], images[1]);
    // With spacing 2 the point lies at c = 2.5, inside the 6 x 6 grid, so the y image's constant 2
    // moves it to (5, 7).
    const auto q = t->TransformPoint(this->pt(5.0, 5.0));
    EXPECT_NEAR(q[0], 5.0, 1e-6);
    EXPECT_NEAR(q[1], 7.0, 1e-6);
    typename TestFixture::Transform::JacobianType jac;
    // Images alone are enough to move points, but the Jacobian insists on a parameter array, which
    // setting the images has cleared.
    EXPECT_NE(thrownText([&] {
                  t->ComputeJacobianWithRespectToParameters(this->pt(5, 5), jac);
              }).find("Cannot compute Jacobian: parameters not set"),
              std::string::npos);

    // Both images must cover the same grid, so 6 x 6 with 5 x 6 is refused.
    images[1] = qv::test::makeImage<double>(5, 6, [](double, double) { return 0.0; });
    EXPECT_THROW(t->SetCoefficientImage(images), itk::ExceptionObject);
    // With a null first image the call changes nothing and does not throw: the stored y image is
    // still the one 6 wide, not the 5 wide one passed here.
    images[0] = nullptr;
    t->SetCoefficientImage(images);
    EXPECT_EQ(t->GetCoefficientImage()[1]->GetBufferedRegion().GetSize(0), 6u);
}

TYPED_TEST(BSplineDeformableTransform2DTest, JacobianHoldsOnlyTheLastPointsWeights)
{
    auto t = this->uniform(12, 1.0, 0.0, 0.0);
    typename TestFixture::Transform::JacobianType jac;
    t->ComputeJacobianWithRespectToParameters(this->pt(2.5, 2.5), jac);
    // Reuses the matrix, so the 16 entries per row written for the first point have to be cleared.
    t->ComputeJacobianWithRespectToParameters(this->pt(8.25, 7.75), jac);
    unsigned int nonZero[2] = {0, 0};
    double sums[2] = {0, 0};
    for (unsigned int r = 0; r < 2; ++r)
        for (unsigned int c = 0; c < jac.cols(); ++c)
            if (jac(r, c) != 0) {
                ++nonZero[r];
                sums[r] += jac(r, c);
                // Each axis has 144 columns, 12 per grid row, so this expression is the node's
                // grid row. For y = 7.75 the support covers rows 6 to 9; leftovers of the first
                // point would sit in rows 1 to 4.
                EXPECT_EQ(c % 144 / 12 >= 6 && c % 144 / 12 <= 9, true) << c;
            }
    // Neither coordinate falls on a node, so none of the 4 x 4 weights is zero.
    EXPECT_EQ(nonZero[0], 16u);
    EXPECT_EQ(nonZero[1], 16u);
    EXPECT_NEAR(sums[0], 1.0, 1e-6);
    // x = 0.5 is outside, which must give an all-zero matrix, not the previous point's weights.
    t->ComputeJacobianWithRespectToParameters(this->pt(0.5, 5), jac);
    EXPECT_EQ(jac.absolute_value_max(), 0.0);
}

TYPED_TEST(BSplineDeformableTransform2DTest, AnotherGridDropsTheCoefficients)
{
    auto t = this->uniform(8, 1.0, 1.0, 1.0);
    EXPECT_NEAR(t->TransformPoint(this->pt(3, 3))[0], 4.0, 1e-6);
    // Coefficients of the 8 x 8 grid have no meaning on 10 x 10, so they are dropped and points
    // pass unchanged until 2 * 100 new values are set.
    t->SetGridRegion(qv::test::region(0, 0, 10, 10));
    EXPECT_EQ(t->TransformPoint(this->pt(3, 3)), this->pt(3, 3));
    EXPECT_EQ(t->GetParameters().Size(), 0u);
    typename TestFixture::Transform::JacobianType jac;
    EXPECT_THROW(t->ComputeJacobianWithRespectToParameters(this->pt(3, 3), jac), itk::ExceptionObject);
    this->params.SetSize(200);
    this->params.Fill(2);
    t->SetParameters(this->params);
    EXPECT_NEAR(t->TransformPoint(this->pt(3, 3))[0], 5.0, 1e-6);
}

TYPED_TEST(BSplineDeformableTransform2DTest, VectorsAreRefused)
{
    auto t = TestFixture::Transform::New();
    typename TestFixture::Transform::InputVectorType v;
    v.Fill(1);
    typename TestFixture::Transform::InputVnlVectorType w(1, 1);
    typename TestFixture::Transform::InputCovariantVectorType cv;
    cv.Fill(1);
    // Compares the end of the text only, because the front holds the object's address. Spelling
    // and trailing spaces are part of the comparison.
    auto ends = [](const std::string& s, const std::string& tail) {
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    };
    EXPECT_TRUE(ends(thrownText([&] { t->TransformVector(v); }), "): Method not applicable for deformable transform."));
    EXPECT_TRUE(
        ends(thrownText([&] { t->TransformVector(w); }), "): Method not applicable for deformable transform. "));
    EXPECT_TRUE(ends(thrownText([&] { t->TransformCovariantVector(cv); }),
                     "): Method not applicable for deformable transfrom. "));
}

TYPED_TEST(BSplineDeformableTransform2DTest, WithoutCoefficientsPointsPass)
{
    auto t = TestFixture::Transform::New();
    EXPECT_EQ(t->TransformPoint(this->pt(3, 4)), this->pt(3, 4));
    typename TestFixture::Transform::WeightsType weights(16);
    typename TestFixture::Transform::ParameterIndexArrayType indices(16);
    typename TestFixture::Transform::OutputPointType out;
    // Starts as true so that the false expected below must come from the call.
    bool inside = true;
    t->TransformPoint(this->pt(3, 4), out, weights, indices, inside);
    EXPECT_FALSE(inside);
    EXPECT_EQ(out, this->pt(3, 4));
    EXPECT_STREQ(t->GetNameOfClass(), "BSplineDeformableTransform2D");
}

// The double instance views the caller's array; the float one keeps a double copy.
TEST(BSplineDeformableTransform2D, DoubleParametersAreViewedFloatParametersCopied)
{
    using TD = itk::BSplineDeformableTransform2D<double>;
    using TF = itk::BSplineDeformableTransform2D<float>;
    TD::FixedParametersType f(6);
    f[0] = f[1] = 6;
    f[2] = f[3] = 0;
    f[4] = f[5] = 1;
    TD::Pointer td = TD::New();
    td->SetFixedParameters(f);
    TD::ParametersType pd(72);
    pd.Fill(0.0);
    td->SetParameters(pd);
    // Changed after SetParameters() and without a second call: the double transform sees the ones
    // and moves 2.5 to 3.5, while the float transform below keeps its zeros and returns 2.5
    // exactly.
    pd.Fill(1.0);
    TD::InputPointType p;
    p[0] = p[1] = 2.5;
    EXPECT_NEAR(td->TransformPoint(p)[0], 3.5, 1e-12);

    TF::Pointer tf = TF::New();
    tf->SetFixedParameters(f);
    TF::ParametersType pf(72);
    pf.Fill(0.0f);
    tf->SetParameters(pf);
    pf.Fill(1.0f);
    TF::InputPointType q;
    q[0] = q[1] = 2.5f;
    EXPECT_EQ(tf->TransformPoint(q)[0], 2.5f);
    EXPECT_EQ(tf->GetParameters().Size(), 72u);
}

} // namespace bsplinedeformabletransform2d
} // namespace
