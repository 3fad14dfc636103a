/*
 * Checks the binary closing filter against a brute-force closing and against small drawn images.
 * Closing<TPixel> builds images and ball kernels, runs the filter and computes the expected
 * pixels. The typed tests use it for bool and unsigned int; the remaining ones use unsigned int to
 * cover the foreground value, a changed kernel and an absent kernel. Foreground is the largest
 * value of the pixel type throughout.
 */
#include <libitkextras/itkBinaryClosingImageFilter.h>

#include "itkextrastestutil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

template <typename TPixel>
struct Closing
{
    using Image = itk::Image<TPixel, 2>;
    using Kernel = itk::BinaryBallStructuringElement<TPixel, 2>;
    using Filter = itk::BinaryClosingImageFilter<Image, Image, Kernel>;
    // For bool this is true, so the same test code serves both pixel types.
    static constexpr TPixel fg = std::numeric_limits<TPixel>::max();

    static Kernel ball(unsigned long radius)
    {
        Kernel k;
        // The radius comes first because it sizes the element that CreateStructuringElement()
        // fills.
        k.SetRadius(radius);
        k.CreateStructuringElement();
        return k;
    }

    static typename Image::Pointer image(long w, long h, const std::vector<TPixel>& px)
    {
        return qv::test::makeItkImage<Image>(w, h, px);
    }

    static std::vector<TPixel> run(const typename Image::Pointer& im, const Kernel& k)
    {
        typename Filter::Pointer f = Filter::New();
        f->SetInput(im);
        f->SetKernel(k);
        f->Update();
        const TPixel* out = f->GetOutput()->GetBufferPointer();
        // Copied out because the output buffer belongs to the filter, which is gone once this
        // function returns.
        return std::vector<TPixel>(out, out + im->GetBufferedRegion().GetNumberOfPixels());
    }

    // Dilation with the outside as background, then erosion with the outside as
    // foreground; pixels that are not foreground keep their value unless dilated.
    static std::vector<TPixel> reference(const std::vector<TPixel>& in, long w, long h, const Kernel& k)
    {
        const long rx = k.GetRadius(0), ry = k.GetRadius(1);
        // The kernel is stored row by row starting at offset (-rx, -ry): with radius 1, offset (1,
        // -1) is element 0 * 3 + 2 = 2.
        const auto on = [&](long dx, long dy) { return k[(dy + ry) * (2 * rx + 1) + dx + rx] != TPixel {}; };
        // Starts as a copy so that undilated pixels keep their value. The loop reads `in` and
        // writes `dil`; working in place would let new foreground spread further.
        std::vector<TPixel> dil(in);
        for (long y = 0; y < h; ++y)
            for (long x = 0; x < w; ++x)
                for (long dy = -ry; dy <= ry; ++dy)
                    for (long dx = -rx; dx <= rx; ++dx) {
                        const long X = x + dx, Y = y + dy;
                        if (on(dx, dy) && X >= 0 && Y >= 0 && X < w && Y < h && in[Y * w + X] == fg)
                            dil[y * w + x] = fg;
                    }
        // Again a separate copy, so that a pixel already eroded does not erode its neighbours in
        // turn.
        std::vector<TPixel> out(dil);
        for (long y = 0; y < h; ++y)
            for (long x = 0; x < w; ++x) {
                if (dil[y * w + x] != fg)
                    continue;
                for (long dy = -ry; dy <= ry; ++dy)
                    for (long dx = -rx; dx <= rx; ++dx) {
                        const long X = x + dx, Y = y + dy;
                        // Neighbours outside the image are skipped, which treats them as
                        // foreground and keeps objects at the border whole. An eroded pixel
                        // becomes 0, not its input value: a 1 that was dilated and then eroded
                        // ends as 0.
                        if (on(dx, dy) && X >= 0 && Y >= 0 && X < w && Y < h && dil[Y * w + X] != fg)
                            out[y * w + x] = TPixel {};
                    }
            }
        return out;
    }

    // '#' = foreground, '.' = 0, digits = that value.
    static std::vector<TPixel> parse(const std::vector<std::string>& rows)
    {
        std::vector<TPixel> px;
        for (const std::string& r : rows)
            for (char c : r)
                px.push_back(c == '#' ? fg : c == '.' ? TPixel {} : static_cast<TPixel>(c - '0'));
        return px;
    }
};

template <typename T>
class BinaryClosing : public ::testing::Test
{};
using PixelTypes = ::testing::Types<bool, unsigned int>;
TYPED_TEST_SUITE(BinaryClosing, PixelTypes);

