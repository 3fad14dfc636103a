#ifndef QV_LIBMEDIAOUT_FRAMERESIZER_H
#define QV_LIBMEDIAOUT_FRAMERESIZER_H

// Frame resizers of the movie joiner: they fit frames of any size into the joined movie's frame.

#include <libmediaout/moviejoiner.h>

#include <itkImage.h>

#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace qv {

// Fits frames into a fixed output frame of _width x _height pixels. Frames are rows without
// gaps. The pointer resize returns is the caller's frame when it already has the output size,
// else the resizer's own buffer, valid until the next resize or the resizer's destruction.
// One thread at a time.
class FrameResizer
{
public:
    FrameResizer(int width, int height) : _width(width), _height(height) {}
    virtual ~FrameResizer() = default;
    FrameResizer(const FrameResizer&) = delete;
    FrameResizer& operator=(const FrameResizer&) = delete;

    virtual const void* resize(const void* data, int width, int height) = 0;

    int width() const { return _width; }
    int height() const { return _height; }

protected:
    int _width;
    int _height;
};

// Value of the margins: the type's smallest value by its numeric limits (the smallest positive
// normal number for float).
template <class T>
constexpr T frameFillValue()
{
    return std::numeric_limits<T>::min();
}

// Centres frames no larger than the output frame, unscaled, in fill-valued margins.
template <class T>
class PadFrameResizer : public FrameResizer
{
public:
    PadFrameResizer(int width, int height);
    const void* resize(const void* data, int width, int height) override;

private:
    std::vector<T> _v;
};

// Linear method of qv::resizeImage per pixel type: fixed point (2) for 8-, 16- and 32-bit
// integers, ITK's resampler (0) for float.
template <class T>
constexpr int defaultLinearMethod()
{
    return std::is_floating_point<T>::value ? 0 : 2;
}

// Scales frames with their aspect ratio kept until they touch the output frame (each side at
// least 2), then centres them in fill-valued margins. M selects the qv::resizeImage method:
// the 32-bit "long" movie types use method 0 on the same C++ types as method 2's "int" ones.
template <class T, int M = defaultLinearMethod<T>()>
class LinearFrameResizer : public FrameResizer
{
public:
    using ImageType = itk::Image<T, 2>;

    LinearFrameResizer(int width, int height);
    ~LinearFrameResizer() override;
    const void* resize(const void* data, int width, int height) override;

    // Size of the scaled frame for an input of width x height.
    static void scaledSize(int outWidth, int outHeight, int width, int height, int& nw, int& nh);

private:
    std::vector<T> _v;
    typename ImageType::Pointer _output;
    typename ImageType::Pointer _input;
};

// A new resizer owned by the caller: PadFrameResizer<T> for Pad, LinearFrameResizer<T, M>
// otherwise.
template <class T, int M = defaultLinearMethod<T>()>
FrameResizer* createFrameResizer(int width, int height, MovieJoiner::ResizingPolicy policy);

extern template class PadFrameResizer<std::uint8_t>;
extern template class PadFrameResizer<std::int8_t>;
extern template class PadFrameResizer<std::uint16_t>;
extern template class PadFrameResizer<std::int16_t>;
extern template class PadFrameResizer<std::uint32_t>;
extern template class PadFrameResizer<std::int32_t>;
extern template class PadFrameResizer<float>;
extern template class LinearFrameResizer<std::uint8_t>;
extern template class LinearFrameResizer<std::int8_t>;
extern template class LinearFrameResizer<std::uint16_t>;
extern template class LinearFrameResizer<std::int16_t>;
extern template class LinearFrameResizer<std::uint32_t>;
extern template class LinearFrameResizer<std::int32_t>;
extern template class LinearFrameResizer<std::uint32_t, 0>;
extern template class LinearFrameResizer<std::int32_t, 0>;
extern template class LinearFrameResizer<float>;
extern template FrameResizer* createFrameResizer<std::uint8_t>(int, int, MovieJoiner::ResizingPolicy);
extern template FrameResizer* createFrameResizer<std::int8_t>(int, int, MovieJoiner::ResizingPolicy);
extern template FrameResizer* createFrameResizer<std::uint16_t>(int, int, MovieJoiner::ResizingPolicy);
extern template FrameResizer* createFrameResizer<std::int16_t>(int, int, MovieJoiner::ResizingPolicy);
extern template FrameResizer* createFrameResizer<std::uint32_t>(int, int, MovieJoiner::ResizingPolicy);
extern template FrameResizer* createFrameResizer<std::int32_t>(int, int, MovieJoiner::ResizingPolicy);
extern template FrameResizer* createFrameResizer<std::uint32_t, 0>(int, int, MovieJoiner::ResizingPolicy);
extern template FrameResizer* createFrameResizer<std::int32_t, 0>(int, int, MovieJoiner::ResizingPolicy);
extern template FrameResizer* createFrameResizer<float>(int, int, MovieJoiner::ResizingPolicy);

} // namespace qv

#endif
