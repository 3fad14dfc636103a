#ifndef QV_LIBIMAGECORE_IMAGERESIZER_H
#define QV_LIBIMAGECORE_IMAGERESIZER_H

#include <libimagecore/imagepixeltypes.h>

#include <cstdint>

#include <itkImage.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkNearestNeighborInterpolateImageFunction.h>
#include <itkSize.h>

namespace qv {

// Compile-time choice of a resizing method.
template <int N>
struct Int2Type
{
    enum
    {
        value = N
    };
};

// Empty selector naming an instance: pixel type, interpolator and flag (true for the
// nearest-neighbour label instance, false for the linear ones).
template <class T, template <class, class> class TInterpolator, bool VFlag>
struct ResizeTraits
{};

// A new image of exactly `size` holding img scaled to it; img is not modified. The output
// has region index (0, 0), origin 0 and img's spacing (not rescaled). Positions are 16.16
// fixed point with steps ((in − 1) · 65536) / (out − 1), so first and last pixels map onto
// first and last pixels.
//   Int2Type<1>: nearest neighbour, halves rounding up (the position plus 32768).
//   Int2Type<2>: bilinear in fixed point; a neighbour of weight 0 is never read. 8- and 16-bit
//                pixels: 8-bit weights (the top 8 bits of each fraction), 32-bit arithmetic;
//                32-bit pixels: 16-bit weights, 64-bit arithmetic. Signed sums are shifted
//                arithmetically (toward minus infinity).
// For these two, img must be buffered whole, each target dimension at least 2 and each input
// dimension 1 … 65536, otherwise qv::ProcessingException "RESIZEBADSIZE".
//   Int2Type<0>: ITK's resampler with linear interpolation over img's requested region, scale
//                (in − 1) / (out − 1 + 1e-12) per axis; ITK's exceptions pass through.
template <class TInPixel, class TOutPixel, template <class, class> class TInterpolator, class TTag, class TTraits>
typename itk::Image<TOutPixel, 2>::Pointer resizeImage(const itk::Image<TInPixel, 2>* img, const itk::Size<2>& size,
                                                       TTag tag = TTag());

extern template itk::Image<LabelPixelType, 2>::Pointer resizeImage<
    LabelPixelType, LabelPixelType, itk::NearestNeighborInterpolateImageFunction, Int2Type<1>,
    ResizeTraits<LabelPixelType, itk::NearestNeighborInterpolateImageFunction, true>>(
    const itk::Image<LabelPixelType, 2>*, const itk::Size<2>&, Int2Type<1>);

extern template itk::Image<RawPixelType, 2>::Pointer resizeImage<
    RawPixelType, RawPixelType, itk::LinearInterpolateImageFunction, Int2Type<2>,
    ResizeTraits<RawPixelType, itk::LinearInterpolateImageFunction, false>>(const itk::Image<RawPixelType, 2>*,
                                                                            const itk::Size<2>&, Int2Type<2>);

// The linear frame resizers: method 2 for the integer types, method 0 for float and the
// 32-bit "long" movie types.
extern template itk::Image<std::uint8_t, 2>::Pointer resizeImage<
    std::uint8_t, std::uint8_t, itk::LinearInterpolateImageFunction, Int2Type<2>,
    ResizeTraits<std::uint8_t, itk::LinearInterpolateImageFunction, false>>(const itk::Image<std::uint8_t, 2>*,
                                                                            const itk::Size<2>&, Int2Type<2>);

extern template itk::Image<std::int8_t, 2>::Pointer resizeImage<
    std::int8_t, std::int8_t, itk::LinearInterpolateImageFunction, Int2Type<2>,
    ResizeTraits<std::int8_t, itk::LinearInterpolateImageFunction, false>>(const itk::Image<std::int8_t, 2>*,
                                                                           const itk::Size<2>&, Int2Type<2>);

extern template itk::Image<std::int16_t, 2>::Pointer resizeImage<
    std::int16_t, std::int16_t, itk::LinearInterpolateImageFunction, Int2Type<2>,
    ResizeTraits<std::int16_t, itk::LinearInterpolateImageFunction, false>>(const itk::Image<std::int16_t, 2>*,
                                                                            const itk::Size<2>&, Int2Type<2>);

extern template itk::Image<std::uint32_t, 2>::Pointer resizeImage<
    std::uint32_t, std::uint32_t, itk::LinearInterpolateImageFunction, Int2Type<2>,
    ResizeTraits<std::uint32_t, itk::LinearInterpolateImageFunction, false>>(const itk::Image<std::uint32_t, 2>*,
                                                                             const itk::Size<2>&, Int2Type<2>);

extern template itk::Image<std::int32_t, 2>::Pointer resizeImage<
    std::int32_t, std::int32_t, itk::LinearInterpolateImageFunction, Int2Type<2>,
    ResizeTraits<std::int32_t, itk::LinearInterpolateImageFunction, false>>(const itk::Image<std::int32_t, 2>*,
                                                                            const itk::Size<2>&, Int2Type<2>);

extern template itk::Image<float, 2>::Pointer resizeImage<
    float, float, itk::LinearInterpolateImageFunction, Int2Type<0>,
    ResizeTraits<float, itk::LinearInterpolateImageFunction, false>>(const itk::Image<float, 2>*, const itk::Size<2>&,
                                                                     Int2Type<0>);

extern template itk::Image<std::int32_t, 2>::Pointer resizeImage<
    std::int32_t, std::int32_t, itk::LinearInterpolateImageFunction, Int2Type<0>,
    ResizeTraits<std::int32_t, itk::LinearInterpolateImageFunction, false>>(const itk::Image<std::int32_t, 2>*,
                                                                            const itk::Size<2>&, Int2Type<0>);

extern template itk::Image<std::uint32_t, 2>::Pointer resizeImage<
    std::uint32_t, std::uint32_t, itk::LinearInterpolateImageFunction, Int2Type<0>,
    ResizeTraits<std::uint32_t, itk::LinearInterpolateImageFunction, false>>(const itk::Image<std::uint32_t, 2>*,
                                                                             const itk::Size<2>&, Int2Type<0>);

} // namespace qv

#endif
