// Registration of two 512 x 512 textured frames shifted by (12.3, -7.6) pixels: time per
// registration and error of the result, coarse to fine (default levels) and, as the simplest
// reference, one full-resolution dog-leg registration from the same start.
// A sequence of 8 frame pairs with known sub-pixel shifts, registered coarse to fine with one
// reused object (new images set on it for each pair) and with a fresh object per pair: time per
// pair, largest error, how far the reused object's results are from the fresh ones, and page
// faults per pair (where first touches are costly, as in a loaded virtual machine, they make
// much of the time).

#include <libimagecore/ESM2DTranslationRegistration.h>
#include <libimagecore/MultiResolutionESM2DTranslationRegistration.h>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const double kShiftX = 12.3;
const double kShiftY = -7.6;
const unsigned int kSize = 512;

typedef qv::MultiResolutionESM2DTranslationRegistration<float, unsigned char, double> MultiReg;
typedef qv::ESM2DTranslationRegistration<float, unsigned char, double> SingleReg;
typedef MultiReg::InputImageType ImageType;
typedef MultiReg::ContinuousIndexType CI;

// Band-limited texture, translated by (sx, sy).
double texture(double x, double y, double sx, double sy)
{
    const double u = x - sx;
    const double v = y - sy;
    return 1000.0 + 180.0 * std::sin(0.071 * u + 0.3) * std::cos(0.053 * v) + 120.0 * std::sin(0.029 * u - 0.047 * v) +
           90.0 * std::cos(0.11 * v + 0.061 * u) + 60.0 * std::sin(0.17 * u + 1.0) * std::sin(0.13 * v + 2.0) +
           40.0 * std::sin(0.31 * u + 0.23 * v);
}

ImageType::Pointer frame(double sx, double sy)
{
    ImageType::Pointer im = ImageType::New();
    ImageType::RegionType region;
    region.SetSize(0, kSize);
    region.SetSize(1, kSize);
    im->SetRegions(region);
    im->Allocate();
    float* p = im->GetBufferPointer();
    for (unsigned int y = 0; y < kSize; ++y)
        for (unsigned int x = 0; x < kSize; ++x)
            *p++ = static_cast<float>(texture(x, y, sx, sy));
    return im;
}

struct Frames
{
    ImageType::Pointer fixed = frame(0.0, 0.0);
    ImageType::Pointer moving = frame(kShiftX, kShiftY);
};

const Frames& frames()
{
    static const Frames f;
    return f;
}

void reportError(benchmark::State& state, const CI& t)
{
    state.counters["err_x"] = t[0] - kShiftX;
    state.counters["err_y"] = t[1] - kShiftY;
    state.counters["err_px"] = std::hypot(t[0] - kShiftX, t[1] - kShiftY);
}

CI origin()
{
    CI c;
    c.Fill(0.0);
    return c;
}

// A fresh object per registration, as the mosaic builder does per frame pair (pyramid included).
void BM_MultiResolution(benchmark::State& state)
{
    const Frames& f = frames();
    const bool ncc = state.range(0) != 0;
    CI result = origin();
    for (auto _ : state) {
        MultiReg reg;
        reg.setVerbosityLevel(0);
        reg.setSimilarityMetricType(ncc ? MultiReg::InputRegistratorType::NCC2 : MultiReg::InputRegistratorType::MSE);
        reg.setFixedImage(f.fixed);
        reg.setMovingImage(f.moving);
        reg.registerImages(origin());
        result = reg.getOriginTranslation();
        benchmark::DoNotOptimize(result);
    }
    reportError(state, result);
}
BENCHMARK(BM_MultiResolution)->Arg(0)->Arg(1)->ArgNames({"ncc"})->Unit(benchmark::kMillisecond);

void BM_SingleLevel(benchmark::State& state)
{
    const Frames& f = frames();
    const bool ncc = state.range(0) != 0;
    CI result = origin();
    unsigned int evaluations = 0;
    for (auto _ : state) {
        SingleReg reg;
        reg.setVerbosityLevel(0);
        reg.setSimilarityMetricType(ncc ? SingleReg::NCC2 : SingleReg::MSE);
        reg.setProjectedGradientTolerance(1e-10);
        reg.setStepTolerance(1e-10);
        reg.registerImages(f.fixed, f.moving);
        result = reg.getOriginTranslation();
        evaluations = reg.getNumberOfEvaluations();
        benchmark::DoNotOptimize(result);
    }
    reportError(state, result);
    state.counters["evaluations"] = evaluations;
}
BENCHMARK(BM_SingleLevel)->Arg(0)->Arg(1)->ArgNames({"ncc"})->Unit(benchmark::kMillisecond);

