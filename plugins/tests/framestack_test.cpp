/*
 * Checks that the frame-stack button and spin box pass the right count to the host: the box's
 * value while the plug-in is on, 0 once it goes off. The tests look at the last entry of the
 * host's accumulation list, since one action may add several. One test sends clicks and keys
 * through the window itself, where the focus decides who receives them.
 */
#include "plugframestack.h"
#include "pluginguiframestack.h"
#include "plugintestsupport.h"

#include <QAction>
#include <QApplication>
#include <QSpinBox>
#include <QToolButton>
#include <QWindow>
#include <QtTest/QTest>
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
        // Values outside 1 to 20 are clamped. Asking for 0 right after the click leaves the box at
        // 1, so the host's last count must agree even where the box does not change.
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

// The count typed as a user types it: a click in the box, its text selected, digits; Return,
// Enter or Escape then hands the keyboard back to the window (the player's play and step keys).
TEST(FrameStack, DigitsTypedAfterAClickSetTheCountAndTheKeyboardGoesBack)
{
    Stack m;
    m.gui->button()->click();
    m.panel->show();
    m.panel->activateWindow();
    // Keys sent to a window go to its focus widget, so the window has to be active first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(m.panel.get(), 10000));
    QWindow* window = m.panel->windowHandle();
    QSpinBox* spin = m.gui->spinBox();
    ASSERT_TRUE(spin->isVisible());

    const struct
    {
        const char* typed;
        Qt::Key done;
        int count;
    } cases[] = {{"12", Qt::Key_Return, 12}, {"7", Qt::Key_Enter, 7}, {"20", Qt::Key_Escape, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, spin->mapTo(m.panel.get(), spin->rect().center()));
        // Selects the old count so that the digits replace it; otherwise the 7 would be added to
        // the 12 already there.
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        for (const char* digit = c.typed; *digit; ++digit)
            QTest::keyClick(window, *digit);
        EXPECT_EQ(spin->value(), c.count);
        ASSERT_FALSE(m.host.accumulations.empty());
        EXPECT_EQ(m.host.accumulations.back(), c.count);

        QTest::keyClick(window, c.done);
        QWidget* focus = QApplication::focusWidget();
        // The focus may also sit on a child of the box, such as its line edit.
        EXPECT_FALSE(focus && (focus == spin || spin->isAncestorOf(focus)));
        // Keys from now on are not the box's.
        QTest::keyClick(window, Qt::Key_Down);
        EXPECT_EQ(m.host.accumulations.back(), c.count);
    }
}

} // namespace
