/*
 * Solves dense least squares with one of three Eigen decompositions, chosen by solver type and
 * matrix shape. The caller's arrays are mapped in place, and the solution is built in a vector of
 * its own before it overwrites the right-hand side.
 */
#include <libmatrixkit/lsqsolver.h>

#include <Eigen/Dense>

#include <stdexcept>

namespace qv {

template <class T>
std::size_t LSQSolver<T>::solve(std::size_t rows, std::size_t cols, const T* a, T* b) const
{
    if (rows == 0 || cols == 0)
        throw std::invalid_argument("LSQSolver: empty system");
    typedef Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic, Eigen::ColMajor> Matrix;
    typedef Eigen::Matrix<T, Eigen::Dynamic, 1> Vector;
    const Eigen::Index m = static_cast<Eigen::Index>(rows);
    const Eigen::Index n = static_cast<Eigen::Index>(cols);
    const Eigen::Map<const Matrix> A(a, m, n);
    const Eigen::Map<const Vector> rhs(b, m);
    Vector x;
    // Stays at cols for plain QR, which does not estimate a rank.
    std::size_t rank = cols;
    if (_type == Svd) {
        Eigen::BDCSVD<Matrix> svd(A, Eigen::ComputeThinU | Eigen::ComputeThinV);
        x = svd.solve(rhs);
        rank = static_cast<std::size_t>(svd.rank());
    } else if (_type == QrWithPivoting || rows < cols) {
        // Complete orthogonal decomposition: column-pivoted QR whose null space is removed,
        // so that a rank-deficient system gets its minimum-norm solution.
        Eigen::CompleteOrthogonalDecomposition<Matrix> cod(A);
        x = cod.solve(rhs);
        rank = static_cast<std::size_t>(cod.rank());
    } else {
        Eigen::HouseholderQR<Matrix> qr(A);
        x = qr.solve(rhs);
    }
    // Writes cols entries where rows were read: a 2 x 3 system reads 2 and writes 3, hence the
    // required length of b.
    Eigen::Map<Vector>(b, n) = x;
    return rank;
}

template <class T>
void LSQSolver<T>::_badSize()
{
    throw std::invalid_argument("LSQSolver: the right-hand side is shorter than the matrix");
}

// The bodies live in this file, so another element type needs its own instantiation here.
template class LSQSolver<double>;

} // namespace qv
