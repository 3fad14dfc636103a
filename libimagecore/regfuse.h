#ifndef QV_REGFUSE_H
#define QV_REGFUSE_H

#include <itkImage.h>
#include <itkImageToImageFilter.h>

#include <cstdint>

namespace qv {

// Fuses three registered strips of one scene, taken at 0, -120 and +120 degrees (inputs
// 0, 1, 2): each strip's signal (> 100) is closed by a disc of radius 11 and eroded by a
// short line at the strip's angle; every output pixel is the mean of the strips whose mask
// is set there, 0 where none is. The masks (0 or 1) and the per-pixel count of contributing
// strips (1 where none) stay readable after an update, as the same image objects.
//
// Inputs are set in ascending order: SetInput(image) starts a series, SetInput(i, image)
// must follow with i = 1, 2 (an out-of-order index throws an itk::ExceptionObject; a fourth
// input is warned about and ignored). Inputs 1 and 2 must have input 0's size.
// Instance: float in, float out.
template <class TInputImage, class TOutputImage>
class Regfuse : public itk::ImageToImageFilter<TInputImage, TOutputImage>
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(Regfuse);

    using Self = Regfuse;
    using Superclass = itk::ImageToImageFilter<TInputImage, TOutputImage>;
    using Pointer = itk::SmartPointer<Self>;
    using ConstPointer = itk::SmartPointer<const Self>;
    using InputImageType = TInputImage;
    using OutputImageType = TOutputImage;
    using MaskImageType = itk::Image<float, 2u>;

    itkNewMacro(Self);
    itkTypeMacro(Regfuse, ImageToImageFilter);

    using Superclass::SetInput;
    void SetInput(const InputImageType* image) override;
    void SetInput(unsigned int index, const InputImageType* image) override;

    virtual MaskImageType* GetBinaryMask1();
    virtual MaskImageType* GetBinaryMask2();
    virtual MaskImageType* GetBinaryMask3();
    virtual MaskImageType* GetWeightedTotalMask();

protected:
    Regfuse();
    ~Regfuse() override = default;

    void EnlargeOutputRequestedRegion(itk::DataObject* output) override;
    // Strips are matched pixel by pixel; their origins and spacings are not compared.
    void VerifyInputInformation() ITKv5_CONST override {}
    void GenerateData() override;
    void PrintSelf(std::ostream& os, itk::Indent indent) const override;

private:
    std::uint32_t m_NumberOfInputs = 0;
    float m_angles[3] = {0.0f, -120.0f, 120.0f}; // line element of inputs 0, 1, 2, degrees
    typename MaskImageType::Pointer m_BinaryMask1;
    typename MaskImageType::Pointer m_BinaryMask2;
    typename MaskImageType::Pointer m_BinaryMask3;
    typename MaskImageType::Pointer m_WeightedTotalMask;
};

extern template class Regfuse<itk::Image<float, 2u>, itk::Image<float, 2u>>;

} // namespace qv

#endif
