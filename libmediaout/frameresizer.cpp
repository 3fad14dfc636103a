/*
 * Brings frames of differing sizes to one fixed output size, either by centring them unscaled or
 * by scaling them linearly with their proportions kept and centring the result. Both ways end in
 * composeCentred, which fills the whole output buffer, margins included. The buffer belongs to the
 * resizer and is reused, so a returned pointer holds only until the next resize() or the resizer's
 * end. A frame already of the output size is handed back as the caller's own pointer, without a
 * copy.
 */
#include <libmediaout/frameresizer.h>

#include <libimagecore/imageresizer.h>

#include <libbasics/baseexception.h>
#include <libbasics/mathutil.h>

#include <algorithm>
#include <cstddef>

namespace qv {

namespace {

// Writes the w x h block centred into the W x H frame v, the margins at the fill value; an odd
// margin puts the extra row at the bottom and the extra column at the right.
template <class T>
void composeCentred(std::vector<T>& v, int W, int H, const T* block, int w, int h)
{
    const T fill = frameFillValue<T>();
    // The block must fit, w <= W and h <= H, or the margins turn negative. Example: W = 7 and w =
    // 4 give left = 1 and right = 2.
    const int top = (H - h) / 2;
    const int left = (W - w) / 2;
    const int right = W - left - w;
    T* out = v.data();
    out = std::fill_n(out, std::size_t(top) * W, fill);
    for (int y = 0; y < h; ++y) {
        out = std::fill_n(out, left, fill);
        out = std::copy_n(block + std::size_t(y) * w, w, out);
        out = std::fill_n(out, right, fill);
    }
    // The rows below the block are whatever is left of v, so the extra row of an odd margin needs
    // no count of its own.
    std::fill(out, v.data() + v.size(), fill);
}

} // namespace

template <class T>
PadFrameResizer<T>::PadFrameResizer(int width, int height)
    : FrameResizer(width, height), _v(std::size_t(width) * std::size_t(height), T(0))
{}

template <class T>
const void* PadFrameResizer<T>::resize(const void* data, int width, int height)
{
    if (width == _width && height == _height)
        return data;
    // The joiner never passes larger frames; a file changed under it must not overrun _v.
    if (width < 0 || height < 0 || width > _width || height > _height)
        throw IOFileException(QStringLiteral("Invalid input: no size info available"), SOFTWARE,
                              QStringLiteral("BADINPUT"));
    composeCentred(_v, _width, _height, static_cast<const T*>(data), width, height);
    return _v.data();
}

template <class T, int M>
LinearFrameResizer<T, M>::LinearFrameResizer(int width, int height)
    : FrameResizer(width, height), _v(std::size_t(width) * std::size_t(height), T(0)), _input(ImageType::New())
{}

template <class T, int M>
LinearFrameResizer<T, M>::~LinearFrameResizer()
{
    // Swapping with an empty vector frees the memory at once, which clear() would not. _input only
    // wraps the last frame's data, so releasing it leaves the caller's memory alone.
    std::vector<T>().swap(_v);
    _output = nullptr;
    _input = nullptr;
}

// The smaller of the two ratios is used for both sides, so the result fits. Example: 100 x 50 into
// 512 x 512 has ratios 5.12 and 10.24 and gives 512 x 256. Very flat frames keep at least 2 pixels
// a side, so 1000 x 1 into 100 x 100 gives 100 x 2; the output size is applied last and caps even
// that. Width and height must be positive, being divisors.
template <class T, int M>
void LinearFrameResizer<T, M>::scaledSize(int outWidth, int outHeight, int width, int height, int& nw, int& nh)
{
    const double rx = double(outWidth) / double(width);
    const double ry = double(outHeight) / double(height);
    const float f = static_cast<float>(rx <= ry ? rx : ry);
    nw = std::min(outWidth, std::max(2, iRound(double(width) * double(f))));
    nh = std::min(outHeight, std::max(2, iRound(double(height) * double(f))));
}

template <class T, int M>
const void* LinearFrameResizer<T, M>::resize(const void* data, int width, int height)
{
    if (width == _width && height == _height)
        return data;
    int nw = 0;
    int nh = 0;
    scaledSize(_width, _height, width, height, nw, nh);

    typename ImageType::RegionType region;
    typename ImageType::SizeType inSize;
    inSize[0] = itk::SizeValueType(width);
    inSize[1] = itk::SizeValueType(height);
    region.SetSize(inSize);
    // The region must describe the new frame before its data is attached, as the image object is
    // reused for frames of other sizes.
    _input->SetRegions(region);
    // Wrapped, not copied, never written: the caller keeps ownership.
    _input->GetPixelContainer()->SetImportPointer(const_cast<T*>(static_cast<const T*>(data)),
                                                  std::size_t(width) * std::size_t(height), false);
    // ITK decides by modification times whether a result is out of date, so the reused image is
    // marked as changed.
    _input->Modified();

    itk::Size<2> target;
    target[0] = itk::SizeValueType(nw);
    target[1] = itk::SizeValueType(nh);
    // The result is held in _output so that its pixels stay alive while composeCentred copies
    // them.
    _output = resizeImage<T, T, itk::LinearInterpolateImageFunction, Int2Type<M>,
                          ResizeTraits<T, itk::LinearInterpolateImageFunction, false>>(_input.GetPointer(), target);
    composeCentred(_v, _width, _height, _output->GetBufferPointer(), nw, nh);
    return _v.data();
}

// Every policy other than Pad gets the linear resizer, and M has an effect only there. The caller
// owns the returned object.
template <class T, int M>
FrameResizer* createFrameResizer(int width, int height, MovieJoiner::ResizingPolicy policy)
{
    if (policy == MovieJoiner::Pad)
        return new PadFrameResizer<T>(width, height);
    return new LinearFrameResizer<T, M>(width, height);
}

// The template bodies are defined here, so other sources can link only against the types listed
// below. A new pixel type needs a line in each of the three groups.
template class PadFrameResizer<std::uint8_t>;
template class PadFrameResizer<std::int8_t>;
template class PadFrameResizer<std::uint16_t>;
template class PadFrameResizer<std::int16_t>;
template class PadFrameResizer<std::uint32_t>;
template class PadFrameResizer<std::int32_t>;
template class PadFrameResizer<float>;
template class LinearFrameResizer<std::uint8_t>;
template class LinearFrameResizer<std::int8_t>;
template class LinearFrameResizer<std::uint16_t>;
template class LinearFrameResizer<std::int16_t>;
template class LinearFrameResizer<std::uint32_t>;
template class LinearFrameResizer<std::int32_t>;
// The 32-bit integer types exist a second time with M = 0, beside the default M.
template class LinearFrameResizer<std::uint32_t, 0>;
template class LinearFrameResizer<std::int32_t, 0>;
template class LinearFrameResizer<float>;

// Matches the linear list, M = 0 variants included, because the factory names LinearFrameResizer
// with the same T and M.
template FrameResizer* createFrameResizer<std::uint8_t>(int, int, MovieJoiner::ResizingPolicy);
template FrameResizer* createFrameResizer<std::int8_t>(int, int, MovieJoiner::ResizingPolicy);
template FrameResizer* createFrameResizer<std::uint16_t>(int, int, MovieJoiner::ResizingPolicy);
template FrameResizer* createFrameResizer<std::int16_t>(int, int, MovieJoiner::ResizingPolicy);
template FrameResizer* createFrameResizer<std::uint32_t>(int, int, MovieJoiner::ResizingPolicy);
template FrameResizer* createFrameResizer<std::int32_t>(int, int, MovieJoiner::ResizingPolicy);
template FrameResizer* createFrameResizer<std::uint32_t, 0>(int, int, MovieJoiner::ResizingPolicy);
template FrameResizer* createFrameResizer<std::int32_t, 0>(int, int, MovieJoiner::ResizingPolicy);
template FrameResizer* createFrameResizer<float>(int, int, MovieJoiner::ResizingPolicy);

} // namespace qv
