/*
 * Compares the reconstruction filter with a slow, plain model of the same operation. run() wires
 * marker and mask into a fresh filter, updates it and copies the pixels out, while reference()
 * computes the expected image by repeated sweeps. Random images cover the general case; hand-built
 * ones pin down the frame, pits, a winding channel and a marker below the mask. The remaining
 * tests cover refused inputs and a marker that is itself the output of a filter. Images are flat
 * pixel vectors indexed as y * w + x.
 */
#include <libitkextras/itkGrayscaleReconstructionErosionImageFilter.h>

#include "itkextrastestutil.h"

#include <gtest/gtest.h>
#include <itkAddImageFilter.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
// Own names: the test program compiles its files as one unit.
namespace reconstruction {

using Image = itk::Image<unsigned short, 2>;
using Kernel = itk::DiamondStructuringElement<unsigned short, 2>;
using Filter = itk::GrayscaleReconstructionErosionImageFilter<Image, Image, Kernel>;
using Pixels = std::vector<unsigned short>;

// Radius 1 gives the centre and its 4 direct neighbours, the same neighbourhood reference() walks
// with dx and dy. Another radius in run() would no longer match that model.
Kernel diamond(unsigned long radius)
{
    Kernel k;
    k.SetRadius(radius);
    k.CreateStructuringElement();
    return k;
}

Image::Pointer image(long w, long h, const Pixels& px) { return qv::test::makeItkImage<Image>(w, h, px); }

Pixels values(const Image* im)
{
    // Copies the pixels, so the result stays valid after the filter that owns the image is gone,
    // as happens when run() returns.
    return Pixels(im->GetBufferPointer(), im->GetBufferPointer() + im->GetBufferedRegion().GetNumberOfPixels());
}

enum class Order
{
    MarkerThenMask,
    MaskThenMarker,
    ByIndex,
};

// The three orders wire up the same two images, with the marker at index 0 and the mask at index
// 1. The result must not depend on which one is set first.
Pixels run(const Image::Pointer& marker, const Image::Pointer& mask, Order order = Order::MarkerThenMask)
{
    Filter::Pointer f = Filter::New();
    switch (order) {
    case Order::MarkerThenMask:
        f->SetInput(marker);
        f->SetInputMask(mask);
        break;
    case Order::MaskThenMarker:
        f->SetInputMask(mask);
        f->SetInput(marker);
        break;
    case Order::ByIndex:
        f->SetInput(1, mask);
        f->SetInput(0, marker);
        break;
    }
    f->SetKernel(diamond(1));
    f->Update();
    return values(f->GetOutput());
}

// Reconstruction by erosion inside the interior with the frame held at the marker: start
// from the marker (lowered by the marker of 4-adjacent frame pixels, raised to the mask)
// and lower every pixel to max(neighbour, mask) until nothing changes.
Pixels reference(const Pixels& marker, const Pixels& mask, long w, long h)
{
    // Starting from a copy of the marker settles the frame at once, since the loops below write
    // interior pixels only.
    Pixels out(marker);
    const auto interior = [&](long x, long y) { return x >= 1 && y >= 1 && x < w - 1 && y < h - 1; };
    const long dx[4] = {-1, 1, 0, 0}, dy[4] = {0, 0, -1, 1};
    for (long y = 1; y < h - 1; ++y)
        for (long x = 1; x < w - 1; ++x) {
            // Frame pixels take part just here, through their marker value. With marker 50, a
            // frame neighbour at 10 and mask 20, e drops to 10 and the pixel starts at max(10, 20)
            // = 20.
            unsigned short e = marker[y * w + x];
            for (int k = 0; k < 4; ++k)
                if (!interior(x + dx[k], y + dy[k]))
                    e = std::min(e, marker[(y + dy[k]) * w + x + dx[k]]);
            out[y * w + x] = std::max(e, mask[y * w + x]);
        }
    // Values only go down and never below the mask, so the sweeps must end. One sweep is not
    // enough, because a low value can travel against the scan direction.
    for (bool changed = true; changed;) {
        changed = false;
        for (long y = 1; y < h - 1; ++y)
            for (long x = 1; x < w - 1; ++x)
                for (int k = 0; k < 4; ++k) {
                    const long X = x + dx[k], Y = y + dy[k];
                    if (!interior(X, Y))
                        continue;
                    // Reads out, not marker, so that a lowering already made is passed on. The
                    // mask of the receiving pixel is the floor: neighbour 5 over mask 8 gives 8.
                    const unsigned short v = std::max(out[Y * w + X], mask[y * w + x]);
                    if (v < out[y * w + x]) {
                        out[y * w + x] = v;
                        changed = true;
                    }
                }
    }
    return out;
}

// Values lie in 0..maxValue. They come from the process-wide std::rand sequence, so the images a
// test gets depend on what drew from it earlier.
Pixels randomPixels(std::size_t n, int maxValue)
{
    Pixels p(n);
    for (auto& v : p)
        v = static_cast<unsigned short>(std::rand() % (maxValue + 1));
    return p;
}

TEST(ReconstructionByErosion, MatchesReferenceForEveryInputOrder)
{
    struct Case
    {
        long w, h;
        int maxValue, lift;
    };
    // Small value ranges make plateaus and ties; lift is the marker's height over the mask.
    const Case cases[] = {{3, 3, 9, 4}, {5, 4, 3, 2}, {12, 9, 9, 5}, {23, 17, 50, 20}, {31, 7, 65000, 300}};
    for (const Case& c : cases)
        for (int trial = 0; trial < 6; ++trial) {
            const Pixels mask = randomPixels(c.w * c.h, c.maxValue);
            Pixels marker(mask);
            for (auto& v : marker)
                v = static_cast<unsigned short>(std::min(65535, v + std::rand() % (c.lift + 1)));
            const Pixels want = reference(marker, mask, c.w, c.h);
            for (Order order : {Order::MarkerThenMask, Order::MaskThenMarker, Order::ByIndex})
                ASSERT_EQ(run(image(c.w, c.h, marker), image(c.w, c.h, mask), order), want)
                    << c.w << "x" << c.h << " trial " << trial << " order " << static_cast<int>(order);
        }
}

TEST(ReconstructionByErosion, MarkerBelowMaskGivesTheMask)
{
    const long w = 9, h = 8;
    const Pixels mask = randomPixels(w * h, 100);
    Pixels marker(mask);
    for (auto& v : marker)
        v = static_cast<unsigned short>(v + 50);
    // One interior marker pixel now lies at or below its mask, which breaks the usual marker >=
    // mask relation. The pixel has to be raised to its mask before it lowers its neighbours.
    marker[4 * w + 4] = 0;
    const Pixels got = run(image(w, h, marker), image(w, h, mask));
    EXPECT_EQ(got[4 * w + 4], mask[4 * w + 4]);
    EXPECT_EQ(got, reference(marker, mask, w, h));
}

TEST(ReconstructionByErosion, MarkerEqualToMask)
{
    const Pixels mask = randomPixels(11 * 6, 1000);
    // With marker and mask equal there is no room to lower anything, so the image must come back
    // unchanged.
    EXPECT_EQ(run(image(11, 6, mask), image(11, 6, mask)), mask);
}

TEST(ReconstructionByErosion, SinglePitFillsToItsDrain)
{
    // Mask c everywhere but one interior pixel at c - d; marker = mask + h.
    const long w = 7, h = 6, pit = 2 * w + 3;
    const unsigned short c = 100, d = 30;
    // The lifts sit on both sides of the pit depth 30. With 10 the pit ends at 80 and its
    // surroundings stop at the mask, 100. With 45 the pit starts at 115, above the mask around it,
    // and that level spreads over the whole interior.
    for (unsigned short lift : {10, 29, 30, 45}) {
        Pixels mask(w * h, c);
        mask[pit] = c - d;
        Pixels marker(mask);
        for (auto& v : marker)
            v = static_cast<unsigned short>(v + lift);
        const Pixels got = run(image(w, h, marker), image(w, h, mask));
        for (long y = 0; y < h; ++y)
            for (long x = 0; x < w; ++x) {
                const long i = y * w + x;
                const bool frame = x == 0 || y == 0 || x == w - 1 || y == h - 1;
                unsigned short want = marker[i];
                if (!frame)
                    want = lift < d ? (i == pit ? c - d + lift : c) : c - d + lift;
                ASSERT_EQ(got[i], want) << "lift " << lift << " at " << x << "," << y;
            }
    }
}

TEST(ReconstructionByErosion, FrameKeepsTheMarkerWhateverTheMask)
{
    const long w = 6, h = 5;
    const Pixels mask(w * h, 500);
    Pixels marker(w * h, 700);
    // Values far below and far above the mask of 500 sit in two corners, so clamping the frame to
    // the mask or eroding it would show.
    marker[0] = 3;
    marker[w - 1] = 9000;
    const Pixels got = run(image(w, h, marker), image(w, h, mask));
    for (long x = 0; x < w; ++x) {
        EXPECT_EQ(got[x], marker[x]);
        EXPECT_EQ(got[(h - 1) * w + x], marker[(h - 1) * w + x]);
    }
    for (long y = 0; y < h; ++y) {
        EXPECT_EQ(got[y * w], marker[y * w]);
        EXPECT_EQ(got[y * w + w - 1], marker[y * w + w - 1]);
    }
}

TEST(ReconstructionByErosion, SerpentineDrainNeedsTheQueue)
{
    // A channel of floor 20 snakes from the drain (the frame pixel left of (1, 1)) right,
    // down, left, down, right...: each turn runs against one of the two scans. Walls 200.
    const long w = 10, h = 11;
    Pixels mask(w * h, 200);
    long last = 0;
    for (long row = 1; row < h - 1; row += 2) {
        for (long x = 1; x < w - 1; ++x)
            mask[row * w + x] = 20;
        // Rows 1, 5 and 9 turn at x = 8, rows 3 and 7 at x = 1.
        const long turnX = ((row - 1) / 2) % 2 == 0 ? w - 2 : 1;
        // Row 9 gets no connecting pixel, because row 10 below it belongs to the frame.
        if (row + 1 < h - 1)
            mask[(row + 1) * w + turnX] = 20;
        last = row * w + (turnX == 1 ? w - 2 : 1);
    }
    Pixels marker(w * h, 1000);
    // The 0 enters the channel at (1, 1) and is held at the floor there: max(0, 20) = 20. That 20
    // then has to follow the bends, while the walls stop at 200.
    marker[1 * w + 0] = 0;
    const Pixels got = run(image(w, h, marker), image(w, h, mask));
    EXPECT_EQ(got[last], 20);
    EXPECT_EQ(got, reference(marker, mask, w, h));
}

TEST(ReconstructionByErosion, Refusals)
{
    Filter::Pointer f = Filter::New();
    try {
        f->SetInput(2, image(3, 3, Pixels(9, 0)));
        FAIL() << "index 2 accepted";
    } catch (const itk::ExceptionObject& e) {
        EXPECT_NE(std::string(e.GetDescription()).find("Filter has two inputs (image and mask)."), std::string::npos);
    }

    struct Case
    {
        const char* name;
        long markerW, markerH, maskW, maskH;
        bool withMask;
    };
    const Case cases[] = {
        {"mask narrower", 8, 6, 7, 6, true},
        {"mask taller", 8, 6, 8, 9, true},
        {"no mask", 8, 6, 0, 0, false},
    };
    for (const Case& c : cases) {
        // A new filter for each case, so that no mask from an earlier case can stand in for a
        // missing one.
        Filter::Pointer g = Filter::New();
        g->SetInput(image(c.markerW, c.markerH, Pixels(c.markerW * c.markerH, 5)));
        if (c.withMask)
            g->SetInputMask(image(c.maskW, c.maskH, Pixels(c.maskW * c.maskH, 1)));
        g->SetKernel(diamond(1));
        EXPECT_THROW(g->Update(), itk::ExceptionObject) << c.name;
    }
}

TEST(ReconstructionByErosion, SinglePixelDimensionIsAnInvalidRequestedRegion)
{
    Filter::Pointer f = Filter::New();
    f->SetInput(image(5, 1, Pixels(5, 7)));
    f->SetInputMask(image(5, 1, Pixels(5, 1)));
    f->SetKernel(diamond(1));
    // Catching the specific exception type matters: another ITK exception would not be caught here
    // and would fail the test.
    try {
        f->Update();
        FAIL() << "no exception";
    } catch (const itk::InvalidRequestedRegionError& e) {
        EXPECT_EQ(std::string(e.GetLocation()),
                  "GrayscaleReconstructionErosionImageFilter::GenerateInputRequestedRegion()");
        EXPECT_EQ(std::string(e.GetDescription()),
                  "Requested region is (at least partially) outside the largest possible region.");
    }
}

TEST(ReconstructionByErosion, MarkerFromAPipelineFilterIsRequestedWhole)
{
    // The caller's marker is the image plus a constant, computed by a pipeline filter that
    // produces only what is requested; the frame must come from it too.
    const long w = 8, h = 7;
    const Pixels mask = randomPixels(w * h, 300);
    const Image::Pointer maskImage = image(w, h, mask);
    using Add = itk::AddImageFilter<Image, Image, Image>;
    Add::Pointer add = Add::New();
    add->SetInput1(maskImage);
    add->SetConstant2(40);
    Filter::Pointer f = Filter::New();
    // The adder is not updated here. Its output is computed when f->Update() pulls on the
    // pipeline, so it holds only the region f asked for.
    f->SetInput(add->GetOutput());
    f->SetInputMask(maskImage);
    f->SetKernel(diamond(1));
    f->Update();
    Pixels marker(mask);
    for (auto& v : marker)
        v = static_cast<unsigned short>(v + 40);
    EXPECT_EQ(values(f->GetOutput()), reference(marker, mask, w, h));
}

} // namespace reconstruction
} // namespace
