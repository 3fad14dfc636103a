/*
 * Finds the intensity that separates background from signal and zeroes what lies at or below it.
 * GenerateData scans the pixels for their range, bins them, trims the tails and lets LMin and a
 * Gaussian smoother alternate until m_lmin holds one bin, which is converted back to an intensity.
 * Pixels are read and written through one running index over the buffers, so both region overrides
 * ask for the whole image. The output is allocated only once a valley is found; before that, fail
 * ends the run.
 */
#ifndef QV_BACKGROUNDHISTCUTFILTER_HXX
#define QV_BACKGROUNDHISTCUTFILTER_HXX

#include <libimagecore/backgroundhistcutfilter.h>

#include <libbasics/processingexception.h>
#include <libjournal/logthrow.h>

#include <itkDiscreteGaussianImageFilter.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace qv {

namespace backgroundhistcut_detail {

[[noreturn]] inline void fail(const char* message, const LocationInfo& location)
{
    logAndThrow<ProcessingException>(Logger::logger("processing.BackgroundHistCutFilter"), IMPROCESS,
                                     QStringLiteral("BKGCUT"), QString::fromLatin1(message), QString(), location);
}

// A kept pixel in the output type; float to integer truncates toward zero, modulo 2^32.
template <class TOut, class TIn>
TOut keptValue(TIn v)
{
    // Converting a negative or too large floating value straight to an unsigned type is undefined
    // in C++, so it is wrapped by hand: -1.5 becomes -1, then 4294967295. Positive infinity passes
    // the threshold test and ends as 0 here.
    if constexpr (std::is_integral<TOut>::value && std::is_floating_point<TIn>::value) {
        const double t = std::trunc(static_cast<double>(v));
        if (!std::isfinite(t))
            return TOut(0);
        double wrapped = std::fmod(t, 4294967296.0);
        if (wrapped < 0)
            wrapped += 4294967296.0;
        return static_cast<TOut>(static_cast<std::uint32_t>(wrapped));
    } else {
        return static_cast<TOut>(v);
    }
}

} // namespace backgroundhistcut_detail

template <class TInputImage, class TOutputImage>
BackgroundHistCutFilter<TInputImage, TOutputImage>::BackgroundHistCutFilter()
{
    this->SetNumberOfRequiredInputs(1);
}

template <class TInputImage, class TOutputImage>
void BackgroundHistCutFilter<TInputImage, TOutputImage>::GenerateInputRequestedRegion()
{
    Superclass::GenerateInputRequestedRegion();
    // GetInput() returns a const image, yet its requested region has to be widened for the
    // upstream pipeline, hence the cast.
    if (InputImageType* input = const_cast<InputImageType*>(this->GetInput()))
        input->SetRequestedRegionToLargestPossibleRegion();
}

template <class TInputImage, class TOutputImage>
void BackgroundHistCutFilter<TInputImage, TOutputImage>::EnlargeOutputRequestedRegion(itk::DataObject* output)
{
    Superclass::EnlargeOutputRequestedRegion(output);
    output->SetRequestedRegionToLargestPossibleRegion();
}

template <class TInputImage, class TOutputImage>
void BackgroundHistCutFilter<TInputImage, TOutputImage>::LMin(const HistogramType* histogram)
{
    m_lmin.clear();
    const long n = static_cast<long>(histogram->GetBufferedRegion().GetNumberOfPixels());
    const float* h = histogram->GetBufferPointer();
    // Both comparisons are strict, so a flat valley such as 5, 3, 3, 6 yields no minimum.
    for (long i = 1; i + 1 < n; ++i)
        if (h[i - 1] > h[i] && h[i] < h[i + 1])
            m_lmin.push_back(static_cast<unsigned int>(i));
}

