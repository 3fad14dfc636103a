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
#include <QWheelEvent>
#include <QWindow>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <functional>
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

// A movie of w x h probe frames, one per seed, a tenth of a second apart; 8-bit frames hold
// the 16-bit levels scaled by a quarter. drift > 0: the cores light a tissue-like texture
// that moves that many pixels a frame under them, as a probe moved along a sample does.
QString probeMovie(const QString& path, int w, int h, const std::vector<unsigned>& seeds, const qv::QvPalette& pal,
                   int bits = 16, double pitch = 5.0, double drift = 0.0)
{
    TestMovie m(w, h);
    std::vector<double> seconds;
    for (std::size_t k = 0; k < seeds.size(); ++k)
        seconds.push_back(0.1 * double(k));
    m.pixType(bits == 8 ? QV_UCHAR : QV_SHORT).palette(pal).frameSeconds(seconds);
    const double pi = std::acos(-1.0);
    for (std::size_t k = 0; k < seeds.size(); ++k) {
        std::vector<std::int16_t> levels = qv::test::probeFrame(w, h, seeds[k], pitch);
        if (drift > 0.0)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    std::int16_t& v = levels[std::size_t(y) * std::size_t(w) + std::size_t(x)];
                    const double u = x + drift * double(k);
                    const double tissue =
                        0.1 + 0.9 * (0.5 + 0.5 * std::sin(2 * pi * u / 37.0) * std::sin(2 * pi * y / 29.0));
                    if (v > 0)
                        v = std::int16_t(std::max(0.0, std::floor(250.0 + (v - 250.0) * tissue + 0.5)));
                }
        if (bits == 8) {
            std::vector<std::uint8_t> bytes(levels.size());
            for (std::size_t i = 0; i < levels.size(); ++i)
                bytes[i] = std::uint8_t(std::clamp(levels[i] / 4, 0, 255));
            m.frame(bytes);
        } else {
            m.frame(levels);
        }
    }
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

// The view as painted now, once the native GL window has taken the viewer's size from the X
// server (asynchronously) and two paints in a row agree.
QImage settledGrab(MoviePlayer& player)
{
    QWidget* render = player.viewer().currentRender()->getRenderWidget();
    QImage last;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10000) {
        QApplication::processEvents();
        const QImage grab = player.host().grabViewerImage(qv::GRAB_ROOT);
        if (render->size() == player.viewer().size() && grab.size() == render->size() && grab == last)
            return grab;
        last = grab;
        QTest::qWait(20);
    }
    ADD_FAILURE() << "the view never settled";
    return last;
}

// The red, green and blue bytes of a picture, pixel by pixel.
std::vector<double> channels(const QImage& image)
{
    std::vector<double> out;
    out.reserve(std::size_t(image.width()) * std::size_t(image.height()) * 3);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            out.insert(out.end(), {double(qRed(c)), double(qGreen(c)), double(qBlue(c))});
        }
    return out;
}

