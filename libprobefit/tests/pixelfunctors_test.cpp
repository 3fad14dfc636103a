/*
 * Checks the per-pixel functors as plain calls, through ITK filters and through the in-place
 * helper. Small synthetic images hold values computed from the pixel position, and results are
 * compared as flat vectors in buffer order, row by row.
 */
#include <libprobefit/applyfunctortoimage.h>
#include <libprobefit/lutimagefilter.h>
#include <libprobefit/pixelfunctors.h>

#include "itktestimage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using LabelImage = itk::Image<qv::LabelPixelType, 2>;
using ByteImage = itk::Image<unsigned char, 2>;
using RawImage = itk::Image<qv::RawPixelType, 2>;

namespace {

// Copies the whole buffered region, whatever the requested region is, so a test also sees pixels
// that should have stayed untouched.
template <class TImage>
std::vector<typename TImage::PixelType> pixels(const TImage* im)
{
    const auto n = im->GetBufferedRegion().GetNumberOfPixels();
    return std::vector<typename TImage::PixelType>(im->GetBufferPointer(), im->GetBufferPointer() + n);
}

} // namespace

TEST(PixelFunctors, AddConstantWrapsInTheOutputType)
{
    struct Case
    {
        std::uint16_t in, cte, out;
    };
    // The sum is taken modulo 65536: 65530 + 10 = 65540 becomes 4, and 65535 + 1 becomes 0.
    const Case cases[] = {{65530, 10, 4}, {0, 10, 10}, {65535, 1, 0}, {100, 0, 100}};
    for (const Case& c : cases) {
        qv::Functor::AddConstant<std::uint16_t, std::uint16_t> f;
        f._cte = c.cte;
        EXPECT_EQ(f(c.in), c.out) << c.in << " + " << c.cte;
    }

    using Filter =
        itk::UnaryFunctorImageFilter<RawImage, RawImage, qv::Functor::AddConstant<std::uint16_t, std::uint16_t>>;
    auto filter = Filter::New();
    filter->GetFunctor()._cte = 10;
    // Row 0 holds 0, 1, 2 and row 1 holds 65530, 65531, 65532, so only the second row wraps.
    filter->SetInput(qv::test::makeImage<qv::RawPixelType>(3, 2, [](double x, double y) { return x + y * 65530; }));
    filter->Update();
    const std::vector<qv::RawPixelType> expected = {10, 11, 12, 4, 5, 6};
    EXPECT_EQ(pixels(filter->GetOutput()), expected);
}

TEST(PixelFunctors, LutFilterMapsLabels)
{
    auto labels = qv::test::makeImage<qv::LabelPixelType>(4, 2, [](double x, double y) { return x + 4 * y; });

    auto toLabels = qv::LutImageFilter<LabelImage, LabelImage>::New();
    // The input labels are 0 to 7 in buffer order, so the output must equal the table itself.
    toLabels->GetFunctor()._lut = {0, 7, 7, 3, 2, 2, 1, 0};
    toLabels->SetInput(labels);
    toLabels->Update();
    const std::vector<qv::LabelPixelType> mapped = {0, 7, 7, 3, 2, 2, 1, 0};
    EXPECT_EQ(pixels(toLabels->GetOutput()), mapped);
    EXPECT_STREQ(toLabels->GetNameOfClass(), "LutImageFilter");

    auto toBytes = qv::LutImageFilter<LabelImage, ByteImage>::New();
    toBytes->GetFunctor()._lut = {0, 255, 255, 255, 0, 0, 0, 255};
    toBytes->SetInput(labels);
    toBytes->Update();
    const std::vector<unsigned char> bytes = {0, 255, 255, 255, 0, 0, 0, 255};
    EXPECT_EQ(pixels(toBytes->GetOutput()), bytes);
}

TEST(PixelFunctors, ApplyFunctorToImageRelabelsTheRequestedRegionInPlace)
{
    auto im = qv::test::makeImage<qv::LabelPixelType>(3, 3, [](double x, double y) { return (x + y) > 1 ? 2 : 1; });
    const qv::LabelPixelType* buffer = im->GetBufferPointer();
    qv::Functor::Lut<qv::LabelPixelType, qv::LabelPixelType> lut;
    lut._lut = {0, 5, 9};
    qv::ApplyFunctorToImage(im.GetPointer(), lut);
    // An unchanged buffer address shows that the pixels were overwritten, not reallocated.
    EXPECT_EQ(im->GetBufferPointer(), buffer);
    const std::vector<qv::LabelPixelType> all = {5, 5, 9, 5, 9, 9, 9, 9, 9};
    EXPECT_EQ(pixels(im.GetPointer()), all);

    // Only the requested region changes.
    im->SetRequestedRegion(qv::test::region(1, 1, 2, 1));
    // The labels are now 5 and 9, so the table needs ten entries. Pixels (1, 1) and (2, 1) go from
    // 9 to 90; a 5 turned into 50 would reveal a write outside the region.
    lut._lut = {0, 1, 2, 3, 4, 50, 6, 7, 8, 90};
    qv::ApplyFunctorToImage(im.GetPointer(), lut);
    const std::vector<qv::LabelPixelType> part = {5, 5, 9, 5, 90, 90, 9, 9, 9};
    EXPECT_EQ(pixels(im.GetPointer()), part);
}
