/*
 * Runs the multi-scale block matching filter on synthetic textures whose displacement is known,
 * and checks the matched points, the fitted spline and the statistics against it. Image pairs are
 * made by sampling one shared texture, shifted, warped or blanked out in places, then handed to a
 * filter whose update does the matching and the fit. Further tests cover refused inputs, failures
 * inside workers, and results that must not depend on the number of work units. The last one
 * checks the image copy helper by itself.
 */
#include "texture.h"

#include <libimagecore/blockmatchingmstransform.h>
#include <libimagecore/cloneimage.h>
#include <libimagecore/processingexception.h>

#include <libjournal/logcapture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <utility>

namespace {
// Own names: the test program compiles its files as one unit.
namespace blockmatchingms {

using Image = itk::Image<float, 2u>;
using Filter = qv::BlockMatchingMSTransform<Image, Image, float>;
using qv::test::sample;
using qv::test::Texture;

const Texture texture;

// The moving image, and the fixed image showing its content moved by (dx, dy).
std::pair<Image::Pointer, Image::Pointer> shiftedPair(unsigned int size, double dx, double dy)
{
    // Fixed pixel (x, y) reads the texture at (x - dx, y - dy), so what the moving image has at
    // (100, 100) appears at (105, 97) for a shift of (5, -3).
    return {sample(size, size, texture),
            sample(size, size, [dx, dy](double x, double y) { return texture(x - dx, y - dy); })};
}

Filter::Pointer filterOn(const Image* mov, const Image* fix, unsigned int workUnits = 4)
{
    auto f = Filter::New();
    f->SetInput(mov);
    f->SetInputFix(fix);
    f->SetNumberOfWorkUnits(workUnits);
    return f;
}

std::string codeOf(const std::function<void()>& f)
{
    // Exceptions of other families are not caught, so they fail the calling test instead of being
    // taken for a code.
    try {
        f();
    } catch (const qv::BaseException& e) {
        return e.getCode().toStdString();
    }
    return "none";
}

itk::Point<double, 2u> pt(double x, double y)
{
    itk::Point<double, 2u> p;
    p[0] = x;
    p[1] = y;
    return p;
}

// The texture as the fixed image shows it when the moving image's point x lies at x + u(x):
// u is inverted by fixed-point iteration.
std::function<double(double, double)> warpedTexture(const std::function<std::pair<double, double>(double, double)>& u)
{
    // The displacement function is captured by value because the returned function outlives the
    // argument.
    return [u](double X, double Y) {
        double x = X, y = Y;
        for (int k = 0; k < 20; ++k) {
            // Each round solves x = X - u(x) with the last estimate. This converges because the
            // warps used here vary slowly: a slope near 0.012 shrinks the error about eighty times
            // per round. Both coordinates are updated from the same d.
            const auto d = u(x, y);
            x = X - d.first;
            y = Y - d.second;
        }
        return texture(x, y);
    };
}

// Each block ends up as kept, black, badly correlated or inconsistent between scales, so these
// four shares should add up to 1; a block counted twice or lost would show here.
double rateSum(const Filter* f)
{
    return f->GetBlockCorrelationRate() + f->GetBlackBlockRate() + f->GetBadCorrelationRate() +
           f->GetBadInterscaleCorrelationRate();
}

TEST(BlockMatchingMSTransform, WholeShiftRegistersOverTwoScales)
{
    // The iteration messages counted below are only recorded if the logger lets information level
    // through.
    qv::Logger::logger("processing.blockmatchingmstransform")->setLevel(qv::LogLevel::getInfo());
    qv::LogCapture capture;
    auto images = shiftedPair(512, 5, -3);
    auto f = filterOn(images.first, images.second);
    f->UpdateLargestPossibleRegion();

    std::vector<QString> messages;
    // Other messages can be captured too, so the records are filtered by their prefix.
    for (const auto& r : capture.records())
        if (r.message.startsWith(QStringLiteral("GenerateBlockMatch, iteration")))
            messages.push_back(r.message);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], QStringLiteral("GenerateBlockMatch, iteration=0, nblocks=9"));
    EXPECT_EQ(messages[1], QStringLiteral("GenerateBlockMatch, iteration=1, nblocks=49"));

