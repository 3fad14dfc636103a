// Whole mosaic pipeline on synthetic 500-frame movies of 512 x 512 frames with about 20,000
// fibres (eroded mask on): crossing loops, and a serpentine of rows overlapping by 40 % with a
// return between earlier rows, both with raw-looking fibre shading; both again with flat fibres,
// and with the small residual shading of a calibrated display movie. With the task manager's own number of
// tasks, at the wizard's two settings: preview (1 speed-update loop, no linear and no
// free-form loop) and quality (2 speed loops; its 10 free-form loops are left out, they do not
// move the rigid placements measured here): frames per second, RMS placement error against the
// truth in pixels (root frame as reference), processor time per frame of all tasks and the
// time of each stage. After every step of the pipeline it prints to standard error the step's time, the RMS error and, for the
// averaging steps, the temporal and spatial (non-consecutive) pairs found and used (confidence
// above 0; full weight: 0.7 and above). Beside it, one coarse-to-fine ESM translation
// registration of two of its frames on one thread, the reference cost of one temporal pair,
// and the error of the speed-deformed pair registration by the time gap between its frames.

#include "mosaicmakerpipelinetestutil.h"

#include <scenemovie.h>

#include <libimagecore/MultiResolutionESM2DTranslationRegistration.h>
#include <libtilemerge/zrvPRigid2D.h>
#include <libimagecore/threadingguards.h>
#include <libutilkit/progressreporter.h>
#include <libutilkit/simpletaskmanager.h>

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <sys/resource.h>

#include <boost/range/iterator_range.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kFrames = 500;
const double kPi = 3.141592653589793;

// A scene along position(k) (physical units), the angle turning slowly (amplitude angleMax),
// each frame's scan speed that of its motion. Raw fibres keep the gain and offset spread of the
// movie helper (gains within 10 %, offsets within 20: an uncalibrated fixed pattern); calibrated
// ones the residual a calibration leaves (2 %, 4); flat ones none.
enum class Shading
{
    Raw,
    Calibrated,
    Flat
};

template <class Position>
qv::test::SceneMovieSpec benchScene(Position position, double angleMax, Shading shading)
{
    qv::test::SceneMovieSpec spec;
    spec.width = spec.height = 512;
    spec.fovx = spec.fovy = 480.0f;
    spec.pitch = 3.43; // about 20,000 fibres in the inscribed disc
    spec.minWavelength = 40.0;
    spec.maxWavelength = 160.0;
    if (shading != Shading::Raw) {
        const double gain = shading == Shading::Calibrated ? 0.02 : 0.0;
        const double offset = shading == Shading::Calibrated ? 4.0 : 0.0;
        spec.gainMin = 1.0 - gain;
        spec.gainMax = 1.0 + gain;
        spec.offsetMin = -offset;
        spec.offsetMax = offset;
    }
    spec.frames = qv::test::pathMotions(spec, kFrames, position,
                                        [&](double k) { return angleMax * std::sin(2.0 * kPi * k / 250.0); });
    return spec;
}

// Loops of radius 120 travelled in 100 frames (about 8 pixels per frame), drifting by 60 per
// loop so that later loops cross earlier ones; angles within 0.1 radians.
qv::test::SceneMovieSpec loopScene(Shading shading)
{
    return benchScene([](double k, double& x, double& y) { qv::test::loopPosition(120.0, 100.0, 60.0, k, x, y); },
                      0.1, shading);
}

// Serpentine over three rows 288 apart (40 % overlap of the 480 field), then a return along
// a row halfway between the first two; about 8.4 per frame, angles within 10 degrees.
qv::test::SceneMovieSpec serpentineScene(Shading shading)
{
    return benchScene([](double k, double& x, double& y) { qv::test::serpentinePosition(480.0, kFrames, k, x, y); },
                      10.0 * kPi / 180.0, shading);
}

// Processor seconds of every thread of the process so far.
double processCpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

struct Scene
{
    QTemporaryDir dir;
    qv::test::SceneMovieSpec spec;
    qv::test::SceneMovieTruth truth;
    explicit Scene(const qv::test::SceneMovieSpec& sceneSpec) : spec(sceneSpec)
    {
        const auto t0 = std::chrono::steady_clock::now();
        truth = qv::test::writeSceneMovie(spec, dir.filePath(QStringLiteral("scene.mov")));
        const auto t1 = std::chrono::steady_clock::now();
        std::cerr << "scene movie written in " << std::chrono::duration<double>(t1 - t0).count() << " s" << std::endl;
    }
};

