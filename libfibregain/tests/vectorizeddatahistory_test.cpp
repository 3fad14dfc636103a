/*
 * Exercises the ring history through its public interface, using small frames whose numbers reveal
 * the row and column they came from. Each case builds its own history, so no state passes between
 * cases. Contents are read back as whole frames and as columns running across frames, which checks
 * the row order as well as the split where the ring wraps. Writes through views, deep copies,
 * clearing and frames of the wrong length are covered too.
 */
#include <libfibregain/vectorizeddatahistory.h>

#include <gtest/gtest.h>

#include <boost/range/adaptor/transformed.hpp>

#include <vector>

namespace {

// Both type pairs are explicitly instantiated by the library. Another pair would compile against
// the header but find no definitions at link time for the members whose bodies live in the hxx.
typedef qv::VectorizedDataHistory<float, qv::HistoryAttribute> FloatHistory;
typedef qv::VectorizedDataHistory<unsigned char, int> FlagHistory;

// Copies a view element by element, so the result no longer depends on the ring and survives later
// pushes.
template <class R>
std::vector<float> values(const R& r)
{
    return std::vector<float>(r.begin(), r.end());
}

// Value 1 is value 0 plus one, so column 1 of the frames 20, 30, 40 must read 21, 31, 41.
std::vector<float> frame(float base) { return {base, base + 1.f}; }

TEST(VectorizedDataHistory, RingOfDepthThree)
{
    FloatHistory h(3, 2);
    EXPECT_EQ(h.maximumHistoryDepth(), 3u);
    EXPECT_EQ(h.vectorizedDataSize(), 2u);
    // Four different tags, so a tag read from the wrong row differs from the expected one.
    const qv::HistoryAttribute tags[] = {qv::NormalFrame, qv::BkgFrame, qv::DiscardedFrame, qv::VirtualBkgFrame};
    for (int k = 0; k < 4; ++k) // frames A, B, C, D = 10, 20, 30, 40
        h.push_back(frame(10.f * (k + 1)), tags[k]);

    // The fourth push overwrote A in row 0 and moved the oldest row to 1. Position 0 is therefore
    // B, and position 2 resolves to 1 + 2 - 3 = row 0, which holds D.
    ASSERT_EQ(h.historySize(), 3u);
    EXPECT_EQ(values(h.vectorData(0)), frame(20.f));
    EXPECT_EQ(values(h.vectorData(1)), frame(30.f));
    EXPECT_EQ(values(h.vectorData(2)), frame(40.f));
    EXPECT_EQ(values(h.firstVectorData()), frame(20.f));
    EXPECT_EQ(values(h.lastVectorData()), frame(40.f));
    EXPECT_EQ(h.attribute(0), qv::BkgFrame);
    EXPECT_EQ(h.attribute(2), qv::VirtualBkgFrame);
    EXPECT_EQ(std::vector<qv::HistoryAttribute>(h.attributeHistory().begin(), h.attributeHistory().end()),
              (std::vector<qv::HistoryAttribute> {qv::BkgFrame, qv::DiscardedFrame, qv::VirtualBkgFrame}));
    // Oldest first, crossing from the last row to row 0: B and C sit in rows 1 and 2, D in row 0.
    EXPECT_EQ(values(h.valueHistory(1)), (std::vector<float> {21.f, 31.f, 41.f}));
    EXPECT_EQ(values(h.valueHistoryPart1(1)), (std::vector<float> {21.f, 31.f}));
    EXPECT_EQ(values(h.valueHistoryPart2(1)), (std::vector<float> {41.f}));

    // Kept for its address only, to show below that the next push reuses this very row.
    const float* rowOfD = h.lastVectorData().begin();
    // Popping moves the write position from row 1 back to row 0 and lowers the count to 2, while
    // the oldest row stays 1. Part 1 then ends at min(3, 1 + 2) = 3 and part 2 is empty.
    h.pop_back();
    ASSERT_EQ(h.historySize(), 2u);
    EXPECT_EQ(values(h.vectorData(0)), frame(20.f));
    EXPECT_EQ(values(h.vectorData(1)), frame(30.f));
    EXPECT_EQ(values(h.valueHistory(0)), (std::vector<float> {20.f, 30.f}));
    EXPECT_TRUE(h.valueHistoryPart2(0).empty());

    // The history holds two of three frames at this point, so this push drops nothing and B stays
    // the oldest.
    h.push_back(frame(50.f), qv::NormalFrame);
    EXPECT_EQ(h.lastVectorData().begin(), rowOfD);
    EXPECT_EQ(values(h.valueHistory(0)), (std::vector<float> {20.f, 30.f, 50.f}));
    EXPECT_EQ(h.attribute(2), qv::NormalFrame);
}

TEST(VectorizedDataHistory, PartTwoStaysEmptyUntilTheFramesWrap)
{
    FloatHistory h(4, 3);
    for (int k = 0; k < 4; ++k) {
        h.push_back(std::vector<float> {float(k), 10.f + k, 20.f + k}, qv::NormalFrame);
        // The oldest row is still 0, so first row plus count reaches at most 4, which does not
        // exceed the depth. Part 2 is empty even when the ring is just full.
        EXPECT_TRUE(h.valueHistoryPart2(2).empty());
        EXPECT_EQ(h.valueHistory(2).size(), std::ptrdiff_t(k + 1));
    }
    // The fifth frame lands in row 0 and the oldest row becomes 1: part 1 gives 21, 22, 23 from
    // rows 1 to 3, part 2 gives 24.
    h.push_back(std::vector<float> {4.f, 14.f, 24.f}, qv::NormalFrame);
    EXPECT_EQ(values(h.valueHistory(2)), (std::vector<float> {21.f, 22.f, 23.f, 24.f}));
    EXPECT_EQ(values(h.valueHistoryPart2(2)), (std::vector<float> {24.f}));
}

TEST(VectorizedDataHistory, DepthZeroStaysEmpty)
{
    FloatHistory h(0, 5);
    // With no rows to write to, push_back returns before it touches buffer, tags or count.
    h.push_back(std::vector<float>(5, 1.f), qv::NormalFrame);
    h.push_back(std::vector<float>(5, 2.f), qv::BkgFrame);
    EXPECT_EQ(h.historySize(), 0u);
    EXPECT_TRUE(h.valueHistory(0).empty());
    EXPECT_TRUE(h.attributeHistory().empty());
}

TEST(VectorizedDataHistory, RetaggingAndWritingThroughViews)
{
    FloatHistory h(3, 2);
    // Rows 0, 1, 2 end up holding frames 3, 4, 2, with the oldest in row 2.
    for (int k = 0; k < 5; ++k)
        h.push_back(frame(float(k)), qv::NormalFrame);
    // The joined view yields references to the stored tags, so assigning to them changes the
    // history itself.
    for (auto& tag : h.attributeHistory())
        tag = qv::DiscardedFrame;
    h.attribute(1) = qv::BkgFrame;
    EXPECT_EQ(std::vector<qv::HistoryAttribute>(h.attributeHistory().begin(), h.attributeHistory().end()),
              (std::vector<qv::HistoryAttribute> {qv::DiscardedFrame, qv::BkgFrame, qv::DiscardedFrame}));
    EXPECT_EQ(values(h.valueHistory(0)), (std::vector<float> {2.f, 3.f, 4.f})); // values untouched

    // After five frames into three rows, part 1 is the one row of the oldest frame.
    for (float& v : h.valueHistoryPart1(1))
        v = -1.f;
    // Position 2 is row 2 + 2 - 3 = 1, the newest frame {4, 5}, which becomes {40, 50}.
    for (float& v : h.vectorData(2))
        v *= 10.f;
    EXPECT_EQ(values(h.valueHistory(1)), (std::vector<float> {-1.f, 4.f, 50.f}));
    EXPECT_EQ(values(h.valueHistory(0)), (std::vector<float> {2.f, 3.f, 40.f}));
}

TEST(VectorizedDataHistory, AppendsFromPointersAndLazySequences)
{
    FloatHistory h(2, 3);
    const float raw[] = {1.f, 2.f, 3.f};
    h.push_back(raw, raw + 3, qv::NormalFrame);
    int evaluated = 0;
    const std::vector<float> source = {10.f, 20.f, 30.f};
    h.push_back(source | boost::adaptors::transformed([&evaluated](float v) {
                    ++evaluated;
                    return (v - 10.f) / 2.f;
                }),
                qv::BkgFrame);
    // The copy loop dereferences each source position once, so three values cost three
    // evaluations.
    EXPECT_EQ(evaluated, 3);
    EXPECT_EQ(values(h.vectorData(0)), (std::vector<float> {1.f, 2.f, 3.f}));
    EXPECT_EQ(values(h.vectorData(1)), (std::vector<float> {0.f, 5.f, 10.f}));

    // The flag history: lazily computed 0/1 bytes, int tags (all 0 at construction).
    FlagHistory flags(2, 3);
    flags.push_back(source | boost::adaptors::transformed([](float v) { return (unsigned char)(v > 15.f); }), 7);
    EXPECT_EQ(std::vector<unsigned char>(flags.lastVectorData().begin(), flags.lastVectorData().end()),
              (std::vector<unsigned char> {0, 1, 1}));
    EXPECT_EQ(flags.attribute(0), 7);
    // Only one of the two rows is filled, so the column has a single element.
    const auto column = flags.valueHistory(2);
    EXPECT_EQ(std::vector<unsigned char>(column.begin(), column.end()), (std::vector<unsigned char> {1}));
}

TEST(VectorizedDataHistory, AnOverlongFrameIsCutToTheRow)
{
    FloatHistory h(2, 2);
    h.push_back(std::vector<float> {1.f, 2.f}, qv::NormalFrame);
    // This frame goes to row 1, the last row of the buffer; without the cut, 5 and 6 would land
    // beyond its end.
    h.push_back(std::vector<float> {3.f, 4.f, 5.f, 6.f}, qv::NormalFrame);
    EXPECT_EQ(values(h.vectorData(0)), (std::vector<float> {1.f, 2.f}));
    EXPECT_EQ(values(h.vectorData(1)), (std::vector<float> {3.f, 4.f}));
}

TEST(VectorizedDataHistory, CopyIsDeepAndClearKeepsTheBuffer)
{
    FloatHistory h(3, 2);
    for (int k = 0; k < 4; ++k)
        h.push_back(frame(float(k)), qv::BkgFrame);
    // Being const, the copy is read through the const overloads.
    const FloatHistory copy(h);
    h.vectorData(0)[0] = 99.f;
    h.attribute(0) = qv::DiscardedFrame;
    EXPECT_EQ(copy.historySize(), 3u);
    EXPECT_EQ(values(copy.vectorData(0)), frame(1.f));
    EXPECT_EQ(copy.attribute(0), qv::BkgFrame);
    EXPECT_EQ(values(copy.valueHistory(1)), (std::vector<float> {2.f, 3.f, 4.f}));

    h.clear();
    EXPECT_EQ(h.historySize(), 0u);
    EXPECT_TRUE(h.valueHistory(0).empty());
    EXPECT_EQ(h.maximumHistoryDepth(), 3u);
    // Clearing put the write position back to row 0, so this frame is both the oldest and the
    // newest.
    h.push_back(frame(7.f), qv::NormalFrame);
    EXPECT_EQ(h.historySize(), 1u);
    EXPECT_EQ(values(h.firstVectorData()), frame(7.f));
    EXPECT_EQ(values(h.lastVectorData()), frame(7.f));
}

} // namespace
