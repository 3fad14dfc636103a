/*
 * Checks the synthetic scene movie generator that other tests take as ground truth. Each test
 * fills a SceneMovieSpec, writes the movie into a temporary folder and examines the returned
 * truth: pixels, fibre centres, owners, gains and frame times. The first test compares that truth
 * with what an image reader gets back from the file. The others compare it with an independent
 * computation of the motion model, with a shifted copy of itself, or with a second movie written
 * from a changed spec.
 */
#include <scenemovie.h>
#include <testenv.h>

#include <libimagecore/itkimagereader.h>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace {
namespace scenemovie {

using qv::test::SceneFrameMotion;
using qv::test::SceneMovieSpec;

// Noise-free spec whose fibres all have gain 1 and offset 0: pixels show the texture alone.
SceneMovieSpec cleanSpec()
{
    SceneMovieSpec spec;
    spec.width = 64;
    spec.height = 48;
    // The spacing is 128 / 64 = 2 along x and 120 / 48 = 2.5 along y, so a mix-up of the axes
    // changes the result.
    spec.fovx = 128.0f;
    spec.fovy = 120.0f;
    spec.noise = 0.0;
    spec.gainMin = spec.gainMax = 1.0;
    spec.offsetMin = spec.offsetMax = 0.0;
    spec.black = 50;
    return spec;
}

// Recomputes one pixel from the formula. The pixel is scaled to field-of-view units around the
// image centre, distorted by vx and vy in proportion to its height, rotated, shifted by tx and ty,
// and looked up in the texture. With the clean spec the centre is at cx = 63 * 2 / 2 = 63.
double expected(const SceneMovieSpec& spec, const SceneFrameMotion& m, int x, int y)
{
    const double sx = double(spec.fovx) / spec.width, sy = double(spec.fovy) / spec.height;
    const double cx = (spec.width - 1) * sx / 2, cy = (spec.height - 1) * sy / 2;
    const double px = x * sx - cx, py = y * sy - cy;
    const double dx = px + m.vx * py, dy = (1 + m.vy) * py;
    const double qx = std::cos(m.angle) * dx - std::sin(m.angle) * dy + cx + m.tx;
    const double qy = std::sin(m.angle) * dx + std::cos(m.angle) * dy + cy + m.ty;
    return spec.black + spec.signal * (1 + spec.contrast * qv::test::sceneTexture(spec, qx, qy));
}

TEST(SceneMovie, ReadsBackAsWritten)
{
    qv::test::TempDir dir;
    SceneMovieSpec spec;
    spec.pixType = QV_USHORT;
    spec.black = 100;
    spec.frames = qv::test::sceneTranslations(3, 4.0, -2.0);
    // A dark frame in the middle must survive the round trip like its neighbours.
    spec.frames[1].dark = true;
    const auto truth = qv::test::writeSceneMovie(spec, dir.filePath(QStringLiteral("m.mov")));

    qv::ItkImageReader<unsigned short, double> reader(truth.path);
    QVImagePixelType type = QV_UNKNOWN;
    ASSERT_TRUE(reader.pixType(type));
    EXPECT_EQ(type, QV_USHORT);
    ASSERT_EQ(reader.nbFrames(), 3u);
    float fovx = 0, fovy = 0, vst = 0;
    int black = 0;
    EXPECT_TRUE(reader.attribute(QStringLiteral("fovx"), fovx));
    EXPECT_TRUE(reader.attribute(QStringLiteral("fovy"), fovy));
    EXPECT_TRUE(reader.attribute(QStringLiteral("verticalscanningtime"), vst));
    EXPECT_TRUE(reader.attribute(QStringLiteral("black"), black));
    EXPECT_EQ(fovx, spec.fovx);
    EXPECT_EQ(fovy, spec.fovy);
    EXPECT_EQ(vst, spec.verticalScanningTime);
    EXPECT_EQ(black, 100);

    std::vector<float> centres;
    reader.getRasterFiberContinuousIndexes(centres, qv::ImageReader::BundleBoundingBoxFiberFiltering);
    // The sizes must agree before the loop indexes both lists. Coordinates come as x, y pairs,
    // hence the division by two in the count below.
    ASSERT_EQ(centres.size(), truth.centres.size());
    for (std::size_t k = 0; k < centres.size(); ++k)
        ASSERT_NEAR(centres[k], truth.centres[k], 1e-3);
    EXPECT_GT(centres.size() / 2, 300u); // a disc of radius 47 at pitch 4

    for (unsigned k = 0; k < 3; ++k) {
        const void* data = nullptr;
        ASSERT_TRUE(reader.getFrame(data, k));
        const auto* pix = static_cast<const unsigned short*>(data);
        for (std::size_t i = 0; i < truth.pixels[k].size(); ++i)
            ASSERT_EQ(pix[i], truth.pixels[k][i]) << "frame " << k << " pixel " << i;
        timeval t {};
        ASSERT_TRUE(reader.getFrameTiming(k, t));
        // The tolerance is one microsecond, the resolution of timeval.
        EXPECT_NEAR(t.tv_sec + t.tv_usec * 1e-6, truth.frameTimes[k], 1e-6);
    }
}

TEST(SceneMovie, FramesFollowTheMotionModel)
{
    SceneMovieSpec spec = cleanSpec();
    SceneFrameMotion still, moved;
    moved.angle = 0.2;
    moved.tx = 6.0;
    moved.ty = -3.5;
    moved.vx = 0.05;
    moved.vy = -0.04;
    SceneFrameMotion dark;
    dark.dark = true;
    spec.frames = {still, moved, dark};
    qv::test::TempDir dir;
    const auto truth = qv::test::writeSceneMovie(spec, dir.filePath(QStringLiteral("m.mov")));
    std::size_t checked = 0;
    for (int y = 0; y < spec.height; ++y)
        for (int x = 0; x < spec.width; ++x) {
            const std::size_t at = std::size_t(y * spec.width + x);
            // A negative owner marks a pixel outside the fibres. It holds 0 and not the black
            // level of 50.
            if (truth.owner[at] < 0) {
                EXPECT_EQ(truth.pixels[0][at], 0);
                continue;
            }
            ++checked;
            // With noise off, rounding to an integer is the one difference left, and that is at
            // most 0.5.
            ASSERT_NEAR(truth.pixels[0][at], expected(spec, still, x, y), 0.5);
            ASSERT_NEAR(truth.pixels[1][at], expected(spec, moved, x, y), 0.5);
            // With offset 0 and no noise, a dark frame shows exactly the black level on its
            // fibres.
            ASSERT_EQ(truth.pixels[2][at], spec.black);
        }
    // Without this count the loop could pass by skipping everything; at least half of the 64 x 48
    // pixels must have been compared.
    EXPECT_GT(checked, std::size_t(spec.width * spec.height / 2));
}

TEST(SceneMovie, TranslationMovesThePictureByMinusTOverSpacing)
{
    SceneMovieSpec spec = cleanSpec();
    const double sx = double(spec.fovx) / spec.width, sy = double(spec.fovy) / spec.height;
    spec.frames = {SceneFrameMotion(), SceneFrameMotion()};
    // Whole pixel steps, 3 * 2 = 6 and -2 * 2.5 = -5 units, so frames can be compared pixel by
    // pixel without interpolation.
    spec.frames[1].tx = 3 * sx;
    spec.frames[1].ty = -2 * sy;
    qv::test::TempDir dir;
    const auto truth = qv::test::writeSceneMovie(spec, dir.filePath(QStringLiteral("m.mov")));
    // Pixel (x, y) of frame 1 shows what pixel (x + 3, y - 2) of frame 0 shows.
    for (int y = 2; y < spec.height; ++y)
        for (int x = 0; x + 3 < spec.width; ++x) {
            // The loop bounds keep both indexes inside the frame: y - 2 starts at 0 and x + 3 ends
            // at the last column.
            const std::size_t a = std::size_t(y * spec.width + x), b = std::size_t((y - 2) * spec.width + x + 3);
            if (truth.owner[a] >= 0 && truth.owner[b] >= 0) {
                // Both sides were rounded separately, so they may differ by one.
                ASSERT_NEAR(truth.pixels[1][a], truth.pixels[0][b], 1);
            }
        }
}

TEST(SceneMovie, SeededShadingGapsAndRefusals)
{
    SceneMovieSpec spec;
    spec.frames = qv::test::sceneTranslations(1, 0, 0);
    qv::test::TempDir dir;
    const auto a = qv::test::writeSceneMovie(spec, dir.filePath(QStringLiteral("a.mov")));
    const auto b = qv::test::writeSceneMovie(spec, dir.filePath(QStringLiteral("b.mov")));
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_EQ(a.centres, b.centres);
    // The new seed stays in the spec for the movies written further down.
    spec.seed = 8;
    EXPECT_NE(qv::test::writeSceneMovie(spec, dir.filePath(QStringLiteral("c.mov"))).pixels, a.pixels);

    // Gains and offsets vary per fibre within their ranges.
    const auto [gmin, gmax] = std::minmax_element(a.gains.begin(), a.gains.end());
    EXPECT_GE(*gmin, spec.gainMin);
    EXPECT_LE(*gmax, spec.gainMax);
    // Strictly less, since equal gains would also satisfy the two range checks above.
    EXPECT_LT(*gmin, *gmax);

    // Dark gaps between the cores.
    spec.coreRadius = 0.4;
    const auto gaps = qv::test::writeSceneMovie(spec, dir.filePath(QStringLiteral("g.mov")));
    // Index of the first pixel of the middle row, where the fibre disc is wide.
    const std::size_t centre = std::size_t(spec.height / 2 * spec.width);
    // Counts pixels that had an owner with the default core radius and lost it with the smaller
    // one.
    std::size_t dark = 0;
    for (std::size_t i = centre; i < centre + std::size_t(spec.width); ++i)
        dark += gaps.owner[i] < 0 && a.owner[i] >= 0;
    EXPECT_GT(dark, 5u);

    spec.pixType = QV_FLOAT;
    EXPECT_THROW(qv::test::writeSceneMovie(spec, dir.filePath(QStringLiteral("f.mov"))), std::invalid_argument);
    // Back to a pixel type the generator accepts, so that the zero pitch alone can cause the next
    // exception.
    spec.pixType = QV_SHORT;
    spec.pitch = 0;
    EXPECT_THROW(qv::test::writeSceneMovie(spec, dir.filePath(QStringLiteral("p.mov"))), std::invalid_argument);
}

} // namespace scenemovie
} // namespace
