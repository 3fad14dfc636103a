/*
 * Turns a movie's frame times into stored form and back, in two formats: a packed payload of
 * 8-byte records, and numbered attributes in the chunk index. Both writers sort the list itself
 * first, so a dump can change the object, and both readers clear it before filling it. The
 * attribute form holds no count of times: its reader and its remover count k up from 0 until a key
 * is missing, so the numbering must have no gaps.
 */
#include <libmoviestore/frametimer.h>

#include <libmoviestore/chunkinfo.h>

#include <algorithm>
#include <cstdint>
#include <ctime>

namespace qv {

namespace {

void putInt32(char* p, std::int32_t value)
{
    // The unsigned copy makes the shifts well defined for negative values. The low byte goes first
    // whatever the machine's byte order, so 258 is written as 02 01 00 00.
    const std::uint32_t v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::int32_t getInt32(const char* p)
{
    const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::int32_t>(std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) |
                                     (std::uint32_t(b[3]) << 24));
}

QString secKey(int k) { return QStringLiteral("frame_timer_n%1_sec").arg(k); }
QString usecKey(int k) { return QStringLiteral("frame_timer_n%1_usec").arg(k); }

} // namespace

bool TimevalLessThan(const timeval& a, const timeval& b)
{
    // Both fields are cut to 32 bits, as in the payload, so the order matches what a reader gets
    // back; 2147483648 seconds counts as negative and sorts before 0.
    const std::int32_t as = static_cast<std::int32_t>(a.tv_sec), bs = static_cast<std::int32_t>(b.tv_sec);
    if (as != bs)
        return as < bs;
    return static_cast<std::int32_t>(a.tv_usec) < static_cast<std::int32_t>(b.tv_usec);
}

int FrameTimer::localUtcOffsetSeconds()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    if (!localtime_r(&now, &local))
        return 0;
    return static_cast<int>(local.tm_gmtoff);
}

bool FrameTimer::dumpToRawBuffer(char* buffer, unsigned int length)
{
    if (length % 8 != 0)
        return false;
    std::sort(begin(), end(), TimevalLessThan);
    char* p = buffer;
    for (const timeval& t : *this) {
        putInt32(p, static_cast<std::int32_t>(t.tv_sec));
        putInt32(p + 4, static_cast<std::int32_t>(t.tv_usec));
        p += 8;
    }
    return true;
}

bool FrameTimer::readFromRawBuffer(const char* buffer, unsigned int length)
{
    if (length % 8 != 0)
        return false;
    clear();
    reserve(length / 8);
    for (unsigned int offset = 0; offset < length; offset += 8) {
        timeval t;
        t.tv_sec = getInt32(buffer + offset);
        t.tv_usec = getInt32(buffer + offset + 4);
        push_back(t);
    }
    return true;
}

bool FrameTimer::dumpToChunkInfo(ChunkInfo& info)
{
    // An empty list is stored as flag 0 with no time keys and no UTC offset; readFromChunkInfo()
    // accepts this and returns true with an empty list.
    if (empty()) {
        info.set(QStringLiteral("frame_timer"), 0);
        return true;
    }
    info.set(QStringLiteral("frame_timer"), 1);
    info.set(QStringLiteral("utc_offset_seconds"), localUtcOffsetSeconds());
    std::sort(begin(), end(), TimevalLessThan);
    int k = 0;
    for (const timeval& t : *this) {
        info.set(secKey(k), static_cast<int>(t.tv_sec));
        info.set(usecKey(k), static_cast<int>(t.tv_usec));
        ++k;
    }
    return true;
}

bool FrameTimer::readFromChunkInfo(ChunkInfo& info)
{
    clear();
    int flag = 0;
    // Only the presence of the flag counts, not its value. A seconds key without its microseconds
    // key gives false, with the earlier times still in the list.
    if (!info.get(QStringLiteral("frame_timer"), flag))
        return false;
    for (int k = 0;; ++k) {
        int sec = 0, usec = 0;
        if (!info.get(secKey(k), sec))
            return true;
        if (!info.get(usecKey(k), usec))
            return false;
        timeval t;
        t.tv_sec = sec;
        t.tv_usec = usec;
        push_back(t);
    }
}

void FrameTimer::removeFromAttChunk(AttributeChunk& attributes)
{
    int flag = 0;
    if (!attributes.get(QStringLiteral("frame_timer"), flag))
        return;
    attributes.erase(QStringLiteral("frame_timer"));
    for (int k = 0;; ++k) {
        if (attributes.erase(secKey(k)) == 0)
            return;
        if (attributes.erase(usecKey(k)) == 0)
            return;
    }
}

} // namespace qv
