#ifndef QV_LIBIMAGECORE_IMAGERESIZER_HXX
#define QV_LIBIMAGECORE_IMAGERESIZER_HXX

#include <libimagecore/imageresizer.h>

#include <cstdint>
#include <type_traits>

namespace qv {

namespace resizer {

// Refuses sizes the fixed-point steps cannot handle; returns the input size.
itk::Size<2> checkedInputSize(const itk::ImageBase<2>* img, const itk::Size<2>& size);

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

inline std::uint32_t step(itk::SizeValueType in, itk::SizeValueType out)
{
    return static_cast<std::uint32_t>(((in - 1) * 65536u) / (out - 1));
}

template <class TInPixel, class TOutPixel>
typename itk::Image<TOutPixel, 2>::Pointer resize(const itk::Image<TInPixel, 2>* img, const itk::Size<2>& size,
                                                  Int2Type<1>)
{
    const itk::Size<2> in = checkedInputSize(img, size);
    auto out = makeOutput<TOutPixel>(img, size);
    const std::uint32_t sx = step(in[0], size[0]);
    const std::uint32_t sy = step(in[1], size[1]);
    const TInPixel* src = img->GetBufferPointer();
    TOutPixel* dst = out->GetBufferPointer();
    const std::uint32_t ow = static_cast<std::uint32_t>(size[0]);
    const std::uint32_t oh = static_cast<std::uint32_t>(size[1]);
    for (std::uint32_t y = 0; y < oh; ++y) {
        const TInPixel* row = src + static_cast<std::size_t>((32768u + y * sy) >> 16) * in[0];
        for (std::uint32_t x = 0; x < ow; ++x)
            *dst++ = static_cast<TOutPixel>(row[(32768u + x * sx) >> 16]);
    }
    return out;
}

template <class TInPixel, class TOutPixel>
typename itk::Image<TOutPixel, 2>::Pointer resize(const itk::Image<TInPixel, 2>* img, const itk::Size<2>& size,
                                                  Int2Type<2>)
{
    static_assert(sizeof(TInPixel) <= 2 && std::is_integral<TInPixel>::value,
                  "8-bit weights serve 8- and 16-bit integer pixels");
    using Acc = typename std::conditional<std::is_signed<TInPixel>::value, std::int32_t, std::uint32_t>::type;
    const itk::Size<2> in = checkedInputSize(img, size);
    auto out = makeOutput<TOutPixel>(img, size);
    const std::uint32_t sx = step(in[0], size[0]);
    const std::uint32_t sy = step(in[1], size[1]);
    const TInPixel* src = img->GetBufferPointer();
    TOutPixel* dst = out->GetBufferPointer();
    const std::uint32_t ow = static_cast<std::uint32_t>(size[0]);
    const std::uint32_t oh = static_cast<std::uint32_t>(size[1]);
    for (std::uint32_t y = 0; y < oh; ++y) {
        const std::uint32_t fy = y * sy;
        const TInPixel* r0 = src + static_cast<std::size_t>(fy >> 16) * in[0];
        const Acc wy = static_cast<Acc>((fy >> 8) & 255u);
        const TInPixel* r1 = wy ? r0 + in[0] : r0;
        for (std::uint32_t x = 0; x < ow; ++x) {
            const std::uint32_t fx = x * sx;
            const std::uint32_t ix = fx >> 16;
            const Acc wx = static_cast<Acc>((fx >> 8) & 255u);
            Acc v;
            if (wx == 0 && wy == 0)
                v = r0[ix];
            else if (wy == 0)
                v = (r0[ix] * (256 - wx) + r0[ix + 1] * wx) >> 8;
            else if (wx == 0)
                v = (r0[ix] * (256 - wy) + r1[ix] * wy) >> 8;
            else
                v = ((r0[ix] * (256 - wx) + r0[ix + 1] * wx) * (256 - wy) +
                     (r1[ix] * (256 - wx) + r1[ix + 1] * wx) * wy) >>
                    16;
            *dst++ = static_cast<TOutPixel>(v);
        }
    }
    return out;
}

} // namespace resizer

template <class TInPixel, class TOutPixel, template <class, class> class TInterpolator, class TTag, class TTraits>
typename itk::Image<TOutPixel, 2>::Pointer resizeImage(const itk::Image<TInPixel, 2>* img, const itk::Size<2>& size,
                                                       TTag tag)
{
    return resizer::resize<TInPixel, TOutPixel>(img, size, tag);
}

} // namespace qv

#endif
