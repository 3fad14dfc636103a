/*
 * Drives real players on small movies written to a temporary folder, and checks the pixels shown,
 * the timing of playback, the ways a player closes and what its host tells plug-ins. The fixture
 * sets the process-wide reconstruction service and plug-in manager before a player is opened and
 * clears them afterwards. A player starts playing as soon as it is open, so tests that look at one
 * frame pause it first and then call showFrame. Players are held through a QPointer where they may
 * delete themselves on closing, or through a unique_ptr with WA_DeleteOnClose turned off. The
 * closing tests run the event loop until a condition holds, since a close can be refused, asked
 * about or put off.
 */
#include <libplayback/movieplayer.h>

#include <libglcanvas/glimageviewer.h>
#include <libmoviestore/imagereader.h>
#include <libplayback/playbacksource.h>
#include <libplayback/playerhost.h>
#include <libplayback/pluginmanager.h>
#include <libaddonapi/plugintmpl.h>
#include <libcontrols/runningwork.h>
#include <libprobefit/reconstructionservice_impl.h>

#include <libuseraccess/useraccess.h>

#include <closedbywindowmanager.h>
#include <gltest.h>
#include <palettecolour.h>
#include <scripteddialogs.h>
#include <testenv.h>
#include <testmovie.h>

#include <boost/make_shared.hpp>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QSlider>
#include <QStatusBar>
#include <QThread>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace {

using qv::MoviePlayer;
using qv::test::TempDir;
using qv::test::TestMovie;

// Gives each test its own folder, a reconstruction service and a plug-in manager that finds no
// plug-ins. A test that needs one replaces the manager before it opens a player.
class Player : public qv::test::GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        // The factory is static state of ImageReader, so it has to be in place before a movie with
        // per-fibre values is read.
        qv::ImageReader::setReconstructionServiceFactory(boost::make_shared<qv::ReconstructionService>());
        // No plug-in: their overlays would cover the frames compared here.
        qv::PluginManager::setInstance(std::make_unique<qv::PluginManager>(dir.filePath(QStringLiteral("noplugins"))));
    }
    void TearDown() override
    {
        // Both settings outlive the fixture object, so they are cleared here; otherwise the next
        // test would start with this one's manager, whose folder is gone.
        qv::PluginManager::setInstance(nullptr);
        qv::ImageReader::setReconstructionServiceFactory(boost::shared_ptr<qv::IReconstructionService>());
    }

    // Opens a player and waits until its window is on screen.
    MoviePlayer* open(const QString& path)
    {
        // A movie that cannot be opened gives null, which is handed on without being shown, so
        // callers assert on the result before using it.
        MoviePlayer* p = MoviePlayer::open(path, nullptr);
        if (p)
            showExposed(p);
        return p;
    }

    // Runs the event loop in steps of 5 ms until the condition holds or the time is up. A
    // condition that is true at once returns without handling any event.
    static bool waitFor(const std::function<bool()>& done, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QTest::qWait(5);
        // The condition is asked once more after the loop, so one that came true during the last
        // wait still counts. It is called many times and must have no side effects.
        return done();
    }

    TempDir dir;
};

// A plug-in that answers whether its player may close as a tool with a task on the movie does:
// yes, not while the task runs, or with a failure.
enum class CloseAnswer { Yes, TaskRunning, Throws };
// The answer is shared by the test and by the plug-in objects, which the manager's factory creates
// out of the test's reach. It outlives a test, so whoever changes it sets it back to Yes.
CloseAnswer& closeAnswer()
{
    static CloseAnswer a = CloseAnswer::Yes;
    return a;
}

// The plug-in and its GUI name each other as template arguments, so one must be declared first.
// The plug-in's members that use _gui are defined below, once TaskGui is complete.
class TaskGui;

class TaskPlugin : public qv::PluginTmpl<TaskGui>
{
public:
    explicit TaskPlugin(qv::PluginInterface* host) : qv::PluginTmpl<TaskGui>(host) {}
    ~TaskPlugin() override;
    const char* plugName() const override { return "task"; }
    bool isViewerClosable() override
    {
        // The answer is read at each request, so a test can change it while the player is open and
        // the next close attempt sees the new one.
        if (closeAnswer() == CloseAnswer::Throws)
            throw std::runtime_error("no answer");
        return closeAnswer() == CloseAnswer::Yes;
    }

protected:
    void _setTypedPlugin() override;
};

