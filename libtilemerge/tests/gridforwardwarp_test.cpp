// The grid forward warp: nodes at absolute multiples of 5, edges drawn once from the lower node,
// nodes mapping outside dropping their edges, physical displacements, rounding of halves.

#include <libtilemerge/itkGridForwardWarpImageFilter.h>

#include <gtest/gtest.h>
#include <itkLineIterator.h>

#include <string>
#include <utility>
#include <vector>

namespace gridwarptest {

typedef itk::Image<itk::Vector<float, 2u>, 2u> Field;
typedef itk::Image<unsigned char, 2u> Grid;
typedef qvitk::GridForwardWarpImageFilter<Field, Grid> Filter;
typedef std::pair<itk::Index<2u>, itk::Index<2u>> Segment;

// Square field whose start index can be chosen. Shifting the start moves the grid nodes within the
// region: with a start of 3, the first node, at 5, is the third pixel of its row.
Field::Pointer zeroField(long x0, long y0, unsigned long size, double spacing = 1.0)
{
    Field::Pointer f = Field::New();
    Field::RegionType region;
    region.SetIndex({{x0, y0}});
    region.SetSize({{size, size}});
    f->SetRegions(region);
    Field::SpacingType s;
    s.Fill(spacing);
    f->SetSpacing(s);
    f->Allocate();
    f->FillBuffer(itk::Vector<float, 2u>(0.0f));
    return f;
}

// Background 0 with the segments drawn as ITK's line iterator walks them.
std::vector<unsigned char> expected(const Field* field, const std::vector<Segment>& segments)
{
    // The 0 and 1 used here match the filter's default background and foreground. List each
    // segment from its lower node, as the filter draws it, because a slanted line walked the other
    // way may step through different pixels.
    Grid::Pointer g = Grid::New();
    g->SetRegions(field->GetBufferedRegion());
    g->Allocate();
    g->FillBuffer(0);
    for (const Segment& s : segments)
        for (itk::LineIterator<Grid> it(g, s.first, s.second); !it.IsAtEnd(); ++it)
            it.Set(1);
    return std::vector<unsigned char>(g->GetBufferPointer(),
                                      g->GetBufferPointer() + g->GetBufferedRegion().GetNumberOfPixels());
}

std::vector<unsigned char> run(const Field* field)
{
    Filter::Pointer filter = Filter::New();
    filter->SetInput(field);
    filter->Update();
    const Grid* g = filter->GetOutput();
    // EXPECT is used because the early return of ASSERT does not compile in a function that
    // returns a value. The pixels are copied out since the local filter holds the output and goes
    // away on return.
    EXPECT_EQ(g->GetBufferedRegion(), field->GetBufferedRegion());
    return std::vector<unsigned char>(g->GetBufferPointer(),
                                      g->GetBufferPointer() + g->GetBufferedRegion().GetNumberOfPixels());
}

Segment seg(long x0, long y0, long x1, long y1) { return {{{x0, y0}}, {{x1, y1}}}; }

// Rows and columns at the given node coordinates joined between consecutive nodes.
std::vector<Segment> square(const std::vector<long>& nodes)
{
    // For n nodes this gives 2 n (n - 1) segments: {0, 5, 10} gives 12, a single node gives none.
    // Writing the bound as k + 1 < size also keeps an empty list from wrapping around.
    std::vector<Segment> out;
    for (long a : nodes)
        for (std::size_t k = 0; k + 1 < nodes.size(); ++k) {
            out.push_back(seg(nodes[k], a, nodes[k + 1], a));
            out.push_back(seg(a, nodes[k], a, nodes[k + 1]));
        }
    return out;
}

TEST(GridForwardWarp, ZeroFieldRegions)
{
    struct Case
    {
        const char* name;
        long x0;
        unsigned long size;
        std::vector<long> nodes;
    };
    // The nodes are the multiples of 5 inside the region, on both axes alike. Start 3 with size 12
    // covers 3 to 14, hence 5 and 10; start -12 with size 19 covers -12 to 6, hence -10 to 5. A 5
    // x 5 region holds one node, so no line is expected.
    const Case cases[] = {
        {"12 x 12 from 0", 0, 12, {0, 5, 10}},
        {"start 3", 3, 12, {5, 10}},
        {"negative start", -12, 19, {-10, -5, 0, 5}},
        {"5 x 5: no edge", 0, 5, {0}},
    };
    for (const Case& c : cases) {
        const Field::Pointer f = zeroField(c.x0, c.x0, c.size);
        EXPECT_EQ(run(f), expected(f, square(c.nodes))) << c.name;
    }
}

TEST(GridForwardWarp, PhysicalDisplacementsAndNodesMappingOutside)
{
    // Spacing 2: a displacement of 4 moves every node by 2 pixels; the nodes at x = 10 map to
    // 12, outside, and take their edges with them.
    const Field::Pointer f = zeroField(0, 0, 12, 2.0);
    itk::Vector<float, 2u> v;
    v[0] = 4.0f;
    v[1] = 0.0f;
    f->FillBuffer(v);
    // Nodes 0 and 5 land on x = 2 and 7, so each row keeps one edge and two columns remain. The y
    // coordinates stay at 0, 5 and 10 because the displacement has no y part.
    std::vector<Segment> segments;
    for (long y : {0L, 5L, 10L})
        segments.push_back(seg(2, y, 7, y));
    for (long x : {2L, 7L}) {
        segments.push_back(seg(x, 0, x, 5));
        segments.push_back(seg(x, 5, x, 10));
    }
    EXPECT_EQ(run(f), expected(f, segments));
}

TEST(GridForwardWarp, HalvesRoundAwayFromZero)
{
    // Node (5, 5) moved by (+0.5, -2.5): 5.5 -> 6 and 2.5 -> 3.
    const Field::Pointer f = zeroField(0, 0, 12);
    itk::Vector<float, 2u> v;
    v[0] = 0.5f;
    v[1] = -2.5f;
    f->SetPixel({{5, 5}}, v);
    // The first eight segments are the untouched border of the node square. The last four are the
    // edges meeting at the moved node, now at (6, 3), each still given from its lower node.
    std::vector<Segment> segments = {seg(0, 0, 5, 0), seg(5, 0, 10, 0), seg(0, 10, 5, 10), seg(5, 10, 10, 10),
                                     seg(0, 0, 0, 5), seg(0, 5, 0, 10), seg(10, 0, 10, 5), seg(10, 5, 10, 10),
                                     seg(0, 5, 6, 3), seg(6, 3, 10, 5), seg(5, 0, 6, 3),   seg(6, 3, 5, 10)};
    EXPECT_EQ(run(f), expected(f, segments));
    // A node mapped exactly onto the last index is inside; beyond it, outside.
    v[0] = 1.0f;
    v[1] = 0.0f;
    // Node (5, 5) goes back to rest so that (10, 10) is the one displaced node in the next two
    // checks. It lands on 11, the last index of 12 pixels.
    f->SetPixel({{5, 5}}, itk::Vector<float, 2u>(0.0f));
    f->SetPixel({{10, 10}}, v);
    std::vector<unsigned char> onEdge = run(f);
    EXPECT_EQ(onEdge, expected(f, {seg(0, 0, 5, 0), seg(5, 0, 10, 0), seg(0, 5, 5, 5), seg(5, 5, 10, 5),
                                   seg(0, 10, 5, 10), seg(5, 10, 11, 10), seg(0, 0, 0, 5), seg(0, 5, 0, 10),
                                   seg(5, 0, 5, 5), seg(5, 5, 5, 10), seg(10, 0, 10, 5), seg(10, 5, 11, 10)}));
    // 11.01 would round to 11, which is inside, yet the two edges of this node are expected to
    // vanish. The inside test therefore has to look at the position before rounding.
    v[0] = 1.01f;
    f->SetPixel({{10, 10}}, v);
    EXPECT_EQ(run(f),
              expected(f, {seg(0, 0, 5, 0), seg(5, 0, 10, 0), seg(0, 5, 5, 5), seg(5, 5, 10, 5), seg(0, 10, 5, 10),
                           seg(0, 0, 0, 5), seg(0, 5, 0, 10), seg(5, 0, 5, 5), seg(5, 5, 5, 10), seg(10, 0, 10, 5)}));
}

TEST(GridForwardWarp, ValuesAndPrintSelf)
{
    const Field::Pointer f = zeroField(0, 0, 12);
    Filter::Pointer filter = Filter::New();
    EXPECT_EQ(filter->GetBackgroundValue(), 0);
    EXPECT_EQ(filter->GetForegroundValue(), 1);
    filter->SetInput(f);
    // With equal background and foreground, the 12 x 12 = 144 pixels must be 7 wherever the lines
    // run, so this checks the setters without depending on the drawing.
    filter->SetBackgroundValue(7);
    filter->SetForegroundValue(7);
    filter->Update();
    for (std::size_t p = 0; p < 144; ++p)
        ASSERT_EQ(filter->GetOutput()->GetBufferPointer()[p], 7);
    std::ostringstream os;
    filter->Print(os);
    EXPECT_NE(os.str().find("BackgroundValue: 7"), std::string::npos);
    EXPECT_NE(os.str().find("ForegroundValue: 7"), std::string::npos);
    EXPECT_STREQ(filter->GetNameOfClass(), "GridForwardWarpImageFilter");

    // 3-D: a 6 x 6 x 6 zero field has nodes at 0 and 5: the 12 edges of a cube, 6 pixels each,
    // the 8 corners shared by 3 edges: 56 pixels.
    typedef itk::Image<itk::Vector<float, 3u>, 3u> Field3;
    Field3::Pointer f3 = Field3::New();
    f3->SetRegions(itk::Size<3u> {{6, 6, 6}});
    f3->Allocate();
    f3->FillBuffer(itk::Vector<float, 3u>(0.0f));
    auto filter3 = qvitk::GridForwardWarpImageFilter<Field3, itk::Image<unsigned char, 3u>>::New();
    filter3->SetInput(f3);
    filter3->Update();
    // Foreground 1 on background 0 makes the sum a count of drawn pixels: 12 edges x 6 pixels =
    // 72, less 2 repeated counts at each of 8 corners, gives 56.
    unsigned drawn = 0;
    for (std::size_t p = 0; p < 216; ++p)
        drawn += filter3->GetOutput()->GetBufferPointer()[p];
    EXPECT_EQ(drawn, 56u);
    EXPECT_EQ(filter3->GetOutput()->GetPixel({{5, 0, 0}}), 1);
    EXPECT_EQ(filter3->GetOutput()->GetPixel({{0, 0, 5}}), 1);
}

} // namespace gridwarptest
