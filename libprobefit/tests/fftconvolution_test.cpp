/*
 * Compares FFT-based convolution with a plain sum over the kernel, and tests the mirrored padding
 * by itself. Small synthetic images go through one helper that runs the filter and hands back its
 * output, which is then read pixel by pixel. Where a result may sit next to a whole number, the
 * comparison allows one grey level, because truncation turns a tiny rounding error into a full
 * step: 11.9999 becomes 11 where 12.0001 becomes 12.
 */
#include <libprobefit/fftconvolutionimagefilter.h>
#include <libprobefit/mirrorpadimage.h>

#include <itktestimage.h>
#include <libbasics/processingexception.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

namespace {
// Own names: the test program compiles its files as one unit.
namespace fftconvolution {

using InputType = itk::Image<unsigned short, 2>;
using OutputType = itk::Image<short, 2>;
using FilterType = qvitk::FFTConvolutionImageFilter<InputType, OutputType, float>;
using KernelType = FilterType::KernelType;

// Values run row by row with x fastest, so for r = 1 index 5 is the element at x = +1, y = 0. The
// list must hold no more than (2r + 1) * (2r + 1) entries, since k[i] is written without a range
// check.
KernelType makeKernel(unsigned int r, const std::vector<float>& values)
{
    KernelType k;
    k.SetRadius(r);
    for (std::size_t i = 0; i < values.size(); ++i)
        k[i] = values[i];
    return k;
}

// The filter dies with this scope; the returned smart pointer keeps the output image alive after
// it.
OutputType::Pointer convolve(const InputType* image, const KernelType& kernel)
{
    auto filter = FilterType::New();
    filter->SetInput(image);
    filter->SetKernel(kernel);
    filter->Update();
    return filter->GetOutput();
}

// Reflects once and repeats the edge sample: for n = 9, -1 gives 0, -4 gives 3 and 9 gives 8. An
// index below -n or above 2n - 1 would still land outside, so the radius must not exceed the image
// size.
long mirror(long i, long n) { return i < 0 ? -1 - i : i >= n ? 2 * n - 1 - i : i; }

// sum_k kernel[k] * input[mirror(p - (k - r))], truncated toward zero.
double direct(const InputType* image, const KernelType& k, long x, long y)
{
    const long w = image->GetLargestPossibleRegion().GetSize(0), h = image->GetLargestPossibleRegion().GetSize(1);
    const long r = k.GetRadius(0);
    double s = 0;
    // Subtracting the kernel offset makes this a convolution, not a correlation: the weight at kx
    // = +1 multiplies the pixel at x - 1.
    for (long ky = -r; ky <= r; ++ky)
        for (long kx = -r; kx <= r; ++kx)
            s += k[(ky + r) * (2 * r + 1) + (kx + r)] * image->GetPixel({{mirror(x - kx, w), mirror(y - ky, h)}});
    return std::trunc(s);
}

TEST(FFTConvolution, EqualsDirectConvolutionWithMirroredBorders)
{
    std::mt19937 rng(11);
    struct Case
    {
        unsigned int w, h, r;
    };
    for (const Case c : {Case {37, 23, 2}, Case {100, 80, 7}, Case {9, 31, 4}}) {
        const auto image = qv::test::makeImage<unsigned short>(c.w, c.h, [&](double, double) { return rng() % 4000; });
        std::vector<float> values((2 * c.r + 1) * (2 * c.r + 1));
        // Weights lie in [-1, 1] divided by their count, so with inputs below 4000 the sum fits in
        // a short and no wrap-around disturbs the comparison.
        for (float& v : values)
            v = static_cast<float>(static_cast<int>(rng() % 2001) - 1000) / 1000.0f / static_cast<float>(values.size());
        const KernelType kernel = makeKernel(c.r, values);
        const auto out = convolve(image, kernel);
        ASSERT_EQ(out->GetLargestPossibleRegion(), qv::test::region(0, 0, c.w, c.h));
        for (unsigned int y = 0; y < c.h; ++y)
            for (unsigned int x = 0; x < c.w; ++x)
                ASSERT_NEAR(out->GetPixel({{x, y}}), direct(image, kernel, x, y), 1.0)
                    << c.w << "x" << c.h << " at " << x << ", " << y;
    }
}

TEST(FFTConvolution, SingleOneAtPlusXShiftsTowardsPlusX)
{
    const auto image = qv::test::makeImage<unsigned short>(12, 7, [](double x, double y) { return 100 * x + y; });
    const auto out = convolve(image, makeKernel(1, {0, 0, 0, 0, 0, 1, 0, 0, 0}));
    // Column 0 has no left neighbour; the mirrored border supplies column 0 itself, so its values
    // stay.
    for (unsigned int y = 0; y < 7; ++y) {
        // Transform rounding, then truncation: within one grey level.
        EXPECT_NEAR(out->GetPixel({{0, y}}), image->GetPixel({{0, y}}), 1);
        for (unsigned int x = 1; x < 12; ++x)
            EXPECT_NEAR(out->GetPixel({{x, y}}), image->GetPixel({{x - 1, y}}), 1) << x << ", " << y;
    }
}

TEST(FFTConvolution, ConversionTruncatesTowardZeroAndWraps)
{
    const auto ones = qv::test::makeImage<unsigned short>(8, 6, [](double, double) { return 1; });
    // Truncation gives -2 where rounding down would give -3.
    const auto negative = convolve(ones, makeKernel(0, {-2.7f}));
    EXPECT_EQ(negative->GetPixel({{3, 2}}), -2);
    // 40000 exceeds 32767, the largest short, and wraps to -25536.
    const auto big = qv::test::makeImage<unsigned short>(8, 6, [](double, double) { return 40000; });
    const auto wrapped = convolve(big, makeKernel(0, {1.f}));
    EXPECT_NEAR(wrapped->GetPixel({{0, 0}}), 40000 - 65536, 1);
}

TEST(FFTConvolution, AveragingKeepsAConstantImageUpToTheBorders)
{
    // With zeros outside the image, a corner would sum only four of the nine weights and give
    // about 222 instead of 500.
    const auto image = qv::test::makeImage<unsigned short>(20, 15, [](double, double) { return 500; });
    const auto out = convolve(image, makeKernel(1, std::vector<float>(9, 1.f / 9.f)));
    for (unsigned int y = 0; y < 15; ++y)
        for (unsigned int x = 0; x < 20; ++x)
            EXPECT_NEAR(out->GetPixel({{x, y}}), 500, 1);
}

TEST(FFTConvolution, RefusesAMissingKernel)
{
    const auto image = qv::test::makeImage<unsigned short>(8, 6, [](double, double) { return 1; });
    auto filter = FilterType::New();
    filter->SetInput(image);
    EXPECT_THROW(filter->Update(), itk::ExceptionObject);
    EXPECT_STREQ(filter->GetNameOfClass(), "FFTConvolutionImageFilter");
}

TEST(FFTConvolution, SetKernelMarksModifiedOnlyOnChange)
{
    auto filter = FilterType::New();
    filter->SetKernel(makeKernel(1, std::vector<float>(9, 1.f)));
    const auto t = filter->GetMTime();
    // A second kernel object with equal values: SetKernel has to compare contents, or the filter
    // would run again for nothing.
    filter->SetKernel(makeKernel(1, std::vector<float>(9, 1.f)));
    EXPECT_EQ(filter->GetMTime(), t);
    filter->SetKernel(makeKernel(1, std::vector<float>(9, 2.f)));
    EXPECT_GT(filter->GetMTime(), t);
}

TEST(MirrorPadImage, RepeatsTheEdgeSample)
{
    const auto row = qv::test::makeImage<unsigned short>(3, 1, [](double x, double) { return 10 * (x + 1); });
    itk::Size<2> lower {{2, 1}}, upper {{1, 0}};
    qv::MirrorPadImage<InputType, itk::Image<float, 2>> padded(row, lower, upper);
    // Width is 2 + 3 + 1 = 6 and height 1 + 1 + 0 = 2, with indices starting at 0, so the first
    // input pixel moves to column 2.
    ASSERT_EQ(padded._result->GetLargestPossibleRegion(), qv::test::region(0, 0, 6, 2));
    const float expected[6] = {20, 10, 10, 20, 30, 30};
    for (unsigned int y = 0; y < 2; ++y)
        for (unsigned int x = 0; x < 6; ++x)
            EXPECT_EQ(padded._result->GetPixel({{x, y}}), expected[x]);
}

TEST(MirrorPadImage, RefusesBordersLongerThanTheImage)
{
    const auto image = qv::test::makeImage<unsigned short>(4, 3, [](double, double) { return 1; });
    try {
        // Five columns to the left of a four-pixel row would need the pixel at index 4, which one
        // reflection cannot supply.
        qv::MirrorPadImage<InputType, itk::Image<float, 2>>(image, itk::Size<2> {{5, 0}}, itk::Size<2> {{0, 0}});
        FAIL() << "no exception";
    } catch (const qv::ProcessingException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("MIRRORPADBADSIZE"));
        EXPECT_EQ(e.msg(), QStringLiteral("Padding must be smaller than image size"));
    }
}

} // namespace fftconvolution
} // namespace
