// Run under xvfb-run -s "-screen 0 1280x1024x24" with LIBGL_ALWAYS_SOFTWARE=1.
#include <libglcanvas/glheightfieldrender.h>
#include <libglcanvas/gltexturemosaicrender.h>
#include <libimagecore/normxcorr2.h>
#include <libimagecore/threadingguards.h>
#include <libjournal/logcapture.h>

#include <fakehost.h>

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <QApplication>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Side of the square frames. The benchmarks index pixels as row * 512 + column, so raster
// positions must stay in 0..511.
const int frameSize = 512;
const size_t fibreCount = 20401;

// A round bundle: the 20,401 points of a hexagonal lattice of pitch 3.2 pixels nearest
// to the frame centre, as raster positions and as centres in 0..1.
void makeBundle(qv::test::FakeHost& host)
{
    const double pitch = 3.2;
    std::vector<std::pair<double, double>> points;
    // Rows lie 3.2 * 0.866 = 2.7712 pixels apart and odd rows move right by half a pitch, which
    // gives the hexagonal pattern. The 185 rows of 160 points make 29,600 candidates, more than
    // are kept.
    for (int row = 0; row * pitch * 0.866 < frameSize - 1; ++row)
        for (int col = 0; col * pitch < frameSize - 1; ++col) {
            const double x = col * pitch + (row % 2 ? pitch / 2 : 0.0);
            const double y = row * pitch * 0.866;
            // A position below 511 rounds to 511 at most, a valid column. The check is repeated
            // here because the loop condition does not count the shift of odd rows.
            if (x < frameSize - 1)
                points.emplace_back(x, y);
        }
    const double c = frameSize / 2.0;
    std::sort(points.begin(), points.end(), [c](const auto& a, const auto& b) {
        return std::hypot(a.first - c, a.second - c) < std::hypot(b.first - c, b.second - c);
    });
    // The list is sorted by distance, so the cut leaves a disc. min keeps resize from padding a
    // shorter list with (0, 0) points.
    points.resize(std::min(points.size(), fibreCount));
    host.imageWidth = host.imageHeight = frameSize;
    for (const auto& p : points) {
        // Both lists are interleaved: fibre i has x at 2 * i and y at 2 * i + 1, the layout
        // BM_BareTriangles relies on.
        host.rasterFibers.push_back(static_cast<unsigned>(std::lround(p.first)));
        host.rasterFibers.push_back(static_cast<unsigned>(std::lround(p.second)));
        host.fiberCenters.push_back(static_cast<float>(p.first / frameSize));
        host.fiberCenters.push_back(static_cast<float>(p.second / frameSize));
    }
}

std::vector<std::vector<std::int16_t>> frames()
{
    // Two opposed ramps, 0..3999 and 4000..1, so that alternating them moves the surface. At i =
    // 1000 they hold 1000 and 3000.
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
    // The crop limits span the values of frames(); those of sweptFrames lie within them too.
    p._cropMinInt = 0;
    p._cropMaxInt = 4000;
    return p;
}

