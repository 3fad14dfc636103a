/*
 * Times two file operations of qv::FileManip, copying one 256 MiB file and sizing a tree of 10,000
 * small files, next to std::filesystem doing comparable work. The inputs are function-local
 * statics, built on first use in one temporary directory and then shared by the benchmarks. main()
 * sets up Qt before it hands control to Google Benchmark.
 */
#include <libdropzone/filemanip.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

QTemporaryDir& workDir()
{
    // Lives until the process exits; its destructor then deletes the directory with the inputs and
    // the copies.
    static QTemporaryDir dir;
    return dir;
}

const fs::path& bigFile()
{
    static const fs::path path = [] {
        const fs::path p = fs::path(workDir().path().toStdString()) / "big.bin";
        std::ofstream out(p, std::ios::binary);
        std::vector<char> chunk(1 << 20);
        for (size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<char>(i * 131);
        // 256 chunks of 1 MiB make 256 MiB, while only one chunk is held in memory.
        for (int i = 0; i < 256; ++i)
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        return p;
    }();
    return path;
}

// 100 folders of 100 files of 1 to 100 bytes.
const fs::path& tree()
{
    static const fs::path root = [] {
        const fs::path r = fs::path(workDir().path().toStdString()) / "tree";
        for (int d = 0; d < 100; ++d) {
            const fs::path folder = r / ("d" + std::to_string(d));
            fs::create_directories(folder);
            // Within a folder f runs through all 100 remainders, so each folder holds the sizes 1
            // to 100 once: 5,050 bytes, or 505,000 for the tree.
            for (int f = 0; f < 100; ++f)
                std::ofstream(folder / ("f" + std::to_string(f))) << std::string(1 + (d + f) % 100, 'x');
        }
        return r;
    }();
    return root;
}

void BM_CopyFileToFile(benchmark::State& state)
{
    const QString src = QString::fromStdString(bigFile().string());
    const QString dest = workDir().filePath(QStringLiteral("copy-ours.bin"));
    for (auto _ : state)
        benchmark::DoNotOptimize(qv::FileManip::copyFileToFile(src, dest, nullptr, nullptr, false, false));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(bigFile())));
}
BENCHMARK(BM_CopyFileToFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StdCopyFile(benchmark::State& state)
{
    // The destination exists from the second iteration on; without overwrite_existing, copy_file
    // would throw there.
    const fs::path dest = fs::path(workDir().path().toStdString()) / "copy-std.bin";
    for (auto _ : state)
        benchmark::DoNotOptimize(fs::copy_file(bigFile(), dest, fs::copy_options::overwrite_existing));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(bigFile())));
}
BENCHMARK(BM_StdCopyFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Size(benchmark::State& state)
{
    const QString root = QString::fromStdString(tree().string());
    for (auto _ : state)
        benchmark::DoNotOptimize(qv::FileManip::size(root));
}
BENCHMARK(BM_Size)->Unit(benchmark::kMillisecond);

void BM_StdWalk(benchmark::State& state)
{
    for (auto _ : state) {
        std::uintmax_t total = 0;
        for (const auto& entry : fs::recursive_directory_iterator(tree()))
            if (entry.is_regular_file())
                total += entry.file_size();
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_StdWalk)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must precede the QApplication, whose constructor chooses the platform plug-in; "offscreen"
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
