/*
 * Drives GLHeightFieldRender with made-up mouse and wheel events, fibre positions and frames, then
 * checks its state, heights, grabbed pixels, stored settings and the callbacks that reach the
 * host. The fixture builds a shown render with a 16-bit image type and a three-colour palette, and
 * a FakeHost supplies frame size and fibre positions where a test needs them. Tests with fibres
 * fill the host first, call initForNewMovie to bring the geometry into the render, and only then,
 * if they need heights, pass a frame to viewImage. Camera and menu tests work without a host.
 */
#include <libglcanvas/glheightfieldrender.h>

#include "popupwatcher.h"
#include "testpalette.h"

#include <libaddonapi/plugdatastorage.h>

#include <fakehost.h>
#include <gltest.h>
#include <testenv.h>

#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace heightfield_test {

using qv::GLHeightFieldRender;
using qv::test::channelDistance;
using qv::test::expectedColour;

class HeightField : public qv::test::GLTest
{
protected:
    // The widget is shown before host, image type and palette are set, so those calls meet a
    // render already on screen. The host may be null. Where there is one, the tests declare it
    // before the render, so that it is destroyed after it.
    std::unique_ptr<GLHeightFieldRender> makeRender(int w, int h, qv::PluginInterface* host)
    {
        auto r = std::make_unique<GLHeightFieldRender>(
            RenderEngineDescriptor {RE_IMAGE_HEIGHTFIELD, QStringLiteral("h")}, true);
        r->resize(w, h);
        showExposed(r.get());
        r->setPluginInterface(host);
        r->imageType(qv::GLIV_2D_PAL16);
        r->palette(qv::test::threeColours());
        return r;
    }

    // A host whose fibres sit on an n x n grid of a w x h frame, corners included.
    static void gridFibres(qv::test::FakeHost& host, int w, int h, int n)
    {
        host.imageWidth = w;
        host.imageHeight = h;
        host.rasterFibers.clear();
        host.fiberCenters.clear();
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                // Integer division rounds down: with w = 64 and n = 11, i = 5 lands on column 5 *
                // 63 / 10 = 31 and i = 10 on 63, the last column. n must be at least 2, or the
                // divisor is zero.
                const unsigned c = static_cast<unsigned>(i * (w - 1) / (n - 1));
                const unsigned r = static_cast<unsigned>(j * (h - 1) / (n - 1));
                host.rasterFibers.insert(host.rasterFibers.end(), {c, r});
                host.fiberCenters.insert(host.fiberCenters.end(), {float(i) / float(n - 1), float(j) / float(n - 1)});
            }
    }

    // Calls the handler directly instead of posting to the event loop, so the effect can be
    // checked as soon as this returns. Any type other than press, release and double click is
    // handled as a move.
    static void mouse(GLHeightFieldRender& r, QEvent::Type type, Qt::MouseButton button, QPoint p,
                      Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // Qt's last button argument is the set of buttons still held after the event, hence
        // NoButton for a release.
        QMouseEvent e(type, p, r.mapToGlobal(p), button, type == QEvent::MouseButtonRelease ? Qt::NoButton : button,
                      mods);
        switch (type) {
        case QEvent::MouseButtonPress: r.mousePressEvent(&e); break;
        case QEvent::MouseButtonRelease: r.mouseReleaseEvent(&e); break;
        case QEvent::MouseButtonDblClick: r.mouseDoubleClickEvent(&e); break;
        default: r.mouseMoveEvent(&e); break;
        }
    }

    // The delta is the vertical angle delta, where 120 is one notch of a common mouse wheel. The
    // pixel delta stays null.
    static void wheel(GLHeightFieldRender& r, int delta, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWheelEvent e(QPointF(10, 10), QPointF(r.mapToGlobal(QPoint(10, 10))), QPoint(), QPoint(0, delta), Qt::NoButton,
                      mods, Qt::NoScrollPhase, false);
        r.wheelEvent(&e);
    }

    qv::test::WritableFolders _folders;
};