void BM_HeightFieldFrame(benchmark::State& state)
{
    // Declared before the render, so it is destroyed after it: the render is given its address.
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
        // k is raised after use, so the two frames alternate and no pass shows the data of the
        // pass before.
        render.viewImage(frameSize, frameSize, data[k++ % 2].data());
        render.makeCurrent();
        render.paintGL();
        // Blocks until the GL work is done. Without it a pass could end with drawing still queued,
        // and its time would be too short.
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
    // prepareProjection and the GL calls in the loop act on the current context, so it is selected
    // first.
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
            // Row * 512 + column: a fibre at raster position (10, 3) reads frame[1546].
            const std::int16_t v = frame[size_t(frameSize) * host.rasterFibers[2 * i + 1] + host.rasterFibers[2 * i]];
            // One value serves as grey and as height: 1000 gives 0.25 for both.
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

// Reconstructed 512 x 512 frames of a probe sweeping a smooth texture: the texture inside
// the round bundle of makeBundle, 0 outside; frame k sees the texture shifted by (6k, 4k).
std::vector<std::vector<std::int16_t>> sweptFrames(int count)
{
    std::vector<std::vector<std::int16_t>> out;
    // Centre 255.5 and radius 254: the disc ends 1.5 pixels inside the outermost pixel centres.
    const double c = (frameSize - 1) / 2.0, radius = frameSize / 2.0 - 2.0;
    for (int k = 0; k < count; ++k) {
        std::vector<std::int16_t> f(size_t(frameSize) * frameSize, 0);
        for (int y = 0; y < frameSize; ++y)
            for (int x = 0; x < frameSize; ++x) {
                if ((x - c) * (x - c) + (y - c) * (y - c) > radius * radius)
                    continue;
                // In frame 2 the pixel (100, 100) shows the texture at (112, 108).
                const double u = x + 6.0 * k, v = y + 4.0 * k;
                const double t = std::sin(u * 0.071) * std::cos(v * 0.053) + 0.6 * std::sin((u + 2 * v) * 0.029) +
                                 0.4 * std::cos((3 * u - v) * 0.017);
                // The weights 1, 0.6 and 0.4 hold t within -2..2, so the values stay in 400..3600.
                // They fit 16 bits and cannot be mistaken for the 0 outside the disc.
                f[size_t(y) * frameSize + x] = static_cast<std::int16_t>(2000 + 800 * t);
            }
        out.push_back(std::move(f));
    }
    return out;
}

// One frame through the live mosaic: hand-over, the worker's pass (mean at 20,401 fibre
// centres, 2 x 2 reduction with the default mask, half-size correlation) and the placing of
// its result. range(0) = 1 also paints the placed frame (palette pass, upload, draw).
void BM_MosaicFrame(benchmark::State& state)
{
    const bool shown = state.range(0) != 0;
    qv::test::FakeHost host;
    makeBundle(host);
    qv::GLTextureMosaicRender render(RenderEngineDescriptor {RE_2D_MOSAIC, QStringLiteral("m")}, true);
    render.resize(400, 400);
    render.show();
    QApplication::processEvents();
    render.setPluginInterface(&host);
    render.palette(palette());
    render.enableDisplay(shown);
    const auto data = sweptFrames(8);
    // Hands over one frame and returns once the worker is ready again, so frames never pile up and
    // a timed pass covers the whole path. The frame number is set first because viewImage receives
    // only the size and pixels. Numbers beyond 7 reuse the eight frames from the start.
    auto offer = [&](int number) {
        host.currentFrame = number;
        render.viewImage(frameSize, frameSize, data[size_t(number) % data.size()].data());
        while (!render.corrThread()->ready()) {
            QApplication::processEvents();
            // Leaves the processor to the worker between checks; the end of a pass is noticed
            // roughly 50 microseconds late at worst.
            QThread::usleep(50);
        }
        // One more round of events, for a result posted between the last round and the successful
        // check.
        QApplication::processEvents();
    };
    // Untimed, so the first timed frame already has a predecessor. It also precedes the capture,
    // which keeps its lines out of the average.
    offer(0);
    // The worker's own time per pass, from its result lines (debug level).
    qv::Logger* log = qv::Logger::logger("glcanvas.mosaic");
    log->setLevel(qv::LogLevel::getDebug());
    qv::LogCapture capture;
    int number = 1;
    for (auto _ : state)
        offer(number++);
    double passSeconds = 0.0;
    int passes = 0;
    for (const qv::LogRecord& r : capture.records()) {
        const int at = r.message.indexOf(QStringLiteral(" - ("));
        if (r.message.startsWith(QStringLiteral("\nT(")) && at > 0) {
            // The seconds are the text between " - (" and the next space: " - (0.004 s" would add
            // 0.004, shown as 4 ms if it were the only pass.
            passSeconds += r.message.mid(at + 4).section(QLatin1Char(' '), 0, 0).toDouble();
            ++passes;
        }
    }
    log->setLevel(qv::LogLevel::getInfo());
    state.counters["pass_ms"] = passes > 0 ? 1000.0 * passSeconds / passes : 0.0;
    state.counters["buffered"] = static_cast<double>(render.bufferedFrames());
    state.SetItemsProcessed(state.iterations());
}
// Real time is used because the main thread mostly sleeps while the worker computes; its processor
// time would miss the pass.
BENCHMARK(BM_MosaicFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: one normalised cross-correlation of two 256 x 256 images (both spectra
// computed), full size, float, the FFT engine on 2 threads as while a mosaic render lives.
void BM_NormXCorr2Half(benchmark::State& state)
{
    typedef itk::Image<float, 2u> Image;
    qv::FFTThreadingGuard threads(2);
    const auto data = sweptFrames(2);
    Image::RegionType region;
    region.SetSize(0, frameSize / 2);
    region.SetSize(1, frameSize / 2);
    Image::Pointer images[2];
    for (int k = 0; k < 2; ++k) {
        images[k] = Image::New();
        images[k]->SetRegions(region);
        images[k]->Allocate();
        float* out = images[k]->GetBufferPointer();
        for (int i = 0; i < frameSize / 2; ++i)
            for (int j = 0; j < frameSize / 2; ++j) {
                const std::int16_t* r0 = data[size_t(k)].data() + size_t(2 * i) * frameSize + 2 * j;
                // Sums a 2 x 2 block and subtracts 4 * 2000, the mid level of the texture, so
                // values inside the disc swing around 0. The last block, i = j = 255, ends exactly
                // on the last pixel of the frame.
                out[size_t(i) * (frameSize / 2) + j] = float(r0[0] + r0[1] + r0[frameSize] + r0[frameSize + 1] - 8000);
            }
    }
    qv::NormXCorr2<float, float> correlator;
    correlator.setDenominatorThreshold(1e-5f);
    correlator.setFFTWPlannerFlags(1);
    // An untimed first call keeps one-off setup out of the measured passes.
    correlator.computeCorrelation(images[0], region, images[1], region);
    for (auto _ : state) {
        // The same two images come back in each pass, so they are dropped first; otherwise work
        // kept from the pass before could be reused.
        correlator.forgetImages();
        benchmark::DoNotOptimize(correlator.computeCorrelation(images[0], region, images[1], region));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NormXCorr2Half)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    const char* display = std::getenv("DISPLAY");
    // Checked before QApplication is built, since Qt ends the process itself when it cannot reach
    // a display.
    if (!display || !*display) {
        std::fprintf(stderr, "bench_viewer2 needs an X display: run it under xvfb-run\n");
        return 1;
    }
    // QApplication takes its own options out of argc and argv first; the benchmark library then
    // parses the rest.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
