/*
 * Checks the jitter filter, which compares a frame with a reference image and reports the mean and
 * standard deviation of their displacement along y. scene() builds patterns with a known shift,
 * mask() picks the pixels that count, and filterOn() connects frame and reference; nothing is
 * computed before Update(). The tests cover exact and approximate measurements, state kept between
 * runs, masks and refused inputs.
 */
#include <libimagecore/jitterestimationfilter.h>

#include <libbasics/processingexception.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using Image = itk::Image<unsigned short, 2>;
using Mask = itk::Image<unsigned char, 2>;
using Filter = qv::JitterEstimationFilter<Image, double>;

// Size of each mask and the default size of scene(); frame, reference and mask must agree in size.
const unsigned kW = 64, kH = 48;

// A smooth pattern whose phase runs along x too, so every line crosses slopes of both
// signs; shift moves it along y by that many pixels: frame(y) = scene(y + shift).
Image::Pointer scene(double shift, double spacingY = 1.0, unsigned w = kW, unsigned h = kH)
{
    auto im = Image::New();
    Image::RegionType region;
    region.SetSize({{w, h}});
    im->SetRegions(region);
    im->SetSpacing(itk::Vector<double, 2>(std::vector<double> {1.0, spacingY}.data()));
    im->Allocate();
    const double pi = std::acos(-1.0);
    // The values stay between 10000 and 50000, well inside unsigned short, and floor(v + 0.5)
    // rounds them to the nearest integer.
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            im->SetPixel({{x, y}}, static_cast<unsigned short>(std::floor(
                                       30000 + 20000 * std::sin(2 * pi * (y + shift) / 20 + 2 * pi * x / 13) + 0.5)));
    return im;
}

Mask::Pointer mask(const std::function<bool(unsigned, unsigned)>& keep)
{
    auto m = Mask::New();
    Mask::RegionType region;
    region.SetSize({{kW, kH}});
    m->SetRegions(region);
    m->Allocate();
    for (unsigned y = 0; y < kH; ++y)
        for (unsigned x = 0; x < kW; ++x)
            m->SetPixel({{x, y}}, keep(x, y) ? 1 : 0);
    return m;
}

// Input 0 is the frame, input 1 the reference. Callers may pass temporaries: these live until the
// call is over, and by then the ITK pipeline holds its own references.
Filter::Pointer filterOn(Image* frame, Image* reference)
{
    auto f = Filter::New();
    f->SetInput(frame);
    f->SetInput(1, reference);
    return f;
}

TEST(JitterEstimation, FrameEqualToTheReferenceHasNoJitter)
{
    auto reference = scene(0);
    auto f = filterOn(scene(0), reference);
    f->Update();
    // Exact zeros are possible because both images hold the same integers, so every difference is
    // 0.
    EXPECT_EQ(f->GetMeanMuJitter(), 0.0);
    EXPECT_EQ(f->GetStdMuJitter(), 0.0);
    const double* d = f->GetOutput()->GetBufferPointer();
    for (unsigned i = 0; i < kW * kH; ++i)
        ASSERT_EQ(d[i], 0.0) << i;
    EXPECT_EQ(f->GetPixelSigma(), 0.25);
}

TEST(JitterEstimation, KnownSubPixelShiftAlongYIsMeasured)
{
    struct Case
    {
        double spacingY;    // micrometres per pixel
        double shiftPixels; // frame(y) = reference(y + shift)
    };
    const Case cases[] = {{1.0, 0.3}, {1.0, -0.2}, {0.5, 0.4}, {2.0, 0.25}};
    for (const Case& c : cases) {
        auto reference = scene(0, c.spacingY);
        auto f = filterOn(scene(c.shiftPixels, c.spacingY), reference);
        f->Update();
        // The result is in physical units: 0.4 pixels at a spacing of 0.5 must give 0.2, with an
        // error of at most 0.02. The sign follows the shift, so only the tolerance takes the
        // absolute value.
        const double expected = c.shiftPixels * c.spacingY;
        EXPECT_NEAR(f->GetMeanMuJitter(), expected, 0.1 * std::fabs(expected)) << c.spacingY << " " << c.shiftPixels;
        // Only the border lines, where the derivative is flattened, stray from the mean.
        EXPECT_LT(f->GetStdMuJitter(), 0.35 * std::fabs(expected)) << c.spacingY << " " << c.shiftPixels;
    }
}

TEST(JitterEstimation, ReferenceDerivativeIsKeptBetweenRuns)
{
    auto reference = scene(0);
    auto f = filterOn(scene(0.3), reference);
    f->Update();
    const double first = f->GetMeanMuJitter();
    // A new image object with the same pixels makes the pipeline run again; the equal mean shows
    // that the stored derivative still fits.
    f->SetInput(scene(0.3));
    f->Update();
    EXPECT_EQ(f->GetMeanMuJitter(), first);
    // A later reference is not read for the derivative.
    f->SetInput(1, scene(0.3));
    f->SetInput(scene(0.3));
    f->Update();
    // Frame and reference now have equal pixels, so the zero shows that the difference is taken
    // against the new reference.
    EXPECT_EQ(f->GetMeanMuJitter(), 0.0);
}