template <class TInputImage, class TOutputImage>
void BackgroundHistCutFilter<TInputImage, TOutputImage>::GenerateData()
{
    using namespace backgroundhistcut_detail;

    const InputImageType* input = this->GetInput();
    const std::size_t pixelCount = input->GetBufferedRegion().GetNumberOfPixels();
    if (pixelCount == 0)
        fail("Empty image", QV_LOCATION);
    const InputPixelType* in = input->GetBufferPointer();

    double minimum = std::numeric_limits<double>::infinity();
    double maximum = -minimum;
    std::size_t counted = 0;
    for (std::size_t i = 0; i < pixelCount; ++i) {
        const double v = static_cast<double>(in[i]);
        if (!std::isfinite(v))
            continue;
        minimum = std::min(minimum, v);
        maximum = std::max(maximum, v);
        ++counted;
    }
    // A constant image, or one without finite pixels, has no bin scale.
    const double scale = (static_cast<double>(m_NBins) - 1.0) / (maximum - minimum);
    // The scale maps the minimum to the first data bin and the maximum to the last: 100 bins over
    // 0 to 198 give 0.5, and the value 100 falls in bin 50. Zero or one bin also fails this test,
    // so m_NBins - 1 cannot wrap further down.
    if (counted == 0 || !std::isfinite(scale) || !(scale > 0)) {
        m_lmin.clear();
        fail("Unable to find threshold", QV_LOCATION);
    }

    // Empty bins on each side give the outermost data bins neighbours and the smoother room to
    // spread: 100 bins get 10 per side, 120 in all, and 40 bins get 5 per side.
    const unsigned int margin = m_NBins / 10 > 4 ? m_NBins / 10 : 5;
    const unsigned int nbins = m_NBins + 2 * margin;
    // Counts are kept exact; the float histogram only feeds the minima and the smoother.
    std::vector<std::uint64_t> counts(nbins, 0);
    for (std::size_t i = 0; i < pixelCount; ++i) {
        const double v = static_cast<double>(in[i]);
        if (!std::isfinite(v))
            continue;
        double b = std::floor(scale * (v - minimum) + 0.5);
        b = std::min(std::max(b, 0.0), static_cast<double>(m_NBins - 1));
        ++counts[margin + static_cast<unsigned int>(b)];
    }

    typename HistogramType::Pointer histogram = HistogramType::New();
    typename HistogramType::RegionType region;
    region.SetIndex(0, 0);
    region.SetSize(0, nbins);
    histogram->SetRegions(region);
    histogram->Allocate();
    float* h = histogram->GetBufferPointer();
    // With 10000 counted pixels and a quantile of 0.01, bins are zeroed while the running count is
    // below 100 or above 9900. A bin is kept or cleared whole, so one lifting the count from 9800
    // to 9950 is cleared.
    const double low = m_QuantileToCut * static_cast<double>(counted);
    const double high = (1.0 - m_QuantileToCut) * static_cast<double>(counted);
    double running = 0;
    for (unsigned int b = 0; b < nbins; ++b) {
        h[b] = static_cast<float>(counts[b]);
        if (b < margin || b >= margin + m_NBins)
            continue;
        running += static_cast<double>(counts[b]);
        if (running < low || running > high)
            h[b] = 0.0f;
    }

    LMin(histogram);
    using SmootherType = itk::DiscreteGaussianImageFilter<HistogramType, HistogramType>;
    typename SmootherType::Pointer smoother = SmootherType::New();
    smoother->SetInput(histogram);
    // Each pass smooths the original histogram again, not the previous result, with a kernel width
    // limit of 6 * j, three sigma per side. A histogram that already has one valley skips the
    // smoother.
    for (unsigned int j = 0; j < m_MaxIter; ++j) {
        if (m_lmin.size() == 1)
            break;
        smoother->SetVariance(static_cast<double>(j) * j);
        smoother->SetMaximumKernelWidth(6 * j);
        smoother->Update();
        LMin(smoother->GetOutput());
    }
    if (m_lmin.size() != 1)
        fail("Unable to find threshold", QV_LOCATION);

    OutputImageType* output = this->GetOutput();
    const auto largest = input->GetLargestPossibleRegion();
    output->SetLargestPossibleRegion(largest);
    output->SetBufferedRegion(largest);
    output->SetRequestedRegion(largest);
    output->Allocate();

    // Upper edge of the valley bin, brought to the nearest whole intensity (halves upward).
    const double offset = std::floor((static_cast<double>(m_lmin[0]) - margin + 0.5) / scale + 0.5);
    // For margin 10, scale 0.5 and valley bin 40 the offset is 30.5 / 0.5 = 61, the distance above
    // the minimum at which the next bin starts.
    InputPixelType threshold;
    double limit;
    if constexpr (std::is_integral<InputPixelType>::value) {
        threshold =
            static_cast<InputPixelType>(static_cast<InputPixelType>(minimum) + static_cast<InputPixelType>(offset));
        limit = static_cast<double>(threshold);
    } else {
        // The comparison below uses this double value; GetThreshold() reports it rounded to the
        // pixel type.
        limit = minimum + offset;
        threshold = static_cast<InputPixelType>(limit);
    }

    OutputPixelType* out = output->GetBufferPointer();
    // NaN fails the comparison and becomes 0.
    for (std::size_t i = 0; i < pixelCount; ++i)
        out[i] = static_cast<double>(in[i]) > limit ? keptValue<OutputPixelType>(in[i]) : OutputPixelType(0);

    m_Threshold = threshold;
}

template <class TInputImage, class TOutputImage>
void BackgroundHistCutFilter<TInputImage, TOutputImage>::PrintSelf(std::ostream& os, itk::Indent indent) const
{
    Superclass::PrintSelf(os, indent);
    os << indent << "Threshold: " << static_cast<double>(m_Threshold) << std::endl;
    os << indent << "NBins: " << m_NBins << std::endl;
    os << indent << "MaxIter: " << m_MaxIter << std::endl;
    os << indent << "QuantileToCut: " << m_QuantileToCut << std::endl;
}

} // namespace qv

#endif
