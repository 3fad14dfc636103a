/*
 * Checks MeshToImageMosaicFilter, which paints each pixel with the datum of the nearest mesh
 * point, as a mosaic around fibre centres. meshOf() turns a list of fibres into a mesh, and
 * render() runs the filter over a given region and returns a detached image. The cases compare the
 * mosaic with a brute-force search, then pin down rounding, bounds, narrowing to 16 bits, shared
 * pixels and missing data. Points outside the image are followed through captured log warnings.
 * The last cases reuse one filter for several runs and let it derive the region from the mesh.
 */
#include "itktestimage.h"

#include <libimagecore/meshtoimagemosaicfilter.h>

#include <libjournal/logcapture.h>

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

namespace qv {
namespace {

using Mesh = MeshToImageMosaicMeshType;
using LabelImage = itk::Image<unsigned int, 2>;
using ShortImage = itk::Image<unsigned short, 2>;
using LabelFilter = MeshToImageMosaicFilter<Mesh, LabelImage>;
using ShortFilter = MeshToImageMosaicFilter<Mesh, ShortImage>;

struct Fibre
{
    double x, y;
    unsigned int datum;
};

// Point ids follow the list order. The default dataCount is the largest size_t, so every point
// gets its datum; a smaller value leaves the later points without data.
Mesh::Pointer meshOf(const std::vector<Fibre>& fibres, std::size_t dataCount = std::size_t(-1))
{
    Mesh::Pointer mesh = Mesh::New();
    for (std::size_t i = 0; i < fibres.size(); ++i) {
        Mesh::PointType p;
        p[0] = fibres[i].x;
        p[1] = fibres[i].y;
        mesh->SetPoint(i, p);
        if (i < dataCount)
            mesh->SetPointData(i, fibres[i].datum);
    }
    return mesh;
}

// Passing a filter lets a caller reuse it across runs; by default each call makes a new one.
// Detaching the output means that a later run on the same filter cannot overwrite an image already
// returned.
template <class Filter>
typename Filter::OutputImageType::Pointer render(const Mesh* mesh, const itk::ImageRegion<2>& region,
                                                 typename Filter::Pointer filter = Filter::New())
{
    filter->SetInput(mesh);
    filter->SetOutputRegion(region);
    filter->UpdateLargestPossibleRegion();
    typename Filter::OutputImageType::Pointer out = filter->GetOutput();
    out->DisconnectPipeline();
    return out;
}

TEST(MeshToImageMosaicFilter, EveryPixelTakesItsNearestCentre)
{
    const int W = 97, H = 61;
    std::mt19937 generator(11);
    // The ranges keep each rounded centre inside the image: x from -0.4 to 96.4 rounds to 0 to 96,
    // and y up to 60.4 rounds to at most 60.
    std::uniform_real_distribution<double> ux(-0.4, W - 0.6), uy(-0.4, H - 0.6);
    // Each datum is distinct and non-zero, from 1000 to 1413, so a pixel taken from the wrong
    // centre or left unpainted shows up.
    std::vector<Fibre> fibres;
    for (unsigned int i = 0; i < 60; ++i)
        fibres.push_back({ux(generator), uy(generator), 1000 + 7 * i});
    LabelImage::Pointer out = render<LabelFilter>(meshOf(fibres), test::region(0, 0, W, H));
    ASSERT_EQ(out->GetBufferedRegion(), test::region(0, 0, W, H));

    int checked = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Brute force over the rounded centres; pixels with two equally near centres
            // are left out.
            long best = -1, second = -1;
            unsigned int datum = 0;
            for (const Fibre& f : fibres) {
                const long dx = long(std::floor(f.x + 0.5)) - x, dy = long(std::floor(f.y + 0.5)) - y;
                const long d = dx * dx + dy * dy;
                if (best < 0 || d < best) {
                    second = best;
                    best = d;
                    datum = f.datum;
                } else if (second < 0 || d < second) {
                    second = d;
                }
            }
            // Equal distances also arise when two fibres round to the same pixel; such pixels are
            // skipped as well.
            if (best == second)
                continue;
            ++checked;
            EXPECT_EQ(out->GetPixel({{x, y}}), datum) << x << "," << y;
        }
    // Keeps the skipping from hollowing out the check: more than 4437 of the 5917 pixels must have
    // been compared.
    EXPECT_GT(checked, W * H * 3 / 4);
}

TEST(MeshToImageMosaicFilter, RoundingAndBounds)
{
    struct Case
    {
        const char* name;
        double x, y;
        bool inside;
    };
    const Case cases[] = {
        {"x -0.4 rounds to 0", -0.4, 3, true},
        {"x -0.6 rounds to -1", -0.6, 3, false},
        {"x 10.5 rounds up to 11", 10.5, 3, true},
        {"x 11.5 rounds to the size", 11.5, 3, false},
        {"y -0.6", 4, -0.6, false},
        {"y 7.49", 4, 7.49, true},
    };
    for (const Case& c : cases) {
        // A fixed fibre at (2, 2) plus the fibre under test.
        LogCapture log;
        LabelImage::Pointer out = render<LabelFilter>(meshOf({{2, 2, 5}, {c.x, c.y, 9}}), test::region(0, 0, 12, 8));
        // Adding 0.5 and taking the floor rounds halves up and works below zero: -0.6 gives -1,
        // where a plain cast to int would give 0 and wrongly place the point inside.
        const int cx = int(std::floor(c.x + 0.5)), cy = int(std::floor(c.y + 0.5));
        const auto warnings = log.withCode(QStringLiteral("MESH2MOSAIC"));
        if (c.inside) {
            EXPECT_TRUE(warnings.empty()) << c.name;
            EXPECT_EQ(out->GetPixel({{cx, cy}}), 9u) << c.name;
        } else {
            // Exactly one warning is expected, so the fixed fibre at (2, 2) must not cause one.
            // The message carries the rounded position, not the original coordinates.
            ASSERT_EQ(warnings.size(), 1u) << c.name;
            EXPECT_EQ(warnings[0].message, QStringLiteral("Point (%1,%2) is outside seed image").arg(cx).arg(cy));
            EXPECT_EQ(warnings[0].logger, QStringLiteral("processing.MeshToImageMosaicFilter"));
            EXPECT_EQ(warnings[0].level, LogLevel::getWarning());
            // The fibre inside owns every pixel.
            for (std::size_t i = 0; i < 12 * 8; ++i)
                EXPECT_EQ(out->GetBufferPointer()[i], 5u) << c.name;
        }
    }
}

TEST(MeshToImageMosaicFilter, SixteenBitInstanceKeepsLowBits)
{
    ShortImage::Pointer out = render<ShortFilter>(meshOf({{1, 1, 70000}, {6, 1, 65535}}), test::region(0, 0, 8, 3));
    // 70000 does not fit in 16 bits and keeps 70000 - 65536 = 4464, while 65535 is the largest
    // value that passes unchanged.
    EXPECT_EQ(out->GetPixel({{0, 0}}), 4464);
    EXPECT_EQ(out->GetPixel({{7, 2}}), 65535);
}

TEST(MeshToImageMosaicFilter, LaterPointOnSamePixelWinsAndMissingDataStop)
{
    // Both centres round to (3, 3). The second point overwrites the seed of the first, so its
    // datum 2 fills all 36 pixels.
    LabelImage::Pointer same = render<LabelFilter>(meshOf({{3.2, 3, 1}, {2.8, 3.1, 2}}), test::region(0, 0, 6, 6));
    for (std::size_t i = 0; i < 36; ++i)
        EXPECT_EQ(same->GetBufferPointer()[i], 2u);

    // Two data for three points: the third point is neither seeded nor warned about.
    LogCapture log;
    LabelImage::Pointer partial =
        render<LabelFilter>(meshOf({{0, 0, 4}, {9, 0, 6}, {50, 50, 8}}, 2), test::region(0, 0, 10, 1));
    // The third point, at (50, 50), lies outside the 10 x 1 region and would be warned about if it
    // were looked at, so a silent log shows that the loop stops at the end of the data.
    EXPECT_FALSE(log.contains(QStringLiteral("MESH2MOSAIC")));
    EXPECT_EQ(partial->GetPixel({{9, 0}}), 6u);
    EXPECT_EQ(partial->GetPixel({{0, 0}}), 4u);
}

TEST(MeshToImageMosaicFilter, WithoutSeedEveryPixelIsZero)
{
    // Both an empty mesh and one whose centres all fall outside the 9 x 7 region leave no seed.
    // The filter must then still deliver a defined image of zeros.
    const std::vector<std::pair<const char*, Mesh::Pointer>> cases = {
        {"empty mesh", meshOf({})},
        {"every centre outside", meshOf({{-5, 2, 3}, {20, 2, 4}})},
    };
    for (const auto& c : cases) {
        LabelFilter::Pointer filter = LabelFilter::New();
        LabelImage::Pointer out = render<LabelFilter>(c.second, test::region(0, 0, 9, 7), filter);
        for (std::size_t i = 0; i < 9 * 7; ++i)
            EXPECT_EQ(out->GetBufferPointer()[i], 0u) << c.first;
    }
}

TEST(MeshToImageMosaicFilter, ReusedFilterRendersEachRunAfresh)
{
    LabelFilter::Pointer filter = LabelFilter::New();
    const std::vector<Fibre> a = {{1, 1, 10}, {30, 12, 20}}, b = {{2, 2, 30}};
    // The region shrinks from 640 pixels to 45 and grows back, so seeds or buffers left over from
    // an earlier run would differ from the output of a new filter.
    const std::pair<std::vector<Fibre>, itk::ImageRegion<2>> runs[] = {
        {a, test::region(0, 0, 40, 16)}, {b, test::region(0, 0, 9, 5)}, {a, test::region(0, 0, 40, 16)}};
    for (const auto& run : runs) {
        LabelImage::Pointer reused = render<LabelFilter>(meshOf(run.first), run.second, filter);
        LabelImage::Pointer fresh = render<LabelFilter>(meshOf(run.first), run.second);
        // Must stop the test on a mismatch, because the loop below takes its pixel count from the
        // requested region and reads the raw buffer.
        ASSERT_EQ(reused->GetBufferedRegion(), run.second);
        for (std::size_t i = 0; i < run.second.GetNumberOfPixels(); ++i)
            ASSERT_EQ(reused->GetBufferPointer()[i], fresh->GetBufferPointer()[i]) << i;
    }
}

TEST(MeshToImageMosaicFilter, RegionFromMeshBounds)
{
    // Bounds x in [1.2, 6], y in [0.7, 3.4]: index (1, 0), size (6, 4). The centre at x = 6
    // rounds to the size and is outside.
    LabelFilter::Pointer filter = LabelFilter::New();
    LogCapture log;
    filter->SetInput(meshOf({{1.2, 0.7, 1}, {6, 3.4, 2}, {3, 2, 3}}));
    filter->Update();
    // The lower bound 0.7 gives index 0, so the region start is not rounded the way the centres
    // are, which would give 1.
    const itk::ImageRegion<2> expected = test::region(1, 0, 6, 4);
    EXPECT_EQ(filter->GetOutputRegion(), expected);
    EXPECT_EQ(filter->GetOutput()->GetBufferedRegion(), expected);
    EXPECT_EQ(log.withCode(QStringLiteral("MESH2MOSAIC")).size(), 1u);

    // A negative index must not move seeds past the buffer: x = 4 would land at offset 5 of
    // a 5-wide buffer.
    LogCapture log2;
    LabelImage::Pointer out = render<LabelFilter>(meshOf({{-1, 0, 1}, {4, 0, 2}}), test::region(-1, 0, 5, 1));
    // 4 is below the width of 5, but counted from index -1 its offset is 4 + 1 = 5, one past the
    // last pixel. The centre at -1 is refused for being negative, so no seed remains and the whole
    // row is 0.
    EXPECT_EQ(log2.withCode(QStringLiteral("MESH2MOSAIC")).size(), 2u); // -1 and 4
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(out->GetBufferPointer()[i], 0u);
}

} // namespace
} // namespace qv
