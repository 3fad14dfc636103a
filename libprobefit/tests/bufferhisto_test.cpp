/*
 * Checks BufferHisto on buffers small enough to work out by hand: which values are counted, how
 * bin edges are formed, how counts build up over several buffers and what quantiles return at the
 * limits. A constructor argument of n gives n + 1 bins and edges. The first value of a buffer
 * widens the range but is not counted, so the expected totals are one below the buffer length.
 */
#include <libprobefit/bufferhisto.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using qv::BufferHisto;

namespace {

// Bins holding a count, as (bin, count) pairs.
std::vector<std::pair<int, int>> nonEmpty(const std::vector<int>& histo)
{
    // Pairs come out in ascending bin order, so tests can compare them with a literal list.
    std::vector<std::pair<int, int>> out;
    for (std::size_t b = 0; b < histo.size(); ++b)
        if (histo[b])
            out.emplace_back(static_cast<int>(b), histo[b]);
    return out;
}

} // namespace

TEST(BufferHisto, CountsEveryValueButTheFirst)
{
    const float buf[] = {0, 10, 0, 5, 10};
    BufferHisto<float> h(100);
    h.setBuffer(buf, 5);
    ASSERT_EQ(h.bins().size(), 101u);
    EXPECT_EQ(h.bins().front(), 0.0f);
    EXPECT_EQ(h.bins().back(), 10.0f);
    // The range 0 to 10 over 100 steps puts 5 into bin 50 and both 10s into bin 100; the count in
    // bin 0 is the second 0, not the first.
    const std::vector<std::pair<int, int>> expected = {{0, 1}, {50, 1}, {100, 2}};
    EXPECT_EQ(nonEmpty(h.histo()), expected);
    EXPECT_EQ(h.cumul().back(), 4);

    struct Case
    {
        float p;
        float expected;
    };
    // The running counts are 1 from bin 0, 2 from bin 50 and 4 at bin 100. The result is the edge
    // of the first bin whose share of the 4 exceeds p, or the last edge when none does, as for p =
    // 1.
    const Case cases[] = {
        {0.1f, 0.0f},                                // S_0 / 4 = 0.25 > 0.1
        {0.4f, 5.0f},                                // first passed at bin 50
        {0.5f, 10.0f},                               // S_50 / 4 = 0.5 is not above 0.5
        {0.9f, 10.0f}, {1.0f, 10.0f}, {-0.5f, 0.0f}, // clamped to 0
        {3.0f, 10.0f},                               // clamped to 1
    };
    for (const Case& c : cases)
        EXPECT_EQ(h.getQuantile(c.p), c.expected) << "p=" << c.p;
}

TEST(BufferHisto, FirstValueSetsTheRangeOnly)
{
    const std::uint16_t buf[] = {7, 1, 2};
    BufferHisto<std::uint16_t> h(6);
    h.setBuffer(buf, 3);
    EXPECT_EQ(h.bins().front(), 1);
    EXPECT_EQ(h.bins().back(), 7);
    // scale 1: 1 -> bin 0, 2 -> bin 1; 7 is not counted.
    const std::vector<std::pair<int, int>> expected = {{0, 1}, {1, 1}};
    EXPECT_EQ(nonEmpty(h.histo()), expected);
    EXPECT_EQ(h.cumul().back(), 2);
}

TEST(BufferHisto, IntegerEdgesAreTruncated)
{
    const std::uint16_t buf[] = {0, 3, 1};
    BufferHisto<std::uint16_t> h(2);
    h.setBuffer(buf, 3);
    // The step is 3 / 2 = 1.5, so the middle edge is cut to 1 in the integer type.
    const std::vector<std::uint16_t> edges = {0, 1, 3};
    EXPECT_EQ(h.bins(), edges);
}

TEST(BufferHisto, SecondBufferAddsToTheCounts)
{
    const float a[] = {0, 10, 5};
    const float b[] = {0, 10, 10};
    BufferHisto<float> h(10);
    h.setBuffer(a, 3);
    h.setBuffer(b, 3);
    // The first buffer adds 10 and 5, the second adds 10 twice; both span 0 to 10, so equal values
    // share a bin.
    const std::vector<std::pair<int, int>> expected = {{5, 1}, {10, 3}};
    EXPECT_EQ(nonEmpty(h.histo()), expected);
    EXPECT_EQ(h.cumul().back(), 4);
}

TEST(BufferHisto, FlatAndNotANumberValuesFallIntoBinZero)
{
    // With minimum and maximum equal there is no width to scale by; the three counted values still
    // have to land somewhere.
    const float flat[] = {3, 3, 3, 3};
    BufferHisto<float> h(100);
    h.setBuffer(flat, 4);
    EXPECT_EQ(h.histo()[0], 3);
    EXPECT_EQ(h.getQuantile(0.5f), 3.0f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The NaN must leave the range at 0 to 4, which the 4 landing in the last bin confirms.
    const float withNan[] = {0, nan, 4};
    BufferHisto<float> g(4);
    g.setBuffer(withNan, 3);
    EXPECT_EQ(g.histo()[0], 1);
    EXPECT_EQ(g.histo()[4], 1);
}

TEST(BufferHisto, NothingCountedGivesTheMinimum)
{
    // The only value sets the range and is not counted, so the quantile has a total of 0 to deal
    // with and falls back to the minimum.
    const std::uint16_t one[] = {42};
    BufferHisto<std::uint16_t> h(100);
    h.setBuffer(one, 1);
    EXPECT_EQ(h.cumul().back(), 0);
    EXPECT_EQ(h.getQuantile(0.5f), 42);
}

TEST(BufferHisto, EmptyBufferAndNoBufferGiveZero)
{
    BufferHisto<float> none(100);
    EXPECT_EQ(none.getQuantile(0.5f), 0.0f);

    BufferHisto<std::uint16_t> empty(4);
    // A null pointer is accepted with length 0, and the five edges are still there, all 0.
    empty.setBuffer(nullptr, 0);
    EXPECT_EQ(empty.bins(), std::vector<std::uint16_t>(5, 0));
    EXPECT_EQ(empty.cumul().back(), 0);
    EXPECT_EQ(empty.getQuantile(0.5f), 0);
}
