/*
 * Checks the widget that shows a movie beside its shadow-removed version and lets the user keep
 * one of them. The first test needs file paths alone: it follows the choice and the
 * "(Recommended)" marks through selection calls, button clicks and a reset. The second writes two
 * short movies, plays them in the embedded double player, then swaps in a missing file and expects
 * an error box. Playing needs exposed windows, hence the GL fixture.
 */
#include <libtilemergeui/wshadowremoverresult.h>

#include <libplayback/wdoublemovieplayer.h>

#include "gltest.h"
#include "qstringprint.h"
#include "scenemovie.h"
#include "scripteddialogs.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <QToolButton>

namespace {

class ShadowRemoverResult : public qv::test::GLTest
{
protected:
    // A raw movie with dark gaps between the cores and its smoother counterpart.
    void makeMovies()
    {
        // One spec serves both movies, with just the core radius changed in between, so size,
        // frame count and motion agree.
        qv::test::SceneMovieSpec spec;
        spec.width = spec.height = 64;
        spec.pixType = QV_USHORT;
        spec.black = 250;
        spec.pitch = 4.5;
        spec.coreRadius = 0.4;
        // Six translations give six frames, the total the player is expected to report.
        spec.frames = qv::test::sceneTranslations(6, 3.0, -1.5);
        input = QFileInfo(qv::test::writeSceneMovie(spec, dir.filePath(QStringLiteral("seq_0003.zrv"))).path);
        spec.coreRadius = 0.0;
        // Written under another name in the same folder, so the first movie is not overwritten.
        corrected =
            QFileInfo(qv::test::writeSceneMovie(spec, dir.filePath(QStringLiteral("seq_0003_shadowremoved.zrv"))).path);
    }

    qv::test::TempDir dir;
    // Both are empty until makeMovies() has run.
    QFileInfo input, corrected;
};

TEST_F(ShadowRemoverResult, ChoiceAndRecommendation)
{
    qv::WShadowRemoverResult w;
    auto* player = w.findChild<qv::WDoubleMoviePlayer*>();
    ASSERT_TRUE(player);
    EXPECT_EQ(player->leftLabel(), QStringLiteral("Initial movie"));
    EXPECT_EQ(player->rightLabel(), QStringLiteral("Window shadowed movie"));
    EXPECT_TRUE(player->btnMode->isChecked());
    // The corrected movie is the choice from the start.
    EXPECT_TRUE(w.shadowRemovedMovieBtn->isChecked());
    // Before any movies: the (empty) corrected entry.
    EXPECT_TRUE(w.selectedFile().filePath().isEmpty());

    // The files need not exist, because this test plays nothing.
    const QFileInfo a(QStringLiteral("/data/a.zrv")), b(QStringLiteral("/data/a_shadowremoved.zrv"));
    w.setMovies(a, b);
    EXPECT_EQ(w.selectedFile(), b);

    // Selecting through this call also marks the movie as recommended, whereas a click on a button
    // changes the choice alone.
    w.selectInputFile();
    EXPECT_EQ(w.selectedFile(), a);
    EXPECT_EQ(w.inputMovieBtn->text(), QStringLiteral("Initial movie (Recommended)"));
    // The mark stays when the user picks the other movie, and both can carry it.
    w.shadowRemovedMovieBtn->click();
    EXPECT_EQ(w.selectedFile(), b);
    EXPECT_EQ(w.inputMovieBtn->text(), QStringLiteral("Initial movie (Recommended)"));
    w.selectShadowRemovedFile();
    EXPECT_EQ(w.shadowRemovedMovieBtn->text(), QStringLiteral("Shadow removed movie (Recommended)"));
    EXPECT_EQ(w.inputMovieBtn->text(), QStringLiteral("Initial movie (Recommended)"));
    w.inputMovieBtn->click();
    // The two buttons exclude each other: checking one clears the other.
    EXPECT_FALSE(w.shadowRemovedMovieBtn->isChecked());

    w.reset();
    // reset() restores the default choice and the plain texts but keeps the movies, so the
    // corrected path is still returned.
    EXPECT_EQ(w.selectedFile(), b);
    EXPECT_EQ(w.inputMovieBtn->text(), QStringLiteral("Initial movie"));
    EXPECT_EQ(w.shadowRemovedMovieBtn->text(), QStringLiteral("Shadow removed movie"));
}

TEST_F(ShadowRemoverResult, PlaysBothMoviesOrSaysWhichCannot)
{
    makeMovies();
    qv::WShadowRemoverResult w;
    w.resize(770, 470);
    showExposed(&w);
    auto* player = w.findChild<qv::WDoubleMoviePlayer*>();

    w.setMovies(input, corrected);
    w.startMovies();
    // Before any event is handled: a slow machine may reach the end of the short movies
    // while the players are exposed.
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(player->totalNumFrames(), 6u);
    waitExposed(&w);
    w.stopMovies();
    EXPECT_FALSE(player->isPlaying());

    // Paths as given, not made absolute.
    const QFileInfo missing(QStringLiteral("nowhere/seq_0003_shadowremoved.zrv"));
    w.setMovies(input, missing);
    // Chosen before the failing start, so the last check can show that the error leaves the choice
    // alone.
    w.selectInputFile();
    qv::test::ScriptedDialogs dialogs;
    // The answer must be prepared before startMovies(), because a modal box would otherwise wait
    // for a user.
    dialogs.answerBox();
    w.startMovies();
    // Stops on a wrong count, as the lines below index the first box.
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Bad input files"));
    EXPECT_EQ(dialogs.boxes()[0].text, QStringLiteral("Cannot play movies %1 and nowhere/seq_0003_shadowremoved.zrv.")
                                           .arg(input.filePath()));
    // One missing file is enough to keep both movies from playing, although the input could be
    // read.
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(w.selectedFile(), input);
}

} // namespace
