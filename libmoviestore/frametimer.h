#ifndef QV_FRAMETIMER_H
#define QV_FRAMETIMER_H

#include <sys/time.h>
#include <vector>

namespace qv {

class AttributeChunk;
class ChunkInfo;

// Orders times by seconds, then microseconds, both signed.
bool TimevalLessThan(const timeval& a, const timeval& b);

// Acquisition times of a movie's frames, one per frame. Stored form (FRAMETIMER
// payload): 8 bytes per time, seconds then microseconds, each a signed 32-bit
// little-endian value, times in ascending order.
class FrameTimer : public std::vector<timeval>
{
public:
    FrameTimer() = default;

    // Sorts the list and writes the payload; false (nothing written) when length is not a multiple of 8.
    bool dumpToRawBuffer(char* buffer, unsigned int length);
    // Replaces the list with the times of a payload; false (list kept) when length is not a multiple of 8.
    bool readFromRawBuffer(const char* buffer, unsigned int length);
    // Writes the older attribute form ("frame_timer", "frame_timer_n%d_sec", ...).
    bool dumpToChunkInfo(ChunkInfo& info);
    bool readFromChunkInfo(ChunkInfo& info);
    static void removeFromAttChunk(AttributeChunk& attributes);

    // Offset of local time from UTC in seconds, east positive, daylight saving included.
    static int localUtcOffsetSeconds();
};

} // namespace qv

#endif
