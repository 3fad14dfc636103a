/*
 * Plays small generated movies in the scene adjustment dialog and checks how its span slider,
 * range label, player and buttons work together. Slider values and the sigPreview arguments count
 * frames from 0, while the label counts from 1. Apply and OK send the same range and differ in the
 * final flag and in whether the dialog closes; equal handles stop both with a message box. The
 * movies live in a temporary directory owned by the fixture.
 */
#include <libtilemergeui/wsceneadjustment.h>

#include <libplayback/wsimplifiedmovieplayer.h>
#include <libqxtbuild/qxtspanslider.h>

#include "gltest.h"
#include "qstringprint.h"
#include "scripteddialogs.h"
#include "testenv.h"
#include "testmovie.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cstdint>
#include <vector>

namespace {

class SceneAdjustment : public qv::test::GLTest
{
protected:
    // A movie of `frames` 32 x 32 frames, each a ramp shifted by its index.
    QString movie(int frames)
    {
        qv::test::TestMovie m(32, 32);
        m.pixType(QV_SHORT);
        for (int k = 0; k < frames; ++k) {
            std::vector<std::int16_t> values(32 * 32);
            // Pixel 300 of frame 2 gets (2100 + 62) % 2000 = 162. The modulo keeps values below
            // 2000, well inside a 16-bit signed pixel, and the shift makes successive frames
            // differ.
            for (std::size_t i = 0; i < values.size(); ++i)
                values[i] = static_cast<std::int16_t>((i * 7 + static_cast<std::size_t>(k) * 31) % 2000);
            m.frame(values);
        }
        return m.write(_dir.filePath(QStringLiteral("scene.zrv")));
    }

    static QxtSpanSlider& slider(qv::WSceneAdjustment& w) { return *w.findChild<QxtSpanSlider*>(); }
    // Unpacks one emission as first frame, last frame and the flag that is true for OK and false
    // for Apply.
    static std::vector<QVariant> preview(const QSignalSpy& spy, int i)
    {
        return {spy.at(i).at(0), spy.at(i).at(1), spy.at(i).at(2)};
    }

    qv::test::TempDir _dir;
};

TEST_F(SceneAdjustment, RangeOfAHundredFramesAndItsSignals)
{
    qv::WSceneAdjustment w;
    ASSERT_TRUE(w.playMovie(movie(100)));
    showExposed(&w);
    EXPECT_EQ(slider(w).minimum(), 0);
    EXPECT_EQ(slider(w).maximum(), 99);
    EXPECT_EQ(slider(w).lowerValue(), 0);
    EXPECT_EQ(slider(w).upperValue(), 99);
    EXPECT_EQ(w.sceneRangeLabel->text(), QStringLiteral("1-100"));

    QSignalSpy spy(&w, &qv::WSceneAdjustment::sigPreview);
    w.setSliderValues(9, 49);
    EXPECT_EQ(w.sceneRangeLabel->text(), QStringLiteral("10-50"));
    w.applyBtn->click();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(preview(spy, 0), (std::vector<QVariant> {9, 49, false}));
    EXPECT_TRUE(w.isVisible());

    // A handle shows its frame, the movie stopped there.
    auto* player = w.findChild<qv::WSimplifiedMoviePlayer*>();
    ASSERT_TRUE(player);
    // Playing is started on purpose, so that the stopped state checked below comes from moving the
    // handle.
    player->startPlaying();
    slider(w).setUpperValue(60);
    EXPECT_EQ(w.sceneRangeLabel->text(), QStringLiteral("10-61"));
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->currentFrame(), 60);
    w.okBtn->click();
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(preview(spy, 1), (std::vector<QVariant> {9, 60, true}));
    EXPECT_FALSE(w.isVisible());

    // OK has hidden the dialog; the same object is shown again for Cancel, and the count staying
    // at 2 shows that Cancel emits nothing.
    showExposed(&w);
    w.cancelBtn->click();
    EXPECT_EQ(spy.count(), 2);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(SceneAdjustment, EqualHandlesAreRefused)
{
    qv::WSceneAdjustment w;
    ASSERT_TRUE(w.playMovie(movie(40)));
    showExposed(&w);
    w.setSliderValues(12, 12);
    EXPECT_EQ(w.sceneRangeLabel->text(), QStringLiteral("13-13"));
    QSignalSpy spy(&w, &qv::WSceneAdjustment::sigPreview);
    qv::test::ScriptedDialogs dialogs;
    // One answer is queued for each of the two clicks below. They must be in place first, because
    // a modal box holds up the click that opens it.
    dialogs.answerBox();
    dialogs.answerBox();
    w.okBtn->click();
    w.applyBtn->click();
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(w.isVisible());
    ASSERT_EQ(dialogs.boxes().size(), 2u);
    for (const auto& box : dialogs.boxes()) {
        EXPECT_EQ(box.title, QStringLiteral("Bad values"));
        EXPECT_EQ(
            box.text,
            QStringLiteral("The first frame and the last frame should be different. Please try with other values."));
        EXPECT_EQ(box.parent, &w);
    }
}

TEST_F(SceneAdjustment, UnreadableMovieIsReported)
{
    qv::WSceneAdjustment w;
    EXPECT_FALSE(w.playMovie(_dir.filePath(QStringLiteral("missing.zrv"))));
}

} // namespace
