/*
 * Compiles the resizeImage variants that the header declares extern, and defines the size check
 * for the fixed-point methods. The template bodies come from the included .hxx, so code that
 * includes just the header links against these instances. A new combination of pixel type,
 * interpolator and tag needs a declaration there and a matching line here.
 */
#include <libimagecore/imageresizer.hxx>

#include <libbasics/processingexception.h>
#include <libjournal/logthrow.h>

namespace qv {

namespace resizer {

// Validates a resize and returns the input size. A target side of at least 2 keeps the divisor out
// - 1 of the step from being 0: going from 5 to 9 pixels gives 4 * 65536 / 8 = 32768, half a pixel
// per step. With at most 65536 input pixels, the last position is 65535 * 65536 = 4294901760,
// which still fits in 32 unsigned bits, even with 32768 added for rounding.
itk::Size<2> checkedInputSize(const itk::ImageBase<2>* img, const itk::Size<2>& size)
{
    const itk::ImageRegion<2> whole = img->GetLargestPossibleRegion();
    const itk::Size<2> in = whole.GetSize();
    // Regions compare by index and size, so an image with only a part in memory is refused before
    // any pixel is read.
    bool ok = img->GetBufferedRegion() == whole;
    for (unsigned int d = 0; d < 2; ++d)
        ok = ok && size[d] >= 2 && in[d] >= 1 && in[d] <= 65536;
    if (!ok)
        QV_THROW(ProcessingException, Logger::logger("processing.imageresizer"), IMPROCESS,
                 QString::fromLatin1("RESIZEBADSIZE"),
                 QString::fromLatin1("Cannot resize a %1 x %2 image to %3 x %4")
                     .arg(in[0])
                     .arg(in[1])
                     .arg(size[0])
                     .arg(size[1]),
                 QString());
    return in;
}

} // namespace resizer

// Labels are identities and must not be blended: the average of labels 2 and 6 would be 4, a
// different fibre.
template itk::Image<LabelPixelType, 2>::Pointer resizeImage<
    LabelPixelType, LabelPixelType, itk::NearestNeighborInterpolateImageFunction, Int2Type<1>,
    ResizeTraits<LabelPixelType, itk::NearestNeighborInterpolateImageFunction, true>>(
    const itk::Image<LabelPixelType, 2>*, const itk::Size<2>&, Int2Type<1>);

// The 8-bit weights of the four neighbours sum to 65536, so the largest 16-bit result, 65535 *
// 65536, fits in unsigned 32-bit arithmetic.
template itk::Image<RawPixelType, 2>::Pointer resizeImage<
    RawPixelType, RawPixelType, itk::LinearInterpolateImageFunction, Int2Type<2>,
    ResizeTraits<RawPixelType, itk::LinearInterpolateImageFunction, false>>(const itk::Image<RawPixelType, 2>*,
                                                                            const itk::Size<2>&, Int2Type<2>);

template itk::Image<std::uint8_t, 2>::Pointer resizeImage<
    std::uint8_t, std::uint8_t, itk::LinearInterpolateImageFunction, Int2Type<2>,
    ResizeTraits<std::uint8_t, itk::LinearInterpolateImageFunction, false>>(const itk::Image<std::uint8_t, 2>*,
                                                                            const itk::Size<2>&, Int2Type<2>);
template itk::Image<std::int8_t, 2>::Pointer resizeImage<
    std::int8_t, std::int8_t, itk::LinearInterpolateImageFunction, Int2Type<2>,
    ResizeTraits<std::int8_t, itk::LinearInterpolateImageFunction, false>>(const itk::Image<std::int8_t, 2>*,
                                                                           const itk::Size<2>&, Int2Type<2>);
template itk::Image<std::int16_t, 2>::Pointer resizeImage<
    std::int16_t, std::int16_t, itk::LinearInterpolateImageFunction, Int2Type<2>,
    ResizeTraits<std::int16_t, itk::LinearInterpolateImageFunction, false>>(const itk::Image<std::int16_t, 2>*,
                                                                            const itk::Size<2>&, Int2Type<2>);
// With 16-bit weights the sum of weights is 2^32, so a 32-bit pixel needs the 64-bit path.
template itk::Image<std::uint32_t, 2>::Pointer resizeImage<
    std::uint32_t, std::uint32_t, itk::LinearInterpolateImageFunction, Int2Type<2>,
    ResizeTraits<std::uint32_t, itk::LinearInterpolateImageFunction, false>>(const itk::Image<std::uint32_t, 2>*,
                                                                             const itk::Size<2>&, Int2Type<2>);
template itk::Image<std::int32_t, 2>::Pointer resizeImage<
    std::int32_t, std::int32_t, itk::LinearInterpolateImageFunction, Int2Type<2>,
    ResizeTraits<std::int32_t, itk::LinearInterpolateImageFunction, false>>(const itk::Image<std::int32_t, 2>*,
                                                                            const itk::Size<2>&, Int2Type<2>);
template itk::Image<float, 2>::Pointer resizeImage<float, float, itk::LinearInterpolateImageFunction, Int2Type<0>,
                                                   ResizeTraits<float, itk::LinearInterpolateImageFunction, false>>(
    const itk::Image<float, 2>*, const itk::Size<2>&, Int2Type<0>);
// The 32-bit integer types appear again with Int2Type<0>. The tag is part of the signature, so
// both methods coexist and the caller selects one by the tag type it passes.
template itk::Image<std::int32_t, 2>::Pointer resizeImage<
    std::int32_t, std::int32_t, itk::LinearInterpolateImageFunction, Int2Type<0>,
    ResizeTraits<std::int32_t, itk::LinearInterpolateImageFunction, false>>(const itk::Image<std::int32_t, 2>*,
                                                                            const itk::Size<2>&, Int2Type<0>);
template itk::Image<std::uint32_t, 2>::Pointer resizeImage<
    std::uint32_t, std::uint32_t, itk::LinearInterpolateImageFunction, Int2Type<0>,
    ResizeTraits<std::uint32_t, itk::LinearInterpolateImageFunction, false>>(const itk::Image<std::uint32_t, 2>*,
                                                                             const itk::Size<2>&, Int2Type<0>);

} // namespace qv
