/*
 * Plays small generated movies in the single and the side-by-side player and checks what comes
 * out: the frame index, the return values, the frameShown signals and the colour grabbed from the
 * viewer. A fixture writes the movies into a temporary directory with a known palette, so the
 * expected colour follows from a frame's level alone. Playback runs on the event loop, so a test
 * starts it, polls through waitUntil until the player stops or reaches a frame, and then grabs the
 * view. Exact timing is never checked, only order and end state.
 */
#include <libplayback/wdoublemovieplayer.h>
#include <libplayback/wsimplifiedmovieplayer.h>

#include <libglcanvas/glimageviewer.h>
#include <libmoviestore/imagereader.h>
#include <libprobefit/reconstructionservice_impl.h>

#include <gltest.h>
#include <palettecolour.h>
#include <scenemovie.h>
#include <scripteddialogs.h>
#include <testenv.h>
#include <testmovie.h>

#include <boost/make_shared.hpp>

#include <QElapsedTimer>
#include <QFile>
#include <QStatusBar>
#include <QToolButton>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <functional>

namespace {

using qv::WDoubleMoviePlayer;
using qv::WSimplifiedMoviePlayer;
using qv::test::TempDir;
using qv::test::TestMovie;

// Side of the uniform frames in pixels; a whole frame is 16 * 16 = 256 samples.
constexpr int kSide = 16;

// Shared ground of the tests. GoogleTest builds a new fixture object for each test, so directory
// and movies are never shared and a file name needs to be unique only within its test.
class EmbeddedPlayers : public qv::test::GLTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first, before anything of this one.
        GLTest::SetUp();
        qv::ImageReader::setReconstructionServiceFactory(boost::make_shared<qv::ReconstructionService>());
    }
    void TearDown() override
    {
        // The factory is a static setting that outlives the fixture object; putting an empty
        // pointer back keeps one test's service from reaching the next.
        qv::ImageReader::setReconstructionServiceFactory(boost::shared_ptr<qv::IReconstructionService>());
    }

    // Polls `done` while the event loop runs. A plain sleep would not do: the players' timers and
    // repaints are delivered by the loop that qWait turns. `done` is called repeatedly, so it must
    // have no side effects.
    static bool waitUntil(const std::function<bool()>& done, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QTest::qWait(5);
        // Asked once more after the loop, so a condition met during the last wait still counts
        // although the time is up.
        return done();
    }

    // A 16 x 16 movie whose frame k is uniformly levels[k]; frames `seconds` apart.
    QString uniformMovie(const QString& name, const std::vector<int>& levels, double seconds = 0.03,
                         int unreadable = -1)
    {
        // Times start at 100 s, not at zero, and rise evenly: with 0.03 the frames are due at
        // 100.00, 100.03, 100.06 and so on. A player must therefore go by differences between
        // frames, not by the absolute time.
        std::vector<double> times;
        for (std::size_t k = 0; k < levels.size(); ++k)
            times.push_back(100.0 + seconds * double(k));
        return uniformMovieAt(name, levels, times, unreadable);
    }

    // The same with frame k due at times[k] seconds. Frame `unreadable` is cut short, so it
    // cannot be read (the writer takes the last frame's size for the movie's: keep that one whole).
    QString uniformMovieAt(const QString& name, const std::vector<int>& levels, const std::vector<double>& times,
                           int unreadable = -1)
    {
        TestMovie movie(kSide, kSide);
        movie.pixType(QV_SHORT).palette(palette);
        for (std::size_t k = 0; k < levels.size(); ++k) {
            // The default of -1 matches no index, so all frames are whole. The chosen frame gets 7
            // samples instead of 256.
            const std::size_t n = int(k) == unreadable ? 7 : std::size_t(kSide) * kSide;
            movie.frame(std::vector<std::int16_t>(n, static_cast<std::int16_t>(levels[k])));
        }
        return movie.frameSeconds(times).write(dir.filePath(name));
    }

    // The colour at the middle of what the viewer shows.
    static QRgb centre(qv::GLImageViewer& viewer)
    {
        const QImage grab = viewer.takeSnapshot(qv::GRAB_ROOT, qv::GL_SNAPSHOT_METHOD_GRAB_FRAMEBUFFER);
        // A failed grab gives a colour that is not black, so that the checks for a blank view (all
        // channels zero) cannot pass by mistake.
        return grab.isNull() ? qRgb(1, 2, 3) : grab.pixel(grab.width() / 2, grab.height() / 2);
    }

    // Whether the viewer's middle shows `level` through the test palette.
    ::testing::AssertionResult shows(qv::GLImageViewer& viewer, int level)
    {
        const QRgb got = centre(viewer);
        // A distance of 1 is let through for rounding on the way through the palette and the
        // framebuffer; 2 already fails and is printed with the level.
        const int distance = qv::test::channelDistance(got, qv::test::paletteColour(palette, level));
        if (distance <= 1)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "level " << level << " off by " << distance;
    }

    TempDir dir;
    // Written into the uniform movies and also used to work out the expected colours, so both
    // sides of a comparison change together. Levels used in the tests stay within 0 to 1000, where
    // different levels can be told apart.
    const qv::QvPalette palette = qv::test::threeColourPalette(0, 1000);
};

