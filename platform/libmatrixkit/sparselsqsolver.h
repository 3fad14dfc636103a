#ifndef QV_SPARSELSQSOLVER_H
#define QV_SPARSELSQSOLVER_H

#include <cstddef>
#include <memory>
#include <vector>

namespace qv {

// Sparse linear least squares: x minimising ||A x - b||_2 for A of full column rank, by the
// normal equations (sparse LDL^T with a fill-reducing ordering) and one step of iterative
// refinement on A itself, which brings the result to the accuracy of a dense QR solve for
// the moderately conditioned systems of pose averaging.
//
// A is given as (row, column, value) entries; entries at the same place add up. The object
// keeps the symbolic factorisation: solving again with the same pattern skips the ordering.
// One thread at a time per object.
template <class T>
class SparseLSQSolver
{
public:
    struct Entry
    {
        std::size_t row;
        std::size_t col;
        T value;
    };

    SparseLSQSolver();
    ~SparseLSQSolver();
    SparseLSQSolver(const SparseLSQSolver&) = delete;
    SparseLSQSolver& operator=(const SparseLSQSolver&) = delete;

    // b has rows entries, x receives cols entries. Throws std::invalid_argument for an entry
    // outside A, for an empty system or for rows < cols, and std::runtime_error when the
    // normal matrix is not positive definite (A rank-deficient).
    void solve(std::size_t rows, std::size_t cols, const std::vector<Entry>& entries, const T* b, T* x);

private:
    struct Imp;
    std::unique_ptr<Imp> _imp;
};

extern template class SparseLSQSolver<double>;

} // namespace qv

#endif
