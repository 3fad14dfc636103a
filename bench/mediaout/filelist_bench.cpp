// The acquisition-time sort of the concatenation list beside opening the same movies with the
// movie reader alone.

#include <libmediaout/filelistmodel.h>
#include <libmoviestore/imagereader.h>
#include <libmoviestore/imagewriter.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdint>
#include <vector>

namespace {

// 500 small movies (one 8 x 8 frame each) with shuffled frame times.
struct Movies
{
    QTemporaryDir dir;
    QStringList paths;
    Movies()
    {
        const std::vector<std::uint16_t> frame(64, 100);
        for (int m = 0; m < 500; ++m) {
            // The number is zero-padded to three digits, so name order equals creation order: m002
            // sorts before m010.
            const QString path = dir.filePath(QStringLiteral("m%1.zrv").arg(m, 3, 10, QLatin1Char('0')));
            qv::ImageWriter w;
            w.create(path, false);
            w.pixType(QV_USHORT);
            w.width(8);
            w.height(8);
            // 7919 shares no factor with 500, so each movie gets its own second between 1000 and
            // 1499, out of name order: m = 1 gives 1419, m = 2 gives 1338.
            timeval t {long((m * 7919) % 500) + 1000, 0};
            w.addFrame(frame.data(), t, 0.5f);
            w.close();
            paths << path;
        }
    }
};

Movies& movies()
{
    static Movies m;
    return m;
}

void BM_AcquisitionTimeSort500(benchmark::State& state)
{
    qv::FileListModel model;
    model.sort(qv::FileListModel::Alphabetical);
    // The first use of movies() writes the files, and here that happens before the timed loop.
    model.addFiles(movies().paths, QModelIndex());
    for (auto _ : state) {
        // Going back to name order stops the next acquisition-time sort from starting on a list it
        // has already ordered. The measured time therefore covers both sorts.
        model.sort(qv::FileListModel::Alphabetical);
        model.sort(qv::FileListModel::AcquisitionTime);
    }
}
BENCHMARK(BM_AcquisitionTimeSort500)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenWithReader500(benchmark::State& state)
{
    for (auto _ : state)
        for (const QString& p : movies().paths) {
            qv::ImageReader r(p);
            benchmark::DoNotOptimize(r.nbFrames());
        }
}
BENCHMARK(BM_OpenWithReader500)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
