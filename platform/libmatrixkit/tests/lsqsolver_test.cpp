/*
 * Runs the three solver types on overdetermined, square, rank-deficient and underdetermined
 * systems and compares them with answers from Eigen or worked out by hand. Most tests go through
 * solveRaw(), which hides the shared input and output buffer of the raw call; the last one uses
 * the uBLAS form and the refused inputs.
 */
#include <libmatrixkit/lsqsolver.h>

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <boost/numeric/ublas/matrix.hpp>
#include <boost/numeric/ublas/vector.hpp>

#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

namespace lsq {

typedef qv::LSQSolver<double> Solver;
typedef Eigen::MatrixXd Dense;

// The generator is passed by reference and moves on with each call, so every solver type in a loop
// gets a different system.
Dense randomMatrix(int rows, int cols, std::mt19937& rng)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Dense a(rows, cols);
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r)
            a(r, c) = u(rng);
    return a;
}

// Solves with the raw interface; b is padded to max(rows, cols).
Eigen::VectorXd solveRaw(Solver::SolverType type, const Dense& a, const Eigen::VectorXd& b, std::size_t* rank = nullptr)
{
    // The buffer carries b in and x out, so it needs room for the longer one: a 1 x 2 system puts
    // in one value and takes out two.
    std::vector<double> rhs(std::max(a.rows(), a.cols()), 0.0);
    for (int k = 0; k < b.size(); ++k)
        rhs[k] = b[k];
    const std::size_t r = Solver(type).solve(a.rows(), a.cols(), a.data(), rhs.data());
    if (rank)
        *rank = r;
    return Eigen::Map<Eigen::VectorXd>(rhs.data(), a.cols());
}

} // namespace lsq

TEST(LSQSolverTest, OverdeterminedSystemsMatchTheNormalEquations)
{
    std::mt19937 rng(7);
    for (auto type : {lsq::Solver::Qr, lsq::Solver::QrWithPivoting, lsq::Solver::Svd}) {
        const lsq::Dense a = lsq::randomMatrix(40, 6, rng);
        const Eigen::VectorXd b = lsq::randomMatrix(40, 1, rng);
        const Eigen::VectorXd expected = (a.transpose() * a).ldlt().solve(a.transpose() * b);
        std::size_t rank = 0;
        const Eigen::VectorXd x = lsq::solveRaw(type, a, b, &rank);
        EXPECT_LT((x - expected).norm(), 1e-12) << "type " << type;
        EXPECT_EQ(rank, 6u);
    }
}

TEST(LSQSolverTest, SquareSystemIsSolvedExactly)
{
    lsq::Dense a(3, 3);
    a << 2, 1, 0, 1, 3, 1, 0, 1, 4;
    const Eigen::Vector3d x0(1.0, -2.0, 0.5);
    const Eigen::VectorXd x = lsq::solveRaw(lsq::Solver::Qr, a, a * x0);
    EXPECT_LT((x - x0).norm(), 1e-14);
}

TEST(LSQSolverTest, RankDeficientSystems)
{
    // Column 1 is zero: plain QR divides by zero, the rank-revealing solvers give the
    // minimum-norm solution, whose entry on the zero column is 0.
    lsq::Dense a(4, 3);
    // Without the zero column the normal equations are [[6, 4], [4, 6]] y = [12, 8], so y = [2, 0]
    // and the full solution is [2, 0, 0].
    a << 1, 0, 2, 0, 0, 1, 1, 0, 0, 2, 0, 1;
    const Eigen::VectorXd b = Eigen::Vector4d(1, 2, 3, 4);
    const Eigen::VectorXd plain = lsq::solveRaw(lsq::Solver::Qr, a, b);
    EXPECT_FALSE(plain.allFinite());

    lsq::Dense reduced(4, 2);
    reduced << a.col(0), a.col(2);
    const Eigen::VectorXd expected = (reduced.transpose() * reduced).ldlt().solve(reduced.transpose() * b);
    for (auto type : {lsq::Solver::QrWithPivoting, lsq::Solver::Svd}) {
        std::size_t rank = 0;
        const Eigen::VectorXd x = lsq::solveRaw(type, a, b, &rank);
        EXPECT_EQ(rank, 2u);
        EXPECT_NEAR(x[0], expected[0], 1e-12);
        EXPECT_EQ(x[1], 0.0);
        // Column 2 of a is column 1 of reduced, hence the shifted index.
        EXPECT_NEAR(x[2], expected[1], 1e-12);
    }
}

TEST(LSQSolverTest, UnderdeterminedSystemGetsTheMinimumNormSolution)
{
    lsq::Dense a(1, 2);
    // Every x with x0 + x1 = 2 fits exactly. (1, 1) is the shortest, with norm sqrt(2), while (2,
    // 0) has norm 2.
    a << 1, 1;
    const Eigen::VectorXd b = Eigen::VectorXd::Constant(1, 2.0);
    for (auto type : {lsq::Solver::Qr, lsq::Solver::QrWithPivoting, lsq::Solver::Svd}) {
        const Eigen::VectorXd x = lsq::solveRaw(type, a, b);
        EXPECT_NEAR(x[0], 1.0, 1e-14);
        EXPECT_NEAR(x[1], 1.0, 1e-14);
    }
}

TEST(LSQSolverTest, UblasFormLeavesTheSolutionAtTheHeadOfB)
{
    namespace ublas = boost::numeric::ublas;
    ublas::matrix<double, ublas::column_major> a(3, 2);
    a(0, 0) = 1, a(0, 1) = 0;
    a(1, 0) = 0, a(1, 1) = 1;
    a(2, 0) = 1, a(2, 1) = 1;
    ublas::vector<double> b(3);
    b(0) = 1, b(1) = 2, b(2) = 4;
    lsq::Solver().solve(a, b);
    // Normal equations [[2, 1], [1, 2]] x = [5, 6].
    EXPECT_NEAR(b(0), 4.0 / 3.0, 1e-14);
    // By elimination, x0 = (2 * 5 - 6) / 3 and x1 = (2 * 6 - 5) / 3.
    EXPECT_NEAR(b(1), 7.0 / 3.0, 1e-14);

    // One element cannot hold the three right-hand side values that a needs.
    ublas::vector<double> shortB(1);
    EXPECT_THROW(lsq::Solver().solve(a, shortB), std::invalid_argument);
    double dummy = 0.0;
    EXPECT_THROW(lsq::Solver().solve(0, 2, &dummy, &dummy), std::invalid_argument);
}

} // namespace
