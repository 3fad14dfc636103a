/*
 * Maps points between two line-scanned images with a matrix and translation built from three
 * parameters and two speed vectors. The setters only store a speed, so speeds come first and
 * SetParameters after them; it builds the matrix and caches the angle's cosine and sine.
 * GetParameters works back from the stored translation, while the Jacobian uses the cached angle.
 */
#ifndef LIBTILEMERGE_ZRVDEFORMEDRIGID2DTRANSFORM_HXX
#define LIBTILEMERGE_ZRVDEFORMEDRIGID2DTRANSFORM_HXX

#include <libitkextras/itkerrormacro.h>
#include <libtilemerge/zrvDeformedRigid2DTransform.h>

#include <cmath>

namespace itk {

template <typename TScalar>
DeformedRigid2DTransform<TScalar>::DeformedRigid2DTransform()
    : Superclass(3), m_SourceSpeedVector(2), m_TargetSpeedVector(2)
{
    // Array(2) leaves its values uninitialised; zero speeds make both deformations the identity.
    m_SourceSpeedVector.Fill(0.0);
    m_TargetSpeedVector.Fill(0.0);
    this->m_Parameters.SetSize(3);
    this->m_Parameters.Fill(0.0);
}

template <typename TScalar>
void DeformedRigid2DTransform<TScalar>::SetSourceSpeedVector(SpeedVectorType speed)
{
    itkDebugMacro("setting SourceSpeedVector to " << speed);
    if (speed.Size() < 2)
        QV_ITK_EXCEPTION(<< "A speed vector needs 2 values, got " << speed.Size());
    // An equal vector returns before Modified(), so the modification time does not move.
    if (speed.Size() == m_SourceSpeedVector.Size() && speed == m_SourceSpeedVector)
        return;
    m_SourceSpeedVector = speed;
    this->Modified();
}

template <typename TScalar>
void DeformedRigid2DTransform<TScalar>::SetTargetSpeedVector(SpeedVectorType speed)
{
    itkDebugMacro("setting TargetSpeedVector to " << speed);
    if (speed.Size() < 2)
        QV_ITK_EXCEPTION(<< "A speed vector needs 2 values, got " << speed.Size());
    // SetParameters and GetJacobianCoefficients divide by 1 + t1; the source matrix is only
    // multiplied in and needs no such test.
    if (1.0 + speed[1] == 0.0)
        QV_ITK_EXCEPTION(<< "A target speed of -1 along y cannot be inverted");
    if (speed.Size() == m_TargetSpeedVector.Size() && speed == m_TargetSpeedVector)
        return;
    m_TargetSpeedVector = speed;
    this->Modified();
}

template <typename TScalar>
void DeformedRigid2DTransform<TScalar>::SetParameters(const ParametersType& p)
{
    if (p.Size() < 3)
        QV_ITK_EXCEPTION(<< "Expected 3 parameters, got " << p.Size());
    // GetParameters returns m_Parameters itself; when a caller passes that reference back there is
    // nothing to copy.
    if (&p != &this->m_Parameters) {
        if (this->m_Parameters.Size() != p.Size())
            this->m_Parameters.SetSize(p.Size());
        for (unsigned int i = 0; i < p.Size(); ++i)
            this->m_Parameters[i] = p[i];
    }
    m_Angle = p[0];
    m_CosAngle = std::cos(m_Angle);
    m_SinAngle = std::sin(m_Angle);
    const double cs = m_CosAngle, sn = m_SinAngle;
    // Second column of the inverse target deformation: a target speed of (0.5, 0.25) gives c = 1 /
    // 1.25 = 0.8 and d = -0.4.
    const double c = 1.0 / (1.0 + m_TargetSpeedVector[1]), d = -m_TargetSpeedVector[0] * c;
    const double s0 = m_SourceSpeedVector[0], s1 = m_SourceSpeedVector[1];

    typename Superclass::MatrixType m;
    m(0, 0) = cs + d * sn;
    m(0, 1) = (cs + d * sn) * s0 + (d * cs - sn) * (1.0 + s1);
    m(1, 0) = c * sn;
    m(1, 1) = c * (sn * s0 + cs * (1.0 + s1));
    this->SetMatrix(m);
    typename Superclass::OutputVectorType t;
    t[0] = p[1] + d * p[2];
    t[1] = c * p[2];
    this->SetTranslation(t);
}

template <typename TScalar>
auto DeformedRigid2DTransform<TScalar>::GetParameters() const -> const ParametersType&
{
    const auto& tr = this->GetTranslation();
    this->m_Parameters.SetSize(3);
    this->m_Parameters[0] = m_Angle;
    // Undoes the translation step of SetParameters. With target speed (0.5, 0.25), p1 = 3 and p2 =
    // 10 were stored as (-1, 8); here -1 + 0.5 · 8 = 3 and 1.25 · 8 = 10.
    this->m_Parameters[1] = tr[0] + m_TargetSpeedVector[0] * tr[1];
    this->m_Parameters[2] = (1.0 + m_TargetSpeedVector[1]) * tr[1];
    return this->m_Parameters;
}

template <typename TScalar>
auto DeformedRigid2DTransform<TScalar>::GetJacobianCoefficients() const -> JacobianCoefficients
{
    const double cs = m_CosAngle, sn = m_SinAngle;
    const double c = 1.0 / (1.0 + m_TargetSpeedVector[1]), d = -m_TargetSpeedVector[0] * c;
    const double s0 = m_SourceSpeedVector[0], s1 = m_SourceSpeedVector[1];
    JacobianCoefficients k;
    // The matrix entries of SetParameters with cos replaced by -sin and sin by cos. At angle 0
    // with zero speeds the angle column becomes (-v, u).
    k.a0 = d * cs - sn;
    k.a1 = (d * cs - sn) * s0 - (d * sn + cs) * (1.0 + s1);
    k.b0 = c * cs;
    k.b1 = c * (cs * s0 - sn * (1.0 + s1));
    k.c = c;
    k.d = d;
    return k;
}

template <typename TScalar>
void DeformedRigid2DTransform<TScalar>::ComputeJacobianWithRespectToParameters(const InputPointType& x,
                                                                               JacobianType& j) const
{
    j.SetSize(2, 3);
    j.Fill(0.0);
    const JacobianCoefficients k = GetJacobianCoefficients();
    // dM/dθ applied to the point relative to the centre.
    const double u = x[0] - this->GetCenter()[0], v = x[1] - this->GetCenter()[1];
    j(0, 0) = k.a0 * u + k.a1 * v;
    j(1, 0) = k.b0 * u + k.b1 * v;
    // j(1, 1) keeps the 0 from Fill, since p1 shifts x alone.
    j(0, 1) = 1.0;
    j(0, 2) = k.d;
    j(1, 2) = k.c;
}

} // namespace itk

#endif
