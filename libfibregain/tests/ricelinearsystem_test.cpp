/*
 * Checks the matrix-free products of RiceLinearSystem against hand-computed numbers and against a
 * dense copy of the same matrix. An edge (i, j) gives the row c1 * x[i] + c2 * x[j], and an
 * optional factor adds regularisation rows below the edge rows. The form of the last argument
 * decides how many: a single mean adds one row, a vector adds one per unknown.
 */
#include <libfibregain/ricelinearsystem.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

typedef qv::RiceLinearSystem::EdgeVector Edges;

// The four arrays run in parallel, entry e describing row e. Unknown 0 belongs to two edges, so
// the transposed product has to sum over rows to get its first entry.
const Edges edges = {{0, 1}, {1, 2}, {0, 3}};
const std::vector<double> c1 = {-2.0, -1.0, -0.5};
const std::vector<double> c2 = {1.0, 3.0, 1.0};
const std::vector<double> rhs = {0.5, 1.5, 2.5};

// Dense A from the sparse matrix, to check the products against.
vnl_matrix<double> dense(const qv::RiceLinearSystem& s)
{
    vnl_sparse_matrix<double> sp;
    s.toSparseMatrix(sp);
    vnl_matrix<double> a(sp.rows(), sp.columns(), 0.0);
    for (unsigned r = 0; r < sp.rows(); ++r)
        for (unsigned c = 0; c < sp.columns(); ++c)
            a(r, c) = sp(r, c);
    return a;
}

void expectProductsMatchDense(const qv::RiceLinearSystem& s)
{
    const vnl_matrix<double> a = dense(s);
    vnl_vector<double> x(4);
    x[0] = 1.0;
    x[1] = 2.0;
    x[2] = 3.0;
    x[3] = 6.0;
    // Prefilled with -7, as t is with 99 below, so a product that added to its output instead of
    // overwriting it would show up.
    vnl_vector<double> y(s.get_number_of_residuals(), -7.0);
    s.multiply(x, y);
    const vnl_vector<double> ay = a * x;
    for (unsigned r = 0; r < y.size(); ++r)
        EXPECT_DOUBLE_EQ(ay[r], y[r]) << r;
    vnl_vector<double> z(s.get_number_of_residuals());
    for (unsigned r = 0; r < z.size(); ++r)
        z[r] = 0.5 + r;
    vnl_vector<double> t(4, 99.0);
    s.transpose_multiply(z, t);
    const vnl_vector<double> atz = a.transpose() * z;
    for (unsigned k = 0; k < 4; ++k)
        EXPECT_DOUBLE_EQ(atz[k], t[k]) << k;
}

TEST(RiceLinearSystem, WithoutRegularisationHasOneRowPerEdge)
{
    const qv::RiceLinearSystem s(4, edges, c1, c2, rhs);
    EXPECT_EQ(4u, s.get_number_of_unknowns());
    EXPECT_EQ(3u, s.get_number_of_residuals());
    vnl_vector<double> x(4);
    x[0] = 1.0;
    x[1] = 2.0;
    x[2] = 3.0;
    x[3] = 6.0;
    // Two entries longer than the three residuals: multiply must leave the surplus alone. By hand,
    // row 0 is -2*1 + 1*2 = 0, row 1 is -1*2 + 3*3 = 7 and row 2 is -0.5*1 + 1*6 = 5.5.
    vnl_vector<double> y(5, -7.0);
    s.multiply(x, y);
    EXPECT_DOUBLE_EQ(0.0, y[0]);
    EXPECT_DOUBLE_EQ(7.0, y[1]);
    EXPECT_DOUBLE_EQ(5.5, y[2]);
    EXPECT_EQ(-7.0, y[3]);
    EXPECT_EQ(-7.0, y[4]);
    vnl_vector<double> b;
    s.get_rhs(b);
    ASSERT_EQ(3u, b.size());
    EXPECT_EQ(2.5, b[2]);
    expectProductsMatchDense(s);
}

TEST(RiceLinearSystem, MeanFormAddsOneRowOnTheMean)
{
    // The extra row holds lambda / 4 for each unknown. For x = (1, 2, 3, 6) the mean is 3, so the
    // row gives 2 * 3 = 6; its right-hand side is 2 * 1.5 = 3. Transposed, z[3] = 8 adds 8 * 2 / 4
    // = 4 to each unknown.
    const double lambda = 2.0;
    const qv::RiceLinearSystem s(4, edges, c1, c2, rhs, lambda, 1.5);
    ASSERT_EQ(4u, s.get_number_of_residuals());
    vnl_vector<double> x(4);
    x[0] = 1.0;
    x[1] = 2.0;
    x[2] = 3.0;
    x[3] = 6.0;
    vnl_vector<double> y(4);
    s.multiply(x, y);
    EXPECT_DOUBLE_EQ(lambda * 3.0, y[3]);
    vnl_vector<double> z(4, 0.0);
    z[3] = 8.0;
    vnl_vector<double> t(4);
    s.transpose_multiply(z, t);
    for (unsigned k = 0; k < 4; ++k)
        EXPECT_DOUBLE_EQ(lambda * 8.0 / 4.0, t[k]);
    vnl_vector<double> b;
    s.get_rhs(b);
    EXPECT_DOUBLE_EQ(3.0, b[3]);
    expectProductsMatchDense(s);
}

TEST(RiceLinearSystem, VectorFormAddsOneRowPerUnknown)
{
    const qv::RiceLinearSystem s(4, edges, c1, c2, rhs, 0.5, std::vector<double> {1.0, 2.0, 3.0, 4.0});
    ASSERT_EQ(7u, s.get_number_of_residuals());
    vnl_vector<double> b;
    s.get_rhs(b);
    EXPECT_EQ(0.5, b[0]);
    EXPECT_EQ(0.5, b[3]);
    // The rows after the three edges carry factor times target, so the last one is 0.5 * 4 = 2.
    EXPECT_EQ(2.0, b[6]);
    expectProductsMatchDense(s);
}

TEST(RiceLinearSystem, ZeroFactorGivesNoRegularisationRows)
{
    const qv::RiceLinearSystem vec(4, edges, c1, c2, rhs, 0.0, std::vector<double>(4, 1.0));
    const qv::RiceLinearSystem mean(4, edges, c1, c2, rhs, 0.0, 1.0);
    EXPECT_EQ(3u, vec.get_number_of_residuals());
    EXPECT_EQ(3u, mean.get_number_of_residuals());
    // An exact comparison, size included: a factor of zero must give the same matrix as the
    // constructor without regularisation.
    EXPECT_EQ(dense(qv::RiceLinearSystem(4, edges, c1, c2, rhs)), dense(vec));
    EXPECT_EQ(dense(qv::RiceLinearSystem(4, edges, c1, c2, rhs)), dense(mean));
}

// NaN is not equal to zero, so the factor counts as set and the mean row stays. The NaN then shows
// in that row's product, while the edge rows keep their finite values.
TEST(RiceLinearSystem, NanFactorKeepsTheRows)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const qv::RiceLinearSystem s(4, edges, c1, c2, rhs, nan, 1.0);
    ASSERT_EQ(4u, s.get_number_of_residuals());
    vnl_vector<double> x(4, 1.0);
    vnl_vector<double> y(4);
    s.multiply(x, y);
    EXPECT_FALSE(std::isnan(y[0]));
    EXPECT_TRUE(std::isnan(y[3]));
}

} // namespace
