/*
 * Manages the two inputs, the kernel and the region requests for grayscale reconstruction; it
 * computes no pixels itself. Marker and mask are stored as pipeline inputs 0 and 1, and the
 * setters all go through the indexed SetInput. During an update, VerifyInputInformation first
 * refuses unusable inputs, then the region methods ask for whole images on both the input and
 * output sides. InteriorRegion gives the area inside the frame, which GenerateInputRequestedRegion
 * uses to reject images too small to have a frame.
 */
#ifndef LIBITKEXTRAS_ITKMORPHOLOGYRECONSTRUCTIONIMAGEFILTER_HXX
#define LIBITKEXTRAS_ITKMORPHOLOGYRECONSTRUCTIONIMAGEFILTER_HXX

#include <libitkextras/itkMorphologyReconstructionImageFilter.h>

namespace itk {

template <typename TInputImage, typename TOutputImage, typename TKernel>
MorphologyReconstructionImageFilter<TInputImage, TOutputImage, TKernel>::MorphologyReconstructionImageFilter()
{
    // Only the marker is required as far as ITK is concerned; a missing mask is caught in
    // VerifyInputInformation, with its own message.
    this->SetNumberOfRequiredInputs(1);
}

template <typename TInputImage, typename TOutputImage, typename TKernel>
void MorphologyReconstructionImageFilter<TInputImage, TOutputImage, TKernel>::SetInput(const InputImageType* marker)
{
    this->SetInput(0, marker);
}

template <typename TInputImage, typename TOutputImage, typename TKernel>
void MorphologyReconstructionImageFilter<TInputImage, TOutputImage, TKernel>::SetInput(unsigned int index,
                                                                                       const InputImageType* image)
{
    if (index > 1)
        itkExceptionMacro(<< "Filter has two inputs (image and mask).");
    // The cast only satisfies SetNthInput, which takes a non-const object.
    this->ProcessObject::SetNthInput(index, const_cast<InputImageType*>(image));
}

template <typename TInputImage, typename TOutputImage, typename TKernel>
void MorphologyReconstructionImageFilter<TInputImage, TOutputImage, TKernel>::SetInputMask(const InputImageType* mask)
{
    this->SetInput(1, mask);
}

template <typename TInputImage, typename TOutputImage, typename TKernel>
const TInputImage* MorphologyReconstructionImageFilter<TInputImage, TOutputImage, TKernel>::GetInputMask() const
{
    return this->GetInput(1);
}

template <typename TInputImage, typename TOutputImage, typename TKernel>
void MorphologyReconstructionImageFilter<TInputImage, TOutputImage, TKernel>::SetKernel(KernelType kernel)
{
    // The kernel is a plain member that the pipeline does not watch, so Modified() is what makes
    // the next Update() run again. It is called even when the new kernel equals the old one.
    m_Kernel = kernel;
    this->Modified();
}

template <typename TInputImage, typename TOutputImage, typename TKernel>
void MorphologyReconstructionImageFilter<TInputImage, TOutputImage, TKernel>::VerifyInputInformation() ITKv5_CONST
{
    // ITK's check compares origin, spacing and direction but not size, so the size is compared
    // below.
    Superclass::VerifyInputInformation();
    // Not tested for null: the marker is a required input, which ITK checks earlier in the update.
    const InputImageType* marker = this->GetInput(0);
    const InputImageType* mask = this->GetInput(1);
    if (!mask)
        itkExceptionMacro(<< "The mask image is not set.");
    if (marker->GetLargestPossibleRegion().GetSize() != mask->GetLargestPossibleRegion().GetSize())
        itkExceptionMacro(<< "The marker image (size " << marker->GetLargestPossibleRegion().GetSize()
                          << ") and the mask image (size " << mask->GetLargestPossibleRegion().GetSize()
                          << ") must have the same size.");
}

template <typename TInputImage, typename TOutputImage, typename TKernel>
typename MorphologyReconstructionImageFilter<TInputImage, TOutputImage, TKernel>::RegionType
MorphologyReconstructionImageFilter<TInputImage, TOutputImage, TKernel>::InteriorRegion() const
{
    const RegionType largest = this->GetInput(0)->GetLargestPossibleRegion();
    RegionType interior = largest;
    for (unsigned int d = 0; d < TInputImage::ImageDimension; ++d) {
        interior.SetIndex(d, largest.GetIndex(d) + 1);
        // Sizes are unsigned, so 1 - 2 would wrap to a huge value. A side of 5 starting at index 0
        // becomes 3 starting at 1; a side of 2 or less becomes 0.
        interior.SetSize(d, largest.GetSize(d) >= 2 ? largest.GetSize(d) - 2 : 0);
    }
    return interior;
}

template <typename TInputImage, typename TOutputImage, typename TKernel>
void MorphologyReconstructionImageFilter<TInputImage, TOutputImage, TKernel>::GenerateInputRequestedRegion()
{
    Superclass::GenerateInputRequestedRegion();
    InputImageType* marker = const_cast<InputImageType*>(this->GetInput(0));
    InputImageType* mask = const_cast<InputImageType*>(this->GetInput(1));
    // Must come before InteriorRegion(), which dereferences input 0.
    if (!marker)
        return;

    const RegionType largest = marker->GetLargestPossibleRegion();
    RegionType interior = InteriorRegion();
    bool cropped = true;
    // A side of 0 or 1 cannot hold the frame on both ends, so such an image ends in the exception
    // below.
    for (unsigned int d = 0; d < TInputImage::ImageDimension; ++d)
        cropped = cropped && largest.GetSize(d) >= 2;
    // On success the cropped region is not used further: the test matters, not its result.
    cropped = cropped && interior.Crop(largest);
    if (!cropped) {
        // The marker keeps the rejected region, so a handler can read it from the exception's data
        // object.
        marker->SetRequestedRegion(interior);
        InvalidRequestedRegionError e(__FILE__, __LINE__);
        e.SetLocation(std::string(this->GetNameOfClass()) + "::GenerateInputRequestedRegion()");
        e.SetDescription("Requested region is (at least partially) outside the largest possible region.");
        e.SetDataObject(marker);
        throw e;
    }
    // The frame is copied from the marker and the scans read both images around the
    // interior, so both are needed whole (an interior-only request would leave the frame
    // unbuffered).
    marker->SetRequestedRegionToLargestPossibleRegion();
    // The mask may still be null if this is called without the earlier verification.
    if (mask)
        mask->SetRequestedRegionToLargestPossibleRegion();
}

template <typename TInputImage, typename TOutputImage, typename TKernel>
void MorphologyReconstructionImageFilter<TInputImage, TOutputImage, TKernel>::EnlargeOutputRequestedRegion(
    DataObject* output)
{
    Superclass::EnlargeOutputRequestedRegion(output);
    // The output is produced whole, whatever part was asked for downstream.
    output->SetRequestedRegionToLargestPossibleRegion();
}

template <typename TInputImage, typename TOutputImage, typename TKernel>
void MorphologyReconstructionImageFilter<TInputImage, TOutputImage, TKernel>::PrintSelf(std::ostream& os,
                                                                                        Indent indent) const
{
    Superclass::PrintSelf(os, indent);
    // Printing needs a stream output operator for TKernel.
    os << indent << "Kernel: " << m_Kernel << std::endl;
}

} // namespace itk

#endif
