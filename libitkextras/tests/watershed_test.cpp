/*
 * Tests a marker-driven watershed: labels spread from marker pixels over a relief image until the
 * interior is covered, while the one-pixel frame keeps its marker values. run() feeds relief and
 * markers into a new filter and returns a copy of the label image. Random images are judged by
 * checkInvariants(), which needs no expected picture, and small hand-built reliefs fix the order
 * of flooding and the treatment of ties. The last tests cover refused inputs and the largest label
 * accepted. Label 0 stands for an unmarked pixel.
 */
#include <libitkextras/itkMorphologicalWatershedImageFilter.h>

#include "itkextrastestutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

namespace {
// Own names: the test program compiles its files as one unit.
namespace watershed {

using Relief = itk::Image<unsigned short, 2>;
using Labels = itk::Image<unsigned int, 2>;
using Filter = qvitk::MorphologicalWatershedImageFilter<Relief, Labels>;

template <typename TImage>
typename TImage::Pointer image(long w, long h, const std::vector<typename TImage::PixelType>& px)
{
    return qv::test::makeItkImage<TImage>(w, h, px);
}

std::vector<unsigned int> run(long w, long h, const std::vector<unsigned short>& relief,
                              const std::vector<unsigned int>& markers)
{
    Filter::Pointer f = Filter::New();
    f->SetInput(image<Relief>(w, h, relief));
    // Held in a local variable, so the marker image stays alive through Update().
    Labels::Pointer m = image<Labels>(w, h, markers);
    f->SetInputLabels(m);
    f->Update();
    const unsigned int* out = f->GetOutput()->GetBufferPointer();
    // Copies the labels, because the output image goes away with the filter on return.
    return std::vector<unsigned int>(out, out + w * h);
}

// The frame is one pixel wide, so an image less than 3 pixels wide or high has no interior.
bool interior(long x, long y, long w, long h) { return x >= 1 && y >= 1 && x < w - 1 && y < h - 1; }

// Invariants that hold for any relief and markers.
void checkInvariants(long w, long h, const std::vector<unsigned int>& markers, const std::vector<unsigned int>& out)
{
    const unsigned int maxLabel = *std::max_element(markers.begin(), markers.end());
    const long dx[4] = {0, -1, 1, 0}, dy[4] = {-1, 0, 0, 1};

    // Interior pixels 4-connected (through the interior) to an interior marker pixel.
    std::vector<char> reachable(w * h, 0);
    std::deque<long> todo;
    // Seeds the search with interior markers only, as a marker on the frame must not spread. The
    // interior is one full rectangle, so a single seed reaches all of it; pixels stay unreached
    // only when no marker lies inside.
    for (long y = 1; y < h - 1; ++y)
        for (long x = 1; x < w - 1; ++x)
            if (markers[y * w + x] != 0) {
                reachable[y * w + x] = 1;
                todo.push_back(y * w + x);
            }
    while (!todo.empty()) {
        const long p = todo.front();
        todo.pop_front();
        for (int k = 0; k < 4; ++k) {
            const long x = p % w + dx[k], y = p / w + dy[k];
            // The interior test must come first: it rules out coordinates outside the image before
            // they are used as an index.
            if (interior(x, y, w, h) && !reachable[y * w + x]) {
                reachable[y * w + x] = 1;
                todo.push_back(y * w + x);
            }
        }
    }

    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            const long p = y * w + x;
            ASSERT_LE(out[p], maxLabel) << "label out of range at " << x << "," << y;
            // These pixels must come out exactly as they went in. For an unreached interior pixel
            // that means 0, since a marker there would have been a seed.
            if (markers[p] != 0 || !interior(x, y, w, h) || !reachable[p]) {
                ASSERT_EQ(out[p], markers[p]) << "marker, frame or cut-off pixel changed at " << x << "," << y;
                continue;
            }
            ASSERT_NE(out[p], 0u) << "reachable pixel left unlabelled at " << x << "," << y;
            // A flooded pixel took its label from an interior neighbour.
            bool fed = false;
            for (int k = 0; k < 4; ++k) {
                const long X = x + dx[k], Y = y + dy[k];
                // Frame neighbours do not count, even with a matching label, because the frame
                // feeds nothing into the interior.
                fed = fed || (interior(X, Y, w, h) && out[Y * w + X] == out[p]);
            }
            ASSERT_TRUE(fed) << "isolated label at " << x << "," << y;
        }

