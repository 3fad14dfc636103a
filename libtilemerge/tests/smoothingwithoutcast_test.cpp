// The 2-vector Gaussian smoothing without cast: ITK's recursive smoothing, the size refusal.

#include <libtilemerge/zrvSmoothingRecursiveGaussianWithoutCastImageFilter.h>

#include <gtest/gtest.h>
#include <itkSmoothingRecursiveGaussianImageFilter.h>

#include <cmath>
#include <sstream>
#include <string>

namespace smoothingtest {

// Runs a Gaussian smoothing filter over small two-component double images and compares it with
// ITK's recursive smoothing, then checks that it refuses short images and how its setters behave.
// makeField builds the input from a fixed formula, so runs are repeatable without stored images.
// The comparison and refusal tests pass that field through Update, while the setter test needs no
// input because it looks only at the modified time and the printed text.
typedef itk::Image<itk::Vector<double, 2u>, 2u> FieldImage;
typedef itk::SmoothingRecursiveGaussianWithoutCastImageFilter<FieldImage> Smoothing;

FieldImage::Pointer makeField(unsigned w, unsigned h)
{
    FieldImage::Pointer field = FieldImage::New();
    FieldImage::RegionType region;
    region.SetSize(0, w);
    region.SetSize(1, h);
    field->SetRegions(region);
    field->Allocate();
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) {
            FieldImage::PixelType v;
            // The modulo term adds pixel-scale jumps that the smoothing has to flatten: at y = 0,
            // x = 0, 1, 2 it gives 0, 0.4 and 0.8.
            v[0] = std::sin(0.9 * x) + 0.1 * y + ((x * 7 + y * 3) % 5) * 0.2;
            v[1] = std::cos(0.4 * y) - 0.05 * x * y;
            FieldImage::IndexType i = {{x, y}};
            field->SetPixel(i, v);
        }
    }
    return field;
}

TEST(SmoothingRecursiveGaussianWithoutCast, MatchesItkRecursiveSmoothingAwayFromBorders)
{
    const FieldImage::Pointer field = makeField(40, 32);
    for (double sigma : {1.0, 2.5}) {
        Smoothing::Pointer ours = Smoothing::New();
        ours->SetInput(field);
        ours->SetSigma(sigma);
        ours->Update();

        typedef itk::SmoothingRecursiveGaussianImageFilter<FieldImage, FieldImage> ItkSmoothing;
        ItkSmoothing::Pointer reference = ItkSmoothing::New();
        reference->SetInput(field);
        reference->SetSigma(sigma);
        reference->Update();

        const FieldImage* a = ours->GetOutput();
        const FieldImage* b = reference->GetOutput();
        ASSERT_EQ(a->GetBufferedRegion(), field->GetLargestPossibleRegion());
        double change = 0;
        // Leaves out four sigmas at each border, where the two filters may treat the edge
        // differently. Sigma 1.0 keeps x 4 to 35 and y 4 to 27; sigma 2.5 keeps x 10 to 29 and y
        // 10 to 21.
        const unsigned margin = static_cast<unsigned>(4 * sigma);
        for (unsigned y = margin; y < 32 - margin; ++y) {
            for (unsigned x = margin; x < 40 - margin; ++x) {
                const FieldImage::IndexType i = {{x, y}};
                for (unsigned k = 0; k < 2; ++k) {
                    // ITK's filter works in single precision inside; this one stays in double.
                    ASSERT_NEAR(a->GetPixel(i)[k], b->GetPixel(i)[k], 1e-6 * (1.0 + std::abs(b->GetPixel(i)[k])))
                        << x << "," << y << " sigma " << sigma;
                    change = std::max(change, std::abs(a->GetPixel(i)[k] - field->GetPixel(i)[k]));
                }
            }
        }
        // Agreement alone would also hold if both filters returned their input, so at least one
        // component must have moved by more than 0.05.
        EXPECT_GT(change, 0.05);
    }
}

TEST(SmoothingRecursiveGaussianWithoutCast, RefusesFewerThanFourPixels)
{
    struct Case
    {
        unsigned w;
        unsigned h;
        unsigned dimension;
    };
    // One side at a time is three pixels long, one below the minimum, so the message has to name
    // that side's dimension.
    for (const Case& c : {Case {3, 8, 0}, Case {8, 3, 1}}) {
        Smoothing::Pointer filter = Smoothing::New();
        filter->SetInput(makeField(c.w, c.h));
        try {
            filter->Update();
            FAIL() << "no exception for " << c.w << "x" << c.h;
        } catch (const itk::ExceptionObject& e) {
            const std::string text = e.GetDescription();
            // rfind with position 0 matches only at the start of the text, so this is a prefix
            // test.
            EXPECT_EQ(text.rfind("itk::ERROR: ", 0), 0u) << text;
            // The expected text starts at the closing bracket because the object's address,
            // printed before it, differs from run to run.
            const std::string message =
                "): The number of pixels along dimension " + std::to_string(c.dimension) +
                " is less than 4. This filter requires a minimum of four pixels along the dimension to be "
                "processed.";
            EXPECT_NE(text.find(message), std::string::npos) << text;
        }
    }
}

TEST(SmoothingRecursiveGaussianWithoutCast, SettersAlwaysModifyAndPrintTheFlag)
{
    Smoothing::Pointer filter = Smoothing::New();
    EXPECT_FALSE(filter->GetNormalizeAcrossScale());
    itk::ModifiedTimeType t = filter->GetMTime();
    filter->SetSigma(1.0);
    EXPECT_GT(filter->GetMTime(), t);
    t = filter->GetMTime();
    // The flag is already false here, and the modified time must rise all the same, unlike with
    // ITK's usual set macro, which ignores an unchanged value.
    filter->SetNormalizeAcrossScale(false);
    EXPECT_GT(filter->GetMTime(), t);
    filter->SetNormalizeAcrossScale(true);
    std::ostringstream printed;
    filter->Print(printed);
    // The newline before the name requires the entry to start its line without indentation.
    EXPECT_NE(printed.str().find("\nNormalizeAcrossScale: 1\n"), std::string::npos) << printed.str();
}

} // namespace smoothingtest
