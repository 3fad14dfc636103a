/*
 * Measures each labelled fibre, compares it with an expected shape and area, and turns the result
 * into a global rate and a colour picture. Computing the confidence first refreshes sizes and
 * compactness, then flags the labels next to the background, and combines both with the configured
 * statistics. The picture step triggers that computation only if it has not yet run, then looks up
 * each pixel's label in the stored probabilities. All per-label vectors are therefore indexed by
 * label value and must come from the same label image.
 */
#ifndef QV_LIBPROBEFIT_CONFIDENCECALCULATOR_HXX
#define QV_LIBPROBEFIT_CONFIDENCECALCULATOR_HXX

#include <libprobefit/confidencecalculator.h>

#include <libimagecore/imageresizer.h>
#include <libprobefit/calibrationconfig.h>
#include <libprobefit/geocalibworkerstd.h>

#include <vnl/algo/vnl_svd.h>
#include <vnl/vnl_matrix.h>

#include <algorithm>

namespace qv {

namespace ConfidenceDetail {

// 8-neighbour offsets in visiting order: up-left, up, up-right, left, right, down-left,
// down, down-right.
inline void neighbourOffsets(std::ptrdiff_t w, std::ptrdiff_t (&off)[8])
{
    // Valid only around a pixel that is off the outer rows and columns. For w = 10 the offsets are
    // -11, -10, -9, -1, 1, 9, 10, 11.
    const std::ptrdiff_t o[8] = {-w - 1, -w, -w + 1, -1, 1, w - 1, w, w + 1};
    std::copy(o, o + 8, off);
}

} // namespace ConfidenceDetail

template <class TLabelImage>
ConfidenceCalculator<TLabelImage>::ConfidenceCalculator(LabelImageType* labels, const char* paramFile)
    : _labelImg(labels), _fiberConfidence(0.f), _confidenceComputed(false), _confImgCreated(false),
      _paramFile(paramFile ? paramFile : "")
{}

// A contact is one pixel paired with one different label among its eight neighbours, background
// included: a pixel of label 3 that touches 5 twice and 0 once adds 2. A 3 x 3 fibre surrounded by
// background has 8 contacts over 9 pixels, hence 64 / 9, about 7.1.
template <class TLabelImage>
void ConfidenceCalculator<TLabelImage>::compactness()
{
    const itk::Size<2> size = _labelImg->GetBufferedRegion().GetSize();
    const std::size_t w = size[0], h = size[1];
    const typename LabelImageType::PixelType* labels = _labelImg->GetBufferPointer();
    const typename LabelImageType::PixelType max =
        w * h > 0 ? *std::max_element(labels, labels + w * h) : typename LabelImageType::PixelType(0);
    const std::size_t n = static_cast<std::size_t>(max) + 1;

    _fiSize.resize(n, 0);
    _fiComp.resize(n, 0.0);
    // resize() zeroes only the entries it adds, so counts from an earlier run must be cleared
    // here.
    std::fill(_fiSize.begin(), _fiSize.end(), 0u);
    std::vector<std::uint32_t> contacts(n, 0), lastSeen(n, 0);

    std::ptrdiff_t off[8];
    ConfidenceDetail::neighbourOffsets(static_cast<std::ptrdiff_t>(w), off);
    // k stamps the pixel being visited, so that each other label counts once per pixel.
    std::uint32_t k = 0;
    // Writing y + 1 < h rather than y < h - 1 keeps the unsigned arithmetic from wrapping on an
    // empty image.
    for (std::size_t y = 1; y + 1 < h; ++y) {
        const typename LabelImageType::PixelType* p = labels + y * w + 1;
        for (std::size_t x = 1; x + 1 < w; ++x, ++p) {
            // Incremented before use, so the first stamp is 1 and the initial 0 in lastSeen means
            // not seen yet. Stamps spare clearing the table for every pixel.
            ++k;
            const auto l = *p;
            ++_fiSize[l];
            for (std::ptrdiff_t o : off) {
                const auto m = p[o];
                if (m != l && lastSeen[m] < k) {
                    ++contacts[l];
                    lastSeen[m] = k;
                }
            }
        }
    }
    for (std::size_t l = 1; l < n; ++l) {
        const std::uint32_t c2 = contacts[l] * contacts[l];
        _fiComp[l] = _fiSize[l] > 0 ? static_cast<double>(c2) / static_cast<double>(_fiSize[l]) : 0.0;
    }
}

// Works from the background outwards, marking whatever surrounds each background pixel. flags is
// cleared but never resized, so it must already cover the largest label.
template <class TLabelImage>
void ConfidenceCalculator<TLabelImage>::getFiberOnBorder(std::vector<std::uint8_t>& flags) const
{
    std::fill(flags.begin(), flags.end(), std::uint8_t(0));
    const itk::Size<2> size = _labelImg->GetBufferedRegion().GetSize();
    const std::size_t w = size[0], h = size[1];
    const typename LabelImageType::PixelType* labels = _labelImg->GetBufferPointer();
    std::ptrdiff_t off[8];
    ConfidenceDetail::neighbourOffsets(static_cast<std::ptrdiff_t>(w), off);
    for (std::size_t y = 1; y + 1 < h; ++y) {
        const typename LabelImageType::PixelType* p = labels + y * w + 1;
        for (std::size_t x = 1; x + 1 < w; ++x, ++p)
            if (*p == 0)
                for (std::ptrdiff_t o : off)
                    flags[p[o]] = 1;
    }
}

template <class TLabelImage>
void ConfidenceCalculator<TLabelImage>::computeFiberConfidence()
{
    compactness();
    const std::size_t n = _fiSize.size();

    // Labels without interior pixels have no features (see the class comment).
    std::uint32_t areaSum = 0, present = 0;
    for (std::size_t l = 1; l < n; ++l)
        if (_fiSize[l] > 0) {
            areaSum += _fiSize[l];
            ++present;
        }
    // The 0 is never used as a divisor: without any present fibre, the loop below skips every
    // label.
    const double meanArea = present > 0 ? static_cast<double>(areaSum) / static_cast<double>(present) : 0.0;

    _fiConf.assign(n, 0.0);
    std::vector<std::uint8_t> flags(n, 0);
    getFiberOnBorder(flags);

    const FiberConfidenceConfiguration& cfg = calibrationConfig().standard.fiber_confidence;
    vnl_matrix<double> c(2, 2);
    c(0, 0) = cfg.cov_matrix._value_c00;
    c(0, 1) = cfg.cov_matrix._value_c01;
    c(1, 0) = cfg.cov_matrix._value_c10;
    c(1, 1) = cfg.cov_matrix._value_c11;
    // Zero tolerance keeps every singular value; exact zeros drop out of the pseudo-inverse.
    const vnl_matrix<double> ci = vnl_svd<double>(c, 0.0).pinverse();
    const double m0 = cfg.mean_vector._value_m0, m1 = cfg.mean_vector._value_m1;
    const double chi2test = cfg._value_chi2test;

    std::size_t count = 0, good = 0;
    for (std::size_t l = 1; l < n; ++l) {
        if (_fiSize[l] == 0)
            continue;
        // The order of the two differences, compactness then relative area, must match that of the
        // configured mean and covariance.
        const double d0 = _fiComp[l] - m0;
        const double d1 = static_cast<double>(_fiSize[l]) / meanArea - m1;
        const double q = d0 * (ci(0, 0) * d0 + ci(0, 1) * d1) + d1 * (ci(1, 0) * d0 + ci(1, 1) * d1);
        // With first argument 1 the incomplete gamma function reduces to 1 - exp(-q/2); q = 2
        // gives about 0.63.
        _fiConf[l] = gammp(1.0, q / 2.0);
        // Fibres next to the background still get a probability, and so a colour, but stay out of
        // the rate.
        if (!flags[l]) {
            ++count;
            if (_fiConf[l] < chi2test)
                ++good;
        }
    }
    float rate = 0.f;
    if (count > 0) {
        // 9 good fibres out of 10 give 0.8; half or fewer give 0 after clamping.
        rate = static_cast<float>(2.0 * static_cast<double>(good) / static_cast<double>(count) - 1.0);
        rate = std::min(1.f, std::max(0.f, rate));
    }
    _fiberConfidence = rate;
    _confidenceComputed = true;
}

// Once the confidence is computed, later calls reuse it and rebuild only the picture. Replacing
// the label image therefore calls for computeFiberConfidence() first.
template <class TLabelImage>
void ConfidenceCalculator<TLabelImage>::createFiberConfidenceImage(const itk::Size<2>& size)
{
    if (!_confidenceComputed)
        computeFiberConfidence();

    typename LabelImageType::Pointer labels = _labelImg;
    // Nearest neighbour keeps every pixel an existing label; blended values would index the
    // probabilities of unrelated fibres.
    if (_labelImg->GetLargestPossibleRegion().GetSize() != size)
        labels = resizeImage<LabelPixelType, LabelPixelType, itk::NearestNeighborInterpolateImageFunction, Int2Type<1>,
                             ResizeTraits<LabelPixelType, itk::NearestNeighborInterpolateImageFunction, true>>(
            _labelImg.GetPointer(), size);

    const typename LabelImageType::RegionType region = labels->GetLargestPossibleRegion();
    _confImg = RGBImageType::New();
    _confImg->SetRegions(region);
    _confImg->Allocate();

    const typename LabelImageType::PixelType* in = labels->GetBufferPointer();
    RGBImageType::PixelType* out = _confImg->GetBufferPointer();
    for (std::size_t i = 0, count = region.GetNumberOfPixels(); i < count; ++i) {
        const double c = _fiConf[in[i]] * 255.0;
        // The two pieces meet at c = 250, where both give 196: green falls slowly from 255 to
        // there, then quickly to 0 at 255. Probability 0.5 gives c = 127.5, hence green 224 and
        // blue 127 after truncation.
        const double green = c < 250.0 ? 255.0 - 59.0 * c / 250.0 : (c - 255.0) * 196.0 / -5.0;
        out[i][0] = 255;
        out[i][1] = static_cast<unsigned char>(static_cast<int>(green));
        out[i][2] = static_cast<unsigned char>(static_cast<int>(255.0 - c));
    }
    _confImgCreated = true;
}

} // namespace qv

#endif
