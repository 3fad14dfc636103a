// Run under xvfb-run -s "-screen 0 1280x1024x24".
#include "plugfibercenters.h"
#include "pluginguifibercenters.h"

#include <libaddonapi/plugininterface.h>
#include <libglcanvas/glimageviewer.h>
#include <libglcanvas/glrenderenginebase.h>

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <QApplication>
#include <cmath>
#include <set>
#include <vector>

namespace {

// A host that runs the subscribed plug-in's hooks and gives 30,000 fibre centres laid on
// a hexagonal lattice over the 512 x 512 frame (pitch about 3 px).
class BenchHost : public qv::PluginInterface
{
public:
    // A set, so registering the same plug-in and type twice still runs the hook once per event,
    // and removing an absent pair does nothing.
    std::set<std::pair<qv::PluginBase*, qv::PlugCallbackType>> subscriptions;
    std::vector<float> centres;

    BenchHost()
    {
        const int n = 512;
        // A hexagonal lattice gives each fibre an area of pitch * pitch * 0.866. Solving 512 * 512
        // / 30000 for the pitch gives about 3.18 px.
        const double pitch = std::sqrt(double(n) * n / 30000.0 / 0.866);
        // The limit is 60,000 floats, two per centre. Even rows hold 162 centres and odd rows 161,
        // so the count is reached in row 185, at about y = 509, still inside the frame.
        for (int row = 0; centres.size() < 60000; ++row)
            for (int col = 0; centres.size() < 60000; ++col) {
                const double x = col * pitch + (row % 2) * pitch / 2;
                if (x >= n)
                    break;
                centres.push_back(float((x + 0.5) / n));
                // The vertical axis is flipped: row 0 lands just below 1.0 and later rows go down
                // towards 0. The 0.5 puts the centre in the middle of a pixel.
                centres.push_back(float(1.0 - (row * pitch * 0.866 + 0.5) / n));
            }
    }
    bool isImageLoaded() override { return true; }
    std::vector<float> getWorldFiberCenters() override { return centres; }
    void registerCallback(qv::PluginBase* p, qv::PlugCallbackType t) override { subscriptions.insert({p, t}); }
    void removeCallback(qv::PluginBase* p, qv::PlugCallbackType t) override { subscriptions.erase({p, t}); }
    void executeCallbacks(qv::PlugCallbackType type) override
    {
        for (const auto& s : subscriptions)
            if (s.second == type)
                s.first->runHook(type);
    }
};

std::vector<std::vector<std::int16_t>> frames(int n)
{
    std::vector<std::vector<std::int16_t>> out(2, std::vector<std::int16_t>(static_cast<size_t>(n) * n));
    // The second frame is the first one mirrored in value: pixel 0 is 0 against 4000, pixel 3999
    // is 3999 against 1. Alternating them gives the viewer changed content at each step.
    for (size_t i = 0; i < out[0].size(); ++i) {
        out[0][i] = static_cast<std::int16_t>(i % 4000);
        out[1][i] = static_cast<std::int16_t>(4000 - i % 4000);
    }
    return out;
}

void paintFrames(benchmark::State& state, bool overlay)
{
    const int n = 512;
    BenchHost host;
    qv::GLImageViewer viewer(nullptr, qv::IV_PLAYER, qv::GLIV_2D_PAL16);
    viewer.resize(n, n);
    // The window is shown and its pending events handled before timing, so its creation is not
    // charged to the first frame.
    viewer.show();
    QApplication::processEvents();
    viewer.setPluginInterface(&host);
    qv::PlugFiberCenters plugin(&host);
    plugin.init();
    // The plug-in is built and initialised in both variants, so the difference between the two
    // timings is the cost of having it active.
    if (overlay)
        plugin.activate(true);
    qv::GLRenderEngineBase* render = viewer.currentRender();
    const auto data = frames(n);
    size_t k = 0;
    for (auto _ : state) {
        viewer.viewImage(n, n, data[k++ % 2].data());
        // paintGL is called directly and not through Qt's paint event, so the context has to be
        // made current by hand.
        viewer.setCurrentGLContext();
        render->paintGL();
        // OpenGL may return before drawing is done. Without this wait the loop would time little
        // more than the queuing of commands.
        glFinish();
    }
    state.SetItemsProcessed(state.iterations());
    plugin.activate(false);
    // Locals are destroyed in reverse order, the plug-in before the viewer, so the viewer lets go
    // of the host first.
    viewer.setPluginInterface(nullptr);
}

void BM_FramePaint(benchmark::State& state) { paintFrames(state, false); }
BENCHMARK(BM_FramePaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FramePaintFibreCentres(benchmark::State& state) { paintFrames(state, true); }
BENCHMARK(BM_FramePaintFibreCentres)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
