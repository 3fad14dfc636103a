#ifndef QV_LIBPROBEFIT_DISTOTRANSFORM_H
#define QV_LIBPROBEFIT_DISTOTRANSFORM_H

#include <itkFixedArray.h>
#include <itkImageRegion.h>
#include <itkSize.h>
#include <itkTransform.h>

namespace qv {

// Sinusoidal line-scan model along x: the scan angle grows linearly from t0 at the first
// grid column to t1 at the last (radians); positions in the corrected geometry are linear in
// its sine. y is never changed. Parameters: (t0, t1). The base maps nothing; the direct
// transform goes from the raw frame to the corrected geometry, the reverse one back, and
// both keep the two ends of the grid fixed. Points more than 0.01 outside the grid along x
// come back unchanged with a "DISTOTRANSPTOUTGRID" warning. t0 = t1 is mapped to the
// identity (the formulas' limit).
//
// Usage: set the parameters, call SetInternalFactors(), then the grid origin, spacing and
// region; each setter recomputes the factors when its value changes. The angles are kept in
// double precision whatever the scalar type.
template <typename TScalarType, unsigned int NDimensions = 2>
class DistoTransform : public itk::Transform<TScalarType, NDimensions, NDimensions>
{
public:
    static_assert(NDimensions == 2, "DistoTransform is two-dimensional");

    ITK_DISALLOW_COPY_AND_MOVE(DistoTransform);

    using Self = DistoTransform;
    using Superclass = itk::Transform<TScalarType, NDimensions, NDimensions>;
    using Pointer = itk::SmartPointer<Self>;
    using ConstPointer = itk::SmartPointer<const Self>;

    using ScalarType = TScalarType;
    using InputPointType = typename Superclass::InputPointType;
    using OutputPointType = typename Superclass::OutputPointType;
    using InputVectorType = typename Superclass::InputVectorType;
    using OutputVectorType = typename Superclass::OutputVectorType;
    using InputVnlVectorType = typename Superclass::InputVnlVectorType;
    using OutputVnlVectorType = typename Superclass::OutputVnlVectorType;
    using InputCovariantVectorType = typename Superclass::InputCovariantVectorType;
    using OutputCovariantVectorType = typename Superclass::OutputCovariantVectorType;
    using ParametersType = typename Superclass::ParametersType;
    using FixedParametersType = typename Superclass::FixedParametersType;
    using JacobianType = typename Superclass::JacobianType;
    using NumberOfParametersType = typename Superclass::NumberOfParametersType;
    using TransformCategoryEnum = typename Superclass::TransformCategoryEnum;

    using RegionType = itk::ImageRegion<NDimensions>;
    using SizeType = itk::Size<NDimensions>;
    using GridArrayType = itk::FixedArray<double, NDimensions>;

    itkNewMacro(Self);
    itkTypeMacro(DistoTransform, Transform);

    NumberOfParametersType GetNumberOfParameters() const override { return 2; }
    // Exactly two values (t0, t1), else an itk::ExceptionObject and nothing changes.
    void SetParameters(const ParametersType& parameters) override;
    const ParametersType& GetParameters() const override;
    // Stored and returned; the mapping does not use them.
    void SetFixedParameters(const FixedParametersType& parameters) override;

    // Angles in double precision, without going through the scalar-typed parameter array.
    void SetAngles(double t0, double t1);
    double GetT0() const { return m_T0; }
    double GetT1() const { return m_T1; }

    // The base maps nothing: a zero point.
    OutputPointType TransformPoint(const InputPointType& point) const override;

    // Not defined for a deformable mapping: always an itk::ExceptionObject.
    OutputVectorType TransformVector(const InputVectorType& vector) const override;
    OutputVnlVectorType TransformVector(const InputVnlVectorType& vector) const override;
    OutputCovariantVectorType TransformCovariantVector(const InputCovariantVectorType& vector) const override;
    using Superclass::TransformCovariantVector;
    using Superclass::TransformVector;

    // The transform is not meant for optimisation: a 2 x 0 Jacobian.
    void ComputeJacobianWithRespectToParameters(const InputPointType& point, JacobianType& jacobian) const override;

    TransformCategoryEnum GetTransformCategory() const override
    {
        return TransformCategoryEnum::UnknownTransformCategory;
    }
    bool IsLinear() const override { return false; }

