/*
 * Tests the polynomial block-matching filter on image pairs whose true mapping is known, checking
 * the transforms, rates, error codes and log records that come out. Images are mostly drawn from
 * one shared texture function through sample(), then handed to run(), which configures and
 * executes the filter and returns it so that a test can read its results. codeOf() turns a thrown
 * qv exception into a string, so that tables of cases can list success and failure side by side.
 * The least-squares fit is also called directly, on point lists without images.
 */
#include "texture.h"

#include <libimagecore/blockmatchingpolynomialtransform.h>
#include <libimagecore/processingexception.h>

#include <libjournal/logcapture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace {
// Own names: the test program compiles its files as one unit.
namespace blockmatchingpolynomial {

using Image = itk::Image<float, 2u>;
using Filter = qv::BlockMatchingPolynomialTransform<Image, Image, 3u, float>;
using Vec = Filter::VectorType;
using qv::test::sample;

// Evaluated at real coordinates, so a test can build a warped image by asking for shifted or
// fractional positions instead of interpolating pixels.
const qv::test::Texture texture(5, 0.5);

Vec vec(double x, double y)
{
    Vec v;
    v[0] = x;
    v[1] = y;
    return v;
}

// A cubic of x that is whole at the block centres 64 + 128 i of a 4 x 8 grid of 128 x 64
// blocks: with v = (x - 64) / 128 it is v (v - 1) (v - 2) / 6, that is 0, 0, 0, 1 there, so
// block matching (whole pixels) measures it exactly. The warp maps fixed positions to moving
// positions.
Vec warp(const Vec& p)
{
    const double v = (p[0] - 64.0) / 128.0;
    // At the block centre (448, 32) v is 3, so the point goes to (448 + 1 + 3, 32 - 2 + 3) = (452,
    // 33). The y shift depends on x, which gives the fit a cross term to recover as well.
    return vec(p[0] + v * (v - 1.0) * (v - 2.0) / 6.0 + 3.0, p[1] - 2.0 + v);
}

// Only qv::BaseException is turned into a code. An ITK or standard exception passes through and
// fails the calling test, so "none" really means that f returned normally.
std::string codeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const qv::BaseException& e) {
        return e.getCode().toStdString();
    }
    return "none";
}

// Note the order: moving image first, fixed image second. The update runs the whole filter here,
// so its exceptions leave from this call and the caller gets a filter only when the fit succeeded.
// With the default 8 x 8 grid a 512 x 512 image has blocks of 64 x 64 pixels.
Filter::Pointer run(const Image* mov, const Image* fix, unsigned int workUnits = 4, unsigned int nbx = 8)
{
    auto f = Filter::New();
    f->SetNbBlocks({{nbx, 8}});
    f->SetInput(mov);
    f->SetInputFix(fix);
    f->SetExpectedBlackBlockRate(0.0f);
    f->SetNumberOfWorkUnits(workUnits);
    f->UpdateLargestPossibleRegion();
    return f;
}

TEST(BlockMatchingPolynomialTransform, RecoversAKnownCubicWarp)
{
    auto fix = sample(512, 512, texture);
    // The moving image at y shows the fixed image at warp^-1(y).
    auto mov = sample(512, 512, [](double X, double Y) {
        // Inverts the warp by fixed-point iteration: each pass subtracts the amount by which
        // warp(x) misses (X, Y). This converges because the displacement changes slowly, by less
        // than 0.03 pixel per pixel over the image, so 60 passes are far more than needed.
        Vec x = vec(X, Y);
        for (int k = 0; k < 60; ++k) {
            const Vec w = warp(x);
            x = vec(x[0] - (w[0] - X), x[1] - (w[1] - Y));
        }
        return texture(x[0], x[1]);
    });
    // The grid has 32 blocks, which three work units cannot share evenly; the result has to hold
    // for that split too.
    for (unsigned int units : {1u, 3u, 8u}) {
        auto f = run(mov, fix, units, 4);
        EXPECT_EQ(f->GetBlockSize()[0], 128u);
        EXPECT_EQ(f->GetBlockSize()[1], 64u);
        EXPECT_FLOAT_EQ(f->GetBlockCorrelationRate(), 1.0f);
        EXPECT_FLOAT_EQ(f->GetBlackBlockRate(), 0.0f);
        EXPECT_LT(f->GetResidualSumSqr(), 1e-3f);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 8; ++j) {
                // The comparison is made at block centres only, since that is where the true shift
                // is a whole number of pixels and the measured matches carry no rounding to the
                // pixel grid.
                const Vec c = vec(64 + 128 * i, 32 + 64 * j);
                const Vec m = f->GetTransform()->TransformVector(c), e = warp(c);
                EXPECT_NEAR(m[0], e[0], 0.1) << i << " " << j;
                EXPECT_NEAR(m[1], e[1], 0.1) << i << " " << j;
                // Feeds the forward result, not the ideal position, into the inverse, so this
                // checks that the two fitted transforms undo each other.
                const Vec back = f->GetInverse()->TransformVector(m);
                EXPECT_NEAR(back[0], c[0], 0.1);
                EXPECT_NEAR(back[1], c[1], 0.1);
            }
    }
}

