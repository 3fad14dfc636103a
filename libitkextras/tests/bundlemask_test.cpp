/*
 * Checks the itk::BundleMaskFromBBox image source, which paints the ellipse inscribed in a
 * bounding box with an In value and everything else with an Out value. A pixel counts as inside
 * when dx²/a² + dy²/b² ≤ 1, with a and b half the box's width and height and dx, dy measured from
 * the box centre. Most tests build a box, run the source through a helper or directly, and compare
 * single pixels at or just past the rim, where a wrong comparison, origin, spacing or transform
 * shows up.
 */
#include <libitkextras/itkBundleMaskFromBBox.h>

#include <itkTranslationTransform.h>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

using BoxType = itk::BoundingBox<long, 2, float, itk::VectorContainer<long, itk::Point<float, 2>>>;

BoxType::Pointer box(float x0, float y0, float x1, float y1)
{
    auto b = BoxType::New();
    BoxType::PointType lo, hi;
    lo[0] = x0;
    lo[1] = y0;
    hi[0] = x1;
    hi[1] = y1;
    b->SetMinimum(lo);
    b->SetMaximum(hi);
    return b;
}

// GetPixel does no bounds check, so x and y must lie inside the buffered region of the image.
template <typename TImage>
typename TImage::PixelType at(const TImage* im, long x, long y)
{
    typename TImage::IndexType i;
    i[0] = x;
    i[1] = y;
    return im->GetPixel(i);
}

// Runs the source once with In 1 and Out 0 and returns an image that no longer depends on it. The
// one spacing value serves both axes, and with the default null transform the pixel positions are
// compared with the box as they are.
template <typename TImage>
typename TImage::Pointer mask(const BoxType* b, unsigned long w, unsigned long h, double spacing = 1.0,
                              itk::Transform<double, 2, 2>* transform = nullptr)
{
    auto source = itk::BundleMaskFromBBox<TImage>::New();
    source->SetBoundingBox(b);
    source->SetIn(1);
    source->SetOut(0);
    const unsigned long size[2] = {w, h};
    source->SetSize(size);
    const double sp[2] = {spacing, spacing};
    source->SetSpacing(sp);
    source->SetTransform(transform);
    source->UpdateLargestPossibleRegion();
    typename TImage::Pointer out = source->GetOutput();
    // The source dies when this function returns. Detaching the image first makes it standalone,
    // kept alive by the returned smart pointer.
    out->DisconnectPipeline();
    return out;
}

} // namespace

template <typename T>
class BundleMaskFromBBoxTyped : public ::testing::Test
{};
using Images =
    ::testing::Types<itk::Image<unsigned char, 2>, itk::Image<unsigned short, 2>, itk::Image<unsigned int, 2>>;
TYPED_TEST_SUITE(BundleMaskFromBBoxTyped, Images);

TYPED_TEST(BundleMaskFromBBoxTyped, PaintsTheClosedInscribedEllipse)
{
    const auto m = mask<TypeParam>(box(0, 0, 10, 6), 12, 8);
    struct Case
    {
        long x, y;
        int expected;
    };
    // The box gives centre (5, 3) and half-axes 5 and 3. Points on the rim, such as (10, 3) with
    // 25/25 = 1, belong to the ellipse. Near the corner, (1, 1) gives 16/25 + 4/9 ≈ 1.08 and is
    // out, while (2, 1) gives 9/25 + 4/9 ≈ 0.80 and is in.
    const Case cases[] = {
        {5, 3, 1},              // centre
        {0, 3, 1},              // ends of the long axis
        {10, 3, 1}, {5, 0, 1},  // ends of the short axis
        {5, 6, 1},  {0, 0, 0},  // corner
        {10, 6, 0}, {11, 3, 0}, // beyond the box
        {1, 1, 0},  {2, 1, 1},
    };
    // The cast to int makes unsigned char pixels print as numbers rather than characters when a
    // case fails.
    for (const Case& c : cases)
        EXPECT_EQ(int(at(m.GetPointer(), c.x, c.y)), c.expected) << c.x << "," << c.y;
    EXPECT_EQ(m->GetLargestPossibleRegion().GetSize()[0], 12u);
    EXPECT_EQ(m->GetLargestPossibleRegion().GetSize()[1], 8u);
}