// Does the least a toggled GUI must do: it adds nothing to the panel and just remembers whether it
// is on.
class TaskGui : public qv::ToggledPluginGui<TaskPlugin>
{
public:
    QString name() const override { return QStringLiteral("task"); }
    void createUserInterface(qv::WPluginPanel*) override {}
    void enable(bool on) override { _on = on; }
    bool enabled() override { return _on; }
    void updateGuiState() override {}
    void _activateCallback(bool) override {}

private:
    bool _on = false;
};

TaskPlugin::~TaskPlugin()
{
    // The GUI is told that this plug-in goes, so that it does not stay attached to a deleted
    // object. There may be no GUI at all, hence the test.
    if (_gui)
        _gui->unsetPlugin(this);
}

void TaskPlugin::_setTypedPlugin()
{
    if (_gui)
        _gui->setPlugin(this);
}

// These three functions take the place of a module's exported pluginName, pluginFactory and
// pluginGuiFactory, so the plug-in can be registered without a library file.
const char* taskName() { return "task"; }
qv::PluginBase* taskFactory(qv::PluginInterface* host) { return new TaskPlugin(host); }
qv::PluginGuiBase* taskGui() { return new TaskGui; }

// w x h levels of a ramp from lo to hi, different in each frame.
template <class T>
std::vector<T> ramp(int w, int h, int lo, int hi, int frame)
{
    std::vector<T> v(std::size_t(w) * h);
    // Steps by 7 from pixel to pixel and by 13 from frame to frame, wrapping so that both lo and
    // hi can occur. For -500..2000 the span is 2501: pixel 5 of frame 0 gets -500 + 35 = -465, and
    // -452 in frame 1.
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<T>(lo + int((i * 7 + std::size_t(frame) * 13) % std::size_t(hi - lo + 1)));
    return v;
}

// The largest channel difference between the viewer's grab and what the palette makes of
// `colour(x, y)`.
int worstDifference(MoviePlayer& player, const std::function<QRgb(int, int)>& colour)
{
    const QImage grab = player.host().grabViewerImage(qv::GRAB_ROOT);
    const int w = player.source().width(), h = player.source().height();
    // A grab of the wrong size cannot be compared pixel by pixel. 1000 is beyond any 8-bit channel
    // difference, so it fails the callers' limit of 1.
    if (grab.size() != QSize(w, h))
        return 1000;
    int worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            worst = std::max(worst, qv::test::channelDistance(grab.pixel(x, y), colour(x, y)));
    return worst;
}

