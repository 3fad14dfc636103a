/*
 * Checks image resizing by nearest-neighbour, fixed-point bilinear and resampling paths, with
 * small worked cases and, for bilinear, a wide-integer reference. Thin wrappers select the path
 * through template arguments; the tests build an input, resize it and compare the output buffer in
 * row order. In the fixed-point paths a step is (input size - 1) * 65536 / (output size - 1),
 * truncated, which explains many of the expected numbers and why an output needs at least two
 * pixels per axis.
 */
#include <libimagecore/imageresizer.h>

#include <libbasics/processingexception.h>

#include "expectthrown.h"
#include "itktestimage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

using LabelImage = itk::Image<qv::LabelPixelType, 2>;
using RawImage = itk::Image<qv::RawPixelType, 2>;

namespace {

itk::Size<2> size(unsigned long w, unsigned long h)
{
    itk::Size<2> s;
    s[0] = w;
    s[1] = h;
    return s;
}

// Selects nearest-neighbour sampling, which copies pixels and so never invents a label that the
// input lacks.
LabelImage::Pointer resizeLabels(const LabelImage* im, const itk::Size<2>& s)
{
    return qv::resizeImage<qv::LabelPixelType, qv::LabelPixelType, itk::NearestNeighborInterpolateImageFunction,
                           qv::Int2Type<1>,
                           qv::ResizeTraits<qv::LabelPixelType, itk::NearestNeighborInterpolateImageFunction, true>>(im,
                                                                                                                     s);
}

// Selects fixed-point bilinear interpolation and passes the method tag as an argument too, whereas
// linear2 below leaves that argument to its default.
RawImage::Pointer resizeRaw(const RawImage* im, const itk::Size<2>& s)
{
    return qv::resizeImage<qv::RawPixelType, qv::RawPixelType, itk::LinearInterpolateImageFunction, qv::Int2Type<2>,
                           qv::ResizeTraits<qv::RawPixelType, itk::LinearInterpolateImageFunction, false>>(
        im, s, qv::Int2Type<2>());
}

// Copies the buffer row by row, so results can be compared with a plain vector.
template <class TImage>
std::vector<typename TImage::PixelType> pixels(const TImage* im)
{
    return std::vector<typename TImage::PixelType>(
        im->GetBufferPointer(), im->GetBufferPointer() + im->GetBufferedRegion().GetNumberOfPixels());
}

} // namespace

TEST(ImageResizer, NearestNeighbourRoundsHalvesUp)
{
    // Column x and row y hold 10·y + x.
    auto in = qv::test::makeImage<qv::LabelPixelType>(3, 3, [](double x, double y) { return 10 * y + x; });
    auto out = resizeLabels(in, size(5, 5));
    ASSERT_EQ(out->GetLargestPossibleRegion().GetSize(), size(5, 5));
    // The step is 2 * 65536 / 4, half a pixel, so the positions are 0, 0.5, 1, 1.5 and 2; the
    // halves go up to 1 and 2.
    const int source[5] = {0, 1, 1, 2, 2};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(out->GetBufferPointer()[y * 5 + x], static_cast<qv::LabelPixelType>(10 * source[y] + source[x]))
                << x << "," << y;
}

TEST(ImageResizer, NearestNeighbourShrinks)
{
    auto in = qv::test::makeImage<qv::LabelPixelType>(7, 2, [](double x, double) { return x; });
    auto out = resizeLabels(in, size(3, 2));
    // step 3·65536: columns 0, 3, 6.
    EXPECT_EQ(pixels(out.GetPointer()), (std::vector<qv::LabelPixelType> {0, 3, 6, 0, 3, 6}));
}

