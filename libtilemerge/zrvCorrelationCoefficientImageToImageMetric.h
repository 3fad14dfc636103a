#ifndef LIBTILEMERGE_ZRVCORRELATIONCOEFFICIENTIMAGETOIMAGEMETRIC_H
#define LIBTILEMERGE_ZRVCORRELATIONCOEFFICIENTIMAGETOIMAGEMETRIC_H

#include <libtilemerge/zrvCorrelationCoefficientSums.h>

#include <itkImage.h>
#include <itkImageToImageMetric.h>

namespace itk {

// Squared Pearson correlation between the fixed pixels of the fixed region and the
// interpolated moving values where they map (inside both masks and the moving buffer), in
// one pass on the calling thread. 0 unless more than 100 pixels count and the sums and
// variances are positive. The derivative reads the base's gradient image at the nearest
// moving pixel (halves upward) and the transform's Jacobian at the fixed point.
// ReturnInverse negates value and derivative. One thread at a time: evaluations set the
// transform's parameters and the pixel count.
template <typename TFixedImage, typename TMovingImage>
class CorrelationCoefficientImageToImageMetric : public ImageToImageMetric<TFixedImage, TMovingImage>
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(CorrelationCoefficientImageToImageMetric);

    using Self = CorrelationCoefficientImageToImageMetric;
    using Superclass = ImageToImageMetric<TFixedImage, TMovingImage>;
    using Pointer = SmartPointer<Self>;
    using ConstPointer = SmartPointer<const Self>;
    using MeasureType = typename Superclass::MeasureType;
    using DerivativeType = typename Superclass::DerivativeType;
    using TransformParametersType = typename Superclass::TransformParametersType;
    using TransformJacobianType = typename Superclass::TransformJacobianType;

    itkNewMacro(Self);
    itkTypeMacro(CorrelationCoefficientImageToImageMetric, ImageToImageMetric);

    MeasureType GetValue(const TransformParametersType& parameters) const override;
    void GetDerivative(const TransformParametersType& parameters, DerivativeType& derivative) const override;
    void GetValueAndDerivative(const TransformParametersType& parameters, MeasureType& value,
                               DerivativeType& derivative) const override;

    itkSetMacro(ReturnInverse, bool);
    itkGetConstMacro(ReturnInverse, bool);
    itkBooleanMacro(ReturnInverse);

protected:
    CorrelationCoefficientImageToImageMetric() = default;
    ~CorrelationCoefficientImageToImageMetric() override = default;

private:
    template <bool WithDerivative>
    double Evaluate(const TransformParametersType& parameters, DerivativeType* derivative) const;

    bool m_ReturnInverse = false;
    // Reused by every evaluation.
    mutable TransformJacobianType m_Jacobian;
    mutable CorrelationDerivativeSums m_DerivativeSums;
};

extern template class CorrelationCoefficientImageToImageMetric<Image<float, 2u>, Image<float, 2u>>;
extern template class CorrelationCoefficientImageToImageMetric<Image<float, 2u>, Image<short, 2u>>;
extern template class CorrelationCoefficientImageToImageMetric<Image<short, 2u>, Image<float, 2u>>;
extern template class CorrelationCoefficientImageToImageMetric<Image<short, 2u>, Image<short, 2u>>;
extern template class CorrelationCoefficientImageToImageMetric<Image<float, 3u>, Image<float, 3u>>;
extern template class CorrelationCoefficientImageToImageMetric<Image<float, 3u>, Image<short, 3u>>;
extern template class CorrelationCoefficientImageToImageMetric<Image<short, 3u>, Image<float, 3u>>;
extern template class CorrelationCoefficientImageToImageMetric<Image<short, 3u>, Image<short, 3u>>;

} // namespace itk

#endif
