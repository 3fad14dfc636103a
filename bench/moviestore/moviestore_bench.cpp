// Reading speed of movies of 1024 x 1024 16-bit frames, uncompressed and in each
// compression, against a plain read() of the same file's bytes. Every frame is consumed
// the same way (a checksum over its bytes) so both sides touch all the data.

#include <libmoviestore/imagereader.h>
#include <libmoviestore/imagewriter.h>

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <fcntl.h>
#include <map>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

const int kSide = 1024;
const std::size_t kFrameBytes = std::size_t(kSide) * kSide * 2;

std::uint64_t consume(const void* data, std::size_t bytes)
{
    const std::uint64_t* p = static_cast<const std::uint64_t*>(data);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < bytes / 8; ++i)
        sum += p[i];
    return sum;
}

int frameCount(qv::CompressionType::e c) { return c == qv::CompressionType::None ? 64 : 16; }

// A smooth bundle-like pattern with noise, so the compressors have realistic work.
std::vector<std::uint16_t> makeFrame(int k)
{
    std::vector<std::uint16_t> frame(std::size_t(kSide) * kSide);
    std::uint32_t state = 977u + std::uint32_t(k);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            state = state * 1664525u + 1013904223u;
            const double base = 1500 + 900 * std::sin((x + 3 * k) / 37.0) * std::cos(y / 23.0);
            frame[std::size_t(y) * kSide + x] = std::uint16_t(base + (state >> 26));
        }
    }
    return frame;
}

// One movie per compression, written once per run into a temporary folder.
const QString& moviePath(qv::CompressionType::e c)
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/moviebench-XXXXXX"));
    static std::map<int, QString> paths;
    auto it = paths.find(int(c));
    if (it != paths.end())
        return it->second;
    const QString path = dir.filePath(QStringLiteral("movie%1.zrv").arg(int(c)));
    qv::ImageWriter writer;
    writer.create(path, false);
    writer.setCompression(c);
    writer.width(kSide);
    writer.height(kSide);
    writer.pixType(QV_USHORT);
    for (int k = 0; k < frameCount(c); ++k)
        writer.addFrame(makeFrame(k).data(), -1.0f);
    writer.close();
    return paths.emplace(int(c), path).first->second;
}

void BM_PlainRead(benchmark::State& state)
{
    const auto c = static_cast<qv::CompressionType::e>(state.range(0));
    const QByteArray path = QFile::encodeName(moviePath(c));
    std::vector<char> buffer(kFrameBytes);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        const int fd = ::open(path.constData(), O_RDONLY);
        ssize_t got;
        while ((got = ::read(fd, buffer.data(), buffer.size())) > 0) {
            benchmark::DoNotOptimize(consume(buffer.data(), std::size_t(got)));
            bytes += got;
        }
        ::close(fd);
    }
    state.SetBytesProcessed(bytes);
}

void BM_ReadFrames(benchmark::State& state)
{
    const auto c = static_cast<qv::CompressionType::e>(state.range(0));
    qv::ImageReader reader(moviePath(c));
    std::int64_t frames = 0;
    for (auto _ : state) {
        for (unsigned k = 0; k < reader.nbFrames(); ++k) {
            const void* data = nullptr;
            if (!reader.getFrame(data, k))
                state.SkipWithError("frame not read");
            benchmark::DoNotOptimize(consume(data, kFrameBytes));
        }
        frames += reader.nbFrames();
    }
    state.SetItemsProcessed(frames);
    state.SetBytesProcessed(frames * std::int64_t(kFrameBytes));
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

void compressions(benchmark::internal::Benchmark* b)
{
    b->ArgName("compression");
    for (int c = 0; c <= 3; ++c)
        b->Arg(c);
}

BENCHMARK(BM_PlainRead)->Apply(compressions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFrames)->Apply(compressions)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
