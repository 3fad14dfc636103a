/*
 * Decides whether an image region holds enough content to be worth matching; ok() returns true for
 * a usable region. One test counts dark pixels against a share of the region's area, the other
 * compares the region's mean with a mean and deviation measured beforehand. makeBadBlockDetector
 * picks the test and, for the second, takes those figures once from a window in the middle of the
 * image. Pixels are read straight from the buffer, so regions must lie inside the buffered region.
 */
#ifndef QV_BADBLOCKDETECTOR_HXX
#define QV_BADBLOCKDETECTOR_HXX

#include <libimagecore/badblockdetector.h>

#include <algorithm>
#include <cmath>

namespace qv {

namespace badblock_detail {

// First pixel of the region's row y in the image's buffer.
template <class TImage>
const typename TImage::PixelType* row(const TImage* image, const itk::ImageRegion<2u>& region, itk::IndexValueType y)
{
    const auto& buffered = image->GetBufferedRegion();
    const itk::SizeValueType width = buffered.GetSize(0);
    // Both steps are relative to the buffered region's start, since its first pixel need not have
    // index (0, 0).
    return image->GetBufferPointer() + (y - buffered.GetIndex(1)) * static_cast<itk::OffsetValueType>(width) +
           (region.GetIndex(0) - buffered.GetIndex(0));
}

} // namespace badblock_detail

template <class TPixel>
bool ZeroBackgroundBadBlockDetector<TPixel>::ok(const ImageType* image, const RegionType& region) const
{
    const itk::SizeValueType w = region.GetSize(0), h = region.GetSize(1);
    // Largest dark count still accepted: a 10 x 10 region with proportion 0.25 gives 25, so 25
    // dark pixels pass and 26 do not.
    const double c = static_cast<double>(w * h) * _blackProportionThreshold;
    const double limit = std::ceil(c);
    itk::SizeValueType count = 0;
    for (itk::SizeValueType y = 0; y < h; ++y) {
        const TPixel* p = badblock_detail::row(image, region, region.GetIndex(1) + static_cast<itk::IndexValueType>(y));
        for (itk::SizeValueType x = 0; x < w; ++x)
            if (p[x] <= _blackThreshold)
                ++count;
        // Leaving early cannot change the answer, because a count above the rounded-up limit is
        // above c too.
        if (static_cast<double>(count) > limit)
            break;
    }
    return c >= static_cast<double>(count);
}

template <class TPixel>
bool AnyBackgroundBadBlockDetector<TPixel>::ok(const ImageType* image, const RegionType& region) const
{
    const itk::SizeValueType w = region.GetSize(0), h = region.GetSize(1);
    long double sum = 0;
    for (itk::SizeValueType y = 0; y < h; ++y) {
        const TPixel* p = badblock_detail::row(image, region, region.GetIndex(1) + static_cast<itk::IndexValueType>(y));
        for (itk::SizeValueType x = 0; x < w; ++x)
            sum += p[x];
    }
    const double m = static_cast<double>(sum / static_cast<long double>(w * h));
    // Accepts a region whose mean lies above _mean minus the scaled deviation: with mean 100,
    // deviation 20 and proportion 0.5 it must exceed 90. An empty region has a NaN mean and is
    // refused.
    return _blackProportionThreshold * _std > _mean - m;
}

template <class TPixel>
std::unique_ptr<BadBlockDetector<TPixel>> makeBadBlockDetector(const itk::Image<TPixel, 2u>* image,
                                                               bool zeroBackgroundDetection, float proportion)
{
    // The image is not read on this path.
    if (zeroBackgroundDetection)
        return std::unique_ptr<BadBlockDetector<TPixel>>(
            new ZeroBackgroundBadBlockDetector<TPixel>(proportion, static_cast<TPixel>(1e-5)));

    const auto largest = image->GetLargestPossibleRegion();
    const itk::IndexValueType X = largest.GetIndex(0), Y = largest.GetIndex(1);
    const itk::SizeValueType wd = largest.GetSize(0), ht = largest.GetSize(1);
    const itk::SizeValueType w = wd / 3;
    // A window a third of the width on each side, cut to the image's height: 900 x 200 pixels give
    // a 300 x 200 window starting at (300, 0).
    const itk::SizeValueType h = ht < wd / 3 ? ht : wd / 3;
    itk::ImageRegion<2u> window;
    window.SetIndex(0, X + static_cast<itk::IndexValueType>(wd / 2) - static_cast<itk::IndexValueType>(w / 2));
    window.SetIndex(1, Y + static_cast<itk::IndexValueType>(ht / 2) - static_cast<itk::IndexValueType>(h / 2));
    window.SetSize(0, w);
    window.SetSize(1, h);
    long double sum = 0, sumSq = 0;
    for (itk::SizeValueType y = 0; y < h; ++y) {
        const TPixel* p = badblock_detail::row(image, window, window.GetIndex(1) + static_cast<itk::IndexValueType>(y));
        for (itk::SizeValueType x = 0; x < w; ++x) {
            sum += p[x];
            sumSq += static_cast<long double>(p[x]) * p[x];
        }
    }
    // An empty window (image under 3 pixels wide) gives a NaN mean, which refuses every
    // region; rounding may make the variance of a constant window slightly negative.
    const long double n = static_cast<long double>(w * h);
    const double mean = static_cast<double>(sum / n);
    const double std = std::sqrt(std::max(0.0, static_cast<double>(sumSq / n) - mean * mean));
    return std::unique_ptr<BadBlockDetector<TPixel>>(new AnyBackgroundBadBlockDetector<TPixel>(proportion, mean, std));
}

} // namespace qv

#endif
