/*
 * Checks GLTextureMosaicRender, which correlates a new frame with the newest one in a worker
 * thread and lays it into the mosaic at the shift found. Tissue cuts noisy frames at known
 * positions out of a random texture, so the right shifts are known. A frame goes in through
 * viewImage(), the worker posts a ComputationEvent, and the GUI thread places the frame when it
 * handles that event; tests therefore call settle() before they look at the buffer. Where the
 * correlation does not matter, place() sends a made-up result directly. The painted mosaic is
 * compared with a picture that expectGrabMatchesDrawing() composes itself.
 */
#include <libglcanvas/dualrendertmpl.h>
#include <libglcanvas/glimageviewer.h>
#include <libglcanvas/gltexturemosaicrender.h>
#include <libglcanvas/gltexturerender.h>

#include "popupwatcher.h"
#include "testpalette.h"
#include "viewerconfig.h"

#include <libjournal/logcapture.h>

#include <fakehost.h>
#include <gltest.h>
#include <testenv.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
// Own names: the test program compiles its files as one unit.
namespace mosaicrender {

using qv::GLTextureMosaicRender;
using qv::test::channelDistance;
using qv::test::expectedColour;
using qv::test::threeColours;
typedef GLTextureMosaicRender::Offset Offset;
typedef GLTextureMosaicRender::ComputationEvent ComputationEvent;

const int frameW = 256, frameH = 224;

// A probe sweeping a tissue: a smooth random texture (levels about 150 .. 850) seen through
// a round bundle, as the player shows reconstructed frames: the texture with noise inside
// the bundle, 0 outside. The host gives the cores of a hexagonal bundle of pitch 4.5 pixels
// inside the disc (cut by its edge).
class Tissue
{
public:
    Tissue(int width, int height, std::uint32_t seed) : _w(width), _h(height), _level(size_t(width) * height)
    {
        // A fixed seed gives the same texture on each run. The distributions may differ between
        // standard libraries, so tests should not rely on particular levels.
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        std::vector<double> field(_level.size(), 0.0);
        // One blob for each 150 pixels: a 420 x 380 tissue gets 1064 of them, with radii from 3 to
        // 12 pixels and either sign.
        for (int b = 0; b < width * height / 150; ++b) {
            // The random numbers are drawn in the order written; reordering these variables
            // changes the whole texture.
            const double cx = u(rng) * width, cy = u(rng) * height, r = 3.0 + 9.0 * u(rng), a = u(rng) - 0.5;
            // A blob is cut off at 3 radii, where it has fallen to exp(-4.5), about 1 percent, and
            // at the borders of the texture.
            const int x0 = std::max(0, int(cx - 3 * r)), x1 = std::min(width, int(cx + 3 * r) + 1);
            const int y0 = std::max(0, int(cy - 3 * r)), y1 = std::min(height, int(cy + 3 * r) + 1);
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    field[size_t(y) * width + x] +=
                        a * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * r * r));
        }
        // tanh stays between -1 and 1 however many blobs overlap, so levels stay between 150 and
        // 850 and 0 remains free for pixels outside the bundle.
        for (size_t i = 0; i < field.size(); ++i)
            _level[i] = 500.0 + 350.0 * std::tanh(field[i]);
    }

    // The frame whose top-left pixel sees tissue pixel (x, y); the frame lies within the tissue.
    std::vector<std::int16_t> frame(int x, int y, std::uint32_t noiseSeed) const
    {
        // Without this check the loop below would read past the texture. A 420 x 380 tissue takes
        // x from 0 to 164 and y from 0 to 156.
        if (x < 0 || y < 0 || x + frameW > _w || y + frameH > _h)
            throw std::out_of_range("a " + std::to_string(frameW) + " x " + std::to_string(frameH) + " frame at (" +
                                    std::to_string(x) + ", " + std::to_string(y) + ") lies outside the " +
                                    std::to_string(_w) + " x " + std::to_string(_h) + " tissue");
        // The noise has its own seed: two frames of one place share the texture but not the noise,
        // as in a real movie. Its deviation of 4 is small against the texture.
        std::mt19937 rng(noiseSeed);
        std::normal_distribution<double> noise(0.0, 4.0);
        std::vector<std::int16_t> out(size_t(frameW) * frameH, 0);
        // Pixels outside the bundle keep the 0 from above. Inside, the level is rounded and held
        // at 1 or more, so that 0 means "outside" and nothing else.
        for (int r = 0; r < frameH; ++r)
            for (int c = 0; c < frameW; ++c)
                if (inBundle(c, r))
                    out[size_t(r) * frameW + c] = static_cast<std::int16_t>(
                        std::max(1.0, std::floor(_level[size_t(y + r) * _w + (x + c)] + noise(rng) + 0.5)));
        return out;
    }

    // Raster positions of the bundle's cores.
    static std::vector<unsigned> cores()
    {
        // Flat list of x, y pairs, in the form that FakeHost::rasterFibers is given.
        std::vector<unsigned> out;
        // Rows of a hexagonal grid are pitch * sqrt(3) / 2 apart, about 3.9 pixels, and odd rows
        // are moved right by half a pitch. Row 20, column 10 lies at (45, 77.9) and gives the core
        // (45, 78); row 21, column 10 lies at (47.25, 81.8) and gives (47, 82).
        for (int row = 0; row * pitch * 0.866 < frameH; ++row)
            for (int col = 0; col * pitch < frameW; ++col) {
                const double x = col * pitch + (row % 2 ? pitch / 2 : 0.0), y = row * pitch * 0.866;
                const int xi = int(std::floor(x + 0.5)), yi = int(std::floor(y + 0.5));
                // The same disc test as in frame(), so each core lies on a pixel that has a level
                // above 0.
                if (xi < frameW && inBundle(xi, yi)) {
                    out.push_back(static_cast<unsigned>(xi));
                    out.push_back(static_cast<unsigned>(yi));
                }
            }
        return out;
    }

