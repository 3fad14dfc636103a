// One thread throughout (ITK and FFT). Frames: 20,401 fibres on a jittered hexagonal lattice
// of pitch 4 in 640 x 640, and 27,000 fibres of pitch 4.7 in 1280 x 960 (spot sigma 1.1, gains
// 0.6-1.4, backgrounds 20-60, noise 3), zero outside the bundle; each detected at the
// normalisation factor the standard calibration sets for its pitch. Counters: milliseconds per
// stage (mean over the iterations) and the detection quality (share of fibres found within 1
// pixel and within 0.5 pixel, stray regions, median error). The "whole-frame split" runs
// flood the marker split over the whole frame, as before the split flooded each group of
// selected regions alone.
#include <libimagecore/threadingguards.h>
#include <libprobefit/calibrationconfig.h>
#include <libprobefit/fiberdetectorfilter.h>
#include <libprobefit/geocalibworkerstd.h>

#include <fibrebundle.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using DetectorBase = qv::FiberDetectorFilterType;

// The detector with access to its steps and to the split's reference path.
class StageProbe : public DetectorBase
{
public:
    using Pointer = itk::SmartPointer<StageProbe>;
    // A new ITK object already holds one reference and the smart pointer adds a second.
    // UnRegister() drops the first, so the returned pointer is the sole owner and the probe is
    // freed with it.
    static Pointer New()
    {
        Pointer p = new StageProbe;
        p->UnRegister();
        return p;
    }

    // The values index both the ms array of run() and the names array in BM_DetectionStages, so a
    // new stage has to be added at the same position there, before StageCount.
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

    void setSplitWholeFrame(bool whole) { _splitWholeFrame = whole; }

    // Runs the steps one by one, timing each.
    void run(double (&ms)[StageCount])
    {
        using Clock = std::chrono::steady_clock;
        auto t = Clock::now();
        // Adds the time since the previous lap to the stage and restarts the clock. Because it
        // adds, ms accumulates over several calls of run(): the caller has to zero it first and
        // divide by the number of runs.
        auto lap = [&](Stage s) {
            const auto now = Clock::now();
            ms[s] += std::chrono::duration<double, std::milli>(now - t).count();
            t = now;
        };
        preprocessing();
        lap(Preprocessing);
        watershed();
        lap(Watershed);
        // Splitting and merging run only with the band-pass filter off. With it on, their two
        // entries in ms are not touched, so split_ms and merge_ms are reported as 0.
        if (qv::calibrationConfig().standard._value_use_bandpass_filter == 0) {
            splitBiggest();
            lap(Split);
            mergeSmallest();
            lap(Merge);
        }
        // Removing the empty labels has no stage of its own; its time counts as part of Scale.
        ScaleLabelImage();
        RemoveEmptyLabels();
        lap(Scale);
        createOutputMesh();
        lap(Mesh);
    }

    // Copies x and y of each point of the output mesh, so it gives centres only after Update() or
    // run() has filled that mesh.
    std::vector<std::pair<double, double>> centres()
    {
        std::vector<std::pair<double, double>> c;
        const auto* mesh = this->GetOutput();
        for (unsigned int i = 0; i < mesh->GetNumberOfPoints(); ++i)
            c.emplace_back(mesh->GetPoint(i)[0], mesh->GetPoint(i)[1]);
        return c;
    }
};

struct Frame
{
    qv::test::FibreBundle bundle;
    float factor;
};

// Index 1 selects the large frame; any other index keeps the default values of the spec.
qv::test::FibreBundleSpec frameSpec(int index)
{
    qv::test::FibreBundleSpec spec;
    if (index == 1) {
        spec.width = 1280;
        spec.height = 960;
        spec.pitch = 4.7;
        spec.fibreCount = 27000;
    }
    return spec;
}

Frame makeFrame(int index)
{
    const auto spec = frameSpec(index);
    // The factor of a field of view that puts 3.3 µm between fibres.
    const itk::Size<2> size = {{spec.width, spec.height}};
    float fx = 1.f, fy = 1.f;
    // Field of view in micrometres is pixels * 3.3 / pitch: 640 * 3.3 / 4 = 528 for frame 0, and
    // about 899 x 674 for frame 1. Micrometres per pixel are the same along both axes, so only fx
    // is kept and later passed for both.
    qv::GeoCalibWorkerSTD::normalizeFactors(size, static_cast<float>(spec.width * 3.3 / spec.pitch),
                                            static_cast<float>(spec.height * 3.3 / spec.pitch), fx, fy);
    return Frame {qv::test::makeFibreBundle(spec), fx};
}

