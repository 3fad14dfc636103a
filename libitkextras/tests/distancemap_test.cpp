/*
 * Checks itk::DistanceMapImageFilter, which gives each pixel the distance to its nearest nonzero
 * pixel, the seed, and that seed's value as a label. Images are built from seed lists, run through
 * the filter in squared or plain mode, and compared with hand-worked numbers or with a slow search
 * that follows the same tie rules. Because labels are compared as well as distances, a tie settled
 * the wrong way fails even when the distance is right.
 */
#include <libitkextras/itkDistanceMapImageFilter.h>

#include "itkextrastestutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using Image = itk::Image<unsigned int, 2>;
using Filter = itk::DistanceMapImageFilter<Image, Image, Image>;

// Row comes before column here, whereas makeImage takes width before height. A value of 0 would
// mean no seed.
struct Seed
{
    long row, col;
    unsigned int value;
};

Image::Pointer makeImage(long width, long height, const std::vector<Seed>& seeds)
{
    Image::Pointer im = qv::test::makeItkImage<Image>(width, height, std::vector<unsigned int>(width * height, 0));
    // If two seeds share a pixel, the later one in the list wins.
    for (const Seed& s : seeds)
        im->GetBufferPointer()[s.row * width + s.col] = s.value;
    return im;
}

// Distances are widened to 64 bits so that filter output and brute-force sums compare directly.
struct Result
{
    std::vector<std::uint64_t> distance;
    std::vector<unsigned int> label;
};

Result runFilter(const Image::Pointer& im, bool squared)
{
    Filter::Pointer f = Filter::New();
    f->SetInput(im);
    f->SetSquaredDistance(squared);
    f->Update();
    const std::size_t n = im->GetBufferedRegion().GetNumberOfPixels();
    Result r;
    // The buffers are copied because the filter, and with it the output images, may be gone once
    // this function returns. The length comes from the input, so both maps must have its size.
    r.distance.assign(f->GetDistanceMap()->GetBufferPointer(), f->GetDistanceMap()->GetBufferPointer() + n);
    r.label.assign(f->GetVoronoiMap()->GetBufferPointer(), f->GetVoronoiMap()->GetBufferPointer() + n);
    return r;
}

// Brute force with the filter's tie rules: per sweep, each column offers its nearest seed
// on the sweep's side of the row (inclusive); the nearest offer wins, the leftmost on a
// tie; the bottom-up sweep replaces the top-down choice only when strictly nearer.
Result bruteForce(const Image::Pointer& im)
{
    const long width = im->GetBufferedRegion().GetSize(0);
    const long height = im->GetBufferedRegion().GetSize(1);
    const unsigned int* px = im->GetBufferPointer();
    Result r;
    r.distance.assign(width * height, 0);
    r.label.assign(width * height, 0);
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x) {
            // UINT64_MAX marks a sweep that found nothing. An image without seeds would keep it as
            // its distance, a value that the filter's unsigned int pixels cannot hold, so callers
            // need at least one seed.
            std::uint64_t best[2] = {UINT64_MAX, UINT64_MAX};
            unsigned int label[2] = {0, 0};
            // Sweep 0 searches each column from row y upwards, sweep 1 from row y downwards. Both
            // include row y itself, so a seed there is offered twice at the same distance.
            for (int sweep = 0; sweep < 2; ++sweep)
                for (long c = 0; c < width; ++c) {
                    long row = -1;
                    if (sweep == 0) {
                        for (long k = y; k >= 0 && row < 0; --k)
                            if (px[k * width + c])
                                row = k;
                    } else {
                        for (long k = y; k < height && row < 0; ++k)
                            if (px[k * width + c])
                                row = k;
                    }
                    if (row < 0)
                        continue;
                    const std::uint64_t d = (y - row) * (y - row) + (x - c) * (x - c);
                    // Columns run left to right, so the strict comparison keeps the leftmost of
                    // equal offers.
                    if (d < best[sweep]) {
                        best[sweep] = d;
                        label[sweep] = px[row * width + c];
                    }
                }
            // Strict again: at equal distance the seed from the upward search stays.
            const bool below = best[1] < best[0];
            r.distance[y * width + x] = below ? best[1] : best[0];
            r.label[y * width + x] = below ? label[1] : label[0];
        }
    return r;
}

