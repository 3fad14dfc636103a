#ifndef QV_LIBPROBEFIT_FFTCONVOLUTIONIMAGEFILTER_H
#define QV_LIBPROBEFIT_FFTCONVOLUTIONIMAGEFILTER_H

#include <itkImage.h>
#include <itkImageToImageFilter.h>
#include <itkNeighborhood.h>

// ITK 5.2 has its own FFTConvolutionImageFilter; ours lives in qvitk.
namespace qvitk {

// Convolution (not correlation: the kernel is mirrored) of the whole input with a float
// kernel through real FFTs of sizes the FFT engine handles fast (2^a 3^b 5^c, at least
// image + kernel - 1 per axis). The input is mirror-extended with the edge sample repeated,
// so borders see reflected data, never the opposite side. Output pixel p is
// sum_k kernel[k] * input[p - (k - r)], same size, spacing and origin as the input, region
// index (0, 0), converted toward zero and wrapped (not clamped) into the output type.
// A kernel never set is refused; a kernel wider than the image raises "MIRRORPADBADSIZE".
// The transforms use at most two threads.
template <typename TInputImage, typename TOutputImage, typename TReal = float>
class FFTConvolutionImageFilter : public itk::ImageToImageFilter<TInputImage, TOutputImage>
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(FFTConvolutionImageFilter);

    using Self = FFTConvolutionImageFilter;
    using Superclass = itk::ImageToImageFilter<TInputImage, TOutputImage>;
    using Pointer = itk::SmartPointer<Self>;
    using ConstPointer = itk::SmartPointer<const Self>;
    using InputImageType = TInputImage;
    using OutputImageType = TOutputImage;
    using KernelType = itk::Neighborhood<TReal, 2>;

    itkNewMacro(Self);
    itkTypeMacro(FFTConvolutionImageFilter, ImageToImageFilter);

    // Values in neighbourhood order (x fastest, from offset -r). Marks the filter modified
    // only when radius, size or values change.
    void SetKernel(const KernelType& kernel);
    const KernelType& GetKernel() const { return m_Kernel; }

protected:
    FFTConvolutionImageFilter();
    ~FFTConvolutionImageFilter() override = default;

    void GenerateInputRequestedRegion() override;
    void EnlargeOutputRequestedRegion(itk::DataObject* output) override;
    void GenerateData() override;
    void PrintSelf(std::ostream& os, itk::Indent indent) const override;

private:
    KernelType m_Kernel;
};

extern template class FFTConvolutionImageFilter<itk::Image<unsigned short, 2>, itk::Image<short, 2>, float>;

} // namespace qvitk

#endif
