/*
 * Convolves a whole image by multiplying spectra. The two region overrides make the pipeline
 * supply and request full images, since GenerateData() works on nothing smaller. GenerateData()
 * pads the image by reflection, puts the scaled kernel in the corner of an equally large buffer,
 * transforms both, multiplies them and transforms back, then cuts out the part that matches the
 * input. SetKernel() must have supplied a kernel before the filter is updated.
 */
#ifndef QV_LIBPROBEFIT_FFTCONVOLUTIONIMAGEFILTER_HXX
#define QV_LIBPROBEFIT_FFTCONVOLUTIONIMAGEFILTER_HXX

#include <libprobefit/fftconvolutionimagefilter.h>

#include <libimagecore/fftplan.h>
#include <libimagecore/threadingguards.h>
#include <libitkextras/itkerrormacro.h>
#include <libprobefit/mirrorpadimage.h>

#include <algorithm>
#include <complex>
#include <cstdint>

namespace qvitk {

template <typename TInputImage, typename TOutputImage, typename TReal>
FFTConvolutionImageFilter<TInputImage, TOutputImage, TReal>::FFTConvolutionImageFilter()
{
    static_assert(TInputImage::ImageDimension == 2 && TOutputImage::ImageDimension == 2, "2-D images only");
    this->SetNumberOfRequiredInputs(1);
}

template <typename TInputImage, typename TOutputImage, typename TReal>
void FFTConvolutionImageFilter<TInputImage, TOutputImage, TReal>::SetKernel(const KernelType& kernel)
{
    // An equal kernel returns early, because Modified() would make the next update repeat the
    // whole convolution.
    if (kernel.GetRadius() == m_Kernel.GetRadius() && kernel.GetSize() == m_Kernel.GetSize() &&
        std::equal(kernel.Begin(), kernel.End(), m_Kernel.Begin(), m_Kernel.End()))
        return;
    itkDebugMacro("setting Kernel to" << kernel);
    m_Kernel = kernel;
    this->Modified();
}

template <typename TInputImage, typename TOutputImage, typename TReal>
void FFTConvolutionImageFilter<TInputImage, TOutputImage, TReal>::GenerateInputRequestedRegion()
{
    Superclass::GenerateInputRequestedRegion();
    // GetInput() returns a const pointer, but widening the request has to change the input object.
    // The test covers a filter with no input connected yet.
    if (auto* input = const_cast<TInputImage*>(this->GetInput()))
        input->SetRequestedRegionToLargestPossibleRegion();
}

template <typename TInputImage, typename TOutputImage, typename TReal>
void FFTConvolutionImageFilter<TInputImage, TOutputImage, TReal>::EnlargeOutputRequestedRegion(itk::DataObject* output)
{
    Superclass::EnlargeOutputRequestedRegion(output);
    output->SetRequestedRegionToLargestPossibleRegion();
}

template <typename TInputImage, typename TOutputImage, typename TReal>
void FFTConvolutionImageFilter<TInputImage, TOutputImage, TReal>::PrintSelf(std::ostream& os, itk::Indent indent) const
{
    Superclass::PrintSelf(os, indent);
    os << indent << "Kernel: " << m_Kernel << std::endl;
}

template <typename TInputImage, typename TOutputImage, typename TReal>
void FFTConvolutionImageFilter<TInputImage, TOutputImage, TReal>::GenerateData()
{
    using RealImageType = itk::Image<TReal, 2>;
    using Complex = std::complex<TReal>;
    using OutputPixelType = typename TOutputImage::PixelType;

    const TInputImage* input = this->GetInput();
    const auto sizeA = input->GetLargestPossibleRegion().GetSize();
    const auto sizeK = m_Kernel.GetSize();
    if (sizeK[0] == 0 || sizeK[1] == 0)
        QV_ITK_EXCEPTION(<< "No convolution kernel set");
    if (sizeA[0] == 0 || sizeA[1] == 0)
        QV_ITK_EXCEPTION(<< "Empty input image");

    unsigned int n[2];
    itk::Size<2> lower, upper;
    for (unsigned int d = 0; d < 2; ++d) {
        // Padding to at least image + kernel - 1 leaves 2r or more extra samples, so each side
        // gets at least r. An image of 100 with a kernel of 23 needs 122; if the size comes out as
        // 125, the 25 extra samples split into 13 below and 12 above.
        n[d] = qv::FFTPlanBase::computeOptimalFFTSize(static_cast<unsigned int>(sizeA[d] + sizeK[d] - 1));
        lower[d] = (n[d] - sizeA[d] + 1) / 2;
        upper[d] = (n[d] - sizeA[d]) / 2;
    }
    const unsigned int nx = n[0], ny = n[1];
    const std::size_t total = std::size_t(nx) * ny;

    qv::MirrorPadImage<TInputImage, RealImageType> padded(input, lower, upper);
    TReal* extended = padded._result->GetBufferPointer();

    std::vector<TReal> kernelImage(total, TReal(0));
    // Makes up for the factor nx * ny that an unnormalised forward and inverse transform add
    // together; scaling the small kernel spares a pass over the result.
    const TReal scale = TReal(1) / static_cast<TReal>(total);
    for (std::size_t y = 0; y < sizeK[1]; ++y)
        for (std::size_t x = 0; x < sizeK[0]; ++x)
            kernelImage[y * nx + x] = m_Kernel[y * sizeK[0] + x] * scale;

    {
        const qv::FFTThreadingGuard threads(std::min(this->GetNumberOfWorkUnits(), 2u));
        const auto count = static_cast<std::uint32_t>(total);
        qv::FFTPlan<TReal, Complex> kernelPlan(nx, ny, qv::FFTBufferInfo<TReal> {kernelImage.data(), count, nx},
                                               qv::FFTPlanBase::OutOfPlace);
        qv::FFTPlan<TReal, Complex> imagePlan(nx, ny, qv::FFTBufferInfo<TReal> {extended, count, nx},
                                              qv::FFTPlanBase::OutOfPlace);
        // The inverse plan reads the kernel plan's spectrum buffer, so the product below has to be
        // written there and not into the image's spectrum.
        qv::FFTPlan<Complex, TReal> backPlan(nx, ny, *kernelPlan.destBuffer(), qv::FFTPlanBase::OutOfPlace);
        kernelPlan.execute();
        imagePlan.execute();
        Complex* k = kernelPlan.destBuffer()->_ptr;
        const Complex* a = imagePlan.destBuffer()->_ptr;
        for (std::uint32_t i = 0, m = kernelPlan.destBuffer()->_size; i < m; ++i)
            k[i] *= a[i];
        backPlan.execute();

        // Output pixel p is the transform's sample at p + lower + r.
        const TReal* result = backPlan.destBuffer()->_ptr;
        TOutputImage* output = this->GetOutput();
        typename TOutputImage::RegionType region;
        region.SetSize(sizeA);
        output->SetRegions(region);
        output->SetSpacing(input->GetSpacing());
        output->SetOrigin(input->GetOrigin());
        output->Allocate();
        OutputPixelType* out = output->GetBufferPointer();
        // The kernel starts at sample 0 instead of being centred, which moves the result by r on
        // top of the padding. With margins of at least r, the samples read for any output pixel
        // stay inside the padded image, so the transform's wrap-around does not reach the output.
        const std::size_t x0 = lower[0] + m_Kernel.GetRadius(0);
        const std::size_t y0 = lower[1] + m_Kernel.GetRadius(1);
        for (std::size_t y = 0; y < sizeA[1]; ++y) {
            const TReal* row = result + (y + y0) * nx + x0;
            // The step through a 32-bit integer gives out-of-range values a wrapped result where a
            // direct cast from float would be undefined: for a 16-bit signed output 40000.0
            // becomes -25536, and -2.7 becomes -2.
            for (std::size_t x = 0; x < sizeA[0]; ++x)
                *out++ = static_cast<OutputPixelType>(static_cast<std::int32_t>(row[x]));
        }
    }
}

} // namespace qvitk

#endif
