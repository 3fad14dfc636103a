// The player with the suite's plug-ins loaded from the build's plug-in folder.
#include <libplayback/movieplayer.h>

#include <libaddonapi/pluginbase.h>
#include <libaddonapi/wpluginpanel.h>
#include <libglcanvas/glimageviewer.h>
#include <libmoviestore/imagereader.h>
#include <libmoviestore/imagewriter.h>
#include <libplayback/playbacksource.h>
#include <libplayback/playerhost.h>
#include <libplayback/pluginmanager.h>
#include <libprobefit/reconstructionservice_impl.h>
#include <libsettings/configmgr.h>

#include <gltest.h>
#include <palettecolour.h>
#include <probeframe.h>
#include <readonlyfolder.h>
#include <scripteddialogs.h>
#include <testenv.h>
#include <testmovie.h>

#include <boost/make_shared.hpp>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QSpinBox>
#include <QToolButton>
#include <QWindow>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <random>
#include <sys/stat.h>

namespace {

using qv::MoviePlayer;
using qv::PluginManager;
using qv::test::TempDir;
using qv::test::TestMovie;

class PlayerPlugins : public qv::test::GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        qv::ImageReader::setReconstructionServiceFactory(boost::make_shared<qv::ReconstructionService>());
        PluginManager::setInstance(std::make_unique<PluginManager>(QStringLiteral(QV_PLUGIN_FOLDER)));
    }
    void TearDown() override
    {
        PluginManager::setInstance(nullptr);
        qv::ImageReader::setReconstructionServiceFactory(boost::shared_ptr<qv::IReconstructionService>());
    }

    std::unique_ptr<MoviePlayer> open(const QString& path)
    {
        std::unique_ptr<MoviePlayer> p(MoviePlayer::open(path, nullptr));
        if (p) {
            p->setAttribute(Qt::WA_DeleteOnClose, false);
            showExposed(p.get());
            p->pause();
        }
        return p;
    }

    template <class W = QToolButton>
    W* widget(const char* name)
    {
        return PluginManager::instance().panel()->findChild<W*>(QString::fromLatin1(name));
    }

    // A movie of w x h frames, frame k all at levels[k], stamped at seconds[k] after the epoch.
    QString movie(const char* name, int w, int h, const std::vector<int>& levels, const std::vector<double>& seconds)
    {
        TestMovie m(w, h);
        m.pixType(QV_SHORT).palette(pal).frameSeconds(seconds);
        for (int level : levels)
            m.frame(std::vector<std::int16_t>(std::size_t(w) * h, std::int16_t(level)));
        return m.write(dir.filePath(QString::fromLatin1(name)));
    }

    const qv::QvPalette pal = qv::test::threeColourPalette(0, 1000);
    TempDir dir;
};

TEST_F(PlayerPlugins, ThePlayerShowsTheFiveButtons)
{
    auto player = open(movie("a.zrv", 40, 30, {10, 20}, {0.0, 0.1}));
    ASSERT_TRUE(player);
    for (const char* key : {"frametimer", "playrate", "accu", "caseinfo", "fitframe"}) {
        QToolButton* b = widget(key);
        ASSERT_NE(b, nullptr) << key;
        EXPECT_TRUE(b->isVisibleTo(player.get())) << key;
        EXPECT_TRUE(b->isEnabled()) << key;
    }
    EXPECT_EQ(PluginManager::instance().panel()->parentWidget(), player.get());
    // Patient information is on from the start.
    EXPECT_TRUE(widget("caseinfo")->isChecked());
}

TEST_F(PlayerPlugins, FitWindowZoomsTheViewer)
{
    const int w = 64, h = 48;
    auto player = open(movie("a.zrv", w, h, {10, 20}, {0.0, 0.1}));
    ASSERT_TRUE(player);
    QMenu* popup = widget("fitframe")->findChild<QMenu*>();
    ASSERT_NE(popup, nullptr);
    const struct
    {
        const char* label;
        QSize size;
    } cases[] = {{"*2", QSize(2 * w, 2 * h)},
                 {"1/2", QSize(w / 2, h / 2)},
                 {"*0.75", QSize(48, 36)},
                 {"Original size", QSize(w, h)},
                 {"*4", QSize(4 * w, 4 * h)}};
    for (const auto& c : cases) {
        for (QAction* a : popup->actions())
            if (a->text() == QLatin1String(c.label))
                a->trigger();
        EXPECT_EQ(player->viewer().size(), c.size) << c.label;
    }
    // A click fits: the frame fits the screen at its own size.
    widget("fitframe")->click();
    EXPECT_EQ(player->viewer().size(), QSize(w, h));
    waitExposed(player.get());
    // The native GL window takes its new size from the X server asynchronously.
    QImage grab = player->host().grabViewerImage(qv::GRAB_ROOT);
    QElapsedTimer waited;
    waited.start();
    while (grab.size() != QSize(w, h) && waited.elapsed() < 5000) {
        QTest::qWait(20);
        grab = player->host().grabViewerImage(qv::GRAB_ROOT);
    }
    EXPECT_EQ(grab.size(), QSize(w, h));
}

