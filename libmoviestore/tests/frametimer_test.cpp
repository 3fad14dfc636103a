/*
 * Checks the two stored forms of a movie's frame times: a raw payload of little-endian second and
 * microsecond pairs, and numbered attributes under a frame_timer flag. Both are written in
 * ascending time order, whatever the order of insertion. The tests compare the written form
 * exactly and read it back into a second timer. Incomplete input is also tried, and there the two
 * forms differ in what a failed read leaves behind.
 */
#include <libmoviestore/chunkinfo.h>
#include <libmoviestore/frametimer.h>

#include "moviefixture.h"

#include <gtest/gtest.h>

#include <QByteArray>

namespace {

using qv::test::tv;

// Converts to unsigned before shifting, so negative values give their two's complement bytes: -2
// becomes FE FF FF FF.
QByteArray le32(std::int32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((std::uint32_t(v) >> (8 * i)) & 0xFF);
    return b;
}

using qv::test::S;

TEST(FrameTimer, RawPayloadIsSortedLittleEndianPairs)
{
    qv::FrameTimer timer;
    timer.push_back(tv(5, 0));
    timer.push_back(tv(3, 999999));
    timer.push_back(tv(3, 10));
    // Three times of 8 bytes each fill the 24 bytes exactly. The filler is non-zero, so a byte
    // left unwritten would show up in the comparison.
    QByteArray buffer(24, '\x55');
    ASSERT_TRUE(timer.dumpToRawBuffer(buffer.data(), 24));
    EXPECT_EQ(buffer, le32(3) + le32(10) + le32(3) + le32(999999) + le32(5) + le32(0));
    // The timer itself is in order after the dump, not only the buffer, so an index may now mean
    // another frame time than at insertion.
    EXPECT_EQ(timer[0].tv_usec, 10);
    EXPECT_EQ(timer[2].tv_sec, 5);

    // A buffer that is too small is refused as a whole: the call returns false and writes not even
    // the first pair.
    QByteArray untouched(8, '\x55');
    EXPECT_FALSE(timer.dumpToRawBuffer(untouched.data(), 7));
    EXPECT_EQ(untouched, QByteArray(8, '\x55'));
}

TEST(FrameTimer, NegativeTimesSortAndRoundTrip)
{
    qv::FrameTimer timer;
    timer.push_back(tv(1, 0));
    // Seconds are compared as signed numbers, so -2 s comes before 1 s. Compared as unsigned, it
    // would sort last.
    timer.push_back(tv(-2, 5));
    QByteArray buffer(16, '\0');
    timer.dumpToRawBuffer(buffer.data(), 16);
    EXPECT_EQ(buffer.left(8), le32(-2) + le32(5));
    qv::FrameTimer back;
    ASSERT_TRUE(back.readFromRawBuffer(buffer.constData(), 16));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].tv_sec, -2);
    EXPECT_EQ(back[1].tv_sec, 1);
}

TEST(FrameTimer, ReadRawPayloadLengths)
{
    qv::FrameTimer timer;
    timer.push_back(tv(9, 9));
    const QByteArray payload = le32(1) + le32(2) + le32(3);
    // 12 bytes are one pair and a half. The read fails and keeps the earlier content, whereas a
    // length of 0 is valid and empties the timer.
    EXPECT_FALSE(timer.readFromRawBuffer(payload.constData(), 12));
    ASSERT_EQ(timer.size(), 1u);
    EXPECT_EQ(timer[0].tv_sec, 9);
    EXPECT_TRUE(timer.readFromRawBuffer(payload.constData(), 0));
    EXPECT_TRUE(timer.empty());
}

TEST(FrameTimer, AttributeForm)
{
    qv::FrameTimer timer;
    timer.push_back(tv(20, 2));
    timer.push_back(tv(10, 1));
    qv::ChunkInfo info;
    EXPECT_TRUE(timer.dumpToChunkInfo(info));
    QString text;
    info.dump(text);
    // Numbering starts at 0 in time order. The offset attribute goes along with the times, and an
    // empty timer writes nothing but the flag with value 0.
    EXPECT_EQ(text, S("frame_timer=1\nframe_timer_n0_sec=10\nframe_timer_n0_usec=1\n"
                      "frame_timer_n1_sec=20\nframe_timer_n1_usec=2\nutc_offset_seconds=0\n"));
    qv::FrameTimer back;
    EXPECT_TRUE(back.readFromChunkInfo(info));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].tv_usec, 2);

    qv::ChunkInfo none;
    qv::FrameTimer().dumpToChunkInfo(none);
    text.clear();
    none.dump(text);
    EXPECT_EQ(text, S("frame_timer=0\n"));
}

TEST(FrameTimer, ReadAttributeFormCases)
{
    // A time without its microseconds makes the read fail but keeps the complete ones before it. A
    // missing or unreadable flag gives no times at all. Numbering ends at the first gap, so n2
    // without n1 is ignored and the read still succeeds.
    struct Case
    {
        const char* text;
        bool result;
        std::size_t count;
    } cases[] = {
        {"frame_timer=1\nframe_timer_n0_sec=10\nframe_timer_n0_usec=5\nframe_timer_n1_sec=11\n", false, 1},
        {"frame_timer_n0_sec=10\nframe_timer_n0_usec=5\n", false, 0},
        {"frame_timer=0\n", true, 0},
        {"frame_timer=x\n", false, 0},
        {"frame_timer=1\nframe_timer_n0_sec=1\nframe_timer_n0_usec=2\nframe_timer_n2_sec=3\n", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        qv::ChunkInfo info;
        info.parse(S(c.text));
        qv::FrameTimer timer;
        // This old time must not survive. Unlike the raw form, a failed read of attributes clears
        // the timer too, as the cases with a count of 0 show.
        timer.push_back(tv(99, 99));
        EXPECT_EQ(timer.readFromChunkInfo(info), c.result);
        EXPECT_EQ(timer.size(), c.count);
    }
}

TEST(FrameTimer, RemoveAttributeForm)
{
    qv::AttributeChunk withFlag;
    // Removal follows the numbering from 0 and stops at the first gap, so n3 stays because n2 is
    // absent. The UTC offset also stays, although writing the times adds it.
    withFlag.parse(S("frame_timer=1\nframe_timer_n0_sec=1\nframe_timer_n0_usec=2\nframe_timer_n1_sec=3\n"
                     "frame_timer_n1_usec=4\nframe_timer_n3_sec=5\nutc_offset_seconds=3600\nwidth=4\n"));
    qv::FrameTimer::removeFromAttChunk(withFlag);
    QString text;
    withFlag.dump(text);
    EXPECT_EQ(text, S("frame_timer_n3_sec=5\nutc_offset_seconds=3600\nwidth=4\n"));

    qv::AttributeChunk withoutFlag;
    // Without the flag the numbered attributes are not taken for frame times, and nothing is
    // removed.
    withoutFlag.parse(S("frame_timer_n0_sec=1\n"));
    qv::FrameTimer::removeFromAttChunk(withoutFlag);
    EXPECT_EQ(withoutFlag.attributes().size(), 1u);
}

} // namespace
