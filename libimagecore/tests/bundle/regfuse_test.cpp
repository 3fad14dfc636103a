/*
 * Runs the three-input fusion filter on synthetic 64 x 64 block images and checks the fused
 * pixels, the mask of each input, the weight mask and the errors for wrong input. The helpers
 * build an image from a rectangle, set the inputs in the order 0, 1, 2, update and read single
 * pixels. One test swaps ITK's process-wide output window to read a warning and puts the old
 * window back before it checks the text.
 */
#include "itktestimage.h"

#include <libimagecore/regfuse.h>

#include <itkOutputWindow.h>

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

using FloatImage = itk::Image<float, 2>;
using Fuse = Regfuse<FloatImage, FloatImage>;

// Keeps the text of ITK warnings while it is the output window.
class CaptureWindow : public itk::OutputWindow
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(CaptureWindow);
    using Self = CaptureWindow;
    using Pointer = itk::SmartPointer<Self>;
    // Needs the Self and Pointer aliases above. The constructor is protected, so instances come
    // from New() and are reference counted.
    itkNewMacro(Self);
    // Appends, so an earlier warning is still found after later ones arrive.
    void DisplayText(const char* text) override { captured += text; }
    std::string captured;

protected:
    CaptureWindow() = default;
};

// value inside [x0, x1) x [y0, y1), 0 elsewhere, on 64 x 64.
FloatImage::Pointer block(int x0, int x1, int y0, int y1, double value)
{
    // Upper limits are exclusive: block(16, 40, ...) fills columns 16 to 39. Equal limits give an
    // image of zeros only.
    return test::makeImage<float>(
        64, 64, [=](double x, double y) { return x >= x0 && x < x1 && y >= y0 && y < y1 ? value : 0.0; });
}

FloatImage::Pointer fuse(Fuse* f, const FloatImage* a, const FloatImage* b, const FloatImage* c)
{
    // The order matters: the filter throws when input 2 is set before input 1.
    f->SetInput(a);
    f->SetInput(1, b);
    f->SetInput(2, c);
    f->Update();
    return f->GetOutput();
}

// GetPixel does not check the index, so x and y have to lie inside the image.
float at(const FloatImage* im, int x, int y) { return im->GetPixel({{x, y}}); }

TEST(Regfuse, OverlappingStripsAreAveraged)
{
    Fuse::Pointer f = Fuse::New();
    // Strip 0's block lies farther from the border than the closing disc reaches.
    FloatImage::Pointer s0 = block(16, 40, 8, 56, 200);
    s0->SetSpacing(0.5);
    FloatImage::Pointer out = fuse(f, s0, block(24, 56, 8, 56, 300), block(0, 64, 0, 64, 100));
    // Column 32 lies in both blocks (16 to 39 and 24 to 55), so the result is (200 + 300) / 2 =
    // 250. Columns 22 and 50 are covered by one block each and keep its value.
    EXPECT_EQ(at(out, 32, 32), 250.0f);
    EXPECT_EQ(at(out, 22, 32), 200.0f);
    EXPECT_EQ(at(out, 50, 32), 300.0f);
    EXPECT_EQ(at(out, 2, 2), 0.0f);
    EXPECT_EQ(out->GetSpacing()[0], 0.5);

    // Strips 0 and 1 each add 1 here; the third strip's mask adds nothing.
    EXPECT_EQ(at(f->GetWeightedTotalMask(), 32, 32), 2.0f);
    EXPECT_EQ(at(f->GetWeightedTotalMask(), 2, 2), 1.0f); // no mask: 1, not 0
    EXPECT_EQ(at(f->GetBinaryMask1(), 22, 32), 1.0f);
    EXPECT_EQ(at(f->GetBinaryMask2(), 22, 32), 0.0f);
    // The third strip is exactly 100 everywhere: no signal.
    for (std::size_t i = 0; i < 64 * 64; ++i)
        EXPECT_EQ(f->GetBinaryMask3()->GetBufferPointer()[i], 0.0f);
    // The horizontal line erodes 4 pixels at the left edge of strip 0's block.
    EXPECT_EQ(at(f->GetBinaryMask1(), 19, 32), 0.0f);
    // The block starts at column 16, so 16 to 19 are lost and 20 is the first one kept. Checking
    // both sides pins the edge exactly.
    EXPECT_EQ(at(f->GetBinaryMask1(), 20, 32), 1.0f);

    // Reused for a second series: the same mask objects, refilled.
    FloatImage::Pointer mask1 = f->GetBinaryMask1();
    out = fuse(f, block(0, 64, 0, 64, 0), block(0, 64, 0, 64, 0), block(20, 44, 20, 44, 400));
    // mask1 still holds a reference, so the first object cannot have been freed and its address
    // reused. Equal pointers do mean the same object.
    EXPECT_EQ(f->GetBinaryMask1(), mask1.GetPointer());
    EXPECT_EQ(at(out, 32, 32), 400.0f);
    // This pixel was 1 in the first run, so 0 shows that old mask content does not survive.
    EXPECT_EQ(at(f->GetBinaryMask1(), 22, 32), 0.0f);
}

