/*
 * Drives the picker through its real popup buttons, found by object name, and counts colorChanged
 * with a signal spy. Dialogs are answered by a script, so none waits for a user.
 */
#include <libqtaddons/qtcolorpicker.h>

#include <scripteddialogs.h>

#include <QColorDialog>
#include <QFrame>
#include <QSignalSpy>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

TEST(QtColorPicker, PickingFromThePopupMakesTheColourCurrentAndSignals)
{
    qv::test::ensureGuiApplication();
    QtColorPicker picker(nullptr, 4, false);
    picker.insertColor(QColor(Qt::red));
    picker.insertColor(QColor(Qt::green), QStringLiteral("Green"));
    picker.insertColor(QColor(Qt::red)); // kept once
    EXPECT_EQ(picker.colorCount(), 2);
    EXPECT_EQ(picker.currentColor(), QColor(Qt::red));

    // Created after the insertions, so it counts only what the pick causes.
    QSignalSpy changed(&picker, &QtColorPicker::colorChanged);
    picker.showPopup();
    ASSERT_NE(picker.popup(), nullptr);
    EXPECT_EQ(picker.popup()->findChild<QToolButton*>(QStringLiteral("moreColors")), nullptr);
    // Names follow the grid index, so color1 is the second colour, green.
    picker.popup()->findChild<QToolButton*>(QStringLiteral("color1"))->click();
    EXPECT_EQ(picker.currentColor(), QColor(Qt::green));
    EXPECT_FALSE(picker.popup()->isVisible());
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QColor>(), QColor(Qt::green));

    // The current colour again: no signal.
    picker.setCurrentColor(QColor(Qt::green));
    EXPECT_EQ(changed.count(), 1);
}

TEST(QtColorPicker, TheColourDialogEntryUsesTheDialogServiceAndACancelChangesNothing)
{
    qv::test::ensureGuiApplication();
    QtColorPicker picker;
    picker.setStandardColors();
    EXPECT_EQ(picker.colorCount(), 17);
    QSignalSpy changed(&picker, &QtColorPicker::colorChanged);
    // The two answers are used in turn: the first click accepts a colour, the second cancels.
    qv::test::ScriptedDialogs dialogs;
    dialogs.answerDialog([](QDialog& d) {
        static_cast<QColorDialog&>(d).setCurrentColor(QColor(1, 2, 3));
        // QColorDialog fills selectedColor(), which the picker reads, only when it is accepted.
        d.accept();
        return int(QDialog::Accepted);
    });
    dialogs.answerDialog([](QDialog&) { return int(QDialog::Rejected); });
    picker.showPopup();
    picker.popup()->findChild<QToolButton*>(QStringLiteral("moreColors"))->click();
    EXPECT_EQ(picker.currentColor(), QColor(1, 2, 3));
    picker.showPopup();
    // Looked up again because the newly inserted colour discarded the first popup.
    picker.popup()->findChild<QToolButton*>(QStringLiteral("moreColors"))->click();
    EXPECT_EQ(picker.currentColor(), QColor(1, 2, 3));
    // One signal from the accepted dialog, none from the cancelled one.
    EXPECT_EQ(changed.count(), 1);
}

} // namespace