// Correlation of two pictures given by channels(), each channel about its own mean.
double correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    double mean[2][3] = {};
    for (std::size_t i = 0; i < a.size(); ++i)
        mean[0][i % 3] += a[i], mean[1][i % 3] += b[i];
    for (auto& m : mean)
        for (double& v : m)
            v /= double(a.size() / 3);
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double da = a[i] - mean[0][i % 3], db = b[i] - mean[1][i % 3];
        ab += da * db, aa += da * da, bb += db * db;
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// With 8 frames accumulated and playback paused, every zoom (the fit-window tool's, the
// wheel's) and every redraw keeps the mean of the last 8 frames shown on screen, and frames
// stepped to after a zoom enter the same mean. The view is compared with the mean of the same
// frames shown one by one at the same zoom, and told apart from the current frame alone.
TEST_F(PlayerPlugins, AccumulationHoldsThroughEveryZoomAndRedraw)
{
    const int w = 120, h = 96, count = 8;
    const unsigned last = 11; // frames 0 to last are shown before the case's acts
    std::vector<unsigned> seeds;
    for (unsigned s = 1; s <= 14; ++s)
        seeds.push_back(s);
    // Each palette's window spans the cladding and the cores.
    const struct
    {
        int bits;
        double pitch;
        qv::QvPalette palette;
    } probes[] = {{16, 4.5, qv::test::threeColourPalette(200, 1000)}, {8, 7.0, qv::test::threeColourPalette(50, 250)}};
    using Act = std::function<void(MoviePlayer&)>;
    auto zoom = [this](const char* label) -> Act {
        return [this, label](MoviePlayer&) {
            QMenu* popup = widget("fitframe")->findChild<QMenu*>();
            ASSERT_NE(popup, nullptr);
            for (QAction* a : popup->actions())
                if (a->text() == QLatin1String(label))
                    a->trigger();
        };
    };
    const Act fit = [this](MoviePlayer&) { widget("fitframe")->click(); };
    const Act wheel = [](MoviePlayer& p) {
        QWidget* r = p.viewer().currentRender()->getRenderWidget();
        const QPointF at(r->width() / 3.0, r->height() / 3.0);
        QWheelEvent e(at, r->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, 3 * 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(r, &e);
        float zoom = 0;
        int x = 0, y = 0;
        p.viewer().getZoomFactor(zoom, x, y);
        EXPECT_GT(zoom, 2.0f);
    };
    const struct
    {
        const char* name;
        std::vector<Act> acts;
        unsigned stepsAfter; // frames stepped forward after the acts
        double scale;        // of the view to the frame, after the acts
    } cases[] = {
        {"fit", {fit}, 0, 1.0},
        {"*2", {zoom("*2")}, 0, 2.0},
        {"1/2", {zoom("1/2")}, 0, 0.5},
        {"*0.75", {zoom("*0.75")}, 0, 0.75},
        {"*4", {zoom("*4")}, 0, 4.0},
        {"*2, original size, fit", {zoom("*2"), zoom("Original size"), fit}, 0, 1.0},
        {"*2, then two steps", {zoom("*2")}, 2, 2.0},
        {"the wheel's zoom", {wheel}, 0, 1.0},
        {"the wheel's zoom, then *2", {wheel, zoom("*2")}, 0, 2.0},
        {"a plug-in's refresh", {[](MoviePlayer& p) { p.host().refreshFrame(); }}, 0, 1.0},
        {"a redraw asked for", {[](MoviePlayer& p) { p.host().requireRedrawImage(); }}, 0, 1.0},
        {"the palette set again", {[](MoviePlayer& p) { p.host().setPalette(p.host().currentPalette()); }}, 0, 1.0},
        {"hidden and shown again",
         {[](MoviePlayer& p) {
             p.hide();
             showExposed(&p);
         }},
         0,
         1.0},
    };
    for (const auto& probe : probes) {
        const QString path = probeMovie(dir.filePath(QStringLiteral("p%1.zrv").arg(probe.bits)), w, h, seeds,
                                        probe.palette, probe.bits, probe.pitch, 4.0);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(probe.bits) + "-bit, " + c.name);
            auto player = open(path);
            ASSERT_TRUE(player);
            // The picture alone: no on-screen lines.
            if (widget("caseinfo")->isChecked())
                widget("caseinfo")->click();
            ASSERT_FALSE(widget("frametimer")->isChecked());
            widget("accu")->click();
            widget<QSpinBox>("accuFrames")->setValue(count);
            for (unsigned k = 0; k <= last; ++k)
                player->showFrame(k);
            for (const Act& act : c.acts)
                act(*player);
            for (unsigned s = 0; s < c.stepsAfter; ++s)
                player->stepForward();
            const unsigned current = last + c.stepsAfter;
            ASSERT_EQ(player->currentFrame(), current);
            ASSERT_TRUE(widget("accu")->isChecked());
            ASSERT_EQ(widget<QSpinBox>("accuFrames")->value(), count);
            const QImage shown = settledGrab(*player);
            ASSERT_EQ(shown.size(), QSize(int(w * c.scale + 0.5), int(h * c.scale + 0.5)));

            // The same frames one by one, at the same zoom.
            widget("accu")->click();
            const std::vector<double> view = channels(shown);
            std::vector<double> mean(view.size(), 0.0), alone;
            for (unsigned k = current + 1 - count; k <= current; ++k) {
                player->showFrame(k);
                const QImage one = settledGrab(*player);
                ASSERT_EQ(one.size(), shown.size());
                alone = channels(one);
                for (std::size_t i = 0; i < mean.size(); ++i)
                    mean[i] += alone[i] / count;
            }
            double worst = 0, off = 0, apart = 0;
            for (std::size_t i = 0; i < mean.size(); ++i) {
                worst = std::max(worst, std::abs(view[i] - mean[i]));
                off += std::abs(view[i] - mean[i]) / double(mean.size());
                apart += std::abs(alone[i] - mean[i]) / double(mean.size());
            }
            // The movie tells the mean from the current frame.
            ASSERT_GT(apart, 6.0);
            const double withMean = correlation(view, mean), withCurrent = correlation(view, alone);
            // Each frame is blended in at 8 bits.
            EXPECT_LE(worst, 6.0);
            EXPECT_LE(off, 1.5);
            EXPECT_GT(withMean, 0.995) << "correlation with the current frame alone " << withCurrent;
        }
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
