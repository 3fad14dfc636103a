#include <libprobefit/bufferhisto.h>

#include <cmath>

namespace qv {

namespace {

// Edges between the extremes: truncated for integers, rounded to float for float.
template <class T>
T edgeValue(T lo, T hi, int i, int n)
{
    return static_cast<T>(static_cast<double>(lo) + (static_cast<double>(i) / n) * (static_cast<double>(hi) - lo));
}

// max - min in the value type's own arithmetic (an integer for 16-bit data).
inline double span(float lo, float hi) { return static_cast<double>(hi - lo); }
inline double span(std::uint16_t lo, std::uint16_t hi) { return static_cast<double>(int(hi) - int(lo)); }

} // namespace

template <class T>
void BufferHisto<T>::setBins(int n)
{
    const std::size_t entries = static_cast<std::size_t>(n) + 1;
    _bins.resize(entries, T(0));
    _histo.resize(entries, 0);
    _cumul.resize(entries, 0);
    // Without values there are no extremes to read: every edge is 0.
    T lo = _size ? _buf[0] : T(0);
    T hi = lo;
    for (std::uint32_t i = 0; i < _size; ++i) {
        const T v = _buf[i];
        if (v < lo)
            lo = v;
        if (v > hi)
            hi = v;
    }
    _bins[0] = lo;
    _bins[n] = hi;
    for (int i = 1; i < n; ++i)
        _bins[i] = edgeValue(lo, hi, i, n);
}

template <class T>
void BufferHisto<T>::setBuffer(const T* buf, unsigned long size)
{
    _buf = buf;
    _size = static_cast<std::uint32_t>(size);
    setBins(_nbBins);
    const int n = _nbBins;
    const T lo = _bins[0];
    const double scale = static_cast<double>(_bins.size() - 1) / span(lo, _bins[n]);
    for (std::uint32_t i = 1; i < _size; ++i) {
        const double pos = std::floor(scale * (static_cast<double>(buf[i]) - lo));
        // NaN and a zero span (inf * 0) land in bin 0.
        int b = 0;
        if (pos >= n + 1)
            b = n;
        else if (pos > 0)
            b = static_cast<int>(pos);
        ++_histo[b];
    }
    _cumul[0] = _histo[0];
    for (int k = 1; k <= n; ++k)
        _cumul[k] = _cumul[k - 1] + _histo[k];
}

template <class T>
T BufferHisto<T>::getQuantile(float pp) const
{
    const double p = pp < 0.0f ? 0.0 : (pp > 1.0f ? 1.0 : static_cast<double>(pp));
    if (_cumul.empty())
        return T(0);
    const int n = static_cast<int>(_cumul.size()) - 1;
    const double tot = _cumul[n];
    if (tot == 0)
        return _bins[0];
    for (int k = 0; k <= n; ++k)
        if (_cumul[k] / tot > p)
            return _bins[k];
    return _bins[n];
}

template class BufferHisto<float>;
template class BufferHisto<std::uint16_t>;

} // namespace qv
