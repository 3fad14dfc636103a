// Mosaic output on the synthetic 500-frame movie of the pipeline benchmark (512 x 512 frames,
// about 20,000 fibres, eroded mask on), placed by its true placements and the free-form set-up
// (what the pipeline leaves for the output stage), written once per iteration:
// - both movie files (BothZRV): final mosaic, mosaic file, keyhole movie, growing movie;
// - both videos (OneFrameZRVandBothVideoExports, MPEG-4): final mosaic, mosaic file and video
//   set-up, keyhole video, growing video.
// Each part's seconds are read from the progress callback: the first step ends the final
// mosaic, the second the mosaic file and set-up, then one step per movie frame.

#include "mosaicmakerpipelinetestutil.h"

#include <scenemovie.h>

#include <libmediaout/encoderffmpeg.h>
#include <libutilkit/progressreporter.h>

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <vector>

namespace {

constexpr int kFrames = 500;
const double kPi = 3.141592653589793;

// The scene of the pipeline benchmark: loops of radius 120 travelled in 100 frames, each loop
// shifted by 60, a slowly turning angle and scan speeds that match the motion.
qv::test::SceneMovieSpec benchScene()
{
    qv::test::SceneMovieSpec spec;
    spec.width = spec.height = 512;
    spec.fovx = spec.fovy = 480.0f;
    spec.pitch = 3.43;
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
    std::unique_ptr<qv::test::PipelineProbe> maker;
    Scene() : spec(benchScene())
    {
        truth = qv::test::writeSceneMovie(spec, dir.filePath(QStringLiteral("scene.mov")));
        maker.reset(new qv::test::PipelineProbe(truth.path, dir.filePath(QStringLiteral("out")), QStringLiteral("bench")));
        maker->SetVerbosity(0);
        maker->ComputeAndUseMask();
        maker->Initialize(qv::ProgressReporter());
        qv::test::setPlacements(*maker, truth, spec);
        maker->InitFreeFormTransformations();
    }
};

Scene& scene()
{
    static Scene s;
    return s;
}

void removeOutputs(const QString& folder)
{
    QDir dir(folder);
    for (const QString& f : dir.entryList({QStringLiteral("out_*")}, QDir::Files))
        dir.remove(f);
}

// Seconds of: final mosaic, mosaic file (and video set-up), keyhole part, growing part.
void runOutput(benchmark::State& state, qv::test::PipelineMaker::MosaicOutType type)
{
    Scene& s = scene();
    double parts[4] = {0, 0, 0, 0};
    double bytes = 0;
    for (auto _ : state) {
        removeOutputs(s.dir.path());
        const auto start = std::chrono::steady_clock::now();
        auto last = start;
        std::size_t calls = 0;
        double local[4] = {0, 0, 0, 0};
        auto mark = [&](int part) {
            const auto now = std::chrono::steady_clock::now();
            local[part] += std::chrono::duration<double>(now - last).count();
            last = now;
        };
        {
            qv::ProgressReporter reporter(
                [&](double) {
                    ++calls;
                    mark(calls == 1 ? 0 : calls == 2 ? 1 : calls <= 2 + std::size_t(kFrames) ? 2 : 3);
                },
                1.0);
            QString name;
            s.maker->WriteMosaic(type, name, &reporter);
            mark(3);
            bytes = 0;
            for (const QFileInfo& f : QDir(s.dir.path()).entryInfoList({QStringLiteral("out_*")}, QDir::Files))
                bytes += double(f.size());
        }
        state.SetIterationTime(std::chrono::duration<double>(last - start).count());
        for (int p = 0; p < 4; ++p)
            parts[p] += local[p];
    }
    const double n = double(state.iterations());
    state.counters["mosaic_s"] = parts[0] / n;
    state.counters["file_setup_s"] = parts[1] / n;
    state.counters["keyhole_s"] = parts[2] / n;
    state.counters["growing_s"] = parts[3] / n;
    state.counters["output_MB"] = bytes / 1.0e6;
    removeOutputs(s.dir.path());
}

void BM_WriteMosaicMovieFiles(benchmark::State& state)
{
    runOutput(state, qv::test::PipelineMaker::BothZRV);
}

void BM_WriteMosaicVideos(benchmark::State& state)
{
    scene().maker->SetVideoExportFormat(qv::EncoderFFMpeg::MPEG4);
    runOutput(state, qv::test::PipelineMaker::OneFrameZRVandBothVideoExports);
}

} // namespace

BENCHMARK(BM_WriteMosaicMovieFiles)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_WriteMosaicVideos)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

BENCHMARK_MAIN();
