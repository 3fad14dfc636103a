// The dense solve behind the spline fit: kept apart from the transform's instances, as
// Eigen's decompositions are the costliest code of the library to compile.
#include <libitkextras/itkTpsTransform.hxx>

#include <Eigen/Dense>

#include <cmath>

namespace itk {

namespace tps_detail {

bool SolveSystem(const vnl_matrix<double>& L, const vnl_matrix<double>& Y, int factorization, vnl_matrix<double>& C,
                 double& residual)
{
    using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    const Eigen::Index n = L.rows();
    const Eigen::Map<const RowMatrix> l(L.data_block(), n, n);
    const Eigen::Map<const RowMatrix> y(Y.data_block(), n, 2);

    // Kernel values, coordinates and ones differ by orders of magnitude: scale rows and
    // columns alike (the system stays symmetric) so that each row's largest entry is 1.
    Eigen::VectorXd s(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        const double m = l.row(i).cwiseAbs().maxCoeff();
        s(i) = m > 0.0 ? 1.0 / std::sqrt(m) : 1.0;
    }
    const Eigen::MatrixXd a = s.asDiagonal() * l * s.asDiagonal();
    const Eigen::MatrixXd b = s.asDiagonal() * y;

    Eigen::MatrixXd z;
    if (factorization == 0) {
        z = a.householderQr().solve(b);
    } else {
        Eigen::BDCSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeThinU | Eigen::ComputeThinV);
        svd.setThreshold(0.0);
        z = svd.solve(b);
    }
    const Eigen::MatrixXd c = s.asDiagonal() * z;

    const double yNorm = y.norm();
    residual = (l * c - y).norm() / (yNorm > 0.0 ? yNorm : 1.0);
    if (!c.allFinite() || !(residual <= 1e-6))
        return false;

    C.set_size(n, 2);
    Eigen::Map<RowMatrix>(C.data_block(), n, 2) = c;
    return true;
}

} // namespace tps_detail

} // namespace itk