    const auto* p = f->GetRetainedGridPoints();
    const auto* q = f->GetTranslatedPoints();
    ASSERT_EQ(p->Size(), 49u);
    ASSERT_EQ(q->Size(), 49u);
    // A whole-pixel shift has its correlation peak exactly on a pixel, so the matched points are
    // compared at double precision. The spline is the result of a solve and gets a tolerance of
    // 0.01 further down.
    for (unsigned int i = 0; i < p->Size(); ++i) {
        EXPECT_DOUBLE_EQ(q->ElementAt(i)[0] - p->ElementAt(i)[0], 5.0);
        EXPECT_DOUBLE_EQ(q->ElementAt(i)[1] - p->ElementAt(i)[1], -3.0);
    }
    // Probes the spline on a raster of its own, so that it is tested between the matched points as
    // well.
    for (double y = 30; y < 500; y += 47)
        for (double x = 30; x < 500; x += 47) {
            const auto m = f->GetTransform()->TransformPoint(pt(x, y));
            EXPECT_NEAR(m[0] - x, 5.0, 0.01);
            EXPECT_NEAR(m[1] - y, -3.0, 0.01);
        }
    EXPECT_DOUBLE_EQ(f->GetBlockCorrelationRate(), 1.0);
    EXPECT_DOUBLE_EQ(rateSum(f), 1.0);
    // All points move by (5, -3), so the mean length is the length of that one vector, the square
    // root of 25 + 9.
    EXPECT_NEAR(f->GetMeanDisplacement(), std::sqrt(34.0), 1e-12);
    EXPECT_NEAR(f->GetMeanCorrelation(), 1.0, 1e-6);
    EXPECT_FALSE(f->isIdentity());
}

TEST(BlockMatchingMSTransform, SlightWarpIsFollowedByTheSpline)
{
    // The fixed image shows the moving image's point x at x + u(x).
    const auto u = [](double x, double y) {
        // Horizontal displacement runs from 4 at the left edge to 6 in the middle and back;
        // vertical displacement runs from -0.5 at the top to -3.5 at the bottom.
        return std::make_pair(4.0 + 2.0 * std::sin(x / 512.0 * 3.14159), -2.0 + 1.5 * std::cos(y / 512.0 * 3.14159));
    };
    auto mov = sample(512, 512, texture);
    auto fix = sample(512, 512, warpedTexture(u));
    auto f = filterOn(mov, fix);
    f->UpdateLargestPossibleRegion();
    EXPECT_GT(f->GetBlockCorrelationRate(), 0.9);
    EXPECT_NEAR(rateSum(f), 1.0, 1e-12);
    const auto* p = f->GetRetainedGridPoints();
    for (unsigned int i = 0; i < p->Size(); ++i) {
        const auto& c = p->ElementAt(i);
        const auto m = f->GetTransform()->TransformPoint(c);
        const auto d = u(c[0], c[1]);
        // A block reports a single displacement although the warp changes inside it, by up to
        // about 0.8 pixel across 64 columns, so three quarters of a pixel is allowed.
        EXPECT_NEAR(m[0] - c[0], d.first, 0.75);
        EXPECT_NEAR(m[1] - c[1], d.second, 0.75);
    }
}