private:
    static constexpr double pitch = 4.5;

    static bool inBundle(int c, int r)
    {
        // The disc has radius 110 around (127.5, 111.5). It covers rows 2 to 221, and wider strips
        // at the left and right stay outside.
        const double dx = c - (frameW - 1) / 2.0, dy = r - (frameH - 1) / 2.0, radius = frameH / 2.0 - 2.0;
        return dx * dx + dy * dy <= radius * radius;
    }

    int _w, _h;
    // Row by row, _w levels to a row.
    std::vector<double> _level;
};

class MosaicRender : public qv::test::GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        // A skip in the base class returns from its SetUp() only, so it has to be asked for here
        // before a window is created.
        if (IsSkipped())
            return;
        // The host must state the size of the frames that will be offered: a frame of another size
        // is refused.
        _host.imageWidth = frameW;
        _host.imageHeight = frameH;
        _render =
            std::make_unique<GLTextureMosaicRender>(RenderEngineDescriptor {RE_2D_MOSAIC, QStringLiteral("m")}, true);
        _render->resize(300, 240);
        showExposed(_render.get());
        _render->setPluginInterface(&_host);
        // Without smoothing a screen pixel shows one frame pixel, which the drawing comparison
        // relies on.
        _render->setImageSmooth(false);
        _render->palette(threeColours());
    }
    // Ends the worker while the host and the pixels still exist. Does nothing if the test has
    // already destroyed the render or was skipped.
    void TearDown() override { _render.reset(); }

    // Offers the frame as frame `number` and waits for the worker's result to be placed.
    void offer(int number, const std::vector<std::int16_t>& frame)
    {
        // Set before viewImage(), since the gap between frame numbers decides whether the frame is
        // correlated or restarts the mosaic.
        _host.currentFrame = number;
        _render->viewImage(frameW, frameH, frame.data());
        settle();
    }
    void settle()
    {
        QElapsedTimer timer;
        timer.start();
        // The result comes as an event to this thread, so events have to be processed while
        // waiting; sleeping alone would not get the worker ready again. The limit of 20 seconds
        // turns a stuck worker into a failure instead of a hang.
        while (!_render->corrThread()->ready() && timer.elapsed() < 20000) {
            QApplication::processEvents();
            QThread::msleep(1);
        }
        ASSERT_TRUE(_render->corrThread()->ready());
    }
    // A result as the worker posts it, for the current set-up.
    void place(Offset shift, float correlation)
    {
        // The frame is placed at the newest offset minus the shift: from (0, 0), a shift of 0.01
        // puts it at -0.01. The current generation is needed, as a result with an older one is
        // dropped.
        ComputationEvent e(_pixels.data(), shift, correlation, _render->corrThread()->generation(), frameW, frameH);
        // sendEvent() delivers at once, so the buffer can be checked on the next line without
        // settle().
        QApplication::sendEvent(_render.get(), &e);
    }
    // World size of one frame pixel.
    float pixel() const { return 1.0f / (std::max(frameW, frameH) * _render->worldScale()); }

    qv::test::WritableFolders _folders;
    qv::test::FakeHost _host;
    // Declared after the host, hence destroyed before it.
    std::unique_ptr<GLTextureMosaicRender> _render;
    // An even frame with no texture, for tests that send their results by hand.
    std::vector<std::int16_t> _pixels = std::vector<std::int16_t>(size_t(frameW) * frameH, 400);
};

TEST_F(MosaicRender, PlacesFramesAtTheirShiftsInWorldUnits)
{
    // Large enough for the path below, which reaches x = 99 and y = 84.
    const Tissue tissue(420, 380, 7);
    _host.rasterFibers = Tissue::cores();
    // Centres outside the frame (one far past its last pixel) are skipped, not read.
    for (unsigned v : {unsigned(frameW) + 7u, unsigned(frameH) + 3u, 5u, 40000u})
        _host.rasterFibers.push_back(v);
    // Tissue positions of the probe, frame by frame.
    const int path[][2] = {{80, 70}, {86, 66}, {95, 60}, {99, 71}, {92, 80}, {84, 79}, {70, 84}};
    offer(1, tissue.frame(path[0][0], path[0][1], 1));
    EXPECT_EQ(_render->useMask(), 1u);
    EXPECT_TRUE(_render->hasMask());
    // The first frame restarts the mosaic.
    ASSERT_EQ(_render->bufferedFrames(), 1u);
    EXPECT_EQ(_render->offsets().front(), Offset(0.0f, 0.0f));
    // A step is compared with the offset before it, so that small errors of earlier steps do not
    // add up.
    for (int k = 1; k < 7; ++k) {
        SCOPED_TRACE(k);
        const Offset before = _render->offsets().front();
        offer(1 + k, tissue.frame(path[k][0], path[k][1], 1 + k));
        ASSERT_EQ(_render->bufferedFrames(), size_t(k + 1));
        // Each step within one half-size pixel (2 frame pixels).
        const Offset o = _render->offsets().front();
        // World x grows with tissue x, but world y grows upwards while tissue rows grow downwards,
        // hence the minus sign. The first step, (80, 70) to (86, 66), must move the offset by +6
        // and +4 pixels.
        EXPECT_NEAR(o.first - before.first, (path[k][0] - path[k - 1][0]) * pixel(), 2 * pixel());
        EXPECT_NEAR(o.second - before.second, -(path[k][1] - path[k - 1][1]) * pixel(), 2 * pixel());
    }
}