// One right click, one menu: a button with a menu of its own opens that menu alone, not
// the window's menu of tool bars and panels as well, and Escape then leaves none open.
TEST_F(PlayerPlugins, ARightClickOnAButtonOpensItsOwnMenuAlone)
{
    auto player = open(movie("a.zrv", 64, 48, {10, 20}, {0.0, 0.1}));
    ASSERT_TRUE(player);
    struct ClosePopups
    {
        ~ClosePopups()
        {
            for (int i = 0; i < 10 && QApplication::activePopupWidget(); ++i)
                QApplication::activePopupWidget()->close();
        }
    };
    auto visibleMenus = []() {
        QStringList menus;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMenu*>(w) && w->isVisible())
                menus << static_cast<QMenu*>(w)->actions().value(0)->text();
        return menus;
    };
    for (const char* key : {"fitframe", "frametimer"}) {
        SCOPED_TRACE(key);
        ClosePopups closeAll;
        QToolButton* button = widget(key);
        ASSERT_NE(button, nullptr);
        QMenu* own = button->findChild<QMenu*>();
        ASSERT_NE(own, nullptr);
        // Through the window, as the X server's press reaches it: the button gets the press,
        // then the context menu event that Qt makes of it.
        const QPoint at = button->mapTo(player.get(), button->rect().center());
        QTest::mousePress(player->windowHandle(), Qt::RightButton, Qt::NoModifier, at);
        QTest::mouseRelease(player->windowHandle(), Qt::RightButton, Qt::NoModifier, at);
        EXPECT_EQ(QApplication::activePopupWidget(), own);
        EXPECT_EQ(visibleMenus(), QStringList({own->actions().value(0)->text()}));
        if (QWidget* popup = QApplication::activePopupWidget())
            QTest::keyClick(popup, Qt::Key_Escape);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_TRUE(visibleMenus().isEmpty()) << visibleMenus().join(QStringLiteral(", ")).toStdString();
    }
}

// A per-fibre movie saved over by a smaller raw one while it plays: a plug-in's attribute is
// not written into the other movie, and the next frame is not read but reported, naming the
// file and what changed.
TEST_F(PlayerPlugins, AMovieReplacedOnDiskIsReportedInsteadOfShown)
{
    const int side = 160;
    const std::vector<float> fibres = qv::test::latticeFibres(side, side, 1000);
    qv::test::TestMovie perFibre = qv::test::perFibreMovie(side, side, fibres);
    perFibre.palette(pal).frameSeconds({0.0, 0.1, 0.2});
    std::mt19937 random(5);
    std::uniform_int_distribution<int> level(100, 900);
    for (int f = 0; f < 3; ++f) {
        std::vector<std::int16_t> values(fibres.size() / 2);
        for (auto& v : values)
            v = static_cast<std::int16_t>(level(random));
        perFibre.frame(values);
    }
    const QString path = perFibre.write(dir.filePath(QStringLiteral("probe.zrv")));
    const QString other = movie("other.zrv", 96, 96, {300, 400}, {0.0, 0.1});
    auto player = open(path);
    ASSERT_TRUE(player);
    ASSERT_TRUE(player->showFrame(1));

    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(other, path));
    const QByteArray replaced = qv::test::fileBytes(path);
    qv::test::ScriptedDialogs dialogs;
    dialogs.answerBox();
    EXPECT_FALSE(player->host().setPlugAttribute(QStringLiteral("note"), QStringLiteral("x")));
    EXPECT_TRUE(qv::test::fileBytes(path) == replaced) << "the other movie keeps its own header";
    EXPECT_FALSE(player->showFrame(2));
    EXPECT_FALSE(player->isPlaying());
    const auto boxes = dialogs.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(boxes[0].text.contains(path)) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("changed on disk"))) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("96 x 96"))) << boxes[0].text.toStdString();
}