// Each case pairs a movie with a function giving the colour expected at a pixel, so the four pixel
// types share one check of size, colours and closing.
TEST_F(Player, OpensOnFrameZeroAtTheFramesSizeThroughThePalette)
{
    const int w = 40, h = 30;
    const qv::QvPalette pal16 = qv::test::threeColourPalette(-200, 1800);
    const qv::QvPalette pal8 = qv::test::threeColourPalette(0, 255);
    // The levels reach past both ends of the palette's -200..1800, so the colours below and above
    // its window are compared too.
    const auto s0 = ramp<std::int16_t>(w, h, -500, 2000, 0);
    // 1200 pixels in steps of 7 climb from 29000 to 37393 without wrapping. They pass 32767 at
    // pixel 539, so the frame has both plain and saturated levels.
    const auto u0 = ramp<std::uint16_t>(w, h, 29000, 65535, 0);
    const auto c0 = ramp<std::uint8_t>(w, h, 0, 255, 0);
    const auto rgb0 = ramp<std::uint8_t>(3 * w, h, 0, 255, 0);
    // The mask level is -465, the value of pixel (5, 0). The ramp repeats only after 2501 pixels
    // and the frame has 1200, so exactly this pixel must be black.
    const int mask = s0[5];
    struct Case
    {
        const char* name;
        QString path;
        std::function<QRgb(int, int)> colour;
    };
    const Case cases[] = {
        {"short",
         TestMovie(w, h)
             .pixType(QV_SHORT)
             .palette(pal16)
             .attr("mask_level", mask)
             .frame(s0)
             .frame(ramp<std::int16_t>(w, h, -500, 2000, 1))
             .write(dir.filePath(QStringLiteral("s.zrv"))),
         [&](int x, int y) {
             const int v = s0[std::size_t(y) * w + x];
             return v == mask ? qRgb(0, 0, 0) : qv::test::paletteColour(pal16, v);
         }},
        {"unsigned short, saturated above 32767",
         TestMovie(w, h)
             .pixType(QV_USHORT)
             .palette(qv::test::threeColourPalette(29000, 32700))
             .frame(u0)
             .frame(u0)
             .write(dir.filePath(QStringLiteral("u.zrv"))),
         [&](int x, int y) {
             // Levels above 32767 are expected in the colour of 32767, which is already past the
             // palette's upper end of 32700.
             return qv::test::paletteColour(qv::test::threeColourPalette(29000, 32700),
                                            std::min<int>(u0[std::size_t(y) * w + x], 32767));
         }},
        {"unsigned char",
         TestMovie(w, h).pixType(QV_UCHAR).palette(pal8).frame(c0).frame(c0).write(
             dir.filePath(QStringLiteral("c.zrv"))),
         [&](int x, int y) {
             // The 8-bit movie stores no mask level, yet level 0 is expected black instead of in
             // the palette's first colour.
             const int v = c0[std::size_t(y) * w + x];
             return v == 0 ? qRgb(0, 0, 0) : qv::test::paletteColour(pal8, v);
         }},
        {"rgb", TestMovie(w, h).pixType(QV_RGB).frame(rgb0).frame(rgb0).write(dir.filePath(QStringLiteral("r.zrv"))),
         [&](int x, int y) {
             // An RGB frame holds three bytes per pixel, which is why its ramp is 3 * w wide. The
             // bytes are shown as they are, without a palette.
             const std::size_t i = (std::size_t(y) * w + x) * 3;
             return qRgb(rgb0[i], rgb0[i + 1], rgb0[i + 2]);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<MoviePlayer> player = open(c.path);
        ASSERT_TRUE(player);
        // Frame 0 at zoom 1: the viewer is the frame's size.
        EXPECT_EQ(player->viewer().width(), w);
        EXPECT_EQ(player->viewer().height(), h);
        // Playback has begun with the opening and may have moved on by now, so it is stopped
        // before frame 0 is asked for.
        player->pause();
        player->showFrame(0);
        // One step per channel is allowed for rounding between the viewer's drawing and the colour
        // computed here.
        EXPECT_LE(worstDifference(*player, c.colour), 1);
        player->close();
        EXPECT_TRUE(waitFor([&] { return player.isNull(); }, 60000)) << "closed players delete themselves";
    }
}

// The movie stores one value per fibre, and the image expected from it is computed here by a
// second reconstruction service with the same fibres and values.
TEST_F(Player, PerFibreMoviesShowTheReconstructedFrame)
{
    const int w = 48, h = 36;
    const std::vector<float> fibres = qv::test::latticeFibres(w, h, 150);
    const std::size_t n = fibres.size() / 2;
    std::vector<std::int16_t> values(n);
    // The values stay within 50..949, inside the palette's 0..1000, so differences are not hidden
    // by clipping at its ends.
    for (std::size_t k = 0; k < n; ++k)
        values[k] = static_cast<std::int16_t>(50 + (k * 37) % 900);
    const qv::QvPalette pal = qv::test::threeColourPalette(0, 1000);
    const QString path = qv::test::perFibreMovie(w, h, fibres)
                             .palette(pal)
                             .frame(values)
                             .frame(values)
                             .write(dir.filePath(QStringLiteral("v.zrv")));

    qv::ReconstructionService reference;
    // The service takes a range of writable floats, so it gets its own copy and the fibres used
    // for the movie stay as they were.
    std::vector<float> xy(fibres);
    reference.init(boost::iterator_range<float*>(xy.data(), xy.data() + xy.size()), w, h, float(w), float(h), -5000.f,
                   5000.f, -5000.f, 5000.f);
    std::vector<short> display(std::size_t(w) * h);
    reference.reconstruct(boost::iterator_range<const short*>(values.data(), values.data() + n),
                          boost::iterator_range<short*>(display.data(), display.data() + display.size()));

    QPointer<MoviePlayer> player = open(path);
    ASSERT_TRUE(player);
    player->pause();
    player->showFrame(0);
    // No mask level stored: -32768 shows black, and no display level is that low.
    EXPECT_LE(worstDifference(
                  *player, [&](int x, int y) { return qv::test::paletteColour(pal, display[std::size_t(y) * w + x]); }),
              1);
    delete player;
}

// Checks that no frame comes early and that the last one is shown. Late or skipped frames are
// accepted, because a loaded machine causes them.
TEST_F(Player, PlaysInRealTimeFromTheFrameTimesAndStopsOnTheLast)
{
    const std::vector<std::int16_t> f(16, 1);
    // The times start at 50 s on purpose: only the distance to the first frame may count, here 0,
    // 150, 300, 450 and 600 ms. A player taking them as absolute would wait 50 s before its first
    // step.
    const std::vector<double> seconds = {50.0, 50.15, 50.3, 50.45, 50.6};
    TestMovie movie(4, 4);
    movie.pixType(QV_SHORT).frameSeconds(seconds);
    for (std::size_t i = 0; i < seconds.size(); ++i)
        movie.frame(f);
    // The clock starts before the player does, so a measured time is never shorter than the time
    // really played, and a frame found early is truly early.
    QElapsedTimer clock;
    clock.start();
    // Frames are watched before the event loop runs: under load, showing the window can
    // take longer than the whole movie.
    QPointer<MoviePlayer> player = MoviePlayer::open(movie.write(dir.filePath(QStringLiteral("t.zrv"))), nullptr);
    ASSERT_TRUE(player);
    std::vector<std::pair<unsigned, qint64>> shown;
    QObject::connect(player.data(), &MoviePlayer::frameShown,
                     [&](unsigned i) { shown.emplace_back(i, clock.elapsed()); });
    EXPECT_TRUE(player->isPlaying());
    showExposed(player);
    ASSERT_TRUE(waitFor([&] { return !player->isPlaying(); }, 60000));
    EXPECT_EQ(player->currentFrame(), 4u);
    EXPECT_EQ(player->statusText(), QStringLiteral("Frame 5 / 5"));
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().first, 4u);
    // Frame 2, for example, is due 300 ms after the start and must not be reported before about
    // 295 ms; the 5 ms allow for timer and rounding differences.
    for (const auto& s : shown)
        EXPECT_GE(s.second + 5, qint64((seconds[s.first] - seconds[0]) * 1000)) << "frame " << s.first << " early";
    EXPECT_GE(clock.elapsed(), 600);
    delete player;
}

// Without stored times frame i is due at i / 12 s, which puts frame 6 at 0.5 s.
TEST_F(Player, WithoutFrameTimesTwelveFramesASecondAndLateFramesAreSkipped)
{
    const std::vector<std::int16_t> f(16, 1);
    TestMovie movie(4, 4);
    movie.pixType(QV_SHORT).withoutFrameTimes();
    for (int i = 0; i < 12; ++i)
        movie.frame(f);
    QPointer<MoviePlayer> player = open(movie.write(dir.filePath(QStringLiteral("n.zrv"))));
    ASSERT_TRUE(player);
    EXPECT_FALSE(player->clock().usesFrameTimes());
    EXPECT_NEAR(player->clock().offset(6), 0.5, 1e-9);
    std::vector<unsigned> shown;
    QObject::connect(player.data(), &MoviePlayer::frameShown, [&](unsigned i) { shown.push_back(i); });
    // The event loop is held for 0.45 s: the frames due meanwhile are never shown.
    QThread::msleep(450);
    ASSERT_TRUE(waitFor([&] { return !shown.empty(); }, 60000));
    // At 12 frames a second 0.45 s cover 5.4 frames, so frame 5 is the earliest that may still be
    // shown. A player that caught up frame by frame would report a lower number first.
    EXPECT_GE(shown.front(), 5u);
    ASSERT_TRUE(waitFor([&] { return !player->isPlaying(); }, 60000));
    // Skipping must not swallow the end: the last frame, index 11, is shown even when playback
    // runs late.
    EXPECT_EQ(shown.back(), 11u);
    delete player;
}

TEST_F(Player, StepsAndTheSliderShowFramesAndPause)
{
    const std::vector<std::int16_t> f(16, 1);
    QPointer<MoviePlayer> player =
        open(TestMovie(4, 4).pixType(QV_SHORT).withoutFrameTimes().frame(f).frame(f).frame(f).write(
            dir.filePath(QStringLiteral("k.zrv"))));
    ASSERT_TRUE(player);
    player->pause();
    player->showFrame(0);
    player->stepForward();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->currentFrame(), 1u);
    EXPECT_EQ(player->statusText(), QStringLiteral("Frame 2 / 3"));
    // The first of these two steps reaches frame 2, the last one; the second must stay there and
    // not wrap round or run past the end.
    player->stepForward();
    player->stepForward();
    EXPECT_EQ(player->currentFrame(), 2u);
    player->stepBackward();
    EXPECT_EQ(player->currentFrame(), 1u);
    // Setting the slider's value from code goes through the same signal as dragging it, so this
    // covers the slider's link to the player.
    player->findChild<QSlider*>(QStringLiteral("frameSlider"))->setValue(0);
    EXPECT_EQ(player->currentFrame(), 0u);
    // -1 is no valid frame, so a host that answered true without filling in the index would be
    // noticed.
    int index = -1;
    unsigned count = 0;
    EXPECT_TRUE(player->host().getCurrentFrame(index));
    EXPECT_TRUE(player->host().getNbFrames(count));
    EXPECT_EQ(index, 0);
    EXPECT_EQ(count, 3u);
    // The state is read before the event loop runs again, so playback cannot have reached its end
    // in between.
    player->play();
    EXPECT_TRUE(player->host().isPlaying());
    player->host().stopPlaying();
    EXPECT_FALSE(player->isPlaying());
    delete player;
}

