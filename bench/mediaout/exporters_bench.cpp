// The TIFF image-series exporter against libtiff writing the same frames with LZW directly, and
// a 500-frame MetaImage volume export with its peak resident memory.
// Run with QT_QPA_PLATFORM=offscreen (set here when unset).
#include <libmediaout/exporteritk.h>
#include <libmediaout/exportertiff.h>
#include <libmoviestore/imagewriter.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <tiffio.h>
#include <vector>

namespace {

const int kSide = 512;

// A noisy fibre-bundle-like 16-bit frame (cores of pitch 5, dark gaps), different per k.
std::vector<short> probeFrame(int k)
{
    // Seeding from k makes frame k the same wherever it is generated, so the benchmarks that write
    // from memory use the same pixels as the movie.
    std::mt19937 rng(unsigned(k + 1));
    std::normal_distribution<double> noise(0.0, 12.0);
    std::vector<short> f(std::size_t(kSide) * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // std::remainder gives the signed distance to the nearest multiple, here -2.5 to 2.5
            // in x: x = 7 gives 2 and x = 8 gives -2. The integer division y / 4 % 2 shifts every
            // other band of 4 rows by half a pitch, so in row 4, x = 7 becomes 9.5 and gives -0.5.
            const double dx = std::remainder(x + 0.5 * (y / 4 % 2) * 5, 5.0), dy = std::remainder(y, 4.33);
            // Core brightness varies between 800 and 2,200, and the pattern slides 3 pixels per k.
            // With the offset of 60 and the noise, the values stay far below the limit of short.
            const double core = 1500.0 + 700.0 * std::sin((x + 3.0 * k) / 19.0);
            f[std::size_t(y) * kSide + std::size_t(x)] =
                short(std::lround(60.0 + core * std::exp(-(dx * dx + dy * dy) / 1.6) + noise(rng)));
        }
    return f;
}

// The movie of n frames in folder, written once per process and size.
QString movie(const QTemporaryDir& folder, int n)
{
    const QString path = folder.filePath(QStringLiteral("movie_%1.zrv").arg(n));
    if (QFile::exists(path))
        return path;
    qv::ImageWriter w;
    w.create(path, false);
    w.width(kSide);
    w.height(kSide);
    w.pixType(QV_SHORT);
    w.attribute(QStringLiteral("fovx"), 600.f);
    w.attribute(QStringLiteral("fovy"), 600.f);
    for (int k = 0; k < n; ++k) {
        // Only 50 different frames exist; frame 50 repeats frame 0. The in-memory benchmarks use
        // the same k % 50 and must change together with this line.
        const std::vector<short> f = probeFrame(k % 50);
        timeval t {1230768000 + k, 0};
        // The size is in bytes: 512 x 512 x 2 = 524,288 per frame.
        w.addFrame(f.data(), int(f.size() * sizeof(short)), t, 0.5f);
    }
    w.close();
    return path;
}

QTemporaryDir& folder()
{
    // Shared for the whole process. Google Benchmark may call a benchmark function several times
    // while it settles the iteration count, and movie() then finds its file here instead of
    // writing it again.
    static QTemporaryDir dir;
    return dir;
}

const int kSeriesFrames = 200;

void BM_TiffSeriesExporter(benchmark::State& state)
{
    const QString input = movie(folder(), kSeriesFrames);
    const QString out = folder().filePath(QStringLiteral("series"));
    QDir().mkpath(out);
    qv::ExporterTiff ex;
    for (auto _ : state)
        if (!ex.exportZrvFile(input, out + QStringLiteral("/m"), QStringLiteral("tiff"), -1, -1))
            state.SkipWithError("export failed");
    // kIsRate divides the total by the elapsed time, which is wall-clock time because of
    // UseRealTime(): 3 iterations are 600 frames, and in 2 seconds they show as 300.
    state.counters["frames_per_s"] =
        benchmark::Counter(double(kSeriesFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The simplest reference: the same frames, already in memory, one LZW file each.
void BM_TiffDirectLibtiff(benchmark::State& state)
{
    // Generated before the loop, so the timing covers encoding and writing only. The 200 frames
    // take 100 MiB.
    std::vector<std::vector<short>> frames;
    for (int k = 0; k < kSeriesFrames; ++k)
        frames.push_back(probeFrame(k % 50));
    const QString out = folder().filePath(QStringLiteral("direct"));
    QDir().mkpath(out);
    for (auto _ : state)
        for (int k = 0; k < kSeriesFrames; ++k) {
            const QByteArray name =
                QFile::encodeName(out + QStringLiteral("/m_f%1.tiff").arg(k + 1, 3, 10, QLatin1Char('0')));
            TIFF* tif = TIFFOpen(name.constData(), "w");
            TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kSide);
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kSide);
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
            TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_INT);
            // Comes after the width, bits and samples fields, because libtiff derives the default
            // strip height from the scanline size they define.
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
            // Rows go out in ascending order, as LZW strips are encoded sequentially and cannot be
            // filled at random.
            for (int y = 0; y < kSide; ++y)
                TIFFWriteScanline(tif, frames[std::size_t(k)].data() + std::size_t(y) * kSide, std::uint32_t(y), 0);
            // Writes out the last buffered strip and the directory as well as closing, so it
            // belongs to the timed work.
            TIFFClose(tif);
        }
    state.counters["frames_per_s"] =
        benchmark::Counter(double(kSeriesFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The exporter's writer alone on the same frames in memory: what reading the movie adds.
void BM_TiffExporterWriterOnly(benchmark::State& state)
{
    std::vector<std::vector<short>> frames;
    for (int k = 0; k < kSeriesFrames; ++k)
        frames.push_back(probeFrame(k % 50));
    const QString out = folder().filePath(QStringLiteral("writer"));
    QDir().mkpath(out);
    qv::ExporterTiff ex;
    for (auto _ : state)
        for (int k = 0; k < kSeriesFrames; ++k) {
            const timeval t {1230768000 + k, 0};
            ex.writeGrayInt16(frames[std::size_t(k)].data(), kSide, kSide, 600.f, 600.f, t, unsigned(k),
                              out + QStringLiteral("/m_f%1.tiff").arg(k + 1, 3, 10, QLatin1Char('0')));
        }
    state.counters["frames_per_s"] =
        benchmark::Counter(double(kSeriesFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// Kilobytes of a "VmRSS:" or "VmHWM:" line of /proc/self/status.
double statusKiB(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stod(line.substr(std::string(key).size()));
    return 0.0;
}

void BM_VolumeMhd500(benchmark::State& state)
{
    const int n = 500;
    const QString input = movie(folder(), n);
    const QString out = folder().filePath(QStringLiteral("volume"));
    double peakMiB = 0.0;
    for (auto _ : state) {
        // Resets the peak resident size (VmHWM) to the current one.
        std::ofstream("/proc/self/clear_refs") << "5";
        // Read after the reset: the temporary stream above is destroyed at the end of its
        // statement, which flushes the "5" to the kernel first.
        const double before = statusKiB("VmRSS:");
        // Constructed inside the measured span, so memory the exporter itself allocates counts
        // towards the peak.
        qv::ExporterItk ex;
        if (!ex.exportZrvFile(input, out, QStringLiteral("mhd"), -1, -1))
            state.SkipWithError("export failed");
        peakMiB = std::max(peakMiB, (statusKiB("VmHWM:") - before) / 1024.0);
    }
    // 500 x 512 x 512 pixels of 2 bytes are 250 MiB. A peak 250 MiB above the start thus gives
    // peak_over_volume = 1.
    const double volumeMiB = double(n) * kSide * kSide * 2 / (1024.0 * 1024.0);
    state.counters["volume_MiB"] = volumeMiB;
    state.counters["peak_MiB_above_start"] = peakMiB;
    state.counters["peak_over_volume"] = peakMiB / volumeMiB;
}

BENCHMARK(BM_TiffSeriesExporter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TiffExporterWriterOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TiffDirectLibtiff)->Unit(benchmark::kMillisecond)->UseRealTime();
// Fixed at one iteration. In a repeated pass, memory the allocator kept from the pass before would
// already be part of the starting value and lower the measured growth.
BENCHMARK(BM_VolumeMhd500)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
