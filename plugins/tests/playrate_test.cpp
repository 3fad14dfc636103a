/*
 * Checks how the play rate plug-in takes over the player's speed and hands it back. Switching on
 * saves the host's speed and applies the chosen one; switching off restores the saved speed, while
 * loading a movie drops the choice and leaves the speed alone. The tests work the button and the
 * combo box and read `replaySpeed`, or the list `replaySpeeds` when it matters that nothing was
 * set.
 */
#include "pluginguiplayrate.h"
#include "plugintestsupport.h"
#include "plugplayrate.h"

#include <QAction>
#include <QComboBox>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using PlayRate = qv::test::Mounted<qv::PlugPlayRate, qv::PluginGuiPlayRate>;

// Setting the index from code does not emit activated(), which Qt keeps for a user's choice, so it
// is emitted by hand. A missing text ends only this helper, not the test.
void choose(PlayRate& m, const char* text)
{
    const int i = m.gui->comboBox()->findText(QString::fromLatin1(text));
    ASSERT_GE(i, 0);
    m.gui->comboBox()->setCurrentIndex(i);
    emit m.gui->comboBox()->activated(i);
}

TEST(PlayRate, SpeedTableInOrder)
{
    PlayRate m;
    QStringList texts;
    for (int i = 0; i < m.gui->comboBox()->count(); ++i)
        texts << m.gui->comboBox()->itemText(i);
    EXPECT_EQ(texts, QStringList({"Real time", "1 frames/sec", "2 frames/sec", "4 frames/sec", "10 frames/sec", "2 x",
                                  "4 x", "8 x"}));
    // Positive values are multiples of real time, negative ones frames per second: "4 x" is 4, "4
    // frames/sec" is -4.
    const std::vector<float> factors = {1.f, -1.f, -2.f, -4.f, -10.f, 2.f, 4.f, 8.f};
    ASSERT_EQ(m.gui->values().size(), factors.size());
    for (std::size_t i = 0; i < factors.size(); ++i)
        EXPECT_EQ(m.gui->values()[i].second, factors[i]);
}

TEST(PlayRate, SwitchingOffRestoresThePlayerSpeedAndOnAgainKeepsTheChoice)
{
    PlayRate m;
    m.host.replaySpeed = 1.0f;
    EXPECT_FALSE(m.gui->comboBoxAction()->isVisible());
    m.gui->button()->click();
    EXPECT_TRUE(m.gui->comboBoxAction()->isVisible());
    EXPECT_EQ(m.host.replaySpeed, 1.0f);
    choose(m, "4 x");
    EXPECT_EQ(m.host.replaySpeed, 4.0f);
    m.gui->button()->click();
    EXPECT_EQ(m.host.replaySpeed, 1.0f);
    EXPECT_FALSE(m.gui->comboBoxAction()->isVisible());
    // On again: starts at "4 x" and saves the player's speed anew.
    m.host.replaySpeed = -2.0f;
    // -2 is saved now in place of the earlier 1, and the last click must bring back -2.
    m.gui->button()->click();
    EXPECT_EQ(m.host.replaySpeed, 4.0f);
    EXPECT_EQ(m.gui->comboBox()->currentText(), QStringLiteral("4 x"));
    m.gui->button()->click();
    EXPECT_EQ(m.host.replaySpeed, -2.0f);
}

TEST(PlayRate, LoadingAMovieSwitchesOffWithoutTouchingTheSpeed)
{
    PlayRate m;
    m.gui->button()->click();
    choose(m, "8 x");
    // Emptied so that only a speed set by the loading itself would show up.
    m.host.replaySpeeds.clear();
    m.plugin->loadMovie();
    EXPECT_FALSE(m.plugin->isActivated());
    EXPECT_TRUE(m.host.replaySpeeds.empty());
    EXPECT_FALSE(m.gui->button()->isChecked());
    m.host.replaySpeed = 1.0f;
    m.gui->button()->click();
    // Unlike switching off, loading a movie forgets "8 x".
    EXPECT_EQ(m.gui->comboBox()->currentText(), QStringLiteral("Real time"));
}

TEST(PlayRate, UnmatchedSpeedShowsRealTimeAndZeroIsNeverRestored)
{
    PlayRate m;
    m.host.replaySpeed = 0.0f;
    m.gui->button()->click();
    // 3 is not in the table: the box falls back to its first entry, but the player keeps the speed
    // of 3.
    m.plugin->setSpeed(3.0f);
    m.gui->updateGuiState();
    EXPECT_EQ(m.gui->comboBox()->currentText(), QStringLiteral("Real time"));
    EXPECT_EQ(m.host.replaySpeed, 3.0f);
    // The speed saved at activation was 0, so switching off must send nothing.
    m.host.replaySpeeds.clear();
    m.gui->button()->click();
    EXPECT_TRUE(m.host.replaySpeeds.empty());
}

TEST(PlayRate, DisabledGuiIgnoresChoices)
{
    PlayRate m;
    m.gui->button()->click();
    m.gui->enable(false);
    EXPECT_FALSE(m.gui->enabled());
    m.host.replaySpeeds.clear();
    // choose() emits the signal even though the GUI is disabled, so the choice has to be turned
    // down by the code that receives it.
    choose(m, "2 x");
    EXPECT_TRUE(m.host.replaySpeeds.empty());
}

} // namespace