TEST_F(EmbeddedPlayers, SimplifiedPlayerPlaysFromFrameZeroToTheLastAndAgain)
{
    const std::vector<int> levels = {50, 200, 350, 500, 650, 800};
    WSimplifiedMoviePlayer player;
    player.resize(300, 260);
    showExposed(&player);
    std::vector<int> shown;
    // Connected before playMovie, which starts playback itself; later, the signal for frame 0
    // could be missed.
    QObject::connect(&player, &WSimplifiedMoviePlayer::frameShown, [&](int i) { shown.push_back(i); });

    ASSERT_TRUE(player.playMovie(uniformMovie(QStringLiteral("six.zrv"), levels)));
    unsigned count = 0;
    EXPECT_TRUE(player.getTotalNumFrames(count));
    EXPECT_EQ(count, 6u);
    EXPECT_TRUE(player.isPlaying());
    ASSERT_TRUE(waitUntil([&] { return !player.isPlaying(); }, 60000));
    EXPECT_EQ(player.currentFrame(), 5);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), 0);
    EXPECT_EQ(shown.back(), 5);
    // Sorted rather than equal to 0 to 5: a slow machine may drop frames, so 0, 1, 3, 5 passes,
    // while a step back such as 0, 2, 1 fails.
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_TRUE(shows(player.viewer(), levels[5]));

    // Played to the end: playing again starts from frame 0.
    shown.clear();
    // Frame 0 has to be shown within this call, since no event loop runs before `shown` is looked
    // at.
    player.startPlaying();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), 0);
    ASSERT_TRUE(waitUntil([&] { return !player.isPlaying(); }, 60000));
    EXPECT_EQ(player.currentFrame(), 5);
}

