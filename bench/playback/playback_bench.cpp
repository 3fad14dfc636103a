// Run under xvfb-run -a -s "-screen 0 1280x1024x24" (Mesa's software renderer).
#include <libglcanvas/glimageviewer.h>
#include <libmoviestore/attributechunk.h>
#include <libmoviestore/imagereader.h>
#include <libplayback/movieplayer.h>
#include <libplayback/playbacksource.h>
#include <libprobefit/reconstructionservice_impl.h>

#include <testenv.h>
#include <testmovie.h>

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>

#include <GL/gl.h>

#include <QApplication>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// The benchmarks step through the frames modulo this count, so both movies must hold exactly this
// many.
constexpr int kFrames = 8;

// The two movies, written once into a temporary folder.
struct Movies
{
    Movies()
    {
        const int n = 1024;
        qv::test::TestMovie image(n, n);
        image.pixType(QV_SHORT).withoutFrameTimes();
        for (int k = 0; k < kFrames; ++k) {
            std::vector<std::int16_t> f(std::size_t(n) * n);
            // The ramp moves by 331 levels per frame, so successive frames differ: pixel 0 is 0 in
            // frame 0 and 331 in frame 1. The modulo keeps values at or below 3999, within 16-bit
            // signed range.
            for (std::size_t i = 0; i < f.size(); ++i)
                f[i] = static_cast<std::int16_t>((i * 7 + std::size_t(k) * 331) % 4000);
            image.frame(f);
        }
        imagePath = image.write(dir.filePath(QStringLiteral("image.zrv")));

        const std::vector<float> fibres = qv::test::latticeFibres(512, 512, 20401);
        // The list holds x and y in turn, two floats per fibre.
        fibreCount = fibres.size() / 2;
        qv::test::TestMovie vec = qv::test::perFibreMovie(512, 512, fibres);
        vec.withoutFrameTimes();
        for (int k = 0; k < kFrames; ++k) {
            // A frame of this movie stores one value per fibre rather than one per pixel, so its
            // size follows fibreCount and not 512 * 512.
            std::vector<std::int16_t> v(fibreCount);
            for (std::size_t i = 0; i < v.size(); ++i)
                v[i] = static_cast<std::int16_t>((i * 13 + std::size_t(k) * 577) % 4000);
            vec.frame(v);
        }
        perFibrePath = vec.write(dir.filePath(QStringLiteral("perfibre.zrv")));
    }
    qv::test::TempDir dir;
    QString imagePath;
    QString perFibrePath;
    std::size_t fibreCount = 0;
};

Movies& movies()
{
    // The files are written at the first call and kept until the process ends. The benchmarks
    // reach this through pathOf before their loops, so the writing is not timed.
    static Movies m;
    return m;
}

const QString& pathOf(int which) { return which == 0 ? movies().imagePath : movies().perFibrePath; }

void label(benchmark::State& state, int which)
{
    state.SetLabel(which == 0 ? "1024x1024 16-bit"
                              : "512x512 per-fibre, " + std::to_string(movies().fibreCount) + " fibres");
}

