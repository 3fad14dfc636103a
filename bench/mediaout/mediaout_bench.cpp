// Frame rendering of the image extractor against a plain table look-up of the same frame.
// Run with QT_QPA_PLATFORM=offscreen (set here when unset).
#include <libbasics/paldatagenerator.h>
#include <libmediaout/qvqimageextractor.h>
#include <libmediaout/qvqimageextractornoqapp.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

std::vector<short> frame(int n)
{
    std::vector<short> f(std::size_t(n) * n);
    for (std::size_t i = 0; i < f.size(); ++i)
        f[i] = short((i * 7919u) % 12000u);
    return f;
}

qv::QvPalette palette()
{
    qv::QvPalette p;
    p.initDefault();
    p._cropMinInt = 0;
    p._cropMaxInt = 12000;
    p._nodes.insert(p._nodes.begin() + 1, qv::PalNode(0.5f, qv::PalColor(1.f, 0.3f, 0.f)));
    return p;
}

void BM_TableFill(benchmark::State& state)
{
    const qv::QvPalette p = palette();
    std::vector<unsigned int> table;
    for (auto _ : state) {
        qv::PalDataGenerator<qv::LerpQRGB<qv::IdxSigned16>>()(p, table, qv::MakeMinValueBlack, 0);
        benchmark::DoNotOptimize(table.data());
    }
}

void BM_PlainLookup(benchmark::State& state)
{
    const int n = int(state.range(0));
    const std::vector<short> f = frame(n);
    std::vector<unsigned int> table;
    qv::PalDataGenerator<qv::LerpQRGB<qv::IdxSigned16>>()(palette(), table, qv::MakeMinValueBlack, 0);
    QImage image(n, n, QImage::Format_RGB32);
    for (auto _ : state) {
        unsigned int* out = reinterpret_cast<unsigned int*>(image.bits());
        for (std::size_t i = 0; i < f.size(); ++i)
            out[i] = table[static_cast<unsigned short>(f[i])];
        benchmark::DoNotOptimize(out);
    }
}

enum Mode
{
    PaletteOnly = 0,
    AutoLut = 1,
    ScaleAndLogo = 2
};

template <class Extractor>
void BM_Render(benchmark::State& state)
{
    const int n = int(state.range(0));
    const Mode mode = Mode(state.range(1));
    const std::vector<short> f = frame(n);
    Extractor ex {unsigned(n), unsigned(n), QV_SHORT};
    ex._palette = palette();
    if (mode == AutoLut) {
        std::vector<unsigned int> offsets(20000);
        for (std::size_t k = 0; k < offsets.size(); ++k)
            offsets[k] = unsigned((k * 104729u) % f.size());
        ex.useAutoLutOn(offsets, false);
    }
    if (mode == ScaleAndLogo) {
        ex.useScaleBarOn(300.f, 300.f, false);
        ex.useBrxLogoOn();
    }
    for (auto _ : state) {
        const void* buffer = f.data();
        QImage image = ex.getNextImage(buffer);
        benchmark::DoNotOptimize(image.constBits());
    }
}

BENCHMARK(BM_TableFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLookup)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Render, qv::QvQImageExtractor)
    ->ArgsProduct({{512, 1024}, {PaletteOnly, AutoLut, ScaleAndLogo}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Render, qv::QvQImageExtractorNoQApp)
    ->ArgsProduct({{512, 1024}, {PaletteOnly, AutoLut, ScaleAndLogo}})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("VOVOVUVU_VIVO", QV_SOURCE_RESOURCES_DIR, 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
