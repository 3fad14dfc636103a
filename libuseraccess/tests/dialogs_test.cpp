#include <libuseraccess/loginform.h>
#include <libuseraccess/wuserchangepwd.h>

#include "scripteddialogs.h"

#include <gtest/gtest.h>

#include <QLineEdit>

namespace {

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

} // namespace