TEST(BlockMatchingPolynomialTransform, IdenticalImagesGiveTheIdentity)
{
    auto im = sample(512, 512, texture);
    auto f = run(im, im);
    for (double x : {10.0, 250.0, 500.0}) {
        const Vec m = f->GetTransform()->TransformVector(vec(x, 512 - x));
        EXPECT_NEAR(m[0], x, 1e-6);
        EXPECT_NEAR(m[1], 512 - x, 1e-6);
        const Vec i = f->GetInverse()->TransformVector(vec(x, 512 - x));
        EXPECT_NEAR(i[0], x, 1e-6);
    }
    EXPECT_NEAR(f->GetResidualSumSqr(), 0.0f, 1e-6f);
    const auto* out = f->GetOutput();
    // Stops on a mismatch because the loop below reads both images at the same indices and
    // GetPixel does not check bounds.
    ASSERT_EQ(out->GetLargestPossibleRegion(), im->GetLargestPossibleRegion());
    // The outermost pixels may map a rounding error outside the image, where the output is 0.
    double worst = 0;
    for (long y = 1; y < 511; ++y)
        for (long x = 1; x < 511; ++x)
            worst = std::max(worst, std::abs(double(out->GetPixel({{x, y}})) - im->GetPixel({{x, y}})));
    EXPECT_LT(worst, 1e-4);
}

// Fixed and moving images textured only in the listed blocks (column, row) of the 8 x 8 grid,
// dark (0) elsewhere; the four central blocks always are textured, so that the reference
// statistics see texture and the dark blocks count as black.
Filter::Pointer matchedBlocks(std::vector<std::pair<int, int>> blocks)
{
    // Columns and rows 3 and 4 cover pixels 192 to 319 in both directions. The list is taken by
    // value, so adding to it leaves the caller's case table unchanged.
    for (int i = 3; i < 5; ++i)
        for (int j = 3; j < 5; ++j)
            blocks.push_back({i, j});
    // Integer division finds the block of a pixel: x = 200 gives 200 / 64 = 3. A block listed
    // twice does no harm, as the first hit returns.
    const auto value = [&blocks](double x, double y) {
        for (const auto& b : blocks)
            if (int(x) / 64 == b.first && int(y) / 64 == b.second)
                return texture(x, y);
        return 0.0;
    };
    auto im = sample(512, 512, value);
    return run(im, im);
}

