/*
 * Computes the next palette's crop range from a frame's samples: raw limits first, then the cap or
 * replacement of the lower one, the minimum width and last the time filter. The filtered limits
 * persist between calls as floats, so rounding touches only the palette handed out and does not
 * build up.
 */
#include <libutilkit/autocontrasthelper.h>

#include <libbasics/mathutil.h>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// Sample at rank floor(q * (n - 1)); partially sorts samples. n > 0.
template <class T>
double quantile(std::vector<T>& samples, float q)
{
    // Clamping keeps the rank inside the samples. With 101 samples and q = 0.01f the product falls
    // just short of 1, and the tolerance below lifts it so that rank 1 is taken, not 0.
    const double clamped = std::clamp(double(q), 0.0, 1.0);
    // The settings are floats: 0.01f lies a little below 0.01, hence the tolerance.
    const std::size_t rank = std::size_t(std::floor(clamped * double(samples.size() - 1) + 1e-4));
    std::nth_element(samples.begin(), samples.begin() + std::ptrdiff_t(rank), samples.end());
    return double(samples[rank]);
}

} // namespace

template <class T>
AutoContrastHelper<T>::AutoContrastHelper(const QvPalette& palette) : _lastPal(palette), _nextPal(palette)
{}

template <class T>
void AutoContrastHelper<T>::setLastPalette(const QvPalette& palette)
{
    _lastPal = palette;
}

template <class T>
const QvPalette* AutoContrastHelper<T>::getNextPaletteInPlace(std::vector<T>& samples)
{
    if (samples.empty())
        return nullptr;

    double low, high;
    if (_robust) {
        low = quantile(samples, _quantmin);
        // The first call has reordered the samples, which does no harm: nth_element finds a rank
        // from any starting order.
        high = quantile(samples, _quantmax);
    } else {
        const auto mm = std::minmax_element(samples.begin(), samples.end());
        low = double(*mm.first);
        high = double(*mm.second);
    }
    // The cap applies to the image's own minimum only; without _useMin the next step replaces the
    // result.
    low = std::min(low, double(_maxthresh_forlowerlevel));
    if (!_useMin)
        low = double(_lastPal._cropMinInt);
    // With low 100, high 105 and an extent of 16, high becomes 116. A negative extent counts as 0,
    // so high never ends below low.
    high = std::max(high, low + double(std::max(_lutminextent, 0)));

    if (_useTimeFiltering && _initialized) {
        const double a = std::clamp(double(_alpha), 0.0, 1.0);
        // With _alpha 0.3, a stored limit of 100 and a new one of 200 give 130.
        _minFiltered = float(_minFiltered + a * (low - _minFiltered));
        _maxFiltered = float(_maxFiltered + a * (high - _maxFiltered));
    } else {
        _minFiltered = float(low);
        _maxFiltered = float(high);
        _initialized = true;
    }

    _nextPal = _lastPal;
    _nextPal._cropMinInt = iRound(_minFiltered);
    _nextPal._cropMaxInt = iRound(_maxFiltered);
    return &_nextPal;
}

// The member definitions live in this source file, so another pixel type needs its own
// instantiation here.
template class AutoContrastHelper<short>;

} // namespace qv
