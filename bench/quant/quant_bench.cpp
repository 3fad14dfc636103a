/*
 * Times the histogram plug-in's _setHisto on a 1024 x 1024 16-bit image and on a fibre bundle,
 * with a hand-written pixel loop as reference. The plug-in works against a fake host that is
 * filled with data, type and palette first; _calcRoi then runs once, and the timed loop repeats
 * _setHisto alone. The plug-in's pixel benchmark and the reference share one cached random frame
 * and one bin count, so their times can be set side by side.
 */
#include "plughistoprobe.h"
#include "pluginguihistoprobe.h"

#include <fakehost.h>
#include <fibrebundleframes.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <valarray>

namespace {

constexpr int kSide = 1024;
constexpr unsigned kBins = 256;

qv::QvPalette windowPalette()
{
    qv::QvPalette p;
    // The nodes are fractions of the crop range: 0.1 * 4095 = 409.5 and 0.8 * 4095 = 3276. The
    // plain loop has its window written out as 409 and 3276, so a change here must be carried over
    // there.
    p._cropMinInt = 0;
    p._cropMaxInt = 4095;
    p._nodes = {qv::PalNode(0.1f, qv::PalColor(0, 0, 0)), qv::PalNode(0.8f, qv::PalColor(1, 1, 1))};
    return p;
}

const std::vector<std::uint16_t>& frame16()
{
    // Built once from a fixed seed. Values are clamped before the cast because a negative double
    // has no defined conversion to an unsigned type, and with mean 1500 and deviation 600 some
    // draws do fall below 0.
    static const std::vector<std::uint16_t> f = [] {
        std::mt19937 rng(11);
        std::normal_distribution<double> d(1500.0, 600.0);
        std::vector<std::uint16_t> v(std::size_t(kSide) * kSide);
        for (auto& x : v)
            x = std::uint16_t(std::clamp(d(rng), 0.0, 4095.0));
        return v;
    }();
    return f;
}

void BM_SetHistoPixels(benchmark::State& state)
{
    qv::test::FakeHost host;
    host.imageWidth = host.imageHeight = kSide;
    // The host is given a bare pointer. The vector behind it is static and so outlives the host.
    host.rawData = frame16().data();
    host.rawType = QV_USHORT;
    host.palette = windowPalette();
    qv::PlugHistoProbe plug(&host);
    plug._useFiber = false;
    plug._useQuartile = plug._useMedian = plug._useMin = plug._useMax = true;
    plug._nbBins = kBins;
    plug._calcRoi();
    for (auto _ : state) {
        // Empties the fake host's call list, so that it does not grow with the number of
        // iterations.
        host.calls.clear();
        benchmark::DoNotOptimize(plug._setHisto());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_SetHistoPixels)->Unit(benchmark::kMillisecond);

// The plain way: floating-point bin per pixel, running sums, one copy with nth_element
// per order statistic, min and max by a scan.
void BM_PlainLoopPixels(benchmark::State& state)
{
    const std::vector<std::uint16_t>& f = frame16();
    const qv::QvPalette pal = windowPalette();
    const double lo = 409, hi = 3276;
    for (auto _ : state) {
        std::valarray<double> histo(0.0, kBins);
        // Copies are part of the measured work: nth_element reorders its input, and the shared
        // frame must stay as it is.
        std::vector<std::uint16_t> all(f.begin(), f.end()), win;
        win.reserve(f.size());
        double s = 0, q = 0, sw = 0, qw = 0;
        for (std::uint16_t v : f) {
            const double d = v;
            // The upper bound is excluded to keep the bin index in range: 3275 gives 255.9 and so
            // bin 255, whereas 3276 would give 256, one past the end.
            if (d >= lo && d < hi) {
                histo[std::size_t((d - lo) / (hi - lo) * kBins)] += 1.0;
                win.push_back(v);
                sw += d;
                qw += d * d;
            }
            s += d;
            q += d * d;
        }
        const auto stats = [](std::vector<std::uint16_t>& v) {
            const std::size_t n = v.size();
            double r = 0;
            // Lower quartile, upper quartile and median, at positions 262,144, 786,432 and 524,288
            // for the full frame. Each selection searches the whole range, so their order does not
            // matter, but the vector must not be empty.
            for (std::size_t k : {n / 4, 3 * n / 4, n / 2}) {
                std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(k), v.end());
                r += v[k];
            }
            const auto mm = std::minmax_element(v.begin(), v.end());
            return r + *mm.first + *mm.second;
        };
        // Every result goes into one sum, so the compiler cannot drop any of the work.
        benchmark::DoNotOptimize(stats(all) + stats(win) + s + q + sw + qw + histo.max());
        (void)pal;
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_PlainLoopPixels)->Unit(benchmark::kMillisecond);

void BM_SetHistoFibres(benchmark::State& state)
{
    qv::test::FibreBundleSpec spec; // 20,401 fibres, pitch 4, 640 x 640
    const auto fibres = qv::test::makeFibreLayout(spec);
    qv::test::FakeHost host;
    host.imageWidth = int(spec.width);
    host.imageHeight = int(spec.height);
    std::vector<float> values(std::size_t(spec.width) * spec.height, 0.0f);
    for (const auto& fb : fibres) {
        // Rounded to the nearest pixel in a signed type, so that a centre beyond the left or top
        // edge shows up as negative and is skipped.
        const long x = std::lround(fb.x), y = std::lround(fb.y);
        if (x < 0 || y < 0 || x >= long(spec.width) || y >= long(spec.height))
            continue;
        host.rasterFibers.push_back(unsigned(x));
        host.rasterFibers.push_back(unsigned(y));
        // Scaled to a fraction of the 16-bit range. If two fibres round to the same pixel, both
        // stay listed and the later value is kept.
        values[std::size_t(y) * spec.width + x] = float((fb.background + 900.0 * fb.gain) / 65535.0);
    }
    // The function refers to values and spec by reference, so both must stay alive while the
    // plug-in runs.
    host.pixelValueAt = [&](unsigned x, unsigned y) { return values[std::size_t(y) * spec.width + x]; };
    host.palette = windowPalette();
    qv::PlugHistoProbe plug(&host);
    plug._useQuartile = plug._useMedian = true;
    plug._calcRoi();
    for (auto _ : state) {
        host.calls.clear();
        benchmark::DoNotOptimize(plug._setHisto());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(host.rasterFibers.size() / 2));
    state.counters["fibres"] = double(host.rasterFibers.size() / 2);
}
BENCHMARK(BM_SetHistoFibres)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
