/*
 * Opens small movies in real players with the plug-ins loaded and works their ROIs and buttons as
 * a user would. SetUp() puts the reconstruction service and a new plug-in manager in place, which
 * comes before any open(). Mouse input starts as a world point, is converted to a pixel of the
 * render widget and is sent there as a Qt event. Tests hold the players as locals, so these are
 * closed before TearDown() takes the manager away.
 */
#ifndef QV_PLAYERPLUGINTEST_H
#define QV_PLAYERPLUGINTEST_H

#include <libplayback/movieplayer.h>

#include <libaddonapi/roi.h>
#include <libaddonapi/wpluginpanel.h>
#include <libglcanvas/glimageviewer.h>
#include <libglcanvas/glrenderenginebase.h>
#include <libmoviestore/imagereader.h>
#include <libplayback/playerhost.h>
#include <libplayback/pluginmanager.h>
#include <libprobefit/reconstructionservice_impl.h>

#include <gltest.h>
#include <palettecolour.h>
#include <testenv.h>
#include <testmovie.h>

#include <boost/make_shared.hpp>

#include <QApplication>
#include <QMouseEvent>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cmath>

namespace qv {
namespace test {

using qv::MoviePlayer;
using qv::PluginManager;
using qv::RoiBase;
using qv::RoiManager;

// A plain aggregate, so that calls can write a point as {x, y}.
struct WorldPoint
{
    float x, y;
};

// A player with the suite's plug-ins, driven by mouse events sent to its render widget at
// world points.
class PlayerPluginTest : public qv::test::GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        // A skip in the base only leaves the base function, so without this check the plug-ins
        // would be loaded in a skipped test.
        if (IsSkipped())
            return;
        qv::ImageReader::setReconstructionServiceFactory(boost::make_shared<qv::ReconstructionService>());
        PluginManager::setInstance(std::make_unique<PluginManager>(QStringLiteral(QV_PLUGIN_FOLDER)));
    }
    // Runs after a skipped SetUp() as well, when there may be nothing to remove. The manager goes
    // before the service.
    void TearDown() override
    {
        PluginManager::setInstance(nullptr);
        qv::ImageReader::setReconstructionServiceFactory(boost::shared_ptr<qv::IReconstructionService>());
    }

    // A 160 x 120 movie of two flat frames (levels 100 and 200); fov: "fovx"/"fovy" in
    // micrometres, none when 0.
    std::unique_ptr<MoviePlayer> open(const char* name, float fovx = 0.0f, float fovy = 0.0f)
    {
        const int w = 160, h = 120;
        qv::test::TestMovie m(w, h);
        m.pixType(QV_SHORT).palette(pal).frameSeconds({0.0, 0.1});
        // fovx alone decides whether both attributes are written; fovy is ignored when fovx is 0.
        if (fovx > 0.0f)
            m.attr("fovx", fovx).attr("fovy", fovy);
        for (int level : {100, 200})
            m.frame(std::vector<std::int16_t>(std::size_t(w) * h, std::int16_t(level)));
        return openMovie(m.write(dir.filePath(QString::fromLatin1(name))));
    }
    // Returns null when the movie cannot be opened, so callers assert on the result before using
    // it. The player comes back shown and paused.
    std::unique_ptr<MoviePlayer> openMovie(const QString& path)
    {
        std::unique_ptr<MoviePlayer> p(MoviePlayer::open(path, nullptr));
        if (p) {
            // The unique_ptr owns the player; if closing deleted it too, it would be destroyed
            // twice.
            p->setAttribute(Qt::WA_DeleteOnClose, false);
            showExposed(p.get());
            p->pause();
        }
        return p;
    }

    // The panel is shared by the manager's players. The result is null when no button has this
    // object name.
    QToolButton* button(const char* name)
    {
        return PluginManager::instance().panel()->findChild<QToolButton*>(QString::fromLatin1(name));
    }
    void focus(MoviePlayer& p) { PluginManager::instance().focus(&p.host().plugins(), &p); }

