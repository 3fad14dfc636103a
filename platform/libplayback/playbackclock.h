#ifndef QV_PLAYBACKCLOCK_H
#define QV_PLAYBACKCLOCK_H

#include <vector>

namespace qv {

// When each frame of a movie is due during playback. Times are seconds from frame 0:
// the movie's own frame times when it has one per frame, else frames 1/12 s apart.
// Playback starts at some frame `from`, shown at elapsed time 0; a player asks which
// frame is due now (late frames are skipped, never the last one) and when the next one
// is. Plain value, no clock of its own.
class PlaybackClock
{
public:
    static constexpr double defaultFramesPerSecond = 12.0;

    PlaybackClock() = default;

    // `seconds`: one time per frame, any origin. Another count, or a time that is not
    // finite, plays the whole movie at defaultFramesPerSecond; a time before its
    // predecessor is taken as its predecessor's.
    void setFrames(unsigned count, const std::vector<double>& seconds);

    unsigned frameCount() const { return static_cast<unsigned>(_offsets.size()); }
    bool usesFrameTimes() const { return _fromTimes; }
    // Seconds from frame 0 to frame `index` (clamped to the last frame); 0 without frames.
    double offset(unsigned index) const;
    // The last frame whose time is at most `elapsed` seconds after frame `from`'s; at
    // least `from`, at most the last frame.
    unsigned frameDue(unsigned from, double elapsed) const;
    // Seconds after frame `from` at which frame `index` is due (0 for earlier frames).
    double dueAfter(unsigned from, unsigned index) const;
    bool isLast(unsigned index) const { return index + 1 >= frameCount(); }

private:
    std::vector<double> _offsets;
    bool _fromTimes = false;
};

} // namespace qv

#endif
