/*
 * Feeds frames of known levels to a GLTextureRender, grabs what it paints and compares pixels,
 * world coordinates and host callbacks with values worked out by hand. The fixture builds a shown
 * render; a test then sets a palette or a host, passes frames to viewImage() and paints through
 * grabFrameBuffer(). Frame callbacks and the number of held frames can be checked straight after
 * viewImage(), while the view edges and the paint callbacks are read after a grab. Renders and
 * hosts live inside one test body, so nothing carries over between tests.
 */
#include <libglcanvas/gltexturerender.h>

#include "testpalette.h"

#include <fakehost.h>
#include <gltest.h>

#include <GL/gl.h>

#include <QApplication>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using qv::GLTextureRender;
using qv::test::channelDistance;
using qv::test::expectedColour;
using qv::test::threeColours;

class TextureRender : public qv::test::GLTest
{
protected:
    // A shown render of w x h pixels, nearest filtering, zoom 1.
    std::unique_ptr<GLTextureRender> makeRender(int w, int h, qv::GlivImageType type, bool master = true)
    {
        auto r =
            std::make_unique<GLTextureRender>(RenderEngineDescriptor {RE_2D_IMAGE, QStringLiteral("image")}, master);
        r->resize(w, h);
        showExposed(r.get());
        r->imageType(type);
        // Nearest filtering keeps a frame of the widget's own size pixel for pixel. Tests that
        // compare one grabbed pixel with one frame level need this, as blending with neighbours
        // would shift the colours.
        r->setImageSmooth(false);
        return r;
    }
    // Shows 8-bit levels as the same grey levels.
    static void greyLevels(GLTextureRender& r)
    {
        qv::QvPalette grey;
        grey.initDefault();
        grey._cropMinInt = 0;
        grey._cropMaxInt = 255;
        r.palette(grey);
    }
};

// Frame of w x h levels: a ramp over -100 .. 1100, with the lowest level at (0, 0).
std::vector<std::int16_t> ramp(int w, int h)
{
    std::vector<std::int16_t> levels(static_cast<size_t>(w) * h);
    // The product is divided first and only then cast and shifted by -100. With 64 x 40 levels the
    // last index 2559 gives 2559 * 1200 / 2560 = 1199, so the ramp ends at 1099.
    for (size_t i = 0; i < levels.size(); ++i)
        levels[i] = static_cast<std::int16_t>(-100 + static_cast<int>(i * 1200 / levels.size()));
    levels[0] = -32768;
    levels[1] = 700; // the host's masked level in the tests below
    return levels;
}

TEST_F(TextureRender, SixteenBitRampGrabsAsThePaletteSays)
{
    for (bool withHost : {false, true}) {
        SCOPED_TRACE(withHost ? "host" : "no host");
        const int w = 64, h = 40;
        // Declared before the render and so destroyed after it, which keeps the pointer given to
        // setPluginInterface() valid for the render's whole life.
        qv::test::FakeHost host;
        host.maskLevel = 700;
        auto r = makeRender(w, h, qv::GLIV_2D_PAL16);
        if (withHost)
            r->setPluginInterface(&host);
        r->palette(threeColours());
        const std::vector<std::int16_t> levels = ramp(w, h);
        r->viewImage(w, h, levels.data());
        const QImage grab = r->grabFrameBuffer(qv::GRAB_ROOT);
        ASSERT_EQ(grab.size(), QSize(w, h));
        int worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int level = levels[static_cast<size_t>(y) * w + x];
                QRgb expected = expectedColour(level);
                // One level is blacked out in each case: the host's 700 if there is a host, the
                // lowest 16-bit level if not. The ramp itself passes 700 again at index 1707 (1707
                // * 1200 / 2560 = 800, less 100), so the check goes by level and not by position.
                if ((withHost && level == 700) || (!withHost && level == -32768))
                    expected = qRgb(0, 0, 0);
                worst = std::max(worst, channelDistance(grab.pixel(x, y), expected));
            }
        EXPECT_LE(worst, 1);
        // The level the other case blacks out keeps its colour.
        if (withHost)
            EXPECT_LE(channelDistance(grab.pixel(0, 0), expectedColour(-32768)), 1);
        else
            EXPECT_LE(channelDistance(grab.pixel(1, 0), expectedColour(700)), 1);
    }
}

