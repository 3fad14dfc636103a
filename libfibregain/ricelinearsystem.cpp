/*
 * Applies a sparse matrix and its transpose directly from edge lists, for iterative solvers
 * working through vnl_linear_system. The two products, their scaled in-place forms and
 * toSparseMatrix all assume one row layout: edge rows first, regularisation rows from index nEdges
 * on. A change to that layout or to the weights must be made in all five and in the constructors,
 * which size the system and build m_rhs.
 */
#include "ricelinearsystem.h"

namespace qv {

RiceLinearSystem::~RiceLinearSystem() = default;

void RiceLinearSystem::multiply(const vnl_vector<double>& x, vnl_vector<double>& y) const
{
    const unsigned nEdges = m_edges.rows();
    const int* edge = nEdges ? m_edges.data_block() : nullptr;
    const double* coef = nEdges ? m_coefs.data_block() : nullptr;
    const double* xp = x.data_block();
    double* yp = y.data_block();
    // Both tables are stored row by row, so a step of 2 moves to the next edge. Edge (0, 2) with
    // coefficients (1, -1) and x = (5, 7, 3) gives 5 - 3 = 2.
    for (unsigned e = 0; e < nEdges; ++e, edge += 2, coef += 2)
        yp[e] = xp[edge[0]] * coef[0] + xp[edge[1]] * coef[1];
    // With λ = 0 the system has no rows past the edges, so going on would write beyond the end of
    // y.
    if (m_lambda == 0.0)
        return;
    const unsigned n = x.size();
    if (m_useAprioriMean) {
        double sum = 0.0;
        for (unsigned k = 0; k < n; ++k)
            sum += xp[k];
        yp[nEdges] = m_lambda * (sum / n);
    } else {
        // Writes one row per unknown, so in the vector form the apriori list must have had exactly
        // n entries.
        for (unsigned k = 0; k < n; ++k)
            yp[nEdges + k] = m_lambda * xp[k];
    }
}

void RiceLinearSystem::transpose_multiply(const vnl_vector<double>& y, vnl_vector<double>& x) const
{
    // Needed because the loop accumulates: an unknown may occur in several edges or in none.
    x.fill(0.0);
    const unsigned nEdges = m_edges.rows();
    const int* edge = nEdges ? m_edges.data_block() : nullptr;
    const double* coef = nEdges ? m_coefs.data_block() : nullptr;
    const double* yp = y.data_block();
    double* xp = x.data_block();
    for (unsigned e = 0; e < nEdges; ++e, edge += 2, coef += 2) {
        xp[edge[0]] += yp[e] * coef[0];
        xp[edge[1]] += yp[e] * coef[1];
    }
    if (m_lambda == 0.0)
        return;
    const unsigned n = x.size();
    if (m_useAprioriMean) {
        // The mean row holds λ/n in every column, so each unknown gets the same share: λ = 2, y =
        // 6 and n = 3 add 4.
        const double add = m_lambda * yp[nEdges] / n;
        for (unsigned k = 0; k < n; ++k)
            xp[k] += add;
    } else {
        for (unsigned k = 0; k < n; ++k)
            xp[k] += m_lambda * yp[nEdges + k];
    }
}

double RiceLinearSystem::multiplyAdd(const double* x, double* y, double yScale) const
{
    const unsigned nEdges = m_edges.rows();
    const int* edge = nEdges ? m_edges.data_block() : nullptr;
    const double* coef = nEdges ? m_coefs.data_block() : nullptr;
    // Four partial sums keep the additions out of one dependency chain.
    double part[4] = {0.0, 0.0, 0.0, 0.0};
    unsigned e = 0;
    for (; e + 4 <= nEdges; e += 4, edge += 8, coef += 8)
        for (unsigned k = 0; k < 4; ++k) {
            // The old y is read before it is overwritten. It is read even when yScale is 0, so a
            // NaN left in y would survive.
            const double ye = yScale * y[e + k] + (x[edge[2 * k]] * coef[2 * k] + x[edge[2 * k + 1]] * coef[2 * k + 1]);
            y[e + k] = ye;
            part[k] += ye * ye;
        }
    // Takes the remaining rows: with 10 edges, two blocks of four run above and two rows here.
    for (; e < nEdges; ++e, edge += 2, coef += 2) {
        const double ye = yScale * y[e] + (x[edge[0]] * coef[0] + x[edge[1]] * coef[1]);
        y[e] = ye;
        part[0] += ye * ye;
    }
    double squares = (part[0] + part[1]) + (part[2] + part[3]);
    if (m_lambda == 0.0)
        return squares;
    // Raw arrays carry no length, so the number of unknowns comes from the base class.
    const unsigned n = p_;
    if (m_useAprioriMean) {
        double sum = 0.0;
        for (unsigned k = 0; k < n; ++k)
            sum += x[k];
        const double ye = yScale * y[nEdges] + m_lambda * (sum / n);
        y[nEdges] = ye;
        squares += ye * ye;
    } else {
        for (unsigned k = 0; k < n; ++k) {
            const double ye = yScale * y[nEdges + k] + m_lambda * x[k];
            y[nEdges + k] = ye;
            squares += ye * ye;
        }
    }
    return squares;
}

void RiceLinearSystem::transposeMultiplyAdd(const double* y, double* x, double xScale) const
{
    const unsigned n = p_;
    // Scaling must come before the additions, or the new contributions would be scaled too.
    for (unsigned k = 0; k < n; ++k)
        x[k] *= xScale;
    const unsigned nEdges = m_edges.rows();
    const int* edge = nEdges ? m_edges.data_block() : nullptr;
    const double* coef = nEdges ? m_coefs.data_block() : nullptr;
    for (unsigned e = 0; e < nEdges; ++e, edge += 2, coef += 2) {
        const double ye = y[e];
        x[edge[0]] += ye * coef[0];
        x[edge[1]] += ye * coef[1];
    }
    if (m_lambda == 0.0)
        return;
    if (m_useAprioriMean) {
        const double add = m_lambda * y[nEdges] / n;
        for (unsigned k = 0; k < n; ++k)
            x[k] += add;
    } else {
        for (unsigned k = 0; k < n; ++k)
            x[k] += m_lambda * y[nEdges + k];
    }
}

// The regularisation entries were already multiplied by λ in the constructor.
void RiceLinearSystem::get_rhs(vnl_vector<double>& b) const { b = m_rhs; }

void RiceLinearSystem::toSparseMatrix(vnl_sparse_matrix<double>& A) const
{
    const unsigned nEdges = m_edges.rows();
    A.set_size(int(n_), int(p_));
    for (unsigned e = 0; e < nEdges; ++e) {
        A(e, unsigned(m_edges(e, 0))) = m_coefs(e, 0);
        A(e, unsigned(m_edges(e, 1))) = m_coefs(e, 1);
    }
    if (m_lambda == 0.0)
        return;
    if (m_useAprioriMean) {
        // The mean row is fully populated, one entry per unknown, whereas the vector form adds a
        // diagonal block.
        for (unsigned k = 0; k < p_; ++k)
            A(nEdges, k) = m_lambda / p_;
    } else {
        for (unsigned k = 0; k < p_; ++k)
            A(nEdges + k, k) = m_lambda;
    }
}

} // namespace qv
