#include <libimagecore/imageresizer.h>

#include <libbasics/processingexception.h>

#include "expectthrown.h"
#include "itktestimage.h"

#include <gtest/gtest.h>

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

LabelImage::Pointer resizeLabels(const LabelImage* im, const itk::Size<2>& s)
{
    return qv::resizeImage<qv::LabelPixelType, qv::LabelPixelType, itk::NearestNeighborInterpolateImageFunction,
                           qv::Int2Type<1>,
                           qv::ResizeTraits<qv::LabelPixelType, itk::NearestNeighborInterpolateImageFunction, true>>(im,
                                                                                                                     s);
}

RawImage::Pointer resizeRaw(const RawImage* im, const itk::Size<2>& s)
{
    return qv::resizeImage<qv::RawPixelType, qv::RawPixelType, itk::LinearInterpolateImageFunction, qv::Int2Type<2>,
                           qv::ResizeTraits<qv::RawPixelType, itk::LinearInterpolateImageFunction, false>>(
        im, s, qv::Int2Type<2>());
}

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
    for (const itk::Size<2>& s : {size(1, 5), size(5, 1), size(0, 0)}) {
        SCOPED_TRACE(s);
        qv::test::expectThrown<qv::ProcessingException>(
            [&] { resizeRaw(in, s); }, {"RESIZEBADSIZE", nullptr, qv::IMPROCESS, qv::test::kAnyLogger, std::nullopt});
    }
    auto labels = qv::test::allocateImage<LabelImage>(3, 3);
    labels->SetBufferedRegion(qv::test::region(0, 0, 3, 2)); // not buffered whole
    EXPECT_THROW(resizeLabels(labels, size(5, 5)), qv::ProcessingException);
}
