// Run under xvfb-run -s "-screen 0 1280x1024x24" with LIBGL_ALWAYS_SOFTWARE=1.
#include <libglcanvas/glheightfieldrender.h>

#include <fakehost.h>

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const int frameSize = 512;
const size_t fibreCount = 20401;

// A round bundle: the 20,401 points of a hexagonal lattice of pitch 3.2 pixels nearest
// to the frame centre, as raster positions and as centres in 0..1.
void makeBundle(qv::test::FakeHost& host)
{
    const double pitch = 3.2;
    std::vector<std::pair<double, double>> points;
    for (int row = 0; row * pitch * 0.866 < frameSize - 1; ++row)
        for (int col = 0; col * pitch < frameSize - 1; ++col) {
            const double x = col * pitch + (row % 2 ? pitch / 2 : 0.0);
            const double y = row * pitch * 0.866;
            if (x < frameSize - 1)
                points.emplace_back(x, y);
        }
    const double c = frameSize / 2.0;
    std::sort(points.begin(), points.end(), [c](const auto& a, const auto& b) {
        return std::hypot(a.first - c, a.second - c) < std::hypot(b.first - c, b.second - c);
    });
    points.resize(std::min(points.size(), fibreCount));
    host.imageWidth = host.imageHeight = frameSize;
    for (const auto& p : points) {
        host.rasterFibers.push_back(static_cast<unsigned>(std::lround(p.first)));
        host.rasterFibers.push_back(static_cast<unsigned>(std::lround(p.second)));
        host.fiberCenters.push_back(static_cast<float>(p.first / frameSize));
        host.fiberCenters.push_back(static_cast<float>(p.second / frameSize));
    }
}

std::vector<std::vector<std::int16_t>> frames()
{
    std::vector<std::vector<std::int16_t>> out(2, std::vector<std::int16_t>(size_t(frameSize) * frameSize));
    for (size_t i = 0; i < out[0].size(); ++i) {
        out[0][i] = static_cast<std::int16_t>(i % 4000);
        out[1][i] = static_cast<std::int16_t>(4000 - i % 4000);
    }
    return out;
}

qv::QvPalette palette()
{
    qv::QvPalette p;
    p.initDefault();
    p._cropMinInt = 0;
    p._cropMaxInt = 4000;
    return p;
}

void BM_HeightFieldFrame(benchmark::State& state)
{
    qv::test::FakeHost host;
    makeBundle(host);
    qv::GLHeightFieldRender render(RenderEngineDescriptor {RE_IMAGE_HEIGHTFIELD, QStringLiteral("h")}, true);
    render.resize(frameSize, frameSize);
    render.show();
    QApplication::processEvents();
    render.setPluginInterface(&host);
    render.palette(palette());
    render.initForNewMovie();
    const auto data = frames();
    size_t k = 0;
    for (auto _ : state) {
        render.viewImage(frameSize, frameSize, data[k++ % 2].data());
        render.makeCurrent();
        render.paintGL();
        glFinish();
    }
    state.counters["triangles"] = static_cast<double>(render.triangles().size() / 3);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HeightFieldFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same coloured triangles drawn in immediate mode with one grey per vertex from the
// frame, the projection set once: the floor for any render of this surface.
void BM_BareTriangles(benchmark::State& state)
{
    qv::test::FakeHost host;
    makeBundle(host);
    qv::GLHeightFieldRender render(RenderEngineDescriptor {RE_IMAGE_HEIGHTFIELD, QStringLiteral("h")}, true);
    render.resize(frameSize, frameSize);
    render.show();
    QApplication::processEvents();
    render.setPluginInterface(&host);
    render.initForNewMovie();
    const std::vector<int> triangles = render.triangles();
    const std::vector<float>& xy = render.fibers01();
    const auto data = frames();
    render.makeCurrent();
    render.prepareProjection();
    size_t k = 0;
    for (auto _ : state) {
        const std::int16_t* frame = data[k++ % 2].data();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glBegin(GL_TRIANGLES);
        for (int f : triangles) {
            const size_t i = static_cast<size_t>(f);
            const std::int16_t v = frame[size_t(frameSize) * host.rasterFibers[2 * i + 1] + host.rasterFibers[2 * i]];
            const float z = v / 4000.0f;
            glColor3f(z, z, z);
            glVertex3f(xy[2 * i], xy[2 * i + 1], z);
        }
        glEnd();
        glDisable(GL_DEPTH_TEST);
        glFinish();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr, "bench_viewer2 needs an X display: run it under xvfb-run\n");
        return 1;
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
