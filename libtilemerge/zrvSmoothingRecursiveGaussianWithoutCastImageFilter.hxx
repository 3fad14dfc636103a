/*
 * Smooths by an internal pipeline of two one-dimensional passes, the second fed by the first. The
 * region overrides widen input and output to whole images, because a recursive pass needs complete
 * lines. The setters only store values; GenerateData() builds both passes afresh and hands them
 * those values on each run. The result reaches this filter's output by grafting, without a pixel
 * copy.
 */
#ifndef LIBTILEMERGE_ZRVSMOOTHINGRECURSIVEGAUSSIANWITHOUTCASTIMAGEFILTER_HXX
#define LIBTILEMERGE_ZRVSMOOTHINGRECURSIVEGAUSSIANWITHOUTCASTIMAGEFILTER_HXX

#include <libitkextras/itkerrormacro.h>
#include <libtilemerge/zrvSmoothingRecursiveGaussianWithoutCastImageFilter.h>

#include <itkProgressAccumulator.h>
#include <itkRecursiveGaussianImageFilter.h>

namespace itk {

template <typename TInputImage, typename TOutputImage>
SmoothingRecursiveGaussianWithoutCastImageFilter<TInputImage,
                                                 TOutputImage>::SmoothingRecursiveGaussianWithoutCastImageFilter()
    : m_Sigma(1.0), m_NormalizeAcrossScale(false)
{
    // An update without an input fails before GenerateData(), which therefore uses the input
    // pointer without a null test.
    this->SetNumberOfRequiredInputs(1);
}

template <typename TInputImage, typename TOutputImage>
void SmoothingRecursiveGaussianWithoutCastImageFilter<TInputImage, TOutputImage>::SetSigma(double sigma)
{
    m_Sigma = sigma;
    // The new time stamp makes the next Update() run again, even if sigma is unchanged.
    this->Modified();
}

template <typename TInputImage, typename TOutputImage>
void SmoothingRecursiveGaussianWithoutCastImageFilter<TInputImage, TOutputImage>::SetNormalizeAcrossScale(
    bool normalize)
{
    m_NormalizeAcrossScale = normalize;
    this->Modified();
}

template <typename TInputImage, typename TOutputImage>
void SmoothingRecursiveGaussianWithoutCastImageFilter<TInputImage, TOutputImage>::GenerateInputRequestedRegion()
{
    // The base call must come first: it sets the input's region from the output's, and would undo
    // the widening if it ran afterwards.
    Superclass::GenerateInputRequestedRegion();
    if (auto* input = const_cast<TInputImage*>(this->GetInput()))
        input->SetRequestedRegionToLargestPossibleRegion();
}

template <typename TInputImage, typename TOutputImage>
void SmoothingRecursiveGaussianWithoutCastImageFilter<TInputImage, TOutputImage>::EnlargeOutputRequestedRegion(
    DataObject* output)
{
    // The output is widened as well, so a downstream request for a small part still produces the
    // whole image.
    if (auto* image = dynamic_cast<TOutputImage*>(output))
        image->SetRequestedRegionToLargestPossibleRegion();
}

template <typename TInputImage, typename TOutputImage>
void SmoothingRecursiveGaussianWithoutCastImageFilter<TInputImage, TOutputImage>::GenerateData()
{
    itkDebugMacro(<< "SmoothingRecursiveGaussianWithoutCastImageFilter generating data ");

    const TInputImage* input = this->GetInput();
    const typename TInputImage::SizeType size = input->GetRequestedRegion().GetSize();
    for (unsigned int d = 0; d < ImageDimension; ++d) {
        // Checked before either pass is built: a 100 x 3 image throws for dimension 1, while 4
        // pixels are enough.
        if (size[d] < 4)
            QV_ITK_EXCEPTION(<< "The number of pixels along dimension " << d
                             << " is less than 4. This filter requires a minimum of four pixels along the dimension "
                                "to be processed.");
    }

    typedef RecursiveGaussianImageFilter<TOutputImage, TOutputImage> PassType;
    // The first pass also converts from the input to the output image type; the second stays in
    // the output type.
    typedef RecursiveGaussianImageFilter<TInputImage, TOutputImage> FirstPassType;
    typename ProgressAccumulator::Pointer progress = ProgressAccumulator::New();
    // Progress of the inner passes is reported as progress of this filter.
    progress->SetMiniPipelineFilter(this);

    typename FirstPassType::Pointer alongX = FirstPassType::New();
    // Order zero smooths; the other orders would give derivatives.
    alongX->SetOrder(FirstPassType::ZeroOrder);
    alongX->SetNormalizeAcrossScale(m_NormalizeAcrossScale);
    alongX->SetSigma(m_Sigma);
    alongX->SetDirection(0);
    // Lets the intermediate image be freed once the second pass has consumed it.
    alongX->ReleaseDataFlagOn();
    alongX->SetInput(input);

    typename PassType::Pointer alongY = PassType::New();
    alongY->SetOrder(PassType::ZeroOrder);
    alongY->SetNormalizeAcrossScale(m_NormalizeAcrossScale);
    alongY->SetSigma(m_Sigma);
    alongY->SetDirection(1);
    alongY->ReleaseDataFlagOn();
    alongY->SetInput(alongX->GetOutput());

    // The weights add up to 1: halfway through the x pass the total is 0.25, halfway through the y
    // pass 0.75.
    progress->RegisterInternalFilter(alongX, 0.5f);
    progress->RegisterInternalFilter(alongY, 0.5f);

    // This method does not allocate the output itself. The first graft gives the last pass this
    // output's regions, the update runs both passes, and the second graft takes over the resulting
    // pixel buffer. Without that last step the result would stay in the inner filter.
    alongY->GraftOutput(this->GetOutput());
    alongY->Update();
    this->GraftOutput(alongY->GetOutput());
}

template <typename TInputImage, typename TOutputImage>
void SmoothingRecursiveGaussianWithoutCastImageFilter<TInputImage, TOutputImage>::PrintSelf(std::ostream& os,
                                                                                            Indent indent) const
{
    Superclass::PrintSelf(os, indent);
    os << "NormalizeAcrossScale: " << (m_NormalizeAcrossScale ? 1 : 0) << std::endl;
}

} // namespace itk

#endif
