// The statistics panel of a real player: turning statistics on keeps the player inside
// its screen, with every name and value of the panel readable.
#include <libplayback/movieplayer.h>

#include <libaddonapi/wpluginpanel.h>
#include <libglcanvas/glimageviewer.h>
#include <libmoviestore/imagereader.h>
#include <libplayback/pluginmanager.h>
#include <libplayback/wstatpanel.h>
#include <libprobefit/reconstructionservice_impl.h>

#include <fibrebundleframes.h>
#include <gltest.h>
#include <palettecolour.h>
#include <qstringprint.h>
#include <testenv.h>
#include <testmovie.h>
#include <windowsync.h>

#include "histoplayerfixture.h"
#include "statpanelrows.h"

#include <boost/make_shared.hpp>

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

namespace {
namespace statplayer {

using qv::MoviePlayer;
using qv::PluginManager;

// Set in a run of this program on a screen of its own (xvfb-run): the screen's size, and
// whether a window manager runs there.
constexpr const char* kScreenVariable = "QV_STATPANEL_SCREEN";
constexpr const char* kManagedVariable = "QV_STATPANEL_MANAGED";

// A 16-bit movie of w x h showing a fibre bundle of `fibres` fibres: Gaussian cores on a
// pitch-4.5 lattice over dark gaps, fibres cut by the frame's edge, a texture moving under
// them, sensor noise. `listed`: the movie holds the fibres' centres (a mosaic holds none).
QString writeBundleMovie(const QString& path, int w, int h, std::size_t count, bool listed)
{
    qv::test::FibreBundleSpec spec;
    spec.width = unsigned(w);
    spec.height = unsigned(h);
    spec.pitch = 4.5;
    spec.fibreCount = count;
    const std::vector<qv::test::SyntheticFibre> fibres = qv::test::makeFibreLayout(spec);
    qv::test::TestMovie m(w, h);
    m.pixType(QV_SHORT)
        .palette(qv::test::threeColourPalette(0, 2500))
        .attr("black", 40)
        .frameSeconds({0.0, 0.08, 0.16});
    if (listed)
        m.fibres(qv::test::fibreCentres(fibres));
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, 3.0);
    for (int k = 0; k < 3; ++k) {
        std::vector<double> level(std::size_t(w) * h, 35.0);
        for (const auto& f : fibres) {
            const double texture = 1.0 + 0.5 * std::sin((f.x - 4.0 * k) / 23.0) * std::cos(f.y / 17.0);
            for (int y = std::max(0, int(f.y) - 3); y <= std::min(h - 1, int(f.y) + 3); ++y)
                for (int x = std::max(0, int(f.x) - 3); x <= std::min(w - 1, int(f.x) + 3); ++x) {
                    const double dx = x - f.x, dy = y - f.y, d2 = dx * dx + dy * dy;
                    if (d2 < 9.0)
                        level[std::size_t(y) * w + x] +=
                            f.background + f.gain * 1500.0 * texture * std::exp(-d2 / (2.0 * 1.1 * 1.1));
                }
        }
        std::vector<std::int16_t> v(level.size());
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = std::int16_t(std::max(0.0, std::min(4095.0, level[i] + noise(rng))));
        m.frame(v);
    }
    return m.write(path);
}

using StatPanelPlayer = qv::test::HistoPlayerTest;

// Waits until the layouts, the X server and the window manager have answered everything the
// test and the player asked so far (windowsync.h).
void settle()
{
    const std::string missing = qv::test::windowSync().settle();
    ASSERT_TRUE(missing.empty()) << missing;
}

// The window's frame where a person sees it: as the X server has it.
QRect shownFrame(const QWidget& window) { return qv::test::windowSync().frameOnServer(window); }

// Moves the window's frame to `topLeft`, as a person drags it.
void moveFrameTo(QWidget& window, const QPoint& topLeft)
{
    const QRect frame = shownFrame(window);
    window.setGeometry(QRect(topLeft + (window.geometry().topLeft() - frame.topLeft()), window.size()));
}

// The movie at `path` in a player shown on screen and paused; null when it cannot be opened.
std::unique_ptr<MoviePlayer> openPaused(const QString& path)
{
    std::unique_ptr<MoviePlayer> player(MoviePlayer::open(path, nullptr));
    if (player) {
        player->setAttribute(Qt::WA_DeleteOnClose, false);
        qv::test::GLTest::showExposed(player.get());
        player->pause();
        settle();
    }
    return player;
}

// A movie opened in a player, and the statistics plug-ins switched on for it: `listed`, the
// movie holds its fibres' centres; `leastRows`, the statistics rows the panel shows at least.
struct MovieCase
{
    const char* name;
    int w, h;
    std::size_t fibres;
    bool listed;
    std::vector<const char*> tools;
    int leastRows;
};

// Switches the statistics plug-ins `tools` on by a click on each one's panel button, then
// shows the movie's second frame.
void showStatistics(MoviePlayer& player, const std::vector<const char*>& tools)
{
    for (const char* key : tools) {
        auto* button = PluginManager::instance().panel()->findChild<QToolButton*>(QString::fromLatin1(key));
        ASSERT_NE(button, nullptr) << key;
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(button->isChecked()) << key;
        player.activateWindow();
        settle();
    }
    player.showFrame(1);
    settle();
}

// On the screen of this run, the player laid against the screen's right edge: a bundle
// filling its frame with the histogram's and the frame timer's statistics, and a mosaic
// wider than the screen (no fibre centres, so no histogram) with the frame timer's.
void checkOnThisScreen(const QString& folder)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // The program's font.
    const QFont font = QApplication::font();
    struct RestoreFont
    {
        QFont font;
        ~RestoreFont() { QApplication::setFont(font); }
    } restore {font};
    QFont large = font;
    large.setPointSize(12);
    QApplication::setFont(large);
    const QRect available = screen->availableGeometry();
    const MovieCase cases[] = {{"bundle 448 x 448", 448, 448, 11000, true, {"histoprobe", "frametimer"}, 7},
                               {"mosaic 1400 x 700", 1400, 700, 20000, false, {"frametimer"}, 1}};
    for (const MovieCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeBundleMovie(
            QDir(folder).filePath(QString::fromLatin1(c.name).section(' ', 0, 0) + QStringLiteral(".zrv")), c.w, c.h,
            c.fibres, c.listed);
        const std::unique_ptr<MoviePlayer> player = openPaused(path);
        ASSERT_TRUE(player);
        EXPECT_TRUE(qv::test::inside(shownFrame(*player), available)) << "at open";
        // Where a person may have put it: against the screen's right edge.
        moveFrameTo(*player, QPoint(available.right() + 1 - shownFrame(*player).width(), shownFrame(*player).y()));
        settle();
        const QSize before = player->size();

        ASSERT_NO_FATAL_FAILURE(showStatistics(*player, c.tools));

        qv::WStatPanel* panel = player->statPanel();
        ASSERT_TRUE(panel->isVisible());
        EXPECT_FALSE(panel->isFloating());
        EXPECT_TRUE(qv::test::inside(shownFrame(*player), available)) << "with statistics";
        EXPECT_LE(player->minimumWidth(), available.width());
        EXPECT_EQ(player->width(), before.width()) << "the image area gives the room";
        // The image and the panel side by side, neither over the other.
        const QRect viewer(player->viewer().mapTo(player.get(), QPoint(0, 0)), player->viewer().size());
        const QRect docked(panel->mapTo(player.get(), QPoint(0, 0)), panel->size());
        EXPECT_FALSE(viewer.intersects(docked));
        EXPECT_TRUE(qv::test::inside(viewer, player->rect()));
        EXPECT_TRUE(qv::test::inside(docked, player->rect()));
        qv::test::expectEveryRowReadable(*panel->list(), c.leastRows);
        player->close();
    }
}