TEST(BundleMaskFromBBox, DefaultsPaintTheInscribedDisc)
{
    using Image = itk::Image<unsigned char, 2>;
    auto source = itk::BundleMaskFromBBox<Image>::New();
    EXPECT_EQ(source->GetSize()[0], 64u);
    EXPECT_EQ(source->GetIn(), 1);
    EXPECT_EQ(source->GetOut(), 0);
    source->Update();
    Image* m = source->GetOutput();
    EXPECT_EQ(at(m, 31, 0), 0); // (31.5 − 31)² / 31.5² + 1 > 1
    EXPECT_EQ(at(m, 0, 31), 0);
    // Against the squared radius 31.5² = 992.25, pixel (1, 31) has 30.5² + 0.5² = 930.5 and is in,
    // while (0, 31) above has 992.5 and just misses.
    EXPECT_EQ(at(m, 1, 31), 1);
    EXPECT_EQ(at(m, 31, 31), 1);
    EXPECT_EQ(at(m, 63, 63), 0);

    // A larger size keeps the box: the disc stays in the upper-left 64 × 64 pixels.
    const unsigned long size[2] = {128, 128};
    source->SetSize(size);
    // The first run left the output's requested region at 64 × 64, and a plain Update would keep
    // it. This call requests the whole enlarged region, so all 128 × 128 pixels can be read below.
    source->UpdateLargestPossibleRegion();
    m = source->GetOutput();
    EXPECT_EQ(m->GetLargestPossibleRegion().GetSize()[0], 128u);
    EXPECT_EQ(at(m, 31, 31), 1);
    unsigned long inside = 0, beyond = 0;
    for (long y = 0; y < 128; ++y)
        for (long x = 0; x < 128; ++x)
            if (at(m, x, y)) {
                ++inside;
                if (x > 63 || y > 63)
                    ++beyond;
            }
    // The disc covers about π · 31.5² ≈ 3117 pixels. The lower bound keeps the check on stray
    // pixels from passing on an empty mask.
    EXPECT_GT(inside, 3000u);
    EXPECT_EQ(beyond, 0u);
}

TEST(BundleMaskFromBBox, TestsPhysicalPositions)
{
    using Image = itk::Image<unsigned short, 2>;
    // Box in physical units: x 0 … 20, y 0 … 12; spacing 2 tests index 5 at 10.
    const auto m = mask<Image>(box(0, 0, 20, 12), 12, 8, 2.0);
    EXPECT_EQ(at(m.GetPointer(), 5, 3), 1);
    EXPECT_EQ(at(m.GetPointer(), 10, 3), 1);
    // Index 11 lies at position 22, where 12²/10² = 1.44 is outside. Comparing bare indices with
    // the box would give 1/100 + 9/36 = 0.26 and paint it, so this pixel proves that spacing is
    // applied.
    EXPECT_EQ(at(m.GetPointer(), 11, 3), 0);
    EXPECT_EQ(m->GetSpacing()[0], 2.0);

    auto source = itk::BundleMaskFromBBox<Image>::New();
    // With the origin at x = -5 and unit spacing, index i sits at position i - 5. The rim at
    // positions 0 and 10 therefore falls on indices 5 and 15, and index 4 at position -1 is out.
    itk::Point<double, 2> origin;
    origin[0] = -5.0;
    origin[1] = 0.0;
    source->SetBoundingBox(box(0, 0, 10, 6));
    source->SetOrigin(origin);
    const unsigned long size[2] = {20, 8};
    source->SetSize(size);
    source->Update();
    EXPECT_EQ(at(source->GetOutput(), 5, 3), 1); // position 0: end of the long axis
    EXPECT_EQ(at(source->GetOutput(), 4, 3), 0);
    EXPECT_EQ(at(source->GetOutput(), 15, 3), 1);
    EXPECT_EQ(source->GetOutput()->GetOrigin(), origin);
}

TEST(BundleMaskFromBBox, MapsPositionsThroughTheTransform)
{
    using Image = itk::Image<unsigned int, 2>;
    auto shift = itk::TranslationTransform<double, 2>::New();
    itk::TranslationTransform<double, 2>::OutputVectorType offset;
    offset[0] = 100.0;
    offset[1] = 0.0;
    shift->SetOffset(offset);
    // Box centred at x = 100: the ellipse lands around pixel x = 0.
    const auto m = mask<Image>(box(96, 0, 104, 6), 10, 7, 1.0, shift);
    EXPECT_EQ(at(m.GetPointer(), 0, 3), 1u);
    EXPECT_EQ(at(m.GetPointer(), 4, 3), 1u);
    EXPECT_EQ(at(m.GetPointer(), 5, 3), 0u);
    EXPECT_EQ(at(m.GetPointer(), 0, 0), 1u);
}