// Frames 2 and 3 are damaged and the good last frame is due only after 100 s: a player late
// enough to skip frame 2 meets frame 3, and playback stops on a frame that could be read.
// (The writer takes the last frame's size for the movie's kind, so the last one is whole.)
TEST_F(Player, AFrameThatCannotBeReadStopsPlaybackWithAWarningNamingTheFile)
{
    // The warning is a modal box. It is answered by script, as the wait below would otherwise
    // never get past it.
    qv::test::ScriptedDialogs dialogs;
    dialogs.answerBox();
    // A whole 4 x 4 frame has 16 values; the two with 5 values are the damaged ones.
    const QString path = TestMovie(4, 4)
                             .pixType(QV_SHORT)
                             .frameSeconds({0.0, 0.4, 0.8, 1.2, 100.0})
                             .frame(std::vector<std::int16_t>(16, 1))
                             .frame(std::vector<std::int16_t>(16, 2))
                             .frame(std::vector<std::int16_t>(5, 3))
                             .frame(std::vector<std::int16_t>(5, 4))
                             .frame(std::vector<std::int16_t>(16, 5))
                             .write(dir.filePath(QStringLiteral("bad.zrv")));
    QPointer<MoviePlayer> player = open(path);
    ASSERT_TRUE(player);
    ASSERT_TRUE(waitFor([&] { return !player->isPlaying(); }, 60000));
    // The player stays on frame 0 or 1, whichever it showed last, since the damaged frames never
    // become the current one.
    EXPECT_LT(player->currentFrame(), 2u);
    // One box only: playback has to stop at the first damaged frame it meets and not go on to warn
    // about the next.
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    const QString text = dialogs.boxes()[0].text;
    EXPECT_TRUE(text.contains(path)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("frame 2")) || text.contains(QStringLiteral("frame 3")))
        << text.toStdString();
    EXPECT_TRUE(player->isVisible());
    delete player;
}

