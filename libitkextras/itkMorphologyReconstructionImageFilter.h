#ifndef LIBITKEXTRAS_ITKMORPHOLOGYRECONSTRUCTIONIMAGEFILTER_H
#define LIBITKEXTRAS_ITKMORPHOLOGYRECONSTRUCTIONIMAGEFILTER_H

#include <itkImageToImageFilter.h>

namespace itk {

// Base of the grayscale reconstruction filters: input 0 is the marker, input 1 the mask
// (same size), a kernel whose non-zero elements drive the scans. The whole marker and
// mask are read; the one-pixel frame of the image is never changed.
template <typename TInputImage, typename TOutputImage, typename TKernel>
class MorphologyReconstructionImageFilter : public ImageToImageFilter<TInputImage, TOutputImage>
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(MorphologyReconstructionImageFilter);

    using Self = MorphologyReconstructionImageFilter;
    using Superclass = ImageToImageFilter<TInputImage, TOutputImage>;
    using Pointer = SmartPointer<Self>;
    using ConstPointer = SmartPointer<const Self>;
    using InputImageType = TInputImage;
    using OutputImageType = TOutputImage;
    using KernelType = TKernel;
    using RegionType = typename TInputImage::RegionType;

    itkNewMacro(Self);
    itkTypeMacro(MorphologyReconstructionImageFilter, ImageToImageFilter);

    using Superclass::SetInput;
    void SetInput(const InputImageType* marker) override;
    // Index 0 is the marker, 1 the mask; any other index throws.
    void SetInput(unsigned int index, const InputImageType* image) override;

    virtual void SetKernel(KernelType kernel);
    virtual const KernelType& GetKernel() const { return m_Kernel; }

    virtual void SetInputMask(const InputImageType* mask);
    virtual const InputImageType* GetInputMask() const;

protected:
    MorphologyReconstructionImageFilter();
    ~MorphologyReconstructionImageFilter() override = default;

    // Refuses a missing mask and a mask whose size differs from the marker's.
    void VerifyInputInformation() ITKv5_CONST override;
    void GenerateInputRequestedRegion() override;
    void EnlargeOutputRequestedRegion(DataObject* output) override;
    void PrintSelf(std::ostream& os, Indent indent) const override;

    // The marker's largest possible region less a one-pixel frame.
    RegionType InteriorRegion() const;

private:
    KernelType m_Kernel;
};

} // namespace itk

#endif