// Labels run from 1 to maxLabel, never 0, so each entry is a real seed. Positions may repeat,
// which leaves fewer seeds in the image than count.
std::vector<Seed> randomSeeds(long width, long height, int count, unsigned int maxLabel)
{
    std::vector<Seed> seeds;
    for (int i = 0; i < count; ++i)
        seeds.push_back(
            {std::rand() % height, std::rand() % width, 1u + static_cast<unsigned int>(std::rand()) % maxLabel});
    return seeds;
}

void expectMatchesBruteForce(const Image::Pointer& im, const char* what)
{
    const Result want = bruteForce(im);
    const Result squared = runFilter(im, true);
    const Result plain = runFilter(im, false);
    // Both modes must choose the same labels, and the plain distance must be the root of the
    // squared one, rounded down. A failed ASSERT leaves only this function, so a caller's loop
    // goes on to its next image.
    for (std::size_t i = 0; i < want.distance.size(); ++i) {
        ASSERT_EQ(squared.distance[i], want.distance[i]) << what << " pixel " << i;
        ASSERT_EQ(squared.label[i], want.label[i]) << what << " pixel " << i;
        ASSERT_EQ(plain.distance[i], static_cast<std::uint64_t>(std::floor(std::sqrt(double(want.distance[i])))))
            << what << " pixel " << i;
        ASSERT_EQ(plain.label[i], want.label[i]) << what << " pixel " << i;
    }
}

} // namespace

TEST(DistanceMap, SingleSeed)
{
    const Image::Pointer im = makeImage(64, 64, {{10, 20, 7}});
    const Result sq = runFilter(im, true);
    const Result plain = runFilter(im, false);
    // Three rows down and four columns right of the seed: 9 + 16 = 25, with root 5.
    EXPECT_EQ(sq.distance[13 * 64 + 24], 25u);
    EXPECT_EQ(plain.distance[13 * 64 + 24], 5u);
    EXPECT_EQ(sq.distance[10 * 64 + 20], 0u);
    for (unsigned int l : sq.label)
        ASSERT_EQ(l, 7u);
}

TEST(DistanceMap, PlainModeTruncatesTheRoot)
{
    // Squared distances 2, 5 and 8 from a seed at (0, 0).
    const Image::Pointer im = makeImage(4, 4, {{0, 0, 1}});
    const Result plain = runFilter(im, false);
    EXPECT_EQ(plain.distance[1 * 4 + 1], 1u);
    EXPECT_EQ(plain.distance[1 * 4 + 2], 2u);
    // √8 ≈ 2.83 would round to 3, so this pixel tells truncation from rounding; the two above give
    // the same value either way.
    EXPECT_EQ(plain.distance[2 * 4 + 2], 2u);
}

TEST(DistanceMap, TieRules)
{
    struct Case
    {
        const char* name;
        Seed a, b;
        unsigned int expected;
        std::uint64_t squaredDistance;
    };
    // All cases are read at row 5, column 5. In the third, both seeds have squared distance 1 + 1
    // = 2, and the upper one wins although it lies to the right. The fourth swaps the labels to
    // show that position decides, not the label value.
    const Case cases[] = {
        {"left beats right in one row", {5, 4, 1}, {5, 6, 2}, 1, 1},
        {"above beats below", {4, 5, 1}, {6, 5, 2}, 1, 1},
        {"above beats below even when to the right", {4, 6, 1}, {6, 4, 2}, 1, 2},
        {"above beats below when the labels are swapped", {4, 5, 2}, {6, 5, 1}, 2, 1},
    };
    for (const Case& c : cases) {
        const Image::Pointer im = makeImage(11, 11, {c.a, c.b});
        const Result r = runFilter(im, true);
        EXPECT_EQ(r.label[5 * 11 + 5], c.expected) << c.name;
        EXPECT_EQ(r.distance[5 * 11 + 5], c.squaredDistance) << c.name;
    }
}

TEST(DistanceMap, SeedsKeepDistanceZeroAndTheirOwnValue)
{
    // Two seeds sit side by side in the last row and one in a corner; none may take a neighbour's
    // label.
    const std::vector<Seed> seeds = {{0, 0, 9}, {3, 7, 4}, {8, 2, 11}, {8, 3, 12}};
    const Image::Pointer im = makeImage(10, 9, seeds);
    const Result r = runFilter(im, false);
    for (const Seed& s : seeds) {
        EXPECT_EQ(r.distance[s.row * 10 + s.col], 0u);
        EXPECT_EQ(r.label[s.row * 10 + s.col], s.value);
    }
}

