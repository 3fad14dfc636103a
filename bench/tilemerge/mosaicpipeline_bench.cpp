// Whole mosaic pipeline with the preview settings (one speed-update loop, no linear and no
// free-form loop) on a synthetic 500-frame movie of 512 x 512 frames with about 20,000 fibres
// (eroded mask on), with the task manager's own number of tasks: frames per second, RMS
// placement error against the truth in pixels (root frame as reference) and the time of each
// stage. Beside it, one coarse-to-fine ESM translation registration of two of its frames on
// one thread, the reference cost of one temporal pair.

#include "mosaicmakerpipelinetestutil.h"

#include <scenemovie.h>

#include <libimagecore/MultiResolutionESM2DTranslationRegistration.h>
#include <libimagecore/threadingguards.h>
#include <libutilkit/progressreporter.h>
#include <libutilkit/simpletaskmanager.h>

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kFrames = 500;
const double kPi = 3.141592653589793;

// Loops of radius 120 travelled in 100 frames (about 8 pixels per frame), each loop shifted
// by 60 so that later loops cross earlier ones; the angle turns slowly and the scan speed of
// every frame matches its motion.
qv::test::SceneMovieSpec benchScene()
{
    qv::test::SceneMovieSpec spec;
    spec.width = spec.height = 512;
    spec.fovx = spec.fovy = 480.0f;
    spec.pitch = 3.43; // about 20,000 fibres in the inscribed disc
    spec.minWavelength = 40.0;
    spec.maxWavelength = 160.0;
    const double radius = 120.0, d = 480.0 * 0.085 / 0.080;
    auto position = [&](double k, double& x, double& y) {
        const double phi = 2.0 * kPi * k / 100.0;
        x = radius * std::sin(phi) + 60.0 * std::floor(k / 100.0);
        y = radius * (1.0 - std::cos(phi));
    };
    for (int k = 0; k < kFrames; ++k) {
        qv::test::SceneFrameMotion m;
        position(k, m.tx, m.ty);
        m.angle = 0.1 * std::sin(2.0 * kPi * k / 250.0);
        double nx, ny, px, py;
        position(k + 1, nx, ny);
        position(k - 1, px, py);
        const double c = std::cos(m.angle), s = std::sin(m.angle);
        const double mx = 0.5 * (c * (nx - px) + s * (ny - py)), my = 0.5 * (-s * (nx - px) + c * (ny - py));
        m.vx = mx / (d - my);
        m.vy = my / (d - my);
        spec.frames.push_back(m);
    }
    return spec;
}

struct Scene
{
    QTemporaryDir dir;
    qv::test::SceneMovieSpec spec;
    qv::test::SceneMovieTruth truth;
    Scene() : spec(benchScene())
    {
        const auto t0 = std::chrono::steady_clock::now();
        truth = qv::test::writeSceneMovie(spec, dir.filePath(QStringLiteral("scene.mov")));
        const auto t1 = std::chrono::steady_clock::now();
        std::cerr << "scene movie written in " << std::chrono::duration<double>(t1 - t0).count() << " s" << std::endl;
    }
};

Scene& scene()
{
    static Scene s;
    return s;
}

// One preview run per iteration. Stage ends are read from the progress: with T = 1 + 5 + 11
// the initialisation ends at 1/T and the translation stage at 6/T; the speed-update loop and
// the free-form set-up take the rest, the set-up's share timed by running it once more.
void BM_PreviewMosaic(benchmark::State& state)
{
    Scene& s = scene();
    std::srand(1);
    double rms = 0.0, rmsCentre = 0.0;
    double stageSeconds[4] = {0.0, 0.0, 0.0, 0.0};
    unsigned tasks = 0;
    for (auto _ : state) {
        qv::test::PipelineProbe maker(s.truth.path, QStringLiteral("out"), QStringLiteral("preview"));
        maker.SetVerbosity(0);
        maker.SetNumberOfSpeedUpdates(1);
        maker.SetNumberOfFrameToMosaicLinearRegistrationLoops(0);
        maker.SetNumberOfFrameToMosaicFreeFormRegistrationLoops(0);
        maker.ComputeAndUseMask();
        tasks = unsigned(maker.GetTaskManager()->threadLimit());

        const double T = 17.0;
        const double ends[2] = {1.0 / T, 6.0 / T};
        std::mutex mutex;
        double done = 0.0;
        int stage = 0;
        const auto start = std::chrono::steady_clock::now();
        auto last = start;
        qv::ProgressReporter reporter(
            [&](double v) {
                std::lock_guard<std::mutex> lock(mutex);
                done += v;
                while (stage < 2 && done >= ends[stage] - 1e-9) {
                    const auto now = std::chrono::steady_clock::now();
                    stageSeconds[stage] = std::chrono::duration<double>(now - last).count();
                    last = now;
                    ++stage;
                }
            },
            1.0);
        maker.ComputeMosaic(&reporter);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        rms = qv::test::placementRmsPixels(maker, s.truth, s.spec, unsigned(kFrames / 2));
        rmsCentre = qv::test::placementRmsPixels(maker, s.truth, s.spec, unsigned(kFrames / 2), 1);
        const auto setUp = std::chrono::steady_clock::now();
        maker.InitFreeFormTransformations();
        stageSeconds[3] = std::chrono::duration<double>(std::chrono::steady_clock::now() - setUp).count();
        stageSeconds[2] = std::chrono::duration<double>(end - last).count() - stageSeconds[3];
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(kFrames) * double(state.iterations()),
                                                        benchmark::Counter::kIsRate);
    state.counters["rms_px"] = rms;
    state.counters["rms_centre_px"] = rmsCentre; // frame centres only: the scan speeds left out
    state.counters["tasks"] = tasks;
    state.counters["cores"] = double(std::thread::hardware_concurrency());
    state.counters["init_s"] = stageSeconds[0];
    state.counters["translation_s"] = stageSeconds[1];
    state.counters["speed_loop_s"] = stageSeconds[2];
    state.counters["freeform_setup_s"] = stageSeconds[3];
}
BENCHMARK(BM_PreviewMosaic)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// One coarse-to-fine ESM translation registration (squared normalised correlation) of two
// consecutive frames of the same movie, one thread.
void BM_PairESMOneThread(benchmark::State& state)
{
    typedef qv::MultiResolutionESM2DTranslationRegistration<float, unsigned char, double> Registration;
    Scene& s = scene();
    qv::ITKThreadingGuard itk(1);
    qv::FFTThreadingGuard fft(1);
    qv::test::PipelineProbe maker(s.truth.path, QStringLiteral("out"), QString());
    maker.SetVerbosity(0);
    maker.Initialize(qv::ProgressReporter());
    auto a = maker.GetUsedInputVectorFrame(100);
    auto b = maker.GetUsedInputVectorFrame(101);
    Registration::ContinuousIndexType origin;
    origin.Fill(0.0);
    for (auto _ : state) {
        Registration reg;
        reg.setVerbosityLevel(0);
        reg.setSimilarityMetricType(Registration::InputRegistratorType::NCC2);
        reg.setFixedImage(a->GetInterpolation());
        reg.setMovingImage(b->GetInterpolation());
        reg.registerImages(origin);
        benchmark::DoNotOptimize(reg.getSimilarityMetric());
    }
}
BENCHMARK(BM_PairESMOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
