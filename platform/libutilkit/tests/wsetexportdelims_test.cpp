/*
 * Drives the dialog through scripted answers, callbacks that set the combo boxes and return the
 * dialog's result in place of a user. The boxes are found by object name and the entries by label,
 * so renaming either in the dialog breaks these tests.
 */
#include <libutilkit/wsetexportdelims.h>

#include <scripteddialogs.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

TEST(WSetExportDelims, PreselectsThePairAndReturnsTheChosenOne)
{
    qv::test::ensureGuiApplication();
    qv::test::ScriptedDialogs dialogs;
    qv::WSetExportDelims dlg(nullptr, true);
    dlg.setCurrentDelims('\t', '.');
    dialogs.answerDialog([](QDialog& d) {
        auto* data = d.findChild<QComboBox*>(QStringLiteral("dataDelim"));
        auto* decimal = d.findChild<QComboBox*>(QStringLiteral("decimalDelim"));
        EXPECT_EQ(data->currentText(), QStringLiteral("Tab"));
        EXPECT_EQ(decimal->currentText(), QStringLiteral("Point ( . )"));
        data->setCurrentIndex(data->findText(QStringLiteral("Vertical bar ( | )")));
        decimal->setCurrentIndex(decimal->findText(QStringLiteral("Comma ( , )")));
        return int(QDialog::Accepted);
    });
    // Neither value is offered by the dialog, so the checks below prove that run() wrote both.
    char data = 'x', decimal = 'y';
    EXPECT_TRUE(dlg.run(data, decimal));
    EXPECT_EQ(data, '|');
    EXPECT_EQ(decimal, ',');
}

TEST(WSetExportDelims, CancelOrTheSameCharacterTwiceLeavesThePairUntouched)
{
    qv::test::ensureGuiApplication();
    qv::test::ScriptedDialogs dialogs;
    qv::WSetExportDelims dlg;
    dialogs.answerDialog([](QDialog&) { return int(QDialog::Rejected); });
    dialogs.answerDialog([](QDialog& d) {
        auto* data = d.findChild<QComboBox*>(QStringLiteral("dataDelim"));
        data->setCurrentIndex(data->findText(QStringLiteral("Comma ( , )")));
        // The default decimal separator is the comma too.
        EXPECT_FALSE(d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled());
        // Accepts although Ok is disabled, which reaches run()'s own comparison of the two
        // characters: it has to answer false and leave ';' and ',' as they were.
        return int(QDialog::Accepted);
    });
    char data = ';', decimal = ',';
    EXPECT_FALSE(dlg.run(data, decimal));
    EXPECT_FALSE(dlg.run(data, decimal));
    EXPECT_EQ(data, ';');
    EXPECT_EQ(decimal, ',');
}

} // namespace
