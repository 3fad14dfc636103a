#ifndef LIBITKEXTRAS_ITKBSPLINEDEFORMABLETRANSFORM2D_H
#define LIBITKEXTRAS_ITKBSPLINEDEFORMABLETRANSFORM2D_H

#include <itkBSplineInterpolationWeightFunction.h>
#include <itkFixedArray.h>
#include <itkImage.h>
#include <itkTransform.h>

namespace itk {

// Free-form deformation of the plane by uniform cubic B-splines over a control grid, without
// bulk transform: p maps to p plus the B-spline blend of the 4 x 4 control coefficients
// around it. Coefficients (always double) come from two coefficient images (x and y
// displacements, SetCoefficientImage, the grid taken from image 0) or from a parameter array
// over the grid (all x coefficients, then all y, each block x fastest).
//
// SetParameters keeps a view of the caller's array in the double instance (the caller keeps
// it alive and in place); the float instance, whose parameters are float, copies them into
// its own double buffer. A continuous grid index c lies inside when 1 <= c < n - 2 on each
// axis (grid index 0, n nodes): the whole support lies in the grid. Points outside map to
// themselves. A grid region that no longer matches the coefficients drops them (points pass
// unchanged until new ones are set). Both TransformPoint forms only read the transform: resampling threads may
// evaluate one configured transform at once.
template <typename TScalarType>
class BSplineDeformableTransform2D : public Transform<TScalarType, 2u, 2u>
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(BSplineDeformableTransform2D);

    using Self = BSplineDeformableTransform2D;
    using Superclass = Transform<TScalarType, 2u, 2u>;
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

    using ImageType = Image<double, 2u>;
    using ImagePointer = typename ImageType::Pointer;
    using CoefficientImageArray = FixedArray<ImagePointer, 2u>;
    using RegionType = ImageRegion<2u>;
    using IndexType = Index<2u>;
    using SizeType = Size<2u>;
    using SpacingType = Vector<double, 2u>;
    using OriginType = Point<double, 2u>;

    using WeightsFunctionType = BSplineInterpolationWeightFunction<TScalarType, 2u, 3u>;
    using WeightsType = typename WeightsFunctionType::WeightsType;
    using ContinuousIndexType = typename WeightsFunctionType::ContinuousIndexType;
    using ParameterIndexArrayType = Array<unsigned long>;

    itkNewMacro(Self);
    itkTypeMacro(BSplineDeformableTransform2D, Transform);

    NumberOfParametersType GetNumberOfParameters() const override;
    // Array of GetNumberOfParameters() values, viewed (double) or copied (float).
    void SetParameters(const ParametersType& parameters) override;
    void SetParametersByValue(const ParametersType& parameters) override;
    // The coefficients in use; empty before any parameters. After SetCoefficientImage it is
    // empty again (there is no parameter array).
    const ParametersType& GetParameters() const override;
    // Grid size x, y (truncated toward zero), origin x, y, spacing x, spacing y; the grid
    // is put at index (0, 0).
    void SetFixedParameters(const FixedParametersType& parameters) override;
    const FixedParametersType& GetFixedParameters() const override;

    // Fast single-point evaluation, allocation-free: the one resampling calls.
    OutputPointType TransformPoint(const InputPointType& point) const override;
    // Evaluation through the weight function; `weights` and `indices` hold 16 entries.
    virtual void TransformPoint(const InputPointType& point, OutputPointType& outputPoint, WeightsType& weights,
                                ParameterIndexArrayType& indices, bool& inside) const;

    // Always throw: a deformation maps no vector independently of its position.
    OutputVectorType TransformVector(const InputVectorType&) const override;
    OutputVnlVectorType TransformVector(const InputVnlVectorType&) const override;
    OutputCovariantVectorType TransformCovariantVector(const InputCovariantVectorType&) const override;
    using Superclass::TransformCovariantVector;
    using Superclass::TransformVector;

    // 2 x GetNumberOfParameters(): row d holds the 16 weights of the point's support in the
    // columns of the d-th coefficient block, zeros elsewhere (all zero outside). Throws when
    // the coefficients come from images instead of a parameter array.
    void ComputeJacobianWithRespectToParameters(const InputPointType& point, JacobianType& jacobian) const override;
    bool IsLinear() const override { return false; }

    virtual const CoefficientImageArray& GetCoefficientImage() const { return m_CoefficientImage; }
    // Grid from images[0]'s buffered region, spacing and origin; images[1] must share the
    // buffered region. Null images[0]: nothing happens.
    virtual void SetCoefficientImage(const CoefficientImageArray& images);

    virtual void SetGridRegion(const RegionType& region);
    itkGetConstMacro(GridRegion, RegionType);
    virtual void SetGridSpacing(const SpacingType& spacing);
    itkGetConstMacro(GridSpacing, SpacingType);
    virtual void SetGridOrigin(const OriginType& origin);
    itkGetConstMacro(GridOrigin, OriginType);
    itkGetConstMacro(ValidRegion, RegionType);

    itkSetObjectMacro(WeightsFunction, WeightsFunctionType);
    itkGetModifiableObjectMacro(WeightsFunction, WeightsFunctionType);

protected:
    BSplineDeformableTransform2D();
    ~BSplineDeformableTransform2D() override = default;
    void PrintSelf(std::ostream& os, Indent indent) const override;

private:
    void CheckParameterCount(const ParametersType& parameters) const;
    void WrapAsImages();
    bool InsideValidRegion(const ContinuousIndexType& index) const;

    RegionType m_GridRegion;
    SpacingType m_GridSpacing;
    OriginType m_GridOrigin;
    SpacingType m_InvGridSpacing;
    RegionType m_ValidRegion;
    unsigned long m_Offset = 1;
    bool m_SplineOrderOdd = true;
    SizeType m_SupportSize;
    IndexType m_ValidRegionLast;
    CoefficientImageArray m_WrappedImage;
    CoefficientImageArray m_CoefficientImage;
    const Array<double>* m_InputParametersPointer = nullptr;
    Array<double> m_InternalParametersBuffer;
    typename WeightsFunctionType::Pointer m_WeightsFunction;
};

extern template class BSplineDeformableTransform2D<float>;
extern template class BSplineDeformableTransform2D<double>;

} // namespace itk

#endif
