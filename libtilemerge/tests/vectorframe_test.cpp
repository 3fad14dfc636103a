/*
 * Checks how itk::VectorFrame settles its fiber diameter and its interpolation image in
 * Initialize, and how its accessors, bounding box and error path behave. Initialize takes one of
 * three paths: an image is already set, a grid interpolator has to make one, or neither is there
 * and it throws. The tests share one grid of centres and the diameter estimate worked out from its
 * box, so a change to gridCentres also changes kEstimate and the expected bounds.
 */
#include <libtilemerge/zrvVectorFrame.h>

#include "tilemergetestutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
namespace vf {

using qv::test::TmFrame;
using qv::test::TmImage;

// 100 centres on a 10 × 10 grid filling a 30 × 20 box.
std::vector<double> gridCentres()
{
    // Ten centres per axis leave nine gaps, hence the division by 9: x runs from 5 to 35 and y
    // from -3 to 17.
    std::vector<double> xy;
    for (int j = 0; j < 10; ++j)
        for (int i = 0; i < 10; ++i) {
            xy.push_back(5.0 + i * 30.0 / 9.0);
            xy.push_back(-3.0 + j * 20.0 / 9.0);
        }
    return xy;
}

// The box area 30 * 20 cancels the 600, which leaves 2 * sqrt(1.732) = 2.632.
const double kEstimate = 2.0 * std::sqrt(30.0 * 1.7320508075688772 * 20.0 / 600.0);

TEST(VectorFrame, DiameterKeptOrEstimatedWithAnImage)
{
    struct Case
    {
        double set;
        double expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN has its own case because it compares false with any number, so a plain "diameter <= 0"
    // test would keep it instead of estimating.
    const Case cases[] = {{2.5, 2.5}, {0.0, kEstimate}, {-1.0, kEstimate}, {nan, kEstimate}};
    for (const Case& c : cases) {
        // Initialize may replace the diameter, so each case starts from a new frame.
        auto image = qv::test::allocateImage<TmImage>(8, 8);
        auto frame = qv::test::makeTmFrame(gridCentres(), std::vector<float>(100, 1.0f), image);
        frame->SetFiberDiameter(c.set);
        frame->Initialize();
        EXPECT_NEAR(frame->GetFiberDiameter(), c.expected, 1e-12) << c.set;
        EXPECT_EQ(frame->GetInterpolation(), image.GetPointer());
        EXPECT_EQ(frame->GetPoints()->Size(), 100u);
        EXPECT_EQ(frame->GetPointData()->Size(), 100u);
    }
    EXPECT_NEAR(kEstimate, 2.632, 1e-3);
}

TEST(VectorFrame, GridInterpolatorMakesTheImageAndTheDiameter)
{
    auto frame = qv::test::makeTmFrame(gridCentres(), std::vector<float>(100, 1.0f));
    frame->SetFiberDiameter(7.0); // overwritten on this path
    using Filter = itk::PointSetToImageFilter<TmFrame, TmImage>;
    Filter::Pointer filter = Filter::New();
    TmImage::SizeType size = {{40, 24}};
    filter->SetSize(size);
    filter->SetInsideValue(3.0f);
    frame->SetGridInterpolator(filter);
    frame->Initialize();

    const TmImage* image = frame->GetInterpolation();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetLargestPossibleRegion().GetSize(), size);
    EXPECT_EQ(image->GetBufferedRegion().GetSize(), size);
    EXPECT_NEAR(frame->GetFiberDiameter(), kEstimate, 1e-12);
    // The filter lets go of the frame, so that the frame is freed with its last owner.
    EXPECT_EQ(frame->GetReferenceCount(), 1);

    // A second Initialize keeps the image and the diameter.
    frame->Initialize();
    // The frame now has an image and a positive diameter, so this call takes the path of the first
    // test.
    EXPECT_EQ(frame->GetInterpolation(), image);
}

TEST(VectorFrame, NeitherImageNorInterpolator)
{
    auto frame = qv::test::makeTmFrame(gridCentres(), std::vector<float>(100, 1.0f));
    frame->SetFiberDiameter(1.25);
    // Read after SetFiberDiameter, which itself raises the time, so that equality below shows the
    // failed call changed nothing.
    const auto before = frame->GetMTime();
    qv::test::expectItkError([&] { frame->Initialize(); }, "VectorFrame", "GridInterpolator is not present");
    EXPECT_EQ(frame->GetInterpolation(), nullptr);
    EXPECT_EQ(frame->GetFiberDiameter(), 1.25);
    EXPECT_EQ(frame->GetMTime(), before);
}

TEST(VectorFrame, AccessorsMarkModifiedOnlyOnChange)
{
    auto frame = TmFrame::New();
    EXPECT_STREQ(frame->GetNameOfClass(), "VectorFrame");
    EXPECT_EQ(frame->GetFiberDiameter(), 0.0);
    EXPECT_EQ(frame->GetGridInterpolator(), nullptr);
    frame->SetFiberDiameter(3.0);
    auto t = frame->GetMTime();
    frame->SetFiberDiameter(3.0);
    EXPECT_EQ(frame->GetMTime(), t);
    auto image = qv::test::allocateImage<TmImage>(4, 4);
    frame->SetInterpolation(image);
    EXPECT_GT(frame->GetMTime(), t);
    t = frame->GetMTime();
    frame->SetInterpolation(image);
    EXPECT_EQ(frame->GetMTime(), t);
    // CreateAnother returns a base-class pointer, so the cast is what proves the dynamic type.
    auto other = frame->CreateAnother();
    EXPECT_NE(dynamic_cast<TmFrame*>(other.GetPointer()), nullptr);
}

TEST(VectorFrame, BoundingBoxFromThePoints)
{
    auto frame = qv::test::makeTmFrame(gridCentres(), std::vector<float>(100, 1.0f));
    // Bounds come in pairs per axis: x min, x max, y min, y max.
    const auto& b = frame->GetBoundingBox()->GetBounds();
    EXPECT_NEAR(b[0], 5.0, 1e-12);
    EXPECT_NEAR(b[1], 35.0, 1e-12);
    EXPECT_NEAR(b[2], -3.0, 1e-12);
    EXPECT_NEAR(b[3], 17.0, 1e-12);
}

} // namespace vf
} // namespace
