/*
 * Compares the sparse solver with a dense QR on random block systems and checks which exception
 * each bad system raises. makeSystem() writes the same matrix twice, as entries and as a dense
 * array, so both solvers see equal data.
 */
#include <libmatrixkit/sparselsqsolver.h>

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <random>
#include <stdexcept>
#include <vector>

namespace {

namespace sparselsq {

typedef qv::SparseLSQSolver<double> Solver;

// A block-banded random system like those of pose averaging: each 3-row block touches two
// 3-column blocks.
void makeSystem(int blocks, std::mt19937& rng, std::vector<Solver::Entry>& entries, Eigen::MatrixXd& dense)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_int_distribution<int> pick(0, blocks - 1);
    const int rowBlocks = 3 * blocks;
    // With 20 blocks this is 60 row blocks, a 180 x 60 matrix.
    dense = Eigen::MatrixXd::Zero(3 * rowBlocks, 3 * blocks);
    entries.clear();
    for (int e = 0; e < rowBlocks; ++e) {
        // The first row blocks link each column block to the next and wrap round, 19 to 0 for 20
        // blocks, so no column stays empty. The later pairs are random and may have a == b.
        const int a = e < blocks ? e : pick(rng);
        const int b = e < blocks ? (e + 1) % blocks : pick(rng);
        for (int blk : {a, b})
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) {
                    const double v = u(rng) + (r == c ? 2.0 : 0.0);
                    entries.push_back({std::size_t(3 * e + r), std::size_t(3 * blk + c), v});
                    // Adding instead of assigning matches the solver, which sums the repeated
                    // entries that a == b produces.
                    dense(3 * e + r, 3 * blk + c) += v;
                }
    }
}

} // namespace sparselsq

TEST(SparseLSQSolverTest, MatchesDenseQr)
{
    std::mt19937 rng(3);
    // One solver serves all trials, so it also has to notice when the random pairs change the
    // pattern.
    sparselsq::Solver solver;
    for (int trial = 0; trial < 3; ++trial) {
        std::vector<sparselsq::Solver::Entry> entries;
        Eigen::MatrixXd dense;
        sparselsq::makeSystem(20, rng, entries, dense);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        Eigen::VectorXd b(dense.rows());
        for (int k = 0; k < b.size(); ++k)
            b[k] = u(rng);
        const Eigen::VectorXd expected = dense.householderQr().solve(b);
        Eigen::VectorXd x(dense.cols());
        solver.solve(dense.rows(), dense.cols(), entries, b.data(), x.data());
        EXPECT_LT((x - expected).norm(), 1e-10 * (1.0 + expected.norm()));
        // Same pattern again, through the kept symbolic factorisation.
        solver.solve(dense.rows(), dense.cols(), entries, b.data(), x.data());
        EXPECT_LT((x - expected).norm(), 1e-10 * (1.0 + expected.norm()));
    }
}

TEST(SparseLSQSolverTest, RefusesBadSystems)
{
    sparselsq::Solver solver;
    double b[3] = {1, 2, 3};
    double x[3] = {};
    // Column 1 empty: rank-deficient.
    const std::vector<sparselsq::Solver::Entry> deficient = {{0, 0, 1.0}, {1, 2, 1.0}, {2, 0, 1.0}};
    EXPECT_THROW(solver.solve(3, 3, deficient, b, x), std::runtime_error);
    // Valid columns are 0 to 2, so column 3 is the first one outside.
    const std::vector<sparselsq::Solver::Entry> outside = {{0, 3, 1.0}};
    EXPECT_THROW(solver.solve(3, 3, outside, b, x), std::invalid_argument);
    EXPECT_THROW(solver.solve(2, 3, deficient, b, x), std::invalid_argument);
}

} // namespace