TYPED_TEST(BinaryClosing, MatchesReferenceOnRandomImages)
{
    using C = Closing<TypeParam>;
    for (unsigned long radius : {1ul, 2ul, 3ul})
        for (int trial = 0; trial < 5; ++trial) {
            // Width and height differ in every trial (13 x 11 up to 25 x 15), so swapped axes
            // would show.
            const long w = 13 + trial * 3, h = 11 + trial;
            std::vector<TypeParam> px(w * h);
            for (std::size_t i = 0; i < px.size(); ++i)
                px[i] = (std::rand() % 100) < 45 ? C::fg : TypeParam {};
            const auto k = C::ball(radius);
            EXPECT_EQ(C::run(C::image(w, h, px), k), C::reference(px, w, h, k))
                << "radius " << radius << " trial " << trial;
        }
}

// The gap cases follow from the reach of one pixel per side. Gap columns 4 and 5 are both filled
// by the dilation and survive the erosion. Of gap columns 4, 5 and 6 the middle one stays
// background, so the erosion clears 4 and 6 again.
TYPED_TEST(BinaryClosing, NamedShapes)
{
    using C = Closing<TypeParam>;
    struct Case
    {
        const char* name;
        unsigned long radius;
        std::vector<std::string> in, out;
    };
    // Objects sit at least two pixels from the border unless the case is about the border.
    const std::vector<Case> cases = {
        {"all background stays", 1, {".....", ".....", "....."}, {".....", ".....", "....."}},
        {"one-pixel hole is filled",
         1,
         {".........", ".........", "..#####..", "..##.##..", "..#####..", ".........", "........."},
         {".........", ".........", "..#####..", "..#####..", "..#####..", ".........", "........."}},
        {"object on the border keeps its border pixels",
         1,
         {"###.....", "###.....", "###.....", "........", "........"},
         {"###.....", "###.....", "###.....", "........", "........"}},
        {"gap of twice the radius is joined",
         1,
         {"..........", "..........", "..##..##..", "..##..##..", "..##..##..", "..........", ".........."},
         {"..........", "..........", "..######..", "..######..", "..######..", "..........", ".........."}},
        {"wider gap stays open",
         1,
         {"...........", "...........", "..##...##..", "..##...##..", "..##...##..", "...........", "..........."},
         {"...........", "...........", "..##...##..", "..##...##..", "..##...##..", "...........", "..........."}},
    };
    for (const Case& c : cases) {
        const std::vector<TypeParam> in = C::parse(c.in);
        const long w = c.in[0].size(), h = c.in.size();
        EXPECT_EQ(C::run(C::image(w, h, in), C::ball(c.radius)), C::parse(c.out)) << c.name;
    }
}

TEST(BinaryClosingUInt, OnlyTheMaximumIsForeground)
{
    using C = Closing<unsigned int>;
    // A ring of ones around a 0. Since 1 is not the maximum, nothing dilates and the hole must
    // stay, although the same shape in foreground would be filled.
    const std::vector<std::string> rows = {".......", ".11111.", ".11.11.", ".11111.", "......."};
    const std::vector<unsigned int> in = C::parse(rows);
    EXPECT_EQ(C::run(C::image(7, 5, in), C::ball(1)), in);
}

TEST(BinaryClosingUInt, NewKernelRerunsTheFilter)
{
    using C = Closing<unsigned int>;
    // A gap of four between two tall bars: open for radius 1, closed for radius 2.
    std::vector<std::string> rows(13, "..............");
    // The bars cover rows 3 to 9, so row 6, checked below, is three rows from either end and out
    // of reach of end effects at radius 2.
    for (int y = 3; y < 10; ++y)
        rows[y] = "...##....##...";
    const std::vector<unsigned int> in = C::parse(rows);
    const auto im = C::image(14, 13, in);
    C::Filter::Pointer f = C::Filter::New();
    f->SetInput(im);
    f->SetKernel(C::ball(1));
    f->Update();
    // Radius 1 fills columns 5 and 8 but leaves 6 and 7, so the erosion takes 5 and 8 back.
    for (int x = 5; x < 9; ++x)
        EXPECT_EQ(f->GetOutput()->GetBufferPointer()[6 * 14 + x], 0u) << x;
    // Same filter and same input: only the new kernel can trigger a second run. If SetKernel() did
    // not mark the filter modified, Update() would keep the old output.
    f->SetKernel(C::ball(2));
    f->Update();
    for (int x = 5; x < 9; ++x)
        EXPECT_EQ(f->GetOutput()->GetBufferPointer()[6 * 14 + x], C::fg) << x;
}

TEST(BinaryClosingUInt, UpdateWithoutKernelThrows)
{
    using C = Closing<unsigned int>;
    C::Filter::Pointer f = C::Filter::New();
    // The input is set, so the kernel is the one thing not supplied when Update() throws.
    f->SetInput(C::image(3, 3, std::vector<unsigned int>(9, 0)));
    EXPECT_THROW(f->Update(), itk::ExceptionObject);
}

} // namespace