TEST(BlockMatchingMSTransform, SpacingsMustBeEqual)
{
    struct Case
    {
        double sy;
        std::string code;
    };
    // A difference of 1e-7 is already refused. ITK's own default geometry tolerance is 1e-6 and
    // would let it pass, so the filter has to make this check itself.
    const Case cases[] = {{1.0, "none"}, {1.0000001, "BMSPACING"}};
    for (const Case& c : cases) {
        auto images = shiftedPair(512, 0, 0);
        images.second->SetSpacing(std::array<double, 2> {1.0, c.sy}.data());
        // With information level on, the missing iteration messages below prove that matching
        // never began.
        qv::Logger::logger("processing.blockmatchingmstransform")->setLevel(qv::LogLevel::getInfo());
        qv::LogCapture capture;
        auto f = filterOn(images.first, images.second);
        EXPECT_EQ(codeOf([&] { f->UpdateLargestPossibleRegion(); }), c.code) << c.sy;
        if (c.code == "BMSPACING") {
            ASSERT_EQ(capture.withCode(QStringLiteral("BMSPACING")).size(), 1u);
            EXPECT_EQ(capture.withCode(QStringLiteral("BMSPACING"))[0].message,
                      QStringLiteral("Both inputs must have the same spacing"));
            for (const auto& r : capture.records())
                EXPECT_FALSE(r.message.startsWith(QStringLiteral("GenerateBlockMatch"))) << r.message.toStdString();
        }
    }
}

// One scale of 64-pixel blocks in 112-pixel windows on 512 x 512 identical images: a 7 x 7 grid
// starting at 24. The moving image is textured only in the listed blocks (column, row) and 0
// elsewhere, so every other block is black.
Filter::Pointer keptBlocks(const std::vector<std::pair<int, int>>& blocks, unsigned int workUnits = 4)
{
    // The bounds are half open, so neighbouring blocks share no pixel: column 0 covers 24 to 87
    // and column 1 starts at 88.
    const auto inBlock = [&blocks](double x, double y) {
        for (const auto& b : blocks)
            if (x >= 24 + 64 * b.first && x < 88 + 64 * b.first && y >= 24 + 64 * b.second && y < 88 + 64 * b.second)
                return true;
        return false;
    };
    auto fix = sample(512, 512, texture);
    auto mov = sample(512, 512, [&](double x, double y) { return inBlock(x, y) ? texture(x, y) : 0.0; });
    auto f = filterOn(mov, fix, workUnits);
    // At factor 1 a 64-pixel block sits in a 112-pixel window, which leaves a margin of 24 on each
    // side. Seven blocks end at 472, or 496 with the margin; an eighth would need 560 pixels and
    // does not fit in 512.
    f->GetConfig()._value_scale01 = 1.0f;
    f->GetConfig()._value_scale11 = 1.0f;
    f->UpdateLargestPossibleRegion();
    return f;
}

TEST(BlockMatchingMSTransform, TooFewOrAlignedMatchesFail)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, int>> blocks;
        std::string code;
    };
    // Three matches are too few even when they form a triangle, and four spread ones are enough.
    // Matches on one line are refused however many there are, because points on a line leave the
    // affine part of a thin plate spline undetermined.
    const Case cases[] = {
        {"3 blocks", {{0, 0}, {6, 0}, {3, 5}}, "BMTOOFEWMATCHES"},
        {"4 blocks", {{0, 0}, {6, 0}, {3, 5}, {1, 6}}, "none"},
        {"one row", {{0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}}, "BMTOOFEWMATCHES"},
        {"one column", {{2, 0}, {2, 1}, {2, 2}, {2, 5}, {2, 6}}, "BMTOOFEWMATCHES"},
        {"one diagonal", {{0, 0}, {1, 1}, {2, 2}, {4, 4}, {6, 6}}, "BMTOOFEWMATCHES"},
        {"no block", {}, "BMTOOFEWMATCHES"},
    };
    for (const Case& c : cases) {
        qv::LogCapture capture;
        Filter::Pointer f;
        // The filter pointer is assigned only when the update succeeds, so it stays null in the
        // failing cases and is used only in the branch for "none".
        EXPECT_EQ(codeOf([&] { f = keptBlocks(c.blocks); }), c.code) << c.name;
        if (c.code == "none") {
            EXPECT_EQ(f->GetRetainedGridPoints()->Size(), c.blocks.size());
            // The four textured blocks give 4/49 and the other 45 are black. Inside the kept
            // blocks both images are equal, so every displacement is zero and the transform is the
            // identity.
            EXPECT_DOUBLE_EQ(f->GetBlockCorrelationRate(), c.blocks.size() / 49.0);
            EXPECT_DOUBLE_EQ(f->GetBlackBlockRate(), (49.0 - c.blocks.size()) / 49.0);
            EXPECT_TRUE(f->isIdentity());
            const auto m = f->GetTransform()->TransformPoint(pt(200, 300));
            EXPECT_NEAR(m[0], 200.0, 1e-6);
            EXPECT_NEAR(m[1], 300.0, 1e-6);
        } else {
            ASSERT_EQ(capture.withCode(QStringLiteral("BMTOOFEWMATCHES")).size(), 1u) << c.name;
            EXPECT_EQ(capture.withCode(QStringLiteral("BMTOOFEWMATCHES"))[0].message,
                      QStringLiteral("Not enough matches to fit tps transform"));
        }
    }
}