// Reference: the frame's bytes read from the file, nothing else.
void BM_PlainRead(benchmark::State& state)
{
    const int which = int(state.range(0));
    QFile file(pathOf(which));
    file.open(QIODevice::ReadOnly);
    // Two bytes per sample: 2,097,152 for an image frame, and twice the fibre count for a
    // per-fibre frame.
    const qint64 bytes = which == 0 ? qint64(1024) * 1024 * 2 : qint64(movies().fibreCount) * 2;
    std::vector<char> buffer(std::size_t(bytes), 0);
    int k = 0;
    for (auto _ : state) {
        // Offsets count from the start of the file, headers included, so reads match a frame in
        // size but not in position. The modulo leaves room for a whole read before the end of the
        // file, and the lower bound of 1 prevents a modulo by zero when the file is no longer than
        // one read.
        file.seek((qint64(k++ % kFrames) * bytes) % std::max<qint64>(1, file.size() - bytes));
        benchmark::DoNotOptimize(file.read(buffer.data(), bytes));
    }
    label(state, which);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The player's reader side: frame k as the viewer takes it (per-fibre: reconstructed).
void BM_SourceFrame(benchmark::State& state)
{
    const int which = int(state.range(0));
    // Opened once, outside the loop, so the cost of opening stays out of the per-frame figure.
    qv::PlaybackSource source(pathOf(which));
    unsigned k = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(source.frame(k++ % kFrames));
    label(state, which);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SourceFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference for the header rewrite: the movie opened (a per-fibre movie's reconstruction built).
void BM_SourceOpen(benchmark::State& state)
{
    const int which = int(state.range(0));
    for (auto _ : state) {
        // Built and destroyed within the iteration, so closing the movie is timed along with
        // opening it.
        qv::PlaybackSource source(pathOf(which));
        benchmark::DoNotOptimize(source.nbFrames());
    }
    label(state, which);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SourceOpen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A plug-in attribute saved into the movie by the player (an event flag's save), on a copy.
void BM_AttributeRewrite(benchmark::State& state)
{
    const int which = int(state.range(0));
    const QString copy = movies().dir.filePath(QStringLiteral("rewritten.zrv"));
    // QFile::copy refuses to overwrite, and this function runs more than once under the same file
    // name, for both arguments and while the library settles the iteration count. A leftover copy
    // has to go first. The shared movies stay untouched for the other benchmarks.
    QFile::remove(copy);
    QFile::copy(pathOf(which), copy);
    qv::PlaybackSource source(copy);
    // Starting from the attributes already in the file means the rewrite carries them along and
    // changes a single key.
    qv::AttributeChunk attributes = source.reader().attributeChunk();
    int k = 0;
    for (auto _ : state) {
        // The number runs from 1 to 8 and is followed by a BEL character and the word flag. The
        // text differs from one save to the next but keeps its length.
        attributes.set(QStringLiteral("plug_event_1"), QStringLiteral("%1\aflag").arg(k++ % kFrames + 1));
        if (!source.rewriteAttributes(attributes))
            state.SkipWithError("the attributes were not written");
    }
    label(state, which);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AttributeRewrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole frame step of a playing player: read, reconstruct, hand to the viewer,
// paint, and wait for the renderer to finish.
void BM_PlayerFrame(benchmark::State& state)
{
    const int which = int(state.range(0));
    // Opened as the browser opens it: the viewer at the frame's size, or fitted to the screen.
    std::unique_ptr<qv::MoviePlayer> owned(qv::MoviePlayer::open(pathOf(which), nullptr));
    qv::MoviePlayer& player = *owned;
    // Playback is paused so that the loop below decides which frame is shown. The pending events
    // are then handled so that the window is up before timing starts.
    player.pause();
    QApplication::processEvents();
    qv::GLImageViewer& viewer = player.viewer();
    qv::GLRenderEngineBase* render = viewer.currentRender();
    unsigned k = 0;
    for (auto _ : state) {
        player.showFrame(k++ % kFrames);
        viewer.setCurrentGLContext();
        render->paintGL();
        glFinish();
    }
    label(state, which);
    // The viewer's size can depend on the screen, and the painting cost depends on the size, so
    // the pixel count is reported beside the time. Converting to double first keeps the product
    // out of int.
    state.counters["viewer_px"] = double(viewer.width()) * viewer.height();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlayerFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // QApplication ends the process when it cannot reach a display, so this is tested first to
    // give a readable message. An empty variable counts as unset.
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr, "bench_playback needs an X display: run it under xvfb-run\n");
        return 1;
    }
    // The final 0 keeps a value the user has already set. It has to come before any OpenGL context
    // is created, since the library reads it at that point.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    QApplication app(argc, argv);
    // Installed before the benchmarks run, because the per-fibre movie is reconstructed when
    // opened. It is taken out again below while the application object still exists.
    qv::ImageReader::setReconstructionServiceFactory(boost::make_shared<qv::ReconstructionService>());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    qv::ImageReader::setReconstructionServiceFactory(boost::shared_ptr<qv::IReconstructionService>());
    return 0;
}
