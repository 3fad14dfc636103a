#ifndef LIBTILEMERGE_ZRVDEFORMEDRIGID2DTRANSFORM_H
#define LIBTILEMERGE_ZRVDEFORMEDRIGID2DTRANSFORM_H

#include <itkAffineTransform.h>
#include <itkArray.h>

namespace itk {

// Rigid motion between two line-scanned images whose scenes moved during the scan: a
// source point is undeformed with the source speed (s0, s1), rotated and translated, then
// deformed with the target speed (t0, t1): M = D(t)⁻¹·R(θ)·D(s), Tr = D(t)⁻¹·(p1, p2), with
// D(a, b) = [[1, a], [0, 1 + b]]; x maps to M·(x − C) + C + Tr. Parameters (θ, p1, p2), θ in
// radians. Speeds take effect at the next SetParameters; GetParameters and the Jacobian use
// the current ones. The Jacobian is the derivative of the mapping for any centre.
template <typename TScalar = double>
class DeformedRigid2DTransform : public AffineTransform<TScalar, 2u>
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(DeformedRigid2DTransform);

    using Self = DeformedRigid2DTransform;
    using Superclass = AffineTransform<TScalar, 2u>;
    using Pointer = SmartPointer<Self>;
    using ConstPointer = SmartPointer<const Self>;
    using ParametersType = typename Superclass::ParametersType;
    using NumberOfParametersType = typename Superclass::NumberOfParametersType;
    using InputPointType = typename Superclass::InputPointType;
    using JacobianType = typename Superclass::JacobianType;
    using SpeedVectorType = Array<double>;

    itkNewMacro(Self);
    itkTypeMacro(DeformedRigid2DTransform, AffineTransform);

    // At least 2 values; a target speed with 1 + t1 = 0 is refused. A refused vector leaves
    // the transform unchanged.
    virtual void SetSourceSpeedVector(SpeedVectorType speed);
    virtual void SetTargetSpeedVector(SpeedVectorType speed);

    NumberOfParametersType GetNumberOfParameters() const override { return 3; }
    // At least 3 values, else the transform stays unchanged.
    void SetParameters(const ParametersType& parameters) override;
    const ParametersType& GetParameters() const override;
    void ComputeJacobianWithRespectToParameters(const InputPointType& point, JacobianType& jacobian) const override;

    // The Jacobian at x in closed form, for metrics that evaluate it per pixel: with
    // (u, v) = x − C the angle column is (a0·u + a1·v, b0·u + b1·v), the others (1, 0) and
    // (d, c).
    struct JacobianCoefficients
    {
        double a0, a1, b0, b1, c, d;
    };
    JacobianCoefficients GetJacobianCoefficients() const;

protected:
    DeformedRigid2DTransform();
    ~DeformedRigid2DTransform() override = default;

private:
    SpeedVectorType m_SourceSpeedVector;
    SpeedVectorType m_TargetSpeedVector;
    double m_Angle = 0.0;
    double m_CosAngle = 1.0; // of m_Angle, for the Jacobian
    double m_SinAngle = 0.0;
};

extern template class DeformedRigid2DTransform<double>;

} // namespace itk

#endif
