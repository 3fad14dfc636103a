/*
 * Checks EqualizeImageFilter, which divides an image by a smoothed copy of itself and scales the
 * result, so that a bundle with uneven brightness comes out flat. The static helpers are tested
 * first: the nearest-feature transform against a brute-force search, then the candidate test and
 * the sparse accumulation against small hand-made cases. The remaining cases run the whole filter
 * through equalize(), varying the smoothing width, the band offset and the factor. They cover
 * flatness, the effect of the band at the rim, images without a bundle and an erosion that leaves
 * nothing.
 */
#include "bundleimages.h"

#include <libimagecore/equalizeimagefilter.h>

#include <libbasics/processingexception.h>

#include <itkRecursiveGaussianImageFilter.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <tuple>

namespace qv {
namespace {

using FloatImage = itk::Image<float, 2>;
using Equalizer = EqualizeImageFilter<FloatImage, FloatImage>;
using Pair = Equalizer::PairType;

// Nearest feature by brute force, ties as the row sweeps resolve them: a feature at or
// above the pixel's row first, then the smaller column.
std::vector<int> bruteNearest(const std::vector<unsigned char>& mask, int W, int H)
{
    std::vector<int> nearest(mask.size(), -1);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // This start value is never compared, because the -1 in nearest makes the first
            // feature win outright. A mask without features leaves -1 everywhere.
            std::tuple<long, bool, int> best(-1, false, 0);
            for (int i = 0; i < W * H; ++i) {
                if (mask[i] != 1)
                    continue;
                const int r = i / W, c = i % W;
                // Tuples compare from left to right: squared distance, then side, then column. As
                // false sorts before true, a feature at or above the row beats one below it. Two
                // different features cannot share a whole key, so the scan order does not affect
                // the result.
                const std::tuple<long, bool, int> key(long(r - y) * (r - y) + long(c - x) * (c - x), r > y, c);
                if (nearest[y * W + x] == -1 || key < best) {
                    best = key;
                    nearest[y * W + x] = i;
                }
            }
        }
    return nearest;
}

TEST(EqualizeImageFilter, NearestFeatureMatchesBruteForce)
{
    struct Case
    {
        int W, H;
        double density;
        unsigned seed;
    };
    // Single-column and single-row masks are included, as are very sparse and nearly full ones.
    const Case cases[] = {
        {37, 23, 0.01, 1}, {37, 23, 0.2, 2}, {64, 64, 0.05, 3},  {64, 64, 0.6, 4},
        {1, 50, 0.1, 5},   {50, 1, 0.1, 6},  {40, 30, 0.002, 7}, {33, 47, 0.9, 8},
    };
    for (const Case& c : cases) {
        std::mt19937 generator(c.seed);
        std::bernoulli_distribution feature(c.density);
        std::vector<unsigned char> mask(std::size_t(c.W) * c.H);
        for (auto& m : mask)
            m = feature(generator) ? 1 : 0;
        // Guarantees at least one feature: at density 0.002 a 40 x 30 mask expects only 2.4 of
        // them and could draw none.
        mask[generator() % mask.size()] = 1;
        // -7 is neither a valid index nor the brute-force marker -1, so an entry that Bwdist
        // failed to write cannot match by accident.
        std::vector<int> nearest(mask.size(), -7);
        Equalizer::Bwdist(mask.data(), c.W, c.H, nearest.data());
        EXPECT_EQ(nearest, bruteNearest(mask, c.W, c.H)) << c.W << "x" << c.H << " " << c.density;
    }
}

TEST(EqualizeImageFilter, NearestFeatureTies)
{
    // Features only count where the byte is exactly 1.
    std::vector<unsigned char> single(7 * 5, 0);
    single[2 * 7 + 4] = 1;
    single[0] = 2;
    std::vector<int> nearest(single.size(), -1);
    Equalizer::Bwdist(single.data(), 7, 5, nearest.data());
    // All 35 pixels must name index 18, even pixel 0, whose own byte is 2.
    EXPECT_EQ(nearest, std::vector<int>(single.size(), 2 * 7 + 4));

    // Features above and below row 2, left and right of column 3 at (1,2): the one above wins.
    std::vector<unsigned char> tied(7 * 5, 0);
    tied[0 * 7 + 3] = tied[4 * 7 + 3] = 1;
    tied[2 * 7 + 1] = tied[2 * 7 + 5] = 1;
    Equalizer::Bwdist(tied.data(), 7, 5, nearest.data());
    // All four features lie at squared distance 4 from (3,2). The one in row 4 loses for being
    // below; among (3,0), (1,2) and (5,2) the smallest column wins, which gives index 15.
    EXPECT_EQ(nearest[2 * 7 + 3], 2 * 7 + 1); // row 2 itself: the smaller column
    EXPECT_EQ(nearest[1 * 7 + 2], 0 * 7 + 3); // (2,1): (3,0) above and (1,2) below tie
}

TEST(EqualizeImageFilter, HiddenCandidateAndAccumulation)
{
    // v sits exactly where u and w meet on row 0: it is dropped.
    EXPECT_TRUE(Equalizer::RemoveCandidate(Pair(0, 0), Pair(5, 2), Pair(0, 4), 0));
    // Pairs are (row, column). Here v lies on row 0 itself, at distance 0 from column 2, so it
    // must stay. In the case above it is five rows away: 25 against 4 for u and w at column 2, so
    // it is nearest nowhere on the row.
    EXPECT_FALSE(Equalizer::RemoveCandidate(Pair(0, 0), Pair(0, 2), Pair(0, 4), 0));

    // Values at a repeated position add up, 1.5 + 3.0 = 4.5, and unnamed cells are 0. The largest
    // row and column set the size, here 2 x 3; empty input still gives a 1 x 1 matrix.
    const vnl_matrix<float> m = Equalizer::FullSparse({Pair(1, 2), Pair(0, 0), Pair(1, 2)}, {1.5f, 2.0f, 3.0f});
    ASSERT_EQ(m.rows(), 2u);
    ASSERT_EQ(m.cols(), 3u);
    EXPECT_EQ(m(1, 2), 4.5f);
    EXPECT_EQ(m(0, 0), 2.0f);
    EXPECT_EQ(m(0, 1), 0.0f);
    const vnl_matrix<float> empty = Equalizer::FullSparse({}, {});
    EXPECT_EQ(empty.rows(), 1u);
    EXPECT_EQ(empty.cols(), 1u);
}

FloatImage::Pointer equalize(const FloatImage* image, float sigma, int off, float factor)
{
    Equalizer::Pointer eq = Equalizer::New();
    eq->SetInput(image);
    eq->SetSigma(sigma);
    eq->SetOff(off);
    eq->SetEqualizingFactor(factor);
    eq->UpdateLargestPossibleRegion();
    FloatImage::Pointer out = eq->GetOutput();
    // Detaches the image from the filter, which is released on return, so the caller holds an
    // independent result.
    out->DisconnectPipeline();
    return out;
}

TEST(EqualizeImageFilter, FallingDiscComesOutFlat)
{
    const double cx = 256, cy = 256, r = 150;
    auto disc = test::makeImage<float>(512, 512, [&](double x, double y) {
        const double d = std::hypot(x - cx, y - cy);
        return d < r ? 2000.0 - 1000.0 * (d / r) * (d / r) : 0.0; // vignetting
    });
    auto out = equalize(disc.GetPointer(), 20, 6, 1000);
    // Ring means over the inner half of the radius.
    std::vector<double> sum(8, 0), count(8, 0);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            const double d = std::hypot(x - cx, y - cy);
            if (d < r / 2) {
                // Rings are 150 / 16 = 9.375 wide, so distances below 75 fall into rings 0 to 7.
                const int ring = static_cast<int>(d / (r / 16));
                sum[ring] += out->GetPixel({{x, y}});
                ++count[ring];
            }
        }
    double low = 1e30, high = 0;
    for (int k = 0; k < 8; ++k) {
        low = std::min(low, sum[k] / count[k]);
        high = std::max(high, sum[k] / count[k]);
    }
    // Over these rings the input itself drops by an eighth, from 2000 to 1750, so an image passed
    // through unchanged would miss the 5% limit. The level is near 1000 because the factor scales
    // a ratio close to 1.
    EXPECT_LT((high - low) / low, 0.05) << low << " " << high;
    EXPECT_NEAR(low, 1000, 50);
}

