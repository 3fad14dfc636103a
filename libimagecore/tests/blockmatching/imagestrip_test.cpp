/*
 * Cuts overlapping 256 x 256 views out of one synthetic scene and checks how ImageStripFilter
 * joins them into a single wide image. frame() draws the views with a known shift, strip() runs
 * the filter on them, and the first test compares the output's size and pixels with the frames
 * pasted at the expected offsets. The second test feeds unusable inputs and compares the exception
 * text that failure() hands back. The shifted views share one global texture, so neighbours really
 * show the same scene.
 */
#include "texture.h"

#include <libimagecore/imagestripfilter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace {
// Own names: the test program compiles its files as one unit.
namespace imagestrip {

using Frame = itk::Image<unsigned short, 2u>;
using Strip = qv::ImageStripFilter<Frame, itk::Image<float, 2u>>;
using qv::test::sample;

// Along either axis no wave is shorter than 2 pi / 0.4, about 15.7 pixels.
const qv::test::Texture texture(3, 0.4);

// Frame k shows at (x, y) what the scene shows at (x + k * dx, y).
Frame::Pointer frame(int k, double dx)
{
    // The texture's mean of 2 becomes about 2000, so the cast to whole numbers loses less than 1
    // in values of that order.
    return sample<unsigned short>(256, 256, [=](double x, double y) { return 1000.0 * texture(x + k * dx, y); });
}

Strip::Pointer strip(const std::vector<Frame::Pointer>& frames, int winFix, int winMov)
{
    auto f = Strip::New();
    f->SetWinFixStrip(winFix);
    f->SetWinMovStrip(winMov);
    // Ascending from 0, as the filter refuses a gap in the input numbers.
    for (unsigned int k = 0; k < frames.size(); ++k)
        f->SetInput(k, frames[k]);
    f->Update();
    return f;
}

TEST(ImageStripFilter, FramesArePastedAtTheirChainedOffsets)
{
    struct Case
    {
        double dx;          // scene shift between frames
        int winFix, winMov; // an odd difference puts the centre translation on half pixels
        unsigned int frames;
        long offset; // of the last frame, in pixels
        long offsetY;
    };
    const Case cases[] = {
        {10, 64, 200, 2, 10, 0},
        {0, 64, 200, 3, 0, 0},
        // Chained 2.5 is pasted at 3 (and 0.5 along y at 1).
        {2, 64, 201, 2, 3, 1},
        {7, 64, 200, 3, 14, 0},
    };
    for (const Case& c : cases) {
        std::vector<Frame::Pointer> frames;
        for (unsigned int k = 0; k < c.frames; ++k)
            frames.push_back(frame(static_cast<int>(k), c.dx));
        auto f = strip(frames, c.winFix, c.winMov);
        const auto* out = f->GetOutput();
        EXPECT_EQ(out->GetLargestPossibleRegion().GetSize()[0], 256u + c.offset) << c.dx;
        EXPECT_EQ(out->GetLargestPossibleRegion().GetSize()[1], 256u + c.offsetY);
        const auto& last = frames.back();
        const auto& first = frames.front();
        for (long y = 0; y < 256; y += 17) {
            // Beyond the first frame only the last covers; before the last only the first.
            for (long x = 256; x < 256 + c.offset; ++x)
                EXPECT_FLOAT_EQ(out->GetPixel({{x, y + c.offsetY}}), last->GetPixel({{x - c.offset, y}}))
                    << c.dx << " " << x;
            for (long x = 0; x < std::min(c.offset, 256L); ++x) {
                // With three frames at dx 7 the middle one already starts at column 7, so columns
                // 7 to 13 don't belong to the first alone.
                if (c.frames == 2) {
                    EXPECT_FLOAT_EQ(out->GetPixel({{x, y}}), first->GetPixel({{x, y}}));
                }
            }
        }
        if (c.frames == 2 && c.dx == 10) {
            // The overlap holds the mean of both frames.
            const float a = first->GetPixel({{100, 50}}), b = last->GetPixel({{90, 50}});
            EXPECT_FLOAT_EQ(out->GetPixel({{100, 50}}), 0.5f * (a + b));
        }
        // With offset 0 both column loops are empty, so this pixel is the comparison that remains.
        if (c.dx == 0) {
            EXPECT_FLOAT_EQ(out->GetPixel({{12, 34}}), first->GetPixel({{12, 34}}));
        }
    }
}

// Exceptions of other types pass through and fail the test on their own; "none" matches no
// expected text, so a run that doesn't throw fails as well.
std::string failure(const std::function<void()>& f)
{
    try {
        f();
    } catch (const itk::ExceptionObject& e) {
        return e.GetDescription();
    }
    return "none";
}

TEST(ImageStripFilter, Refusals)
{
    auto a = frame(0, 0), b = frame(1, 3);
    auto flat = sample<unsigned short>(256, 256, [](double, double) { return 500.0; });
    auto small = sample<unsigned short>(200, 256, [](double x, double y) { return 1000.0 * texture(x, y); });
    auto spaced = frame(1, 3);
    spaced->SetSpacing(std::array<double, 2> {1.0, 2.0}.data());
    struct Case
    {
        const char* name;
        std::function<void()> run;
        const char* text;
    };
    const Case cases[] = {
        {"one input", [&] { strip({a}, 64, 200); }, "You need at least 2 images to compute this filter"},
        {"out of order",
         [&] {
             auto f = Strip::New();
             f->SetInput(0, a);
             f->SetInput(2, b);
         },
         "Inputs have to be set up in ascending order"},
        {"no peak",
         [&] {
             strip({a, flat}, 64, 200);
         },
         "No correlation peak between input 0 and input 1"},
        {"size",
         [&] {
             strip({a, small}, 64, 200);
         },
         "Input images should have the same size"},
        {"spacing",
         [&] {
             strip({a, spaced}, 64, 200);
         },
         "The spacing of the input images is different."},
    };
    // The second call of failure() is evaluated when the check fails, so a case must be
    // repeatable; each builds a new filter.
    for (const Case& c : cases)
        EXPECT_NE(failure(c.run).find(c.text), std::string::npos) << c.name << ": " << failure(c.run);
}

} // namespace imagestrip
} // namespace
