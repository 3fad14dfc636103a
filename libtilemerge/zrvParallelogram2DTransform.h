#ifndef LIBTILEMERGE_ZRVPARALLELOGRAM2DTRANSFORM_H
#define LIBTILEMERGE_ZRVPARALLELOGRAM2DTRANSFORM_H

#include <itkAffineTransform.h>

namespace itk {

// Rotation composed with the scan distortion of a moving probe: x maps to M·(x − C) + C + t
// with M = R(θ)·[[1, α], [0, 1 + β]]. Parameters (θ, α, β, tx, ty): angle in radians,
// horizontal shift per unit of height, vertical stretch minus one, translation in point
// units. The fixed parameters are the centre C, as in the affine base.
// GetParameters() reads the parameters back from the current matrix and translation.
template <typename TScalar = double>
class Parallelogram2DTransform : public AffineTransform<TScalar, 2u>
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(Parallelogram2DTransform);

    using Self = Parallelogram2DTransform;
    using Superclass = AffineTransform<TScalar, 2u>;
    using Pointer = SmartPointer<Self>;
    using ConstPointer = SmartPointer<const Self>;
    using ParametersType = typename Superclass::ParametersType;
    using NumberOfParametersType = typename Superclass::NumberOfParametersType;
    using InputPointType = typename Superclass::InputPointType;
    using JacobianType = typename Superclass::JacobianType;

    itkNewMacro(Self);
    itkTypeMacro(Parallelogram2DTransform, AffineTransform);

    NumberOfParametersType GetNumberOfParameters() const override { return 5; }
    void SetParameters(const ParametersType& parameters) override;
    const ParametersType& GetParameters() const override;

    // Columns θ, α, β, tx, ty; the angle and speed columns take the point relative to the
    // centre, so this is the derivative of the mapping for any centre.
    void ComputeJacobianWithRespectToParameters(const InputPointType& point, JacobianType& jacobian) const override;

protected:
    Parallelogram2DTransform();
    ~Parallelogram2DTransform() override = default;
};

extern template class Parallelogram2DTransform<double>;

} // namespace itk

#endif