// Frames 0 and 1, built once, outside the timed loops.
const Frame& frame(int index)
{
    // The first call builds both frames, whichever is asked for. The benchmarks therefore fetch
    // their frame before the timed loop starts.
    static const Frame frames[2] = {makeFrame(0), makeFrame(1)};
    return frames[index];
}

struct Mode
{
    int bandpass;
    int immersion;
};

// The second benchmark argument indexes this table, so reordering it changes what the registered
// runs measure. Index 2, morphological with marker watershed, is the mode used for the whole-frame
// split runs.
const Mode kModes[] = {{1, 0}, {1, 1}, {0, 0}, {0, 1}};

// The configuration is shared by the whole process and keeps its values after a benchmark ends, so
// each detection benchmark calls this before it creates a detector.
void setMode(const Mode& mode)
{
    // The last argument, 0, keeps a value that is already in the environment; the bench's own
    // directory is only the fallback.
    setenv("VOVOVUVU_VIVO", QV_BENCH_RESOURCES_DIR, 0);
    auto& standard = qv::calibrationConfig().standard;
    standard._value_use_bandpass_filter = mode.bandpass;
    standard._value_use_matlab_watershed = mode.immersion;
}

void reportQuality(benchmark::State& state, const qv::test::FibreBundle& bundle,
                   const std::vector<std::pair<double, double>>& centres)
{
    const auto m = qv::test::matchCentres(bundle.fibres, centres);
    state.counters["fibres"] = static_cast<double>(m.fibres);
    state.counters["found"] = static_cast<double>(m.found);
    // The two shares of found fibres are relative to the true fibres, while the stray share is
    // relative to the detected regions. With 20,000 matches among 20,500 regions, stray is 500 /
    // 20,500, about 0.024.
    state.counters["within_1px"] = static_cast<double>(m.matched) / static_cast<double>(m.fibres);
    state.counters["within_0.5px"] = static_cast<double>(m.withinHalf) / static_cast<double>(m.fibres);
    state.counters["stray"] = static_cast<double>(m.found - m.matched) / static_cast<double>(m.found);
    state.counters["median_px"] = m.medianError;
}

void setLabel(benchmark::State& state, int frameIndex, const Mode& mode, bool wholeFrameSplit)
{
    char label[128];
    std::snprintf(label, sizeof label, "%s, %s, %s, factor %.3f%s",
                  frameIndex ? "1280x960 pitch 4.7" : "640x640 pitch 4", mode.bandpass ? "band-pass" : "morphological",
                  mode.immersion ? "immersion" : "marker", frame(frameIndex).factor,
                  wholeFrameSplit ? ", whole-frame split" : "");
    state.SetLabel(label);
}

// Args: frame, index into kModes, 1 for the whole-frame split.
void BM_Detection(benchmark::State& state)
{
    const int f = static_cast<int>(state.range(0));
    const Mode mode = kModes[state.range(1)];
    const bool whole = state.range(2) != 0;
    const Frame& fr = frame(f);
    setMode(mode);
    // The guards last until the end of the function, so they cover every detector made in the
    // loop. The work units of each detector are also set to 1 below.
    qv::ITKThreadingGuard itkThreads(1);
    qv::FFTThreadingGuard fftThreads(1);
    std::vector<std::pair<double, double>> centres;
    for (auto _ : state) {
        // A new detector is needed in each iteration: an ITK filter whose inputs have not changed
        // would skip the work on a second Update(). Its construction and destruction are part of
        // the measured time.
        auto detector = StageProbe::New();
        detector->SetNumberOfWorkUnits(1);
        detector->setSplitWholeFrame(whole);
        detector->SetCalibrationImage(fr.bundle.image);
        detector->SetNormalizeFactors(fr.factor, fr.factor);
        detector->Update();
        // Copying the centres out serves only the quality report, so it is kept out of the time.
        state.PauseTiming();
        centres = detector->centres();
        state.ResumeTiming();
    }
    reportQuality(state, fr.bundle, centres);
    setLabel(state, f, mode, whole);
}
// The product gives 2 frames x 4 modes = 8 runs without the whole-frame split; the two extra lines
// add one with it for each frame, in mode 2.
BENCHMARK(BM_Detection)
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3}, {0}})
    ->Args({0, 2, 1})
    ->Args({1, 2, 1})
    ->Unit(benchmark::kMillisecond);