// A refresh shows the frame already in the mosaic: it is not added a second time, and the
// next frame is correlated with it as usual.
TEST_F(MosaicRender, ARefreshAddsNoFrame)
{
    const Tissue tissue(320, 280, 3);
    _host.rasterFibers = Tissue::cores();
    // An empty mosaic takes a refreshed frame.
    _host.currentFrame = 4;
    _render->refreshImage(frameW, frameH, tissue.frame(50, 40, 4).data());
    settle();
    ASSERT_EQ(_render->bufferedFrames(), 1u);
    offer(5, tissue.frame(54, 42, 5));
    ASSERT_EQ(_render->bufferedFrames(), 2u);
    const Offset placed = _render->offsets().front();
    // The host still says frame 5 and the pixels are the same ones, as the noise seed is
    // unchanged.
    for (int r = 0; r < 2; ++r) {
        _render->refreshImage(frameW, frameH, tissue.frame(54, 42, 5).data());
        settle();
    }
    EXPECT_EQ(_render->bufferedFrames(), 2u);
    EXPECT_EQ(_render->offsets().front(), placed);
    offer(6, tissue.frame(58, 44, 6));
    ASSERT_EQ(_render->bufferedFrames(), 3u);
    // Frame 6 lies 4 pixels right of frame 5. Measuring from the offset saved before the refreshes
    // shows that they did not move the reference.
    EXPECT_NEAR(_render->offsets().front().first - placed.first, 4 * pixel(), 2 * pixel());
}

TEST_F(MosaicRender, FrameNumberGapsRestartTheMosaic)
{
    const Tissue tissue(320, 280, 3);
    _host.rasterFibers = Tissue::cores();
    struct Step
    {
        int number;
        int x, y;
        size_t frames; // buffered after the result
    };
    // 10 -> 12 correlated, 12 -> 16 (gap 4) restarts, 16 -> 13 (gap -3) correlated.
    const Step steps[] = {{10, 50, 40, 1}, {12, 54, 42, 2}, {16, 56, 44, 1}, {13, 52, 46, 2}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.number);
        offer(s.number, tissue.frame(s.x, s.y, s.number));
        // The count tells the two outcomes apart: 1 after a restart, one more than before after a
        // correlation.
        EXPECT_EQ(_render->bufferedFrames(), s.frames);
    }
    // Frame 16 restarted the mosaic at (0, 0), so the last offset is the step itself: x from 56 to
    // 52 is -4, y from 44 to 46 is -2 in world direction.
    EXPECT_NEAR(_render->offsets().front().first, -4 * pixel(), 2 * pixel());
    EXPECT_NEAR(_render->offsets().front().second, -2 * pixel(), 2 * pixel());
}

TEST_F(MosaicRender, FlushThresholdDecidesBetweenPlacingAndRestarting)
{
    // One real frame first, so that the set-up and the generation used by place() exist.
    offer(1, _pixels);
    struct Case
    {
        double threshold;
        float correlation;
        bool placed;
    };
    // A correlation above the threshold places the frame, one below it restarts. With threshold 0
    // a weak 0.05 is still placed, but negative values restart the mosaic.
    const Case cases[] = {{0.3, 0.31f, true},  {0.3, 0.29f, false}, {0.0, 0.05f, true},
                          {0.0, -2.0f, false}, {0.0, -0.1f, false}, {0.6, 0.59f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threshold << " " << c.correlation);
        _render->setFlushThreshold(c.threshold);
        // Leaves a single frame at (0, 0), so a placed result makes two and the cases do not
        // affect each other.
        _render->flush();
        place(Offset(0.01f, 0.0f), c.correlation);
        EXPECT_EQ(_render->bufferedFrames(), c.placed ? 2u : 1u);
        EXPECT_EQ(_render->offsets().size(), _render->bufferedFrames());
        // A restart ignores the shift: the frame becomes the new origin.
        EXPECT_EQ(_render->offsets().front(), c.placed ? Offset(-0.01f, 0.0f) : Offset(0.0f, 0.0f));
    }
}

TEST_F(MosaicRender, FullBufferReusesTheOldestFrame)
{
    offer(1, _pixels);
    _render->setBufferNbFrames(10);
    // With the frame offered above, nine results fill the buffer to its limit of 10.
    for (int k = 0; k < 9; ++k)
        place(Offset(0.001f, 0.0f), 0.9f);
    ASSERT_EQ(_render->bufferedFrames(), 10u);
    // Kept as an address: when the buffer is full, the oldest frame object is filled with the new
    // picture and moved to the front, so no further one is created.
    const qv::ManagedTiledTexFrame* oldest = _render->oldestFrame();
    place(Offset(0.001f, 0.0f), 0.9f);
    EXPECT_EQ(_render->newestFrame(), oldest);
    EXPECT_EQ(_render->bufferedFrames(), 10u);
    EXPECT_EQ(_render->offsets().size(), 10u);
    // Zero counts as one; a smaller buffer drops the oldest frames and offsets.
    _render->setBufferNbFrames(0);
    EXPECT_EQ(_render->bufferNbFrames(), 1u);
    EXPECT_EQ(_render->bufferedFrames(), 1u);
    EXPECT_EQ(_render->offsets().size(), 1u);
}