TEST_F(TextureRender, EightBitAndRgbFrames)
{
    const int w = 32, h = 16;
    {
        auto r = makeRender(w, h, qv::GLIV_2D_PAL8);
        qv::QvPalette grey;
        grey.initDefault();
        grey._cropMinInt = 0;
        grey._cropMaxInt = 255;
        r->palette(grey);
        std::vector<unsigned char> levels(w * h);
        for (size_t i = 0; i < levels.size(); ++i)
            levels[i] = static_cast<unsigned char>(i / 2);
        r->viewImage(w, h, levels.data());
        const QImage grab = r->grabFrameBuffer(qv::GRAB_ROOT);
        int worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int v = levels[y * w + x];
                const QRgb expected = v == 0 ? qRgb(0, 0, 0) : qRgb(v, v, v);
                worst = std::max(worst, channelDistance(grab.pixel(x, y), expected));
            }
        EXPECT_LE(worst, 1);
        // Pixel (31, 15) is the last one, index 511, with level 255. The value is the level
        // divided by 256, so a full 8-bit level stays just below 1.
        EXPECT_FLOAT_EQ(r->imagePixValue(31, 15), 255 * 0.00390625f);
    }
    {
        auto r = makeRender(w, h, qv::GLIV_2D_RGB);
        std::vector<unsigned char> rgb(w * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                rgb[(y * w + x) * 3] = static_cast<unsigned char>(x * 8);
                rgb[(y * w + x) * 3 + 1] = static_cast<unsigned char>(y * 16);
                rgb[(y * w + x) * 3 + 2] = 77;
            }
        r->viewImage(w, h, rgb.data());
        const QImage grab = r->grabFrameBuffer(qv::GRAB_ROOT);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                wrong += grab.pixel(x, y) != qRgb(x * 8, y * 16, 77);
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(r->imagePixValue(0, 0), 0.0f);
    }
}

TEST_F(TextureRender, FourAveragedFramesAtAQuarterEach)
{
    const int w = 16, h = 16;
    auto r = makeRender(w, h, qv::GLIV_2D_PAL8);
    greyLevels(*r);
    r->setAccuNbFrames(3);
    // A count of 3 keeps three frames beside the newest, so 250 must drop out. The other four
    // average to 440 / 4 = 110, while all five would give 690 / 5 = 138, far outside the margin of
    // 2.
    const int values[5] = {250, 40, 80, 120, 200};
    for (int v : values) {
        std::vector<unsigned char> frame(w * h, static_cast<unsigned char>(v));
        r->viewImage(w, h, frame.data());
    }
    EXPECT_EQ(r->heldFrames(), 4u);
    const QImage grab = r->grabFrameBuffer(qv::GRAB_ROOT);
    const int mean = (40 + 80 + 120 + 200) / 4;
    EXPECT_LE(std::abs(qRed(grab.pixel(8, 8)) - mean), 2) << qRed(grab.pixel(8, 8));
    // A smaller count takes effect at once: two of the four frames go without a new frame or a
    // paint.
    r->setAccuNbFrames(1);
    EXPECT_EQ(r->heldFrames(), 2u);
}

// A zoom reset returns to the whole image and keeps the frames averaged on screen; a view
// reset drops them.
TEST_F(TextureRender, AZoomResetKeepsTheAveragedFrames)
{
    const int w = 64, h = 64;
    auto r = makeRender(w, h, qv::GLIV_2D_PAL8);
    greyLevels(*r);
    r->setAccuNbFrames(3);
    // The pixel vector is a temporary, destroyed as soon as the viewImage() statement ends, so the
    // averaged paints below can rely only on pixels the render took during the call.
    for (int v : {40, 80, 120, 200})
        r->viewImage(w, h, std::vector<unsigned char>(w * h, static_cast<unsigned char>(v)).data());
    r->grabFrameBuffer(qv::GRAB_ROOT);
    const float whole[4] = {r->viewLeft(), r->viewRight(), r->viewBottom(), r->viewTop()};
    QWheelEvent wheel {QPointF(10, 10), QPointF(10, 10), QPoint(),          QPoint(0, 360),
                       Qt::NoButton,    Qt::NoModifier,  Qt::NoScrollPhase, false};
    QApplication::sendEvent(r.get(), &wheel);
    float zoom = 0;
    int zx = 0, zy = 0;
    r->getZoomFactor(zoom, zx, zy);
    ASSERT_GT(zoom, 1.f);

    r->resetZoom();
    r->getZoomFactor(zoom, zx, zy);
    EXPECT_FLOAT_EQ(zoom, 1.f);
    const QImage grab = r->grabFrameBuffer(qv::GRAB_ROOT);
    EXPECT_FLOAT_EQ(r->viewLeft(), whole[0]);
    EXPECT_FLOAT_EQ(r->viewRight(), whole[1]);
    EXPECT_FLOAT_EQ(r->viewBottom(), whole[2]);
    EXPECT_FLOAT_EQ(r->viewTop(), whole[3]);
    EXPECT_EQ(r->heldFrames(), 4u);
    const int mean = (40 + 80 + 120 + 200) / 4;
    for (QPoint at : {QPoint(1, 1), QPoint(32, 32), QPoint(62, 62)})
        EXPECT_LE(std::abs(qRed(grab.pixel(at)) - mean), 2) << qRed(grab.pixel(at));

    r->resetViewport();
    EXPECT_EQ(r->heldFrames(), 1u);
}