TEST_F(HeightField, CameraFollowsDragAndWheel)
{
    auto r = makeRender(200, 200, nullptr);
    float x = 0, y = 0, z = 0;
    r->eyePosition(x, y, z);
    // The eye starts one unit along x from (0.5, 0.5, 0.5), which fits zero angles and a distance
    // of 1.
    EXPECT_FLOAT_EQ(x, 1.5f);
    EXPECT_FLOAT_EQ(y, 0.5f);
    EXPECT_FLOAT_EQ(z, 0.5f);

    mouse(*r, QEvent::MouseButtonPress, Qt::MiddleButton, {50, 50});
    EXPECT_EQ(r->state(), qv::POL3D_ROTATE);
    mouse(*r, QEvent::MouseMove, Qt::MiddleButton, {150, 50});
    // A drag of 100 pixels to the right gives -0.1, or 0.001 per pixel.
    EXPECT_NEAR(r->rho(), -0.1f, 1e-6);
    mouse(*r, QEvent::MouseMove, Qt::MiddleButton, {150, 1050});
    // A long drag down ends at 1.57, just short of a quarter turn (about 1.5708).
    EXPECT_FLOAT_EQ(r->theta(), 1.57f);
    mouse(*r, QEvent::MouseButtonRelease, Qt::MiddleButton, {150, 1050});
    EXPECT_EQ(r->state(), qv::POL3D_NOTHING);
    // Without a drag in progress the angles stay.
    mouse(*r, QEvent::MouseMove, Qt::NoButton, {0, 0});
    EXPECT_FLOAT_EQ(r->theta(), 1.57f);

    struct Case
    {
        int notches;
        float dist;
    };
    // A notch changes the distance by 0.12: 3 notches give 1 + 0.36 = 1.36. Ten would give 2.2 but
    // stop at 2.0, and 30 the other way would give -2.6 but stop at 0.5.
    const Case cases[] = {{3, 1.36f}, {10, 2.0f}, {-30, 0.5f}};
    for (const Case& c : cases) {
        auto fresh = makeRender(50, 50, nullptr);
        for (int k = 0; k < std::abs(c.notches); ++k)
            wheel(*fresh, c.notches > 0 ? 120 : -120);
        EXPECT_NEAR(fresh->dist(), c.dist, 1e-5) << c.notches;
    }
}

TEST_F(HeightField, ControlWheelScalesHeightsOnly)
{
    auto r = makeRender(50, 50, nullptr);
    wheel(*r, 120, Qt::ControlModifier);
    EXPECT_FLOAT_EQ(r->dist(), 1.0f);
    EXPECT_NEAR(r->zScale(), 1.12f, 1e-6);
    // Twenty notches back from 1.12 would give 1.12 - 2.4 = -1.28, so the expected 0 shows the
    // lower bound.
    for (int k = 0; k < 20; ++k)
        wheel(*r, -120, Qt::ControlModifier);
    EXPECT_FLOAT_EQ(r->zScale(), 0.0f);
}

TEST_F(HeightField, LeftButtonsReachThePluginsOnlyThroughAHost)
{
    qv::test::FakeHost host;
    auto r = makeRender(50, 50, &host);
    mouse(*r, QEvent::MouseButtonPress, Qt::LeftButton, {5, 5});
    mouse(*r, QEvent::MouseButtonRelease, Qt::LeftButton, {5, 5});
    mouse(*r, QEvent::MouseButtonDblClick, Qt::LeftButton, {5, 5});
    const std::vector<qv::PlugCallbackType> expected {qv::PCB_IMGMOUSEPRESSLEFT, qv::PCB_IMGMOUSERELEASELEFT,
                                                      qv::PCB_IMGMOUSEDOUBLECLICK};
    EXPECT_EQ(host.callbacks, expected);

    // Without a host the left press has no receiver, and it must not start a rotation in its
    // place.
    auto bare = makeRender(50, 50, nullptr);
    mouse(*bare, QEvent::MouseButtonPress, Qt::LeftButton, {5, 5});
    EXPECT_FLOAT_EQ(bare->rho(), 0.0f);
    EXPECT_EQ(bare->state(), qv::POL3D_NOTHING);
}

