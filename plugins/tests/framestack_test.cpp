#include "plugframestack.h"
#include "pluginguiframestack.h"
#include "plugintestsupport.h"

#include <QAction>
#include <QSpinBox>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using Stack = qv::test::Mounted<qv::PlugFrameStack, qv::PluginGuiFrameStack>;

TEST(FrameStack, OnPassesTheCountOffPassesZero)
{
    Stack m;
    m.gui->button()->click();
    ASSERT_FALSE(m.host.accumulations.empty());
    EXPECT_EQ(m.host.accumulations.back(), 1);
    EXPECT_TRUE(m.gui->spinBoxAction()->isVisible());
    m.gui->button()->click();
    EXPECT_EQ(m.host.accumulations.back(), 0);
    EXPECT_FALSE(m.gui->spinBoxAction()->isVisible());
}

TEST(FrameStack, SpinBoxStaysWithinOneToTwenty)
{
    Stack m;
    m.gui->button()->click();
    for (int asked : {0, -3, 1, 20, 21, 500}) {
        m.gui->spinBox()->setValue(asked);
        EXPECT_GE(m.gui->spinBox()->value(), 1);
        EXPECT_LE(m.gui->spinBox()->value(), 20);
        EXPECT_EQ(m.host.accumulations.back(), m.gui->spinBox()->value());
    }
}

TEST(FrameStack, CountSurvivesOffAndOnUntilAMovieIsLoaded)
{
    Stack m;
    m.gui->button()->click();
    m.gui->spinBox()->setValue(7);
    m.gui->button()->click();
    m.gui->button()->click();
    EXPECT_EQ(m.host.accumulations.back(), 7);
    m.plugin->loadMovie();
    EXPECT_EQ(m.host.accumulations.back(), 0);
    EXPECT_FALSE(m.gui->button()->isChecked());
    m.gui->button()->click();
    EXPECT_EQ(m.host.accumulations.back(), 1);
}

} // namespace