TEST(BlockMatchingMSTransform, KeptBlocksComeColumnByColumnWhateverTheWorkerCount)
{
    // Built with the column in the outer loop, which is the order the retained points must have
    // even when workers finish their blocks in another order.
    std::vector<std::pair<int, int>> all;
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 7; ++j)
            all.push_back({i, j});
    // The counts include one that divides the 49 blocks evenly, several that do not, and 64, which
    // is more than there are blocks.
    for (unsigned int units : {1u, 2u, 4u, 7u, 16u, 64u}) {
        auto f = keptBlocks(all, units);
        const auto* p = f->GetRetainedGridPoints();
        ASSERT_EQ(p->Size(), all.size()) << units;
        for (std::size_t k = 0; k < all.size(); ++k) {
            // The centre of a 64-pixel block lies between its pixels 31 and 32, hence 31.5; the
            // first block is centred at 55.5.
            EXPECT_DOUBLE_EQ(p->ElementAt(k)[0], 24 + 64 * all[k].first + 31.5) << units << " " << k;
            EXPECT_DOUBLE_EQ(p->ElementAt(k)[1], 24 + 64 * all[k].second + 31.5) << units << " " << k;
        }
    }
}

// Every figure of two updates with the given worker counts, compared bit for bit.
void expectSameResults(Filter* a, Filter* b, const std::string& what)
{
    const auto* pa = a->GetRetainedGridPoints();
    const auto* pb = b->GetRetainedGridPoints();
    const auto* qa = a->GetTranslatedPoints();
    const auto* qb = b->GetTranslatedPoints();
    // The sizes are asserted first, so that differing results stop here instead of indexing past
    // the end of the shorter list.
    ASSERT_EQ(pa->Size(), pb->Size()) << what;
    ASSERT_EQ(qa->Size(), qb->Size()) << what;
    for (unsigned int k = 0; k < pa->Size(); ++k)
        for (unsigned int d = 0; d < 2; ++d) {
            EXPECT_EQ(pa->ElementAt(k)[d], pb->ElementAt(k)[d]) << what << " point " << k;
            EXPECT_EQ(qa->ElementAt(k)[d], qb->ElementAt(k)[d]) << what << " point " << k;
        }
    // Floating-point sums depend on their order, so equal parameters require the matches to reach
    // the fit in the same order for any worker count.
    const auto& ta = a->GetTransform()->GetParameters();
    const auto& tb = b->GetTransform()->GetParameters();
    ASSERT_EQ(ta.Size(), tb.Size()) << what;
    for (unsigned int k = 0; k < ta.Size(); ++k)
        EXPECT_EQ(ta[k], tb[k]) << what << " parameter " << k;
    EXPECT_EQ(a->GetBlockCorrelationRate(), b->GetBlockCorrelationRate()) << what;
    EXPECT_EQ(a->GetBlackBlockRate(), b->GetBlackBlockRate()) << what;
    EXPECT_EQ(a->GetBadCorrelationRate(), b->GetBadCorrelationRate()) << what;
    EXPECT_EQ(a->GetBadInterscaleCorrelationRate(), b->GetBadInterscaleCorrelationRate()) << what;
    EXPECT_EQ(a->GetMeanCorrelation(), b->GetMeanCorrelation()) << what;
    EXPECT_EQ(a->GetMeanDisplacement(), b->GetMeanDisplacement()) << what;
}

