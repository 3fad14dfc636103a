#ifndef LIBITKEXTRAS_ITKCOMPOSITIONTRANSFORM_H
#define LIBITKEXTRAS_ITKCOMPOSITIONTRANSFORM_H

#include <itkTransform.h>

#include <vector>

namespace itk {

// Applies the listed transforms in list order: after appending A then B, p maps to B(A(p)).
// Vectors and covariant vectors go through the same chain, without a point position; an
// exception of a listed transform reaches the caller unchanged. Has no parameters of its own.
//
// Users append to _transforms directly (never null; the same transform may appear twice);
// appending does not call Modified() and must be finished before other threads use the
// composition. The transform operations only read the list, so they are as thread-safe as
// the listed transforms.
template <typename TScalar, unsigned int NDimensions = 2>
class CompositionTransform : public Transform<TScalar, NDimensions, NDimensions>
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(CompositionTransform);

    using Self = CompositionTransform;
    using Superclass = Transform<TScalar, NDimensions, NDimensions>;
    using Pointer = SmartPointer<Self>;
    using ConstPointer = SmartPointer<const Self>;
    static_assert(NDimensions == 2, "CompositionTransform chains 2-D transforms");

    using TransformType = Superclass;
    using TransformPointer = typename Superclass::Pointer;
    using typename Superclass::FixedParametersType;
    using typename Superclass::InputCovariantVectorType;
    using typename Superclass::InputPointType;
    using typename Superclass::InputVectorType;
    using typename Superclass::InputVnlVectorType;
    using typename Superclass::JacobianType;
    using typename Superclass::OutputCovariantVectorType;
    using typename Superclass::OutputPointType;
    using typename Superclass::OutputVectorType;
    using typename Superclass::OutputVnlVectorType;
    using typename Superclass::ParametersType;

    itkNewMacro(Self);
    itkTypeMacro(CompositionTransform, Transform);

    OutputPointType TransformPoint(const InputPointType& point) const override;

    using Superclass::TransformVector;
    OutputVectorType TransformVector(const InputVectorType& vector) const override;
    OutputVnlVectorType TransformVector(const InputVnlVectorType& vector) const override;

    using Superclass::TransformCovariantVector;
    OutputCovariantVectorType TransformCovariantVector(const InputCovariantVectorType& vector) const override;

    // The composition has no parameters: these refuse as a transform that defines none.
    void SetParameters(const ParametersType& parameters) override;
    void SetFixedParameters(const FixedParametersType& parameters) override;
    void ComputeJacobianWithRespectToParameters(const InputPointType& point, JacobianType& jacobian) const override;

    // In order of application.
    std::vector<TransformPointer> _transforms;

protected:
    CompositionTransform() : Superclass(0) {}
    ~CompositionTransform() override = default;

    // What itk::Object prints; the list is not printed.
    void PrintSelf(std::ostream& os, Indent indent) const override { Object::PrintSelf(os, indent); }
};

} // namespace itk

#include <libitkextras/itkCompositionTransform.hxx>

#endif
