// The palette tables behind the LUT plug-ins: one sigmoid drag step and one automatic-LUT
// frame, beside the plain 65,536-entry table fill of a linear palette.
#include "plugautocontrast.h"
#include "pluginguiautocontrast.h"

#include <libbasics/paldatagenerator.h>
#include <libbasics/paltransfo.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using Generator = qv::PalDataGenerator<qv::LerpQRGB<qv::IdxSigned16>>;

qv::QvPalette greyPalette()
{
    qv::QvPalette p;
    p.initDefault();
    p._cropMinInt = 100;
    p._cropMaxInt = 3900;
    return p;
}

// A player as far as the automatic LUT sees it: a 512 x 512 frame of 12-bit fibre levels
// with 20,000 fibre centres, and a palette change that rebuilds the colour table.
class BenchHost : public qv::PluginInterface
{
public:
    qv::QvPalette pal = greyPalette();
    std::vector<std::uint16_t> frame;
    std::vector<unsigned> fibres;
    std::vector<unsigned> table;
    int frameIndex = 0;

    BenchHost() : frame(512 * 512)
    {
        std::mt19937 rng(3);
        std::uniform_int_distribution<int> level(200, 3800);
        for (auto& v : frame)
            v = std::uint16_t(level(rng));
        const double pitch = std::sqrt(512.0 * 512.0 / 20000.0 / 0.866);
        for (int row = 0; fibres.size() < 40000; ++row)
            for (int col = 0; fibres.size() < 40000; ++col) {
                const double x = col * pitch + (row % 2) * pitch / 2;
                const double y = row * pitch * 0.866;
                if (x >= 511 || y >= 511)
                    break;
                fibres.push_back(unsigned(x));
                fibres.push_back(unsigned(y));
            }
    }
    const qv::QvPalette& currentPalette() const override { return pal; }
    void setPalette(const qv::QvPalette& p) override
    {
        pal = p;
        Generator()(pal, table, qv::Default, 0);
    }
    std::vector<unsigned> getRasterFiberIndexes() override { return fibres; }
    bool isImageLoaded() override { return true; }
    int getImageWidth() override { return 512; }
    int getImageHeight() override { return 512; }
    float getNormalizedPixelValue(unsigned x, unsigned y) override { return frame[y * 512 + x] / 65535.f; }
    bool getCurrentFrame(int& index) override
    {
        index = frameIndex;
        return true;
    }
};

void BM_LinearTableFill(benchmark::State& state)
{
    const qv::QvPalette pal = greyPalette();
    std::vector<unsigned> table;
    for (auto _ : state) {
        Generator()(pal, table, qv::Default, 0);
        benchmark::DoNotOptimize(table.data());
    }
}
BENCHMARK(BM_LinearTableFill)->Unit(benchmark::kMillisecond);

// What a mouse move on the sigmoid does: new parameters (1024-entry tabulation) and the
// player's 65,536-entry colour table.
void BM_SigmoidDragStep(benchmark::State& state)
{
    qv::QvPalette pal = greyPalette();
    pal.setTransfo(new qv::FSigmoid);
    std::vector<unsigned> table;
    double t = 0;
    for (auto _ : state) {
        t = t > 0.4 ? 0 : t + 0.01;
        pal._transfo->setParams({0, 0, 0.1 + t, 0.05, 0.5, 0.5, 0.9 - t, 0.95, 1, 1});
        Generator()(pal, table, qv::Default, 0);
        benchmark::DoNotOptimize(table.data());
    }
}
BENCHMARK(BM_SigmoidDragStep)->Unit(benchmark::kMillisecond);

// One frame of the automatic LUT: 20,000 samples through the host, the helper, setPalette.
void BM_AutoLutFrame(benchmark::State& state)
{
    BenchHost host;
    qv::PlugAutoContrast plugin(&host);
    plugin.init();
    plugin.activate(true);
    state.counters["samples"] = double(plugin._tab.size());
    for (auto _ : state) {
        host.frameIndex = (host.frameIndex + 1) % 4;
        plugin.frameChanged();
        benchmark::DoNotOptimize(host.table.data());
    }
}
BENCHMARK(BM_AutoLutFrame)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