TEST(BlockMatchingMSTransform, ThreadedMatchingEqualsOneThreadBitForBit)
{
    // A warped pair over three scales, and a shifted pair whose moving image lies on a dark
    // background outside a disc (black blocks) with a flat patch (a block without a peak).
    const auto u = [](double x, double y) {
        return std::make_pair(3.0 + 2.5 * std::sin(x / 300.0 + y / 700.0), -2.0 + 1.5 * std::cos(y / 250.0));
    };
    const auto warped = warpedTexture(u);
    // The disc is tested first, so the flat patch is cut off where it leaves the disc. A 64-pixel
    // block at (280, 88) still falls entirely within the patch and has no peak.
    const auto disc = [](double x, double y) {
        if ((x - 256) * (x - 256) + (y - 280) * (y - 280) > 230.0 * 230.0)
            return 0.0;
        if (x >= 270 && x < 420 && y >= 80 && y < 230)
            return 2.5;
        return texture(x, y);
    };
    struct Pair
    {
        const char* name;
        Image::Pointer mov, fix;
        int scales;
    };
    const Pair pairs[] = {
        {"warped", sample(512, 512, texture), sample(512, 512, warped), 3},
        {"disc", sample(512, 512, disc), sample(512, 512, [&](double x, double y) { return disc(x - 6, y + 4); }), 2},
    };
    for (const Pair& pair : pairs) {
        // The program's settings, with a third scale of half blocks for one pair.
        const auto configure = [&pair](Filter* f) {
            f->GetConfig()._value_number_of_scales = pair.scales;
            if (pair.scales == 3) {
                f->GetConfig()._value_scale03 = 0.5f;
                f->GetConfig()._value_scale13 = 0.5f;
            }
        };
        // Threaded first: in a process of its own (as CTest runs each test) the later scales
        // then run on FFT plans a worker made while the first scale was matched.
        auto first = filterOn(pair.mov, pair.fix, 8);
        configure(first);
        first->UpdateLargestPossibleRegion();
        // A single work unit gives the reference that all the threaded runs are compared with.
        auto one = filterOn(pair.mov, pair.fix, 1);
        configure(one);
        one->UpdateLargestPossibleRegion();
        // Makes sure the comparison rests on a fair number of matches rather than on a nearly
        // empty result.
        ASSERT_GT(one->GetRetainedGridPoints()->Size(), 10u) << pair.name;
        expectSameResults(one, first, std::string(pair.name) + ", 8 units first");
        for (unsigned int units : {2u, 3u, 8u, 64u}) {
            auto many = filterOn(pair.mov, pair.fix, units);
            configure(many);
            // The second update reuses the workers and their correlators.
            for (int update = 0; update < 2; ++update) {
                // Without this the ITK pipeline would consider the output current and skip the
                // second update.
                many->Modified();
                many->UpdateLargestPossibleRegion();
                expectSameResults(one, many,
                                  std::string(pair.name) + ", " + std::to_string(units) + " units, update " +
                                      std::to_string(update));
            }
        }
    }
}

