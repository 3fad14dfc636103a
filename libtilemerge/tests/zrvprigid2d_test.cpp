/*
 * Tests the algebra of rigid 2D transforms stored as (angle, x, y): composition, inversion and
 * their derivatives. Values are checked on hand-computed cases and by identities such as g o g^-1
 * = identity. Analytic Jacobians are compared with central differences of the plain functions, so
 * those functions have to be right for the derivative test to mean anything.
 */
#include <libtilemerge/zrvPRigid2D.h>

#include <gtest/gtest.h>

#include <boost/numeric/ublas/matrix.hpp>
#include <boost/numeric/ublas/vector_proxy.hpp>

#include <cmath>
#include <functional>

namespace {

namespace rigidalg {

namespace ublas = boost::numeric::ublas;
typedef ublas::c_vector<double, 3> Triple;
typedef ublas::matrix<double, ublas::column_major> Matrix;
const double kPi = 3.141592653589793;

Triple make3(double a, double b, double c)
{
    Triple t;
    t(0) = a, t(1) = b, t(2) = c;
    return t;
}

// Central differences of fn around x, column by column.
Matrix numericJacobian(const std::function<Triple(const Triple&)>& fn, const Triple& x)
{
    // Column c holds the change of all three outputs with input c. The function must be smooth
    // around x: an angle wrapping between xp and xm would add a jump of 2 pi divided by 2e-6. For
    // values near 12, rounding contributes around 1e-9, below the 1e-8 tolerance used here.
    Matrix j(3, 3);
    const double h = 1e-6;
    for (int c = 0; c < 3; ++c) {
        Triple xp = x, xm = x;
        xp(c) += h;
        xm(c) -= h;
        const Triple d = (fn(xp) - fn(xm)) / (2.0 * h);
        for (int r = 0; r < 3; ++r)
            j(r, c) = d(r);
    }
    return j;
}

void expectMatrixNear(const Matrix& a, const Matrix& b, double tol)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(a(r, c), b(r, c), tol) << "entry (" << r << ", " << c << ")";
}

} // namespace rigidalg

// The sum of the angles is reduced by k full turns into the range from -pi, included, to pi,
// excluded. For example 3 pi / 2 loses one turn and becomes -pi / 2.
TEST(RigidAlgebraTest, CompositionWrapsTheAngleIntoMinusPiPi)
{
    struct Case
    {
        double a2, a1, expected;
    };
    const double pi = rigidalg::kPi;
    const Case cases[] = {
        {pi / 2, pi / 2, -pi},          // exactly pi: k = 1
        {-pi / 2, -pi / 2, -pi},        // exactly -pi: k = 0
        {pi, pi / 2, -pi / 2},          // 3 pi / 2
        {0.25, -0.5, -0.25},            // no wrap
        {3 * pi, 0.0, 3 * pi - 4 * pi}, // k = 2
    };
    for (const Case& c : cases) {
        rigidalg::Triple f;
        qv::s_ComposeRigid_b(rigidalg::make3(c.a2, 0, 0), rigidalg::make3(c.a1, 0, 0), f);
        EXPECT_NEAR(f(0), c.expected, 1e-14) << c.a2 << " + " << c.a1;
    }
    rigidalg::Triple f;
    // Repeated with an exact comparison, since the upper end of the range must come out as -pi and
    // never as +pi.
    qv::s_ComposeRigid_b(rigidalg::make3(pi / 2, 0, 0), rigidalg::make3(pi / 2, 0, 0), f);
    EXPECT_EQ(f(0), -pi);
}

