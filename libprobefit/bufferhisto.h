#ifndef QV_LIBPROBEFIT_BUFFERHISTO_H
#define QV_LIBPROBEFIT_BUFFERHISTO_H

#include <cstdint>
#include <vector>

namespace qv {

// Histogram of a flat buffer with _nbBins equal-width bins between the buffer's minimum
// (edge E_0) and maximum (edge E_n), and quantiles from its cumulative counts.
// The value at index 0 takes part in the minimum and maximum but is never counted; the
// maximum falls into bin n, so there are n + 1 counts. A second setBuffer adds its counts
// to the first. The buffer is not owned and must outlive setBuffer. An empty buffer gives
// edges of 0 and no counts. Instances: float and unsigned 16-bit.
template <class T>
class BufferHisto
{
public:
    explicit BufferHisto(int nbBins = 100) : _nbBins(nbBins) {}

    // Sizes the tables to n + 1 entries (counts kept) and recomputes the edges.
    void setBins(int n);
    void setBuffer(const T* buf, unsigned long size);
    // Lower edge of the bin where the fraction pp (clamped to [0, 1]) of the counted
    // values is passed; the maximum for 1, E_0 when nothing was counted.
    T getQuantile(float pp) const;

    const std::vector<int>& histo() const { return _histo; }
    const std::vector<int>& cumul() const { return _cumul; }
    const std::vector<T>& bins() const { return _bins; }

private:
    const T* _buf = nullptr;
    std::uint32_t _size = 0;
    std::vector<int> _histo;
    std::vector<int> _cumul;
    std::vector<T> _bins;
    int _nbBins;
};

extern template class BufferHisto<float>;
extern template class BufferHisto<std::uint16_t>;

} // namespace qv

#endif