TEST(EqualizeImageFilter, WithoutBandDividesBySmoothedInput)
{
    auto im = test::makeImage<float>(40, 30, [](double x, double y) { return x < 30 ? 50.0 + x + 2 * y : -1.0; });
    auto out = equalize(im.GetPointer(), 3, 0, 2.5f);

    using Smooth = itk::RecursiveGaussianImageFilter<FloatImage, FloatImage>;
    // Builds the expected divisor independently: one Gaussian pass along x, then one along y. It
    // smooths the raw input, so with offset 0 the -1 columns take part as they are.
    Smooth::Pointer sx = Smooth::New(), sy = Smooth::New();
    sx->SetInput(im);
    sx->SetDirection(0);
    sx->SetSigma(3);
    sy->SetInput(sx->GetOutput());
    sy->SetDirection(1);
    sy->SetSigma(3);
    sy->Update();
    for (std::size_t i = 0; i < 40 * 30; ++i)
        EXPECT_FLOAT_EQ(out->GetBufferPointer()[i],
                        im->GetBufferPointer()[i] / sy->GetOutput()->GetBufferPointer()[i] * 2.5f);
}

TEST(EqualizeImageFilter, BackgroundTakesBandLevel)
{
    // A step bundle on a zero background: with a band, the background is filled from the
    // band, so just inside the rim the output stays near the level.
    auto im = test::makeImage<float>(64, 64,
                                     [](double x, double y) { return std::hypot(x - 32, y - 32) < 20 ? 500.0 : 0.0; });
    auto banded = equalize(im.GetPointer(), 4, 2, 1);
    auto plain = equalize(im.GetPointer(), 4, 0, 1);
    // Column 50 is 18 from the centre, two pixels inside the rim. Without a band the zeros outside
    // pull the smoothed level well below 500, and the ratio rises above 1.2.
    const float rim = banded->GetPixel({{32 + 18, 32}});
    EXPECT_NEAR(rim, 1.0f, 1e-3f);
    EXPECT_GT(plain->GetPixel({{32 + 18, 32}}), 1.2f);
}

TEST(EqualizeImageFilter, NoBundleIsPassedThrough)
{
    // The largest value is 0, at the origin, so no pixel is positive. The output must equal the
    // input exactly, which also shows that the factor 7 is not applied.
    auto dark = test::makeImage<float>(16, 12, [](double x, double y) { return -x - y; });
    auto out = equalize(dark.GetPointer(), 2, 3, 7);
    for (std::size_t i = 0; i < 16 * 12; ++i)
        EXPECT_EQ(out->GetBufferPointer()[i], dark->GetBufferPointer()[i]);
}

TEST(EqualizeImageFilter, ErosionRemovingTheBundleFails)
{
    auto blob =
        test::makeImage<float>(32, 32, [](double x, double y) { return std::hypot(x - 16, y - 16) < 3 ? 10.0 : 0.0; });
    try {
        // An offset of 5 erodes more than the blob's radius of 3, so no bundle pixel is left to
        // take a level from.
        equalize(blob.GetPointer(), 2, 5, 1);
        ADD_FAILURE() << "no exception";
    } catch (const ProcessingException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("EQUALIZE"));
    }
}

} // namespace
} // namespace qv
