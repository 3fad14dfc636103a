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
    spec.frames = qv::test::pathMotions(
        spec, 60, [](double k, double& x, double& y) { qv::test::loopPosition(150.0, 48.0, 0.0, k, x, y); },
        [](double k) { return 0.12 * std::sin(2.0 * kPi * k / 60.0); });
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
        if (loops > 0) {
            EXPECT_LE(errors[loops], errors[loops - 1] + 0.02);
        }
    }
    EXPECT_LT(errors[2], 0.3);
    std::cout << "RMS placement error (px) after the speed loops " << errors[0] << ", one linear loop "
              << errors[1] << ", two " << errors[2] << std::endl;
}

// 500 frames of 128 x 128 pixels over 320 x 320 (spacing 2.5, pitch 3.5, a bundle cut by the
// frame edge) on loops of radius 80 travelled in 100 frames (about 5 per frame), drifting by 40
// per loop so that later loops cross earlier ones, turning up to 10 degrees, with the scan
// speeds of the motion. The fibres keep the small gain and offset spread a calibrated movie is
// left with.
SceneMovieSpec longLoopScene()
{
    SceneMovieSpec spec;
    spec.width = spec.height = 128;
    spec.fovx = spec.fovy = 320.0f;
    spec.pitch = 3.5;
    spec.bundleRadius = 70.0;
    spec.minWavelength = 320.0 / 12.0;
    spec.maxWavelength = 320.0 / 3.0;
    spec.gainMin = 0.98;
    spec.gainMax = 1.02;
    spec.offsetMin = -4.0;
    spec.offsetMax = 4.0;
    spec.frames = qv::test::pathMotions(
        spec, 500, [](double k, double& x, double& y) { qv::test::loopPosition(80.0, 100.0, 40.0, k, x, y); },
        [](double k) { return 10.0 * kPi / 180.0 * std::sin(2.0 * kPi * k / 250.0); });
    return spec;
}

// Over 500 frames the chain of temporal pairs drifts; the spatial pairs where the loops cross
// and the global averaging must hold every frame in place, at both of the wizard's settings
// (the quality setting's free-form loops leave the rigid placements alone).
TEST(MosaicMakerScene, LongMovieHoldsItsPlacementsAtBothWizardSettings)
{
    std::srand(17);
    qv::test::WritableFolders folders;
    const SceneMovieSpec spec = longLoopScene();
    const qv::test::SceneMovieTruth truth = qv::test::writeSceneMovie(spec, folders.root() + QStringLiteral("/long.qvm"));
    const unsigned root = unsigned(spec.frames.size()) / 2;

    for (unsigned speedLoops : {1u, 2u}) {
        SCOPED_TRACE(speedLoops);
        PipelineProbe maker(truth.path, QStringLiteral("out"), QString());
        maker.SetVerbosity(0);
        maker.ComputeAndUseMask();
        maker.SetNumberOfSpeedUpdates(speedLoops);
        maker.SetNumberOfFrameToMosaicLinearRegistrationLoops(0);
        maker.SetNumberOfFrameToMosaicFreeFormRegistrationLoops(0);
        maker.ComputeMosaic(nullptr);
        const double error = qv::test::placementRmsPixels(maker, truth, spec, root);
        std::cout << speedLoops << " speed loop(s): RMS placement error " << error << " px" << std::endl;
        EXPECT_LE(error, 0.3);
    }
}

} // namespace mmscene
} // namespace
