/*
 * Fits a thin-plate spline of the plane to landmark pairs and evaluates it. ComputeTransform()
 * checks the landmarks, builds a symmetric (N + 3) x (N + 3) system and stores its solution in
 * m_Coeffs. TransformPoint() combines those coefficients with the source landmarks held at the
 * time of the call, so the two must belong together. The setters of landmarks and stiffness do not
 * refit; a new value reaches the coefficients at the next ComputeTransform(). SetParameters()
 * overwrites the same coefficients without a fit.
 */
#ifndef LIBITKEXTRAS_ITKTPSTRANSFORM_HXX
#define LIBITKEXTRAS_ITKTPSTRANSFORM_HXX

#include <libitkextras/itkTpsTransform.h>
#include <libitkextras/itkerrormacro.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace itk {
namespace tps_detail {
// Solves L C = Y ((n x n) and (n x 2)) by QR (factorization 0) or by SVD with no singular
// value discarded (1), on the symmetrically equilibrated system. False when the solution is
// not finite or its relative residual |L C - Y| / |Y| exceeds 1e-6; `residual` receives it.
bool SolveSystem(const vnl_matrix<double>& L, const vnl_matrix<double>& Y, int factorization, vnl_matrix<double>& C,
                 double& residual);

// Below these, landmarks count as on one line (smallest over largest eigenvalue of their
// scatter matrix) or as coincident (squared distance over the mean squared distance to the
// centroid): the spline system is singular or too ill-conditioned to solve.
constexpr double CollinearRatio = 1e-10;
constexpr double CoincidentRatio = 1e-12;
} // namespace tps_detail

// The base starts with zero parameters because the coefficient matrix is empty until a fit or
// SetParameters(); until then TransformPoint() returns its input.
template <typename T, typename K, unsigned int NI, unsigned int NO>
TpsTransform<T, K, NI, NO>::TpsTransform() : Superclass(0)
{}

template <typename T, typename K, unsigned int NI, unsigned int NO>
void TpsTransform<T, K, NI, NO>::SetSourceLandmarks(PointSetType* landmarks)
{
    itkDebugMacro("setting SourceLandmarks to " << landmarks);
    // Compares the pointers, not the points: handing over the same container after editing its
    // points leaves this object's modified time alone.
    if (m_SourceLandmarks != landmarks) {
        m_SourceLandmarks = landmarks;
        this->Modified();
    }
}

template <typename T, typename K, unsigned int NI, unsigned int NO>
void TpsTransform<T, K, NI, NO>::SetTargetLandmarks(PointSetType* landmarks)
{
    itkDebugMacro("setting TargetLandmarks to " << landmarks);
    if (m_TargetLandmarks != landmarks) {
        m_TargetLandmarks = landmarks;
        this->Modified();
    }
}

template <typename T, typename K, unsigned int NI, unsigned int NO>
void TpsTransform<T, K, NI, NO>::SetStiffness(double stiffness)
{
    itkDebugMacro("setting Stiffness to " << stiffness);
    // NaN is no stiffness at all.
    const double v = std::isnan(stiffness) ? 0.0 : std::clamp(stiffness, 0.0, std::numeric_limits<double>::max());
    // Compared after clamping: -2 on a new transform becomes 0, equals the stored value and does
    // not count as a change.
    if (v != m_Stiffness) {
        m_Stiffness = v;
        this->Modified();
    }
}

