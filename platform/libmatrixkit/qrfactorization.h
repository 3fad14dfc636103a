#ifndef QV_QRFACTORIZATION_H
#define QV_QRFACTORIZATION_H

#include <boost/numeric/ublas/matrix.hpp>
#include <boost/numeric/ublas/matrix_proxy.hpp>
#include <boost/numeric/ublas/vector.hpp>

#include <cmath>
#include <cstddef>

// Linear least squares by Householder QR without pivoting, on uBLAS containers (column-major
// matrices of double, vectors of double). Declared beside uBLAS's templates but not part of
// it.
//
// After qr_factorize(m, d): the upper triangle of m holds R; below the diagonal column k
// holds the tail of the k-th Householder vector and d[k] its head. The reflection factors are
// recomputed by the solve as 1 / (|R(k, k)| |d[k]|) (0 when that product is 0). A
// rank-deficient matrix gives non-finite solutions: the back substitution divides by the
// zero diagonal element.

namespace boost {
namespace numeric {
namespace ublas {

// Householder vector of vec[i0..]: vec[i0] becomes x - new_val, new_val = -sign(x) ||vec[i0..]||
// (+ for x = 0), beta = 1 / (norm (|x| + norm)). A zero tail gives beta = 0 and no change.
template <class V, class T>
void householder_vector(V& vec, std::size_t i0, double& beta, T& new_val)
{
    double norm2 = 0.0;
    for (std::size_t i = i0; i < vec.size(); ++i)
        norm2 += vec(i) * vec(i);
    const double norm = std::sqrt(norm2);
    if (!(norm > 0.0)) {
        beta = 0.0;
        return;
    }
    const double x = vec(i0);
    new_val = x > 0.0 ? -norm : norm;
    beta = 1.0 / (norm * (std::abs(x) + norm));
    vec(i0) = x - new_val;
}

// Applies I - beta hh hh^T to rows i0.. and columns j0.. of m; w is work space.
template <class M, class V, class W>
void householder_transform_columns(M& m, std::size_t i0, std::size_t j0, const V& hh, double beta, W& w)
{
    if (beta == 0.0)
        return;
    w.resize(m.size2(), true);
    for (std::size_t j = 0; j < j0 && j < w.size(); ++j)
        w(j) = 0.0;
    for (std::size_t j = j0; j < m.size2(); ++j) {
        double s = 0.0;
        for (std::size_t i = i0; i < m.size1(); ++i)
            s += hh(i) * m(i, j);
        w(j) = s;
    }
    for (std::size_t j = j0; j < m.size2(); ++j)
        for (std::size_t i = i0; i < m.size1(); ++i)
            m(i, j) -= beta * hh(i) * w(j);
}

// Applies I - beta hh hh^T to vect[i0..].
template <class V, class W>
void householder_transform_vector(const V& hh, double beta, std::size_t i0, W& vect)
{
    double s = 0.0;
    for (std::size_t i = i0; i < vect.size(); ++i)
        s += hh(i) * vect(i);
    s *= beta;
    for (std::size_t i = i0; i < vect.size(); ++i)
        vect(i) -= s * hh(i);
}

// Factorises m in place. Returns false, m and diag_elements untouched, when m has fewer rows
// than columns (the reflections would run past the rows).
template <class M, class V>
bool qr_factorize(M& m, V& diag_elements)
{
    const std::size_t rows = m.size1(), cols = m.size2();
    if (rows < cols)
        return false;
    diag_elements.resize(cols, true);
    vector<double> hh(rows);
    vector<double> w(cols);
    for (std::size_t k = 0; k < cols; ++k) {
        for (std::size_t i = 0; i < rows; ++i)
            hh(i) = m(i, k);
        double beta = 0.0;
        householder_vector(hh, k, beta, m(k, k));
        diag_elements(k) = hh(k);
        householder_transform_columns(m, k, k + 1, hh, beta, w);
    }
    return true;
}

// y = Q^T b.
template <class M, class V, class B, class Y>
void _qsolve(const M& m, const V& diag_elements, const B& b, Y& y)
{
    y = b;
    const std::size_t rows = m.size1(), cols = m.size2();
    vector<double> hh(rows);
    for (std::size_t k = 0; k < cols; ++k) {
        for (std::size_t i = 0; i < rows; ++i)
            hh(i) = m(i, k);
        hh(k) = diag_elements(k);
        const double p = std::abs(m(k, k)) * std::abs(diag_elements(k));
        const double beta = p == 0.0 ? 0.0 : 1.0 / p;
        householder_transform_vector(hh, beta, k, y);
    }
}

// e = the least-squares solution of A x = b (A before factorisation); e ends with one element
// per column. A back-substituted element of exactly 0 skips its column update.
template <class M, class V, class B>
void qr_solve(const M& m, const V& diag_elements, const B& b, vector<double>& e)
{
    e.resize(m.size1(), true);
    _qsolve(m, diag_elements, b, e);
    const std::size_t cols = m.size2();
    e.resize(cols, true);
    for (std::size_t d = cols; d-- > 0;) {
        e(d) = e(d) / m(d, d);
        if (e(d) == 0.0)
            continue;
        for (std::size_t i = d; i-- > 0;)
            e(i) -= e(d) * m(i, d);
    }
}

// Column j of e (sized by the caller: columns of m x columns of b) solves column j of b.
template <class M, class V, class B>
void qr_solve(const M& m, const V& diag_elements, const B& b, matrix<double, column_major>& e)
{
    vector<double> col;
    for (std::size_t j = 0; j < b.size2(); ++j) {
        qr_solve(m, diag_elements, column(b, j), col);
        for (std::size_t i = 0; i < col.size(); ++i)
            e(i, j) = col(i);
    }
}

} // namespace ublas
} // namespace numeric
} // namespace boost

#endif