TEST_F(MosaicRender, EyeInHandKeepsTheNewestFrameAtTheCentre)
{
    offer(1, _pixels);
    place(Offset(0.01f, 0.02f), 0.9f);
    ASSERT_EQ(_render->offsets().front(), Offset(-0.01f, -0.02f));
    // Switching the mode on from the menu moves everything so that the newest is at (0, 0).
    qv::test::PopupWatcher watcher(
        [](QMenu* menu) { qv::test::PopupWatcher::choose(menu, QStringLiteral("Use eye-in-hand visualization")); });
    _render->displayConfig(10, 10);
    ASSERT_TRUE(watcher.opened());
    ASSERT_TRUE(_render->eyeInHandMode());
    // Everything moves by (0.01, 0.02): the newest goes from (-0.01, -0.02) to (0, 0), the older
    // one from (0, 0) to (0.01, 0.02).
    EXPECT_EQ(_render->offsets(), (std::list<Offset> {{0.0f, 0.0f}, {0.01f, 0.02f}}));
    place(Offset(0.003f, -0.004f), 0.9f);
    // In this mode the shift is added to the older frames instead: (0, 0) becomes (0.003, -0.004)
    // and (0.01, 0.02) becomes (0.013, 0.016).
    const std::list<Offset> expected {{0.0f, 0.0f}, {0.003f, -0.004f}, {0.013f, 0.016f}};
    ASSERT_EQ(_render->offsets().size(), expected.size());
    auto e = expected.begin();
    // Compared with a tolerance because the offsets are float sums. The iterator moves on in the
    // second check, after both parts have been used.
    for (const Offset& o : _render->offsets()) {
        EXPECT_NEAR(o.first, e->first, 1e-6);
        EXPECT_NEAR(o.second, (e++)->second, 1e-6);
    }
}

TEST_F(MosaicRender, NewestFrameIsKeptInTheVisibleWindow)
{
    offer(1, _pixels);
    float left = 0, bottom = 0, right = 0, top = 0;
    // Widget y grows downwards, so (0, height) is the bottom left corner of the window.
    _render->coordWidgetToWorld(0, _render->height(), left, bottom);
    _render->coordWidgetToWorld(_render->width(), 0, right, top);
    const float ws = _render->worldScale();
    const float imX = _render->imageWorldWidth(), imY = _render->imageWorldHeight();
    // A frame is imX / ws wide, with its centre at offset + imX / 2. The bound keeps the centre
    // 0.6 widths from the window's edge, so the frame's own edge stays a tenth of a width inside.
    // The lower bound works likewise.
    const float highX = right - 0.6f * imX / ws - imX / 2;
    const float lowY = bottom + 0.6f * imY / ws - imY / 2;
    // The origin has to lie above the lower bound, or the older frame would not be where the
    // checks below take it to be.
    ASSERT_LT(lowY, 0.0f);
    // A candidate 1.0 right of the bound (a shift of -(highX + 1)) ends on the bound; the
    // older frame moves left by 1.0. Likewise downwards.
    place(Offset(-(highX + 1.0f), 0.0f), 0.9f);
    ASSERT_EQ(_render->offsets().size(), 2u);
    EXPECT_NEAR(_render->offsets().front().first, highX, 1e-5);
    EXPECT_NEAR(_render->offsets().back().first, -1.0f, 1e-5);
    // The candidate would land 0.5 below the bound. Both frames are moved up by 0.5, so the older
    // one goes from 0 to 0.5.
    place(Offset(0.0f, -(lowY - 0.5f)), 0.9f);
    EXPECT_NEAR(_render->offsets().front().second, lowY, 1e-5);
    EXPECT_NEAR(_render->offsets().back().second, 0.5f, 1e-5);

    // In a window narrower than 1.2 frames (zoomed in) the margin is dropped for that axis.
    _render->setZoomFactor(10.0f, _render->width() / 2, _render->height() / 2);
    // Zooming changes the visible window, so the corners are read again.
    _render->coordWidgetToWorld(0, _render->height(), left, bottom);
    _render->coordWidgetToWorld(_render->width(), 0, right, top);
    // 1.2 is twice the 0.6 of the bounds: in a narrower window the left and right bounds would
    // cross. These two checks make sure that the zoom really leads to that case.
    ASSERT_LT(right - left, 1.2f * imX / ws);
    ASSERT_LT(top - bottom, 1.2f * imY / ws);
    // Back to one frame at (0, 0), so the candidate below is at (1, 1).
    _render->flush();
    place(Offset(-1.0f, -1.0f), 0.9f);
    // Without the margin the frame's centre may go as far as the window's edge.
    EXPECT_NEAR(_render->offsets().front().first, right - imX / 2, 1e-5);
    EXPECT_NEAR(_render->offsets().front().second, top - imY / 2, 1e-5);
}