TEST_F(HeightField, TrianglesAndAspect)
{
    struct Case
    {
        const char* name;
        int w, h;
        std::vector<float> centres;
        size_t triangles;
        float xFactor, yFactor;
    };
    // The centres are x, y pairs in 0..1. The longer side of the frame keeps factor 1 and the
    // other shrinks by the side ratio, so 400 x 300 gives y a factor of 300 / 400 = 0.75. Fewer
    // than three fibres span no triangle, and a fibre in the middle of a square splits it into
    // four.
    const Case cases[] = {
        {"three fibres", 400, 300, {0.1f, 0.1f, 0.9f, 0.1f, 0.5f, 0.9f}, 1, 1.0f, 0.75f},
        {"square corners", 300, 400, {0.f, 0.f, 1.f, 0.f, 1.f, 1.f, 0.f, 1.f}, 2, 0.75f, 1.0f},
        {"square frame", 64, 64, {0.f, 0.f, 1.f, 0.f, 1.f, 1.f, 0.f, 1.f, 0.5f, 0.5f}, 4, 1.0f, 1.0f},
        {"two fibres", 64, 64, {0.f, 0.f, 1.f, 1.f}, 0, 1.0f, 1.0f},
        {"no fibres", 64, 64, {}, 0, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::test::FakeHost host;
        host.imageWidth = c.w;
        host.imageHeight = c.h;
        host.fiberCenters = c.centres;
        auto r = makeRender(50, 50, &host);
        r->initForNewMovie();
        // A triangle takes three entries in the list.
        EXPECT_EQ(r->triangles().size(), 3 * c.triangles);
        ASSERT_EQ(r->fibers01().size(), c.centres.size());
        for (size_t i = 0; i + 1 < c.centres.size(); i += 2) {
            EXPECT_FLOAT_EQ(r->fibers01()[i], c.centres[i] * c.xFactor);
            EXPECT_FLOAT_EQ(r->fibers01()[i + 1], c.centres[i + 1] * c.yFactor);
        }
        if (!c.centres.empty()) {
            EXPECT_EQ(r->imagePixWidth(), c.w);
            EXPECT_EQ(r->imagePixHeight(), c.h);
        }
    }
}

TEST_F(HeightField, HeightsFollowTheCropRange)
{
    qv::test::FakeHost host;
    host.imageWidth = 8;
    host.imageHeight = 2;
    // The last fibre lies outside the frame.
    host.rasterFibers = {0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 1, 8, 0};
    host.fiberCenters = {0.f, 0.f, 0.2f, 0.f, 0.4f, 0.f, 0.6f, 0.f, 0.8f, 0.f, 1.f, 1.f, 0.5f, 0.5f};
    auto r = makeRender(50, 50, &host);
    r->initForNewMovie();
    // Rows follow each other, so column 5 of row 1 in this 8 x 2 frame is element 8 + 5.
    std::vector<std::int16_t> frame(16, 0);
    frame[0] = 0;    // crop minimum
    frame[1] = 1000; // crop maximum
    frame[2] = 250;
    frame[3] = -40;  // below
    frame[4] = 3000; // above
    frame[8 + 5] = 500;
    r->viewImage(8, 2, frame.data());
    // A height is (value - minimum) / (maximum - minimum), limited to 0..1: 250 of 0..1000 gives
    // 0.25, -40 gives 0 and 3000 gives 1.
    const std::vector<float> expected {0.0f, 1.0f, 0.25f, 0.0f, 1.0f, 0.5f, 0.0f};
    ASSERT_GE(r->zData().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ(r->zData()[i], expected[i]) << i;
    // The fibre values stay raw, unlike the heights; the fibre outside the frame reads 0.
    EXPECT_EQ(r->fiberValues()[5], 500);
    EXPECT_EQ(r->fiberValues()[6], 0);
    EXPECT_EQ(host.callbacks.back(), qv::PCB_FRAMECHANGED);

    // A crop range without width gives flat heights, not NaN.
    qv::QvPalette flat = qv::test::threeColours();
    // Equal ends make the divisor of the height formula zero.
    flat._cropMinInt = flat._cropMaxInt = 250;
    r->palette(flat);
    r->viewImage(8, 2, frame.data());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ(r->zData()[i], 0.0f) << i;
}

TEST_F(HeightField, FlatSurfaceFromAboveFillsItsSquare)
{
    qv::test::FakeHost host;
    gridFibres(host, 64, 64, 11);
    auto r = makeRender(240, 240, &host);
    r->palette(qv::test::threeColours());
    r->initForNewMovie();
    // 11 x 11 fibres form 10 x 10 cells of two triangles each.
    EXPECT_EQ(r->triangles().size(), 3u * 200);
    const std::vector<std::int16_t> frame(64 * 64, 500);
    r->viewImage(64, 64, frame.data());
    // The long drag down takes theta to its upper end, so the camera looks onto the surface almost
    // vertically.
    mouse(*r, QEvent::MouseButtonPress, Qt::MiddleButton, {0, 0});
    mouse(*r, QEvent::MouseMove, Qt::MiddleButton, {0, 1000});
    mouse(*r, QEvent::MouseButtonRelease, Qt::MiddleButton, {0, 1000});
    const QImage grab = r->grabFrameBuffer(qv::GRAB_ROOT);
    ASSERT_EQ(grab.size(), QSize(240, 240));
    // The orthographic box spans 1.2 scene units: the unit square covers 200 pixels.
    for (int y = 30; y < 210; y += 9)
        for (int x = 30; x < 210; x += 9)
            ASSERT_EQ(grab.pixel(x, y) & 0xffffff, expectedColour(500) & 0xffffff) << x << "," << y;
    // The square leaves a margin of (240 - 200) / 2 = 20 pixels on each side. These points lie in
    // it and must show the black background, while the samples above keep 10 pixels or more from
    // the edge.
    for (const QPoint& p : {QPoint(5, 5), QPoint(234, 120), QPoint(120, 234)})
        EXPECT_EQ(grab.pixel(p) & 0xffffff, 0u) << p.x() << "," << p.y();
}

TEST_F(HeightField, MenuChoicesAreStored)
{
    {
        // The block ends before the render is made, so the settings are already saved when the
        // render reads them. Only renderpolys is seeded; renderplain has no entry and shows its
        // default.
        qv::PlugDataStorage storage {std::string("glheightfieldrender")};
        storage.clear();
        storage.set(QStringLiteral("renderpolys"), 1);
        ASSERT_TRUE(storage.save());
    }
    auto r = makeRender(100, 100, nullptr);
    EXPECT_TRUE(r->renderPolys());
    EXPECT_TRUE(r->renderPlain());

    auto choose = [&](const char* item) {
        // The watcher must exist before displayConfig opens the menu, since it is what picks the
        // item.
        qv::test::PopupWatcher watcher([&](QMenu* m) { qv::test::PopupWatcher::choose(m, QString::fromLatin1(item)); });
        r->displayConfig(10, 10);
        EXPECT_TRUE(watcher.opened()) << item;
    };
    choose("Display colors");
    EXPECT_FALSE(r->renderPlain());
    choose("Orthogonal projection");
    EXPECT_EQ(r->projMode(), qv::PROJ_PERSPECTIVE);
    choose("Orthogonal projection");
    EXPECT_EQ(r->projMode(), qv::PROJ_ORTHO);

    // Read while the render is still alive, so a choice must be saved when it is made and not on
    // destruction. The seeded renderpolys has to survive that saving.
    qv::PlugDataStorage stored {std::string("glheightfieldrender")};
    // Starting at -1 tells an entry that was not read from a stored 0.
    int plain = -1, polys = -1;
    EXPECT_TRUE(stored.get(QStringLiteral("renderplain"), plain));
    EXPECT_TRUE(stored.get(QStringLiteral("renderpolys"), polys));
    EXPECT_EQ(plain, 0);
    EXPECT_EQ(polys, 1);
}

TEST_F(HeightField, CharacterQueriesDoNotWork)
{
    auto r = makeRender(100, 80, nullptr);
    EXPECT_EQ(r->imagePixCharValue(1, 1), 0);
    EXPECT_EQ(r->worldPointCharValue(0.5f, 0.5f), 0);
    float wx = 0, wy = 0;
    r->coordWidgetToWorld(50, 40, wx, wy);
    EXPECT_FLOAT_EQ(wx, 0.5f);
    EXPECT_FLOAT_EQ(wy, 0.5f);
    int x = 0, y = 0;
    // World y runs upwards and widget y downwards: x = 0.25 * 100 = 25, but y = (1 - 0.25) * 80 =
    // 60. The centre point used above is the same in both directions and would not show this.
    r->coordWorldToWidget(0.25f, 0.25f, x, y);
    EXPECT_EQ(x, 25);
    EXPECT_EQ(y, 60);
}

} // namespace heightfield_test
