/*
 * Sums a sliding window of frames element by element. Both accFrame forms end in _add, which swaps
 * one ring slot and adjusts the sum by the difference, so sum and slots must change together. For
 * that reason resize and history finish in reset, which zeroes both along with the write position
 * and the ready flag.
 */
#include <libimagecore/accbuffer.h>

#include <algorithm>

namespace qv {

template <typename T>
AccBuffer<T>::AccBuffer() : _histBuffer(1)
{}

template <typename T>
AccBuffer<T>::~AccBuffer() = default;

template <typename T>
void AccBuffer<T>::resize(unsigned int n)
{
    _accBuffer.resize(n);
    for (auto& slot : _histBuffer)
        slot.resize(n);
    reset();
}

template <typename T>
void AccBuffer<T>::history(unsigned int h)
{
    // With h = 0 no slot is left; _add then takes its copy path before reaching the modulo by the
    // ring size.
    _histBuffer.resize(h);
    for (auto& slot : _histBuffer)
        slot.resize(_accBuffer.size());
    reset();
}

template <typename T>
void AccBuffer<T>::reset()
{
    _ready = false;
    _idx = 0;
    std::fill(_accBuffer.begin(), _accBuffer.end(), T(0));
    for (auto& slot : _histBuffer)
        std::fill(slot.begin(), slot.end(), T(0));
}

template <typename T>
template <typename F>
void AccBuffer<T>::accFrame(const F* frame, unsigned int width, unsigned int stride)
{
    _add(frame, width, stride);
}

template <typename T>
template <typename F>
void AccBuffer<T>::accFrame(const F* frame)
{
    const unsigned int n = bufferSize();
    _add(frame, n, n);
}

template <typename T>
template <typename F>
void AccBuffer<T>::_add(const F* frame, unsigned int width, unsigned int stride)
{
    const std::size_t n = _accBuffer.size();
    if (n == 0 || width == 0)
        return;
    // Row by row into `dst`; a last partial row (n not a multiple of width) reads only what fits.
    auto copyFrame = [&](T* dst) {
        std::size_t taken = 0;
        for (const F* row = frame; taken < n; row += stride) {
            const std::size_t count = std::min<std::size_t>(width, n - taken);
            for (std::size_t i = 0; i < count; ++i)
                dst[taken + i] = static_cast<T>(row[i]);
            taken += count;
        }
    };
    if (_histBuffer.size() <= 1) {
        copyFrame(_accBuffer.data());
        _ready = true;
        return;
    }
    std::vector<T>& slot = _histBuffer[_idx];
    T* sum = _accBuffer.data();
    // The slot still holds the frame that leaves, so it is subtracted before copyFrame overwrites
    // it. After a reset it holds zeros and nothing is taken out.
    for (std::size_t i = 0; i < n; ++i)
        sum[i] -= slot[i];
    copyFrame(slot.data());
    for (std::size_t i = 0; i < n; ++i)
        sum[i] += slot[i];
    // With 3 slots _idx runs 0, 1, 2, so the third frame sets _ready, which then survives the wrap
    // to 0.
    _ready = _ready || _idx == _histBuffer.size() - 1;
    _idx = static_cast<std::uint32_t>((_idx + 1) % _histBuffer.size());
}

template class AccBuffer<double>;
template class AccBuffer<std::uint32_t>;
template void AccBuffer<double>::accFrame<short>(const short*, unsigned int, unsigned int);
template void AccBuffer<double>::accFrame<double>(const double*, unsigned int, unsigned int);
template void AccBuffer<std::uint32_t>::accFrame<unsigned short>(const unsigned short*);

} // namespace qv