TEST(ImageResizer, LinearInterpolatesWithEightBitWeights)
{
    struct Case
    {
        const char* name;
        unsigned long iw, ih;
        std::vector<qv::RawPixelType> in;
        unsigned long ow, oh;
        std::vector<qv::RawPixelType> out;
    };
    // Weights are in 1/256 and the sum is rounded down: halfway between 65535 and 0 gives 32767,
    // not 32768. In the truncated-step case the last column falls just short of the input's last
    // one, at weight 255, and gives 256 + 255 = 511 instead of 512. Inputs with a single row are
    // allowed, and that row is repeated.
    const std::vector<Case> cases = {
        {"middle column", 2, 2, {0, 1000, 0, 1000}, 3, 3, {0, 500, 1000, 0, 500, 1000, 0, 500, 1000}},
        // fx = 0, fy ≠ 0: vertical interpolation only.
        {"vertical only", 2, 2, {100, 7, 300, 9}, 2, 3, {100, 7, 200, 8, 300, 9}},
        {"both weights", 2, 2, {0, 1000, 2000, 3000}, 3, 3, {0, 500, 1000, 1000, 1500, 2000, 2000, 2500, 3000}},
        // step (2·65536)/3 = 43690: weights 170, then 85 past column 1, then 255.
        {"truncated step", 3, 1, {0, 256, 512}, 4, 2, {0, 170, 341, 511, 0, 170, 341, 511}},
        {"full range", 2, 1, {65535, 0}, 3, 2, {65535, 32767, 0, 65535, 32767, 0}},
    };
    for (const Case& c : cases) {
        auto in = qv::test::allocateImage<RawImage>(c.iw, c.ih);
        std::copy(c.in.begin(), c.in.end(), in->GetBufferPointer());
        auto out = resizeRaw(in, size(c.ow, c.oh));
        EXPECT_EQ(pixels(out.GetPointer()), c.out) << c.name;
    }
}

// The spacing is copied, not scaled to the new size: 4 columns of 2.5 become 8 columns of 2.5, so
// the extent in space changes with the pixel count.
TEST(ImageResizer, KeepsTheInputSpacing)
{
    auto in = qv::test::makeImage<qv::RawPixelType>(4, 4, [](double x, double y) { return x + y; });
    RawImage::SpacingType spacing;
    spacing[0] = 2.5;
    spacing[1] = 0.5;
    in->SetSpacing(spacing);
    auto out = resizeRaw(in, size(8, 2));
    EXPECT_EQ(out->GetSpacing(), spacing);
    EXPECT_EQ(out->GetLargestPossibleRegion().GetIndex()[0], 0);
    EXPECT_EQ(out->GetLargestPossibleRegion().GetSize(), size(8, 2));
}

TEST(ImageResizer, RefusesSizesTheStepsCannotHandle)
{
    auto in = qv::test::makeImage<qv::RawPixelType>(4, 4, [](double, double) { return 1; });
    // An output size of 1 would make the step's divisor, size - 1, zero. One bad axis is enough
    // for a refusal.
    for (const itk::Size<2>& s : {size(1, 5), size(5, 1), size(0, 0)}) {
        SCOPED_TRACE(s);
        qv::test::expectThrown<qv::ProcessingException>(
            [&] { resizeRaw(in, s); }, {"RESIZEBADSIZE", nullptr, qv::IMPROCESS, qv::test::kAnyLogger, std::nullopt});
    }
    auto labels = qv::test::allocateImage<LabelImage>(3, 3);
    // The image still claims three rows but buffers two, so reading the last row would leave the
    // buffered region.
    labels->SetBufferedRegion(qv::test::region(0, 0, 3, 2)); // not buffered whole
    EXPECT_THROW(resizeLabels(labels, size(5, 5)), qv::ProcessingException);
}