// Compares a grab of the mosaic with the test's drawing: the world point under each pixel
// centre, the newest frame (frames newest first) whose mask covers it, its nearest pixel
// through the palette (the host's masked level black); black where none does. Each pixel matches the drawing at itself or
// a neighbour; the red outline of the newest frame (2 pixels wide, blended) is left out.
// Returns the number of compared pixels that show the older frames.
int expectGrabMatchesDrawing(GLTextureMosaicRender& render, const QImage& grab,
                             const std::vector<std::vector<std::int16_t>>& frames)
{
    // Null when the render uses no mask; the frame's whole rectangle then counts as covered.
    const short* mask = render.maskData();
    const std::vector<Offset> offsets(render.offsets().begin(), render.offsets().end());
    EXPECT_EQ(offsets.size(), frames.size());
    const float ws = render.worldScale(), imX = render.imageWorldWidth(), imY = render.imageWorldHeight();
    // A frame takes 1 / ws of the image size, centred: with ws = 5 it would go from 0.4 to 0.6.
    // The frame's offset is added to this.
    const float f0 = (ws - 1) / (2 * ws), f1 = (ws + 1) / (2 * ws);
    const float l = render.viewLeft(), r = render.viewRight(), b = render.viewBottom(), t = render.viewTop();
    QImage drawing(grab.size(), QImage::Format_RGB32);
    // Index of the frame seen at each pixel: 0 is the newest, larger ones are older, -1 is none.
    std::vector<int> cover(size_t(grab.width()) * grab.height(), -1);
    for (int y = 0; y < grab.height(); ++y)
        for (int x = 0; x < grab.width(); ++x) {
            // Half a pixel is added to reach the pixel's centre. Rows of the grab run downwards,
            // so y is measured from the top edge of the view.
            const float wx = l + (x + 0.5f) * (r - l) / grab.width();
            const float wy = t - (y + 0.5f) * (t - b) / grab.height();
            QRgb colour = qRgb(0, 0, 0);
            // Newest first: the first frame that covers the point hides the others, and the loop
            // ends there.
            for (size_t k = 0; k < frames.size() && k < offsets.size(); ++k) {
                const float x0 = f0 * imX + offsets[k].first, x1 = f1 * imX + offsets[k].first;
                const float y0 = f0 * imY + offsets[k].second, y1 = f1 * imY + offsets[k].second;
                if (wx < x0 || wx >= x1 || wy < y0 || wy >= y1)
                    continue;
                // Rounding can give frameW for a point just inside the right edge; the limit keeps
                // the index within the row. Frame rows run downwards, hence y1 - wy in the next
                // line.
                const int c = std::min(frameW - 1, int((wx - x0) / (x1 - x0) * frameW));
                const int rr = std::min(frameH - 1, int((y1 - wy) / (y1 - y0) * frameH));
                // A masked pixel is transparent: the search goes on to the older frames instead of
                // painting black.
                if (mask && mask[size_t(rr) * frameW + c] == 0)
                    continue;
                // The host's masked level (0) is black.
                const std::int16_t v = frames[k][size_t(rr) * frameW + c];
                // A level of 0 inside the mask is different: it is painted black and still hides
                // the older frames.
                colour = v == 0 ? qRgb(0, 0, 0) : expectedColour(v);
                cover[size_t(y) * grab.width() + x] = int(k);
                break;
            }
            drawing.setPixel(x, y, colour);
        }
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    // Corners of the newest frame in widget pixels. The upper world edge goes into y0 because
    // widget y grows downwards. At least one offset is needed here, so the function must not be
    // called with an empty mosaic.
    render.coordWorldToWidget(f0 * imX + offsets[0].first, f1 * imY + offsets[0].second, x0, y0);
    render.coordWorldToWidget(f1 * imX + offsets[0].first, f0 * imY + offsets[0].second, x1, y1);
    int wrong = 0, compared = 0, older = 0;
    // The outermost pixels are left out because the comparison below reads all eight neighbours in
    // the drawing.
    for (int y = 1; y + 1 < grab.height(); ++y)
        for (int x = 1; x + 1 < grab.width(); ++x) {
            const bool onOutline = (std::abs(x - x0) <= 2 || std::abs(x - x1) <= 2) && y >= y0 - 2 && y <= y1 + 2;
            const bool onOutlineH = (std::abs(y - y0) <= 2 || std::abs(y - y1) <= 2) && x >= x0 - 2 && x <= x1 + 2;
            if (onOutline || onOutlineH)
                continue;
            ++compared;
            // Greater than 0 leaves out both the newest frame and the uncovered background.
            older += cover[size_t(y) * grab.width() + x] > 0;
            bool match = false;
            // The neighbours allow for edges that rounding puts one pixel to the side; the limit
            // of 2 allows for rounding in the colours.
            for (int dy = -1; dy <= 1 && !match; ++dy)
                for (int dx = -1; dx <= 1 && !match; ++dx)
                    match = channelDistance(grab.pixel(x, y), drawing.pixel(x + dx, y + dy)) <= 2;
            // Reports the first five differences in detail; the rest are only counted.
            if (!match && wrong < 5)
                ADD_FAILURE() << x << "," << y << " " << std::hex << grab.pixel(x, y) << " " << drawing.pixel(x, y)
                              << " cover " << cover[size_t(y) * grab.width() + x];
            wrong += !match;
        }
    EXPECT_EQ(wrong, 0) << "of " << compared;
    // Lets the caller make sure that older frames were visible at all. Otherwise a mosaic showing
    // the newest alone could match.
    return older;
}

