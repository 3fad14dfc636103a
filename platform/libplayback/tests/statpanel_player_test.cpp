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

#include "histoplayerfixture.h"
#include "statpanelrows.h"

#include <boost/make_shared.hpp>

#include <QApplication>
#include <QHeaderView>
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

// Set in a run of this program on a screen of its own (xvfb-run): the screen's size.
constexpr const char* kScreenVariable = "QV_STATPANEL_SCREEN";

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

// Lets layouts, posted events and the X server catch up.
void settle()
{
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        QTest::qWait(20);
    }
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
    struct Case
    {
        const char* name;
        int w, h;
        std::size_t fibres;
        bool listed;
        std::vector<const char*> tools;
        int leastRows;
    } cases[] = {{"bundle 448 x 448", 448, 448, 11000, true, {"histoprobe", "frametimer"}, 7},
                 {"mosaic 1400 x 700", 1400, 700, 20000, false, {"frametimer"}, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeBundleMovie(
            QDir(folder).filePath(QString::fromLatin1(c.name).section(' ', 0, 0) + QStringLiteral(".zrv")), c.w, c.h,
            c.fibres, c.listed);
        std::unique_ptr<MoviePlayer> player(MoviePlayer::open(path, nullptr));
        ASSERT_TRUE(player);
        player->setAttribute(Qt::WA_DeleteOnClose, false);
        qv::test::GLTest::showExposed(player.get());
        player->pause();
        settle();
        EXPECT_TRUE(qv::test::inside(player->frameGeometry(), available)) << "at open";
        // Where a person may have put it: against the screen's right edge.
        player->move(available.right() + 1 - player->frameGeometry().width(), player->y());
        settle();
        const QSize before = player->size();

        for (const char* key : c.tools) {
            auto* button = PluginManager::instance().panel()->findChild<QToolButton*>(QString::fromLatin1(key));
            ASSERT_NE(button, nullptr) << key;
            QTest::mouseClick(button, Qt::LeftButton);
            ASSERT_TRUE(button->isChecked()) << key;
            player->activateWindow();
            settle();
        }
        player->showFrame(1);
        settle();

        qv::WStatPanel* panel = player->statPanel();
        ASSERT_TRUE(panel->isVisible());
        EXPECT_FALSE(panel->isFloating());
        EXPECT_TRUE(qv::test::inside(player->frameGeometry(), available)) << "with statistics";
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

TEST_F(StatPanelPlayer, KeepsThePlayerOnScreensOf1280And1920PixelsWithEveryValueReadable)
{
    if (const char* screen = std::getenv(kScreenVariable)) {
        const QSize size = QGuiApplication::primaryScreen()->size();
        ASSERT_EQ(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), QString::fromLatin1(screen));
        checkOnThisScreen(dir.path());
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty())
        GTEST_SKIP() << "xvfb-run missing (scripts/install-deps.sh installs it)";
    // This very test again, on an X server of each size.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QStringLiteral("--gtest_filter=%1.%2")
                               .arg(QString::fromLatin1(test->test_suite_name()), QString::fromLatin1(test->name()));
    for (const char* screen : {"1280x1024", "1920x1080"}) {
        SCOPED_TRACE(screen);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QString::fromLatin1(kScreenVariable), QString::fromLatin1(screen));
        QProcess run;
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QStringLiteral("xvfb-run"),
                  {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 %1x24").arg(screen),
                   QCoreApplication::applicationFilePath(), filter});
        ASSERT_TRUE(run.waitForFinished(300000));
        const QString out = QString::fromLocal8Bit(run.readAll());
        EXPECT_EQ(run.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test."))) << out.toStdString();
    }
}

} // namespace statplayer
} // namespace