TEST(BundleMaskFromBBox, KeepsItsOwnCopyOfTheBox)
{
    using Image = itk::Image<unsigned char, 2>;
    auto b = box(0, 0, 10, 6);
    auto source = itk::BundleMaskFromBBox<Image>::New();
    source->SetBoundingBox(b);
    const unsigned long size[2] = {12, 8};
    source->SetSize(size);
    BoxType::PointType far;
    far[0] = 1000;
    far[1] = 1000;
    // The box changes after it was handed over but before the source runs, so a source that still
    // read the caller's object would see the new corner.
    b->SetMaximum(far);
    source->Update();
    // With the changed box, centre and half-axes would be 500, and (10, 3) would give about 0.96 +
    // 0.99, which is out. A value of 1 here shows that the earlier corner was used.
    EXPECT_EQ(at(source->GetOutput(), 10, 3), 1);
    EXPECT_EQ(at(source->GetOutput(), 11, 3), 0);
}

TEST(BundleMaskFromBBox, BoxFromPointsUsesTheirBounds)
{
    using Image = itk::Image<unsigned char, 2>;
    auto points = BoxType::PointsContainer::New();
    // The bounds are x 2 … 8 and y 1 … 5, so the centre is (5, 3) and the half-axes are 3 and 2.
    // The third point lies inside and must not affect the result.
    const float coords[3][2] = {{2, 1}, {8, 5}, {4, 3}};
    for (long i = 0; i < 3; ++i) {
        BoxType::PointType p;
        p[0] = coords[i][0];
        p[1] = coords[i][1];
        points->InsertElement(i, p);
    }
    auto b = BoxType::New();
    // The test does not call ComputeBoundingBox, so the bounds have to be worked out from the
    // points on the way to the mask.
    b->SetPoints(points);
    const auto m = mask<Image>(b, 10, 7);
    EXPECT_EQ(at(m.GetPointer(), 2, 3), 1);
    EXPECT_EQ(at(m.GetPointer(), 1, 3), 0);
    EXPECT_EQ(at(m.GetPointer(), 5, 1), 1);
    EXPECT_EQ(at(m.GetPointer(), 5, 0), 0);
}

TEST(BundleMaskFromBBox, WritesExactlyTheInAndOutValues)
{
    using Image = itk::Image<unsigned short, 2>;
    auto source = itk::BundleMaskFromBBox<Image>::New();
    source->SetBoundingBox(box(0, 0, 10, 6));
    // Both values differ from the defaults 1 and 0, so a pixel left at a default or never written
    // fails the loop below.
    source->SetIn(255);
    source->SetOut(7);
    const unsigned long size[2] = {12, 8};
    source->SetSize(size);
    source->Update();
    const Image* m = source->GetOutput();
    for (long y = 0; y < 8; ++y)
        for (long x = 0; x < 12; ++x) {
            const auto v = at(m, x, y);
            EXPECT_TRUE(v == 255 || v == 7) << v;
        }
    EXPECT_EQ(at(m, 5, 3), 255);
    EXPECT_EQ(at(m, 0, 0), 7);
}

TEST(BundleMaskFromBBox, BoxOfZeroWidthIsAllOut)
{
    using Image = itk::Image<unsigned char, 2>;
    // The half-axis in x is 0, so the plain quotient would be 0/0 on column 5 and infinite
    // elsewhere. Both must come out as Out, even on the column where the box lies.
    const auto m = mask<Image>(box(5, 0, 5, 6), 12, 8);
    for (long y = 0; y < 8; ++y)
        for (long x = 0; x < 12; ++x)
            ASSERT_EQ(at(m.GetPointer(), x, y), 0) << x << "," << y;
}

TEST(BundleMaskFromBBox, SettersModifyOnlyOnChangeAndPrintTheirState)
{
    using Image = itk::Image<unsigned char, 2>;
    auto source = itk::BundleMaskFromBBox<Image>::New();
    // The time stamp is taken before any setter runs. Setting the current values again, in float
    // or double, must leave it alone, since a newer stamp would make the pipeline run again for
    // nothing.
    const auto t0 = source->GetMTime();
    const unsigned long same[2] = {64, 64};
    source->SetSize(same);
    const float unit[2] = {1.0f, 1.0f};
    source->SetSpacing(unit);
    const double zero[2] = {0.0, 0.0};
    source->SetOrigin(zero);
    EXPECT_EQ(source->GetMTime(), t0);
    // Both numbers are exact in float, so the comparison with the double 0.25 and the printed text
    // need no tolerance.
    const float half[2] = {0.5f, 0.25f};
    source->SetSpacing(half);
    EXPECT_GT(source->GetMTime(), t0);
    EXPECT_EQ(source->GetSpacing()[1], 0.25);
    EXPECT_STREQ(source->GetNameOfClass(), "BundleMaskFromBBox");

    std::ostringstream os;
    source->Print(os);
    EXPECT_NE(os.str().find("Size: 64 x 64"), std::string::npos);
    EXPECT_NE(os.str().find("Spacing: [0.5, 0.25]"), std::string::npos);
    EXPECT_NE(os.str().find("Bounding Box: "), std::string::npos);
}