TEST_F(TextureRender, ValuesAndWorldPoints)
{
    auto r = makeRender(128, 64, qv::GLIV_2D_PAL16);
    // The image is 1 wide and 256 / 512 = 0.5 high in world units, with y running upwards. Row 0
    // therefore lies just under y = 0.5 and row 255 just above y = 0. A pixel spans 1 / 512 =
    // 0.00195, so points 0.0005 inside the edges hit the two marked corner pixels.
    std::vector<std::int16_t> frame(512 * 256, 0);
    frame[0] = -32768;
    frame[255 * 512] = 1000;
    r->viewImage(512, 256, frame.data());
    EXPECT_FLOAT_EQ(r->imagePixValue(0, 0), static_cast<float>(-32768 / 65535.0));
    EXPECT_EQ(r->imagePixValue(512, 0), 0.0f);
    EXPECT_FLOAT_EQ(r->worldPointValue(0.0005f, 0.4995f), r->imagePixValue(0, 0));
    EXPECT_FLOAT_EQ(r->worldPointValue(0.0005f, 0.0005f), static_cast<float>(1000 / 65535.0));
    float ix = 0, iy = 0, wx = 0, wy = 0;
    r->coordImageToWorld(10.f, 20.f, wx, wy);
    r->coordWorldToImage(wx, wy, ix, iy);
    EXPECT_NEAR(ix, 10.f, 1e-3);
    EXPECT_NEAR(iy, 20.f, 1e-3);

    // Each row holds the scale set, then what getScale() and mappedScale() must return. 0.5 is
    // raised to 1, 21 is kept but mapped to 3, and the last row shows both coming back down to 1.
    const std::pair<float, std::pair<float, float>> scales[] = {
        {0.5f, {1.f, 1.f}}, {21.f, {21.f, 3.f}}, {1.f, {1.f, 1.f}}};
    for (const auto& s : scales) {
        r->setScale(s.first);
        EXPECT_FLOAT_EQ(r->getScale(), s.second.first);
        EXPECT_FLOAT_EQ(r->mappedScale(), s.second.second);
    }
}

