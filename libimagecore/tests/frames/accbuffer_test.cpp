/*
 * Checks a running sum over the last few frames, as kept by AccBuffer. resize() sets the number of
 * pixels and history() the number of frames summed; they may be called in either order, and each
 * clears the sum. Once the history is full, every further frame pushes the oldest one out of the
 * sum.
 */
#include <libimagecore/accbuffer.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using qv::AccBuffer;

std::vector<double> sum(const AccBuffer<double>& b)
{
    return std::vector<double>(b.buffer(), b.buffer() + b.bufferSize());
}

TEST(AccBuffer, SumsTheLastHFrames)
{
    AccBuffer<double> b;
    b.resize(4);
    b.history(3);
    EXPECT_EQ(b.historySize(), 3u);
    EXPECT_EQ(b.bufferSize(), 4u);
    const std::vector<std::vector<double>> f = {
        {1, 2, 3, 4}, {10, 20, 30, 40}, {100, 200, 300, 400}, {-5, 0.5, 7, 1e3}};
    b.accFrame(f[0].data(), 4, 4);
    b.accFrame(f[1].data(), 4, 4);
    EXPECT_FALSE(b.isReady());
    b.accFrame(f[2].data(), 4, 4);
    EXPECT_TRUE(b.isReady());
    EXPECT_EQ(sum(b), (std::vector<double> {111, 222, 333, 444}));
    b.accFrame(f[3].data(), 4, 4);
    EXPECT_TRUE(b.isReady());
    // The first frame has left the sum: 111 - 1 - 5 = 105, and 444 - 4 + 1000 = 1440.
    EXPECT_EQ(sum(b), (std::vector<double> {105, 220.5, 337, 1440}));
}

TEST(AccBuffer, HistoryOfAtMostOneHoldsTheLatestFrame)
{
    // A history of 0 behaves as 1: one frame makes the buffer ready and the next replaces it.
    for (unsigned int h : {0u, 1u}) {
        AccBuffer<double> b;
        b.history(h);
        b.resize(2);
        EXPECT_FALSE(b.isReady());
        const short a[2] = {3, -4}, c[2] = {7, 8};
        b.accFrame(a, 2, 2);
        EXPECT_TRUE(b.isReady()) << h;
        b.accFrame(c, 2, 2);
        EXPECT_EQ(sum(b), (std::vector<double> {7, 8})) << h;
    }
}

TEST(AccBuffer, ResizeAndHistoryStartAgain)
{
    AccBuffer<double> b;
    b.resize(2);
    b.history(2);
    const double a[2] = {1, 2};
    b.accFrame(a, 2, 2);
    b.accFrame(a, 2, 2);
    ASSERT_TRUE(b.isReady());
    // Setting the value already in force still restarts.
    b.history(2);
    EXPECT_FALSE(b.isReady());
    EXPECT_EQ(sum(b), (std::vector<double> {0, 0}));
    b.accFrame(a, 2, 2);
    b.resize(3);
    EXPECT_FALSE(b.isReady());
    EXPECT_EQ(sum(b), (std::vector<double> {0, 0, 0}));
}

TEST(AccBuffer, RowsAreReadWithTheirStride)
{
    AccBuffer<double> b;
    b.resize(8);
    std::vector<short> source(16);
    for (short i = 0; i < 16; ++i)
        source[i] = i;
    source[7] = -9;
    // Width 4, stride 6: the 8 pixels come from source 0 to 3 and 6 to 9, skipping 4 and 5. The -9
    // at index 7 checks that negative samples keep their sign.
    b.accFrame(source.data(), 4, 6);
    EXPECT_EQ(sum(b), (std::vector<double> {0, 1, 2, 3, 6, -9, 8, 9}));
}

TEST(AccBuffer, UnsignedSumsWrapAndCancel)
{
    AccBuffer<std::uint32_t> b;
    b.resize(3);
    b.history(2);
    const unsigned short f1[3] = {65535, 1, 0}, f2[3] = {65535, 2, 5}, f3[3] = {1, 3, 65535};
    b.accFrame(f1);
    b.accFrame(f2);
    EXPECT_EQ(std::vector<std::uint32_t>(b.buffer(), b.buffer() + 3), (std::vector<std::uint32_t> {131070, 3, 5}));
    // Replacing f1 by f3 changes the first sum by 1 - 65535, which is negative; modulo 2^32 the
    // result is still exact: 131070 - 65535 + 1 = 65536.
    b.accFrame(f3);
    EXPECT_EQ(std::vector<std::uint32_t>(b.buffer(), b.buffer() + 3), (std::vector<std::uint32_t> {65536, 5, 65540}));
}

TEST(AccBuffer, ZeroWidthOrEmptyBufferChangesNothing)
{
    AccBuffer<double> b;
    const double a[2] = {1, 2};
    // No resize() yet, so there is no pixel to add and the frame must not count.
    b.accFrame(a, 2, 2);
    EXPECT_FALSE(b.isReady());
    b.resize(2);
    b.accFrame(a, 0, 2);
    EXPECT_FALSE(b.isReady());
    EXPECT_EQ(sum(b), (std::vector<double> {0, 0}));
}

} // namespace
