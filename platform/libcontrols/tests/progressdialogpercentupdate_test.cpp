/*
 * Checks how a fraction becomes a dialog value, and that an informative message box reaches the
 * dialog service with its icon and texts intact. The first test drives one real dialog through a
 * table of fractions and then through the end of its range. The second shows no real choice to a
 * user: it scripts the answer first, then reads back what the service was asked to show.
 */
#include <libcontrols/progressdialogpercentupdate.h>
#include <libcontrols/wmsgboxinformative.h>

#include "scripteddialogs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(ProgressDialogPercentUpdate, FractionsMapOntoTheRangeAndTheDialogStaysAtTheEnd)
{
    qv::test::ensureGuiApplication();
    qv::ProgressDialogPercentUpdate dialog(QStringLiteral("Exporting file..."), QStringLiteral("Cancel"), 0, 9);
    EXPECT_TRUE(dialog.forceAccept());
    const struct
    {
        float fraction;
        int value;
    } cases[] = {{0.0f, 0},  {0.05f, 0}, {0.06f, 1}, {0.5f, 5},  {0.94f, 8},
                 {0.95f, 9}, {1.0f, 9},  {7.0f, 9},  {-1.0f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    // One dialog serves all cases, so values must also fall, as from 9 back to 0. With the range 0
    // to 9, 0.05 gives 0.45 and rounds to 0, 0.06 gives 0.54 and rounds to 1, and 0.5 gives 4.5
    // and rounds up to 5. Fractions outside 0 to 1 are clamped, and NaN counts as 0.
    for (const auto& c : cases) {
        dialog.setValueByPercent(c.fraction);
        EXPECT_EQ(dialog.value(), c.value) << c.fraction;
    }
    // At the maximum the dialog neither resets nor reports a cancel.
    dialog.setValueByPercent(1.0f);
    // A QProgressDialog with auto reset on would drop its value here instead of keeping 9.
    EXPECT_EQ(dialog.value(), 9);
    EXPECT_FALSE(dialog.wasCanceled());
    dialog.cancel();
    EXPECT_TRUE(dialog.wasCanceled());
}

TEST(WMsgBoxInformative, InformationGoesThroughTheDialogServiceWithItsInformativeText)
{
    qv::test::ensureGuiApplication();
    qv::test::ScriptedDialogs dialogs;
    dialogs.answerBox(QMessageBox::Ok);
    EXPECT_EQ(qv::WMsgBoxInformative::information(nullptr, QStringLiteral("Read only directory"),
                                                  QStringLiteral("Selected directory is read only"),
                                                  QStringLiteral("Please change directory permissions.")),
              QMessageBox::Ok);
    // Fatal on failure, because the lines below index the first entry.
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].icon, QMessageBox::Information);
    EXPECT_EQ(dialogs.shown()[0].text, QStringLiteral("Selected directory is read only"));
    EXPECT_EQ(dialogs.shown()[0].informative, QStringLiteral("Please change directory permissions."));
}

} // namespace