TEST_F(PlayerPlugins, AccumulationOfFourShowsTheMeanOfTheLastFourFrames)
{
    const int w = 96, h = 96;
    const std::vector<int> levels = {50, 900, 150, 700, 300, 550};
    auto player = open(movie("a.zrv", w, h, levels, {0, 0.1, 0.2, 0.3, 0.4, 0.5}));
    ASSERT_TRUE(player);
    player->showFrame(0);
    widget("accu")->click();
    widget<QSpinBox>("accuFrames")->setValue(4);
    for (unsigned k = 1; k < levels.size(); ++k)
        player->showFrame(k);
    auto mean = [&](std::size_t from, std::size_t to) {
        int r = 0, g = 0, b = 0;
        for (std::size_t k = from; k <= to; ++k) {
            const QRgb c = qv::test::paletteColour(pal, levels[k]);
            r += qRed(c), g += qGreen(c), b += qBlue(c);
        }
        const int n = int(to - from + 1);
        return qRgb(r / n, g / n, b / n);
    };
    // The rows below the on-screen text.
    auto worst = [&](QRgb expected) {
        const QImage grab = player->host().grabViewerImage(qv::GRAB_ROOT);
        int d = 0;
        for (int y = h / 2; y < h; ++y)
            for (int x = 0; x < w; ++x)
                d = std::max(d, qv::test::channelDistance(grab.pixel(x, y), expected));
        return d;
    };
    EXPECT_LE(worst(mean(2, 5)), 2);
    widget("accu")->click();
    player->showFrame(5);
    EXPECT_LE(worst(qv::test::paletteColour(pal, levels[5])), 1);
}

