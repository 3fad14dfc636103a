/*
 * Turns the grey-level difference between a frame and a reference into a displacement per pixel,
 * then a median per line, then a mean and spread per frame. The first run differentiates the
 * reference and keeps the result; later runs divide by that kept derivative while reading pixels
 * and spacing from the current input 1, so another reference needs another filter. Sizes are
 * checked before any buffer is indexed.
 */
#ifndef QV_JITTERESTIMATIONFILTER_HXX
#define QV_JITTERESTIMATIONFILTER_HXX

#include <libimagecore/jitterestimationfilter.h>

#include <libbasics/processingexception.h>
#include <libimagecore/discrete5x5gaussianfilter.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv {

namespace jitter_detail {

[[noreturn]] inline void fail(const char* message)
{
    throw ProcessingException(QString::fromLatin1(message), IMPROCESS, QString(), QString(),
                              LocationInfo::locationUnavailable);
}

} // namespace jitter_detail

template <class TImage, class TPrecision>
JitterEstimationFilter<TImage, TPrecision>::JitterEstimationFilter()
{
    // The pipeline requires only the frame, so a missing reference gets as far as GenerateData,
    // which reports it itself.
    this->SetNumberOfRequiredInputs(1);
}

template <class TImage, class TPrecision>
void JitterEstimationFilter<TImage, TPrecision>::GenerateData()
{
    const InputImageType* frame = this->GetInput(0);
    if (!frame)
        jitter_detail::fail("No Input Image");
    // The base class hands input 1 back as a plain data object; an image of another type fails the
    // cast and is reported as missing.
    const InputImageType* reference = dynamic_cast<const InputImageType*>(this->itk::ProcessObject::GetInput(1));
    if (!reference)
        jitter_detail::fail("No Reference Image");

    // One flat index walks all the buffers below, so their sizes must agree, including that of the
    // derivative kept from the first run.
    const auto size = frame->GetBufferedRegion().GetSize();
    if (reference->GetBufferedRegion().GetSize() != size ||
        (m_MaskImage && m_MaskImage->GetBufferedRegion().GetSize() != size) ||
        (m_derived_ref_image && m_derived_ref_image->GetBufferedRegion().GetSize() != size))
        jitter_detail::fail("Frame, reference and mask must have the same size");

    const double sy = reference->GetSpacing()[1]; // micrometres per pixel
    if (!m_is_reference_set) {
        auto derivative = DerivativeImageType::New();
        derivative->SetRegions(reference->GetBufferedRegion());
        derivative->SetSpacing(reference->GetSpacing());
        derivative->SetOrigin(reference->GetOrigin());
        derivative->SetDirection(reference->GetDirection());
        derivative->Allocate();
        Discrete5x5GaussianFilter<typename InputImageType::PixelType, TPrecision> smoothing;
        smoothing.setMode(Discrete5x5GaussianY1stDerivative);
        // The smoothing filter takes sigma in pixels: 0.25 micrometres at 0.5 micrometres per
        // pixel gives 0.5.
        smoothing.setSigma(m_PixelSigma / sy);
        smoothing.filter(reference, derivative.GetPointer());
        // Keeps every later division finite.
        const TPrecision eps = std::numeric_limits<double>::epsilon();
        // Values near zero of either sign become +eps. On such a flat pixel a difference of 10
        // gives about 4.5e16 pixels, an outlier that the line median tolerates while such pixels
        // are few.
        TPrecision* d = derivative->GetBufferPointer();
        for (std::size_t i = 0, n = derivative->GetBufferedRegion().GetNumberOfPixels(); i < n; ++i)
            if (std::fabs(d[i]) < eps)
                d[i] = eps;
        m_derived_ref_image = derivative;
        // Set last, so that an error in the smoothing leaves the next run to compute the
        // derivative again.
        m_is_reference_set = true;
    }

    OutputImageType* output = this->GetOutput();
    const auto region = m_derived_ref_image->GetBufferedRegion();
    if (!output->GetBufferPointer() || output->GetBufferedRegion() != region) {
        output->SetRegions(region);
        output->SetSpacing(reference->GetSpacing());
        output->Allocate();
    }

    const auto* f = frame->GetBufferPointer();
    const auto* r = reference->GetBufferPointer();
    const TPrecision* d = m_derived_ref_image->GetBufferPointer();
    TPrecision* out = output->GetBufferPointer();
    const std::size_t w = size[0], h = size[1];
    // The signed difference keeps darker pixels negative: frame 100, reference 130 and derivative
    // 60 give -0.5 pixels.
    for (std::size_t i = 0, n = w * h; i < n; ++i)
        out[i] = static_cast<TPrecision>(static_cast<long>(f[i]) - static_cast<long>(r[i])) / d[i];

    // A line the mask leaves empty has no displacement; it stays out of the summary.
    const MaskPixelType* mask = m_MaskImage ? m_MaskImage->GetBufferPointer() : nullptr;
    m_PerLineUmJitters.assign(h, std::numeric_limits<double>::quiet_NaN());
    std::vector<TPrecision> line;
    line.reserve(w);
    double sum = 0, sumSq = 0;
    std::size_t lines = 0;
    for (std::size_t y = 0; y < h; ++y) {
        line.clear();
        for (std::size_t x = 0; x < w; ++x)
            if (!mask || mask[y * w + x] != 0)
                line.push_back(out[y * w + x]);
        if (line.empty())
            continue;
        // The upper middle value for an even count.
        const auto mid = line.begin() + line.size() / 2;
        // Four kept values 0.9, 0.1, 0.4, 0.2 have mid at offset 2 and give 0.4. Only the scratch
        // copy is reordered, not the output image.
        std::nth_element(line.begin(), mid, line.end());
        const double um = sy * static_cast<double>(*mid);
        m_PerLineUmJitters[y] = um;
        sum += um;
        sumSq += um * um;
        ++lines;
    }
    if (lines == 0)
        jitter_detail::fail("The mask keeps no pixel of the frame");
    // Line values 0.1 and 0.3 give mean 0.2, mean square 0.05, variance 0.05 - 0.04 = 0.01 and
    // deviation 0.1.
    m_MeanMuJitter = sum / lines;
    // Rounding may make the variance of equal values slightly negative.
    m_StdMuJitter = std::sqrt(std::max(0.0, sumSq / lines - m_MeanMuJitter * m_MeanMuJitter));
}

} // namespace qv

#endif