namespace resizer_family {

// Fixed-point bilinear path, the one that referenceBilinear reproduces.
template <class T>
typename itk::Image<T, 2>::Pointer linear2(const itk::Image<T, 2>* im, const itk::Size<2>& s)
{
    return qv::resizeImage<T, T, itk::LinearInterpolateImageFunction, qv::Int2Type<2>,
                           qv::ResizeTraits<T, itk::LinearInterpolateImageFunction, false>>(im, s);
}

// Resampling path, which computes positions in floating point; its integer results can therefore
// differ by one unit from the exact value.
template <class T>
typename itk::Image<T, 2>::Pointer linear0(const itk::Image<T, 2>* im, const itk::Size<2>& s)
{
    return qv::resizeImage<T, T, itk::LinearInterpolateImageFunction, qv::Int2Type<0>,
                           qv::ResizeTraits<T, itk::LinearInterpolateImageFunction, false>>(im, s);
}

// Expects w * h values in row order; the copy takes its length from the vector, not from the
// image.
template <class T>
typename itk::Image<T, 2>::Pointer image(unsigned long w, unsigned long h, const std::vector<T>& values)
{
    auto im = qv::test::allocateImage<itk::Image<T, 2>>(w, h);
    std::copy(values.begin(), values.end(), im->GetBufferPointer());
    return im;
}

// Method 2 from its definition: 16.16 positions, weights of 8 bits (U = 256) for 8- and 16-bit
// pixels and of 16 bits (U = 65536) for 32-bit ones, the weighted sum divided by U² rounding
// toward minus infinity, computed wide enough never to overflow.
template <class T>
std::vector<T> referenceBilinear(const std::vector<T>& in, std::uint32_t iw, std::uint32_t ih, std::uint32_t ow,
                                 std::uint32_t oh)
{
    const bool wide = sizeof(T) == 4;
    // For 32-bit pixels the two weights add up to a factor of 2^32 on top of the pixel's own 32
    // bits, which can exceed a signed 64-bit sum.
    const __int128 U = wide ? 65536 : 256;
    // From 17 to 40 columns this is 16 * 65536 / 39 = 26886, with the remainder dropped. The last
    // column then samples at 39 * 26886 = 1048554, slightly before column 16 at 1048576. ow and oh
    // must be at least 2.
    const std::uint32_t sx = ((iw - 1) * 65536u) / (ow - 1);
    const std::uint32_t sy = ((ih - 1) * 65536u) / (oh - 1);
    // The fraction is the low 16 bits of the position. Narrow pixels keep its upper 8 bits, so
    // 43690 becomes 170; 32-bit pixels use it whole.
    auto weight = [&](std::uint32_t f) -> __int128 { return wide ? (f & 65535u) : ((f >> 8) & 255u); };
    // Clamps to the last row and column, because the right and lower neighbours of a sample on the
    // border would lie outside the input.
    auto at = [&](std::uint32_t x, std::uint32_t y) -> __int128 {
        return in[std::min(y, ih - 1) * iw + std::min(x, iw - 1)];
    };
    std::vector<T> out;
    for (std::uint32_t y = 0; y < oh; ++y)
        for (std::uint32_t x = 0; x < ow; ++x) {
            const std::uint32_t fx = x * sx, fy = y * sy;
            const std::uint32_t ix = fx >> 16, iy = fy >> 16;
            const __int128 wx = weight(fx), wy = weight(fy);
            const __int128 top = at(ix, iy) * (U - wx) + at(ix + 1, iy) * wx;
            const __int128 bottom = at(ix, iy + 1) * (U - wx) + at(ix + 1, iy + 1) * wx;
            const __int128 sum = top * (U - wy) + bottom * wy;
            // Integer division truncates toward zero, so a negative sum with a remainder is
            // lowered by one to round down: -1 / 65536 gives 0 and becomes -1.
            __int128 q = sum / (U * U);
            if (sum % (U * U) != 0 && sum < 0)
                --q;
            out.push_back(static_cast<T>(q));
        }
    return out;
}

template <class T>
void expectMatchesReference(std::mt19937& rng)
{
    // Draws in long long, which holds the limits of all the tested types; the standard
    // distribution is not defined for 8-bit integers.
    std::uniform_int_distribution<long long> value(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    // Input width and height, then output width and height: enlarging, shrinking, an unchanged
    // width whose step is exactly 65536 and so has zero weights, and the smallest output allowed.
    const std::uint32_t sizes[][4] = {{17, 11, 40, 29}, {64, 48, 31, 23}, {5, 7, 5, 13}, {9, 3, 2, 2}};
    for (const auto& s : sizes) {
        std::vector<T> in(std::size_t(s[0]) * s[1]);
        for (T& v : in)
            v = static_cast<T>(value(rng));
        // Extremes in the corners, where the sums are largest.
        in.front() = std::numeric_limits<T>::min();
        in.back() = std::numeric_limits<T>::max();
        auto out = linear2<T>(image<T>(s[0], s[1], in), size(s[2], s[3]));
        EXPECT_EQ(pixels(out.GetPointer()), referenceBilinear(in, s[0], s[1], s[2], s[3]))
            << sizeof(T) << (std::is_signed<T>::value ? " signed" : " unsigned") << " " << s[0] << "x" << s[1] << " to "
            << s[2] << "x" << s[3];
    }
}

} // namespace resizer_family

TEST(ImageResizer, BilinearWorkedCases)
{
    using namespace resizer_family;
    // The middle column lies at weight 128 of 256: (10 * 128 + 20 * 128) / 256 = 15.
    auto middle = linear2<std::uint8_t>(image<std::uint8_t>(2, 2, {10, 20, 10, 20}), size(3, 2));
    EXPECT_EQ(pixels(middle.GetPointer()), (std::vector<std::uint8_t> {10, 15, 20, 10, 15, 20}));
    auto column0 = linear2<std::uint8_t>(image<std::uint8_t>(2, 2, {0, 0, 100, 100}), size(2, 3));
    EXPECT_EQ(pixels(column0.GetPointer()), (std::vector<std::uint8_t> {0, 0, 50, 50, 100, 100}));
    // The weights of a sample add up to the divisor, so a constant image must come back unchanged.
    // The type's limits leave no headroom for a sum that overflows or a rounding in the wrong
    // direction.
    for (std::int32_t c :
         {std::numeric_limits<std::int32_t>::min(), -7, 123456789, std::numeric_limits<std::int32_t>::max()}) {
        auto out = linear2<std::int32_t>(image<std::int32_t>(3, 3, std::vector<std::int32_t>(9, c)), size(7, 5));
        EXPECT_EQ(pixels(out.GetPointer()), std::vector<std::int32_t>(35, c)) << c;
    }
    // Values above the signed 32-bit maximum would turn negative if they passed through a signed
    // type.
    for (std::uint32_t c : {0u, 4000000000u, 4294967295u}) {
        auto out = linear2<std::uint32_t>(image<std::uint32_t>(4, 2, std::vector<std::uint32_t>(8, c)), size(3, 6));
        EXPECT_EQ(pixels(out.GetPointer()), std::vector<std::uint32_t>(18, c)) << c;
    }
}

TEST(ImageResizer, BilinearMatchesItsDefinitionForEveryIntegerType)
{
    // The fixed seed makes failures repeatable. The generator is shared, so reordering the calls
    // below changes the pixels that the later types receive.
    std::mt19937 rng(59);
    resizer_family::expectMatchesReference<std::uint8_t>(rng);
    resizer_family::expectMatchesReference<std::int8_t>(rng);
    resizer_family::expectMatchesReference<std::uint16_t>(rng);
    resizer_family::expectMatchesReference<std::int16_t>(rng);
    resizer_family::expectMatchesReference<std::uint32_t>(rng);
    resizer_family::expectMatchesReference<std::int32_t>(rng);
}

TEST(ImageResizer, ResamplingMapsCornersOntoCorners)
{
    using namespace resizer_family;
    // 100 → 200 columns: scale 99 / (199 + 1e-12); column x samples the input at 99x/199.
    auto in = qv::test::makeImage<float>(100, 3, [](double x, double y) { return float(x * 3 + y * 1000); });
    // With three input rows and five output rows, the rows are sampled half a pixel apart, so
    // output row 2 is input row 1.
    auto out = linear0<float>(in, size(200, 5));
    ASSERT_EQ(out->GetLargestPossibleRegion().GetSize(), size(200, 5));
    const float* p = out->GetBufferPointer();
    EXPECT_FLOAT_EQ(p[0], 0.0f);
    EXPECT_NEAR(p[199], 297.0f, 1e-3);
    EXPECT_NEAR(p[4 * 200], 2000.0f, 1e-3);
    EXPECT_NEAR(p[4 * 200 + 199], 2297.0f, 1e-3);
    // Column 100 samples at 99 * 100 / 199, about 49.75, which adds 149.25 to the 1000 of input
    // row 1.
    EXPECT_NEAR(p[2 * 200 + 100], 1000.0f + 3.0f * 99.0f * 100.0f / 199.0f, 1e-2);

    // Integer pixels are truncated: a corner sampled a hair inside may lose one unit.
    auto near = [](const std::vector<std::int64_t>& got, const std::vector<std::int64_t>& want) {
        // Works on 64-bit values, so the difference of two unsigned 32-bit pixels cannot wrap
        // around.
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t k = 0; k < got.size(); ++k)
            EXPECT_LE(std::abs(got[k] - want[k]), 1) << k;
    };
    // Values between -1000 and 5000, with the centre at 2000, the mean of the four corners.
    auto ints = linear0<std::int32_t>(image<std::int32_t>(2, 2, {-1000, 1000, 3000, 5000}), size(3, 3));
    near(std::vector<std::int64_t>(ints->GetBufferPointer(), ints->GetBufferPointer() + 9),
         {-1000, 0, 1000, 1000, 2000, 3000, 3000, 4000, 5000});
    // Shrinking three columns to two samples columns 0 and 2 only, so the 2 in the middle must not
    // appear. The single input row serves both output rows.
    auto uints = linear0<std::uint32_t>(image<std::uint32_t>(3, 1, {4000000000u, 2u, 4u}), size(2, 2));
    near(std::vector<std::int64_t>(uints->GetBufferPointer(), uints->GetBufferPointer() + 4),
         {4000000000, 4, 4000000000, 4});
}