TEST_F(EmbeddedPlayers, SimplifiedPlayerShowsTheFrameAskedWhetherPlayingOrNot)
{
    const std::vector<int> levels = {50, 200, 350, 500, 650, 800, 950, 100};
    WSimplifiedMoviePlayer player;
    player.resize(300, 260);
    showExposed(&player);
    // Frames a second apart: playback moves on only when told.
    ASSERT_TRUE(player.playMovie(uniformMovie(QStringLiteral("slow.zrv"), levels, 1.0)));
    // Owners stop playback through the base class before they move to a frame.
    WSimplifiedMoviePlayer& base = player;
    base.stopPlaying();
    EXPECT_FALSE(player.isPlaying());
    // Jumps forwards, to the last frame and back to the first, so a result cannot come from simply
    // stepping on.
    for (int index : {3, 7, 0}) {
        EXPECT_TRUE(player.displayFrame(index));
        EXPECT_EQ(player.currentFrame(), index);
        EXPECT_TRUE(shows(player.viewer(), levels[std::size_t(index)])) << index;
    }
    // Just below the range, just past the last index (8 frames, so 7 is the last) and far outside.
    for (int index : {-1, 8, 1000})
        EXPECT_FALSE(player.displayFrame(index)) << index;
    // Refused indices leave the frame of the last good request, 0, in place.
    EXPECT_EQ(player.currentFrame(), 0);

    player.startPlaying();
    EXPECT_TRUE(player.displayFrame(6));
    EXPECT_TRUE(shows(player.viewer(), levels[6]));
    EXPECT_TRUE(player.isPlaying()) << "playback goes on from the frame shown";
    // Frame 7 is due one second after frame 6, so playback must have carried on from 6 for it to
    // arrive.
    ASSERT_TRUE(waitUntil([&] { return player.currentFrame() == 7; }, 60000));
    EXPECT_TRUE(shows(player.viewer(), levels[7]));
}