TEST(DistanceMap, NoSeeds)
{
    const Image::Pointer im = makeImage(7, 5, {});
    // With no seed, the squared map holds 4294967295, the largest 32-bit value. Its root is just
    // under 65536, so plain mode gives 65535 after truncation.
    EXPECT_EQ(runFilter(im, true).distance, std::vector<std::uint64_t>(35, 4294967295u));
    EXPECT_EQ(runFilter(im, false).distance, std::vector<std::uint64_t>(35, 65535u));
}

TEST(DistanceMap, MatchesBruteForceOnRandomImages)
{
    struct Case
    {
        long width, height;
        int seeds;
    };
    // The sizes include a single pixel, one column and one row, and go from sparse images to 300
    // draws on 775 pixels.
    const Case cases[] = {{1, 1, 1}, {1, 9, 2}, {9, 1, 2}, {17, 13, 3}, {32, 24, 12}, {40, 40, 60}, {25, 31, 300}};
    for (const Case& c : cases)
        for (int trial = 0; trial < 4; ++trial) {
            const Image::Pointer im = makeImage(c.width, c.height, randomSeeds(c.width, c.height, c.seeds, 50));
            expectMatchesBruteForce(im, "random");
        }
}

TEST(DistanceMap, MatchesBruteForceOnRegularGridsFullOfTies)
{
    for (long step : {2l, 3l, 4l}) {
        std::vector<Seed> seeds;
        unsigned int label = 1;
        // Every other seed row starts one column further right, which leaves many pixels equally
        // far from several seeds. Each seed has its own label, so a wrong choice among them is
        // visible.
        for (long r = 1; r < 20; r += step)
            for (long c = (r / step) % 2; c < 21; c += step)
                seeds.push_back({r, c, label++});
        expectMatchesBruteForce(makeImage(21, 20, seeds), "grid");
    }
}

TEST(DistanceMap, WideImagesDoNotOverflow)
{
    // Beyond about 1024 columns the removal test's products leave 32 bits.
    for (int trial = 0; trial < 3; ++trial) {
        const long width = 3000, height = 4;
        std::vector<Seed> seeds = randomSeeds(width, height, 12, 1000);
        // These two put seeds near both ends of the image. Their labels lie above the random range
        // of 1 to 1000, and being added last they replace a random seed on the same pixel.
        seeds.push_back({0, 5, 2000});
        seeds.push_back({3, width - 3, 2001});
        expectMatchesBruteForce(makeImage(width, height, seeds), "wide");
    }
}

TEST(DistanceMap, OutputsFollowTheInputGeometryAndRerun)
{
    Image::Pointer im = makeImage(6, 4, {{1, 1, 3}});
    itk::Image<unsigned int, 2>::SpacingType spacing;
    spacing[0] = 0.5;
    spacing[1] = 2.0;
    im->SetSpacing(spacing);
    // The squared flag is left alone here, and the 3 expected below, rather than 9, shows that
    // plain distance is the default.
    Filter::Pointer f = Filter::New();
    f->SetInput(im);
    f->Update();
    EXPECT_EQ(f->GetDistanceMap()->GetLargestPossibleRegion(), im->GetLargestPossibleRegion());
    EXPECT_EQ(f->GetVoronoiMap()->GetBufferedRegion(), im->GetLargestPossibleRegion());
    EXPECT_EQ(f->GetDistanceMap()->GetSpacing(), spacing);
    // Index steps, not physical units.
    EXPECT_EQ(f->GetDistanceMap()->GetBufferPointer()[1 * 6 + 4], 3u);

    im->GetBufferPointer()[3 * 6 + 5] = 8;
    // Writing through the buffer pointer does not change the image's time stamp. Without this
    // call, Update would find nothing new and keep the old maps.
    im->Modified();
    f->Update();
    // Before the new seed, this pixel was 2 rows and 3 columns from the old one, √13 truncated to
    // 3. The value 1 proves that the filter ran again.
    EXPECT_EQ(f->GetDistanceMap()->GetBufferPointer()[3 * 6 + 4], 1u);
    EXPECT_EQ(f->GetVoronoiMap()->GetBufferPointer()[3 * 6 + 4], 8u);
}
