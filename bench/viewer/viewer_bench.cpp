// Run under xvfb-run -a -s "-screen 0 1280x1024x24" with LIBGL_ALWAYS_SOFTWARE=1.
#include <libglcanvas/glimageviewer.h>
#include <libglcanvas/gltexturerender.h>

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <QApplication>
#include <QGLWidget>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Two 16-bit frames that differ everywhere, so each iteration shows a new frame.
std::vector<std::vector<std::int16_t>> frames(int n)
{
    // The cast makes the product a size_t multiplication, so a large n does not overflow int.
    std::vector<std::vector<std::int16_t>> out(2, std::vector<std::int16_t>(static_cast<size_t>(n) * n));
    for (size_t i = 0; i < out[0].size(); ++i) {
        // One frame rises from 0 to 3999 and the other falls from 4000 to 1, so both stay within
        // the 0 to 4000 crop range of the palettes below.
        out[0][i] = static_cast<std::int16_t>(i % 4000);
        out[1][i] = static_cast<std::int16_t>(4000 - i % 4000);
    }
    return out;
}

void BM_TextureRenderFrame(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    qv::GLTextureRender render(RenderEngineDescriptor {RE_2D_IMAGE, QStringLiteral("image")}, true);
    render.resize(n, n);
    render.show();
    // Lets Qt handle the pending show and resize events, so that window setup does not fall into
    // the first timed frame.
    QApplication::processEvents();
    qv::QvPalette palette;
    palette.initDefault();
    palette._cropMinInt = 0;
    palette._cropMaxInt = 4000;
    render.palette(palette);
    const auto data = frames(n);
    size_t k = 0;
    for (auto _ : state) {
        render.viewImage(n, n, data[k++ % 2].data());
        // paintGL is called directly and not through Qt's repaint, which would make the context
        // current, so it has to be done by hand.
        render.makeCurrent();
        render.paintGL();
        // Waits until the GL commands are complete; without it the loop could time just their
        // queuing.
        glFinish();
    }
    state.SetItemsProcessed(state.iterations());
}
// Wall time also covers rendering work done outside the benchmark thread.
BENCHMARK(BM_TextureRenderFrame)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same through the viewer widget as a player drives it: the frame goes through the
// viewer to its current render (the image render by default), then one paint.
void BM_ImageViewerFrame(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    qv::GLImageViewer viewer(nullptr, qv::IV_PLAYER, qv::GLIV_2D_PAL16);
    viewer.resize(n, n);
    viewer.show();
    QApplication::processEvents();
    qv::QvPalette palette;
    palette.initDefault();
    palette._cropMinInt = 0;
    palette._cropMaxInt = 4000;
    viewer.palette(palette);
    // Fetched once and used for every paint, so the viewer must stay on this render throughout the
    // loop.
    qv::GLRenderEngineBase* render = viewer.currentRender();
    const auto data = frames(n);
    size_t k = 0;
    for (auto _ : state) {
        viewer.viewImage(n, n, data[k++ % 2].data());
        viewer.setCurrentGLContext();
        render->paintGL();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ImageViewerFrame)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: upload an RGBA texture of the same size and draw it once, nothing else.
void BM_BareProbe(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    QGLWidget widget;
    widget.resize(n, n);
    widget.show();
    QApplication::processEvents();
    // The GL calls below, starting with glGenTextures, need a current context.
    widget.makeCurrent();
    std::vector<std::uint32_t> texels(static_cast<size_t>(n) * n);
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glViewport(0, 0, n, n);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Maps the unit square to the whole viewport, so the quad from (0, 0) to (1, 1) covers all n x
    // n pixels.
    glOrtho(0, 1, 0, 1, 0, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    std::uint32_t v = 0;
    for (auto _ : state) {
        // A new value each time changes the whole texture. Filling the buffer is part of the
        // measured time.
        ++v;
        for (auto& t : texels)
            t = v;
        glBindTexture(GL_TEXTURE_2D, tex);
        // The default minification filter expects mipmaps; with level 0 alone the texture would be
        // incomplete and not be sampled.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Specifies the texture anew each iteration, so storage setup is measured along with the
        // upload.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, n, n, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glEnable(GL_TEXTURE_2D);
        glClear(GL_COLOR_BUFFER_BIT);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(0, 0);
        glTexCoord2f(1, 0);
        glVertex2f(1, 0);
        glTexCoord2f(1, 1);
        glVertex2f(1, 1);
        glTexCoord2f(0, 1);
        glVertex2f(0, 1);
        glEnd();
        glDisable(GL_TEXTURE_2D);
        glFinish();
    }
    glDeleteTextures(1, &tex);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareProbe)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    const char* display = std::getenv("DISPLAY");
    // Tested before QApplication is created, because Qt ends the program itself when it cannot
    // open a display. An empty value counts as unset.
    if (!display || !*display) {
        std::fprintf(stderr, "bench_viewer needs an X display: run it under xvfb-run\n");
        return 1;
    }
    // Must exist before any widget and outlive the benchmarks. It removes the Qt options from argc
    // and argv first, and the benchmark library then parses what is left.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