    // Looked up on each call, since it belongs to the current render engine; a pointer kept across
    // an engine switch may be the wrong widget.
    static QWidget* renderWidget(MoviePlayer& p) { return p.viewer().currentRender()->getRenderWidget(); }
    static QPoint toWidget(MoviePlayer& p, WorldPoint w)
    {
        // The result is a whole pixel, so a point sent by mouse can come back slightly off;
        // pixel() gives the size of a pixel for choosing a tolerance.
        int x = 0, y = 0;
        p.viewer().coordWorldToWidget(w.x, w.y, x, y);
        return QPoint(x, y);
    }
    // One pixel of the render widget in world units (the larger of the two axes).
    static float pixel(MoviePlayer& p)
    {
        QWidget* r = renderWidget(p);
        // A world of 2 x 1 on a widget of 200 x 50 gives 0.01 and 0.02, so 0.02 is returned.
        return std::max(p.host().imageWorldWidth() / float(r->width()),
                        p.host().imageWorldHeight() / float(r->height()));
    }

    static void send(MoviePlayer& p, QEvent::Type type, WorldPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        sendAt(p, type, toWidget(p, at), mods);
    }
    // At a point of the render widget.
    static void sendAt(MoviePlayer& p, QEvent::Type type, QPoint pos, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget* r = renderWidget(p);
        // Follows Qt's convention: a move names no button as its cause, and the held buttons are
        // those after the event, so none on a release. A move sent here is thus a drag with the
        // left button, not a hover.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, pos, r->mapToGlobal(pos), button, held, mods);
        // Delivered before the call returns, so the event can live on the stack and its effect can
        // be checked at once.
        QApplication::sendEvent(r, &e);
    }
    static void click(MoviePlayer& p, WorldPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        send(p, QEvent::MouseButtonPress, at, mods);
        send(p, QEvent::MouseButtonRelease, at, mods);
    }
    static void drag(MoviePlayer& p, WorldPoint from, WorldPoint to)
    {
        send(p, QEvent::MouseButtonPress, from);
        // A stop half-way makes the drag two moves: from (0, 0) to (4, 2) it passes (2, 1).
        send(p, QEvent::MouseMove, {(from.x + to.x) / 2, (from.y + to.y) / 2});
        send(p, QEvent::MouseMove, to);
        send(p, QEvent::MouseButtonRelease, to);
    }

    static RoiManager& rois(MoviePlayer& p) { return *p.host().getRoiManager(); }
    // The index must be below the number of ROIs; it is not checked.
    static RoiBase* roi(MoviePlayer& p, int i)
    {
        auto it = rois(p)._roiList.begin();
        std::advance(it, i);
        return *it;
    }
    static void expectHandles(const RoiBase& r, const std::vector<WorldPoint>& points, float tol)
    {
        const auto& h = r.handleEngine().handles();
        // Ends only this function, not the calling test, but keeps the loop from reading past the
        // handles.
        ASSERT_EQ(h.size(), points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_NEAR(h[i].x, points[i].x, tol) << "handle " << i;
            EXPECT_NEAR(h[i].y, points[i].y, tol) << "handle " << i;
        }
    }
    // A ROI owned by the viewer, with handles at the points.
    static RoiBase* addRect(MoviePlayer& p, WorldPoint a, WorldPoint b)
    {
        auto* r = new qv::RoiRectangle;
        r->addHandle(a.x, a.y);
        r->addHandle(b.x, b.y);
        // From here on the manager holds the ROI; the returned pointer is for looking at it, not
        // for deleting.
        rois(p).add(r);
        return r;
    }

    const qv::QvPalette pal = qv::test::threeColourPalette(0, 1000);
    // Lives as long as the fixture, so the movie files outlast the players opened from them.
    qv::test::TempDir dir;
};

} // namespace test
} // namespace qv

#endif
