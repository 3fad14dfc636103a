#ifndef QV_LIBFIBREGAIN_RICELINEARSYSTEM_H
#define QV_LIBFIBREGAIN_RICELINEARSYSTEM_H

#include <vnl/vnl_linear_system.h>
#include <vnl/vnl_matrix.h>
#include <vnl/vnl_sparse_matrix.h>
#include <vnl/vnl_vector.h>

#include <cstddef>
#include <utility>
#include <vector>

namespace qv {

// Sparse system A·x ≈ b in matrix-free form: E edge rows with two coefficients each
// (c1 at unknown i, c2 at unknown j), then optional regularisation rows weighted by λ:
// one row λ·x_k = λ·apriori_k per unknown (vector form) or one row λ·mean(x) = λ·mean
// (mean form). λ is tested against 0 only, so a NaN λ keeps the rows. Edge indices must
// lie below the number of unknowns.
class RiceLinearSystem : public vnl_linear_system
{
public:
    typedef std::vector<std::pair<int, int>> EdgeVector;

    RiceLinearSystem(unsigned n, const EdgeVector& edges, const std::vector<double>& coefs1,
                     const std::vector<double>& coefs2, const std::vector<double>& rhs)
        : vnl_linear_system(n, unsigned(edges.size())), m_lambda(0.0), m_aprioriMean(0.0), m_useAprioriMean(false)
    {
        init(edges, coefs1, coefs2);
        m_rhs = vnl_vector<double>(rhs.data(), unsigned(rhs.size()));
    }

    RiceLinearSystem(unsigned n, const EdgeVector& edges, const std::vector<double>& coefs1,
                     const std::vector<double>& coefs2, const std::vector<double>& rhs, double lambda,
                     const std::vector<double>& apriori)
        : vnl_linear_system(n, unsigned(edges.size() + (lambda != 0.0 ? apriori.size() : 0))), m_lambda(lambda),
          m_aprioriMean(0.0), m_useAprioriMean(false)
    {
        init(edges, coefs1, coefs2);
        m_rhs.set_size(n_);
        std::size_t r = 0;
        for (; r < rhs.size(); ++r)
            m_rhs[unsigned(r)] = rhs[r];
        if (lambda != 0.0)
            for (double a : apriori)
                m_rhs[unsigned(r++)] = lambda * a;
    }

    RiceLinearSystem(unsigned n, const EdgeVector& edges, const std::vector<double>& coefs1,
                     const std::vector<double>& coefs2, const std::vector<double>& rhs, double lambda,
                     double aprioriMean)
        : vnl_linear_system(n, unsigned(edges.size() + (lambda != 0.0 ? 1 : 0))), m_lambda(lambda),
          m_aprioriMean(aprioriMean), m_useAprioriMean(false)
    {
        init(edges, coefs1, coefs2);
        m_rhs.set_size(n_);
        for (std::size_t r = 0; r < rhs.size(); ++r)
            m_rhs[unsigned(r)] = rhs[r];
        if (lambda != 0.0) {
            m_rhs[unsigned(rhs.size())] = m_aprioriMean * lambda;
            m_useAprioriMean = true;
        }
    }

    ~RiceLinearSystem() override;

    template <class Edges, class Coefs>
    void init(const Edges& edges, const Coefs& coefs1, const Coefs& coefs2)
    {
        const unsigned e = unsigned(edges.size());
        m_edges.set_size(e, 2);
        m_coefs.set_size(e, 2);
        for (unsigned k = 0; k < e; ++k) {
            m_edges(k, 0) = edges[k].first;
            m_edges(k, 1) = edges[k].second;
            m_coefs(k, 0) = coefs1[k];
            m_coefs(k, 1) = coefs2[k];
        }
    }

    // y = A·x; y must already hold the number of equations.
    void multiply(const vnl_vector<double>& x, vnl_vector<double>& y) const override;
    // x = Aᵀ·y; x must already hold the number of unknowns.
    void transpose_multiply(const vnl_vector<double>& y, vnl_vector<double>& x) const override;
    void get_rhs(vnl_vector<double>& b) const override;

    // Fused forms for the iterative solvers, on raw arrays: y ← yScale·y + A·x and
    // x ← xScale·x + Aᵀ·y (x of the number of unknowns, y of the number of equations).
    // multiplyAdd returns the plain sum of squares of the new y.
    double multiplyAdd(const double* x, double* y, double yScale) const;
    void transposeMultiplyAdd(const double* y, double* x, double xScale) const;

    // A as a sparse matrix, for diagnostic dumps only.
    void toSparseMatrix(vnl_sparse_matrix<double>& A) const;

private:
    vnl_matrix<int> m_edges;
    vnl_matrix<double> m_coefs;
    vnl_vector<double> m_rhs;
    double m_lambda;
    // Left empty; kept for the layout of the record.
    vnl_vector<double> m_apriori;
    double m_aprioriMean;
    bool m_useAprioriMean;
};

} // namespace qv

#endif