// Two ways of closing are refused while the plug-in says no, then carried out once the work ends.
// The last part covers a plug-in that throws instead of answering.
TEST_F(Player, APlugInsRunningTaskKeepsThePlayerOpenUntilItEnds)
{
    auto manager = std::make_unique<qv::PluginManager>(dir.filePath(QStringLiteral("noplugins")));
    // The plug-in is registered before the manager is installed and before a player opens, so each
    // player opened below gets it.
    manager->registerLibrary(taskName, taskFactory, taskGui);
    qv::PluginManager::setInstance(std::move(manager));
    const QString path = TestMovie(6, 6)
                             .pixType(QV_SHORT)
                             .frame(std::vector<std::int16_t>(36, 7))
                             .frame(std::vector<std::int16_t>(36, 9))
                             .write(dir.filePath(QStringLiteral("task.zrv")));
    {
        // The scripted dialogs live only in this block; the box of the last part must appear for
        // real and be answered by a key.
        qv::test::ScriptedDialogs dialogs;
        const struct
        {
            const char* name;
            std::function<void(QWidget&)> close;
        } ways[] = {
            {"window manager", [](QWidget& w) { qv::test::closeAsWindowManager(w); }},
            {"all windows closed", [](QWidget&) { QApplication::closeAllWindows(); }},
        };
        for (const auto& way : ways) {
            SCOPED_TRACE(way.name);
            // Set for each way anew, because the round before left the answer at Yes.
            closeAnswer() = CloseAnswer::TaskRunning;
            QPointer<MoviePlayer> player = open(path);
            ASSERT_TRUE(player);
            // The task's work, in a window of the player as the mosaicing's progress window is.
            auto task =
                std::make_unique<qv::RunningWork>(QStringLiteral("Mosaicing of task.zrv"), new QWidget(player), [] {});
            way.close(*player);
            // The refusal's message proves the close was asked for and turned down.
            ASSERT_TRUE(waitFor([&] { return player && !player->statusBar()->currentMessage().isEmpty(); }, 30000));
            // A close that is still waiting would also leave the window visible, so this is
            // checked only after the status line has reported the refusal.
            EXPECT_TRUE(player->isVisible());
            EXPECT_TRUE(player->statusBar()->currentMessage().contains(QStringLiteral("cancelled")));

            // Once the task has ended the player closes, as its status line said.
            closeAnswer() = CloseAnswer::Yes;
            // The answer is changed before the work ends, so a close tried again at that moment
            // finds the plug-in willing.
            task.reset();
            EXPECT_TRUE(waitFor([&] { return !player; }, 30000)) << "the player stayed open after its task";
            delete player;
        }
        // A refusal for a running task is told in the status line alone and must not bring up a
        // box.
        EXPECT_TRUE(dialogs.boxes().empty());
    }

    // A plug-in that fails to answer is switched off and keeps nothing open; its box, answered
    // from the keyboard, comes after the window manager's close, and a dialog opened later
    // meets nothing of the player.
    const qv::test::ScopedEnv interactive("QV_NONINTERACTIVE", QStringLiteral("0"));
    // From here on the plug-in throws when asked, which must not be taken as a refusal.
    closeAnswer() = CloseAnswer::Throws;
    QPointer<MoviePlayer> player = open(path);
    ASSERT_TRUE(player);
    // A second window gives the pointer a place to rest outside the player, so the pointer does
    // not interfere with the box.
    QWidget other;
    other.resize(200, 100);
    showExposed(&other);
    ASSERT_NO_FATAL_FAILURE(qv::test::restPointerOn(*player, other));
    // The answerer has to exist before the close, because the box can come up while the close is
    // being handled.
    qv::test::BoxAnswerer answerer(qv::test::keyAnswer(Qt::Key_Return));
    qv::test::closeAsWindowManager(*player);
    EXPECT_TRUE(waitFor([&] { return answerer.answered() && !player; }, 30000));
    EXPECT_EQ(answerer.text(), QStringLiteral("Plug-in task failed in isViewerClosable: no answer. It is switched off."));
    qv::test::runAFileDialog(dir.path());
    delete player;
    // The answer is static and would otherwise make the plug-in of a later test throw.
    closeAnswer() = CloseAnswer::Yes;
}