// Runs the current test again on an X server with a screen of `screen` ("1280x1024"), under
// a window manager (openbox) when `managed`; the run finds the screen in kScreenVariable.
void runOnDesktop(const char* screen, bool managed)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QString::fromLatin1(kScreenVariable), QString::fromLatin1(screen));
    QStringList prefix = {QStringLiteral("xvfb-run"), QStringLiteral("-a"), QStringLiteral("-s"),
                          QStringLiteral("-screen 0 %1x24").arg(screen)};
    if (managed) {
        env.insert(QString::fromLatin1(kManagedVariable), QStringLiteral("1"));
        prefix << QStringLiteral("sh") << QStringLiteral("-c")
               << QStringLiteral("openbox --sm-disable >/dev/null 2>&1 & exec \"$0\" \"$@\"");
    }
    const qv::test::TestRun run = qv::test::runThisTestAgain(env, prefix);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_TRUE(run.passed) << run.output.toStdString();
}

// Waits until a window manager that starts beside this program frames the windows shown from
// now on. It names its check window on the root before it handles the windows' requests (a
// request to it may go unanswered then); once it has framed a window shown after that, it does.
void waitForTheWindowManager()
{
    ASSERT_TRUE(QTest::qWaitFor([]() { return qv::test::windowSync().managed(); }, 30000)) << "no window manager runs";
    QWidget probe;
    probe.resize(200, 100);
    probe.show();
    ASSERT_TRUE(QTest::qWaitFor([&]() { return shownFrame(probe).size() != probe.size(); }, 30000))
        << "the window manager frames no window";
    ASSERT_NO_FATAL_FAILURE(settle());
}