TEST(RigidAlgebraTest, ComposeInverseAndIdentity)
{
    rigidalg::Triple f;
    // The second translation is turned by the first angle and then added to the first translation:
    // (1, 0) turned by 90 degrees is (0, 1), plus (1, 0) gives (1, 1).
    qv::s_ComposeRigid_b(rigidalg::make3(rigidalg::kPi / 2, 1, 0), rigidalg::make3(0, 1, 0), f);
    EXPECT_NEAR(f(0), rigidalg::kPi / 2, 1e-15);
    EXPECT_NEAR(f(1), 1.0, 1e-15);
    EXPECT_NEAR(f(2), 1.0, 1e-15);

    qv::s_InverseRigid_b(rigidalg::make3(-rigidalg::kPi, 0, 0), f);
    EXPECT_EQ(f(0), rigidalg::kPi); // inversion does not wrap

    const rigidalg::Triple g = rigidalg::make3(2.5, -3.0, 7.0);
    const rigidalg::Triple id = rigidalg::make3(0, 0, 0);
    // Composition does not commute in general, so the identity is tried on both sides. The angle
    // 2.5 is already in range and must come back unwrapped.
    for (int side = 0; side < 2; ++side) {
        side == 0 ? qv::s_ComposeRigid(g, id, f) : qv::s_ComposeRigid(id, g, f);
        EXPECT_NEAR(f(0), 2.5, 1e-15);
        EXPECT_NEAR(f(1), -3.0, 1e-14);
        EXPECT_NEAR(f(2), 7.0, 1e-14);
    }
    rigidalg::Triple inv;
    qv::s_InverseRigid_b(g, inv);
    // The inverse has to cancel from the left and from the right.
    for (int side = 0; side < 2; ++side) {
        side == 0 ? qv::s_ComposeRigid_b(g, inv, f) : qv::s_ComposeRigid_b(inv, g, f);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(f(c), 0.0, 1e-14);
    }
}

TEST(RigidAlgebraTest, JacobiansMatchCentralDifferences)
{
    namespace ublas = boost::numeric::ublas;
    // Inputs as ranges into a longer vector, as the averaging passes them.
    ublas::vector<double> store(6);
    store(0) = 0.7, store(1) = 12.0, store(2) = -4.0;
    store(3) = -1.1, store(4) = 3.0, store(5) = 8.5;
    const ublas::vector_range<const ublas::vector<double>> f2(store, ublas::range(0, 3));
    const ublas::vector_range<const ublas::vector<double>> f1(store, ublas::range(3, 6));
    const rigidalg::Triple t2 = f2;
    const rigidalg::Triple t1 = f1;

    rigidalg::Triple f;
    rigidalg::Matrix d2(3, 3), d1(3, 3), dinv(3, 3), jl(3, 3);
    // One argument is a plain triple and the other a range, so mixed argument types have to
    // compile too. The angles add up to 0.7 - 1.1 = -0.4, far from the wrap.
    qv::d_ComposeRigid_b(t2, f1, f, d2, d1);
    rigidalg::Triple plain;
    qv::s_ComposeRigid_b(t2, t1, plain);
    // The version with derivatives must return exactly the value of the plain composition, not
    // just a close one.
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(f(c), plain(c));
    auto compose2 = [&](const rigidalg::Triple& x) {
        rigidalg::Triple o;
        qv::s_ComposeRigid_b(x, t1, o);
        return o;
    };
    auto compose1 = [&](const rigidalg::Triple& x) {
        rigidalg::Triple o;
        qv::s_ComposeRigid_b(t2, x, o);
        return o;
    };
    rigidalg::expectMatrixNear(d2, rigidalg::numericJacobian(compose2, t2), 1e-8);
    rigidalg::expectMatrixNear(d1, rigidalg::numericJacobian(compose1, t1), 1e-8);

    qv::d_InverseRigid_b(f2, f, dinv);
    auto inverse = [](const rigidalg::Triple& x) {
        rigidalg::Triple o;
        qv::s_InverseRigid_b(x, o);
        return o;
    };
    rigidalg::expectMatrixNear(dinv, rigidalg::numericJacobian(inverse, t2), 1e-8);

    // This is the derivative of t2 o delta with respect to a small motion delta on the right,
    // taken at delta = 0, which is why the differences are formed around the zero triple.
    qv::JL_Rigid_b(f2, jl);
    auto right = [&](const rigidalg::Triple& delta) {
        rigidalg::Triple o;
        qv::s_ComposeRigid_b(t2, delta, o);
        return o;
    };
    rigidalg::expectMatrixNear(jl, rigidalg::numericJacobian(right, rigidalg::make3(0, 0, 0)), 1e-8);
}

} // namespace