template <typename T, typename K, unsigned int NI, unsigned int NO>
void TpsTransform<T, K, NI, NO>::ComputeTransform()
{
    if (m_Factorization != Qr && m_Factorization != Svd)
        QV_ITK_EXCEPTION(<< "Tps transform: unhandled factorization");
    if (m_SourceLandmarks.IsNull() || m_TargetLandmarks.IsNull())
        QV_ITK_EXCEPTION(<< "Tps transform: landmarks not set");

    const unsigned int N = m_SourceLandmarks->Size();
    if (N < 3)
        QV_ITK_EXCEPTION(<< "Tps transform: " << N << " landmarks, at least 3 are needed");
    // Surplus targets are accepted and ignored, since the right-hand side below reads the first N.
    if (m_TargetLandmarks->Size() < N)
        QV_ITK_EXCEPTION(<< "Tps transform: " << m_TargetLandmarks->Size() << " target landmarks for " << N
                         << " source landmarks");

    const PointSetType& p = *m_SourceLandmarks;

    // Geometry of the sources, independent of their position and scale.
    double cx = 0.0, cy = 0.0;
    for (unsigned int i = 0; i < N; ++i) {
        cx += p[i][0];
        cy += p[i][1];
    }
    cx /= N;
    cy /= N;
    double sxx = 0.0, sxy = 0.0, syy = 0.0;
    for (unsigned int i = 0; i < N; ++i) {
        const double dx = p[i][0] - cx, dy = p[i][1] - cy;
        sxx += dx * dx;
        sxy += dx * dy;
        syy += dy * dy;
    }
    const double trace = sxx + syy;
    const double det = sxx * syy - sxy * sxy;
    // Half the gap between the eigenvalues of the scatter matrix [sxx sxy; sxy syy], which are
    // trace / 2 plus and minus this. For (0,0), (2,0), (0,2): sxx = syy = 8/3 and sxy = -4/3, so
    // disc = 4/3 and eigMax = 4. The max() keeps the root's argument from going below zero.
    const double disc = std::sqrt(std::max(0.0, 0.25 * (sxx - syy) * (sxx - syy) + sxy * sxy));
    const double eigMax = 0.5 * trace + disc;
    // The product of the eigenvalues is the determinant: (16/3) / 4 = 4/3 in the example. With all
    // landmarks on one spot eigMax is 0, and the division is skipped.
    const double eigMin = eigMax > 0.0 ? det / eigMax : 0.0;
    // Written as negated comparisons so that NaN coordinates, for which every comparison is false,
    // are refused here as well.
    if (!(eigMax > 0.0) || !(eigMin > tps_detail::CollinearRatio * eigMax))
        QV_ITK_EXCEPTION(<< "Tps transform: singular system, the " << N << " landmarks lie on one line");

    const unsigned int n = N + 3;
    vnl_matrix<double> L(n, n, 0.0);
    const double meanSquaredRadius = trace / N;
    double c = 0.0;
    double minSquared = std::numeric_limits<double>::max();
    for (unsigned int i = 0; i < N; ++i) {
        for (unsigned int j = i + 1; j < N; ++j) {
            const double dx = p[i][0] - p[j][0];
            const double dy = p[i][1] - p[j][1];
            const double d = dx * dx + dy * dy;
            L(i, j) = L(j, i) = K::Evaluate(d);
            // Each pair is visited once but counts twice, because alpha below averages over all N
            // * N ordered pairs.
            c += 2.0 * d;
            minSquared = std::min(minSquared, d);
        }
    }
    // At stiffness 0 two equal landmarks give two equal rows. A positive stiffness puts a value on
    // the diagonal that tells those rows apart, so the test applies to 0 only.
    if (m_Stiffness == 0.0 && minSquared < tps_detail::CoincidentRatio * meanSquaredRadius)
        QV_ITK_EXCEPTION(<< "Tps transform: singular system, two landmarks coincide and the stiffness is 0");

    // Mean squared distance between landmarks. In the example the pairs give 4 + 4 + 8 = 16, so c
    // = 32 and alpha = 32/9; stiffness 0.5 then puts 0.5 * (32/9)^2, about 6.32, on the diagonal.
    const double alpha = c / (static_cast<double>(N) * N);
    for (unsigned int i = 0; i < N; ++i) {
        L(i, N) = L(N, i) = p[i][0];
        L(i, N + 1) = L(N + 1, i) = p[i][1];
        L(i, N + 2) = L(N + 2, i) = 1.0;
        L(i, i) = m_Stiffness * alpha * alpha;
    }

    // The last three rows stay 0. With the border of L they demand that the kernel weights of each
    // column sum to zero, also when multiplied by the landmarks' x or y, which supplies the three
    // equations beyond the N landmarks.
    vnl_matrix<double> Y(n, 2, 0.0);
    for (unsigned int i = 0; i < N; ++i) {
        const PointType& q = m_TargetLandmarks->ElementAt(i);
        Y(i, 0) = q[0];
        Y(i, 1) = q[1];
    }

    vnl_matrix<double> C;
    double residual = 0.0;
    if (!tps_detail::SolveSystem(L, Y, m_Factorization, C, residual))
        QV_ITK_EXCEPTION(<< "Tps transform: singular or ill-conditioned system (relative residual " << residual << ")");
    // Reached only after a successful solve, which is why the solution goes into a local matrix
    // first.
    m_Coeffs = C;
}

