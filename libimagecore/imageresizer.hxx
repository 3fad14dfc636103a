/*
 * Resizes a 2-D ITK image in one of three ways, picked at compile time by an Int2Type tag: 1 takes
 * the nearest pixel, 2 blends up to four neighbours with integer weights, 0 hands the work to
 * ITK's resample filter. Methods 1 and 2 walk the input with positions that carry 16 fractional
 * bits. For them checkedInputSize runs first, step then gives the distance between two samples,
 * and makeOutput supplies the buffer that they fill row by row. The first output pixel sits on the
 * first input pixel, and the last one aims at the last.
 */
#ifndef QV_LIBIMAGECORE_IMAGERESIZER_HXX
#define QV_LIBIMAGECORE_IMAGERESIZER_HXX

#include <libimagecore/imageresizer.h>

#include <itkResampleImageFilter.h>
#include <itkScaleTransform.h>

#include <cstdint>
#include <type_traits>
#include <vector>

namespace qv {

namespace resizer {

// Refuses sizes the fixed-point steps cannot handle; returns the input size.
itk::Size<2> checkedInputSize(const itk::ImageBase<2>* img, const itk::Size<2>& size);

// The region starts at index 0 and the spacing is the input's, not rescaled to the new size.
// Allocate leaves the pixels undefined, which is enough because the callers write each of them.
template <class TOutPixel>
typename itk::Image<TOutPixel, 2>::Pointer makeOutput(const itk::ImageBase<2>* img, const itk::Size<2>& size)
{
    using OutputImageType = itk::Image<TOutPixel, 2>;
    typename OutputImageType::Pointer out = OutputImageType::New();
    typename OutputImageType::RegionType region;
    region.SetSize(size);
    out->SetRegions(region);
    out->SetSpacing(img->GetSpacing());
    out->Allocate();
    return out;
}

// Distance between two samples in 1/65536 of an input pixel, rounded down: 4 pixels to 3 gives 3 ·
// 65536 / 2 = 98304, that is 1.5. Rounding down keeps (out − 1) · step at or below (in − 1) ·
// 65536, so the last sample cannot pass the last input pixel.
inline std::uint32_t step(itk::SizeValueType in, itk::SizeValueType out)
{
    return static_cast<std::uint32_t>(((in - 1) * 65536u) / (out - 1));
}

template <class TInPixel, class TOutPixel>
typename itk::Image<TOutPixel, 2>::Pointer resize(const itk::Image<TInPixel, 2>* img, const itk::Size<2>& size,
                                                  Int2Type<1>)
{
    // Has to precede step, which divides by out − 1 and so cannot take an output side of 1.
    const itk::Size<2> in = checkedInputSize(img, size);
    auto out = makeOutput<TOutPixel>(img, size);
    const std::uint32_t sx = step(in[0], size[0]);
    const std::uint32_t sy = step(in[1], size[1]);
    const TInPixel* src = img->GetBufferPointer();
    TOutPixel* dst = out->GetBufferPointer();
    const std::uint32_t ow = static_cast<std::uint32_t>(size[0]);
    const std::uint32_t oh = static_cast<std::uint32_t>(size[1]);
    for (std::uint32_t y = 0; y < oh; ++y) {
        // Adding 32768, half a pixel, before the shift rounds to the nearest row, halves upwards:
        // with a step of 98304, rows 0, 1, 2 read input rows 0, 2, 3. The sum fits 32 bits for
        // input sides up to 65536. The row stride is in[0], so the buffer must hold rows of just
        // that width.
        const TInPixel* row = src + static_cast<std::size_t>((32768u + y * sy) >> 16) * in[0];
        for (std::uint32_t x = 0; x < ow; ++x)
            *dst++ = static_cast<TOutPixel>(row[(32768u + x * sx) >> 16]);
    }
    return out;
}

// Weights of method 2: 8-bit weights in 32-bit arithmetic for 8- and 16-bit pixels (the largest
// product, 65535 · 256 · 256, fits), 16-bit weights in 64-bit arithmetic for 32-bit pixels.
template <class TPixel>
struct BilinearWeights
{
    static_assert(std::is_integral<TPixel>::value && sizeof(TPixel) <= 4, "integer pixels of 8, 16 or 32 bits");
    static constexpr bool wide = sizeof(TPixel) == 4;
    using Narrow = typename std::conditional<std::is_signed<TPixel>::value, std::int32_t, std::uint32_t>::type;
    using Wide = typename std::conditional<std::is_signed<TPixel>::value, std::int64_t, std::uint64_t>::type;
    using Acc = typename std::conditional<wide, Wide, Narrow>::type;
    static constexpr unsigned shift = wide ? 16 : 8;
    static constexpr Acc unit = Acc(1) << shift;
    // Takes the fraction of a position as a weight from 0 to unit − 1. For position 98304 (1.5)
    // the narrow form gives (98304 >> 8) & 255 = 128 of 256, the wide form 32768 of 65536.
    static Acc weight(std::uint32_t f) { return static_cast<Acc>(wide ? (f & 65535u) : ((f >> 8) & 255u)); }
};

template <class TInPixel, class TOutPixel>
typename itk::Image<TOutPixel, 2>::Pointer resize(const itk::Image<TInPixel, 2>* img, const itk::Size<2>& size,
                                                  Int2Type<2>)
{
    using W = BilinearWeights<TInPixel>;
    using Acc = typename W::Acc;
    constexpr Acc U = W::unit;
    constexpr unsigned S = W::shift;
    const itk::Size<2> in = checkedInputSize(img, size);
    auto out = makeOutput<TOutPixel>(img, size);
    const std::uint32_t sx = step(in[0], size[0]);
    const std::uint32_t sy = step(in[1], size[1]);
    const TInPixel* src = img->GetBufferPointer();
    TOutPixel* dst = out->GetBufferPointer();
    const std::uint32_t ow = static_cast<std::uint32_t>(size[0]);
    const std::uint32_t oh = static_cast<std::uint32_t>(size[1]);
    // Columns repeat on every row: source index, right neighbour and weight are computed once.
    // A neighbour of weight 0 is clamped into the image, so no read leaves it; its product is 0,
    // and (h · U) >> 2S = h >> S makes the one formula exact for every weight pattern.
    std::vector<std::uint32_t> cols(ow);
    std::vector<std::uint32_t> nexts(ow);
    std::vector<Acc> wxs(ow);
    for (std::uint32_t x = 0; x < ow; ++x) {
        // A step rounded down can stop just short of the last column: 3 pixels to 4 has step
        // 43690, so x = 3 lands on 131070, index 1 with narrow weight 255. Its neighbour is then
        // column 2, still inside the row.
        cols[x] = (x * sx) >> 16;
        wxs[x] = W::weight(x * sx);
        nexts[x] = wxs[x] ? cols[x] + 1 : cols[x];
    }
    for (std::uint32_t y = 0; y < oh; ++y) {
        const std::uint32_t fy = y * sy;
        const TInPixel* r0 = src + static_cast<std::size_t>(fy >> 16) * in[0];
        const Acc wy = W::weight(fy);
        const TInPixel* r1 = wy ? r0 + in[0] : r0;
        // On such a row one blend along x is enough, so the sum carries a single factor U and is
        // shifted by S, not 2S. When the height does not change, the step is 65536 and each row
        // takes this path.
        if (wy == 0) {
            for (std::uint32_t x = 0; x < ow; ++x) {
                const Acc wx = wxs[x];
                *dst++ = static_cast<TOutPixel>((Acc(r0[cols[x]]) * (U - wx) + Acc(r0[nexts[x]]) * wx) >> S);
            }
            continue;
        }
        for (std::uint32_t x = 0; x < ow; ++x) {
            const std::uint32_t ix = cols[x];
            const std::uint32_t jx = nexts[x];
            const Acc wx = wxs[x];
            // Both sums keep their factor U, so precision is lost in the final shift alone. With U
            // = 256, pixels 10 and 20 above, 30 and 40 below, wx = 128 and wy = 64: top = 3840,
            // bottom = 8960, and (3840 · 192 + 8960 · 64) >> 16 = 20.
            const Acc top = Acc(r0[ix]) * (U - wx) + Acc(r0[jx]) * wx;
            const Acc bottom = Acc(r1[ix]) * (U - wx) + Acc(r1[jx]) * wx;
            *dst++ = static_cast<TOutPixel>((top * (U - wy) + bottom * wy) >> (2 * S));
        }
    }
    return out;
}

// Resampling through ITK: output pixel (x, y) is the linear interpolation of img at continuous
// index (x · (iw − 1) / (ow − 1), y · (ih − 1) / (oh − 1)), so corners map onto corners; points
// outside img (none for an input of origin 0) get 0.
template <class TInPixel, class TOutPixel>
typename itk::Image<TOutPixel, 2>::Pointer resize(const itk::Image<TInPixel, 2>* img, const itk::Size<2>& size,
                                                  Int2Type<0>)
{
    using InputImageType = itk::Image<TInPixel, 2>;
    using OutputImageType = itk::Image<TOutPixel, 2>;
    const itk::Size<2> in = img->GetRequestedRegion().GetSize();
    auto transform = itk::ScaleTransform<double, 2>::New();
    typename itk::ScaleTransform<double, 2>::ScaleType scale;
    // The tiny term keeps the divisor above zero for an output side of 1, where the single sample
    // at 0 maps to 0 whatever the scale. For larger sides it changes the scale by a negligible
    // amount.
    for (unsigned int d = 0; d < 2; ++d)
        scale[d] = (double(in[d]) - 1.0) / (double(size[d]) - 1.0 + 1e-12);
    transform->SetScale(scale);
    auto filter = itk::ResampleImageFilter<InputImageType, OutputImageType, double>::New();
    filter->SetTransform(transform);
    filter->SetInterpolator(itk::LinearInterpolateImageFunction<InputImageType, double>::New());
    filter->SetOutputSpacing(img->GetSpacing());
    typename OutputImageType::PointType origin;
    origin.Fill(0.0);
    filter->SetOutputOrigin(origin);
    filter->SetSize(size);
    filter->SetDefaultPixelValue(0);
    filter->SetInput(img);
    filter->Update();
    typename OutputImageType::Pointer out = filter->GetOutput();
    // Cuts the image loose from the local filter, so a later update of the result does not run the
    // resampling again.
    out->DisconnectPipeline();
    return out;
}

} // namespace resizer

// The type of tag selects the overload, so the choice costs nothing at run time and a tag without
// a matching overload does not compile.
template <class TInPixel, class TOutPixel, template <class, class> class TInterpolator, class TTag, class TTraits>
typename itk::Image<TOutPixel, 2>::Pointer resizeImage(const itk::Image<TInPixel, 2>* img, const itk::Size<2>& size,
                                                       TTag tag)
{
    return resizer::resize<TInPixel, TOutPixel>(img, size, tag);
}

} // namespace qv

#endif
