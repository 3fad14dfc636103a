#ifndef QV_BACKGROUNDHISTCUTFILTER_H
#define QV_BACKGROUNDHISTCUTFILTER_H

#include <itkImage.h>
#include <itkImageToImageFilter.h>

#include <vector>

namespace qv {

// Clears the dark background of a frame: pixels at or below a threshold become 0, the
// others keep their value. The threshold is the single valley of the intensity histogram
// (m_NBins bins over [min, max], m_QuantileToCut of the pixels trimmed at each end),
// smoothed by a growing Gaussian (sigma 0, 1, 2, ... bins, at most m_MaxIter passes) until
// exactly one strict local minimum is left. Non-finite pixels are left out of the range, the
// histogram and the quantile counts (they are still compared with the threshold). Works on
// the whole input.
//
// Fails with qv::ProcessingException, code "BKGCUT": "Empty image" without pixels,
// "Unable to find threshold" when no single valley is found, also for a constant image or
// one without a finite pixel. A failure leaves GetThreshold() at its previous value.
// Instances: unsigned short -> unsigned short, float -> float, float -> unsigned int (kept
// values truncated toward zero, modulo 2^32).
template <class TInputImage, class TOutputImage>
class BackgroundHistCutFilter : public itk::ImageToImageFilter<TInputImage, TOutputImage>
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(BackgroundHistCutFilter);

    using Self = BackgroundHistCutFilter;
    using Superclass = itk::ImageToImageFilter<TInputImage, TOutputImage>;
    using Pointer = itk::SmartPointer<Self>;
    using ConstPointer = itk::SmartPointer<const Self>;
    using InputImageType = TInputImage;
    using OutputImageType = TOutputImage;
    using InputPixelType = typename TInputImage::PixelType;
    using OutputPixelType = typename TOutputImage::PixelType;
    using HistogramType = itk::Image<float, 1>;

    itkNewMacro(Self);
    itkTypeMacro(BackgroundHistCutFilter, ImageToImageFilter);

    itkGetConstMacro(Threshold, InputPixelType);
    itkSetMacro(NBins, unsigned int);
    itkSetMacro(MaxIter, unsigned int);
    itkSetMacro(QuantileToCut, double);

    // Refills the strict local minima: indices i in [1, n - 2] with h[i-1] > h[i] < h[i+1].
    void LMin(const HistogramType* histogram);

protected:
    BackgroundHistCutFilter();
    ~BackgroundHistCutFilter() override = default;

    void GenerateInputRequestedRegion() override;
    void EnlargeOutputRequestedRegion(itk::DataObject* output) override;
    void GenerateData() override;
    void PrintSelf(std::ostream& os, itk::Indent indent) const override;

private:
    std::vector<unsigned int> m_lmin;
    InputPixelType m_Threshold {};
    unsigned int m_NBins = 100;
    unsigned int m_MaxIter = 10;
    double m_QuantileToCut = 0.01;
};

extern template class BackgroundHistCutFilter<itk::Image<unsigned short, 2>, itk::Image<unsigned short, 2>>;
extern template class BackgroundHistCutFilter<itk::Image<float, 2>, itk::Image<float, 2>>;
extern template class BackgroundHistCutFilter<itk::Image<float, 2>, itk::Image<unsigned int, 2>>;

} // namespace qv

#endif