TEST_F(MosaicRender, GrabShowsTheNewestFrameOverTheOlderAtTheirOffsets)
{
    const Tissue tissue(360, 320, 11);
    _host.rasterFibers = Tissue::cores();
    // Listed newest first, as the comparison expects, and therefore offered in reverse order
    // below. The probe moves by 12 and 6 pixels, which leaves a strip of the older frame visible.
    const std::vector<std::vector<std::int16_t>> frames = {tissue.frame(92, 86, 2), tissue.frame(80, 80, 1)};
    offer(1, frames[1]);
    offer(2, frames[0]);
    ASSERT_EQ(_render->bufferedFrames(), 2u);
    ASSERT_TRUE(_render->hasMask());
    // Magnified, so that neighbouring widget pixels never skip a frame pixel.
    _render->setZoomFactor(12.0f, _render->width() / 2, _render->height() / 2);
    const QImage grab = _render->grabFrameBuffer(qv::GRAB_ROOT).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(grab.size(), _render->size());
    EXPECT_GT(expectGrabMatchesDrawing(*_render, grab, frames), 100);
}

// The viewer as the player drives it: mosaic enabled, the live mosaic chosen, a shifted
// movie played; the mosaic half shows the frames where the test draws them.
TEST_F(MosaicRender, ViewerBuildsTheLiveMosaicOfAShiftedMovie)
{
    // Has to be in force before the viewer is constructed, and stays until the viewer is gone.
    qv::test::ScopedViewerConfig config("other", true);
    _host.rasterFibers = Tissue::cores();
    qv::GLImageViewer viewer(nullptr, qv::IV_PLAYER, qv::GLIV_2D_PAL16);
    viewer.resize(700, 300);
    showExposed(&viewer);
    viewer.setPluginInterface(&_host);
    viewer.setImageSmooth(false);
    viewer.palette(threeColours());
    viewer.setRenderEngine(RE_2D_MOSAIC);
    // Changing the engine replaces the shown render, so its exposure is waited for again.
    waitExposed(&viewer);
    // Null if the viewer chose another engine; the assertion stops the test before the pointer is
    // used.
    auto* dual = dynamic_cast<qv::DualRender<qv::GLTextureRender, GLTextureMosaicRender>*>(viewer.currentRender());
    ASSERT_NE(dual, nullptr);
    GLTextureMosaicRender& mosaic = *dual->slaveRender();
    const Tissue tissue(320, 280, 5);
    const int path[][2] = {{40, 40}, {44, 38}, {50, 36}, {54, 42}};
    std::vector<std::vector<std::int16_t>> frames;
    for (int k = 0; k < 4; ++k) {
        // Inserted at the front, so that the list ends up newest first for the comparison.
        frames.insert(frames.begin(), tissue.frame(path[k][0], path[k][1], 20 + k));
        _host.currentFrame = k;
        viewer.viewImage(frameW, frameH, frames.front().data());
        QElapsedTimer timer;
        timer.start();
        // settle() watches the fixture's own render, so the wait is repeated here for the mosaic
        // inside the viewer.
        while (!mosaic.corrThread()->ready() && timer.elapsed() < 20000) {
            QApplication::processEvents();
            QThread::msleep(1);
        }
    }
    ASSERT_EQ(mosaic.bufferedFrames(), 4u);
    const Offset o = mosaic.offsets().front();
    // The first frame is at (0, 0), so the newest offset is the sum of three steps: 14 pixels
    // right and 2 down. The tolerance is twice that of a single step because their errors add up.
    EXPECT_NEAR(o.first, (path[3][0] - path[0][0]) * pixel(), 4 * pixel());
    EXPECT_NEAR(o.second, -(path[3][1] - path[0][1]) * pixel(), 4 * pixel());
    mosaic.setZoomFactor(12.0f, mosaic.width() / 2, mosaic.height() / 2);
    // Takes the mosaic half alone, which is why the size must equal that of the slave render.
    const QImage grab = viewer.takeSnapshot(qv::GRAB_SLAVE, qv::GL_SNAPSHOT_METHOD_GRAB_FRAMEBUFFER)
                            .convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(grab.size(), mosaic.size());
    EXPECT_GT(expectGrabMatchesDrawing(mosaic, grab, frames), 100);
}

TEST_F(MosaicRender, ResultsOfAnEarlierSetUpAreDropped)
{
    offer(1, _pixels);
    // Remembered before the movie changes, to build a late result with it below.
    const unsigned generation = _render->corrThread()->generation();
    // A new movie with other frames: a result still queued from before is stale.
    _host.imageWidth = 64;
    _host.imageHeight = 48;
    const std::vector<std::int16_t> small(64 * 48, 300);
    _host.currentFrame = 2;
    _render->viewImage(64, 48, small.data());
    settle();
    // The new size makes the render set itself up again, which changes the generation.
    EXPECT_NE(_render->corrThread()->generation(), generation);
    EXPECT_EQ(_render->imagePixWidth(), 64);
    ASSERT_EQ(_render->bufferedFrames(), 1u);
    // Its correlation of 0.9 would be good enough for placing and its pixels are of the old size,
    // so the generation has to be what rejects it.
    ComputationEvent stale(_pixels.data(), Offset(0.0f, 0.0f), 0.9f, generation, frameW, frameH);
    QApplication::sendEvent(_render.get(), &stale);
    EXPECT_EQ(_render->bufferedFrames(), 1u);
    // A dropped result must not leave the worker marked as busy.
    EXPECT_TRUE(_render->corrThread()->ready());

    // A frame of another size than the movie's is skipped, not read past its end.
    qv::LogCapture capture;
    // The host still announces 64 x 48, so this 256 x 224 frame does not belong to the movie.
    _render->viewImage(frameW, frameH, _pixels.data());
    EXPECT_TRUE(capture.contains(QStringLiteral("GLTEXTUREMOSAICRENDER_ERROR")));
    EXPECT_TRUE(_render->corrThread()->ready());
    EXPECT_EQ(_render->imagePixWidth(), 64);
}