    // Every label region holds a marker of that label in the interior.
    std::vector<char> seen(w * h, 0);
    for (long start = 0; start < w * h; ++start) {
        const long sx = start % w, sy = start / w;
        // A pixel that is its own marker already proves its region, so the walk starts from
        // flooded pixels only. The region found from there still includes its marker pixels.
        if (seen[start] || !interior(sx, sy, w, h) || out[start] == 0 || markers[start] == out[start])
            continue;
        // Walks the 4-connected pixels with the same label. A label that turned up apart from its
        // marker would form a region where hasMarker stays false.
        bool hasMarker = false;
        std::deque<long> region {start};
        seen[start] = 1;
        while (!region.empty()) {
            const long p = region.front();
            region.pop_front();
            hasMarker = hasMarker || markers[p] == out[start];
            for (int k = 0; k < 4; ++k) {
                const long x = p % w + dx[k], y = p / w + dy[k];
                if (interior(x, y, w, h) && !seen[y * w + x] && out[y * w + x] == out[start]) {
                    seen[y * w + x] = 1;
                    region.push_back(y * w + x);
                }
            }
        }
        ASSERT_TRUE(hasMarker) << "region of label " << out[start] << " without its marker";
    }
}

TEST(MorphologicalWatershed, InvariantsOnRandomImages)
{
    struct Case
    {
        long w, h;
        int maxRelief, markers;
        unsigned int maxLabel;
    };
    const Case cases[] = {{3, 3, 5, 1, 2},       {4, 7, 3, 2, 3},    {16, 12, 10, 4, 4},
                          {33, 21, 1000, 9, 30}, {40, 40, 2, 20, 5}, {25, 19, 65535, 6, 1000000}};
    for (const Case& c : cases)
        for (int trial = 0; trial < 5; ++trial) {
            std::vector<unsigned short> relief(c.w * c.h);
            for (auto& v : relief)
                v = static_cast<unsigned short>(std::rand() % (c.maxRelief + 1));
            std::vector<unsigned int> markers(c.w * c.h, 0);
            for (int i = 0; i < c.markers; ++i)
                markers[std::rand() % (c.w * c.h)] = 1 + static_cast<unsigned int>(std::rand()) % c.maxLabel;
            const std::vector<unsigned int> out = run(c.w, c.h, relief, markers);
            // Adds size and trial to the failure messages from checkInvariants(), which knows
            // neither.
            SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " trial " << trial);
            checkInvariants(c.w, c.h, markers, out);
        }
}

TEST(MorphologicalWatershed, NoMarkers)
{
    const std::vector<unsigned short> relief(6 * 5, 9);
    const std::vector<unsigned int> markers(6 * 5, 0);
    EXPECT_EQ(run(6, 5, relief, markers), markers);
}

TEST(MorphologicalWatershed, OneMarkerFloodsItsConnectedInterior)
{
    const long w = 9, h = 7;
    std::vector<unsigned short> relief(w * h);
    for (std::size_t i = 0; i < relief.size(); ++i)
        relief[i] = static_cast<unsigned short>((i * 37) % 500);
    std::vector<unsigned int> markers(w * h, 0);
    markers[3 * w + 4] = 6;
    const std::vector<unsigned int> out = run(w, h, relief, markers);
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x)
            EXPECT_EQ(out[y * w + x], interior(x, y, w, h) ? 6u : 0u) << x << "," << y;
}

TEST(MorphologicalWatershed, FlatRowSplitsAtTheMiddleLeftFirst)
{
    // One interior row of 7 pixels: markers at both ends, 5 pixels between them.
    const long w = 9, h = 3;
    const std::vector<unsigned short> relief(w * h, 100);
    std::vector<unsigned int> markers(w * h, 0);
    markers[1 * w + 1] = 1;
    markers[1 * w + 7] = 2;
    const std::vector<unsigned int> out = run(w, h, relief, markers);
    const std::vector<unsigned int> row(out.begin() + w, out.begin() + 2 * w);
    // On flat ground the two floods advance in turn. Label 1 takes x = 2 and 3, label 2 takes x =
    // 6 and 5, and both then border x = 4. It goes to label 1, whose marker comes first in scan
    // order.
    EXPECT_EQ(row, (std::vector<unsigned int> {0, 1, 1, 1, 1, 2, 2, 2, 0}));
}

TEST(MorphologicalWatershed, RidgeSeparatesTwoBasins)
{
    // Column 6 is a ridge; each basin takes its own marker's label up to it, and the ridge
    // goes to whichever flood reaches it first (the lower basin's here).
    const long w = 13, h = 7;
    std::vector<unsigned short> relief(w * h);
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x)
            relief[y * w + x] = x == 6 ? 900 : (x < 6 ? 10 : 20);
    std::vector<unsigned int> markers(w * h, 0);
    markers[3 * w + 2] = 4;
    markers[3 * w + 10] = 9;
    const std::vector<unsigned int> out = run(w, h, relief, markers);
    for (long y = 1; y < h - 1; ++y)
        for (long x = 1; x < w - 1; ++x) {
            const unsigned int want = x < 6 ? 4u : x > 6 ? 9u : 4u;
            EXPECT_EQ(out[y * w + x], want) << x << "," << y;
        }
}