TEST_F(TextureRender, ZoomWindowWheelAndPan)
{
    auto r = makeRender(400, 400, qv::GLIV_2D_PAL16);
    std::vector<std::int16_t> frame(200 * 100, 0);
    r->viewImage(200, 100, frame.data());
    r->grabFrameBuffer(qv::GRAB_ROOT);
    // A 200 x 100 image is 1 x 0.5 in world units. The square widget shows a 1 x 1 window, so the
    // spare 0.5 is split above and below the image, giving -0.25 to 0.75.
    EXPECT_FLOAT_EQ(r->viewLeft(), 0.f);
    EXPECT_FLOAT_EQ(r->viewRight(), 1.f);
    EXPECT_FLOAT_EQ(r->viewBottom(), -0.25f);
    EXPECT_FLOAT_EQ(r->viewTop(), 0.75f);
    EXPECT_FLOAT_EQ(r->maxScale(), 4.f); // 200 pixels x 0.02

    // Pan at zoom 1 changes nothing.
    const QPoint centre(200, 200);
    QMouseEvent press(QEvent::MouseButtonPress, centre, Qt::MiddleButton, Qt::MiddleButton, Qt::NoModifier);
    QMouseEvent move(QEvent::MouseMove, QPoint(260, 150), Qt::NoButton, Qt::MiddleButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPoint(260, 150), Qt::MiddleButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(r.get(), &press);
    QApplication::sendEvent(r.get(), &move);
    QApplication::sendEvent(r.get(), &release);
    EXPECT_FLOAT_EQ(r->viewLeft(), 0.f);
    EXPECT_FLOAT_EQ(r->viewBottom(), -0.25f);

    // A big wheel step is capped at the maximum; the centre's world point stays.
    float wx0 = 0, wy0 = 0;
    r->coordWidgetToWorld(200, 200, wx0, wy0);
    QWheelEvent wheel {QPointF(centre), QPointF(centre), QPoint(),          QPoint(0, 3600),
                       Qt::NoButton,    Qt::NoModifier,  Qt::NoScrollPhase, false};
    QApplication::sendEvent(r.get(), &wheel);
    float zoom = 0;
    int zx = 0, zy = 0;
    r->getZoomFactor(zoom, zx, zy);
    EXPECT_FLOAT_EQ(zoom, 4.f);
    float wx1 = 0, wy1 = 0;
    r->coordWidgetToWorld(200, 200, wx1, wy1);
    // At zoom 4 a widget pixel covers 1 / 1600 = 0.000625 world units, so a margin of 1e-5 is far
    // below one pixel.
    EXPECT_NEAR(wx1, wx0, 1e-5);
    EXPECT_NEAR(wy1, wy0, 1e-5);

    // Wheel down raises to 1 first.
    QWheelEvent back {QPointF(centre), QPointF(centre), QPoint(),          QPoint(0, -36000),
                      Qt::NoButton,    Qt::NoModifier,  Qt::NoScrollPhase, false};
    // 300 notches of 120 down, ten times the way in, end at exactly 1 and not below.
    QApplication::sendEvent(r.get(), &back);
    r->getZoomFactor(zoom, zx, zy);
    EXPECT_FLOAT_EQ(zoom, 1.f);

    // A ratio of 2 makes the square frame 1 wide and 1 / 2 high; 0 withdraws it and the height
    // follows the pixels again, 200 / 200 = 1. A frame is passed after each change, before the
    // sizes are read.
    r->forceImageRatio(2.f);
    r->viewImage(200, 200, std::vector<std::int16_t>(200 * 200).data());
    EXPECT_FLOAT_EQ(r->imageWorldWidth(), 1.f);
    EXPECT_FLOAT_EQ(r->imageWorldHeight(), 0.5f);
    r->forceImageRatio(0.f);
    r->viewImage(200, 200, std::vector<std::int16_t>(200 * 200).data());
    EXPECT_FLOAT_EQ(r->imageWorldHeight(), 1.f);
}

TEST_F(TextureRender, CallbacksOfPaintAndFrames)
{
    qv::test::FakeHost host;
    std::vector<std::int16_t> frame(8 * 8, 0);
    {
        auto r = makeRender(8, 8, qv::GLIV_2D_PAL16);
        r->setPluginInterface(&host);
        r->viewImage(8, 8, frame.data());
        EXPECT_EQ(host.callbacks, std::vector<qv::PlugCallbackType> {qv::PCB_FRAMECHANGED});
        host.clearRecords();
        r->grabFrameBuffer(qv::GRAB_ROOT);
        EXPECT_EQ(host.callbacks,
                  (std::vector<qv::PlugCallbackType> {qv::PCB_BEFOREREDRAW, qv::PCB_REDRAW, qv::PCB_FINALIZEREDRAW}));
        host.clearRecords();
        r->resetViewport();
        r->grabFrameBuffer(qv::GRAB_ROOT);
        // After the view reset the paint stops short: the host hears that a paint begins, but
        // neither the redraw nor its end is reported.
        EXPECT_EQ(host.callbacks, std::vector<qv::PlugCallbackType> {qv::PCB_BEFOREREDRAW});
    }
    host.clearRecords();
    {
        auto slave = makeRender(8, 8, qv::GLIV_2D_PAL16, false);
        slave->setPluginInterface(&host);
        slave->viewImage(8, 8, frame.data());
        slave->grabFrameBuffer(qv::GRAB_ROOT);
        EXPECT_TRUE(host.callbacks.empty());
    }
}

TEST_F(TextureRender, UnhandledTypeKeepsPixelsButTakesTheSize)
{
    qv::test::FakeHost host;
    auto r = makeRender(8, 8, qv::GLIV_2D_PAL16);
    r->setPluginInterface(&host);
    std::vector<std::int16_t> frame(8 * 8, 5);
    r->viewImage(8, 8, frame.data());
    r->imageType(qv::GLIV_1D_USHORT);
    std::vector<std::uint16_t> line(16, 9);
    host.clearRecords();
    r->viewImage(16, 1, line.data());
    EXPECT_EQ(r->imagePixWidth(), 16);
    EXPECT_EQ(host.callbacks, std::vector<qv::PlugCallbackType> {qv::PCB_FRAMECHANGED});
    const void* data = nullptr;
    QVImagePixelType type = QV_UNKNOWN;
    int w = 0, h = 0;
    // 8 x 8 samples of 2 bytes are still the earlier 16-bit frame, although the image width
    // already reads 16. The raw data must therefore not be measured by imagePixWidth() after a
    // frame of an unhandled type.
    EXPECT_EQ(r->imageRawData(data, type, w, h), 8u * 8u * 2u);
    EXPECT_EQ(type, QV_SHORT);
}

} // namespace
