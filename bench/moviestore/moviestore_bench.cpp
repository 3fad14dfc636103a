// Reading speed of movies of 1024 x 1024 16-bit frames, uncompressed and in each
// compression, against the simplest references in the same run: a plain read() of the same
// file's bytes, a positional read() of each stored frame into one reused buffer, and zlib's
// own inflate of the zlib movie's payloads (already in memory) into one reused frame buffer.
// Every frame is consumed the same way (a checksum over its bytes) so all sides touch all
// the data.

#include <libmoviestore/chunkheader.h>
#include <libmoviestore/filereader.h>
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
#include <zlib.h>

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

// The FRAME chunks of a movie: payload offsets in the file and the payload bytes.
struct StoredFrames
{
    std::vector<off_t> offsets;
    std::vector<std::vector<char>> payloads;
};

const StoredFrames& storedFrames(qv::CompressionType::e c)
{
    static std::map<int, StoredFrames> cache;
    auto it = cache.find(int(c));
    if (it != cache.end())
        return it->second;
    // The writer puts the frames first, one after the other, each between two 16-byte headers.
    StoredFrames frames;
    qv::FileReader reader;
    reader.openFile(moviePath(c));
    off_t chunkStart = 0;
    while (reader.nextChunk(QV_CT_FRAME)) {
        const char* payload = static_cast<const char*>(reader.data());
        frames.offsets.push_back(chunkStart + 16);
        frames.payloads.emplace_back(payload, payload + reader.chunkSize());
        chunkStart += 32 + reader.chunkSize();
    }
    return cache.emplace(int(c), std::move(frames)).first->second;
}

void setFrameCounters(benchmark::State& state, std::int64_t frames)
{
    state.SetItemsProcessed(frames);
    state.SetBytesProcessed(frames * std::int64_t(kFrameBytes));
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

// Reference for uncompressed reading: each stored frame read at its offset into one reused buffer.
void BM_PlainReadFrames(benchmark::State& state)
{
    const StoredFrames& stored = storedFrames(qv::CompressionType::None);
    const QByteArray path = QFile::encodeName(moviePath(qv::CompressionType::None));
    const int fd = ::open(path.constData(), O_RDONLY);
    std::vector<char> buffer(kFrameBytes);
    std::int64_t frames = 0;
    for (auto _ : state) {
        for (off_t offset : stored.offsets) {
            if (::pread(fd, buffer.data(), kFrameBytes, offset) != ssize_t(kFrameBytes))
                state.SkipWithError("short read");
            benchmark::DoNotOptimize(consume(buffer.data(), kFrameBytes));
        }
        frames += std::int64_t(stored.offsets.size());
    }
    ::close(fd);
    setFrameCounters(state, frames);
}

// Reference for zlib reading: zlib's inflate of each stored payload into one reused frame buffer.
void BM_ZlibInflate(benchmark::State& state)
{
    const StoredFrames& stored = storedFrames(qv::CompressionType::ZLib);
    std::vector<char> buffer(kFrameBytes);
    std::int64_t frames = 0;
    for (auto _ : state) {
        for (const std::vector<char>& payload : stored.payloads) {
            uLongf length = uLongf(buffer.size());
            if (::uncompress(reinterpret_cast<Bytef*>(buffer.data()), &length,
                             reinterpret_cast<const Bytef*>(payload.data()), uLong(payload.size())) != Z_OK ||
                length != kFrameBytes)
                state.SkipWithError("inflate failed");
            benchmark::DoNotOptimize(consume(buffer.data(), kFrameBytes));
        }
        frames += std::int64_t(stored.payloads.size());
    }
    setFrameCounters(state, frames);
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
    setFrameCounters(state, frames);
}

// What a thumbnail or a player start pays: a new reader of the uncompressed movie and its
// first frame.
void BM_OpenFirstFrame(benchmark::State& state)
{
    const QString& path = moviePath(qv::CompressionType::None);
    for (auto _ : state) {
        qv::ImageReader reader(path);
        const void* data = nullptr;
        if (!reader.getFrame(data, 0))
            state.SkipWithError("frame not read");
        benchmark::DoNotOptimize(consume(data, kFrameBytes));
    }
}

// The same frame again on an open reader.
void BM_WarmFrame(benchmark::State& state)
{
    qv::ImageReader reader(moviePath(qv::CompressionType::None));
    for (auto _ : state) {
        const void* data = nullptr;
        if (!reader.getFrame(data, 0))
            state.SkipWithError("frame not read");
        benchmark::DoNotOptimize(consume(data, kFrameBytes));
    }
}

void compressions(benchmark::internal::Benchmark* b)
{
    b->ArgName("compression");
    for (int c = 0; c <= 3; ++c)
        b->Arg(c);
}

BENCHMARK(BM_PlainRead)->Apply(compressions)->Unit(benchmark::kMillisecond);
// Each reference runs right before the reading it is compared with, so both meet the same load.
BENCHMARK(BM_PlainReadFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFrames)->ArgName("compression")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);
// Processor time of the process (the CPU column) is the figure to compare.
BENCHMARK(BM_WarmFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_OpenFirstFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_ReadFrames)->ArgName("compression")->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
