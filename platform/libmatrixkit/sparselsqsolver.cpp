/*
 * Builds A from the entry list, forms the lower half of A^T A and factorises it, then solves once
 * for x and once more for a correction from the residual. The factorisation, both matrices and the
 * last analysed pattern stay in Imp between calls, so solve() can compare patterns and run the
 * ordering only when they differ.
 */
#include <libmatrixkit/sparselsqsolver.h>

#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

#include <algorithm>
#include <stdexcept>

namespace qv {

template <class T>
struct SparseLSQSolver<T>::Imp
{
    typedef Eigen::SparseMatrix<T, Eigen::ColMajor> Matrix;
    Eigen::SimplicialLDLT<Matrix, Eigen::Lower, Eigen::AMDOrdering<int>> ldlt;
    Matrix a;
    Matrix normal;
    // Pattern of the last analysed normal matrix.
    Eigen::Index analysedCols = -1;
    std::vector<typename Matrix::StorageIndex> outer;
    std::vector<typename Matrix::StorageIndex> inner;
};

template <class T>
SparseLSQSolver<T>::SparseLSQSolver() : _imp(new Imp)
{}

template <class T>
SparseLSQSolver<T>::~SparseLSQSolver() = default;

template <class T>
void SparseLSQSolver<T>::solve(std::size_t rows, std::size_t cols, const std::vector<Entry>& entries, const T* b, T* x)
{
    if (rows == 0 || cols == 0 || rows < cols)
        throw std::invalid_argument("SparseLSQSolver: the system must have at least as many rows as columns");
    typedef Eigen::Matrix<T, Eigen::Dynamic, 1> Vector;
    std::vector<Eigen::Triplet<T>> triplets;
    triplets.reserve(entries.size());
    for (const Entry& e : entries) {
        if (e.row >= rows || e.col >= cols)
            throw std::invalid_argument("SparseLSQSolver: entry outside the matrix");
        triplets.emplace_back(static_cast<Eigen::Index>(e.row), static_cast<Eigen::Index>(e.col), e.value);
    }
    Imp& imp = *_imp;
    imp.a.resize(static_cast<Eigen::Index>(rows), static_cast<Eigen::Index>(cols));
    imp.a.setFromTriplets(triplets.begin(), triplets.end());
    // Only the lower half is stored, the half that ldlt is declared to read.
    imp.normal = (imp.a.transpose() * imp.a).template triangularView<Eigen::Lower>();
    // The pattern test below reads the index arrays as contiguous, which needs compressed storage.
    imp.normal.makeCompressed();

    const Eigen::Index n = imp.normal.cols();
    const auto* outerBegin = imp.normal.outerIndexPtr();
    const auto* innerBegin = imp.normal.innerIndexPtr();
    // The size tests come first and keep both std::equal calls inside the arrays. The initial -1
    // never equals n, so the first call always analyses.
    const bool samePattern = imp.analysedCols == n && imp.inner.size() == std::size_t(imp.normal.nonZeros()) &&
                             std::equal(imp.outer.begin(), imp.outer.end(), outerBegin) &&
                             std::equal(imp.inner.begin(), imp.inner.end(), innerBegin);
    if (!samePattern) {
        imp.ldlt.analyzePattern(imp.normal);
        imp.analysedCols = n;
        imp.outer.assign(outerBegin, outerBegin + n + 1);
        imp.inner.assign(innerBegin, innerBegin + imp.normal.nonZeros());
    }
    imp.ldlt.factorize(imp.normal);
    if (imp.ldlt.info() != Eigen::Success)
        throw std::runtime_error("SparseLSQSolver: the normal matrix is not positive definite");
    // LDL^T can succeed with negative pivots, so their signs are checked here. The negated
    // comparison also rejects NaN.
    const auto& d = imp.ldlt.vectorD();
    for (Eigen::Index k = 0; k < d.size(); ++k)
        if (!(d[k] > T(0)))
            throw std::runtime_error("SparseLSQSolver: the normal matrix is not positive definite");

    const Eigen::Map<const Vector> rhs(b, static_cast<Eigen::Index>(rows));
    Vector sol = imp.ldlt.solve(imp.a.transpose() * rhs);
    const Vector residual = rhs - imp.a * sol;
    sol += imp.ldlt.solve(imp.a.transpose() * residual);
    // x is written only here, so a call that throws leaves it unchanged.
    Eigen::Map<Vector>(x, n) = sol;
}

template class SparseLSQSolver<double>;

} // namespace qv