TEST_F(EmbeddedPlayers, MoviesThatCannotBePlayedLeaveThePlayersEmptyWithoutABox)
{
    // Stands in for message boxes and records them; created before the players so that no failure
    // below goes unrecorded.
    qv::test::ScriptedDialogs dialogs;
    const QString good = uniformMovie(QStringLiteral("good.zrv"), {100, 300, 500});
    const QString garbage = dir.filePath(QStringLiteral("garbage.zrv"));
    {
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(300, 'x'));
    }
    const struct
    {
        const char* name;
        QString path;
    } cases[] = {
        {"missing", dir.filePath(QStringLiteral("missing.zrv"))},
        {"not a movie", garbage},
        {"first frame unreadable", uniformMovie(QStringLiteral("bad0.zrv"), {100, 300}, 0.03, 0)},
    };
    // 8-bit frames after 16-bit ones: the viewer follows the pixel type.
    std::vector<std::uint8_t> bytes(std::size_t(kSide) * kSide, 77);
    // Spans the 8-bit range, so level 77 has a colour of its own here; the 0 to 1000 palette would
    // give another one.
    const qv::QvPalette pal8 = qv::test::threeColourPalette(0, 255);
    const QString eightBit = TestMovie(kSide, kSide)
                                 .pixType(QV_UCHAR)
                                 .palette(pal8)
                                 .frame(bytes)
                                 .frame(bytes)
                                 .write(dir.filePath(QStringLiteral("eight.zrv")));

    WSimplifiedMoviePlayer single;
    WDoubleMoviePlayer pair;
    single.resize(300, 260);
    pair.resize(500, 260);
    showExposed(&single);
    showExposed(&pair);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A good movie is loaded before the bad one, so the checks below prove that a failed load
        // clears the old movie and not merely that the player began empty.
        ASSERT_TRUE(single.playMovie(good));
        EXPECT_FALSE(single.playMovie(c.path));
        // Starts at 99 to show that the call writes 0 even when it returns false.
        unsigned count = 99;
        EXPECT_FALSE(single.getTotalNumFrames(count));
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(single.currentFrame(), -1);
        EXPECT_FALSE(single.isPlaying());
        EXPECT_FALSE(single.displayFrame(0));
        EXPECT_FALSE(single.statusBar()->currentMessage().isEmpty());

        // The bad movie goes left, then right: one unreadable side must empty the pair, even
        // though the other is fine.
        for (int side = 0; side < 2; ++side) {
            ASSERT_TRUE(pair.playMovies(good, good));
            EXPECT_FALSE(side == 0 ? pair.playMovies(c.path, good) : pair.playMovies(good, c.path)) << side;
            EXPECT_EQ(pair.currentFrame(), -1);
            EXPECT_EQ(pair.totalNumFrames(), 0u);
            // Starting with nothing loaded must have no effect.
            pair.startPlaying();
            EXPECT_FALSE(pair.isPlaying());
            EXPECT_FALSE(pair.displayFrame(0));
        }

        // Also shows that the player is usable again after a failed load.
        ASSERT_TRUE(single.playMovie(eightBit));
        single.stopPlaying();
        EXPECT_EQ(single.currentFrame(), 0);
        EXPECT_LE(qv::test::channelDistance(centre(single.viewer()), qv::test::paletteColour(pal8, 77)), 1);
    }
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(EmbeddedPlayers, AFrameThatCannotBeReadStopsPlayback)
{
    qv::test::ScriptedDialogs dialogs;
    WSimplifiedMoviePlayer player;
    player.resize(300, 260);
    showExposed(&player);
    // Played from frame 1: the damaged frame 2 is due next and the good frame 3 only at 100 s,
    // so however late the player is, the frame it meets is the damaged one.
    ASSERT_TRUE(
        player.playMovie(uniformMovieAt(QStringLiteral("bad2.zrv"), {100, 300, 500, 700}, {0.0, 0.4, 0.8, 100.0}, 2)));
    player.stopPlaying();
    ASSERT_TRUE(player.displayFrame(1));
    player.startPlaying();
    ASSERT_TRUE(player.isPlaying());
    ASSERT_TRUE(waitUntil([&] { return !player.isPlaying(); }, 60000));
    // The last frame that could be read stays current and visible; the index does not move on to
    // the damaged one.
    EXPECT_EQ(player.currentFrame(), 1);
    EXPECT_TRUE(shows(player.viewer(), 300));
    EXPECT_TRUE(player.statusBar()->currentMessage().contains(QStringLiteral("frame 2")))
        << player.statusBar()->currentMessage().toStdString();
    EXPECT_FALSE(player.displayFrame(2));
    // One damaged frame does not spoil the movie: those after it can still be asked for.
    EXPECT_TRUE(player.displayFrame(3));
    EXPECT_TRUE(shows(player.viewer(), 700));
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(EmbeddedPlayers, DoublePlayerPlaysBothMoviesInStepUnderTheirCaptions)
{
    const std::vector<int> left = {50, 150, 250, 350, 450, 550};
    const std::vector<int> right = {900, 800, 700, 600};
    WDoubleMoviePlayer player;
    player.setLabel(QStringLiteral("Initial movie"), QStringLiteral("Window shadowed movie"));
    EXPECT_EQ(player.leftLabel(), QStringLiteral("Initial movie"));
    EXPECT_EQ(player.rightLabel(), QStringLiteral("Window shadowed movie"));
    player.resize(560, 300);
    showExposed(&player);

    ASSERT_TRUE(
        player.playMovies(uniformMovie(QStringLiteral("l.zrv"), left), uniformMovie(QStringLiteral("r.zrv"), right)));
    // Unlike playMovie of the single player, playMovies loads and shows frame 0 but waits for
    // startPlaying.
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.currentFrame(), 0);
    // The longer movie decides: 6 frames on the left, 4 on the right.
    EXPECT_EQ(player.totalNumFrames(), 6u);
    EXPECT_TRUE(shows(player.leftViewer(), left[0]));
    EXPECT_TRUE(shows(player.rightViewer(), right[0]));

    std::vector<int> shown;
    QObject::connect(&player, &WDoubleMoviePlayer::frameShown, [&](int i) { shown.push_back(i); });
    player.startPlaying();
    EXPECT_TRUE(player.isPlaying());
    ASSERT_TRUE(waitUntil([&] { return !player.isPlaying(); }, 60000));
    EXPECT_EQ(shown.back(), 5);
    // The shorter movie holds its last frame.
    EXPECT_TRUE(shows(player.leftViewer(), left[5]));
    // At index 5 the right side has long run out and still shows its index 3, level 600.
    EXPECT_TRUE(shows(player.rightViewer(), right[3]));

    player.startPlaying();
    player.stopPlaying();
    EXPECT_FALSE(player.isPlaying());
    // Starting after the end rewinds to frame 0, and stopping before any event is handled keeps it
    // there.
    EXPECT_EQ(player.currentFrame(), 0);
    EXPECT_TRUE(player.displayFrame(2));
    EXPECT_TRUE(shows(player.leftViewer(), left[2]));
    EXPECT_TRUE(shows(player.rightViewer(), right[2]));

    // Reset: both views blank until the next frame.
    player.resetViewport();
    // The mask drops the alpha byte, leaving red, green and blue to be zero.
    EXPECT_EQ(centre(player.leftViewer()) & 0xffffff, 0u);
    EXPECT_EQ(centre(player.rightViewer()) & 0xffffff, 0u);
    EXPECT_TRUE(player.displayFrame(1));
    EXPECT_TRUE(shows(player.leftViewer(), left[1]));
}

