/*
 * Builds a table of frame offsets from frame 0 that does not decrease, then answers timing
 * questions by clamping indexes into it. The binary search in frameDue relies on that order.
 */
#include <libplayback/playbackclock.h>

#include <algorithm>
#include <cmath>

namespace qv {

void PlaybackClock::setFrames(unsigned count, const std::vector<double>& seconds)
{
    _offsets.assign(count, 0.0);
    _fromTimes = count > 0 && seconds.size() == count &&
                 std::all_of(seconds.begin(), seconds.end(), [](double s) { return std::isfinite(s); });
    // Times 5, 7, 6 give offsets 0, 2, 2.
    for (unsigned i = 1; i < count; ++i)
        _offsets[i] = _fromTimes ? std::max(_offsets[i - 1], seconds[i] - seconds[0])
                                 : static_cast<double>(i) / defaultFramesPerSecond;
}

double PlaybackClock::offset(unsigned index) const
{
    if (_offsets.empty())
        return 0.0;
    return _offsets[std::min<std::size_t>(index, _offsets.size() - 1)];
}

unsigned PlaybackClock::frameDue(unsigned from, double elapsed) const
{
    if (_offsets.empty())
        return 0;
    from = std::min<unsigned>(from, frameCount() - 1);
    const double due = _offsets[from] + std::max(0.0, elapsed);
    // Finds the first frame later than due; the one before it is wanted. Offsets 0, 0.1, 0.1, 0.3
    // at 0.1 s give frame 2.
    const auto after = std::upper_bound(_offsets.begin() + from, _offsets.end(), due);
    return static_cast<unsigned>(after - _offsets.begin()) - 1;
}

double PlaybackClock::dueAfter(unsigned from, unsigned index) const
{
    return std::max(0.0, offset(index) - offset(from));
}

} // namespace qv
