/*
 * Checks the conversions of an ellipse between its centre form (centre, half axes, angle) and six
 * conic coefficients, in both directions. conicOf collects the coefficients that
 * ComputeQuadraticCoeffs writes through references, and the tests feed them to the six-number
 * constructor to close the loop. _valid tells whether a conic was turned into a real ellipse; the
 * centre form leaves it false, even for good axes. The other tests cover conics that are no
 * ellipse, refused axes and the printed text.
 */
#include <libprobefit/ellipsedescription.h>

#include <libbasics/processingexception.h>

#include "expectthrown.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

using qv::EllipseDescription;

namespace {
// Own names: the test program compiles its files as one unit.
namespace ellipsedescription {

EllipseDescription::PointType point(double x, double y)
{
    EllipseDescription::PointType p;
    p[0] = x;
    p[1] = y;
    return p;
}

// Coefficients in the order A, B, C, D, E, F, wrapped in a struct because a function cannot return
// a bare array.
struct Conic
{
    double c[6];
};

Conic conicOf(const EllipseDescription& e)
{
    Conic k;
    e.ComputeQuadraticCoeffs(k.c[0], k.c[1], k.c[2], k.c[3], k.c[4], k.c[5]);
    return k;
}

TEST(EllipseDescription, AxisAlignedEllipseToConicAndBack)
{
    const EllipseDescription e(point(0, 0), 2.0, 1.0, 0.0);
    EXPECT_FALSE(e._valid);
    const Conic k = conicOf(e);
    // This is x²/4 + y² - 1 = 0. The conversion gives -0 for B, D and E, which EXPECT_DOUBLE_EQ
    // accepts as equal to 0.
    const double expected[6] = {0.25, 0, 1, 0, 0, -1};
    for (int i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(k.c[i], expected[i]) << i;

    const EllipseDescription back(k.c[0], k.c[1], k.c[2], k.c[3], k.c[4], k.c[5]);
    EXPECT_TRUE(back._valid);
    EXPECT_DOUBLE_EQ(back._center[0], 0.0);
    EXPECT_DOUBLE_EQ(back._center[1], 0.0);
    EXPECT_DOUBLE_EQ(back._a, 2.0);
    EXPECT_DOUBLE_EQ(back._b, 1.0);
    EXPECT_DOUBLE_EQ(back._theta, 0.0);
}

TEST(EllipseDescription, RoundTripsTurnedAndShiftedEllipses)
{
    struct Case
    {
        double cx, cy, a, b, theta;
    };
    // Turning an ellipse by π gives the same conic, and θ is compared directly, so a new case must
    // use an angle the conversion can return. It also needs a > b, since a circle has no angle to
    // recover.
    const Case cases[] = {
        {3.0, -2.0, 5.0, 2.0, 0.3},
        {100.5, 80.25, 40.0, 39.0, -0.7},
        {-4.0, 7.0, 3.0, 1.0, 1.2}, // θ in (π/4, 3π/4]
        {0.0, 0.0, 6.0, 3.0, M_PI / 2.0},
    };
    for (const Case& c : cases) {
        // The factor -3 below also flips all the signs, so the conversion cannot rely on F being
        // negative.
        const Conic k = conicOf(EllipseDescription(point(c.cx, c.cy), c.a, c.b, c.theta));
        // Any non-zero scale describes the same ellipse.
        const EllipseDescription e(-3.0 * k.c[0], -3.0 * k.c[1], -3.0 * k.c[2], -3.0 * k.c[3], -3.0 * k.c[4],
                                   -3.0 * k.c[5]);
        ASSERT_TRUE(e._valid) << c.theta;
        EXPECT_NEAR(e._center[0], c.cx, 1e-9);
        EXPECT_NEAR(e._center[1], c.cy, 1e-9);
        EXPECT_NEAR(e._a, c.a, 1e-9);
        EXPECT_NEAR(e._b, c.b, 1e-9);
        EXPECT_NEAR(e._theta, c.theta, 1e-9);
    }
}

TEST(EllipseDescription, CircleTakesTheEqualCoefficientBranch)
{
    // x² + y² = 4, a circle of radius 2. Its direction is arbitrary, and the conversion settles on
    // π/4.
    const EllipseDescription e(1.0, 0.0, 1.0, 0.0, 0.0, -4.0);
    EXPECT_TRUE(e._valid);
    EXPECT_DOUBLE_EQ(e._a, 2.0);
    EXPECT_DOUBLE_EQ(e._b, 2.0);
    EXPECT_DOUBLE_EQ(e._theta, M_PI / 4.0);
}

TEST(EllipseDescription, ConicsWithoutRealEllipseOnlyClearValid)
{
    struct Case
    {
        const char* name;
        double c[6];
    };
    // The conics are x² + y² + 1 = 0, x² - y² - 1 = 0, x² - 2y = 0 and x² + y² = 0.
    const Case cases[] = {
        {"imaginary", {1, 0, 1, 0, 0, 1}},
        {"hyperbola", {1, 0, -1, 0, 0, -1}},
        {"parabola", {1, 0, 0, 0, -1, 0}},
        {"degenerate point", {1, 0, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // D and E are held as half the linear terms: (x - 3)²/4 + (y - 2)² = 1 expands to 0.25x² +
        // y² - 1.5x - 4y + 5.25 = 0, which gives -0.75 and -2.
        EllipseDescription e(0.25, 0, 1, -0.75, -2, 5.25); // centre (3, 2), a 2, b 1
        ASSERT_TRUE(e._valid);
        e.ComputeGeometricParams(c.c[0], c.c[1], c.c[2], c.c[3], c.c[4], c.c[5]);
        // A failed conversion keeps the previous centre and axes, so callers must look at _valid
        // before using them.
        EXPECT_FALSE(e._valid) << c.name;
        EXPECT_NEAR(e._center[0], 3.0, 1e-12) << c.name;
        EXPECT_NEAR(e._center[1], 2.0, 1e-12) << c.name;
        EXPECT_NEAR(e._a, 2.0, 1e-12) << c.name;
        EXPECT_NEAR(e._b, 1.0, 1e-12) << c.name;
    }
    const EllipseDescription fresh(1, 0, -1, 0, 0, -1);
    EXPECT_FALSE(fresh._valid);
    // With no earlier values to keep, the axes stay at their initial -1.
    EXPECT_EQ(fresh._a, -1.0);
    EXPECT_EQ(fresh._b, -1.0);
    EXPECT_EQ(fresh._center[0], 0.0);
}

TEST(EllipseDescription, BuildsFromAnIndexableVector)
{
    const double p[6] = {0.25, 0, 1, 0, 0, -1};
    const EllipseDescription e(p);
    EXPECT_TRUE(e._valid);
    EXPECT_DOUBLE_EQ(e._a, 2.0);
}

TEST(EllipseDescription, CentreFormRefusesBadAxes)
{
    struct Case
    {
        double a, b;
        bool accepted;
    };
    // The rule is a >= b > 0. The pair -1, -2 is in the right order, so it is the sign alone that
    // rules it out.
    const Case cases[] = {{2, 1, true}, {1, 1, true}, {1, 2, false}, {0, 0, false}, {2, 0, false}, {-1, -2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
        if (c.accepted) {
            const EllipseDescription e(point(1, 1), c.a, c.b, 0.0);
            EXPECT_FALSE(e._valid);
        } else {
            qv::test::expectThrown<qv::ProcessingException>(
                [&] { EllipseDescription(point(1, 1), c.a, c.b, 0.0); },
                {"ELLIPSEDESC", "Bad axes lengths", qv::IMPROCESS, "calibration.ellipsedescription"});
        }
    }
}

TEST(EllipseDescription, PrintsCentreFormAndConic)
{
    std::ostringstream os;
    os << EllipseDescription(point(0, 0), 2.0, 1.0, 0.0);
    // B, D and E come out as negative zeros of the conversion formulas.
    EXPECT_EQ(os.str(), "Ellipse parameters: center=[0 0],a=[2],b=[1],theta=[0],quadraticCoeffs=[0.25 -0 1 -0 -0 -1]");
    // Printing leaves the stream at precision 20, which affects whatever the caller writes to it
    // next. 0.25 is exact in binary and so prints without extra digits.
    EXPECT_EQ(os.precision(), 20);
}

} // namespace ellipsedescription
} // namespace