TEST(MorphologicalWatershed, LowestReliefIsFloodedFirst)
{
    // Marker 1 sits at the head of a low valley that winds round to the target pixel T;
    // marker 2 is two steps from T across high ground: the valley's flood arrives first.
    const long w = 7, h = 5;
    // One character per pixel, so each string needs w characters. The way from a to T takes 8
    // steps, all at height 1, while marker b must first cross the pixel at 500 next to it.
    const std::vector<std::string> rows = {
        ".......", ".aLLLL.", ".HHHHL.", ".b.TLL.", ".......",
    };
    std::vector<unsigned short> relief(w * h, 500);
    std::vector<unsigned int> markers(w * h, 0);
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            const char c = rows[y][x];
            relief[y * w + x] = c == 'L' || c == 'a' || c == 'T' ? 1 : c == 'H' ? 900 : 500;
            markers[y * w + x] = c == 'a' ? 1 : c == 'b' ? 2 : 0;
        }
    const std::vector<unsigned int> out = run(w, h, relief, markers);
    EXPECT_EQ(out[3 * w + 3], 1u);
    // This pixel touches marker 2 and is queued by it from the start, so it keeps label 2 although
    // T beside it belongs to 1.
    EXPECT_EQ(out[3 * w + 2], 2u);
    EXPECT_EQ(out[2 * w + 1], 1u); // queued first by the marker above it
}

TEST(MorphologicalWatershed, FrameNeitherFloodedNorSpreading)
{
    const long w = 8, h = 6;
    const std::vector<unsigned short> relief(w * h, 3);
    std::vector<unsigned int> markers(w * h, 0);
    markers[0 * w + 3] = 5; // on the frame only: seeds nothing
    markers[1 * w + 0] = 7; // on the frame, next to the interior
    std::vector<unsigned int> out = run(w, h, relief, markers);
    // Without an interior marker nothing is flooded, not even pixel (1, 1), which touches the 7 on
    // the frame.
    EXPECT_EQ(out, markers);

    markers[2 * w + 1] = 2; // an interior marker touching the frame
    out = run(w, h, relief, markers);
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x)
            EXPECT_EQ(out[y * w + x], interior(x, y, w, h) ? 2u : markers[y * w + x]) << x << "," << y;
}

TEST(MorphologicalWatershed, Refusals)
{
    Filter::Pointer f = Filter::New();
    try {
        f->SetInput(1, image<Relief>(3, 3, std::vector<unsigned short>(9, 0)));
        FAIL() << "index 1 accepted";
    } catch (const itk::ExceptionObject& e) {
        EXPECT_NE(std::string(e.GetDescription()).find("Filter has only one input."), std::string::npos);
    }

    struct Case
    {
        const char* name;
        long mw, mh;
        bool withMarkers;
        unsigned int label;
    };
    const Case cases[] = {
        {"no marker image", 0, 0, false, 1},
        {"markers narrower", 7, 6, true, 1},
        {"markers taller", 8, 7, true, 1},
        {"label leaves no room for the status labels", 8, 6, true, 4294967292u},
    };
    for (const Case& c : cases) {
        Filter::Pointer g = Filter::New();
        g->SetInput(image<Relief>(8, 6, std::vector<unsigned short>(48, 1)));
        // Declared outside the block, so the test keeps its own reference to the marker image
        // until Update() has run.
        Labels::Pointer m;
        if (c.withMarkers) {
            std::vector<unsigned int> px(c.mw * c.mh, 0);
            // Index mw + 1 is pixel (1, 1), inside the frame, so the label belongs to a marker
            // that would really flood.
            px[c.mw + 1] = c.label;
            m = image<Labels>(c.mw, c.mh, px);
            g->SetInputLabels(m);
        }
        EXPECT_THROW(g->Update(), itk::ExceptionObject) << c.name;
    }
}

TEST(MorphologicalWatershed, LargestAllowedLabel)
{
    const long w = 5, h = 4;
    std::vector<unsigned int> markers(w * h, 0);
    // 4294967291 is one below the label refused in the test above, so the two tests fix the limit
    // from both sides.
    markers[1 * w + 1] = 4294967291u;
    const std::vector<unsigned int> out = run(w, h, std::vector<unsigned short>(w * h, 7), markers);
    // Pixel (3, 2) is the interior corner opposite the marker at (1, 1), so the label has crossed
    // the whole interior unchanged.
    EXPECT_EQ(out[2 * w + 3], 4294967291u);
}

} // namespace watershed
} // namespace