TEST_F(MosaicRender, FramesBeforeAHostAreDropped)
{
    // A render of its own, since the fixture's one already has a host.
    GLTextureMosaicRender render(RenderEngineDescriptor {RE_2D_MOSAIC, QStringLiteral("m")}, true);
    render.resize(100, 100);
    showExposed(&render);
    render.viewImage(frameW, frameH, _pixels.data());
    // Without a host nothing is set up and the worker is not started. The queries that follow must
    // answer zero or null although there is no frame to read.
    EXPECT_FALSE(render.initDone());
    EXPECT_FALSE(render.corrThread()->isRunning());
    EXPECT_EQ(render.bufferedFrames(), 0u);
    EXPECT_EQ(render.imagePixValue(0, 0), 0.0f);
    const void* data = nullptr;
    QVImagePixelType type = QV_UNKNOWN;
    int w = 0, h = 0;
    EXPECT_EQ(render.imageRawData(data, type, w, h), 0u);
    EXPECT_EQ(render.imageDataRGBA(), nullptr);
}

TEST_F(MosaicRender, BusyWorkerSkipsFramesAndQueriesReadTheNewest)
{
    offer(1, _pixels);
    // The result of frame 2 is not taken yet: frame 3 is skipped.
    _host.currentFrame = 2;
    // No events are processed before the next viewImage(), so the worker counts as busy even if it
    // has already finished. This makes the skip certain and independent of its speed.
    _render->viewImage(frameW, frameH, _pixels.data());
    qv::Logger* log = qv::Logger::logger("glcanvas.mosaic");
    const qv::LogLevel level = log->effectiveLevel();
    // The message is logged at info level, so it has to be let through before it can be captured.
    // The old level is put back further down because the logger is shared with the other tests.
    log->setLevel(qv::LogLevel::getInfo());
    qv::LogCapture capture;
    // Level 700 instead of 400, so the queries below would show it if frame 3 had been taken.
    std::vector<std::int16_t> other(_pixels.size(), 700);
    _host.currentFrame = 3;
    _render->viewImage(frameW, frameH, other.data());
    bool skipped = false;
    for (const qv::LogRecord& r : capture.records())
        skipped |= r.message == QStringLiteral("Skipping frame 3 (Thread busy)");
    log->setLevel(level);
    EXPECT_TRUE(skipped);
    settle();
    // Pixel values are given as a part of the 16-bit range: 400 / 65535.
    EXPECT_FLOAT_EQ(_render->imagePixValue(5, 5), static_cast<float>(400 / 65535.0));
    // Column 256 is one past the last; it must give 0 and not the first pixel of the next row.
    EXPECT_EQ(_render->imagePixValue(frameW, 0), 0.0f);
    const void* data = nullptr;
    QVImagePixelType type = QV_UNKNOWN;
    int w = 0, h = 0;
    // Two bytes for each pixel: 256 * 224 * 2 = 114688.
    EXPECT_EQ(_render->imageRawData(data, type, w, h), unsigned(frameW * frameH * 2));
    EXPECT_EQ(type, QV_SHORT);
    EXPECT_EQ(w, frameW);
    EXPECT_EQ(h, frameH);
    const unsigned char* rgba = _render->imageDataRGBA();
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(qRgb(rgba[0], rgba[1], rgba[2]), expectedColour(400));
}

TEST_F(MosaicRender, DestroyingTheRenderWaitsForTheRunningPass)
{
    const Tissue tissue(300, 260, 13);
    _host.rasterFibers = Tissue::cores();
    offer(1, tissue.frame(20, 20, 1));
    _host.currentFrame = 2;
    _render->viewImage(frameW, frameH, tissue.frame(24, 22, 2).data());
    // Again no events have been processed, so the second result is certainly still open when the
    // render goes.
    EXPECT_FALSE(_render->corrThread()->ready());
    // The destructor has to wait for the worker, which would otherwise go on with a render that no
    // longer exists. There is no value to check afterwards: an error would show as a crash.
    _render.reset();
    // A result posted meanwhile went with the widget.
    QApplication::processEvents();
    QApplication::sendPostedEvents();
}

