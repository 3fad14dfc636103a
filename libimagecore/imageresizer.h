#ifndef QV_LIBIMAGECORE_IMAGERESIZER_H
#define QV_LIBIMAGECORE_IMAGERESIZER_H

#include <libimagecore/imagepixeltypes.h>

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
//   Int2Type<2>: bilinear with 8-bit weights (the top 8 bits of each fraction); a neighbour
//                of weight 0 is never read.
// img must be buffered whole; each target dimension must be at least 2 and each input
// dimension 1 … 65536, otherwise qv::ProcessingException "RESIZEBADSIZE".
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

} // namespace qv

#endif