TEST(JitterEstimation, MaskSelectsThePixelsOfTheMedians)
{
    auto reference = scene(0);
    auto frame = scene(0.3);
    auto plain = filterOn(frame, reference);
    plain->Update();

    auto all = filterOn(frame, reference);
    all->SetMaskImage(mask([](unsigned, unsigned) { return true; }));
    all->Update();
    // A mask that keeps everything must take the same path to the result as no mask, hence exact
    // equality.
    EXPECT_EQ(all->GetMeanMuJitter(), plain->GetMeanMuJitter());
    EXPECT_EQ(all->GetStdMuJitter(), plain->GetStdMuJitter());

    // Lines 0 to 9 and 40 to 47 keep no pixel: they are left out, the others still count.
    auto some = filterOn(frame, reference);
    some->SetMaskImage(mask([](unsigned, unsigned y) { return y >= 10 && y < 40; }));
    some->Update();
    // A line without pixels has no median; if it entered the sums, the mean could become NaN or be
    // pulled away from 0.3.
    EXPECT_TRUE(std::isfinite(some->GetMeanMuJitter()));
    EXPECT_TRUE(std::isfinite(some->GetStdMuJitter()));
    EXPECT_NEAR(some->GetMeanMuJitter(), 0.3, 0.03);

    auto none = filterOn(frame, reference);
    none->SetMaskImage(mask([](unsigned, unsigned) { return false; }));
    EXPECT_THROW(none->Update(), qv::ProcessingException);
}

TEST(JitterEstimation, EqualLineValuesHaveZeroDeviation)
{
    // A ramp along y and a frame brighter by a constant: every interior line measures the
    // same displacement; the border lines are masked out.
    auto ramp = [](unsigned offset) {
        auto im = Image::New();
        Image::RegionType region;
        region.SetSize({{kW, kH}});
        im->SetRegions(region);
        im->Allocate();
        // The brightest value is 1000 + 97 * 47 + 31 = 5590, so nothing wraps. An offset of 7 acts
        // like a shift of 7 / 97, about 0.07 pixels.
        for (unsigned y = 0; y < kH; ++y)
            for (unsigned x = 0; x < kW; ++x)
                im->SetPixel({{x, y}}, static_cast<unsigned short>(1000 + 97 * y + offset));
        return im;
    };
    for (unsigned offset : {1u, 7u, 13u, 29u, 31u}) {
        auto f = filterOn(ramp(offset), ramp(0));
        f->SetMaskImage(mask([](unsigned, unsigned y) { return y >= 2 && y + 2 < kH; }));
        f->Update();
        EXPECT_GT(f->GetMeanMuJitter(), 0.0);
        // Equal values can give a variance slightly below zero through rounding, and its square
        // root would be NaN. NaN fails the >= 0 test, and the various offsets provoke different
        // roundings.
        EXPECT_TRUE(f->GetStdMuJitter() >= 0.0 && f->GetStdMuJitter() < 1e-6) << offset << " " << f->GetStdMuJitter();
    }
}

TEST(JitterEstimation, RefusalsCarryTheirMessages)
{
    // Checks the text and the origin of a refusal by Update(); finishing without an exception
    // counts as a failure.
    auto expectMessage = [](Filter* f, const char* message) {
        try {
            f->Update();
            ADD_FAILURE() << message;
        } catch (const qv::ProcessingException& e) {
            EXPECT_EQ(e.getMessage(), QString::fromLatin1(message));
            EXPECT_EQ(e.getOrigin(), qv::IMPROCESS);
        }
    };
    auto noReference = Filter::New();
    noReference->SetInput(scene(0));
    expectMessage(noReference, "No Reference Image");

    // A sigma of 0.25 at a spacing of 0.1 makes 2.5 pixels, above the smoothing filter's limit of
    // 1.25; its message must arrive unchanged.
    auto fine = filterOn(scene(0, 0.1), scene(0, 0.1)); // 2.5 pixels of smoothing
    expectMessage(fine, "Discrete5x5GaussianFilter Filtering Failed: a sigma larger than 1.25 will result in a "
                        "non-gaussian smoothing");

    auto smaller = filterOn(scene(0, 1.0, kW, kH - 1), scene(0));
    expectMessage(smaller, "Frame, reference and mask must have the same size");

    auto none = filterOn(scene(0), scene(0));
    none->SetMaskImage(mask([](unsigned, unsigned) { return false; }));
    expectMessage(none, "The mask keeps no pixel of the frame");
}

} // namespace
