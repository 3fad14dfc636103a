/*
 * Checks the two password dialogs through their public widgets: fixed texts, sizes and field
 * limits, what the buttons do to the dialog's result, and where typing lands once a form is shown.
 * The first two tests never show a form; the third needs a platform on which a window can become
 * active.
 */
#include <libuseraccess/loginform.h>
#include <libuseraccess/wuserchangepwd.h>

#include "scripteddialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

namespace {

// Widgets can't be made before a QApplication exists, so SetUp asks for one ahead of each test
// body.
struct Forms : ::testing::Test
{
    void SetUp() override { qv::test::ensureGuiApplication(); }
};

TEST_F(Forms, LoginFormLayoutAndButtons)
{
    qv::LoginForm form;
    EXPECT_EQ(form.objectName(), QStringLiteral("BaseFormLogin"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Please login..."));
    EXPECT_EQ(form.minimumSize(), QSize(270, 150));
    EXPECT_EQ(form.maximumSize(), QSize(270, 150));
    EXPECT_FALSE(form.isModal());
    EXPECT_FALSE(form.comboBoxLogin->isEditable());
    EXPECT_TRUE(form.comboBoxLogin->currentText().isEmpty());
    EXPECT_EQ(form.lineEditPassword->maxLength(), 32);
    EXPECT_EQ(form.lineEditPassword->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(form.pushButtonOk->isDefault());
    EXPECT_EQ(form.findChild<QLineEdit*>(QStringLiteral("lineEditPassword")), form.lineEditPassword);
    form.pushButtonOk->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // Cancel is clicked after OK because a new QDialog already has the result Rejected (0): only a
    // change from Accepted shows that the button works.
    form.pushButtonCancel->click();
    EXPECT_EQ(form.result(), QDialog::Rejected);
}

TEST_F(Forms, PasswordChangeFormLayoutAndButtons)
{
    qv::WUserChangePwd form(nullptr, true);
    EXPECT_EQ(form.objectName(), QStringLiteral("UserChangePwdBase"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Change password"));
    EXPECT_EQ(form.size(), QSize(548, 164));
    EXPECT_TRUE(form.isModal());
    for (QLineEdit* field : {form.lineEditOldPassword, form.lineEditPassword, form.lineEditVerify}) {
        EXPECT_EQ(field->maxLength(), 32);
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    }
    form.pushButtonOk->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    form.pushButtonCancel->click();
    EXPECT_EQ(form.result(), QDialog::Rejected);
}

// Typing into a form just opened goes to its first field, not to its OK button.
TEST_F(Forms, ShownFormsTakeTypingInTheirFirstField)
{
    qv::LoginForm login;
    qv::WUserChangePwd change(nullptr, true);
    const struct
    {
        QDialog* form;
        QLineEdit* first;
    } cases[] = {{&login, login.lineEditPassword}, {&change, change.lineEditOldPassword}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form->objectName().toStdString());
        c.form->show();
        c.form->activateWindow();
        // Keyboard focus follows the active window, so focusWidget means nothing before the window
        // system has activated the form; ASSERT stops the test there.
        ASSERT_TRUE(QTest::qWaitForWindowActive(c.form));
        EXPECT_EQ(QApplication::focusWidget(), c.first);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("abc"));
        EXPECT_EQ(c.first->text(), QStringLiteral("abc"));
        // Hidden so that this form doesn't hold the focus when the next one is shown.
        c.form->hide();
    }
}

} // namespace
