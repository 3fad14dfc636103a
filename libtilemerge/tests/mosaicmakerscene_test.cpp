#include "mosaicmakerpipelinetestutil.h"

#include <testenv.h>

#include <libutilkit/progressreporter.h>
#include <libutilkit/simpletaskmanager.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace {
namespace mmscene {

using qv::test::PipelineProbe;
using qv::test::SceneFrameMotion;
using qv::test::SceneMovieSpec;

const double kPi = 3.141592653589793;

// 60 frames of 192 x 192 pixels over 480 x 480 (spacing 2.5) on a closed loop of radius
// 150 travelled in 48 frames, so the last 12 frames pass over the first ones again; the angle
// turns slowly and each frame's scan speed is that of its motion, v = m / d (m the motion over
// one frame period in the frame's own axes, d = 510 the scan distance of a frame period).
SceneMovieSpec loopScene()
{
    SceneMovieSpec spec;
    spec.width = spec.height = 192;
    spec.fovx = spec.fovy = 480.0f;
    spec.bundleRadius = 100.0;
    spec.minWavelength = 30.0;
    spec.maxWavelength = 120.0;
    const int n = 60;
    const double radius = 150.0, d = 480.0 * 0.085 / 0.080;
    auto position = [&](double k, double& x, double& y) {
        const double phi = 2.0 * kPi * k / 48.0;
        x = radius * std::sin(phi);
        y = radius * (1.0 - std::cos(phi));
    };
    for (int k = 0; k < n; ++k) {
        SceneFrameMotion m;
        position(k, m.tx, m.ty);
        m.angle = 0.12 * std::sin(2.0 * kPi * k / 60.0);
        double nx, ny, px, py;
        position(k + 1, nx, ny);
        position(k - 1, px, py);
        // Motion per frame about frame k (central difference), in the frame's own axes.
        const double c = std::cos(m.angle), s = std::sin(m.angle);
        const double mx = 0.5 * (c * (nx - px) + s * (ny - py)), my = 0.5 * (-s * (nx - px) + c * (ny - py));
        m.vx = mx / d;
        m.vy = my / d;
        spec.frames.push_back(m);
    }
    return spec;
}

TEST(MosaicMakerScene, LoopWithRotationAndScanSpeedsIsPlacedWithinAThirdOfAPixel)
{
    std::srand(17);
    qv::test::WritableFolders folders;
    const SceneMovieSpec spec = loopScene();
    const qv::test::SceneMovieTruth truth = qv::test::writeSceneMovie(spec, folders.root() + QStringLiteral("/loop.qvm"));
    const unsigned root = unsigned(spec.frames.size()) / 2;

    std::mutex mutex;
    double reported = 0.0;
    auto run = [&](unsigned linearLoops) {
        std::unique_ptr<PipelineProbe> maker(new PipelineProbe(truth.path, QStringLiteral("out"), QString()));
        maker->SetVerbosity(0);
        maker->UseTempFilesIfPossibleOn();
        maker->ComputeAndUseMask();
        maker->SetNumberOfFrameToMosaicLinearRegistrationLoops(linearLoops);
        reported = 0.0;
        qv::ProgressReporter reporter(
            [&](double v) {
                std::lock_guard<std::mutex> lock(mutex);
                reported += v;
            },
            1.0);
        maker->ComputeMosaic(&reporter);
        return maker;
    };

    // Two speed-update loops; then, each run resuming from the stage files of the one before,
    // one and two linear loops (the default).
    double errors[3];
    for (unsigned loops = 0; loops < 3; ++loops) {
        SCOPED_TRACE(loops);
        auto maker = run(loops);
        EXPECT_NEAR(reported, 1.0, 1e-9);
        errors[loops] = qv::test::placementRmsPixels(*maker, truth, spec, root);
        if (loops > 0)
            EXPECT_LE(errors[loops], errors[loops - 1] + 0.02);
    }
    EXPECT_LT(errors[2], 0.3);
    std::cout << "RMS placement error (px) after the speed loops " << errors[0] << ", one linear loop "
              << errors[1] << ", two " << errors[2] << std::endl;
}

} // namespace mmscene
} // namespace