// Plug-ins show a frame with setCurrentFrame and then refreshFrame: the mean covers the
// last n frames shown, each once however often it was refreshed.
TEST_F(PlayerPlugins, AccumulationCountsARefreshedFrameOnce)
{
    const int w = 64, h = 64;
    const std::vector<int> levels = {900, 100, 700, 300, 500, 0, 800, 200, 600, 400};
    const QString path = movie("ten.zrv", w, h, levels, {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9});
    const struct
    {
        int n;
        std::vector<int> steps;
        int refreshes;
        std::vector<int> averaged;
    } cases[] = {
        {4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 1, {6, 7, 8, 9}},
        {2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 2, {8, 9}},
        {3, {0, 1, 2, 3, 4, 5, 3}, 1, {4, 5, 3}},
        {3, {4, 4, 5, 5, 6}, 0, {4, 5, 6}},
        {5, {0, 2, 4, 6, 8}, 1, {0, 2, 4, 6, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        auto player = open(path);
        ASSERT_TRUE(player);
        widget("accu")->click();
        widget<QSpinBox>("accuFrames")->setValue(c.n);
        for (int step : c.steps) {
            player->host().setCurrentFrame(step);
            for (int r = 0; r < c.refreshes; ++r)
                player->host().refreshFrame();
        }
        int r = 0, g = 0, b = 0;
        for (int k : c.averaged) {
            const QRgb colour = qv::test::paletteColour(pal, levels[std::size_t(k)]);
            r += qRed(colour), g += qGreen(colour), b += qBlue(colour);
        }
        const int n = int(c.averaged.size());
        const QRgb expected = qRgb(r / n, g / n, b / n);
        const QImage grab = player->host().grabViewerImage(qv::GRAB_ROOT);
        int worst = 0;
        for (int y = h / 2; y < h; ++y)
            for (int x = 0; x < w; ++x)
                worst = std::max(worst, qv::test::channelDistance(grab.pixel(x, y), expected));
        // Each frame is blended in at 8 bits.
        EXPECT_LE(worst, std::max(2, (n + 1) / 2));
    }
}

TEST_F(PlayerPlugins, ReplaySpeedIsRestoredWhenSwitchedOff)
{
    auto player = open(movie("a.zrv", 16, 16, {1, 2, 3}, {0, 0.1, 0.2}));
    ASSERT_TRUE(player);
    player->setReplaySpeed(-2.0f);
    QComboBox* speeds = widget<QComboBox>("playrateSpeeds");
    widget("playrate")->click();
    EXPECT_EQ(player->replaySpeed(), 1.0f);
    const int i = speeds->findText(QStringLiteral("4 x"));
    speeds->setCurrentIndex(i);
    emit speeds->activated(i);
    EXPECT_EQ(player->replaySpeed(), 4.0f);
    widget("playrate")->click();
    EXPECT_EQ(player->replaySpeed(), -2.0f);
}

TEST_F(PlayerPlugins, OnScreenLinesOfPatientInformationAndFrameTimer)
{
    // 12:34:56.78 UTC, 2020-05-17.
    const double at = 1589718896.785;
    struct Case
    {
        int offset;
        bool trustable;
        const char* clock;
    } cases[] = {{3600, true, "2020-05-17  13:34:56,78 UTC+1"},
                 {-18000, true, "2020-05-17  07:34:56,78 UTC-5"},
                 {19800, true, "2020-05-17  18:04:56,78 UTC+5:30"},
                 {-1800, true, "2020-05-17  12:04:56,78 UTC-0:30"},
                 {3600, false, "2020-05-17  13:34:56,78 "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clock);
        const int w = 200, h = 120;
        TestMovie m(w, h);
        m.pixType(QV_SHORT)
            .palette(pal)
            .attr("patient_id", QStringLiteral("P-42"))
            .attr("biopsy", QStringLiteral("1"))
            .attr("biopsy_code", QStringLiteral("BX-9"))
            .frameSeconds({at, at + 90 * 60 + 5.25});
        m.frame(std::vector<std::int16_t>(std::size_t(w) * h, 0));
        m.frame(std::vector<std::int16_t>(std::size_t(w) * h, 0));
        const QString path = m.write(dir.filePath(QStringLiteral("tz.zrv")));
        {
            // The writer stamps its own zone at close: the recording's zone is set afterwards.
            qv::ImageReader reader;
            reader.open(path);
            qv::AttributeChunk attributes = reader.attributeChunk();
            reader.close();
            attributes.set(QStringLiteral("utc_offset_seconds"), c.offset);
            attributes.set(QStringLiteral("utc_offset_untrustable"), c.trustable ? 0 : 1);
            qv::ImageWriter().modifyAttribute(path, attributes);
        }
        auto player = open(path);
        ASSERT_TRUE(player);
        widget("frametimer")->click();
        player->showFrame(0);
        player->host().grabViewerImage(qv::GRAB_ROOT);
        EXPECT_EQ(player->host().osdLines(), QStringList({"Patient ID: P-42", "Biopsy: yes", "Biopsy code: BX-9",
                                                          QString::fromLatin1(c.clock), "00:00:00,00"}));
        // Frame 1 is 90 min 5.25 s after frame 0.
        player->showFrame(1);
        const QImage withText = player->host().grabViewerImage(qv::GRAB_ROOT);
        ASSERT_EQ(player->host().osdLines().size(), 5);
        EXPECT_EQ(player->host().osdLines()[4], QStringLiteral("01:30:05,25"));
        // The lines are drawn: switched off, the top of the view differs.
        widget("caseinfo")->click();
        widget("frametimer")->click();
        player->showFrame(1);
        const QImage without = player->host().grabViewerImage(qv::GRAB_ROOT);
        EXPECT_TRUE(player->host().osdLines().isEmpty());
        int changed = 0;
        for (int y = 0; y < h / 2; ++y)
            for (int x = 0; x < w; ++x)
                changed += qv::test::channelDistance(withText.pixel(x, y), without.pixel(x, y)) > 60;
        EXPECT_GT(changed, 200);
        widget("caseinfo")->click();
    }
}

TEST_F(PlayerPlugins, TheButtonDrivesTheFocusedPlayersPlugin)
{
    auto a = open(movie("a.zrv", 32, 24, {1, 2}, {0, 0.1}));
    auto b = open(movie("b.zrv", 32, 24, {1, 2}, {0, 0.1}));
    ASSERT_TRUE(a && b);
    PluginManager& manager = PluginManager::instance();
    manager.focus(&b->host().plugins(), b.get());
    QToolButton* timer = widget("frametimer");
    timer->click();
    auto active = [](MoviePlayer& p) { return p.host().plugins().plugin(QStringLiteral("frametimer"))->isActivated(); };
    EXPECT_TRUE(active(*b));
    EXPECT_FALSE(active(*a));
    manager.focus(&a->host().plugins(), a.get());
    EXPECT_EQ(manager.panel()->parentWidget(), a.get());
    EXPECT_FALSE(timer->isChecked());
    timer->click();
    EXPECT_TRUE(active(*a));
    EXPECT_TRUE(active(*b));
    manager.focus(&b->host().plugins(), b.get());
    timer->click();
    EXPECT_FALSE(active(*b));
    EXPECT_TRUE(active(*a));
    // The focused player closes: the panel leaves it, the other player keeps its plug-ins.
    b.reset();
    EXPECT_EQ(manager.panel()->parentWidget(), nullptr);
    EXPECT_TRUE(active(*a));
}

TEST_F(PlayerPlugins, PlugAttributesAreWrittenToTheMovieAndOutsideQueriesAnswerNeutrally)
{
    const QString path = movie("attr.zrv", 16, 12, {100, 200}, {0, 0.1});
    auto player = open(path);
    ASSERT_TRUE(player);
    qv::PlayerHost& host = player->host();
    EXPECT_TRUE(host.setPlugAttribute(QStringLiteral("colour"), QStringLiteral("red")));
    QString value;
    EXPECT_TRUE(host.getPlugAttribute(QStringLiteral("colour"), value));
    EXPECT_EQ(value, QStringLiteral("red"));
    {
        qv::ImageReader reader;
        reader.open(path);
        EXPECT_TRUE(reader.attribute(QStringLiteral("plug_colour"), value));
        EXPECT_EQ(reader.nbFrames(), 2u);
    }
    EXPECT_TRUE(player->showFrame(1));
    EXPECT_TRUE(host.removePlugAttribute(QStringLiteral("plug_colour")));
    EXPECT_FALSE(host.getPlugAttribute(QStringLiteral("colour"), value));
    EXPECT_FALSE(host.setPlugAttribute(QStringLiteral("bad=key"), QStringLiteral("x")));
    {
        // A movie that cannot be written keeps its attributes; the player goes on.
        ::chmod(QFile::encodeName(path).constData(), 0400);
        qv::test::ReadOnlyFolder readOnly(dir.path());
        EXPECT_FALSE(host.setPlugAttribute(QStringLiteral("colour"), QStringLiteral("blue")));
    }
    EXPECT_FALSE(host.getPlugAttribute(QStringLiteral("colour"), value));
    EXPECT_TRUE(player->showFrame(0));

    EXPECT_FLOAT_EQ(host.getNormalizedPixelValue(3, 3), 100.0f / 65535.0f);
    EXPECT_EQ(host.getNormalizedPixelValue(16, 0), 0.0f);
    EXPECT_EQ(host.getNormalizedPixelValue(0, 12), 0.0f);
    const void* data = nullptr;
    int width = 0;
    EXPECT_TRUE(host.getRawFrame(1, data, width));
    EXPECT_EQ(width, 16);
    EXPECT_FALSE(host.getRawFrame(2, data, width));
    EXPECT_FALSE(host.getRawFrame(-1, data, width));
    EXPECT_EQ(host.getBlackLevel(), 0);
}

// A movie of w x h probe frames, one per seed, a tenth of a second apart.
QString probeMovie(const QString& path, int w, int h, const std::vector<unsigned>& seeds, const qv::QvPalette& pal)
{
    TestMovie m(w, h);
    std::vector<double> seconds;
    for (std::size_t k = 0; k < seeds.size(); ++k)
        seconds.push_back(0.1 * double(k));
    m.pixType(QV_SHORT).palette(pal).frameSeconds(seconds);
    for (unsigned seed : seeds)
        m.frame(qv::test::probeFrame(w, h, seed));
    return m.write(path);
}

// The largest difference, over a 4 x 4 grid of blocks, between the mean colours of a grab
// and of the same part of a reference grab of another size: 0 for the same picture at
// another zoom, whatever the filtering; far from it for an empty (black or white) view.
int blockDistance(const QImage& grab, const QImage& reference)
{
    int worst = 0;
    auto mean = [](const QImage& image, int bx, int by) {
        const int x0 = bx * image.width() / 4, x1 = (bx + 1) * image.width() / 4;
        const int y0 = by * image.height() / 4, y1 = (by + 1) * image.height() / 4;
        long r = 0, g = 0, b = 0, n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x, ++n) {
                const QRgb c = image.pixel(x, y);
                r += qRed(c), g += qGreen(c), b += qBlue(c);
            }
        return n ? qRgb(int(r / n), int(g / n), int(b / n)) : qRgb(0, 0, 0);
    };
    for (int by = 0; by < 4; ++by)
        for (int bx = 0; bx < 4; ++bx)
            worst = std::max(worst, qv::test::channelDistance(mean(grab, bx, by), mean(reference, bx, by)));
    return worst;
}

// A zoom factor chosen, or the window fitted, on a paused movie: the view is reset and shows
// the frame on screen at its new size at once, not only from the next frame step on.
TEST_F(PlayerPlugins, ZoomChoicesShowThePausedFrameAtOnce)
{
    const int w = 96, h = 80;
    auto player = open(probeMovie(dir.filePath(QStringLiteral("z.zrv")), w, h, {1, 2, 3}, pal));
    ASSERT_TRUE(player);
    // No on-screen lines: the picture alone is compared across sizes.
    widget("caseinfo")->click();
    player->showFrame(1);
    const QImage atOne = player->host().grabViewerImage(qv::GRAB_ROOT);
    ASSERT_EQ(atOne.size(), QSize(w, h));
    QMenu* popup = widget("fitframe")->findChild<QMenu*>();
    ASSERT_NE(popup, nullptr);
    const struct
    {
        const char* label; // null: a click on the button fits the window
        QSize size;
    } cases[] = {{"*2", QSize(2 * w, 2 * h)}, {"1/2", QSize(w / 2, h / 2)},   {"*0.75", QSize(72, 60)},
                 {"*4", QSize(4 * w, 4 * h)}, {"Original size", QSize(w, h)}, {nullptr, QSize(w, h)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label ? c.label : "fit");
        if (c.label) {
            for (QAction* a : popup->actions())
                if (a->text() == QLatin1String(c.label))
                    a->trigger();
        } else {
            widget("fitframe")->click();
        }
        ASSERT_EQ(player->viewer().size(), c.size);
        waitExposed(player.get());
        // The native GL window takes its new size from the X server asynchronously.
        QImage grab = player->host().grabViewerImage(qv::GRAB_ROOT);
        QElapsedTimer waited;
        waited.start();
        while (grab.size() != c.size && waited.elapsed() < 5000) {
            QTest::qWait(20);
            grab = player->host().grabViewerImage(qv::GRAB_ROOT);
        }
        ASSERT_EQ(grab.size(), c.size);
        EXPECT_EQ(player->currentFrame(), 1u);
        EXPECT_LE(blockDistance(grab, atOne), 8);
    }
}

// Players closed from the window manager lose their native windows before they are deleted.
// Their textures were then freed in the context current at the time, the paused player's,
// whose frame showed white (and its on-screen lines went) until the next step.
TEST_F(PlayerPlugins, APausedPlayerKeepsItsFrameWhenTwoOthersAreClosed)
{
    std::vector<QPointer<MoviePlayer>> players;
    for (int k = 0; k < 3; ++k) {
        const int w = 96 + 16 * k, h = 80;
        MoviePlayer* p = MoviePlayer::open(
            probeMovie(dir.filePath(QStringLiteral("p%1.zrv").arg(k)), w, h, {10u + k, 20u + k, 30u + k}, pal),
            nullptr);
        ASSERT_TRUE(p);
        showExposed(p);
        players.push_back(p);
    }
    MoviePlayer& paused = *players[2];
    paused.pause();
    paused.showFrame(1);
    // It drew last: its context is the current one when the others go.
    const QImage before = paused.host().grabViewerImage(qv::GRAB_ROOT);
    ASSERT_FALSE(paused.host().osdLines().isEmpty());
    for (int k = 0; k < 2; ++k)
        players[std::size_t(k)]->windowHandle()->close();
    QElapsedTimer waited;
    waited.start();
    while ((players[0] || players[1]) && waited.elapsed() < 10000)
        QTest::qWait(20);
    ASSERT_TRUE(!players[0] && !players[1]) << "closed players delete themselves";

    const QImage after = paused.host().grabViewerImage(qv::GRAB_ROOT);
    ASSERT_EQ(after.size(), before.size());
    int changed = 0;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            changed += after.pixel(x, y) != before.pixel(x, y);
    EXPECT_EQ(changed, 0);
    delete players[2];
}

// The on-screen lines of several overlays at once (patient information, frame timer, fibre
// centres, an event flag, a distance), in the whole view and in the narrower live image beside
// a live mosaic: one row under another, each row inside the view and on a dark backdrop, so
// that the white text reads over bright tissue and the fibre centres' white dots.
TEST_F(PlayerPlugins, OnScreenLinesOfSeveralOverlaysAreLaidOutReadably)
{
    qv::ConfigMgr* config = qv::SimpleSingleton<qv::ConfigMgr>::instance();
    config->renderToggle.set(QStringLiteral("mosaic_enabled"), true);
    struct ResetMosaic
    {
        qv::ConfigMgr* c;
        ~ResetMosaic() { c->renderToggle.reset(QStringLiteral("mosaic_enabled")); }
    } resetMosaic {config};
    const int w = 448, h = 384;
    qv::QvPalette grey;
    grey.initDefault();
    grey._nodes = {qv::PalNode(0.0f, qv::PalColor(0.f, 0.f, 0.f)), qv::PalNode(1.0f, qv::PalColor(1.f, 1.f, 1.f))};
    grey._cropMinInt = 0;
    grey._cropMaxInt = 900;
    TestMovie m(w, h);
    m.pixType(QV_SHORT)
        .palette(grey)
        .attr("patient_id", QStringLiteral("P-0193"))
        .attr("biopsy", QStringLiteral("1"))
        .attr("biopsy_code", QStringLiteral("BX-7"))
        .attr("fovx", 600.0f)
        .attr("fovy", 514.0f)
        .attr("plug_event_1", QStringLiteral("2") + QChar(0x0007) + QStringLiteral("Lesion border"))
        .fibres(qv::test::latticeFibres(w, h, 6000))
        .frameSeconds({1589718896.0, 1589718896.085, 1589718896.17});
    // A bundle wider than the frame: tissue under the text rows too.
    for (unsigned seed : {1u, 2u, 3u})
        m.frame(qv::test::probeFrame(w, h, seed, 5.0, 0.75));
    auto player = open(m.write(dir.filePath(QStringLiteral("osd.zrv"))));
    ASSERT_TRUE(player);
    player->showFrame(1);
    for (const char* key : {"frametimer", "fibercenters", "eventmarks", "scale"}) {
        widget(key)->click();
        ASSERT_TRUE(widget(key)->isChecked()) << key;
    }
    qv::PlayerHost& host = player->host();
    const struct
    {
        const char* name;
        RenderEngineType render;
    } cases[] = {{"image only", RE_2D_IMAGE}, {"live mosaic", RE_2D_MOSAIC}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(host.setRenderEngine(c.render));
        host.refreshFrame();
        waitExposed(player.get());
        const QImage grab = host.grabViewerImage(qv::GRAB_MASTER);
        const QRect view(0, 0, host.getViewerWidth(), host.getViewerHeight());
        ASSERT_EQ(grab.size(), view.size());
        ASSERT_EQ(host.osdLines().size(), 8);
        EXPECT_TRUE(host.osdLines().contains(QStringLiteral("Lesion border")));
        EXPECT_TRUE(host.osdLines().contains(QStringLiteral("Fibers: 6000")));
        // Every word of every line, in order.
        QStringList rows;
        for (const qv::PlayerHost::OsdRow& row : host.osdRows())
            rows << row.text;
        EXPECT_EQ(rows.join(QLatin1Char(' ')).simplified(), host.osdLines().join(QLatin1Char(' ')).simplified());
        const std::vector<qv::PlayerHost::OsdRow>& laid = host.osdRows();
        for (std::size_t i = 0; i < laid.size(); ++i) {
            SCOPED_TRACE(laid[i].text.toStdString());
            EXPECT_TRUE(view.contains(laid[i].box)) << laid[i].box.x() << "," << laid[i].box.y() << " "
                                                    << laid[i].box.width() << "x" << laid[i].box.height();
            for (std::size_t j = 0; j < i; ++j)
                EXPECT_FALSE(laid[i].box.intersects(laid[j].box)) << laid[j].text.toStdString();
            // White text over a dark backdrop: the box's other pixels are dark.
            long background = 0, n = 0, text = 0;
            const QRect box = laid[i].box & view;
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x) {
                    const int luma = qGray(grab.pixel(x, y));
                    if (luma > 235) {
                        ++text;
                    } else {
                        background += luma;
                        ++n;
                    }
                }
            EXPECT_GT(text, 10);
            ASSERT_GT(n, 0);
            EXPECT_LE(background / n, 100);
        }
    }
}

} // namespace
