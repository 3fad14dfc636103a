#ifndef LIBIMAGECORE_ACCBUFFER_H
#define LIBIMAGECORE_ACCBUFFER_H

#include <cstdint>
#include <vector>

namespace qv {

// Running sum of the last H frames of a stream of equally sized frames (n values each): a
// new frame replaces the oldest of a ring of H stored frames and the sum is updated by
// subtracting the leaving frame and adding the entering one (never recomputed; in the
// unsigned instance both wrap modulo 2^32 and cancel exactly). With H <= 1 the buffer is the
// latest frame. The buffer holds the sum, not the mean. resize(n) and history(h), in either
// order, zero everything; accFrame then allocates nothing. One thread at a time.
//
// Instances: AccBuffer<double> adds short and double frames read row by row (`width` values
// per row, rows `stride` values apart); AccBuffer<std::uint32_t> adds contiguous unsigned
// 16-bit frames.
template <typename T>
class AccBuffer
{
public:
    AccBuffer();
    virtual ~AccBuffer();

    void resize(unsigned int n);
    void history(unsigned int h);
    void reset();

    // Adds the n values of `frame`, `width` (at least 1) per row, rows `stride` apart.
    template <typename F>
    void accFrame(const F* frame, unsigned int width, unsigned int stride);
    // Adds n contiguous values.
    template <typename F>
    void accFrame(const F* frame);

    // The sum (or the latest frame when H <= 1); valid until the next resize.
    const T* buffer() const { return _accBuffer.data(); }
    bool isReady() const { return _ready; }
    unsigned int historySize() const { return static_cast<unsigned int>(_histBuffer.size()); }
    unsigned int bufferSize() const { return static_cast<unsigned int>(_accBuffer.size()); }

private:
    template <typename F>
    void _add(const F* frame, unsigned int width, unsigned int stride);

    std::vector<T> _accBuffer;
    std::vector<std::vector<T>> _histBuffer;
    bool _ready = false;
    std::uint32_t _idx = 0;
};

extern template class AccBuffer<double>;
extern template class AccBuffer<std::uint32_t>;
extern template void AccBuffer<double>::accFrame<short>(const short*, unsigned int, unsigned int);
extern template void AccBuffer<double>::accFrame<double>(const double*, unsigned int, unsigned int);
extern template void AccBuffer<std::uint32_t>::accFrame<unsigned short>(const unsigned short*);

} // namespace qv

#endif
