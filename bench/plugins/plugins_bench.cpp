// Run under xvfb-run -s "-screen 0 1280x1024x24" (Mesa's software renderer).
#include <libaddonapi/roi.h>
#include <libaddonapi/wpluginpanel.h>
#include <libglcanvas/glimageviewer.h>
#include <libmoviestore/imagereader.h>
#include <libplayback/movieplayer.h>
#include <libplayback/playerhost.h>
#include <libplayback/pluginmanager.h>
#include <libprobefit/reconstructionservice_impl.h>

#include <testenv.h>
#include <testmovie.h>

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>

#include <GL/gl.h>

#include <QApplication>
#include <QSpinBox>
#include <QToolButton>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Fibre centres of a 512 x 512 bundle in world coordinates (0..1).
const std::vector<float>& worldCentres()
{
    // Built at the first call, which both ROI benchmarks make before their loops. The lattice is
    // in pixels, so 256 becomes 0.5.
    static const std::vector<float> c = [] {
        std::vector<float> v = qv::test::latticeFibres(512, 512, 20401);
        for (float& x : v)
            x /= 512.0f;
        return v;
    }();
    return c;
}

// Three overlapping ROIs: a rectangle, a circle and a hexagon.
struct Shapes
{
    // The overlap is real: the circle's centre (0.55, 0.5) lies inside both the rectangle and the
    // hexagon, so union, xor and intersection give different lists.
    float rx0 = 0.2f, ry0 = 0.25f, rx1 = 0.6f, ry1 = 0.7f;
    float cx = 0.55f, cy = 0.5f, r = 0.22f;
    // Six vertices as x, y pairs. The closing edge from the last vertex to the first is implied.
    std::vector<float> poly = {0.35f, 0.3f, 0.6f, 0.25f, 0.8f, 0.45f, 0.7f, 0.75f, 0.45f, 0.8f, 0.3f, 0.55f};
};

// Reference: every fibre tested against each shape in turn, union kept.
void BM_RoiFibresPlainLoop(benchmark::State& state)
{
    const std::vector<float>& c = worldCentres();
    const Shapes s;
    const std::size_t np = s.poly.size() / 2;
    for (auto _ : state) {
        // Created inside the loop, so the growth of the list is timed here just as the manager's
        // returned list is.
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < c.size() / 2; ++i) {
            const float x = c[2 * i], y = c[2 * i + 1];
            // The shapes are tried from cheapest to dearest, and the polygon is walked just for
            // fibres that the first two reject.
            bool in = x >= s.rx0 && x <= s.rx1 && y >= s.ry0 && y <= s.ry1;
            in = in || (x - s.cx) * (x - s.cx) + (y - s.cy) * (y - s.cy) <= s.r * s.r;
            if (!in) {
                bool odd = false;
                // b trails a by one vertex and starts at the last, so the first edge visited is
                // the closing one, from vertex 5 to vertex 0.
                for (std::size_t a = 0, b = np - 1; a < np; b = a++) {
                    const float ax = s.poly[2 * a], ay = s.poly[2 * a + 1];
                    const float bx = s.poly[2 * b], by = s.poly[2 * b + 1];
                    // Even-odd rule: count the edges crossed by a ray going right from the point.
                    // The first test drops horizontal edges, so by - ay is not zero in the
                    // division. For (0.7, 0.7), outside the rectangle and the circle, the edge
                    // between (0.7, 0.75) and (0.8, 0.45) is met at x = 0.717 and counts, while
                    // the left edge is met at 0.39 and does not. One crossing means inside.
                    if ((ay > y) != (by > y) && x < (bx - ax) * (y - ay) / (by - ay) + ax)
                        odd = !odd;
                }
                in = odd;
            }
            if (in)
                out.push_back(i);
        }
        benchmark::DoNotOptimize(out.data());
        state.counters["fibres_in"] = double(out.size());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(c.size() / 2));
}
BENCHMARK(BM_RoiFibresPlainLoop)->Unit(benchmark::kMicrosecond);

// The ROI manager's list of the fibres in the three ROIs (FB_UNION, FB_XOR, FB_INTER).
void BM_RoiFibresManager(benchmark::State& state)
{
    const std::vector<float>& c = worldCentres();
    const Shapes s;
    qv::RoiManager m;
    auto* rect = new qv::RoiRectangle;
    rect->addHandle(s.rx0, s.ry0);
    rect->addHandle(s.rx1, s.ry1);
    auto* circle = new qv::RoiCircle;
    circle->addHandle(s.cx, s.cy);
    // The second handle sits one radius to the right of the centre, at (0.77, 0.5), to describe
    // the same circle as the plain loop.
    circle->addHandle(s.cx + s.r, s.cy);
    auto* poly = new qv::RoiPoly;
    for (std::size_t k = 0; k < s.poly.size(); k += 2)
        poly->addHandle(s.poly[k], s.poly[k + 1]);
    m.add(rect);
    m.add(circle);
    m.add(poly);
    // The benchmark argument is the enum value itself. Of the three, FB_UNION is the one whose
    // fibres_in can be compared with the plain loop, which keeps the union.
    m.fiberOperator(static_cast<qv::FiberOperator>(state.range(0)));
    for (auto _ : state) {
        const std::vector<std::size_t> out = m.filterFibers(c);
        benchmark::DoNotOptimize(out.data());
        state.counters["fibres_in"] = double(out.size());
    }
    state.SetLabel(state.range(0) == qv::FB_UNION ? "union" : state.range(0) == qv::FB_XOR ? "xor" : "inter");
    state.SetItemsProcessed(state.iterations() * std::int64_t(c.size() / 2));
}
BENCHMARK(BM_RoiFibresManager)->Arg(qv::FB_UNION)->Arg(qv::FB_XOR)->Arg(qv::FB_INTER)->Unit(benchmark::kMicrosecond);

