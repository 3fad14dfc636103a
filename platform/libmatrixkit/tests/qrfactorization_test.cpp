/*
 * Checks qr_factorize() and qr_solve() against Eigen's solvers and small hand-made cases. The
 * helper solve() follows the usual path: copy the matrix, factorise it in place with a second
 * output d, then pass both to qr_solve(). Other tests call the two steps directly to reach several
 * right-hand sides, a refused shape and a prepared factor.
 */
#include <libmatrixkit/qrfactorization.h>

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <boost/numeric/ublas/matrix_proxy.hpp>

#include <cmath>
#include <random>

namespace {

namespace qrf {

namespace ublas = boost::numeric::ublas;
typedef ublas::matrix<double, ublas::column_major> Matrix;
typedef ublas::vector<double> Vector;

Matrix fromEigen(const Eigen::MatrixXd& a)
{
    Matrix m(a.rows(), a.cols());
    for (int i = 0; i < a.rows(); ++i)
        for (int j = 0; j < a.cols(); ++j)
            m(i, j) = a(i, j);
    return m;
}

// The copy m is overwritten by the factorisation, so a stays usable for the reference solution.
// Through factor a test can look at the diagonal of R.
Vector solve(const Eigen::MatrixXd& a, const Eigen::VectorXd& b, Matrix* factor = nullptr)
{
    Matrix m = fromEigen(a);
    Vector d;
    // An ASSERT macro would not compile here, because it returns without a value from a function
    // that has to return a Vector.
    EXPECT_TRUE(ublas::qr_factorize(m, d));
    Vector rhs(b.size());
    for (int i = 0; i < b.size(); ++i)
        rhs(i) = b[i];
    Vector e;
    ublas::qr_solve(m, d, rhs, e);
    if (factor)
        *factor = m;
    return e;
}

} // namespace qrf

TEST(QrFactorizationTest, SmallSystemAndSigns)
{
    Eigen::MatrixXd a(3, 2);
    a << 2, 0, 1, 1, 0, 3;
    const Eigen::Vector3d b(1, 2, 3);
    // The normal equations are [[5, 1], [1, 10]] x = [4, 11], which gives x = [29/49, 51/49].
    const Eigen::VectorXd x = (a.transpose() * a).ldlt().solve(a.transpose() * b);
    qrf::Matrix r;
    const qrf::Vector e = qrf::solve(a, b, &r);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_NEAR(e(0), x[0], 1e-14);
    EXPECT_NEAR(e(1), x[1], 1e-14);
    // The diagonal of R takes the sign opposite to the leading element; here its size is sqrt(5),
    // the norm of the column (2, 1, 0).
    EXPECT_LT(r(0, 0), 0.0); // leading element 2 > 0
    // A leading element of exactly 0 takes the positive sign.
    Eigen::MatrixXd z(2, 1);
    // The column (0, 3) has norm 3, so the expected diagonal is exactly +3.
    z << 0, 3;
    qrf::solve(z, Eigen::Vector2d(1, 1), &r);
    EXPECT_EQ(r(0, 0), 3.0);
}

TEST(QrFactorizationTest, RandomSystemsMatchPivotingQr)
{
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int trial = 0; trial < 5; ++trial) {
        Eigen::MatrixXd a(40, 6);
        Eigen::VectorXd b(40);
        for (int i = 0; i < 40; ++i) {
            b[i] = u(rng);
            for (int j = 0; j < 6; ++j)
                a(i, j) = u(rng);
        }
        const Eigen::VectorXd x = a.colPivHouseholderQr().solve(b);
        const qrf::Vector e = qrf::solve(a, b);
        for (int j = 0; j < 6; ++j)
            EXPECT_NEAR(e(j), x[j], 1e-10);
    }
    // Several right-hand sides at once.
    Eigen::MatrixXd a(5, 2);
    a << 1, 0, 0, 1, 1, 1, 2, 1, 1, 3;
    qrf::Matrix m = qrf::fromEigen(a);
    qrf::Vector d;
    ASSERT_TRUE(boost::numeric::ublas::qr_factorize(m, d));
    qrf::Matrix b(5, 2), e(2, 2);
    for (int i = 0; i < 5; ++i) {
        b(i, 0) = i;
        b(i, 1) = 1.0 - i;
    }
    // The reference loop below reads b again after this call, so the comparison counts on b being
    // unchanged.
    boost::numeric::ublas::qr_solve(m, d, b, e);
    for (int j = 0; j < 2; ++j) {
        Eigen::VectorXd bj(5);
        for (int i = 0; i < 5; ++i)
            bj[i] = b(i, j);
        const Eigen::VectorXd x = a.colPivHouseholderQr().solve(bj);
        EXPECT_NEAR(e(0, j), x[0], 1e-12);
        EXPECT_NEAR(e(1, j), x[1], 1e-12);
    }
}

TEST(QrFactorizationTest, SquareZeroColumnAndShape)
{
    Eigen::MatrixXd a(3, 3);
    a << 4, 1, 0, 1, 3, 1, 0, 1, 2;
    const Eigen::Vector3d x0(1, -1, 2);
    const qrf::Vector e = qrf::solve(a, a * x0);
    ASSERT_EQ(e.size(), 3u);
    for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(e(j), x0[j], 1e-14);

    Eigen::MatrixXd zero(3, 2);
    zero << 1, 0, 2, 0, 3, 0;
    // Column 1 is zero, so R has no usable pivot there. One non-finite component is enough to
    // pass.
    const qrf::Vector bad = qrf::solve(zero, Eigen::Vector3d(1, 2, 3));
    EXPECT_FALSE(std::isfinite(bad(0)) && std::isfinite(bad(1)));

    // Fewer rows than columns: refused, nothing touched.
    qrf::Matrix wide(1, 2);
    wide(0, 0) = 1, wide(0, 1) = 2;
    qrf::Vector d(1);
    // The 7 is a marker that shows whether the refused call wrote to d.
    d(0) = 7;
    EXPECT_FALSE(boost::numeric::ublas::qr_factorize(wide, d));
    EXPECT_EQ(wide(0, 0), 1.0);
    EXPECT_EQ(d.size(), 1u);
    EXPECT_EQ(d(0), 7.0);
}

TEST(QrFactorizationTest, ZeroInTheBackSubstitutionSkipsItsColumn)
{
    // A hand-made factorisation (no reflection: zero heads) whose R holds a NaN above a
    // diagonal element whose solution is exactly 0: the NaN is never multiplied.
    qrf::Matrix m(2, 2);
    m(0, 0) = 1, m(0, 1) = std::nan("");
    m(1, 0) = 0, m(1, 1) = 1;
    qrf::Vector d(2);
    d(0) = 0, d(1) = 0;
    qrf::Vector b(2);
    // Working upwards, e(1) = 0 / 1 = 0 and then e(0) = 5 / 1 = 5. Subtracting NaN * 0 would have
    // turned e(0) into NaN.
    b(0) = 5, b(1) = 0;
    qrf::Vector e;
    boost::numeric::ublas::qr_solve(m, d, b, e);
    EXPECT_EQ(e(1), 0.0);
    EXPECT_EQ(e(0), 5.0);
}

} // namespace