// 0: loops, 1: serpentine, of raw fibres; 2 and 3: the same of flat fibres; 4 and 5: the same
// of calibrated fibres.
Scene& scene(int which = 0)
{
    switch (which) {
    case 1: {
        static Scene serpentine(serpentineScene(Shading::Raw));
        return serpentine;
    }
    case 2: {
        static Scene flat(loopScene(Shading::Flat));
        return flat;
    }
    case 3: {
        static Scene flatSerpentine(serpentineScene(Shading::Flat));
        return flatSerpentine;
    }
    case 4: {
        static Scene calibrated(loopScene(Shading::Calibrated));
        return calibrated;
    }
    case 5: {
        static Scene calibratedSerpentine(serpentineScene(Shading::Calibrated));
        return calibratedSerpentine;
    }
    default: {
        static Scene loops(loopScene(Shading::Raw));
        return loops;
    }
    }
}

// Prints the placement error and the pairs of the averaging after each step of the pipeline.
class StepProbe : public qv::test::PipelineProbe
{
public:
    StepProbe(const Scene& s, const char* label)
        : qv::test::PipelineProbe(s.truth.path, QStringLiteral("out"), QString::fromLatin1(label)), _scene(s),
          _label(label)
    {
    }

protected:
    void _stepDone(const char* step, std::uint32_t loop, const MeanRigid2DTransformsType* averaging) override
    {
        const unsigned root = unsigned(_scene.spec.frames.size() / 2);
        const auto now = std::chrono::steady_clock::now();
        const double cpu = processCpuSeconds();
        std::cerr << _label << " " << step << " " << loop << " (" << std::chrono::duration<double>(now - _last).count()
                  << " s, processor " << cpu - _lastCpu << " s): rms "
                  << qv::test::placementRmsPixels(*this, _scene.truth, _scene.spec, root) << " px (centres "
                  << qv::test::placementRmsPixels(*this, _scene.truth, _scene.spec, root, 1) << ")";
        if (averaging) {
            const auto& g = averaging->GetRegistrationGraph();
            std::size_t k = 0, found = 0, used = 0, full = 0;
            for (auto e : boost::make_iterator_range(boost::edges(g))) {
                const double c = g[e].confidence;
                if (std::string(step) == "temporal" || k >= _temporalEdges) {
                    ++found;
                    used += c > 0.0 ? 1 : 0;
                    full += c >= 0.7 ? 1 : 0;
                }
                ++k;
            }
            if (std::string(step) == "temporal")
                _temporalEdges = k;
            std::cerr << "; " << (std::string(step) == "temporal" ? "temporal" : "spatial") << " pairs found "
                      << found << ", used " << used << ", full weight " << full;
        }
        std::cerr << std::endl;
        _last = std::chrono::steady_clock::now();
        _lastCpu = processCpuSeconds();
    }

private:
    const Scene& _scene;
    const char* _label;
    std::size_t _temporalEdges = 0;
    std::chrono::steady_clock::time_point _last = std::chrono::steady_clock::now();
    double _lastCpu = processCpuSeconds();
};

