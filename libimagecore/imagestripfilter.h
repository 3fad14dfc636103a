#ifndef QV_IMAGESTRIPFILTER_H
#define QV_IMAGESTRIPFILTER_H

#include <itkImage.h>
#include <itkImageToImageFilter.h>

#include <cstdint>

namespace qv {

// Assembles a strip from frames given in acquisition order (inputs 0, 1, ...): each frame k >= 1
// is registered on frame k - 1 by normalised cross-correlation of its centred WinFixStrip square
// inside frame k - 1's centred WinMovStrip square; the translations are chained, and every
// frame is pasted at its chained position rounded half up into an output just large enough for
// all of them, overlaps averaged, uncovered pixels 0. Frames share one size and spacing.
// Failures are itk::ExceptionObject, a pair without any correlation peak among them. The FFT
// engine runs on at most min(ITK work units, 2) threads during an update.
template <class TInputImage, class TOutputImage>
class ImageStripFilter : public itk::ImageToImageFilter<TInputImage, TOutputImage>
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(ImageStripFilter);

    using Self = ImageStripFilter;
    using Superclass = itk::ImageToImageFilter<TInputImage, TOutputImage>;
    using Pointer = itk::SmartPointer<Self>;
    using ConstPointer = itk::SmartPointer<const Self>;
    using InputImageType = TInputImage;
    using OutputImageType = TOutputImage;

    itkNewMacro(Self);
    itkTypeMacro(ImageStripFilter, ImageToImageFilter);

    // Starts a new series of one frame.
    void SetInput(const InputImageType* image) override;
    // Inputs in ascending order: index 0 starts a series, each next index extends it; any other
    // index throws (the input is set all the same; the count is unchanged).
    void SetInput(unsigned int index, const InputImageType* image) override;

    // Sides in pixels of the centred squares: the template cut from frame k, the searched
    // window cut from frame k - 1.
    void SetWinFixStrip(int side);
    void SetWinMovStrip(int side);
    itkGetConstMacro(WinFixStrip, int);
    itkGetConstMacro(WinMovStrip, int);

protected:
    ImageStripFilter();
    ~ImageStripFilter() override = default;

    void GenerateInputRequestedRegion() override;
    void EnlargeOutputRequestedRegion(itk::DataObject* output) override;
    void VerifyInputInformation() ITKv5_CONST override {}
    void GenerateData() override;
    void PrintSelf(std::ostream& os, itk::Indent indent) const override;

private:
    std::uint32_t m_NumberOfInputs = 0;
    int m_WinFixStrip = 128;
    int m_WinMovStrip = 640;
    bool m_WinFixStripSet = false;
    bool m_WinMovStripSet = false;
};

extern template class ImageStripFilter<itk::Image<unsigned short, 2u>, itk::Image<float, 2u>>;

} // namespace qv

#endif