constexpr int kFrames = 8;

const QString& paintMovie()
{
    // The folder is declared before the path because the path's initialiser writes into it. Both
    // last until the process ends, so repeated runs reuse one file.
    static qv::test::TempDir dir;
    static const QString path = [] {
        const int n = 512;
        qv::test::TestMovie m(n, n);
        std::vector<double> seconds;
        // Frames are 0.1 s apart, so the eighth is 0.7 s after the first. The list needs one entry
        // per frame.
        for (int k = 0; k < kFrames; ++k)
            seconds.push_back(1589718896.0 + 0.1 * k);
        m.pixType(QV_SHORT)
            .frameSeconds(seconds)
            .attr("patient_id", QStringLiteral("P-42"))
            .attr("biopsy", QStringLiteral("1"))
            .attr("biopsy_code", QStringLiteral("BX-9"));
        for (int k = 0; k < kFrames; ++k) {
            std::vector<std::int16_t> f(std::size_t(n) * n);
            for (std::size_t i = 0; i < f.size(); ++i)
                f[i] = static_cast<std::int16_t>((i * 7 + std::size_t(k) * 331) % 4000);
            m.frame(f);
        }
        return m.write(dir.filePath(QStringLiteral("paint.zrv")));
    }();
    return path;
}

// A frame step of a 512 x 512 player, painted and finished: without plug-ins (0), and
// with the suite's plug-ins loaded and on (1): patient information, frame timer, replay
// speed and accumulation of one frame.
void BM_PlayerPaint(benchmark::State& state)
{
    const bool withPlugins = state.range(0) != 0;
    // The manager is installed before the player is opened, so that the player finds it. The
    // baseline points it at a folder that does not exist, which leaves it nothing to load.
    qv::PluginManager::setInstance(std::make_unique<qv::PluginManager>(withPlugins ? qv::PluginManager::defaultFolder()
                                                                                   : QStringLiteral("/nonexistent")));
    {
        // The player lives in its own block so that it is destroyed before the plug-in manager is
        // removed below.
        std::unique_ptr<qv::MoviePlayer> player(qv::MoviePlayer::open(paintMovie(), nullptr));
        player->pause();
        QApplication::processEvents();
        if (withPlugins) {
            qv::WPluginPanel* panel = qv::PluginManager::instance().panel();
            // Buttons are looked up by object name and clicked as a user would do it. One that is
            // not found is passed over silently, so check the plugins counter to see that the
            // libraries were really loaded.
            for (const char* key : {"frametimer", "playrate", "accu"})
                if (auto* b = panel->findChild<QToolButton*>(QString::fromLatin1(key)))
                    b->click();
            state.counters["plugins"] = double(qv::PluginManager::instance().libraries().size());
        }
        qv::GLImageViewer& viewer = player->viewer();
        qv::GLRenderEngineBase* render = viewer.currentRender();
        unsigned k = 0;
        for (auto _ : state) {
            player->showFrame(k++ % kFrames);
            viewer.setCurrentGLContext();
            render->paintGL();
            // Waits for the renderer, so that the drawing caused by the plug-ins falls inside the
            // measured step.
            glFinish();
        }
        // Read after the last frame and while the player still exists, since its host owns the
        // lines. A count that does not differ between the two variants suggests that the plug-ins
        // showed nothing.
        state.counters["osd_lines"] = double(player->host().osdLines().size());
    }
    qv::PluginManager::setInstance(nullptr);
    state.SetLabel(withPlugins ? "plug-ins on" : "no plug-in");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlayerPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Checked before QApplication is built, which would otherwise end the process without this
    // hint.
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr, "bench_plugins needs an X display: run it under xvfb-run\n");
        return 1;
    }
    // An existing value is kept because of the final 0. It must be set before the first OpenGL
    // context.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    QApplication app(argc, argv);
    // The service stays installed while the benchmarks open movies and is dropped before the
    // application object goes.
    qv::ImageReader::setReconstructionServiceFactory(boost::make_shared<qv::ReconstructionService>());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    qv::ImageReader::setReconstructionServiceFactory(boost::shared_ptr<qv::IReconstructionService>());
    return 0;
}
