// One thread throughout (ITK and FFT). Frame: 20,401 fibres on a jittered hexagonal lattice
// of pitch 4 (spot sigma 1.1, gains 0.6-1.4, backgrounds 20-60, noise 3), zero outside the
// bundle. Counters: milliseconds per stage (mean over the iterations) and the detection
// quality (share of fibres found within 1 pixel and within 0.5 pixel, median error).
#include <libimagecore/threadingguards.h>
#include <libprobefit/calibrationconfig.h>
#include <libprobefit/fiberdetectorfilter.h>

#include <fibrebundle.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using DetectorBase = qv::FiberDetectorFilterType;

// Runs the detector's steps one by one, timing each.
class StageProbe : public DetectorBase
{
public:
    using Pointer = itk::SmartPointer<StageProbe>;
    static Pointer New()
    {
        Pointer p = new StageProbe;
        p->UnRegister();
        return p;
    }

    enum Stage
    {
        Preprocessing,
        Watershed,
        Split,
        Merge,
        Scale,
        Mesh,
        StageCount
    };

    void run(double (&ms)[StageCount])
    {
        using Clock = std::chrono::steady_clock;
        auto t = Clock::now();
        auto lap = [&](Stage s) {
            const auto now = Clock::now();
            ms[s] += std::chrono::duration<double, std::milli>(now - t).count();
            t = now;
        };
        preprocessing();
        lap(Preprocessing);
        watershed();
        lap(Watershed);
        if (qv::calibrationConfig().standard._value_use_bandpass_filter == 0) {
            splitBiggest();
            lap(Split);
            mergeSmallest();
            lap(Merge);
        }
        ScaleLabelImage();
        RemoveEmptyLabels();
        lap(Scale);
        createOutputMesh();
        lap(Mesh);
    }

    std::vector<std::pair<double, double>> centres()
    {
        std::vector<std::pair<double, double>> c;
        const auto* mesh = this->GetOutput();
        for (unsigned int i = 0; i < mesh->GetNumberOfPoints(); ++i)
            c.emplace_back(mesh->GetPoint(i)[0], mesh->GetPoint(i)[1]);
        return c;
    }
};

const qv::test::FibreBundle& frame()
{
    static const qv::test::FibreBundle bundle = qv::test::makeFibreBundle(qv::test::FibreBundleSpec());
    return bundle;
}

struct Mode
{
    int bandpass;
    int immersion;
    float factor; // normalisation factor suited to the mode at pitch 4
};

const Mode kModes[] = {{1, 0, 1.f}, {1, 1, 1.f}, {0, 0, 0.55f}, {0, 1, 0.55f}};

void setMode(const Mode& mode)
{
    frame(); // built once, outside the timed loops
    setenv("VOVOVUVU_VIVO", QV_BENCH_RESOURCES_DIR, 0);
    auto& standard = qv::calibrationConfig().standard;
    standard._value_use_bandpass_filter = mode.bandpass;
    standard._value_use_matlab_watershed = mode.immersion;
}

void reportQuality(benchmark::State& state, const std::vector<std::pair<double, double>>& centres)
{
    const auto m = qv::test::matchCentres(frame().fibres, centres);
    state.counters["fibres"] = static_cast<double>(m.fibres);
    state.counters["found"] = static_cast<double>(m.found);
    state.counters["within_1px"] = static_cast<double>(m.matched) / static_cast<double>(m.fibres);
    state.counters["within_0.5px"] = static_cast<double>(m.withinHalf) / static_cast<double>(m.fibres);
    state.counters["stray"] = static_cast<double>(m.found - m.matched) / static_cast<double>(m.found);
    state.counters["median_px"] = m.medianError;
}

// Arg: index into kModes.
void BM_Detection(benchmark::State& state)
{
    const Mode mode = kModes[state.range(0)];
    setMode(mode);
    qv::ITKThreadingGuard itkThreads(1);
    qv::FFTThreadingGuard fftThreads(1);
    std::vector<std::pair<double, double>> centres;
    for (auto _ : state) {
        auto detector = DetectorBase::New();
        detector->SetNumberOfWorkUnits(1);
        detector->SetCalibrationImage(frame().image);
        detector->SetNormalizeFactors(mode.factor, mode.factor);
        detector->Update();
        state.PauseTiming();
        centres.clear();
        const auto* mesh = detector->GetOutput();
        for (unsigned int i = 0; i < mesh->GetNumberOfPoints(); ++i)
            centres.emplace_back(mesh->GetPoint(i)[0], mesh->GetPoint(i)[1]);
        state.ResumeTiming();
    }
    reportQuality(state, centres);
    char label[64];
    std::snprintf(label, sizeof label, "%s, %s, factor %.2f", mode.bandpass ? "band-pass" : "morphological",
                  mode.immersion ? "immersion" : "marker", mode.factor);
    state.SetLabel(label);
}
BENCHMARK(BM_Detection)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_DetectionStages(benchmark::State& state)
{
    const Mode mode = kModes[state.range(0)];
    setMode(mode);
    qv::ITKThreadingGuard itkThreads(1);
    qv::FFTThreadingGuard fftThreads(1);
    double ms[StageProbe::StageCount] = {};
    std::vector<std::pair<double, double>> centres;
    for (auto _ : state) {
        auto probe = StageProbe::New();
        probe->SetNumberOfWorkUnits(1);
        probe->SetCalibrationImage(frame().image);
        probe->SetNormalizeFactors(mode.factor, mode.factor);
        probe->run(ms);
        centres = probe->centres();
    }
    const char* names[] = {"preprocess_ms", "watershed_ms", "split_ms", "merge_ms", "scale_ms", "mesh_ms"};
    for (int s = 0; s < StageProbe::StageCount; ++s)
        state.counters[names[s]] = ms[s] / static_cast<double>(state.iterations());
    reportQuality(state, centres);
    state.SetLabel(mode.bandpass ? "band-pass" : "morphological");
}
BENCHMARK(BM_DetectionStages)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Reference: pixels brighter than their 8 neighbours, refined by the 3 x 3 intensity centroid.
void BM_LocalMaximaReference(benchmark::State& state)
{
    const auto* image = frame().image.GetPointer(); // built once, outside the timed loop
    const long w = static_cast<long>(image->GetLargestPossibleRegion().GetSize(0));
    const long h = static_cast<long>(image->GetLargestPossibleRegion().GetSize(1));
    const unsigned short* p = image->GetBufferPointer();
    std::vector<std::pair<double, double>> centres;
    for (auto _ : state) {
        centres.clear();
        for (long y = 1; y < h - 1; ++y)
            for (long x = 1; x < w - 1; ++x) {
                const unsigned short v = p[y * w + x];
                bool peak = v > 0;
                double s = 0, sx = 0, sy = 0;
                for (long dy = -1; dy <= 1 && peak; ++dy)
                    for (long dx = -1; dx <= 1; ++dx) {
                        const unsigned short q = p[(y + dy) * w + x + dx];
                        if ((dx || dy) && (q > v || (q == v && (dy < 0 || (dy == 0 && dx < 0))))) {
                            peak = false;
                            break;
                        }
                        s += q;
                        sx += q * dx;
                        sy += q * dy;
                    }
                if (peak)
                    centres.emplace_back(x + sx / s, y + sy / s);
            }
        benchmark::DoNotOptimize(centres.data());
    }
    reportQuality(state, centres);
}
BENCHMARK(BM_LocalMaximaReference)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