TEST(BlockMatchingMSTransform, BlockWithoutCorrelationPeakCountsAsBadCorrelation)
{
    // A flat block has no correlation peak anywhere.
    auto fix = sample(512, 512, texture);
    // The flat square is exactly the block in column 1, row 2: x from 88 to 151 and y from 152 to
    // 215. Its value is 5 rather than 0, so it is not counted as black and reaches the
    // correlation.
    auto mov = sample(
        512, 512, [](double x, double y) { return (x >= 88 && x < 152 && y >= 152 && y < 216) ? 5.0 : texture(x, y); });
    auto f = filterOn(mov, fix);
    f->GetConfig()._value_scale01 = 1.0f;
    f->GetConfig()._value_scale11 = 1.0f;
    f->UpdateLargestPossibleRegion();
    EXPECT_DOUBLE_EQ(f->GetBadCorrelationRate(), 1.0 / 49.0);
    EXPECT_DOUBLE_EQ(f->GetBlockCorrelationRate(), 48.0 / 49.0);
    EXPECT_DOUBLE_EQ(rateSum(f), 1.0);
}

TEST(BlockMatchingMSTransform, FailingWorkersAreJoinedThenTheFailureReachesTheCaller)
{
    // A window smaller than its block: every correlation throws.
    auto images = shiftedPair(512, 0, 0);
    for (unsigned int units : {1u, 3u, 7u}) {
        qv::LogCapture capture;
        auto f = filterOn(images.first, images.second, units);
        // Shrinks only the window factor of the first scale, so the failure already arises in the
        // first round of matching.
        f->GetConfig()._value_scale11 = 0.25f;
        EXPECT_EQ(codeOf([&] { f->UpdateLargestPossibleRegion(); }), "NXCORR2BADSIZE") << units;
        // Every worker that met a failing block logged it on its way out, before the failure
        // reached the caller; the others stopped taking blocks.
        const std::size_t logged = capture.withCode(QStringLiteral("BMTHREADEX")).size();
        EXPECT_GE(logged, 1u) << units;
        // A worker stops at its first failure and so logs at most once, which bounds the count by
        // the number of work units.
        EXPECT_LE(logged, units) << units;
        // The failure is rethrown before the fit, so it must not be followed by a misleading
        // complaint about too few matches.
        EXPECT_EQ(capture.withCode(QStringLiteral("BMTOOFEWMATCHES")).size(), 0u);
    }
}

TEST(BlockMatchingMSTransform, RefusesAThirdInput)
{
    auto f = Filter::New();
    auto im = sample(8, 8, texture);
    // The refusal is an ITK exception and not one of the library's own, so codeOf would not catch
    // it.
    try {
        f->SetInput(2, im);
        FAIL() << "no exception";
    } catch (const itk::ExceptionObject& e) {
        EXPECT_NE(std::string(e.GetDescription()).find("Filter has two inputs (image and template)."),
                  std::string::npos);
    }
    // Index 1 is the fixed image and is still accepted after the refusal.
    f->SetInput(1, im);
    EXPECT_EQ(f->GetInputFix(), im.GetPointer());
}

TEST(CloneImage, CopyOwnsItsPixels)
{
    auto source = sample(5, 4, [](double x, double y) { return x + 10 * y; });
    // Spacing and origin differ per axis, so swapped or default values would be noticed.
    source->SetSpacing(std::array<double, 2> {0.5, 2.0}.data());
    source->SetOrigin(std::array<double, 2> {3.0, -1.0}.data());
    auto copy = qv::CloneImage<Image>(source);
    // Overwriting the source and then dropping it shows up any copy that still shares or borrows
    // its pixels.
    source->FillBuffer(-1.0f);
    source = nullptr;
    EXPECT_EQ(copy->GetLargestPossibleRegion().GetSize()[0], 5u);
    EXPECT_EQ(copy->GetBufferedRegion(), copy->GetLargestPossibleRegion());
    EXPECT_DOUBLE_EQ(copy->GetSpacing()[1], 2.0);
    EXPECT_DOUBLE_EQ(copy->GetOrigin()[0], 3.0);
    // The last pixel of the 5 x 4 image was sampled as 4 + 10 * 3 = 34; shared memory would give
    // -1.
    EXPECT_FLOAT_EQ(copy->GetPixel({{4, 3}}), 34.0f);
}

} // namespace blockmatchingms
} // namespace
