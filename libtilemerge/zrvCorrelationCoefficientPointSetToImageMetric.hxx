/*
 * Evaluates the squared correlation over a list of points carrying values, instead of over a pixel
 * grid. Evaluate does the work for the three public methods: it sets the transform, walks points
 * and values side by side, passes mapped samples to the running sums and derives the result from
 * them. The sampler lives for one evaluation, while the Jacobian and derivative sums persist in
 * the object as scratch storage.
 */
#ifndef LIBTILEMERGE_ZRVCORRELATIONCOEFFICIENTPOINTSETTOIMAGEMETRIC_HXX
#define LIBTILEMERGE_ZRVCORRELATIONCOEFFICIENTPOINTSETTOIMAGEMETRIC_HXX

#include <libitkextras/itkerrormacro.h>
#include <libtilemerge/zrvCorrelationCoefficientPointSetToImageMetric.h>
#include <libtilemerge/zrvCorrelationCoefficientSums.h>

namespace itk {

// The flag is a template argument, so a value-only call needs no gradient image and may pass a
// null derivative.
template <typename TFixedPointSet, typename TMovingImage>
template <bool WithDerivative>
double CorrelationCoefficientPointSetToImageMetric<TFixedPointSet, TMovingImage>::Evaluate(
    const TransformParametersType& parameters, DerivativeType* derivative) const
{
    if (WithDerivative && !this->m_GradientImage)
        QV_ITK_EXCEPTION(<< "The gradient image is null, maybe you forgot to call Initialize()");
    typename TFixedPointSet::ConstPointer fixed = this->m_FixedPointSet;
    if (!fixed)
        QV_ITK_EXCEPTION(<< "Fixed point set has not been assigned");
    // Initialize() connects the interpolator to the moving image.
    if (!this->m_Interpolator || !this->m_Interpolator->GetInputImage())
        QV_ITK_EXCEPTION(<< "The interpolator has no image, maybe you forgot to call Initialize()");

    this->m_NumberOfPixelsCounted = 0;
    this->SetTransformParameters(parameters);
    const unsigned int np = this->m_Transform->GetNumberOfParameters();
    if (WithDerivative)
        m_DerivativeSums.reset(np, *derivative);

    // The sampler takes its copy of the transform's state here, so the parameters must already be
    // set and must stay unchanged during the walk.
    CorrelationSampler<TMovingImage> sampler(this->m_Transform, this->m_Interpolator, m_MovingImageMask,
                                             this->m_GradientImage);
    CorrelationCoefficientSums sums;
    const auto* points = fixed->GetPoints();
    const auto* values = fixed->GetPointData();
    // If either container is missing, no pair is counted, and both the value and the derivative
    // come out as 0.
    if (points && values) {
        auto p = points->Begin();
        auto v = values->Begin();
        // Pairs are formed by position and identifiers are not compared: 150 points with 120
        // values give 120 pairs.
        for (; p != points->End() && v != values->End(); ++p, ++v) {
            const typename Superclass::InputPointType& x = p.Value();
            const double f = static_cast<double>(v.Value());
            double m;
            if (!sampler.sample(x, m))
                continue;
            sums.add(f, m);
            if (WithDerivative)
                sampler.accumulate(x, f, m, m_DerivativeSums, m_Jacobian);
        }
    }
    // Only points that were sampled count: if 30 of 120 map outside, 90 remain, too few for a
    // nonzero value.
    this->m_NumberOfPixelsCounted = sums.n;
    if (WithDerivative) {
        sampler.flush(m_DerivativeSums);
        // For a correlation of 0.8 or -0.8 this returns 0.64, or -0.64 when inverted.
        return sums.valueAndDerivative(m_ReturnInverse, m_DerivativeSums, *derivative);
    }
    return sums.value(m_ReturnInverse);
}

template <typename TFixedPointSet, typename TMovingImage>
auto CorrelationCoefficientPointSetToImageMetric<TFixedPointSet, TMovingImage>::GetValue(
    const TransformParametersType& parameters) const -> MeasureType
{
    return Evaluate<false>(parameters, nullptr);
}

template <typename TFixedPointSet, typename TMovingImage>
void CorrelationCoefficientPointSetToImageMetric<TFixedPointSet, TMovingImage>::GetDerivative(
    const TransformParametersType& parameters, DerivativeType& derivative) const
{
    // The value is computed as well and dropped, so callers needing both save a full walk with
    // GetValueAndDerivative.
    Evaluate<true>(parameters, &derivative);
}

template <typename TFixedPointSet, typename TMovingImage>
void CorrelationCoefficientPointSetToImageMetric<TFixedPointSet, TMovingImage>::GetValueAndDerivative(
    const TransformParametersType& parameters, MeasureType& value, DerivativeType& derivative) const
{
    value = Evaluate<true>(parameters, &derivative);
}

} // namespace itk

#endif
