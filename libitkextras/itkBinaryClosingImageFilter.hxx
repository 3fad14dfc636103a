/*
 * Runs the closing as an internal dilate and erode pair whose result lands in this filter's own
 * output. SetKernel has to come before Update, since GenerateData checks the stored kernel first.
 * The two region methods widen the requests to whole images before GenerateData allocates
 * anything.
 */
#ifndef LIBITKEXTRAS_ITKBINARYCLOSINGIMAGEFILTER_HXX
#define LIBITKEXTRAS_ITKBINARYCLOSINGIMAGEFILTER_HXX

#include <libitkextras/itkBinaryClosingImageFilter.h>

#include <itkBinaryDilateImageFilter.h>
#include <itkBinaryErodeImageFilter.h>
#include <itkProgressAccumulator.h>

namespace itk {

template <typename TInputImage, typename TOutputImage, typename TKernel>
BinaryClosingImageFilter<TInputImage, TOutputImage, TKernel>::BinaryClosingImageFilter()
{
    this->SetNumberOfRequiredInputs(1);
}

template <typename TInputImage, typename TOutputImage, typename TKernel>
void BinaryClosingImageFilter<TInputImage, TOutputImage, TKernel>::SetKernel(KernelType kernel)
{
    m_Kernel = kernel;
    // Called without comparing kernels, so setting an equal one also makes the next Update run
    // again.
    this->Modified();
}

template <typename TInputImage, typename TOutputImage, typename TKernel>
void BinaryClosingImageFilter<TInputImage, TOutputImage, TKernel>::GenerateInputRequestedRegion()
{
    Superclass::GenerateInputRequestedRegion();
    // The cast is needed because GetInput returns a const pointer; a null input is skipped.
    if (InputImageType* input = const_cast<InputImageType*>(this->GetInput()))
        input->SetRequestedRegionToLargestPossibleRegion();
}

template <typename TInputImage, typename TOutputImage, typename TKernel>
void BinaryClosingImageFilter<TInputImage, TOutputImage, TKernel>::EnlargeOutputRequestedRegion(DataObject* output)
{
    Superclass::EnlargeOutputRequestedRegion(output);
    output->SetRequestedRegionToLargestPossibleRegion();
}

template <typename TInputImage, typename TOutputImage, typename TKernel>
void BinaryClosingImageFilter<TInputImage, TOutputImage, TKernel>::GenerateData()
{
    // A default-constructed kernel has no elements, which is how a missing SetKernel call shows.
    if (m_Kernel.Size() == 0)
        itkExceptionMacro(<< "No kernel set.");

    this->AllocateOutputs();

    using DilateType = BinaryDilateImageFilter<TInputImage, TInputImage, TKernel>;
    using ErodeType = BinaryErodeImageFilter<TInputImage, TOutputImage, TKernel>;
    typename DilateType::Pointer dilate = DilateType::New();
    dilate->SetBoundaryToForeground(false);
    typename ErodeType::Pointer erode = ErodeType::New();
    // With radius 1, a lone foreground pixel in column 0 dilates to columns 0 and 1; the erosion
    // takes column -1 as foreground, so column 0 survives.
    erode->SetBoundaryToForeground(true);

    dilate->SetKernel(this->GetKernel());
    dilate->ReleaseDataFlagOn();
    erode->SetKernel(this->GetKernel());
    erode->ReleaseDataFlagOn();

    ProgressAccumulator::Pointer progress = ProgressAccumulator::New();
    progress->SetMiniPipelineFilter(this);
    progress->RegisterInternalFilter(erode, 0.5f);
    progress->RegisterInternalFilter(dilate, 0.5f);

    dilate->SetInput(this->GetInput());
    erode->SetInput(dilate->GetOutput());

    // Grafting lets the erosion write into this filter's buffer; the graft after Update brings its
    // regions and metadata back.
    erode->GraftOutput(this->GetOutput());
    erode->Update();
    this->GraftOutput(erode->GetOutput());
}

template <typename TInputImage, typename TOutputImage, typename TKernel>
void BinaryClosingImageFilter<TInputImage, TOutputImage, TKernel>::PrintSelf(std::ostream& os, Indent indent) const
{
    Superclass::PrintSelf(os, indent);
    os << indent << "Kernel: " << m_Kernel << std::endl;
}

} // namespace itk

#endif
