/*
 * Builds small label images from digit strings and checks the region graph made from them: contact
 * lengths, compactness, size statistics and merging. Label 0 is background and is no node. build()
 * comes first; mergeNodes() or merge() then joins regions, and mergeTable() reports for each label
 * the one that now holds it. Merging depends on the global calibration settings, which the
 * AdjGraphSettings fixture saves and puts back around a test.
 */
#include <libprobefit/calibrationconfig.h>
#include <libprobefit/componenttables.h>
#include <libprobefit/fdmergegraph.h>

#include <itktestimage.h>
#include <libjournal/logcapture.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using qv::CompoImageType;
using qv::FdMergeGraph;

// Rows of digits, one label per character.
CompoImageType::Pointer labels(const std::vector<std::string>& rows)
{
    // The width comes from the first row, so there must be at least one row and the others must be
    // as long. Rows are indexed by y, then x, and one digit per pixel limits labels to 0 to 9.
    return qv::test::makeImage<qv::LabelPixelType>(static_cast<unsigned int>(rows[0].size()),
                                                   static_cast<unsigned int>(rows.size()),
                                                   [&](double x, double y) { return rows[int(y)][int(x)] - '0'; });
}

// The settings live in one global object, so a change left behind would alter the results of later
// tests.
class AdjGraphSettings : public ::testing::Test
{
protected:
    AdjGraphSettings() : _saved() { _saved = qv::calibrationConfig(); }
    ~AdjGraphSettings() override { qv::calibrationConfig() = _saved; }
    qv::AdjGraphParamConfiguration& params() { return qv::calibrationConfig().standard.adjgraphparam_configuration; }

private:
    qv::ConfigCalibration _saved;
};

TEST(FdMergeGraph, TwoSquaresSideBySide)
{
    auto image = labels({"000000", "011220", "011220", "000000"});
    FdMergeGraph graph;
    EXPECT_EQ(graph.build(image.GetPointer()), 0);
    // Counts the two rows where the squares touch; sides facing the background add nothing.
    EXPECT_EQ(graph.boundary(1), 2);
    EXPECT_EQ(graph.boundary(2), 2);
    // Compactness is boundary² / surface. The union of both squares has no neighbour left, so its
    // boundary is 0 and so is the result. Lower values mean more compact.
    EXPECT_FLOAT_EQ(graph.compactness(std::make_pair(1, 2)), 0.f);
    EXPECT_FLOAT_EQ(graph.compactness(1, 2), 0.f);
    EXPECT_FLOAT_EQ(graph.compactness(1), 1.f); // 2² / 4
    float mean, stdev;
    graph.surfaceStats(mean, stdev);
    EXPECT_FLOAT_EQ(mean, 4.f);
    EXPECT_FLOAT_EQ(stdev, 0.f);
}

TEST(FdMergeGraph, BadLabelsAreLoggedNotThrown)
{
    // A column of background separates the squares, so both nodes exist but no edge joins them.
    auto image = labels({"0000000", "0110220", "0110220", "0000000"});
    FdMergeGraph graph;
    graph.build(image.GetPointer());
    qv::LogCapture capture;
    // Label 0 has no node, so this fails on the node before any edge is looked up. The records
    // below follow the order of these three calls.
    EXPECT_EQ(graph.compactness(0, 1), -1.f);
    EXPECT_EQ(graph.compactness(1, 2), -1.f);
    EXPECT_EQ(graph.boundary(0), 0);
    const auto records = capture.withCode(QStringLiteral("FDMERGEGRAPH"));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].message, QStringLiteral("FdMergeGraph::compactness(int n1, int n2), Invalid node !"));
    EXPECT_EQ(records[1].message, QStringLiteral("FdMergeGraph::compactness(int n1, int n2), Invalid edge !"));
    EXPECT_EQ(records[2].message, QStringLiteral("FdMergeGraph::bound( int n), Invalid node !"));
}

TEST(FdMergeGraph, BorderOnlyRegionIsInvalid)
{
    // Label 3 lies wholly on the image border, whose pixels do not count towards the surface. Its
    // surface is 0, so the compactness is set to 0 without a division, and it ranks as the
    // smallest node.
    auto image = labels({"3330000", "0110220", "0110220", "0000000"});
    FdMergeGraph graph;
    graph.build(image.GetPointer());
    EXPECT_EQ(graph.compactness(3), 0.f);
    std::list<int> small;
    graph.smallestNodes(small, 1);
    EXPECT_EQ(small, std::list<int> {3});
}