const unsigned int kPairs = 8;

// Frame k of a drifting sequence lies at this translation; pair k is (frame k, frame k + 1).
CI framePosition(unsigned int k)
{
    CI p;
    p[0] = 3.37 * k + 0.41 * std::sin(1.7 * k);
    p[1] = -2.11 * k + 0.29 * std::cos(2.3 * k);
    return p;
}

struct Sequence
{
    std::vector<ImageType::Pointer> frames;
    std::vector<CI> shifts; // known translation of pair k
    Sequence()
    {
        for (unsigned int k = 0; k <= kPairs; ++k) {
            const CI p = framePosition(k);
            frames.push_back(frame(p[0], p[1]));
        }
        for (unsigned int k = 0; k < kPairs; ++k) {
            CI d;
            d[0] = framePosition(k + 1)[0] - framePosition(k)[0];
            d[1] = framePosition(k + 1)[1] - framePosition(k)[1];
            shifts.push_back(d);
        }
    }
};

const Sequence& sequence()
{
    static const Sequence s;
    return s;
}

void configure(MultiReg& reg, bool ncc)
{
    reg.setVerbosityLevel(0);
    reg.setSimilarityMetricType(ncc ? MultiReg::InputRegistratorType::NCC2 : MultiReg::InputRegistratorType::MSE);
}

CI registerPair(MultiReg& reg, unsigned int k)
{
    reg.setFixedImage(sequence().frames[k]);
    reg.setMovingImage(sequence().frames[k + 1]);
    reg.registerImages(origin());
    return reg.getOriginTranslation();
}

CI registerFresh(bool ncc, unsigned int k)
{
    MultiReg reg;
    configure(reg, ncc);
    return registerPair(reg, k);
}

long minorFaults()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

void reportSequence(benchmark::State& state, const std::vector<CI>& results, bool ncc, long faults)
{
    double err = 0.0, fromFresh = 0.0;
    for (unsigned int k = 0; k < kPairs; ++k) {
        const CI& want = sequence().shifts[k];
        err = std::max(err, std::hypot(results[k][0] - want[0], results[k][1] - want[1]));
        const CI fresh = registerFresh(ncc, k);
        fromFresh = std::max(fromFresh, std::hypot(results[k][0] - fresh[0], results[k][1] - fresh[1]));
    }
    state.counters["err_px_max"] = err;
    state.counters["from_fresh_px"] = fromFresh;
    const double pairs = static_cast<double>(state.iterations()) * kPairs;
    state.counters["faults_per_pair"] = static_cast<double>(faults) / pairs;
    state.counters["per_pair"] = benchmark::Counter(pairs, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SequenceReusedObject(benchmark::State& state)
{
    const bool ncc = state.range(0) != 0;
    MultiReg reg;
    configure(reg, ncc);
    std::vector<CI> results(kPairs);
    for (unsigned int k = 0; k < kPairs; ++k) // warm-up: the allocator's first large blocks
        results[k] = registerPair(reg, k);
    const long faults = minorFaults();
    for (auto _ : state) {
        for (unsigned int k = 0; k < kPairs; ++k)
            results[k] = registerPair(reg, k);
        benchmark::DoNotOptimize(results.data());
    }
    reportSequence(state, results, ncc, minorFaults() - faults);
}
BENCHMARK(BM_SequenceReusedObject)->Arg(0)->Arg(1)->ArgNames({"ncc"})->MinTime(2.0)->Unit(benchmark::kMillisecond);

void BM_SequenceFreshObjects(benchmark::State& state)
{
    const bool ncc = state.range(0) != 0;
    std::vector<CI> results(kPairs);
    for (unsigned int k = 0; k < kPairs; ++k)
        results[k] = registerFresh(ncc, k);
    const long faults = minorFaults();
    for (auto _ : state) {
        for (unsigned int k = 0; k < kPairs; ++k)
            results[k] = registerFresh(ncc, k);
        benchmark::DoNotOptimize(results.data());
    }
    reportSequence(state, results, ncc, minorFaults() - faults);
}
BENCHMARK(BM_SequenceFreshObjects)->Arg(0)->Arg(1)->ArgNames({"ncc"})->MinTime(2.0)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