void BM_DetectionStages(benchmark::State& state)
{
    const int f = static_cast<int>(state.range(0));
    const Mode mode = kModes[state.range(1)];
    const bool whole = state.range(2) != 0;
    const Frame& fr = frame(f);
    setMode(mode);
    qv::ITKThreadingGuard itkThreads(1);
    qv::FFTThreadingGuard fftThreads(1);
    // Must start at zero, because run() adds to it in every iteration.
    double ms[StageProbe::StageCount] = {};
    std::vector<std::pair<double, double>> centres;
    for (auto _ : state) {
        auto probe = StageProbe::New();
        probe->SetNumberOfWorkUnits(1);
        probe->setSplitWholeFrame(whole);
        probe->SetCalibrationImage(fr.bundle.image);
        probe->SetNormalizeFactors(fr.factor, fr.factor);
        probe->run(ms);
        // This copy falls within the benchmark's own iteration time, but not within the stage
        // counters, which run() has already taken.
        centres = probe->centres();
    }
    // Same order as StageProbe::Stage.
    const char* names[] = {"preprocess_ms", "watershed_ms", "split_ms", "merge_ms", "scale_ms", "mesh_ms"};
    for (int s = 0; s < StageProbe::StageCount; ++s)
        state.counters[names[s]] = ms[s] / static_cast<double>(state.iterations());
    reportQuality(state, fr.bundle, centres);
    setLabel(state, f, mode, whole);
}
BENCHMARK(BM_DetectionStages)
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3}, {0}})
    ->Args({0, 2, 1})
    ->Args({1, 2, 1})
    ->Unit(benchmark::kMillisecond);

// Reference: pixels brighter than their 8 neighbours, refined by the 3 x 3 intensity centroid.
void BM_LocalMaximaReference(benchmark::State& state)
{
    const auto& bundle = frame(static_cast<int>(state.range(0))).bundle; // built once, outside the timed loop
    const auto* image = bundle.image.GetPointer();
    // Signed sizes keep the index arithmetic with dy and dx of -1 signed.
    const long w = static_cast<long>(image->GetLargestPossibleRegion().GetSize(0));
    const long h = static_cast<long>(image->GetLargestPossibleRegion().GetSize(1));
    const unsigned short* p = image->GetBufferPointer();
    std::vector<std::pair<double, double>> centres;
    for (auto _ : state) {
        // Clearing keeps the capacity, so later iterations do not pay for growing the vector
        // again.
        centres.clear();
        // The outermost pixels are left out, so all 8 neighbours of a tested pixel lie inside the
        // image.
        for (long y = 1; y < h - 1; ++y)
            for (long x = 1; x < w - 1; ++x) {
                const unsigned short v = p[y * w + x];
                // Zero pixels, such as those outside the bundle, are never peaks. This also keeps
                // s above zero in the division below, as s includes v itself.
                bool peak = v > 0;
                double s = 0, sx = 0, sy = 0;
                for (long dy = -1; dy <= 1 && peak; ++dy)
                    for (long dx = -1; dx <= 1; ++dx) {
                        const unsigned short q = p[(y + dy) * w + x + dx];
                        // On a tie the pixel that comes first in row order wins, so a plateau does
                        // not yield adjacent peaks. If (10, 5) and (11, 5) both hold 80, the
                        // second is rejected by its equal left neighbour, while the first accepts
                        // its equal right one.
                        if ((dx || dy) && (q > v || (q == v && (dy < 0 || (dy == 0 && dx < 0))))) {
                            peak = false;
                            break;
                        }
                        s += q;
                        sx += q * dx;
                        sy += q * dy;
                    }
                // The sums are complete only for a peak, since a brighter neighbour ends both
                // loops early. With 100 at the centre, 50 to its right and 0 elsewhere, x moves by
                // 50 / 150 = 0.33 pixel.
                if (peak)
                    centres.emplace_back(x + sx / s, y + sy / s);
            }
        benchmark::DoNotOptimize(centres.data());
    }
    reportQuality(state, bundle, centres);
}
BENCHMARK(BM_LocalMaximaReference)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