// A cubic in two variables has ten coefficients per output coordinate, so ten matches are the
// least that can determine it. Five extra blocks plus the four central ones give 9 and fail; six
// give 10 and pass, with the other 54 of 64 blocks counted as black.
TEST(BlockMatchingPolynomialTransform, NeedsTenMatches)
{
    struct Case
    {
        std::vector<std::pair<int, int>> extra; // besides the four central blocks
        std::string code;
    };
    const Case cases[] = {
        {{{0, 1}, {6, 0}, {1, 7}, {7, 5}, {2, 3}}, "BMTOOFEWMATCHES"},
        {{{0, 1}, {6, 0}, {1, 7}, {7, 5}, {2, 3}, {5, 6}}, "none"},
    };
    for (const Case& c : cases) {
        qv::LogCapture capture;
        // Stays null when the update throws, because the assignment in the lambda is then never
        // reached; it is therefore read only in the "none" branch.
        Filter::Pointer f;
        EXPECT_EQ(codeOf([&] { f = matchedBlocks(c.extra); }), c.code) << c.extra.size();
        if (c.code == "none") {
            EXPECT_FLOAT_EQ(f->GetBlackBlockRate(), 54.0f / 64.0f);
            EXPECT_FLOAT_EQ(f->GetBlockCorrelationRate(), 10.0f / 64.0f);
            EXPECT_GT(f->GetRcond(), 0.0);
        } else {
            const auto records = capture.withCode(QStringLiteral("BMTOOFEWMATCHES"));
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].logger, QStringLiteral("processing.BlockMatchingPolynomialTransform"));
            EXPECT_EQ(records[0].message,
                      QStringLiteral("BlockMatchingPolynomialTransform failure: not enough matches to estimate "
                                     "transformation"));
        }
    }
}

TEST(BlockMatchingPolynomialTransform, LeastSquaresFitRefusesDegenerateMatchesAndZeroCoordinates)
{
    // No inputs are set and no update is run: the fit works on the point lists alone.
    auto f = Filter::New();
    // Built only from monomials up to degree three, so an exact solution exists and the fit can be
    // held to 1e-6.
    const auto cubic = [](const Vec& p) {
        return vec(1 + p[0] + 1e-3 * p[0] * p[1] + 1e-6 * p[0] * p[0] * p[0], p[1] - 2 + 2e-6 * p[1] * p[1] * p[0]);
    };
    struct Case
    {
        const char* name;
        std::vector<Vec> source;
        std::string code;
    };
    // Having enough points is not sufficient. The 16 points of row share one y, which leaves just
    // the four powers of x independent. The 24 points of threeRows lie on y = 32, 96 and 160,
    // where (y - 32)(y - 96)(y - 160) vanishes, so one cubic term stays undetermined. The 5 x 5
    // grids fix all ten.
    std::vector<Vec> row, threeRows, grid, gridFromZero;
    for (int i = 0; i < 16; ++i)
        row.push_back(vec(16 + 32 * i, 200));
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 8; ++i)
            threeRows.push_back(vec(32 + 64 * i, 32 + 64 * j));
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i) {
            grid.push_back(vec(32 + 64 * i, 32 + 64 * j));
            gridFromZero.push_back(vec(64 * i, 64 * j));
        }
    const Case cases[] = {
        {"9 points", std::vector<Vec>(grid.begin(), grid.begin() + 9), "BMTOOFEWMATCHES"},
        {"one row", row, "BMTOOFEWMATCHES"},
        {"three rows", threeRows, "BMTOOFEWMATCHES"},
        {"grid", grid, "none"},
        {"zero coordinates", gridFromZero, "none"},
    };
    for (const Case& c : cases) {
        std::vector<Vec> target;
        for (const auto& p : c.source)
            target.push_back(cubic(p));
        // Ten coefficients for x and ten for y.
        itk::Array<double> parameters(20);
        parameters.Fill(0);
        EXPECT_EQ(codeOf([&] { f->transfoFromPseudoInverse(c.source, target, parameters); }), c.code) << c.name;
        if (c.code != "none")
            continue;
        auto t = Filter::TransformType::New();
        t->SetParameters(parameters);
        for (const auto& p : c.source) {
            EXPECT_NEAR(t->TransformVector(p)[0], cubic(p)[0], 1e-6) << c.name;
            EXPECT_NEAR(t->TransformVector(p)[1], cubic(p)[1], 1e-6) << c.name;
        }
    }
}

TEST(BlockMatchingPolynomialTransform, FailingWorkersAreJoinedThenTheFailureReachesTheCaller)
{
    // A moving image shorter than the fixed image's grid: the blocks of the lower rows cannot be
    // cut from it.
    auto fix = sample(512, 512, texture);
    // With blocks 64 pixels high, rows 4 to 7 of the fixed grid start at y = 256 or below, past
    // the end of this image.
    auto mov = sample(512, 256, texture);
    for (unsigned int units : {1u, 4u}) {
        qv::LogCapture capture;
        EXPECT_THROW(run(mov, fix, units), itk::InvalidRequestedRegionError) << units;
        // Every worker that met a failing block logged it; the others stopped taking blocks.
        const std::size_t logged = capture.withCode(QStringLiteral("BMTHREADEX")).size();
        // With one unit the two bounds meet, so exactly one record is required; with four units
        // the number depends on how many workers hit a failing block before they stop.
        EXPECT_GE(logged, 1u) << units;
        EXPECT_LE(logged, units) << units;
    }
}

