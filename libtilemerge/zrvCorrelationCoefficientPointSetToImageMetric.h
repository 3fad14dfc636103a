#ifndef LIBTILEMERGE_ZRVCORRELATIONCOEFFICIENTPOINTSETTOIMAGEMETRIC_H
#define LIBTILEMERGE_ZRVCORRELATIONCOEFFICIENTPOINTSETTOIMAGEMETRIC_H

#include <libtilemerge/zrvVectorFrame.h>

#include <libtilemerge/zrvCorrelationCoefficientSums.h>

#include <itkImage.h>
#include <itkPointSetToImageMetric.h>
#include <itkSpatialObject.h>

namespace itk {

// Squared Pearson correlation between the fibre values of the fixed point set and the
// interpolated moving values at the mapped fibre centres (inside the optional moving mask
// and the moving buffer). Points and values are walked together up to the shorter of the
// two containers. 0 unless more than 100 points count and the sums and variances are
// positive. The derivative reads the base's gradient image at the nearest moving pixel
// (halves upward) and the transform's Jacobian at the fibre centre. ReturnInverse negates
// value and derivative. One thread at a time.
template <typename TFixedPointSet, typename TMovingImage>
class CorrelationCoefficientPointSetToImageMetric : public PointSetToImageMetric<TFixedPointSet, TMovingImage>
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(CorrelationCoefficientPointSetToImageMetric);

    using Self = CorrelationCoefficientPointSetToImageMetric;
    using Superclass = PointSetToImageMetric<TFixedPointSet, TMovingImage>;
    using Pointer = SmartPointer<Self>;
    using ConstPointer = SmartPointer<const Self>;
    using MeasureType = typename Superclass::MeasureType;
    using DerivativeType = typename Superclass::DerivativeType;
    using TransformParametersType = typename Superclass::TransformParametersType;
    using TransformJacobianType = typename Superclass::TransformJacobianType;
    using MovingImageMaskType = SpatialObject<TMovingImage::ImageDimension>;

    itkNewMacro(Self);
    itkTypeMacro(CorrelationCoefficientPointSetToImageMetric, PointSetToImageMetric);

    MeasureType GetValue(const TransformParametersType& parameters) const override;
    void GetDerivative(const TransformParametersType& parameters, DerivativeType& derivative) const override;
    void GetValueAndDerivative(const TransformParametersType& parameters, MeasureType& value,
                               DerivativeType& derivative) const override;

    itkSetConstObjectMacro(MovingImageMask, MovingImageMaskType);
    itkGetConstObjectMacro(MovingImageMask, MovingImageMaskType);
    itkSetMacro(ReturnInverse, bool);
    itkGetConstMacro(ReturnInverse, bool);
    itkBooleanMacro(ReturnInverse);

protected:
    CorrelationCoefficientPointSetToImageMetric() = default;
    ~CorrelationCoefficientPointSetToImageMetric() override = default;

private:
    template <bool WithDerivative>
    double Evaluate(const TransformParametersType& parameters, DerivativeType* derivative) const;

    bool m_ReturnInverse = false;
    typename MovingImageMaskType::ConstPointer m_MovingImageMask;
    // Reused by every evaluation.
    mutable TransformJacobianType m_Jacobian;
    mutable CorrelationDerivativeSums m_DerivativeSums;
};

extern template class CorrelationCoefficientPointSetToImageMetric<VectorFrame<float, double, Image<float, 2u>>,
                                                                  Image<float, 2u>>;

} // namespace itk

#endif
