// Scene finder base on a synthetic 576 x 576 display movie of about 20,000 fibres: the frame
// statistics (frames/s) beside a sort-based reference, and the link metrics of one frame pair
// (ns per overlap pixel) beside a reference that walks each region on its own.

#include <scenemovie.h>

#include <libimagecore/itkimagereader.h>
#include <libtilemerge/zrvscenefinderbase.h>

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kFrames = 20;
// The movie is written with this shift per frame, and the link benchmarks pass the same numbers as
// the displacement to measure, so both uses must change together.
constexpr int kTx = 5, kTy = -3;

struct Movie
{
    // Holds the written movie. QTemporaryDir deletes the directory in its destructor, so
    // truth.path is good as long as this object lives.
    QTemporaryDir dir;
    qv::test::SceneMovieTruth truth;
    Movie()
    {
        qv::test::SceneMovieSpec spec;
        spec.width = spec.height = 576;
        spec.fovx = spec.fovy = 600.0f;
        spec.pitch = 3.87; // about 20,000 fibres in the inscribed disc
        // Converts the pixel shift to field-of-view units: 600 / 576 is about 1.042 per pixel, so
        // 5 pixels become about 5.21.
        const double sx = double(spec.fovx) / spec.width, sy = double(spec.fovy) / spec.height;
        spec.frames = qv::test::sceneTranslations(kFrames, kTx * sx, kTy * sy);
        truth = qv::test::writeSceneMovie(spec, dir.filePath(QStringLiteral("scene.mov")));
    }
};

const Movie& movie()
{
    // Built on the first call and then shared. The benchmarks call movie() ahead of their timing
    // loops, so writing the movie is never timed.
    static const Movie m;
    return m;
}

class Finder : public qv::SceneFinderBase<short>
{
public:
    using SceneFinderBase::m_GlobalMovieProps;
    using SceneFinderBase::SceneFinderBase;
};