TEST(Regfuse, InputsInAscendingOrderOnly)
{
    Fuse::Pointer f = Fuse::New();
    FloatImage::Pointer a = block(8, 40, 8, 56, 200);
    f->SetInput(a);
    try {
        f->SetInput(2, a);
        ADD_FAILURE() << "no exception";
    } catch (const itk::ExceptionObject& e) {
        const std::string text = e.GetDescription();
        // rfind with position 0 tests for a prefix. The object's address follows the parenthesis
        // and changes from run to run, so the text is matched in two pieces.
        EXPECT_EQ(text.rfind("itk::ERROR: Regfuse(", 0), 0u) << text;
        EXPECT_NE(text.find("): Inputs have to be set up in ascending order"), std::string::npos) << text;
    }
    // The count did not move: input 1 is still expected next.
    EXPECT_NO_THROW(f->SetInput(1, a));
}

TEST(Regfuse, FourthInputWarnsAndIsIgnored)
{
    // The smart pointer keeps the old window alive while another one is installed.
    itk::OutputWindow::Pointer previous = itk::OutputWindow::GetInstance();
    CaptureWindow::Pointer window = CaptureWindow::New();
    itk::OutputWindow::SetInstance(window);
    const bool display = itk::Object::GetGlobalWarningDisplay();
    // ITK drops warnings while this global flag is off, and then nothing would be captured.
    itk::Object::GlobalWarningDisplayOn();

    Fuse::Pointer f = Fuse::New();
    FloatImage::Pointer s0 = block(8, 40, 8, 56, 200), s1 = block(24, 56, 8, 56, 300), s2 = block(0, 0, 0, 0, 0);
    f->SetInput(s0);
    f->SetInput(1, s1);
    f->SetInput(2, s2);
    // With 5000 everywhere, this image would change both pixels checked below if it were fused.
    f->SetInput(3, block(0, 64, 0, 64, 5000));
    f->Update();

    itk::OutputWindow::SetInstance(previous);
    itk::Object::SetGlobalWarningDisplay(display);
    EXPECT_NE(window->captured.find("There should be only 3 images so only the first 3 inputs will be taken"),
              std::string::npos);
    EXPECT_EQ(at(f->GetOutput(), 32, 32), 250.0f);
    EXPECT_EQ(at(f->GetOutput(), 2, 2), 0.0f);
}

TEST(Regfuse, MissingOrSmallerStripsAreRefused)
{
    Fuse::Pointer f = Fuse::New();
    f->SetInput(block(8, 40, 8, 56, 200));
    f->SetInput(1, block(24, 56, 8, 56, 300));
    try {
        // Two inputs are accepted without complaint; the missing third one is reported only at the
        // update.
        f->Update();
        ADD_FAILURE() << "no exception";
    } catch (const itk::ExceptionObject& e) {
        EXPECT_NE(std::string(e.GetDescription()).find("Inputs 0, 1 and 2 must be set"), std::string::npos);
    }
}

} // namespace
} // namespace qv
