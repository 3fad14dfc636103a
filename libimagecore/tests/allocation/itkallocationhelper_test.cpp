// Scratch images: reused with their pixels at the same size, reallocated at another.

#include <libimagecore/itkallocationhelper.h>

#include <gtest/gtest.h>

namespace {

typedef itk::Image<float, 2u> FloatImage;

// Width goes in axis 0 and height in axis 1, so sizeOf(7, 5) is seven columns by five rows.
FloatImage::SizeType sizeOf(unsigned long x, unsigned long y)
{
    FloatImage::SizeType size;
    size[0] = x;
    size[1] = y;
    return size;
}

TEST(ItkAllocationHelper, NullPointerGetsANewImageAtIndexZero)
{
    FloatImage::Pointer image;
    qv::ItkAllocationHelper::AllocateIfNeeded<FloatImage>(image, sizeOf(7, 5));
    ASSERT_TRUE(image);
    ASSERT_NE(image->GetBufferPointer(), nullptr);
    // All three regions have to agree, because ITK sizes the pixel memory from the buffered region
    // while pipeline code also reads the other two.
    for (const FloatImage::RegionType& region :
         {image->GetLargestPossibleRegion(), image->GetBufferedRegion(), image->GetRequestedRegion()}) {
        EXPECT_EQ(region.GetSize(), sizeOf(7, 5));
        EXPECT_EQ(region.GetIndex()[0], 0);
        EXPECT_EQ(region.GetIndex()[1], 0);
    }
}

TEST(ItkAllocationHelper, SameSizeKeepsImageAndPixels)
{
    struct Case
    {
        long indexX;
        long indexY;
    };
    // The second case starts at (3, -2), so comparing whole regions instead of sizes would
    // reallocate there and lose the index.
    for (const Case& c : {Case {0, 0}, Case {3, -2}}) {
        FloatImage::Pointer image = FloatImage::New();
        FloatImage::RegionType region;
        region.SetIndex(0, c.indexX);
        region.SetIndex(1, c.indexY);
        region.SetSize(sizeOf(6, 4));
        image->SetRegions(region);
        image->Allocate();
        image->FillBuffer(2.5f);
        // Both addresses are kept, because the same image object could still have been given fresh
        // pixel memory.
        FloatImage* const before = image.GetPointer();
        const float* const buffer = image->GetBufferPointer();

        qv::ItkAllocationHelper::AllocateIfNeeded<FloatImage>(image, sizeOf(6, 4));
        EXPECT_EQ(image.GetPointer(), before);
        EXPECT_EQ(image->GetBufferPointer(), buffer);
        EXPECT_EQ(image->GetBufferedRegion(), region);
        EXPECT_EQ(image->GetPixel(region.GetIndex()), 2.5f);
    }
}

// 6 x 4 and 4 x 6 both hold 24 pixels, so an equal pixel count is no reason to keep the image; the
// sizes must match axis by axis.
TEST(ItkAllocationHelper, OtherSizeOrNoBufferReallocates)
{
    FloatImage::Pointer image = FloatImage::New();
    FloatImage::RegionType region;
    region.SetIndex(0, 2);
    region.SetIndex(1, 2);
    region.SetSize(sizeOf(6, 4));
    image->SetRegions(region);
    image->Allocate();
    qv::ItkAllocationHelper::AllocateIfNeeded<FloatImage>(image, sizeOf(4, 6));
    EXPECT_EQ(image->GetBufferedRegion().GetSize(), sizeOf(4, 6));
    // The old start index (2, 2) is dropped here, whereas a reused image keeps its own.
    EXPECT_EQ(image->GetBufferedRegion().GetIndex()[0], 0);
    EXPECT_EQ(image->GetPixelContainer()->Size(), 24u);

    // Regions set but no buffer yet.
    FloatImage::Pointer unallocated = FloatImage::New();
    // The size already matches, so a check on size alone would return and leave the image without
    // pixels.
    unallocated->SetRegions(sizeOf(4, 6));
    qv::ItkAllocationHelper::AllocateIfNeeded<FloatImage>(unallocated, sizeOf(4, 6));
    EXPECT_NE(unallocated->GetBufferPointer(), nullptr);
}

} // namespace