void BM_FrameStatistics(benchmark::State& state)
{
    Finder f(movie().truth.path);
    // Run once before timing: the loop then measures the per-frame statistics alone, and the fibre
    // count read below is already filled in.
    f.ComputeGlobalMovieProperties();
    for (auto _ : state)
        f.ComputeFramesProperties(0, kFrames, nullptr);
    state.counters["fibres"] = f.m_GlobalMovieProps.nbFibers;
    // kIsRate divides by the elapsed time: 10 iterations of 20 frames in 2 s give 100 frames/s.
    state.counters["frames/s"] = benchmark::Counter(double(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameStatistics)->Unit(benchmark::kMillisecond);

// Reference: the same medians and MADs by full sorts.
void BM_FrameStatisticsSortReference(benchmark::State& state)
{
    Finder f(movie().truth.path);
    f.ComputeGlobalMovieProperties();
    qv::ItkImageReader<short, double> reader(movie().truth.path);
    const auto& offsets = f.m_GlobalMovieProps.fibOffsets;
    // Allocated once and overwritten in full for every frame, so the order left behind by the
    // sorts does not matter.
    std::vector<double> v(offsets.size());
    double sink = 0;
    for (auto _ : state) {
        for (unsigned t = 0; t < kFrames; ++t) {
            const void* data = nullptr;
            reader.getFrame(data, t);
            // getFrame hands the pixels out through an untyped pointer; the cast has to match the
            // short pixel type of the reader.
            const short* pix = static_cast<const short*>(data);
            for (std::size_t k = 0; k < offsets.size(); ++k)
                v[k] = pix[offsets[k]];
            std::sort(v.begin(), v.end());
            // Takes the upper of the two middle values when the count is even, and needs at least
            // one fibre. For 1, 2, 3, 4 the median is 3; the deviations 2, 1, 0, 1 sort to 0, 1,
            // 1, 2 and give a MAD of 1.
            const double med = v[v.size() / 2];
            for (double& x : v)
                x = std::fabs(x - med);
            std::sort(v.begin(), v.end());
            sink += med + v[v.size() / 2];
        }
    }
    // Using the sum of all results keeps the compiler from dropping the sorts as dead work.
    benchmark::DoNotOptimize(sink);
    state.counters["frames/s"] = benchmark::Counter(double(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameStatisticsSortReference)->Unit(benchmark::kMillisecond);

// Shared body of the masked and unmasked runs. The mask is switched off before the global
// properties are computed, so that they are computed under the chosen setting.
void linkInfo(benchmark::State& state, bool useMask)
{
    Finder f(movie().truth.path);
    if (!useMask)
        f.UseMaskOff();
    f.ComputeGlobalMovieProperties();
    qv::ItkImageReader<short, double> reader(movie().truth.path);
    Finder::ImageType::Pointer a, b;
    // Frames 1 and 2 are neighbours, so they lie one step of (kTx, kTy) apart, which is the
    // displacement put into lp below.
    reader.getITKFrame(a, 1, reader.RasterCoordinatesUnitSpacing);
    reader.getITKFrame(b, 2, reader.RasterCoordinatesUnitSpacing);
    Finder::LinkProps lp;
    lp.tx = kTx;
    lp.ty = kTy;
    for (auto _ : state) {
        f.ComputeLinkInfoFromReg(a, b, lp);
        benchmark::DoNotOptimize(lp.mseosFsM);
    }
    // 571 x 573 = 327,183 pixels. The masked run is divided by this full rectangle too, so the two
    // figures share one scale.
    const double overlap = double(576 - std::abs(kTx)) * (576 - std::abs(kTy));
    // With kInvert the counter becomes time divided by value, and the factor 1e-9 turns seconds
    // into nanoseconds. 1000 iterations in 0.327 s come out at about 1 ns per pixel.
    state.counters["ns/overlap px"] = benchmark::Counter(overlap * state.iterations() * 1e-9,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LinkInfoMasked(benchmark::State& state) { linkInfo(state, true); }
BENCHMARK(BM_LinkInfoMasked)->Unit(benchmark::kMicrosecond);
void BM_LinkInfoUnmasked(benchmark::State& state) { linkInfo(state, false); }
BENCHMARK(BM_LinkInfoUnmasked)->Unit(benchmark::kMicrosecond);

// Reference: whole overlap and both halves each in two passes of their own, by index.
void BM_LinkInfoPerRegionReference(benchmark::State& state)
{
    qv::ItkImageReader<short, double> reader(movie().truth.path);
    Finder::ImageType::Pointer a, b;
    reader.getITKFrame(a, 1, reader.RasterCoordinatesUnitSpacing);
    reader.getITKFrame(b, 2, reader.RasterCoordinatesUnitSpacing);
    const int W = 576, H = 576, ow = W - std::abs(kTx), oh = H - std::abs(kTy);
    // Start of the overlap in each frame, never negative. For the shift (5, -3) this gives fx = 5,
    // fy = 0, tx = 0, ty = 3: overlap pixel (x, y) is (x + 5, y) in the first frame and (x, y + 3)
    // in the second.
    const int fx = std::max(kTx, 0), fy = std::max(kTy, 0), tx = std::max(-kTx, 0), ty = std::max(-kTy, 0);
    const short* fa = a->GetBufferPointer();
    const short* fb = b->GetBufferPointer();
    // Mean squared difference over the product of the standard deviations, for rows r0 up to but
    // not including r1. The means need a full pass before the squares can be summed. The values 0,
    // 2 against 1, 3 give 1 / sqrt(1 * 1) = 1. The rows must not be empty, and neither frame may
    // be constant there.
    const auto region = [&](int r0, int r1) {
        double sf = 0, st = 0;
        long n = 0;
        for (int y = r0; y < r1; ++y)
            for (int x = 0; x < ow; ++x) {
                sf += fa[(fy + y) * W + fx + x];
                st += fb[(ty + y) * W + tx + x];
                ++n;
            }
        const double mf = sf / n, mt = st / n;
        double qf = 0, qt = 0, d = 0;
        for (int y = r0; y < r1; ++y)
            for (int x = 0; x < ow; ++x) {
                const double f = fa[(fy + y) * W + fx + x], t = fb[(ty + y) * W + tx + x];
                qf += (f - mf) * (f - mf);
                qt += (t - mt) * (t - mt);
                d += (f - t) * (f - t);
            }
        return (d / n) / std::sqrt((qt / n) * (qf / n));
    };
    for (auto _ : state) {
        benchmark::DoNotOptimize(region(0, oh));
        // oh is 573, so oh / 2 is 286: the halves are rows 0 to 285 and 286 to 572, the odd row
        // going to the second. With the full region above, every overlap pixel is visited four
        // times per iteration but counted once in the figure.
        benchmark::DoNotOptimize(region(0, oh / 2));
        benchmark::DoNotOptimize(region(oh / 2, oh));
    }
    state.counters["ns/overlap px"] = benchmark::Counter(double(ow) * oh * state.iterations() * 1e-9,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LinkInfoPerRegionReference)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
