/*
 * Checks TpsRegistration end to end: registrate() takes a fixed and a moving image, returns the
 * moving one brought onto the fixed one and reports through its last argument whether anything had
 * to move. The moving images with motion are drawn by warped(), the inverse of the analytic
 * warp(), so an ideal result shows the fixed texture again. Other tests look at the size of the
 * spline grid, at which settings setConfig() takes over and at the refusal of a grid size below 1.
 */
#include "texture.h"

#include <libimagecore/tpsregistration.h>

#include <libjournal/logcapture.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

namespace {
// Own names: the test program compiles its files as one unit.
namespace tpsregistration {

using Image = itk::Image<float, 2u>;
using Driver = qv::TpsRegistration<float, float>;
using qv::test::sample;
using qv::test::Texture;

const Texture texture;

// A smooth displacement of a few pixels: the moving image shows at x + u(x) what the fixed
// image shows at x.
std::pair<double, double> warp(double x, double y)
{
    return {3.0 + 1.5 * std::sin(x / 512.0 * 3.14159), -3.0 + 1.0 * std::cos(y / 480.0 * 3.14159)};
}

// The moving image of warp(): the point X of mov comes from the x with x + u(x) = X.
double warped(double X, double Y)
{
    double x = X, y = Y;
    // x = X - u(x) is solved by repeated substitution. u changes by less than 0.01 per pixel, so
    // each round leaves under a hundredth of the error and the result settles long before 30.
    for (int k = 0; k < 30; ++k) {
        const auto d = warp(x, y);
        x = X - d.first;
        y = Y - d.second;
    }
    // x may lie outside the fixed image, as X = 0 comes from x near -3; the texture has values
    // there too.
    return texture(x, y);
}

TEST(TpsRegistration, IdenticalImagesGiveAnExactCopy)
{
    auto fix = sample(512, 480, texture);
    auto mov = sample(512, 480, texture);
    mov->SetSpacing(0.5);
    fix->SetSpacing(0.5);
    // Differs from ITK's default origin of 0, as the spacing does from 1, so the geometry checks
    // below would notice a result left at the defaults.
    const double origin[2] = {3.0, -1.0};
    mov->SetOrigin(origin);
    fix->SetOrigin(origin);

    Driver driver;
    // Starts as the opposite of the expected answer, so the check proves that registrate() wrote
    // it.
    bool motion = true;
    const Image::Pointer result = driver.registrate(fix, mov, motion);
    EXPECT_FALSE(motion);
    ASSERT_TRUE(result);
    EXPECT_NE(result.GetPointer(), mov.GetPointer());
    EXPECT_EQ(result->GetLargestPossibleRegion(), mov->GetLargestPossibleRegion());
    EXPECT_EQ(result->GetBufferedRegion(), mov->GetBufferedRegion());
    EXPECT_EQ(result->GetSpacing(), mov->GetSpacing());
    EXPECT_EQ(result->GetOrigin(), mov->GetOrigin());
    for (std::size_t i = 0; i < 512 * 480; ++i)
        ASSERT_EQ(result->GetBufferPointer()[i], mov->GetBufferPointer()[i]) << i;
}

TEST(TpsRegistration, SmoothWarpIsUndone)
{
    auto fix = sample(512, 480, texture);
    auto mov = sample(512, 480, warped);
    Driver driver;
    bool motion = false;
    const Image::Pointer result = driver.registrate(fix, mov, motion);
    EXPECT_TRUE(motion);
    ASSERT_EQ(result->GetLargestPossibleRegion().GetSize(), fix->GetLargestPossibleRegion().GetSize());

    // Inside: where x + u(x) stays well within mov, the result shows fix.
    double sum2 = 0, lo = 1e9, hi = -1e9;
    std::size_t n = 0;
    // Over this window x + u.x runs from about 43 to 474 and y + u.y from about 38 to 435, so the
    // true positions stay inside the 512 x 480 moving image.
    for (unsigned int y = 40; y < 440; ++y)
        for (unsigned int x = 40; x < 472; ++x) {
            const double f = fix->GetPixel({{x, y}});
            const double r = result->GetPixel({{x, y}});
            sum2 += (r - f) * (r - f);
            lo = std::min(lo, f);
            hi = std::max(hi, f);
            ++n;
        }
    EXPECT_LT(std::sqrt(sum2 / n), 0.03 * (hi - lo));

    // u.x >= 3 everywhere: the last columns read beyond mov's last pixel centre; u.y <= -2: the
    // first row reads before its first one.
    for (unsigned int y = 0; y < 480; y += 7) {
        // Column 511 belongs to position 514 or beyond and column 510 to 513 or beyond, past the
        // last centre at 511; such pixels become 0.
        EXPECT_EQ(result->GetPixel({{511, y}}), 0.0f) << y;
        EXPECT_EQ(result->GetPixel({{510, y}}), 0.0f) << y;
    }
    for (unsigned int x = 0; x < 500; x += 7)
        EXPECT_EQ(result->GetPixel({{x, 0}}), 0.0f) << x;
    // Guards against an image that is 0 throughout, which would pass the border checks.
    EXPECT_NE(result->GetPixel({{200, 200}}), 0.0f);
}

TEST(TpsRegistration, ResultHasFixedSizeAndMovingGeometry)
{
    // Same spacing (the block matching requires it), different origins and sizes.
    auto fix = sample(512, 480, texture);
    // Adds 8 pixels on each side: 512 + 16 = 528 and 480 + 16 = 496. With spacing 0.5 and origin
    // -4, pixel 8 lies at 0, where the fixed image begins, so both show the same scene at the same
    // place apart from the warp.
    auto mov = sample(528, 496, [](double x, double y) { return warped(x - 8, y - 8); });
    fix->SetSpacing(0.5);
    mov->SetSpacing(0.5);
    const double movOrigin[2] = {-4.0, -4.0};
    mov->SetOrigin(movOrigin);

    Driver driver;
    bool motion = false;
    const Image::Pointer result = driver.registrate(fix, mov, motion);
    ASSERT_TRUE(motion);
    // The size comes from fix and the index starts at 0, while spacing and origin are taken from
    // mov.
    const itk::ImageRegion<2u> expected({{0, 0}}, {{512, 480}});
    EXPECT_EQ(result->GetLargestPossibleRegion(), expected);
    EXPECT_EQ(result->GetBufferedRegion(), expected);
    EXPECT_EQ(result->GetSpacing(), mov->GetSpacing());
    EXPECT_EQ(result->GetOrigin(), mov->GetOrigin());
}

TEST(TpsRegistration, GridHasANodeBeforeAndFourAfter)
{
    struct Case
    {
        itk::SizeValueType w, h;
        int step;
        itk::SizeValueType nx, ny;
    };
    // Each side is size / step rounded down, plus 5: 512 / 16 + 5 = 37, 600 / 7 + 5 = 90, and 1 /
    // 16 + 5 = 5 for a side shorter than one step.
    const Case cases[] = {
        {512, 480, 16, 37, 35}, {512, 480, 32, 21, 20}, {511, 1, 16, 36, 5}, {600, 600, 7, 90, 90}, {3, 3, 1, 8, 8},
    };
    for (const Case& c : cases) {
        const auto n = Driver::gridSize({{c.w, c.h}}, c.step);
        EXPECT_EQ(n[0], c.nx) << c.w << " / " << c.step;
        EXPECT_EQ(n[1], c.ny) << c.h << " / " << c.step;
    }
    EXPECT_EQ(Driver().config()._value_cubic_spline_grid_size, 16);
}

TEST(TpsRegistration, SetConfigCopiesEveryKeyButTheGridSize)
{
    qv::ConfigBlockmatching source;
    source._value_block_size = 48;
    source._value_block_search_size = 80;
    source._value_corr_thresh1 = 0.11f;
    source._value_corr_thresh2 = 0.12f;
    source._value_corr_thresh3 = 0.13f;
    source._value_trans_thresh = 7.5f;
    source._value_black_thresh_fix = 0.21f;
    source._value_black_thresh_mov = 0.22f;
    source._value_zero_background_detection_fix = false;
    source._value_zero_background_detection_mov = false;
    source._value_interscale_thresh = 0.31f;
    source._value_scale01 = 4.0f;
    source._value_scale02 = 3.0f;
    source._value_scale03 = 1.5f;
    source._value_scale11 = 4.5f;
    source._value_scale12 = 3.5f;
    source._value_scale13 = 1.25f;
    source._value_displacement_eps = 0.42f;
    source._value_number_of_scales = 3;
    source._value_cubic_spline_grid_size = 40;

    Driver driver;
    // Set before setConfig(), and different from the source's 40, so the 24 expected below shows
    // that the driver's own value survives.
    driver.config().set(QStringLiteral("cubic_spline_grid_size"), 24);
    driver.setConfig(source);
    const qv::ConfigBlockmatching& c = driver.config();
    EXPECT_EQ(c._value_block_size, 48);
    EXPECT_EQ(c._value_block_search_size, 80);
    EXPECT_EQ(c._value_corr_thresh1, 0.11f);
    EXPECT_EQ(c._value_corr_thresh2, 0.12f);
    EXPECT_EQ(c._value_corr_thresh3, 0.13f);
    EXPECT_EQ(c._value_trans_thresh, 7.5f);
    EXPECT_EQ(c._value_black_thresh_fix, 0.21f);
    EXPECT_EQ(c._value_black_thresh_mov, 0.22f);
    EXPECT_FALSE(c._value_zero_background_detection_fix);
    EXPECT_FALSE(c._value_zero_background_detection_mov);
    EXPECT_EQ(c._value_interscale_thresh, 0.31f);
    EXPECT_EQ(c._value_scale01, 4.0f);
    EXPECT_EQ(c._value_scale02, 3.0f);
    EXPECT_EQ(c._value_scale03, 1.5f);
    EXPECT_EQ(c._value_scale11, 4.5f);
    EXPECT_EQ(c._value_scale12, 3.5f);
    EXPECT_EQ(c._value_scale13, 1.25f);
    EXPECT_EQ(c._value_displacement_eps, 0.42f);
    EXPECT_EQ(c._value_number_of_scales, 3);
    EXPECT_EQ(c._value_cubic_spline_grid_size, 24);
    // Defaults are the driver's own, untouched.
    EXPECT_EQ(c._defaultValue_block_size, 64);
}

TEST(TpsRegistration, GridSizeBelowOneIsRefusedBeforeMatching)
{
    auto fix = sample(512, 480, texture);
    auto mov = sample(512, 480, warped);
    for (int step : {0, -16}) {
        // Info messages must be let through, or the search for GenerateBlockMatch below could pass
        // just because nothing was recorded.
        qv::Logger::logger("processing.blockmatchingmstransform")->setLevel(qv::LogLevel::getInfo());
        qv::LogCapture capture;
        Driver driver;
        driver.config().set(QStringLiteral("cubic_spline_grid_size"), step);
        bool motion = false;
        try {
            driver.registrate(fix, mov, motion);
            ADD_FAILURE() << "no exception for " << step;
        } catch (const itk::ExceptionObject& e) {
            const std::string text = e.GetDescription();
            EXPECT_EQ(text.rfind("itk::ERROR: TpsRegistration(", 0), 0u) << text;
            EXPECT_NE(text.find("cubic_spline_grid_size must be at least 1"), std::string::npos) << text;
        }
        EXPECT_FALSE(motion);
        for (const auto& r : capture.records())
            EXPECT_FALSE(r.message.startsWith(QStringLiteral("GenerateBlockMatch"))) << r.message.toStdString();
    }
}

} // namespace tpsregistration
} // namespace
