/*
 * Tests a cubic polynomial mapping of the plane whose 20 parameters are two runs of ten
 * coefficients, the first for output x and the second for output y. Both runs multiply the same
 * monomials, in the order 1, x, y, xx, xy, yy, xxx, xxy, xyy, yyy. The tests load a parameter
 * array or keep the initial one, evaluate points, vectors or the Jacobian, and compare with
 * hand-worked values or a plain loop.
 */
#include <libitkextras/itkPolynomialTransform.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using PolyD = itk::PolynomialTransform<double, 3u>;
using PolyF = itk::PolynomialTransform<float, 3u>;

template <typename T>
typename T::InputPointType pt(double x, double y)
{
    typename T::InputPointType p;
    p[0] = x;
    p[1] = y;
    return p;
}

TEST(PolynomialTransform, NewTransformIsTheIdentity)
{
    PolyD::Pointer t = PolyD::New();
    EXPECT_EQ(t->TransformPoint(pt<PolyD>(3, 4)), pt<PolyD>(3, 4));
    const auto& p = t->GetParameters();
    ASSERT_EQ(p.Size(), 20u);
    // Index 1 is the x coefficient of the first run and index 12 = 10 + 2 the y coefficient of the
    // second, so ones there and zeros elsewhere give back (x, y).
    for (unsigned int i = 0; i < 20; ++i)
        EXPECT_EQ(p[i], (i == 1 || i == 12) ? 1.0 : 0.0) << i;
    EXPECT_EQ(t->GetNumberOfParameters(), 20u);
    EXPECT_STREQ(t->GetNameOfClass(), "PolynomialTransform");
}

TEST(PolynomialTransform, ConstantColumnsMapEverythingToOnePoint)
{
    PolyD::Pointer t = PolyD::New();
    PolyD::ParametersType p(20);
    p.Fill(0.0);
    p[0] = 5;
    p[10] = -2;
    t->SetParameters(p);
    for (auto q : {pt<PolyD>(0, 0), pt<PolyD>(7, -3), pt<PolyD>(1e3, 2e3)}) {
        EXPECT_EQ(t->TransformPoint(q), pt<PolyD>(5, -2));
        PolyD::InputVectorType v;
        v[0] = q[0];
        v[1] = q[1];
        // A vector goes through the same polynomial as a point, constant term included, so the
        // offset (5, -2) comes out here too.
        EXPECT_EQ(t->TransformVector(v)[0], 5.0);
        EXPECT_EQ(t->TransformVector(v)[1], -2.0);
        PolyD::InputVnlVectorType w(q[0], q[1]);
        EXPECT_EQ(t->TransformVector(w)[0], 5.0);
        EXPECT_EQ(t->TransformVector(w)[1], -2.0);
    }
}

TEST(PolynomialTransform, MonomialsAndJacobianAtTwoThree)
{
    const double monomials[10] = {1, 2, 3, 4, 6, 9, 8, 12, 18, 27};
    const auto m = PolyD::buildPolynom<PolyD::InputPointType, itk::Point<double, 10>>(pt<PolyD>(2, 3));
    for (unsigned int j = 0; j < 10; ++j)
        EXPECT_EQ(m[j], monomials[j]);

    PolyD::Pointer t = PolyD::New();
    PolyD::JacobianType jac;
    t->ComputeJacobianWithRespectToParameters(pt<PolyD>(2, 3), jac);
    ASSERT_EQ(jac.rows(), 2u);
    ASSERT_EQ(jac.cols(), 20u);
    for (unsigned int j = 0; j < 10; ++j) {
        EXPECT_EQ(jac(0, j), monomials[j]);
        // Output x does not depend on the second run of coefficients, nor output y on the first,
        // hence the two zero blocks.
        EXPECT_EQ(jac(0, 10 + j), 0.0);
        EXPECT_EQ(jac(1, j), 0.0);
        EXPECT_EQ(jac(1, 10 + j), monomials[j]);
    }
}

TEST(PolynomialTransform, EvaluatesEveryMonomialOnItsCoefficient)
{
    PolyD::Pointer t = PolyD::New();
    PolyD::ParametersType p(20);
    // The x run goes from -3 to 1.5 and the y run from 2 to 6.5, so swapping the runs changes the
    // sums. At (1.5, -2) they come to ex = -13.375 and ey = -10.25.
    for (unsigned int i = 0; i < 20; ++i)
        p[i] = 0.5 * i - 3.0;
    t->SetParameters(p);
    const double x = 1.5, y = -2.0;
    const double m[10] = {1, x, y, x * x, x * y, y * y, x * x * x, x * x * y, x * y * y, y * y * y};
    double ex = 0, ey = 0;
    for (unsigned int j = 0; j < 10; ++j) {
        ex += p[j] * m[j];
        ey += p[10 + j] * m[j];
    }
    EXPECT_DOUBLE_EQ(t->TransformPoint(pt<PolyD>(x, y))[0], ex);
    EXPECT_DOUBLE_EQ(t->TransformPoint(pt<PolyD>(x, y))[1], ey);
}

TEST(PolynomialTransform, FloatInstanceRoundTripsParametersAsFloat)
{
    PolyF::Pointer t = PolyF::New();
    PolyF::ParametersType p(20);
    for (unsigned int i = 0; i < 20; ++i)
        p[i] = 0.1f * static_cast<float>(i) + 0.3f;
    t->SetParameters(p);
    const auto& back = t->GetParameters();
    for (unsigned int i = 0; i < 20; ++i)
        EXPECT_EQ(back[i], p[i]);
    // At the origin the monomials other than the constant vanish, which leaves p[0] alone.
    EXPECT_FLOAT_EQ(t->TransformPoint(pt<PolyF>(0, 0))[0], p[0]);
}

TEST(PolynomialTransform, ShortParameterArraysAreRefused)
{
    PolyD::Pointer t = PolyD::New();
    PolyD::ParametersType p(19);
    p.Fill(7.0);
    EXPECT_THROW(t->SetParameters(p), itk::ExceptionObject);
    // The refused call must leave the old coefficients in place, so the transform is still the
    // identity.
    EXPECT_EQ(t->TransformPoint(pt<PolyD>(3, 4)), pt<PolyD>(3, 4));
}

TEST(PolynomialTransform, PrintsTheTwoCoefficientRows)
{
    PolyD::Pointer t = PolyD::New();
    std::ostringstream os;
    t->Print(os);
    const std::string s = os.str();
    EXPECT_NE(s.find("Transfo coefficients: \n"), std::string::npos) << s;
    EXPECT_NE(s.find("0 1 0 0 0 0 0 0 0 0 \n"), std::string::npos) << s;
    EXPECT_NE(s.find("0 0 1 0 0 0 0 0 0 0 \n"), std::string::npos) << s;
}

} // namespace
