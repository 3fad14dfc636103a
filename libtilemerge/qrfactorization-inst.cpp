// The Householder QR least squares for column-major double matrices and double vectors.
#include <libmatrixkit/qrfactorization.h>

namespace boost {
namespace numeric {
namespace ublas {

typedef matrix<double, column_major> QrMatrix;

template bool qr_factorize(QrMatrix&, vector<double>&);
template void qr_solve(const QrMatrix&, const vector<double>&, const vector<double>&, vector<double>&);
template void qr_solve(const QrMatrix&, const vector<double>&, const matrix_column<QrMatrix>&, vector<double>&);
template void qr_solve(const QrMatrix&, const vector<double>&, const QrMatrix&, QrMatrix&);

} // namespace ublas
} // namespace numeric
} // namespace boost