// In a run on a desktop of its own: whether this is the screen asked for. Under a window
// manager, waits until it frames windows.
void expectThisDesktop(const char* screen)
{
    const QSize size = QGuiApplication::primaryScreen()->size();
    ASSERT_EQ(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), QString::fromLatin1(screen));
    if (std::getenv(kManagedVariable))
        waitForTheWindowManager();
}

TEST_F(StatPanelPlayer, KeepsThePlayerOnScreensOf1280And1920PixelsWithEveryValueReadable)
{
    if (const char* screen = std::getenv(kScreenVariable)) {
        ASSERT_NO_FATAL_FAILURE(expectThisDesktop(screen));
        checkOnThisScreen(dir.path());
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty())
        GTEST_SKIP() << "xvfb-run missing (scripts/install-deps.sh installs it)";
    // This very test again, on an X server of each size.
    for (const char* screen : {"1280x1024", "1920x1080"}) {
        SCOPED_TRACE(screen);
        runOnDesktop(screen, false);
    }
}

// Whether `shown` is a w x h frame scaled by one factor, to within 2 pixels an axis.
::testing::AssertionResult sameShape(const QSize& shown, int w, int h)
{
    const double low = std::max(double(shown.width() - 2) / w, double(shown.height() - 2) / h);
    const double high = std::min(double(shown.width() + 2) / w, double(shown.height() + 2) / h);
    if (low <= high)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << shown.width() << " x " << shown.height() << " is not " << w << " x " << h
                                         << " scaled";
}