TEST(BlockMatchingPolynomialTransform, ThreadedMatchingEqualsOneThreadBitForBit)
{
    // A cubic warp, and a pair whose moving image is dark below a line (black blocks).
    auto warped = sample(512, 512, [](double x, double y) {
        const Vec p = warp(vec(x, y));
        return texture(p[0], p[1]);
    });
    // The dark part starts at y = 380 on the left edge and near y = 482 on the right, so the
    // border cuts through blocks instead of following the grid. The rest is the texture moved by
    // (3, -2).
    auto dark = sample(512, 512, [](double x, double y) { return y > 380 + 0.2 * x ? 0.1 : texture(x + 3, y - 2); });
    // Holds raw pointers, so warped, dark and plain must outlive the table.
    struct Pair
    {
        const char* name;
        const Image* mov;
        const Image* fix;
    };
    auto plain = sample(512, 512, texture);
    const Pair pairs[] = {{"cubic", warped, plain}, {"dark", dark, plain}};
    for (const Pair& pair : pairs) {
        auto one = run(pair.mov, pair.fix, 1);
        // Guards against an empty comparison: two runs that matched hardly anything could agree
        // without testing the matching.
        ASSERT_GE(one->GetBlockCorrelationRate(), 0.5f) << pair.name;
        for (unsigned int units : {2u, 3u, 8u}) {
            auto many = run(pair.mov, pair.fix, units);
            for (int update = 0; update < 2; ++update) {
                // Without Modified() the second update would find the output up to date and do
                // nothing. Running again on the same filter shows that results kept from the first
                // run do not leak into the second.
                if (update == 1) {
                    many->Modified();
                    many->UpdateLargestPossibleRegion();
                }
                const std::string what =
                    std::string(pair.name) + ", " + std::to_string(units) + " units, update " + std::to_string(update);
                for (int t : {0, 1}) {
                    const auto& a = (t ? one->GetInverse() : one->GetTransform())->GetParameters();
                    const auto& b = (t ? many->GetInverse() : many->GetTransform())->GetParameters();
                    ASSERT_EQ(a.Size(), b.Size()) << what;
                    for (unsigned int k = 0; k < a.Size(); ++k)
                        EXPECT_EQ(a[k], b[k]) << what << " parameter " << k;
                }
                EXPECT_EQ(one->GetResidualSumSqr(), many->GetResidualSumSqr()) << what;
                EXPECT_EQ(one->GetBlockCorrelationRate(), many->GetBlockCorrelationRate()) << what;
                EXPECT_EQ(one->GetBlackBlockRate(), many->GetBlackBlockRate()) << what;
                EXPECT_EQ(one->GetRcond(), many->GetRcond()) << what;
                const Image* ia = one->GetOutput();
                const Image* ib = many->GetOutput();
                // The sizes are asserted equal first because std::equal reads n pixels from the
                // second buffer without knowing its length.
                const auto n = ia->GetBufferedRegion().GetNumberOfPixels();
                ASSERT_EQ(n, ib->GetBufferedRegion().GetNumberOfPixels()) << what;
                EXPECT_TRUE(std::equal(ia->GetBufferPointer(), ia->GetBufferPointer() + n, ib->GetBufferPointer()))
                    << what;
            }
        }
    }
}

TEST(BlockMatchingPolynomialTransform, RefusesAThirdInput)
{
    auto f = Filter::New();
    auto im = sample(8, 8, texture);
    // Indices 0 and 1 are the moving and the fixed image, so 2 is the first one refused. The lines
    // below show that index 1 and GetInputFix() reach the same image.
    EXPECT_THROW(f->SetInput(2, im), itk::ExceptionObject);
    f->SetInput(1, im);
    EXPECT_EQ(f->GetInputFix(), im.GetPointer());
}

} // namespace blockmatchingpolynomial
} // namespace
