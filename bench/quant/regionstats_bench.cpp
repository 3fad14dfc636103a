// ROI statistics: collection over a 512 x 512 16-bit movie with three ROIs (Mean, Max,
// Median, Min each), per frame, beside reading the same frames alone with the same reader;
// ROI file import beside reading each line with the per-line call.
#include "plugregionstats.h"
#include "roiserializer.h"

#include <libaddonapi/roi.h>
#include <libimagecore/itkimagereader.h>
#include <libstatcore/statsmgr.h>

#include <fakehost.h>
#include <testmovie.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

namespace {

constexpr int kSide = 512;
constexpr int kFrames = 40;

class BenchHost : public qv::test::FakeHost
{
public:
    qv::RoiManager rois;
    // Hands the plug-in this host's own manager, so the ROIs added by the fixture are the ones it
    // measures.
    qv::RoiManager* getRoiManager() override { return &rois; }
};

struct Fixture
{
    // Holds the movie file and deletes it on destruction, so it has to live as long as the path is
    // in use.
    QTemporaryDir dir;
    BenchHost host;
    QString path;

    Fixture()
    {
        // Hexagonal lattice, pitch 6 px: about 8,500 fibres.
        std::vector<float> world;
        // The two lists run in parallel: pair k of each is the same fibre, as a fraction of the
        // frame here and as a pixel below.
        std::vector<unsigned> raster;
        // Rows are 5.2 px apart, about 6 * 0.866, and odd rows are shifted by half a pitch. This
        // gives 98 rows of 85 fibres.
        for (int j = 0; 3 + 5.2 * j < kSide; ++j)
            for (int i = 0; 3 + 6 * i + 3 * (j % 2) < kSide; ++i) {
                const double x = 3 + 6 * i + 3 * (j % 2), y = 3 + 5.2 * j;
                world.insert(world.end(), {float(x / kSide), float(y / kSide)});
                raster.insert(raster.end(), {unsigned(x), unsigned(std::lround(y))});
            }
        std::mt19937 rng(3);
        std::uniform_int_distribution<int> noise(0, 200);
        qv::test::TestMovie movie(kSide, kSide);
        movie.pixType(QV_SHORT);
        std::vector<std::int16_t> px(std::size_t(kSide) * kSide);
        for (int f = 0; f < kFrames; ++f) {
            // The background, 100 to 300, is refilled for each frame, so the fibre pixels must be
            // written after it. They range from 1500 to 2500 and stand clear of the background.
            for (auto& p : px)
                p = std::int16_t(100 + noise(rng));
            for (std::size_t k = 0; k < raster.size() / 2; ++k)
                px[raster[2 * k + 1] * kSide + raster[2 * k]] = std::int16_t(1500 + noise(rng) * 5);
            movie.frame(px);
        }
        path = movie.write(dir.filePath(QStringLiteral("bench.zrv")));
        host.worldCenters = world;
        host.rasterFibers = raster;
        // Must agree with the number of frames written to the movie above.
        host.nbFrames = kFrames;
        host.moviePath = path;

        qv::StatsMgr mgr;
        auto* rect = new qv::RoiRectangle;
        rect->addHandle(0.1f, 0.1f);
        rect->addHandle(0.4f, 0.5f);
        auto* circle = new qv::RoiCircle;
        circle->addHandle(0.7f, 0.3f);
        // The second handle is 0.15 to the right of the first, which is the circle's centre.
        circle->addHandle(0.85f, 0.3f);
        auto* poly = new qv::RoiPoly;
        for (auto p : {std::make_pair(0.2f, 0.6f), std::make_pair(0.6f, 0.65f), std::make_pair(0.45f, 0.95f)})
            poly->addHandle(p.first, p.second);
        int id = 1;
        for (qv::RoiBase* roi :
             {static_cast<qv::RoiBase*>(rect), static_cast<qv::RoiBase*>(circle), static_cast<qv::RoiBase*>(poly)}) {
            // Ids run from 1 to 3, and each ROI gets its own statistic objects rather than sharing
            // them.
            roi->setId(id++);
            for (const QString& name : mgr.getStatsNames())
                roi->addStat(mgr.doMakeStat(name, 0));
            host.rois.add(roi);
        }
    }
};

Fixture& fixture()
{
    // One fixture serves all runs, so the movie is written once. Its ROIs are shared too: whatever
    // a benchmark changes on them is still there for the next.
    static Fixture f;
    return f;
}

void BM_FrameReadAlone(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        // A new reader is opened in each iteration, so the time per frame includes a fortieth of
        // the cost of opening the movie.
        qv::ItkImageReader<short, double> reader;
        reader.open(f.path);
        qv::ItkImageReader<short, double>::ImagePointer image;
        for (unsigned i = 0; i < kFrames; ++i)
            reader.getITKFrame(image, i, qv::ItkImageReader<short, double>::RasterCoordinatesSpacingFromFOV);
        benchmark::DoNotOptimize(image->GetBufferPointer());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_FrameReadAlone)->Unit(benchmark::kMillisecond);

// Argument: statistics per ROI, 1 (the default "Mean") or 4 (all offered).
void BM_CollectStats(benchmark::State& state)
{
    Fixture& f = fixture();
    qv::StatsMgr mgr;
    for (qv::RoiBase* roi : f.host.rois._roiList)
        for (const QString& name : mgr.getStatsNames()) {
            // The shared ROIs still carry the statistics of the fixture or of an earlier run.
            // Removing each name before adding it back leaves exactly the wanted set, whatever the
            // order of runs.
            roi->removeStat(name);
            if (state.range(0) == 4 || name == QLatin1String("Mean"))
                roi->addStat(mgr.doMakeStat(name, 0));
        }
    qv::PlugRegionStats plugin(&f.host);
    for (auto _ : state) {
        if (!plugin.collectStats())
            state.SkipWithError("collection failed");
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_CollectStats)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// A ROI file of `lines` ROIs (rectangles, circles and five-point polygons in turn, with
// statistic names), as the serializer writes it; one per size for the whole run.
QString roiFile(int lines)
{
    static QTemporaryDir dir;
    // The path depends on the line count alone, so later calls for the same size find the file and
    // return at once.
    const QString path = dir.filePath(QStringLiteral("rois-%1.roi").arg(lines));
    if (QFile::exists(path))
        return path;
    // Seeded with the line count, so a given size has the same content in every run.
    std::mt19937 rng(lines);
    std::uniform_real_distribution<float> at(0.0f, 1.0f);
    QByteArray text = "# zrv roi file V1.0\n";
    for (int i = 0; i < lines; ++i) {
        QString line;
        const int kind = i % 3;
        // Rectangles and circles have two handles, polygons five. Each handle is an x, y pair, so
        // a polygon line carries ten coordinates.
        const int handles = kind == 2 ? 5 : 2;
        line = QStringLiteral("%1 %2 %3").arg(QLatin1String(kind == 0 ? "rect" : kind == 1 ? "circle" : "poly"))
                   .arg(i + 1)
                   .arg(handles);
        // Nine significant digits are enough to read a float back unchanged.
        for (int h = 0; h < 2 * handles; ++h)
            line += QLatin1Char(' ') + QString::number(double(at(rng)), 'g', 9);
        // Odd entries carry a colour and two statistics, even ones a dash and one, so both line
        // forms are parsed. Entry 0 reads: rect 1 2, four coordinates, a dash, Mean.
        line += i % 2 ? QStringLiteral(" #ff00ff00 Mean Max") : QStringLiteral(" - Mean");
        text += line.toLatin1() + '\n';
    }
    QFile f(path);
    // Failure gives a null path. The callers do not test it but compare the number of ROIs read
    // with the number asked for.
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return QString();
    return path;
}

// Argument: ROI lines in the file.
void BM_RoiImport(benchmark::State& state)
{
    const QString path = roiFile(int(state.range(0)));
    qv::StatsMgr mgr;
    for (auto _ : state) {
        // A new manager per iteration makes the count start from zero. Its destruction is timed as
        // well.
        qv::RoiManager rois;
        qv::RoiSerializer(&rois, &mgr).unserializeRois(path);
        if (rois.getNbRois() != int(state.range(0)))
            state.SkipWithError("ROIs missing");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RoiImport)->Arg(2000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

// The same lines through RoiBase::unserialize(fileName, line), which reads the file up to
// the line each time: what the import did before it read the file once.
void BM_RoiImportLineByLineReference(benchmark::State& state)
{
    const QString path = roiFile(int(state.range(0)));
    for (auto _ : state) {
        int count = 0;
        QString stats;
        // No upper limit is needed: the loop ends when no ROI comes back for a line, and the count
        // is checked afterwards.
        for (int line = 1;; ++line) {
            std::unique_ptr<qv::RoiBase> roi(qv::RoiBase::unserialize(path, line, stats));
            if (!roi)
                break;
            ++count;
        }
        if (count != int(state.range(0)))
            state.SkipWithError("ROIs missing");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// The work grows with the square of the size: 2,000 lines mean about 2 million line reads and
// 4,000 about 8 million. The 16,000 case of the import benchmark is not repeated here.
BENCHMARK(BM_RoiImportLineByLineReference)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform while QApplication is being constructed, so this must come first. It
    // replaces any value already set, and no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QV_NONINTERACTIVE", "1");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