// A frame of little contrast under a wide palette looks flat; with the automatic contrast
// its levels spread over the palette.
TEST_F(EmbeddedPlayers, AutomaticContrastSpreadsAFlatFrameOverThePalette)
{
    qv::test::SceneMovieSpec spec;
    spec.width = spec.height = 64;
    spec.pitch = 4.5;
    spec.signal = 1500.0;
    spec.contrast = 0.08;
    // Gain and offset ranges are narrowed to a single value, so that they add no spread of their
    // own to the flat picture.
    spec.gainMin = spec.gainMax = 1.0;
    spec.offsetMin = spec.offsetMax = 0.0;
    spec.noise = 2.0;
    spec.frames = qv::test::sceneTranslations(4, 3.0, 1.0);
    const QString path = qv::test::writeSceneMovie(spec, dir.filePath(QStringLiteral("flat.zrv"))).path;

    // Grey spread over the middle third of the view, where the bundle is.
    const auto spread = [](qv::GLImageViewer& viewer) {
        const QImage grab = viewer.takeSnapshot(qv::GRAB_ROOT, qv::GL_SNAPSHOT_METHOD_GRAB_FRAMEBUFFER);
        int lo = 255, hi = 0;
        for (int y = grab.height() / 3; y < 2 * grab.height() / 3; ++y)
            for (int x = grab.width() / 3; x < 2 * grab.width() / 3; ++x) {
                lo = std::min(lo, qGray(grab.pixel(x, y)));
                hi = std::max(hi, qGray(grab.pixel(x, y)));
            }
        // Difference between the brightest and the darkest grey, at most 255. For a grab 300
        // pixels high, rows 100 to 199 are scanned.
        return hi - lo;
    };

    WSimplifiedMoviePlayer single;
    single.resize(300, 300);
    showExposed(&single);
    ASSERT_TRUE(single.playMovie(path));
    single.stopPlaying();
    single.displayFrame(2);
    const int flat = spread(single.viewer());
    EXPECT_LT(flat, 60);
    single.activateAutoContrast(true);
    EXPECT_TRUE(single.isAutoContrastActive());
    // The frame is shown again after the switch so that the grab reflects the new setting.
    single.displayFrame(2);
    EXPECT_GT(spread(single.viewer()), 180) << "flat spread " << flat;
    single.activateAutoContrast(false);
    single.displayFrame(2);
    // Exactly the first value: switching off must restore the plain palette mapping with nothing
    // left over.
    EXPECT_EQ(spread(single.viewer()), flat);

    WDoubleMoviePlayer pair;
    pair.resize(600, 300);
    showExposed(&pair);
    ASSERT_TRUE(pair.playMovies(path, path));
    EXPECT_FALSE(pair.btnMode->isChecked());
    pair.displayFrame(2);
    EXPECT_EQ(spread(pair.leftViewer()), flat);
    // No displayFrame follows: the button alone has to redraw both sides with the new contrast.
    pair.btnMode->toggle();
    EXPECT_GT(spread(pair.leftViewer()), 180);
    EXPECT_GT(spread(pair.rightViewer()), 180);
}

} // namespace
