#ifndef LIBIMAGECORE_DISTOTRANSFORMFROMCDF_H
#define LIBIMAGECORE_DISTOTRANSFORMFROMCDF_H

#include <itkFixedArray.h>
#include <itkImageRegion.h>
#include <itkTransform.h>

#include <vector>

namespace itk {

// Separable distortion of a regular grid through two lookup tables, one per axis: along axis
// d the input's position, as a fraction of the grid's extent E_d = (size_d - 1) spacing_d,
// selects the nearest of the n table entries, and the entry, a fraction of E_d (a sampled
// cumulative distribution), gives the output position: o_d + E_d table_d[j],
// j = round((n - 1)(p_d - o_d) / E_d), clamped into the table.
//
// Points more than 0.01 physical units before the origin or 0.01 spacings beyond the last
// node are returned unchanged with a "DISTOTRANSPTOUTGRID" warning; so is every point before
// the tables exist. The tables are held in double for both scalar types. Working order:
// SetNumberOfParametersPerDimension, the grid, then SetField for axes 0 and 1 (the slope is
// refreshed by the grid and field setters only). TransformPoint is const and keeps no cache.
template <typename TScalarType, unsigned int NDimensions>
class DistoTransformFromCdf : public Transform<TScalarType, NDimensions, NDimensions>
{
public:
    static_assert(NDimensions == 2, "DistoTransformFromCdf maps the plane");

    ITK_DISALLOW_COPY_AND_MOVE(DistoTransformFromCdf);

    using Self = DistoTransformFromCdf;
    using Superclass = Transform<TScalarType, NDimensions, NDimensions>;
    using Pointer = SmartPointer<Self>;
    using ConstPointer = SmartPointer<const Self>;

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

    using RegionType = ImageRegion<NDimensions>;
    using SizeType = typename RegionType::SizeType;
    using IndexType = typename RegionType::IndexType;
    using SpacingType = FixedArray<double, NDimensions>;
    using OriginType = FixedArray<double, NDimensions>;
    using BulkTransformType = Superclass;
    using BulkTransformPointer = typename BulkTransformType::ConstPointer;
    using FieldType = std::vector<TScalarType>;

    itkNewMacro(Self);
    itkTypeMacro(DistoTransformFromCdf, Transform);

    void SetNumberOfParametersPerDimension(unsigned int n);
    unsigned int GetNumberOfParametersPerDimension() const { return _nparamPerDim; }
    NumberOfParametersType GetNumberOfParameters() const override { return 2 * _nparamPerDim; }
    const ParametersType& GetParameters() const override;
    // Replaces the 2n table values; neither marks the transform modified nor refreshes the slope.
    void SetParameters(const ParametersType& parameters) override;
    // No fixed parameters: the call is accepted and ignored.
    void SetFixedParameters(const FixedParametersType&) override {}

    OutputPointType TransformPoint(const InputPointType& point) const override;
    OutputVectorType TransformVector(const InputVectorType&) const override;
    OutputVnlVectorType TransformVector(const InputVnlVectorType&) const override;
    OutputCovariantVectorType TransformCovariantVector(const InputCovariantVectorType&) const override;
    using Superclass::TransformCovariantVector;
    using Superclass::TransformVector;
    // The transform defines no Jacobian: a 2 x 0 matrix.
    void ComputeJacobianWithRespectToParameters(const InputPointType&, JacobianType& jacobian) const override;
    bool IsLinear() const override { return false; }

    virtual void GetField(unsigned int dimension, FieldType& values) const;
    virtual void SetField(unsigned int dimension, const FieldType& values);
    // In the float instance each value is rounded to float before it is stored.
    virtual void SetFieldInDouble(unsigned int dimension, const std::vector<double>& values);

    virtual void SetGridRegion(const RegionType& region);
    itkGetConstMacro(GridRegion, RegionType);
    virtual void SetGridSpacing(const SpacingType& spacing);
    itkGetConstMacro(GridSpacing, SpacingType);
    virtual void SetGridOrigin(const OriginType& origin);
    itkGetConstMacro(GridOrigin, OriginType);
    itkSetConstObjectMacro(BulkTransform, BulkTransformType);
    itkGetConstObjectMacro(BulkTransform, BulkTransformType);
    itkGetConstMacro(ValidRegion, RegionType);

    void SetInternalFactors();

protected:
    DistoTransformFromCdf();
    ~DistoTransformFromCdf() override = default;
    void PrintSelf(std::ostream& os, Indent indent) const override;

private:
    void CheckFieldArguments(unsigned int dimension, std::size_t count) const;

    BulkTransformPointer m_BulkTransform;
    RegionType m_GridRegion;
    SpacingType m_GridSpacing;
    OriginType m_GridOrigin;
    SizeType m_Size;
    IndexType m_Index;
    RegionType m_ValidRegion;
    unsigned int _nparamPerDim = 0;
    FixedArray<TScalarType, NDimensions> m_TabSlope;
    FixedArray<TScalarType, NDimensions> m_SizeFactor;
    FixedArray<int, NDimensions> m_TabOffset;
    // The tables, axis 0 then axis 1, n values each.
    std::vector<double> m_Tables;
};

extern template class DistoTransformFromCdf<double, 2u>;
extern template class DistoTransformFromCdf<float, 2u>;

} // namespace itk

#endif