template <typename T, typename K, unsigned int NI, unsigned int NO>
auto TpsTransform<T, K, NI, NO>::TransformPoint(const InputPointType& x) const -> OutputPointType
{
    OutputPointType out;
    out.Fill(0.0);
    const unsigned int N = m_SourceLandmarks.IsNull() ? 0u : m_SourceLandmarks->Size();
    // Coefficients that do not match the landmarks (never fitted, or set by hand for another
    // count) would be read out of bounds: such a transform maps nothing and passes the point.
    if (m_Coeffs.rows() != N + 3 || m_Coeffs.cols() != 2)
        return x;
    const PointSetType& p = *m_SourceLandmarks;
    for (unsigned int i = 0; i < N; ++i) {
        const double dx = p[i][0] - x[0];
        const double dy = p[i][1] - x[1];
        const double u = K::Evaluate(dx * dx + dy * dy);
        out[0] += u * m_Coeffs(i, 0);
        out[1] += u * m_Coeffs(i, 1);
    }
    // The affine part. With zero kernel weights and last rows (1, 0), (0, 1), (5, 0), the point
    // (2, 3) maps to (7, 3).
    out[0] += x[0] * m_Coeffs(N, 0) + x[1] * m_Coeffs(N + 1, 0) + m_Coeffs(N + 2, 0);
    out[1] += x[0] * m_Coeffs(N, 1) + x[1] * m_Coeffs(N + 1, 1) + m_Coeffs(N + 2, 1);
    return out;
}

template <typename T, typename K, unsigned int NI, unsigned int NO>
auto TpsTransform<T, K, NI, NO>::GetParameters() const -> const ParametersType&
{
    // Although const, each call refills the base class's array, so a reference from an earlier
    // call shows the new values and calls on one object must not overlap.
    this->m_Parameters.SetSize(m_Coeffs.rows() * m_Coeffs.cols());
    for (unsigned int r = 0; r < m_Coeffs.rows(); ++r)
        for (unsigned int k = 0; k < m_Coeffs.cols(); ++k)
            this->m_Parameters[r * m_Coeffs.cols() + k] = m_Coeffs(r, k);
    return this->m_Parameters;
}

template <typename T, typename K, unsigned int NI, unsigned int NO>
void TpsTransform<T, K, NI, NO>::SetParameters(const ParametersType& parameters)
{
    // The integer division drops an odd last value: 7 values give 3 rows. The row count is not
    // compared with the landmarks here; TransformPoint() does that.
    const unsigned int rows = parameters.Size() / 2;
    m_Coeffs.set_size(rows, 2);
    for (unsigned int r = 0; r < rows; ++r) {
        m_Coeffs(r, 0) = parameters[2 * r];
        m_Coeffs(r, 1) = parameters[2 * r + 1];
    }
    this->Modified();
}

template <typename T, typename K, unsigned int NI, unsigned int NO>
void TpsTransform<T, K, NI, NO>::ComputeJacobianWithRespectToParameters(const InputPointType&,
                                                                        JacobianType& jacobian) const
{
    jacobian.SetSize(2, this->GetNumberOfParameters());
    jacobian.Fill(0.0);
}

template <typename T, typename K, unsigned int NI, unsigned int NO>
bool TpsTransform<T, K, NI, NO>::GetInverse(Self* inverse) const
{
    if (!inverse)
        return false;
    // This is a new fit in the other direction, not an algebraic inverse. The landmarks are
    // replaced before the fit, so they stay replaced if ComputeTransform() throws, for example
    // with 4 sources and 5 targets, which swapped leave too few targets.
    inverse->SetSourceLandmarks(m_TargetLandmarks);
    inverse->SetTargetLandmarks(m_SourceLandmarks);
    inverse->ComputeTransform();
    return true;
}

template <typename T, typename K, unsigned int NI, unsigned int NO>
void TpsTransform<T, K, NI, NO>::PrintSelf(std::ostream& os, Indent indent) const
{
    // Calls Object's version directly, which leaves out whatever Transform itself would print.
    Object::PrintSelf(os, indent);
    if (m_SourceLandmarks) {
        os << indent << "SourceLandmarks: " << std::endl;
        m_SourceLandmarks->Print(os, indent.GetNextIndent());
    }
    if (m_TargetLandmarks) {
        os << indent << "TargetLandmarks: " << std::endl;
        m_TargetLandmarks->Print(os, indent.GetNextIndent());
    }
    os << indent << "Stiffness: " << m_Stiffness << std::endl;
}

} // namespace itk

#endif
