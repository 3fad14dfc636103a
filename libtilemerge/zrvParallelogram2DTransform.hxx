/*
 * Converts between the five parameters and the matrix and translation held by the affine base.
 * SetParameters() stores the array and builds the matrix from it; GetParameters() goes the other
 * way and overwrites the array. The Jacobian reads the angle from the matrix but α and β from the
 * stored array, so after the matrix is set by other means GetParameters() has to run first.
 */
#ifndef LIBTILEMERGE_ZRVPARALLELOGRAM2DTRANSFORM_HXX
#define LIBTILEMERGE_ZRVPARALLELOGRAM2DTRANSFORM_HXX

#include <libitkextras/itkerrormacro.h>
#include <libtilemerge/zrvParallelogram2DTransform.h>

#include <cmath>

namespace itk {

template <typename TScalar>
Parallelogram2DTransform<TScalar>::Parallelogram2DTransform() : Superclass(5)
{
    this->m_Parameters.SetSize(5);
    // All zeros stand for the identity, since β is the stretch minus one.
    this->m_Parameters.Fill(0.0);
}

template <typename TScalar>
void Parallelogram2DTransform<TScalar>::SetParameters(const ParametersType& p)
{
    // Anything shorter would be read past its end.
    if (p.Size() < 5)
        QV_ITK_EXCEPTION(<< "Expected 5 parameters, got " << p.Size());
    // The caller may pass back the reference that GetParameters() returned, which is this very
    // array; it then needs no copy.
    if (&p != &this->m_Parameters) {
        if (this->m_Parameters.Size() != p.Size())
            this->m_Parameters.SetSize(p.Size());
        for (unsigned int i = 0; i < p.Size(); ++i)
            this->m_Parameters[i] = p[i];
    }
    const double c = std::cos(p[0]), s = std::sin(p[0]);
    const double alpha = p[1], beta = p[2];
    typename Superclass::MatrixType m;
    // For θ = π/2, α = 0.1, β = 0.2 the rows are (0, −1.2) and (1, 0.1).
    m(0, 0) = c;
    m(0, 1) = alpha * c - (beta + 1.0) * s;
    m(1, 0) = s;
    m(1, 1) = alpha * s + (beta + 1.0) * c;
    this->SetMatrix(m);
    typename Superclass::OutputVectorType t;
    t[0] = p[3];
    t[1] = p[4];
    this->SetTranslation(t);
}

template <typename TScalar>
auto Parallelogram2DTransform<TScalar>::GetParameters() const -> const ParametersType&
{
    const auto& m = this->GetMatrix();
    const double m00 = m(0, 0), m01 = m(0, 1), m10 = m(1, 0), m11 = m(1, 1);
    // Squared length of the first column, 1 for a matrix built above. With that example α = 0.1 /
    // 1 and β = 1.2 / 1 − 1 = 0.2. The angle comes back within [−π, π], so θ = 4 is returned as
    // about −2.283.
    const double n = m10 * m10 + m00 * m00;
    this->m_Parameters.SetSize(5);
    this->m_Parameters[0] = std::atan2(m10, m00);
    this->m_Parameters[1] = (m10 * m11 + m00 * m01) / n;
    this->m_Parameters[2] = (m00 * m11 - m10 * m01) / n - 1.0;
    this->m_Parameters[3] = this->GetTranslation()[0];
    this->m_Parameters[4] = this->GetTranslation()[1];
    return this->m_Parameters;
}

template <typename TScalar>
void Parallelogram2DTransform<TScalar>::ComputeJacobianWithRespectToParameters(const InputPointType& x,
                                                                               JacobianType& j) const
{
    j.SetSize(2, 5);
    j.Fill(0.0);
    const auto& m = this->GetMatrix();
    const double c = m(0, 0), s = m(1, 0);
    const double alpha = this->m_Parameters[1], beta = this->m_Parameters[2];
    const double u = x[0] - this->GetCenter()[0], v = x[1] - this->GetCenter()[1];
    // If M·(u, v) is (a, b), the θ column is (−b, a): the mapped offset turned by a quarter turn.
    j(0, 0) = -s * u - (c * (beta + 1.0) + s * alpha) * v;
    j(1, 0) = c * u + (c * alpha - s * (beta + 1.0)) * v;
    // The α and β columns are v times the first and second columns of R(θ).
    j(0, 1) = c * v;
    j(1, 1) = s * v;
    j(0, 2) = -s * v;
    j(1, 2) = c * v;
    j(0, 3) = 1.0;
    j(1, 4) = 1.0;
}

} // namespace itk

#endif