TEST_F(MosaicRender, MenuOffersExpertEntriesOnlyToExperts)
{
    offer(1, _pixels);
    struct Case
    {
        bool expert;
        std::vector<QString> entries;
    };
    const Case cases[] = {
        {false,
         {"Buffer up to 10 frames", "Buffer up to 50 frames", "Buffer up to 100 frames",
          "Use eye-in-hand visualization", ""}},
        {true,
         {"Flush the frame buffer now", "", "Buffer up to 10 frames", "Buffer up to 50 frames",
          "Buffer up to 100 frames", "Buffer up to 200 frames", "", "Use eye-in-hand visualization", "",
          "Apply LUT to all buffered frames", "", "Don't flush if low correlation", "Flush if correlation<0.3",
          "Flush if correlation<0.6", "", "Don't use a mask (for small FOV movies)", "Use a mask (for wide FOV movies)",
          "Use a huge mask (for movies with odd borders)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expert);
        _host.expert = c.expert;
        std::vector<QString> seen;
        QStringList checked;
        // Records the entries and closes the menu without choosing, so that displayConfig()
        // returns and no setting is changed.
        qv::test::PopupWatcher watcher([&](QMenu* menu) {
            for (QAction* a : menu->actions()) {
                seen.push_back(a->text());
                if (a->isChecked())
                    checked << a->text();
            }
            menu->close();
        });
        _render->displayConfig(10, 10);
        ASSERT_TRUE(watcher.opened());
        EXPECT_EQ(seen, c.entries);
        // These are the defaults: 50 frames, threshold 0.3, and no mask because the host has given
        // no fibres. Without privileges only the buffer size is on view.
        if (c.expert)
            EXPECT_EQ(checked, (QStringList {"Buffer up to 50 frames", "Flush if correlation<0.3",
                                             "Don't use a mask (for small FOV movies)"}));
        else
            EXPECT_EQ(checked, QStringList {"Buffer up to 50 frames"});
    }

    // An expert's settings fall back when a user without privileges opens the menu.
    _host.expert = true;
    for (const char* item :
         {"Buffer up to 200 frames", "Apply LUT to all buffered frames", "Flush if correlation<0.6"}) {
        // One watcher for each opening of the menu. The item is captured by value.
        qv::test::PopupWatcher watcher(
            [item](QMenu* menu) { qv::test::PopupWatcher::choose(menu, QString::fromLatin1(item)); });
        _render->displayConfig(10, 10);
    }
    EXPECT_EQ(_render->bufferNbFrames(), 200u);
    EXPECT_TRUE(_render->paletteAllTextures());
    EXPECT_DOUBLE_EQ(_render->flushThreshold(), 0.6);
    // Opening the menu is enough for the fallback; the watcher closes it without a choice. 200
    // frames go back to 50, the palette to the newest texture alone and the threshold to 0.3.
    _host.expert = false;
    qv::test::PopupWatcher watcher([](QMenu* menu) { menu->close(); });
    _render->displayConfig(10, 10);
    EXPECT_EQ(_render->bufferNbFrames(), 50u);
    EXPECT_FALSE(_render->paletteAllTextures());
    EXPECT_DOUBLE_EQ(_render->flushThreshold(), 0.3);
}

TEST_F(MosaicRender, MaskChangeClearsTheBufferAndAsksForAFrame)
{
    _host.rasterFibers = Tissue::cores();
    offer(1, _pixels);
    // The starting point is mask 1, given by the fibres, so each case below is a real change from
    // the one before.
    ASSERT_TRUE(_render->hasMask());
    _host.expert = true;
    struct Case
    {
        const char* item;
        unsigned useMask;
        bool mask;
    };
    const Case cases[] = {{"Use a huge mask (for movies with odd borders)", 2, true},
                          {"Don't use a mask (for small FOV movies)", 0, false},
                          {"Use a mask (for wide FOV movies)", 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // The case before has emptied the buffer. A placed result puts a frame into it, so that
        // the clearing can be seen.
        place(Offset(0.0f, 0.0f), 0.9f);
        ASSERT_GE(_render->bufferedFrames(), 1u);
        // Forgets earlier calls, so a refreshFrame found below belongs to this case.
        _host.clearRecords();
        qv::test::PopupWatcher watcher(
            [&c](QMenu* menu) { qv::test::PopupWatcher::choose(menu, QString::fromLatin1(c.item)); });
        _render->displayConfig(10, 10);
        EXPECT_EQ(_render->useMask(), c.useMask);
        EXPECT_EQ(_render->hasMask(), c.mask);
        EXPECT_EQ(_render->bufferedFrames(), 0u);
        // With the buffer emptied nothing is left to show, so the host is asked for its current
        // frame again.
        EXPECT_TRUE(_host.called("refreshFrame"));
    }
    // Without fibres, asking for a mask falls back to none.
    _host.rasterFibers.clear();
    // Makes the render set itself up anew with the next frame; only then does it notice that the
    // fibres are gone. The last case left the setting at 1, so the 0 below is the fallback.
    _render->initForNewMovie();
    offer(2, _pixels);
    EXPECT_EQ(_render->useMask(), 0u);
    EXPECT_FALSE(_render->hasMask());
}

TEST_F(MosaicRender, UnsupportedQueriesWarnAndAnswerZero)
{
    offer(1, _pixels);
    qv::LogCapture capture;
    EXPECT_EQ(_render->imagePixCharValue(1, 1), 0);
    EXPECT_EQ(_render->worldPointValue(0.5f, 0.5f), 0.0f);
    EXPECT_EQ(_render->worldPointCharValue(0.5f, 0.5f), 0);
    std::vector<QString> messages;
    for (const qv::LogRecord& r : capture.withCode(QStringLiteral("GLTEXTUREMOSAICRENDER_ERROR")))
        messages.push_back(r.message);
    // Three queries give four messages: worldPointCharValue() first warns under its own name and
    // then causes the warning of imagePixCharValue() as well.
    EXPECT_EQ(messages, (std::vector<QString> {"METHOD GLTextureMosaicRender::imagePixCharValue DOES NOT WORK",
                                               "METHOD GLTextureMosaicRender::worldPointValue DOES NOT WORK",
                                               "METHOD GLTextureMosaicRender::worldPointCharValue DOES NOT WORK",
                                               "METHOD GLTextureMosaicRender::imagePixCharValue DOES NOT WORK"}));
}

} // namespace mosaicrender
} // namespace
