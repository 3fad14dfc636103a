#ifndef QV_AUTOCONTRASTHELPER_H
#define QV_AUTOCONTRASTHELPER_H

#include <libbasics/qvpalette.h>

#include <vector>

namespace qv {

// Turns the samples of one frame (pixel values at fibre centres or on a grid) into the palette
// to show that frame with: the last palette with its crop range moved to the samples' range.
//
// The rule, per call of getNextPaletteInPlace:
// - low and high are the samples' values at the quantiles _quantmin and _quantmax (the sample
//   at rank floor(q * (n - 1)) of the n samples in ascending order) when _robust is set, else
//   their minimum and maximum;
// - low is kept at most _maxthresh_forlowerlevel; without _useMin, low is the last palette's
//   crop minimum instead (only the upper limit follows the image);
// - high is raised to low + _lutminextent when the range is narrower than that;
// - with _useTimeFiltering and once _initialized, the filtered limits move by _alpha towards
//   low and high (_minFiltered += _alpha * (low - _minFiltered), the same for the maximum);
//   otherwise they take low and high and _initialized is set;
// - the result is _lastPal with crop range round(_minFiltered) to round(_maxFiltered) (half up).
// Nodes, colours and transfer function come from _lastPal, which only setLastPalette changes.
// Samples are reordered in place. T is a signed or unsigned integer pixel type.
template <class T>
class AutoContrastHelper
{
public:
    explicit AutoContrastHelper(const QvPalette& palette);

    void setLastPalette(const QvPalette& palette);

    // The palette for these samples, owned by the helper and valid until the next call;
    // null when there are no samples.
    const QvPalette* getNextPaletteInPlace(std::vector<T>& samples);

    QvPalette _lastPal;
    bool _useMin = true;       // the lower limit follows the image too
    bool _initialized = false; // false restarts the time filtering at the next frame
    bool _robust = true;
    bool _useTimeFiltering = true;
    float _alpha = 0.3f;     // weight of the new frame in the time filtering, 0..1
    float _quantmin = 0.01f; // quantiles of the robust limits, 0..1
    float _quantmax = 0.99f;
    int _lutminextent = 16; // narrowest crop range, in levels
    int _maxthresh_forlowerlevel = 32767;
    float _minFiltered = 0.f;
    float _maxFiltered = 0.f;

private:
    QvPalette _nextPal;
};

extern template class AutoContrastHelper<short>;

} // namespace qv

#endif
