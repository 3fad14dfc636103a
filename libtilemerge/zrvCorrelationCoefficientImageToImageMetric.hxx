/*
 * Walks the fixed region once and turns the pixels that survive masking and sampling into a
 * squared correlation and, on request, its gradient. The three public methods are thin wrappers
 * around Evaluate, which sets the transform, lets a sampler fetch moving values, gathers sums and
 * closes the formula at the end. The Jacobian and per-parameter sums are mutable members reused
 * between calls, so two evaluations of one object must not overlap.
 */
#ifndef LIBTILEMERGE_ZRVCORRELATIONCOEFFICIENTIMAGETOIMAGEMETRIC_HXX
#define LIBTILEMERGE_ZRVCORRELATIONCOEFFICIENTIMAGETOIMAGEMETRIC_HXX

#include <libitkextras/itkerrormacro.h>
#include <libtilemerge/zrvCorrelationCoefficientImageToImageMetric.h>
#include <libtilemerge/zrvCorrelationCoefficientSums.h>

#include <itkImageRegionConstIteratorWithIndex.h>

namespace itk {

// With WithDerivative true, derivative must point to an array; it is resized and zeroed here. The
// checks come before any change to the pixel count, parameters or sums.
template <typename TFixedImage, typename TMovingImage>
template <bool WithDerivative>
double CorrelationCoefficientImageToImageMetric<TFixedImage, TMovingImage>::Evaluate(
    const TransformParametersType& parameters, DerivativeType* derivative) const
{
    constexpr unsigned int D = TFixedImage::ImageDimension;
    if (WithDerivative && !this->m_GradientImage)
        QV_ITK_EXCEPTION(<< "The gradient image is null, maybe you forgot to call Initialize()");
    typename TFixedImage::ConstPointer fixed = this->m_FixedImage;
    if (!fixed)
        QV_ITK_EXCEPTION(<< "Fixed image has not been assigned");
    // Initialize() connects the interpolator to the moving image.
    if (!this->m_Interpolator || !this->m_Interpolator->GetInputImage())
        QV_ITK_EXCEPTION(<< "The interpolator has no image, maybe you forgot to call Initialize()");

    this->m_NumberOfPixelsCounted = 0;
    this->SetTransformParameters(parameters);
    const unsigned int np = this->m_Transform->GetNumberOfParameters();
    // The zeroing matters beyond the sums: valueAndDerivative returns early on degenerate sums and
    // leaves the derivative as it finds it.
    if (WithDerivative)
        m_DerivativeSums.reset(np, *derivative);

    const auto* fixedMask = this->m_FixedImageMask.GetPointer();
    const auto fixedOrigin = fixed->GetOrigin();
    const auto fixedSpacing = fixed->GetSpacing();
    // Built after the parameters are set, because the constructor copies the matrix, offset and
    // rigid coefficients; an earlier sampler would map with the previous parameters.
    CorrelationSampler<TMovingImage> sampler(this->m_Transform, this->m_Interpolator, this->m_MovingImageMask,
                                             this->m_GradientImage);

    // A region set after Initialize (or without it) may reach beyond the pixels.
    typename TFixedImage::RegionType region = this->GetFixedImageRegion();
    // With no overlap the region is emptied, so the loop never runs and the result is 0.
    if (!region.Crop(fixed->GetBufferedRegion()))
        region.SetSize(typename TFixedImage::SizeType());
    CorrelationCoefficientSums sums;
    ImageRegionConstIteratorWithIndex<TFixedImage> it(fixed, region);
    typename Superclass::InputPointType x;
    for (; !it.IsAtEnd(); ++it) {
        const auto& index = it.GetIndex();
        for (unsigned int k = 0; k < D; ++k)
            x[k] = fixedOrigin[k] + static_cast<double>(index[k]) * fixedSpacing[k];
        if (fixedMask && !fixedMask->IsInsideInWorldSpace(x))
            continue;
        double m;
        if (!sampler.sample(x, m))
            continue;
        const double f = static_cast<double>(it.Get());
        sums.add(f, m);
        // Must follow sample() for the same pixel: it reuses the moving index, or nearest offset,
        // stored there.
        if (WithDerivative)
            sampler.accumulate(x, f, m, m_DerivativeSums, m_Jacobian);
    }
    this->m_NumberOfPixelsCounted = sums.n;
    if (WithDerivative) {
        // The rigid fast path keeps its totals inside the sampler, so they must be merged before
        // the derivative is computed.
        sampler.flush(m_DerivativeSums);
        return sums.valueAndDerivative(m_ReturnInverse, m_DerivativeSums, *derivative);
    }
    return sums.value(m_ReturnInverse);
}

template <typename TFixedImage, typename TMovingImage>
auto CorrelationCoefficientImageToImageMetric<TFixedImage, TMovingImage>::GetValue(
    const TransformParametersType& parameters) const -> MeasureType
{
    // The null pointer is never dereferenced, as its uses depend on WithDerivative.
    return Evaluate<false>(parameters, nullptr);
}

template <typename TFixedImage, typename TMovingImage>
void CorrelationCoefficientImageToImageMetric<TFixedImage, TMovingImage>::GetDerivative(
    const TransformParametersType& parameters, DerivativeType& derivative) const
{
    Evaluate<true>(parameters, &derivative);
}

template <typename TFixedImage, typename TMovingImage>
void CorrelationCoefficientImageToImageMetric<TFixedImage, TMovingImage>::GetValueAndDerivative(
    const TransformParametersType& parameters, MeasureType& value, DerivativeType& derivative) const
{
    value = Evaluate<true>(parameters, &derivative);
}

} // namespace itk

#endif
