/*
 * Checks the functions that count, rank, renumber, remove and link the labelled regions of an
 * image. Small images are typed as rows of text and turned into labels by one helper, while
 * another copies the pixels out for comparison. Reordering and border removal change the image in
 * place, so those tests read the same image back after the call. Tables handed in with stale
 * contents show that results replace what was there.
 */
#include <libprobefit/componenttables.h>

#include "itktestimage.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using LabelImage = qv::CompoImageType;
using Sets = std::vector<std::set<std::uint32_t>>;

namespace {
// Own names: the test program compiles its files as one unit.
namespace componenttables {

// An image from rows of characters: '.' is 0, a digit or letter its value (a = 10, ...).
LabelImage::Pointer parse(const std::vector<std::string>& rows)
{
    // The first row sets the width. The other rows must be just as long, because the write pointer
    // runs on through the buffer without stopping at row ends.
    auto im = qv::test::allocateImage<LabelImage>(rows[0].size(), rows.size());
    qv::LabelPixelType* p = im->GetBufferPointer();
    for (const std::string& r : rows)
        for (char ch : r)
            *p++ = ch == '.' ? 0 : (ch <= '9' ? ch - '0' : ch - 'a' + 10);
    return im;
}

// Returns a copy in buffer order, so a snapshot taken before an in-place change stays as it was.
std::vector<qv::LabelPixelType> pixels(const LabelImage* im)
{
    return std::vector<qv::LabelPixelType>(im->GetBufferPointer(),
                                           im->GetBufferPointer() + im->GetBufferedRegion().GetNumberOfPixels());
}

TEST(ComponentTables, SizesCountEveryLabel)
{
    auto im = parse({"1.2", "113"});
    // Seven stale entries have to shrink to four, the largest label 3 plus one, and none of the
    // 99s may survive in the counts.
    std::vector<std::uint32_t> sizes {99, 99, 99, 99, 99, 99, 99};
    EXPECT_EQ(qv::sizeCompo(im, sizes), 1);
    EXPECT_EQ(sizes, (std::vector<std::uint32_t> {1, 3, 1, 1}));
    // A given largest label sizes the table.
    qv::sizeCompo(im, sizes, 5);
    // A largest label of 5 gives six entries, with zeros for labels 4 and 5, which do not occur.
    EXPECT_EQ(sizes, (std::vector<std::uint32_t> {1, 3, 1, 1, 0, 0}));
}

TEST(ComponentTables, SortGivesRanksByDecreasingSizeStably)
{
    std::vector<std::uint32_t> order;
    EXPECT_EQ(qv::sortCompoTable({100, 5, 7, 7}, order), 1);
    // The result is indexed by old label and holds the rank. Size 100 gets rank 0, the two sevens
    // get 1 and 2 in label order, and size 5 gets 3.
    EXPECT_EQ(order, (std::vector<std::uint32_t> {0, 3, 1, 2}));
    EXPECT_EQ(qv::sortCompoTable({1, 4, 4, 9}, order), 1);
    // Label 0 has no privilege: with the smallest size it goes last.
    EXPECT_EQ(order, (std::vector<std::uint32_t> {3, 1, 2, 0}));
}

TEST(ComponentTables, ReorderRenumbersBySize)
{
    // Sizes {0: 100, 1: 5, 2: 7, 3: 7} on a 20 × 6 image.
    auto im = qv::test::allocateImage<LabelImage>(20, 6);
    im->FillBuffer(0);
    qv::LabelPixelType* p = im->GetBufferPointer();
    // Labels 3, 2 and 1 fill the first 7 + 7 + 5 = 19 pixels and the rest keep the 0 from
    // FillBuffer, which leaves the background the largest region.
    const int counts[4] = {100, 5, 7, 7};
    int at = 0;
    for (int label = 3; label >= 1; --label)
        for (int k = 0; k < counts[label]; ++k)
            p[at++] = label;
    const std::vector<qv::LabelPixelType> before = pixels(im);
    EXPECT_EQ(qv::reorderCompo(im), 1);
    // These are the ranks the sorting test expects for the same order of sizes, used here as a map
    // from old label to new.
    const std::vector<qv::LabelPixelType> newLabel = {0, 3, 1, 2};
    const std::vector<qv::LabelPixelType> after = pixels(im);
    for (std::size_t i = 0; i < after.size(); ++i)
        ASSERT_EQ(after[i], newLabel[before[i]]) << i;
}

TEST(ComponentTables, ReorderGivesTheLargestRegionLabelZero)
{
    // Sizes {0: 2, 1: 8, 2: 2}: region 1 becomes 0, the background 1, region 2 stays 2.
    auto im = parse({"1112", "1112", "11.."});
    qv::reorderCompo(im);
    // The background and region 2 tie at two pixels, and the lower old label takes the better
    // rank.
    EXPECT_EQ(pixels(im), (std::vector<qv::LabelPixelType> {0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 1, 1}));
}

// The band is two pixels wide on each side. One pixel inside it condemns all pixels with that
// label, and `value` is written over them.
TEST(ComponentTables, GlueBorderReplacesWholeRegionsTouchingTheBand)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> in;
        qv::LabelPixelType value;
        std::vector<std::string> out;
    };
    const std::vector<Case> cases = {
        // Region 5 reaches column W − 2; its pixels far from the border go too.
        {"column W-2",
         {"........", "........", "..55555.", "..5.....", "..5.....", "........", "........"},
         0,
         {"........", "........", "........", "........", "........", "........", "........"}},
        // Background in the band is flagged as well: with a non-zero value it changes too.
        {"inner region stays",
         {"11111111", "1......1", "1..33..1", "1..33..1", "1......1", "11111111"},
         9,
         {"99999999", "99999999", "99933999", "99933999", "99999999", "99999999"}},
        {"second row",
         {".......", ".4.....", ".4..6..", ".4..6..", ".......", "......."},
         0,
         {".......", ".......", "....6..", "....6..", ".......", "......."}},
    };
    for (const Case& c : cases) {
        auto im = parse(c.in);
        // Success is reported as 0 here, whereas the other functions tested in this group return
        // 1.
        EXPECT_EQ(qv::glueBorderCompo(im, c.value), 0) << c.name;
        EXPECT_EQ(pixels(im), pixels(parse(c.out))) << c.name;
    }
}

// Entry k of the result holds the other non-zero labels that touch label k, diagonals included.
// Background is never listed as a neighbour and its own entry 0 stays empty.
TEST(ComponentTables, NeighbourhoodUsesEightAdjacency)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> in;
        Sets expected;
    };
    const std::vector<Case> cases = {
        {"diagonal", {"1.", ".2"}, {{}, {2}, {1}}},
        {"anti-diagonal", {".1", "2."}, {{}, {2}, {1}}},
        {"background only", {"...", ".1.", "..."}, {{}, {}}},
        {"chain", {"1122", "1..3", "..33"}, {{}, {2}, {1, 3}, {2}}},
        {"one row", {"1213"}, {{}, {2, 3}, {1}, {1}}},
        {"one column", {"1", "2", "2", "3"}, {{}, {2}, {1, 3}, {2}}},
        // No pair across the end of a row.
        {"row wrap", {"..1", "2.."}, {{}, {}, {}}},
    };
    for (const Case& c : cases) {
        // The stale 42 must vanish, and the table must come out with one set per label from 0 to
        // the largest.
        Sets sets {{42}};
        EXPECT_EQ(qv::neighborhood(parse(c.in), sets), 1) << c.name;
        EXPECT_EQ(sets, c.expected) << c.name;
    }
}

} // namespace componenttables
} // namespace
