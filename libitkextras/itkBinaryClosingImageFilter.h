#ifndef LIBITKEXTRAS_ITKBINARYCLOSINGIMAGEFILTER_H
#define LIBITKEXTRAS_ITKBINARYCLOSINGIMAGEFILTER_H

#include <itkBinaryBallStructuringElement.h>
#include <itkImage.h>
#include <itkImageToImageFilter.h>

namespace itk {

// Binary closing: a dilation (outside the image counts as background) followed by an
// erosion (outside counts as foreground) with the same kernel, so objects touching the
// border keep their border pixels. Foreground is the pixel type's maximum; every other
// value is left as it is. Always processes whole images. Update() without a kernel
// throws an ExceptionObject.
template <typename TInputImage, typename TOutputImage, typename TKernel>
class BinaryClosingImageFilter : public ImageToImageFilter<TInputImage, TOutputImage>
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(BinaryClosingImageFilter);

    using Self = BinaryClosingImageFilter;
    using Superclass = ImageToImageFilter<TInputImage, TOutputImage>;
    using Pointer = SmartPointer<Self>;
    using ConstPointer = SmartPointer<const Self>;
    using InputImageType = TInputImage;
    using OutputImageType = TOutputImage;
    using KernelType = TKernel;

    itkNewMacro(Self);
    itkTypeMacro(BinaryClosingImageFilter, ImageToImageFilter);

    // Copies the kernel.
    virtual void SetKernel(KernelType kernel);
    virtual const KernelType& GetKernel() const { return m_Kernel; }

protected:
    BinaryClosingImageFilter();
    ~BinaryClosingImageFilter() override = default;

    void GenerateInputRequestedRegion() override;
    void EnlargeOutputRequestedRegion(DataObject* output) override;
    void GenerateData() override;
    void PrintSelf(std::ostream& os, Indent indent) const override;

private:
    KernelType m_Kernel;
};

extern template class BinaryClosingImageFilter<Image<bool, 2>, Image<bool, 2>, BinaryBallStructuringElement<bool, 2>>;
extern template class BinaryClosingImageFilter<Image<unsigned int, 2>, Image<unsigned int, 2>,
                                               BinaryBallStructuringElement<unsigned int, 2>>;

} // namespace itk

#endif