TEST_F(AdjGraphSettings, SmallRegionJoinsItsMostCompactAllowedNeighbour)
{
    // Interior surfaces 9, 6 and 3: region 3 (one column) is the only candidate.
    // Unions: with 1, compactness 0.75 but 12 pixels; with 2, compactness 1 and 9 pixels.
    // The size filter (mean + 2 sd = 10.9 pixels) leaves only 2; without it 1 wins.
    auto image = labels({"00000000", "01113222", "01113222", "01113222", "00000000"});
    struct Case
    {
        int sizeFilter;
        unsigned int holder;
    };
    // With the filter on, joining 1 would give 9 + 3 = 12 pixels, over the limit of 10.9, so 2
    // takes region 3 with 6 + 3 = 9. With it off, 1 wins by its lower compactness, 3²/12 = 0.75
    // against 3²/9 = 1.
    for (const Case c : {Case {1, 2}, Case {0, 1}}) {
        params()._value_under_sized_factor = 0.8f;
        params()._value_under_sized_mendatory_merge_offset = 0.1f;
        params()._value_under_sized_filter_size = c.sizeFilter;
        params()._value_under_sized_filter_size_max = 2.f;
        params()._value_under_sized_filter_compact = 1;
        params()._value_under_sized_filter_compact_max = 2;
        params()._value_under_sized_filter_more_compact = 0;
        FdMergeGraph graph;
        graph.build(image.GetPointer());
        EXPECT_EQ(graph.mergeNodes(), 1);
        std::vector<unsigned int> table;
        graph.mergeTable(table);
        // The index is the old label and the entry its holder, so labels that were not absorbed
        // map to themselves.
        EXPECT_EQ(table, (std::vector<unsigned int> {0, 1, 2, c.holder})) << "size filter " << c.sizeFilter;
    }
}

TEST_F(AdjGraphSettings, NoCandidateKeepsTheIdentity)
{
    auto image = labels({"000000", "011220", "011220", "000000"});
    // The squares are equal in size, so at this factor neither counts as undersized and nothing is
    // merged.
    params()._value_under_sized_factor = 0.5f;
    FdMergeGraph graph;
    graph.build(image.GetPointer());
    EXPECT_EQ(graph.mergeNodes(), 0);
    std::vector<unsigned int> table;
    graph.mergeTable(table);
    EXPECT_EQ(table, (std::vector<unsigned int> {0, 1, 2}));
}

TEST(FdMergeGraph, EmptyLabelImageHasZeroStatistics)
{
    auto image = labels({"0000", "0000", "0000"});
    FdMergeGraph graph;
    graph.build(image.GetPointer());
    // Starts at -1 so that the zeros below must have been written by surfaceStats, which has no
    // regions to average here.
    float mean = -1, stdev = -1;
    graph.surfaceStats(mean, stdev);
    EXPECT_EQ(mean, 0.f);
    EXPECT_EQ(stdev, 0.f);
    graph.compStats(mean, stdev);
    EXPECT_EQ(mean, 0.f);
    EXPECT_EQ(graph.mergeNodes(), 0);
}

TEST(FdMergeGraph, MergeChainsResolveToTheLastHolder)
{
    // 5 was absorbed by 7, then 7 by 9.
    std::vector<unsigned int> table {0, 1, 2, 3, 4, 7, 6, 9, 8, 9};
    // Works in place: entry 5 goes from 7 to 9 because entry 7 holds 9. Afterwards a single lookup
    // finds the final holder.
    qv::resolveMergeChains(table);
    EXPECT_EQ(table, (std::vector<unsigned int> {0, 1, 2, 3, 4, 9, 6, 9, 8, 9}));
}

TEST(FdMergeGraph, MergeMovesBoundariesToTheHolder)
{
    auto image = labels({"00000000", "01122330", "01122330", "00000000"});
    FdMergeGraph graph;
    graph.build(image.GetPointer());
    // The second label of the pair is the holder: 1 is absorbed by 2.
    std::pair<int, int> edge(1, 2);
    graph.merge(edge);
    // The absorbed node keeps no boundary. Label 2 had 2 + 2 = 4 contacts, with 1 and with 3, and
    // the two with 1 vanish inside the union.
    EXPECT_EQ(graph.compactness(1), 0.f);
    EXPECT_EQ(graph.boundary(2), 2); // only the contact with 3 is left
    std::vector<unsigned int> table;
    graph.mergeTable(table);
    EXPECT_EQ(table[1], 2u);
}

} // namespace