// Work that runs in a player (an export, its loop on the GUI thread) is asked about when the
// player is closed as the window manager closes it; Cancel keeps both, Yes cancels it as its own
// Cancel does, and the player closes only once that work has unwound, never while the work's
// loop, inside which the close came, is on the stack. Another player's work is not touched.
TEST_F(Player, WorkRunningInAPlayerIsAskedAboutAtItsCloseAndThePlayerGoesOnceItHasUnwound)
{
    const qv::test::ScopedEnv interactive("QV_NONINTERACTIVE", QStringLiteral("0"));
    const QString path = TestMovie(6, 6)
                             .pixType(QV_SHORT)
                             .frame(std::vector<std::int16_t>(36, 7))
                             .frame(std::vector<std::int16_t>(36, 9))
                             .write(dir.filePath(QStringLiteral("work.zrv")));
    const struct
    {
        const char* name;
        qv::test::BoxAnswer answer;
        bool closes;
    } cases[] = {
        {"Escape keeps it", qv::test::keyAnswer(Qt::Key_Escape), false},
        {"Alt+Y cancels it", qv::test::keyAnswer(Qt::Key_Y, Qt::AltModifier), true},
        {"a click on Yes cancels it", qv::test::clickAnswer(QMessageBox::Yes), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two players show the same file, so work can be told apart only by the player it runs in,
        // not by the movie's name.
        QPointer<MoviePlayer> player = open(path);
        QPointer<MoviePlayer> other = open(path);
        ASSERT_TRUE(player && other);
        bool otherCancelled = false;
        qv::RunningWork otherWork(QStringLiteral("Export of work.zrv to /data/b.png"), other,
                                  [&] { otherCancelled = true; });
        QWidget pointerRest;
        pointerRest.resize(200, 100);
        showExposed(&pointerRest);
        ASSERT_NO_FATAL_FAILURE(qv::test::restPointerOn(*player, pointerRest));

        // The lambda below takes these by reference, so they must outlive it; the wait for
        // loopEnded makes sure it has finished before they go out of scope.
        bool cancelled = false;
        bool goneInsideTheLoop = false;
        bool loopEnded = false;
        QString question;
        QString waiting;
        // The export's loop: the user closes the player while it runs.
        QTimer::singleShot(0, player, [&, p = player.data()] {
            // p is a plain pointer and would dangle if the player were deleted inside the loop.
            // The guard turns null in that case, which is what goneInsideTheLoop records.
            QPointer<MoviePlayer> guard(p);
            {
                // The work is registered on the central widget, not on the player itself, so the
                // player has to find work belonging to widgets inside it. The inner braces end the
                // work before loopEnded is set.
                qv::RunningWork work(QStringLiteral("Export of work.zrv to /data/a.mp4"), p->centralWidget(),
                                     [&] { cancelled = true; });
                qv::test::BoxAnswerer answerer(c.answer);
                qv::test::closeAsWindowManager(*p);
                QElapsedTimer t;
                t.start();
                // When the answer is Yes the loop goes on until the work's cancel function has
                // run, as an answered box alone is not enough. When the work is kept, the answer
                // ends the loop. The 30 s bound keeps a missing box from hanging the test.
                while (!cancelled && !(answerer.answered() && !c.closes) && t.elapsed() < 30000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                question = answerer.text();
                // The status line is read while the work still exists, since its message about
                // waiting is meant for just this time.
                if (guard)
                    waiting = guard->statusBar()->currentMessage();
                // The work's last steps, still inside its loop.
                for (int i = 0; i < 20; ++i)
                    QCoreApplication::processEvents();
                // Twenty rounds of events give a deletion that came too soon the chance to happen
                // while the work is still on the stack.
                goneInsideTheLoop = guard.isNull();
            }
            loopEnded = true;
        });
        ASSERT_TRUE(waitFor([&] { return loopEnded; }, 60000));
        EXPECT_TRUE(question.startsWith(QStringLiteral("This work is under way in the player:")))
            << question.toStdString();
        EXPECT_TRUE(question.contains(QStringLiteral("Export of work.zrv to /data/a.mp4")));
        // The question lists the work of the player being closed only; the other player's export
        // to b.png must not be in it.
        EXPECT_FALSE(question.contains(QStringLiteral("/data/b.png")));
        EXPECT_EQ(cancelled, c.closes);
        EXPECT_FALSE(goneInsideTheLoop);
        if (c.closes) {
            EXPECT_EQ(waiting, QStringLiteral("The player closes once the work under way in it has ended."));
            EXPECT_TRUE(waitFor([&] { return !player; }, 30000)) << "the player stayed after its work unwound";
        } else {
            // The question's answer was the last thing the close did.
            QCoreApplication::processEvents();
            // Keeping the work also keeps the player: no close may be left pending that would act
            // after the work has ended.
            EXPECT_TRUE(player && player->isVisible());
        }
        EXPECT_FALSE(otherCancelled);
        EXPECT_TRUE(other && other->isVisible());
        delete player;
        delete other;
    }
}

// The file is never written. Opening it must give null and exactly one box that names the path, so
// the user knows which movie failed.
TEST_F(Player, AMovieThatCannotBeOpenedGivesAWarningAndNoPlayer)
{
    qv::test::ScriptedDialogs dialogs;
    dialogs.answerBox();
    const QString path = dir.filePath(QStringLiteral("missing.zrv"));
    EXPECT_EQ(MoviePlayer::open(path, nullptr), nullptr);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_TRUE(dialogs.boxes()[0].text.contains(path)) << dialogs.boxes()[0].text.toStdString();
}

// A 16-bit raw-looking frame: fibres on a pitch-6 lattice over dark gaps, cut by the
// frame's edge, with a little noise.
std::vector<std::int16_t> fibreFrame(int w, int h, unsigned seed)
{
    std::vector<std::int16_t> f(std::size_t(w) * h);
    unsigned state = seed;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The same seed gives the same frame. The top four bits add a noise of 0..15.
            state = state * 1103515245u + 12345u;
            // The distance to the nearest multiple of 6, from -3 to 2: x = 6 gives 0, x = 5 gives
            // -1, x = 3 gives -3. Fibres thus sit at 0, 6, 12, ..., and those at 0 are cut by the
            // edge.
            const int dx = (x + 3) % 6 - 3, dy = (y + 3) % 6 - 3;
            // The limit of 2 takes in the diagonal neighbours, so a fibre is a 3 x 3 block of
            // 900..915 among gaps of 60..75.
            const int core = dx * dx + dy * dy <= 2 ? 900 : 60;
            f[std::size_t(y) * w + x] = std::int16_t(core + int(state >> 28));
        }
    return f;
}

TEST_F(Player, HostAnswersBlackLevelAndScanPhasesFromTheMovie)
{
    const int w = 40, h = 30;
    const auto f = fibreFrame(w, h, 7);
    std::vector<std::uint8_t> f8(f.size());
    // The highest level is 915, and 915 / 4 = 228 fits into a byte.
    for (std::size_t i = 0; i < f.size(); ++i)
        f8[i] = std::uint8_t(f[i] / 4);
    // A missing black level is expected as 0 and a negative one as stored. The phases are
    // available only as a pair: one missing, or one that is text, makes both unavailable.
    const struct Case
    {
        const char* name;
        QString path;
        int black;
        bool phases;
        float t0, t1;
    } cases[] = {
        {"16-bit with black and phases",
         TestMovie(w, h)
             .pixType(QV_SHORT)
             .attr("black", 200)
             .attr("sinus_disto_t0", 0.35f)
             .attr("sinus_disto_t1", 2.79f)
             .frame(f)
             .write(dir.filePath(QStringLiteral("a.zrv"))),
         200, true, 0.35f, 2.79f},
        {"8-bit with neither", TestMovie(w, h).pixType(QV_UCHAR).frame(f8).write(dir.filePath(QStringLiteral("b.zrv"))),
         0, false, 0, 0},
        {"one phase only",
         TestMovie(w, h)
             .pixType(QV_SHORT)
             .attr("black", -12)
             .attr("sinus_disto_t1", 2.79f)
             .frame(f)
             .write(dir.filePath(QStringLiteral("c.zrv"))),
         -12, false, 0, 0},
        {"a phase that is no number",
         TestMovie(w, h)
             .pixType(QV_SHORT)
             .attr("sinus_disto_t0", QStringLiteral("n/a"))
             .attr("sinus_disto_t1", 2.79f)
             .frame(f)
             .write(dir.filePath(QStringLiteral("d.zrv"))),
         0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<MoviePlayer> player(open(c.path));
        ASSERT_TRUE(player);
        player->setAttribute(Qt::WA_DeleteOnClose, false);
        qv::PluginInterface& host = player->host();
        EXPECT_EQ(host.getBlackLevel(), c.black);
        // -1 is no value used in the table, so it shows whether the host wrote to the outputs
        // although it answered false.
        float t0 = -1.0f, t1 = -1.0f;
        EXPECT_EQ(host.getDistortions(&t0, &t1), c.phases);
        EXPECT_FLOAT_EQ(t0, c.phases ? c.t0 : -1.0f) << "untouched when unavailable";
        EXPECT_FLOAT_EQ(t1, c.phases ? c.t1 : -1.0f);
    }
}

// One of the roles support and dev is enough for expert privileges, alone or beside others; admin
// and zrv do not give them.
TEST_F(Player, ExpertPrivilegesFollowTheLoggedUsersRoles)
{
    std::unique_ptr<MoviePlayer> player(open(
        TestMovie(40, 30).pixType(QV_SHORT).frame(fibreFrame(40, 30, 3)).write(dir.filePath(QStringLiteral("e.zrv")))));
    ASSERT_TRUE(player);
    player->setAttribute(Qt::WA_DeleteOnClose, false);
    qv::User* user = qv::SimpleSingleton<qv::UserAccess>::instance()->loggedUser();
    // The logged user is shared by the whole process and is changed in place below, so a copy is
    // kept to put back at the end.
    const qv::User before = *user;
    const struct
    {
        const char* roles;
        bool expert;
    } cases[] = {{"", false},       {"admin", false}, {"zrv", false},          {"admin,zrv", false},
                 {"support", true}, {"dev", true},    {"admin,support", true}, {"zrv,dev", true}};
    // The same player answers for whoever is logged in now.
    for (const auto& c : cases) {
        // Each case starts from no roles, so a role from the row before cannot decide the answer.
        user->clearRoles();
        user->setRolesFromString(QString::fromLatin1(c.roles));
        EXPECT_EQ(player->host().expertPrivilegesEnabled(), c.expert) << c.roles;
    }
    *user = before;
}

} // namespace
