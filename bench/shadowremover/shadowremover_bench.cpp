// Shadow remover on a synthetic 576 x 576 display movie of about 20,000 fibres and 500 frames
// with a per-fibre shading: the statistics pass (two zones, selection) beside a reference that
// reads every frame once and fully sorts each fibre's samples, and the corrected-movie writer.

#include <scenemovie.h>

#include <libimagecore/itkimagereader.h>
#include <libtilemerge/zrvshadowremover.h>

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

namespace {

// Times three jobs on one synthetic movie: the remover's temporal statistics, a sorting reference
// for them, and the writing of the corrected movie. The movie is rendered into a temporary
// directory by the first benchmark that asks for it and is then shared. Each benchmark opens it
// outside its timed loop, and the writer also computes the statistics there, before its first
// write.
constexpr int kFrames = 500;

struct Movie
{
    // Owns the directory that holds the movie, so truth.path stays valid only while this object
    // lives; the static in movie() keeps it until the program exits.
    QTemporaryDir dir;
    qv::test::SceneMovieTruth truth;
    Movie()
    {
        qv::test::SceneMovieSpec spec;
        spec.width = spec.height = 576;
        spec.fovx = spec.fovy = 600.0f;
        spec.pitch = 3.87; // about 20,000 fibres in the inscribed disc
        spec.waves = 4;
        spec.offsetMin = -200.0;
        spec.offsetMax = 200.0;
        // Field units per pixel, 600 / 576 = 1.0417, so the 3 pixels passed to sceneTranslations
        // below become 3.125 units.
        const double sx = double(spec.fovx) / spec.width, sy = double(spec.fovy) / spec.height;
        spec.frames = qv::test::sceneTranslations(kFrames, 3 * sx, 2 * sy);
        truth = qv::test::writeSceneMovie(spec, dir.filePath(QStringLiteral("scene.mov")));
    }
};

const Movie& movie()
{
    static const Movie m;
    return m;
}

// Makes m_FibOffsets public, so that the reference can sample the very pixels the remover uses.
class Remover : public qv::ShadowRemover<short>
{
public:
    using ShadowRemover::m_FibOffsets;
    using ShadowRemover::ShadowRemover;
};

void BM_StatisticsPass(benchmark::State& state)
{
    Remover r(movie().truth.path);
    for (auto _ : state)
        benchmark::DoNotOptimize(r.ComputeTemporalMedianAndRobustMin(nullptr));
    state.counters["fibres"] = double(r.m_FibOffsets.size());
    state.counters["frames/s"] = benchmark::Counter(double(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StatisticsPass)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

// Reference: one read per frame, every fibre's samples kept and fully sorted.
void BM_StatisticsSortReference(benchmark::State& state)
{
    Remover r(movie().truth.path);
    qv::ItkImageReader<float, double> reader(movie().truth.path);
    const auto& offsets = r.m_FibOffsets;
    // Indexed by fibre, then frame: each frame is read once and scattered over all the fibres'
    // rows.
    std::vector<std::vector<short>> samples(offsets.size(), std::vector<short>(kFrames));
    float sink = 0;
    for (auto _ : state) {
        for (int k = 0; k < kFrames; ++k) {
            const void* data = nullptr;
            reader.getFrame(data, unsigned(k));
            const short* pix = static_cast<const short*>(data);
            for (std::size_t j = 0; j < offsets.size(); ++j)
                samples[j][std::size_t(k)] = pix[offsets[j]];
        }
        std::vector<float> medians, minima;
        for (auto& s : samples) {
            // Sorting a copy leaves the samples in frame order. With 500 frames the median is
            // entry 250 and the robust minimum entry 5, which passes over the five lowest samples.
            std::vector<short> sorted(s);
            std::sort(sorted.begin(), sorted.end());
            medians.push_back(sorted[kFrames / 2]);
            minima.push_back(sorted[kFrames / 100]);
        }
        std::sort(medians.begin(), medians.end());
        std::sort(minima.begin(), minima.end());
        // Takes the median of the medians and the lower tenth of the minima; with 20,000 fibres
        // these are entries 10,000 and 2,000. Adding to sink keeps the sorts from being optimised
        // away.
        sink += medians[medians.size() / 2] + minima[minima.size() / 10];
    }
    benchmark::DoNotOptimize(sink);
    state.counters["frames/s"] = benchmark::Counter(double(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StatisticsSortReference)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

void BM_WriteShadowRemovedMovie(benchmark::State& state)
{
    Remover r(movie().truth.path);
    r.ComputeTemporalMedianAndRobustMin(nullptr);
    const QString out = movie().dir.filePath(QStringLiteral("corrected.mov"));
    for (auto _ : state)
        r.WriteShadowRemovedMovie(out, nullptr);
    // Both iterations write to the same path, so one removal is enough.
    QFile::remove(out);
    state.counters["frames/s"] = benchmark::Counter(double(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriteShadowRemovedMovie)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
