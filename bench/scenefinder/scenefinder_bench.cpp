// Whole-movie scene search on synthetic 576 x 576 display movies of about 20,000 fibres,
// 250, 500 and 1000 frames, at the wizard's settings (mask, erosion 4, downsampled correlation)
// with ESM off and on. Cost per frame should not grow with the movie: compare "frames/s"
// across lengths. One iteration each; the movie of a length is written once.

#include <scenemovie.h>

#include <libtilemerge/zrvscenefinder.h>

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <cmath>
#include <memory>

namespace {

// The movie of the last length asked for; the previous one is removed first.
const QString& benchMovie(int frames)
{
    static std::unique_ptr<QTemporaryDir> s_dir;
    static int s_frames = 0;
    static QString s_path;
    if (frames == s_frames)
        return s_path;
    s_dir.reset();
    s_dir.reset(new QTemporaryDir);
    qv::test::SceneMovieSpec spec;
    spec.width = spec.height = 576;
    spec.fovx = spec.fovy = 600.0f;
    spec.pitch = 3.87;
    const double sx = double(spec.fovx) / spec.width, sy = double(spec.fovy) / spec.height;
    spec.frames.resize(static_cast<std::size_t>(frames));
    // A slow wandering pan of up to 5 pixels a frame; every hundredth frame dark.
    for (int k = 1; k < frames; ++k) {
        spec.frames[k].tx = spec.frames[k - 1].tx + 5.0 * std::cos(k / 40.0) * sx;
        spec.frames[k].ty = spec.frames[k - 1].ty + 4.0 * std::sin(k / 55.0) * sy;
        spec.frames[k].dark = k % 100 == 99;
    }
    s_path = qv::test::writeSceneMovie(spec, s_dir->filePath(QStringLiteral("scene.mov"))).path;
    s_frames = frames;
    return s_path;
}

void BM_FindScenes(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    const bool esm = state.range(1) != 0;
    const QString& path = benchMovie(frames);
    std::size_t scenes = 0;
    for (auto _ : state) {
        qv::SceneFinder<short> finder(path);
        finder.UseMaskOn();
        finder.SetMaskingErosionRadius(4.0);
        finder.UseDownsampleNormXCorr2On();
        if (esm)
            finder.UseESMOn();
        else
            finder.UseESMOff();
        finder.FindScenes(nullptr);
        scenes = finder.GetSortedScenesVect().size();
    }
    state.counters["scenes"] = static_cast<double>(scenes);
    state.counters["frames/s"] = benchmark::Counter(double(frames) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FindScenes)
    ->ArgNames({"frames", "esm"})
    ->ArgsProduct({{250, 500, 1000}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