// Opened, and with the statistics on, players of frames of every shape stay within the
// screen's available area, window frame and all: a mosaic far taller than the screen,
// bundles nearly as wide as a 1,920 px screen with the histogram's statistics beside them,
// a small bundle. What fits is shown at its own size; what does not is shown as large as
// the screen allows, never cut or stretched. The window grows for the panel as far as the
// screen allows, and the image gives the rest; a zoom stays within the screen too.
void checkEveryFrameSize(const QString& folder)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect available = screen->availableGeometry();
    const MovieCase cases[] = {{"mosaic 470 x 2889", 470, 2889, 30000, false, {"frametimer"}, 1},
                               {"bundle 1420 x 560", 1420, 560, 30000, true, {"histoprobe", "frametimer"}, 7},
                               {"bundle 1510 x 600", 1510, 600, 30000, true, {"histoprobe", "frametimer"}, 7},
                               {"bundle 1600 x 640", 1600, 640, 30000, true, {"histoprobe", "frametimer"}, 7},
                               {"bundle 320 x 320", 320, 320, 4000, true, {"histoprobe", "frametimer"}, 7}};
    for (const MovieCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeBundleMovie(QDir(folder).filePath(QStringLiteral("%1x%2.zrv").arg(c.w).arg(c.h)), c.w,
                                              c.h, c.fibres, c.listed);
        const std::unique_ptr<MoviePlayer> player = openPaused(path);
        ASSERT_TRUE(player);
        // A window manager frames the window, and the player fits it to that frame, after it shows.
        auto waitOnScreen = [&]() {
            static_cast<void>(QTest::qWaitFor([&]() { return available.contains(shownFrame(*player)); }, 60000));
        };
        waitOnScreen();
        EXPECT_TRUE(qv::test::inside(shownFrame(*player), available)) << "at open";
        const QSize shown = player->viewer().size();
        const bool fits = c.w <= available.width() / 2 && c.h <= available.height() / 2;
        if (fits) {
            EXPECT_EQ(shown, QSize(c.w, c.h)) << "a frame that fits is shown at its own size";
        }
        EXPECT_LE(shown.width(), c.w);
        EXPECT_TRUE(sameShape(shown, c.w, c.h)) << "shown smaller, not stretched";
        const QRect opened(player->viewer().mapTo(player.get(), QPoint(0, 0)), shown);
        EXPECT_TRUE(qv::test::inside(opened, player->rect())) << "the image is not cut";
        if (shown.width() < c.w) {
            EXPECT_TRUE(shownFrame(*player).width() >= available.width() - 3 ||
                        shownFrame(*player).height() >= available.height() - 3)
                << "shown as large as the screen allows";
        }

        // Where a person may have put it: in the screen's bottom right corner.
        moveFrameTo(*player, available.bottomRight() + QPoint(1, 1) -
                                 QPoint(shownFrame(*player).width(), shownFrame(*player).height()));
        settle();
        waitOnScreen();
        const int width = shownFrame(*player).width();
        ASSERT_NO_FATAL_FAILURE(showStatistics(*player, c.tools));
        qv::WStatPanel* panel = player->statPanel();
        ASSERT_TRUE(panel->isVisible());
        waitOnScreen();
        EXPECT_TRUE(qv::test::inside(shownFrame(*player), available)) << "with statistics";
        EXPECT_GE(shownFrame(*player).width(), width);
        const QRect viewer(player->viewer().mapTo(player.get(), QPoint(0, 0)), player->viewer().size());
        const QRect docked(panel->mapTo(player.get(), QPoint(0, 0)), panel->size());
        EXPECT_FALSE(viewer.intersects(docked));
        EXPECT_TRUE(qv::test::inside(viewer, player->rect()));
        EXPECT_TRUE(qv::test::inside(docked, player->rect()));
        EXPECT_TRUE(sameShape(viewer.size(), c.w, c.h));
        // The window grows for the panel as far as the screen allows; the image gives the rest.
        if (viewer.width() < shown.width()) {
            EXPECT_GE(shownFrame(*player).width(), available.width() - 3) << "the image is shown smaller only "
                                                                             "where the screen has no room left";
        }
        qv::test::expectEveryRowReadable(*panel->list(), c.leastRows);

        // Zoomed to twice its size beside the panel: as large as the screen allows, within it.
        auto* fit = PluginManager::instance().panel()->findChild<QToolButton*>(QStringLiteral("fitframe"));
        ASSERT_NE(fit, nullptr);
        QMenu* zooms = fit->findChild<QMenu*>();
        ASSERT_NE(zooms, nullptr);
        for (QAction* zoom : zooms->actions())
            if (zoom->text() == QLatin1String("*2"))
                zoom->trigger();
        settle();
        waitOnScreen();
        EXPECT_TRUE(qv::test::inside(shownFrame(*player), available)) << "zoomed";
        const QSize zoomed = player->viewer().size();
        EXPECT_TRUE(sameShape(zoomed, c.w, c.h));
        EXPECT_GE(zoomed.width(), viewer.width());
        if (fits) {
            EXPECT_EQ(zoomed, QSize(2 * c.w, 2 * c.h));
        }
        const QRect zoomedArea(player->viewer().mapTo(player.get(), QPoint(0, 0)), zoomed);
        EXPECT_FALSE(zoomedArea.intersects(QRect(panel->mapTo(player.get(), QPoint(0, 0)), panel->size())));
        player->close();
    }
}

struct Desktop
{
    const char* screen;
    bool managed;
};

class StatPanelDesktop : public StatPanelPlayer, public ::testing::WithParamInterface<Desktop>
{};

TEST_P(StatPanelDesktop, PlayersOfEveryFrameSizeStayWithinTheScreenWithTheirStatistics)
{
    if (const char* screen = std::getenv(kScreenVariable)) {
        ASSERT_NO_FATAL_FAILURE(expectThisDesktop(screen));
        checkEveryFrameSize(dir.path());
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty() ||
        (GetParam().managed && QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()))
        GTEST_SKIP() << "xvfb-run or openbox missing (scripts/install-deps.sh installs them)";
    runOnDesktop(GetParam().screen, GetParam().managed);
}