    virtual void SetGridRegion(const RegionType& region);
    virtual RegionType GetGridRegion() const;
    virtual void SetGridSpacing(const GridArrayType& spacing);
    virtual GridArrayType GetGridSpacing() const;
    virtual void SetGridOrigin(const GridArrayType& origin);
    virtual GridArrayType GetGridOrigin() const;
    // Recomputes the factors of the mapping from the parameters and the grid.
    virtual void SetInternalFactors() {}

protected:
    DistoTransform();
    ~DistoTransform() override = default;
    void PrintSelf(std::ostream& os, itk::Indent indent) const override;

    // d = x - origin along x when it lies in [-0.01, L + 0.01], else false after the warning.
    bool insideGrid(const InputPointType& point, TScalarType& d) const;
    // Length of the grid along x, (N - 1) * spacing, N - 1 taken in 32-bit unsigned arithmetic.
    double gridLength() const;
    // True when the two angles make the formulas divide by zero: mapped as the identity.
    bool degenerate() const { return m_Degenerate; }

    RegionType m_GridRegion;
    GridArrayType m_GridSpacing;
    GridArrayType m_GridOrigin;
    SizeType m_Size;
    TScalarType m_y0;
    TScalarType m_Xmax;
    TScalarType m_SizeFactor;
    TScalarType m_SpacingFactor;
    double m_T0;
    double m_T1;
    bool m_Degenerate;

private:
    void storeAngles(double t0, double t1);
};

// Raw-frame position (linear in the angle) to the corrected position (linear in its sine).
template <typename TScalarType, unsigned int NDimensions = 2>
class DirectDistoTransform : public DistoTransform<TScalarType, NDimensions>
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(DirectDistoTransform);

    using Self = DirectDistoTransform;
    using Superclass = DistoTransform<TScalarType, NDimensions>;
    using Pointer = itk::SmartPointer<Self>;
    using ConstPointer = itk::SmartPointer<const Self>;
    using InputPointType = typename Superclass::InputPointType;
    using OutputPointType = typename Superclass::OutputPointType;

    itkNewMacro(Self);
    itkTypeMacro(DirectDistoTransform, DistoTransform);

    OutputPointType TransformPoint(const InputPointType& point) const override;
    void SetInternalFactors() override;

protected:
    DirectDistoTransform() = default;
    ~DirectDistoTransform() override = default;
};

// Corrected position back to the raw-frame position: the inverse of the direct transform.
template <typename TScalarType, unsigned int NDimensions = 2>
class ReverseDistoTransform : public DistoTransform<TScalarType, NDimensions>
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(ReverseDistoTransform);

    using Self = ReverseDistoTransform;
    using Superclass = DistoTransform<TScalarType, NDimensions>;
    using Pointer = itk::SmartPointer<Self>;
    using ConstPointer = itk::SmartPointer<const Self>;
    using InputPointType = typename Superclass::InputPointType;
    using OutputPointType = typename Superclass::OutputPointType;

    itkNewMacro(Self);
    itkTypeMacro(ReverseDistoTransform, DistoTransform);

    OutputPointType TransformPoint(const InputPointType& point) const override;
    void SetInternalFactors() override;

protected:
    ReverseDistoTransform() = default;
    ~ReverseDistoTransform() override = default;
};

// Leaves every point unchanged, without a range test (both angles zero).
template <typename TScalarType, unsigned int NDimensions = 2>
class IdentityDistoTransform : public DistoTransform<TScalarType, NDimensions>
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(IdentityDistoTransform);

    using Self = IdentityDistoTransform;
    using Superclass = DistoTransform<TScalarType, NDimensions>;
    using Pointer = itk::SmartPointer<Self>;
    using ConstPointer = itk::SmartPointer<const Self>;
    using InputPointType = typename Superclass::InputPointType;
    using OutputPointType = typename Superclass::OutputPointType;

    itkNewMacro(Self);
    itkTypeMacro(IdentityDistoTransform, DistoTransform);

    OutputPointType TransformPoint(const InputPointType& point) const override { return point; }

protected:
    IdentityDistoTransform() = default;
    ~IdentityDistoTransform() override = default;
};

extern template class DistoTransform<float, 2>;
extern template class DistoTransform<double, 2>;
extern template class DirectDistoTransform<float, 2>;
extern template class DirectDistoTransform<double, 2>;
extern template class ReverseDistoTransform<float, 2>;
extern template class ReverseDistoTransform<double, 2>;
extern template class IdentityDistoTransform<float, 2>;
extern template class IdentityDistoTransform<double, 2>;

} // namespace qv

#endif