// One run per iteration; range(0) is the number of speed-update loops (1 preview, 2 quality),
// range(1) the scene (0 loops, 1 serpentine, 2 and 3 the same of flat fibres, 4 and 5 of
// calibrated fibres).
// Stage ends are read from the progress: with T = 1 + 5 + 11 S the initialisation ends at 1/T
// and the translation stage at 6/T; the speed-update loops and the free-form set-up take the
// rest, the set-up's share timed by running it once more.
void BM_Mosaic(benchmark::State& state)
{
    Scene& s = scene(int(state.range(1)));
    const unsigned loops = unsigned(state.range(0));
    std::srand(1);
    double rms = 0.0, rmsCentre = 0.0;
    double stageSeconds[4] = {0.0, 0.0, 0.0, 0.0};
    unsigned tasks = 0;
    double coreSeconds = 0.0;
    double setUpPeakMiB = 0.0;
    for (auto _ : state) {
        static const char* const labels[6][2] = {{"preview", "quality"},
                                                 {"serpentine preview", "serpentine quality"},
                                                 {"unshaded preview", "unshaded quality"},
                                                 {"unshaded serpentine preview", "unshaded serpentine quality"},
                                                 {"calibrated preview", "calibrated quality"},
                                                 {"calibrated serpentine preview", "calibrated serpentine quality"}};
        StepProbe maker(s, labels[state.range(1)][loops == 1 ? 0 : 1]);
        maker.SetVerbosity(0);
        maker.SetNumberOfSpeedUpdates(loops);
        maker.SetNumberOfFrameToMosaicLinearRegistrationLoops(0);
        maker.SetNumberOfFrameToMosaicFreeFormRegistrationLoops(0);
        maker.ComputeAndUseMask();
        tasks = unsigned(maker.GetTaskManager()->threadLimit());

        const double T = 1.0 + 5.0 + 11.0 * double(loops);
        const double ends[2] = {1.0 / T, 6.0 / T};
        std::mutex mutex;
        double done = 0.0;
        int stage = 0;
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = processCpuSeconds();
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
        coreSeconds = processCpuSeconds() - cpuStart;
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        rms = qv::test::placementRmsPixels(maker, s.truth, s.spec, unsigned(kFrames / 2));
        rmsCentre = qv::test::placementRmsPixels(maker, s.truth, s.spec, unsigned(kFrames / 2), 1);
        const auto setUp = std::chrono::steady_clock::now();
        setUpPeakMiB = qv::test::heapPeakBytes([&]() { maker.InitFreeFormTransformations(); }) / (1024.0 * 1024.0);
        stageSeconds[3] = std::chrono::duration<double>(std::chrono::steady_clock::now() - setUp).count();
        stageSeconds[2] = std::chrono::duration<double>(end - last).count() - stageSeconds[3];
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(kFrames) * double(state.iterations()),
                                                        benchmark::Counter::kIsRate);
    // Processor time of all tasks per frame: compare with BM_PairESMOneThread.
    state.counters["core_ms_per_frame"] = 1000.0 * coreSeconds / double(kFrames);
    state.counters["rms_px"] = rms;
    state.counters["rms_centre_px"] = rmsCentre; // frame centres only: the scan speeds left out
    state.counters["tasks"] = tasks;
    state.counters["cores"] = double(std::thread::hardware_concurrency());
    state.counters["init_s"] = stageSeconds[0];
    state.counters["translation_s"] = stageSeconds[1];
    state.counters["speed_loops_s"] = stageSeconds[2];
    state.counters["freeform_setup_s"] = stageSeconds[3];
    // Heap the free-form set-up took at its peak, beyond what the process held before it.
    state.counters["freeform_setup_peak_mib"] = setUpPeakMiB;
}
BENCHMARK(BM_Mosaic)
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({1, 2})
    ->Args({2, 2})
    ->Args({1, 3})
    ->Args({2, 3})
    ->Args({1, 4})
    ->Args({2, 4})
    ->Args({1, 5})
    ->Args({2, 5})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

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

namespace {

// Error of one speed-deformed pair registration (the speed-update stage's) started from the
// true placements and speeds, against the true relative placement, for frames 1, 2 and 60
// apart (20 pairs each, one thread): RMS in pixels and degrees printed to standard error.
// range(0) is the scene of BM_Mosaic: the fixed shading of the fibres (scene 0) misleads the
// nearly pure translations of close frames, whose fibres all sample the moving frame at one
// phase of its fibre lattice; unshaded fibres (scene 2) show the pair error of the texture.
void BM_SpeedDeformedPairErrorByGap(benchmark::State& state)
{
    Scene& s = scene(int(state.range(0)));
    qv::ITKThreadingGuard itk(1);
    qv::test::PipelineProbe maker(s.truth.path, QStringLiteral("out"), QString());
    maker.SetVerbosity(0);
    maker.ComputeAndUseMask();
    maker.Initialize(qv::ProgressReporter());
    qv::test::setPlacements(maker, s.truth, s.spec);
    const auto truth = maker.m_GlobalLinearParameters;
    for (auto _ : state) {
        for (unsigned gap : {1u, 2u, 60u}) {
            double sum = 0.0, sumAngle = 0.0;
            unsigned n = 0;
            for (unsigned k = 100; k < 120; ++k, ++n) {
                const auto r = maker.PairRegSpeedDeformed(k, k + gap, qv::ProgressReporter());
                boost::numeric::ublas::c_vector<double, 3> inv, t;
                qv::s_InverseRigid_b(truth[k + gap], inv);
                qv::s_ComposeRigid(inv, truth[k], t);
                const double ex = (r.rigidParameters(1) - t(1)) / maker.m_InputSpacing[0];
                const double ey = (r.rigidParameters(2) - t(2)) / maker.m_InputSpacing[1];
                sum += ex * ex + ey * ey;
                sumAngle += (r.rigidParameters(0) - t(0)) * (r.rigidParameters(0) - t(0));
            }
            std::cerr << "scene " << state.range(0) << ": speed-deformed pairs " << gap << " frames apart: RMS error " << std::sqrt(sum / n)
                      << " px, angle " << std::sqrt(sumAngle / n) * 180.0 / kPi << " degrees" << std::endl;
        }
    }
}
BENCHMARK(BM_SpeedDeformedPairErrorByGap)->Arg(0)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