// Players shown on a desktop before its window manager runs: the window manager that starts
// then frames each where it is, without moving or resizing it, and a player as wide or as
// tall as the screen had its frame's sides or its title bar off the screen. Each fits its
// frame once framed: within the screen's available area, frame and all, the image as large
// as the screen allows, never cut or stretched, a small one at its own size.
void checkFramedLate(const QString& folder)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect available = screen->availableGeometry();
    ASSERT_FALSE(qv::test::windowSync().managed()) << "a window manager runs already";
    const MovieCase cases[] = {{"bundle 1510 x 600", 1510, 600, 30000, true, {}, 0},
                               {"mosaic 470 x 2889", 470, 2889, 30000, false, {}, 0},
                               {"bundle 320 x 320", 320, 320, 4000, true, {}, 0}};
    std::vector<std::unique_ptr<MoviePlayer>> players;
    for (const MovieCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeBundleMovie(QDir(folder).filePath(QStringLiteral("%1x%2.zrv").arg(c.w).arg(c.h)), c.w,
                                              c.h, c.fibres, c.listed);
        players.push_back(openPaused(path));
        ASSERT_TRUE(players.back());
        // Where a person may have put it: in the screen's top left corner.
        moveFrameTo(*players.back(), available.topLeft());
        ASSERT_NO_FATAL_FAILURE(settle());
        ASSERT_EQ(shownFrame(*players.back()).topLeft(), available.topLeft());
    }

    QProcess manager;
    manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    manager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    struct Stop
    {
        QProcess& manager;
        ~Stop()
        {
            manager.terminate();
            if (!manager.waitForFinished(10000)) {
                manager.kill();
                manager.waitForFinished(10000);
            }
        }
    } stop {manager};
    ASSERT_TRUE(manager.waitForStarted(10000)) << "openbox did not start";
    ASSERT_NO_FATAL_FAILURE(waitForTheWindowManager());

    for (std::size_t i = 0; i < players.size(); ++i) {
        const MovieCase& c = cases[i];
        MoviePlayer& player = *players[i];
        SCOPED_TRACE(c.name);
        const QRect frame = shownFrame(player);
        ASSERT_NE(frame.size(), player.size()) << "not framed";
        EXPECT_TRUE(qv::test::inside(frame, available));
        const QSize shown = player.viewer().size();
        const QRect viewer(player.viewer().mapTo(&player, QPoint(0, 0)), shown);
        EXPECT_TRUE(qv::test::inside(viewer, player.rect())) << "the image is not cut";
        EXPECT_TRUE(sameShape(shown, c.w, c.h)) << "shown smaller, not stretched";
        if (c.w <= available.width() / 2 && c.h <= available.height() / 2) {
            EXPECT_EQ(shown, QSize(c.w, c.h)) << "a frame that fits is shown at its own size";
        }
        if (shown.width() < c.w) {
            EXPECT_TRUE(frame.width() >= available.width() - 3 || frame.height() >= available.height() - 3)
                << "shown as large as the screen allows";
        }
    }
}

TEST_F(StatPanelPlayer, PlayersShownBeforeTheWindowManagerRunsFitTheFrameItGivesThem)
{
    if (const char* screen = std::getenv(kScreenVariable)) {
        ASSERT_NO_FATAL_FAILURE(expectThisDesktop(screen));
        checkFramedLate(dir.path());
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        GTEST_SKIP() << "xvfb-run or openbox missing (scripts/install-deps.sh installs them)";
    // This very test again, on an X server of each size without a window manager: the test
    // starts one once the players show.
    for (const char* screen : {"1280x1024", "1920x1080"}) {
        SCOPED_TRACE(screen);
        runOnDesktop(screen, false);
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, StatPanelDesktop,
                         ::testing::Values(Desktop {"1280x1024", false}, Desktop {"1920x1080", false},
                                           Desktop {"1280x1024", true}, Desktop {"1920x1080", true}),
                         [](const ::testing::TestParamInfo<Desktop>& info) {
                             std::string name = info.param.screen;
                             return name + (info.param.managed ? "_openbox" : "_bare");
                         });

} // namespace statplayer
} // namespace
