/*
 * Drives the text plug-in through its button and its dialog on a fake host. Checking the button
 * opens the dialog, a scripted answer edits and closes it, and the test then compares the
 * plug-in's text, activation and redraw subscription. The last test mounts the plug-in twice to
 * see that a colour outlives it.
 */
#include "plugcopyright.h"
#include "pluginguicopyright.h"
#include "plugintestsupport.h"
#include "wtextbox.h"

#include <libaddonapi/configtoolbutton.h>

#include <algorithm>
#include <gtest/gtest.h>

namespace {
namespace imprint {

using TextBox = qv::test::Mounted<qv::PlugCopyright, qv::PluginGuiCopyright>;

std::size_t redraws(const qv::test::FakeHost& host)
{
    return std::size_t(std::count(host.calls.begin(), host.calls.end(), "requireRedrawImage"));
}

TEST(TextBox, TypingShowsTheTextAndCancelRestoresThePreviousOne)
{
    TextBox m;
    m.plugin->setText(QStringLiteral("Lab A"), false);
    qv::test::ScriptedDialogs dialogs;
    // The answer has to be queued before the button is checked below, as it runs while the dialog
    // is open. The static_cast is unchecked and relies on that dialog being a WTextBox.
    dialogs.answerDialog([&](QDialog& d) {
        auto& box = static_cast<qv::WTextBox&>(d);
        EXPECT_EQ(box.lineEdit->text(), QStringLiteral("Lab A"));
        EXPECT_EQ(box.lineEdit->maxLength(), 50);
        // Drops the calls recorded so far, so that the single redraw counted below belongs to the
        // one edit.
        m.host.clearRecords();
        box.lineEdit->setText(QStringLiteral("Lab B"));
        EXPECT_EQ(m.plugin->getText(), QStringLiteral("Lab B"));
        EXPECT_EQ(redraws(m.host), 1u);
        box.lineEdit->clear();
        EXPECT_FALSE(box.buttonOk->isEnabled());
        box.buttonCancel->click();
        return d.result();
    });
    m.gui->button()->setChecked(true);
    EXPECT_EQ(m.plugin->getText(), QStringLiteral("Lab A"));
    EXPECT_FALSE(m.plugin->isActivated());
    EXPECT_FALSE(m.gui->button()->isChecked());
    EXPECT_FALSE(m.host.subscribed(m.plugin.get(), qv::PCB_FINALIZEREDRAW));
}

TEST(TextBox, AcceptedTextActivatesAndLeadingBlanksAreRefused)
{
    TextBox m;
    qv::test::ScriptedDialogs dialogs;
    dialogs.answerDialog([&](QDialog& d) {
        auto& box = static_cast<qv::WTextBox&>(d);
        EXPECT_TRUE(box.buttonOk->isEnabled());
        // validate() takes both arguments by non-const reference, hence the named variables.
        QString blank = QStringLiteral(" x");
        int pos = 0;
        EXPECT_EQ(box.lineEdit->validator()->validate(blank, pos), QValidator::Invalid);
        box.lineEdit->setText(QStringLiteral("Owner: lab"));
        box.buttonOk->click();
        return d.result();
    });
    m.gui->button()->setChecked(true);
    EXPECT_TRUE(m.plugin->isActivated());
    EXPECT_EQ(m.plugin->getText(), QStringLiteral("Owner: lab"));
    EXPECT_TRUE(m.host.subscribed(m.plugin.get(), qv::PCB_FINALIZEREDRAW));
}

TEST(TextBox, ColoursDefaultAndPersist)
{
    {
        // The inner scope destroys the first plug-in before the second is mounted, so the
        // transparent colour can't come from a live object.
        TextBox m;
        EXPECT_EQ(m.plugin->getTextColor(), QColor(Qt::white));
        EXPECT_EQ(m.plugin->getBackColor(), QColor(Qt::black));
        m.plugin->setBackColor(QColor(Qt::transparent));
    }
    TextBox again;
    EXPECT_EQ(again.plugin->getBackColor(), QColor(Qt::transparent));
}

} // namespace imprint
} // namespace
