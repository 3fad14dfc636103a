#ifndef QV_LSQSOLVER_H
#define QV_LSQSOLVER_H

#include <boost/numeric/ublas/fwd.hpp>

#include <cstddef>
#include <type_traits>

namespace qv {

// Dense linear least squares: x minimising ||A x - b||_2.
//
// A is rows x cols, column-major with leading dimension rows; b holds max(rows, cols)
// entries and receives x in its first cols entries (the rest is overwritten with
// unspecified values), as LAPACK's drivers do. Qr (Householder) expects A of full column
// rank and gives non-finite values otherwise; QrWithPivoting and Svd reveal the rank and
// return the minimum-norm solution of a rank-deficient system. With rows < cols every
// type returns the minimum-norm solution. A solver holds no data between calls.
template <class T>
class LSQSolver
{
public:
    enum SolverType
    {
        Qr = 0,
        QrWithPivoting = 1,
        Svd = 2
    };

    explicit LSQSolver(SolverType type = Qr) : _type(type) {}
    SolverType type() const { return _type; }

    // Throws std::invalid_argument when rows or cols is 0.
    // Returns the numerical rank found (cols for Qr, which does not look).
    std::size_t solve(std::size_t rows, std::size_t cols, const T* a, T* b) const;

    // uBLAS form: a column-major matrix and a vector of at least max(size1, size2) entries.
    template <class TMatrix, class TVector>
    std::size_t solve(const TMatrix& a, TVector& b) const
    {
        static_assert(
            std::is_same<typename TMatrix::orientation_category, boost::numeric::ublas::column_major_tag>::value,
            "A must be column-major");
        if (b.size() < (a.size1() > a.size2() ? a.size1() : a.size2()))
            _badSize();
        return solve(a.size1(), a.size2(), &a.data()[0], &b.data()[0]);
    }

private:
    [[noreturn]] static void _badSize();
    SolverType _type;
};

extern template class LSQSolver<double>;

} // namespace qv

#endif
