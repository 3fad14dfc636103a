/*
 * Drives the login and change-password dialogs of UserAccess with scripted answers, then checks
 * the boxes, log records, logged user and encrypted users file. A typical test writes a users file
 * whose first line is the mode (1 logs in without asking, 0 asks) and whose other lines read
 * login:password:roles. It then queues one answer for each dialog or box in the order they will
 * open, and calls UserAccess, which uses the answers up. The objects under test are singletons, so
 * a test that wants the file read afresh resets them halfway.
 */
#include <libuseraccess/loginform.h>
#include <libuseraccess/passwordhash.h>
#include <libuseraccess/useraccess.h>
#include <libuseraccess/usermgr.h>
#include <libuseraccess/wuserchangepwd.h>

#include <libjournal/logcapture.h>

#include "scripteddialogs.h"
#include "usersfixture.h"

#include <gtest/gtest.h>

namespace {

using qv::test::ScriptedDialogs;

// Builds the dialog steps and keeps the useraccess logger at info level during a test. A step is a
// lambda that runs later, when its dialog opens: it copies its strings, while a pointer such as
// `preselected` must stay valid until the call to UserAccess returns.
class UserAccessTest : public qv::test::UsersTest
{
protected:
    void SetUp() override
    {
        // Qt widgets need an application object, so this comes before anything that could build a
        // dialog.
        qv::test::ensureGuiApplication();
        UsersTest::SetUp();
        // Logins are recorded at info level.
        _oldLevel = _log->effectiveLevel();
        _log->setLevel(qv::LogLevel::getInfo());
    }
    void TearDown() override
    {
        // Puts back the level read in SetUp, so that the info level set for this test does not
        // carry over to users of the same logger.
        _log->setLevel(_oldLevel);
        UsersTest::TearDown();
    }
    qv::UserAccess* access() { return qv::SimpleSingleton<qv::UserAccess>::instance(); }

    // A login attempt: picks `login` (unless empty), types `password`, presses OK; the
    // login preselected and the password field's text are reported.
    static ScriptedDialogs::DialogStep attempt(const QString& login, const QString& password,
                                               QString* preselected = nullptr)
    {
        // Captures by value because the arguments are gone by the time the step runs. The
        // dynamic_cast to a reference throws std::bad_cast if another kind of dialog opens, so a
        // dialog out of order cannot pass unnoticed.
        return [=](QDialog& d) {
            auto& form = dynamic_cast<qv::LoginForm&>(d);
            if (preselected)
                *preselected = form.comboBoxLogin->currentText();
            // An empty field at the start of each attempt shows that a password typed in a refused
            // attempt is not carried into the next dialog.
            EXPECT_TRUE(form.lineEditPassword->text().isEmpty());
            EXPECT_TRUE(form.isModal());
            if (!login.isEmpty())
                form.comboBoxLogin->setCurrentText(login);
            form.lineEditPassword->setText(password);
            return int(QDialog::Accepted);
        };
    }
    static ScriptedDialogs::DialogStep cancel()
    {
        return [](QDialog&) { return int(QDialog::Rejected); };
    }
    // Old password, new password and verification are separate arguments, so that a test can make
    // exactly one of the checks fail. As with a login attempt, the old password field must start
    // empty.
    static ScriptedDialogs::DialogStep change(const QString& oldPw, const QString& newPw, const QString& verify)
    {
        return [=](QDialog& d) {
            auto& form = dynamic_cast<qv::WUserChangePwd&>(d);
            EXPECT_TRUE(form.lineEditOldPassword->text().isEmpty());
            form.lineEditOldPassword->setText(oldPw);
            form.lineEditPassword->setText(newPw);
            form.lineEditVerify->setText(verify);
            return int(QDialog::Accepted);
        };
    }
    // Has its own script, so its single dialog answer does not mix with those a test queues later.
    // It suits a file in mode 0, where login opens the dialog. ASSERT_TRUE needs a void function
    // and returns from this helper, not from the calling test.
    void loginAs(const QString& login, const QString& password)
    {
        ScriptedDialogs script;
        script.answerDialog(attempt(login, password));
        ASSERT_TRUE(access()->login(login));
    }

    qv::Logger* _log = qv::Logger::logger("useraccess.useraccess");
    // Placeholder value; SetUp overwrites it with the real level before the test body runs.
    qv::LogLevel _oldLevel = qv::LogLevel::getWarning();
};

TEST_F(UserAccessTest, AutologinLogsTheDefaultUserInWithoutAWindow)
{
    // Mode 1 with an admin account present: the login passed in is ALICE, yet the session must
    // belong to "default" and carry none of ALICE's roles.
    writeUsers("1\nALICE:a:admin\n");
    // Nothing is queued, and shown() must stay empty: autologin may open neither a dialog nor a
    // box.
    ScriptedDialogs script;
    qv::LogCapture capture;
    EXPECT_TRUE(access()->login(QStringLiteral("ALICE")));
    EXPECT_TRUE(script.shown().empty());
    EXPECT_EQ(access()->loggedUser()->name(), QStringLiteral("default"));
    EXPECT_TRUE(access()->loggedUser()->getRoleList().empty());
    const auto records = capture.withCode(QStringLiteral("AUTOLOGGED_USER"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, QStringLiteral("login=[default]"));
    EXPECT_EQ(records[0].origin, qv::USEREVENT);
    EXPECT_EQ(records[0].level, qv::LogLevel::getInfo());
}

TEST_F(UserAccessTest, WrongPasswordShowsABoxThenAFreshDialogOnTheTriedLogin)
{
    writeUsers("0\nALICE:a:admin\nBOB:b:dev\n");
    ScriptedDialogs script;
    QString first;
    QString second;
    // Two attempts with a box between them. The first starts on ALICE, the login passed in, and
    // switches to BOB with a wrong password. The second passes an empty login, so it keeps
    // whatever is preselected: "b" is accepted only if the new dialog starts on BOB, the login
    // just tried.
    script.answerDialog(attempt(QStringLiteral("BOB"), QStringLiteral("wrong"), &first));
    script.answerBox();
    script.answerDialog(attempt(QString(), QStringLiteral("b"), &second));
    qv::LogCapture capture;
    EXPECT_TRUE(access()->login(QStringLiteral("ALICE")));
    EXPECT_EQ(first, QStringLiteral("ALICE"));
    EXPECT_EQ(second, QStringLiteral("BOB"));
    const auto boxes = script.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Error !"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("You must enter a valid login and password."));
    EXPECT_EQ(access()->loggedUser()->name(), QStringLiteral("BOB"));
    EXPECT_TRUE(access()->loggedUser()->hasRole(qv::ROLE_DEV));
    // The size is asserted before element 0 is read, as indexing an empty result would be
    // undefined. One wrong and one right attempt give one record of each code.
    ASSERT_EQ(capture.withCode(QStringLiteral("USERACCESS_WRONGPASSWORD")).size(), 1u);
    EXPECT_EQ(capture.withCode(QStringLiteral("USERACCESS_WRONGPASSWORD"))[0].message,
              QStringLiteral("Bad login and password."));
    ASSERT_EQ(capture.withCode(QStringLiteral("LOGGED_USER")).size(), 1u);
    EXPECT_EQ(capture.withCode(QStringLiteral("LOGGED_USER"))[0].message, QStringLiteral("login=[BOB]"));
}

TEST_F(UserAccessTest, CancelReturnsFalseAndKeepsTheLoggedUser)
{
    writeUsers("0\nALICE:a:admin\nBOB:b:dev\n");
    loginAs(QStringLiteral("ALICE"), QStringLiteral("a"));
    ScriptedDialogs script;
    QString preselected;
    // The empty login leaves the preselection alone, which is the point here: "alice" matches no
    // entry by exact case, so the dialog falls back to the first one, ALICE. "nope" is refused
    // with a box, and the second dialog is cancelled.
    script.answerDialog(attempt(QString(), QStringLiteral("nope"), &preselected));
    script.answerBox();
    script.answerDialog(cancel());
    EXPECT_FALSE(access()->login(QStringLiteral("alice")));
    EXPECT_EQ(preselected, QStringLiteral("ALICE")) << "a login in another case preselects the first";
    // Neither the refused attempt nor the cancel may log out the user from loginAs.
    EXPECT_EQ(access()->loggedUser()->name(), QStringLiteral("ALICE"));
}

TEST_F(UserAccessTest, DefaultIsNeverListedNorAcceptedByTheDialog)
{
    // An account line called "default" is put in the file on purpose, with a password and the
    // admin role, to show that the dialog does not offer it.
    writeUsers("0\ndefault:x:admin\nALICE:a:admin\n");
    ScriptedDialogs script;
    QStringList listed;
    script.answerDialog([&](QDialog& d) {
        auto& form = dynamic_cast<qv::LoginForm&>(d);
        for (int i = 0; i < form.comboBoxLogin->count(); ++i)
            listed << form.comboBoxLogin->itemText(i);
        // The entry is added by hand because setCurrentText on a combo box that is not editable
        // can only pick an existing item. Pressing OK on it must still be refused, so the dialog
        // itself being tampered with gives no login as "default".
        form.comboBoxLogin->addItem(QStringLiteral("default"));
        form.comboBoxLogin->setCurrentText(QStringLiteral("default"));
        return int(QDialog::Accepted);
    });
    script.answerBox();
    QString preselected;
    // The login just tried, "default", is not in the fresh list, so ALICE is preselected. Her
    // empty password is refused too, which needs the second box before the cancel.
    script.answerDialog(attempt(QString(), QString(), &preselected));
    script.answerBox();
    script.answerDialog(cancel());
    EXPECT_FALSE(access()->login(QString()));
    EXPECT_EQ(listed, QStringList {QStringLiteral("ALICE")});
    EXPECT_EQ(preselected, QStringLiteral("ALICE"));
    // Nobody has logged in yet in this test, so the name is still null rather than "default".
    EXPECT_TRUE(access()->loggedUser()->name().isNull());
}

TEST_F(UserAccessTest, LoginByDialogAsksEvenInAutologinMode)
{
    writeUsers("1\nALICE:a:admin\nBOB:b:dev\n");
    ASSERT_TRUE(access()->login(QString()));
    EXPECT_EQ(access()->loggedUser()->name(), QStringLiteral("default"));
    {
        ScriptedDialogs script;
        QString preselected;
        // "b" is BOB's password, but "default" is not listed and the preselection falls to ALICE,
        // so this attempt fails. Choosing BOB explicitly with the same password then succeeds.
        script.answerDialog(attempt(QString(), QStringLiteral("b"), &preselected));
        script.answerBox();
        script.answerDialog(attempt(QStringLiteral("BOB"), QStringLiteral("b")));
        EXPECT_TRUE(access()->loginByDialog(QStringLiteral("default")));
        EXPECT_EQ(preselected, QStringLiteral("ALICE"));
        EXPECT_EQ(script.boxes().size(), 1u);
    }
    EXPECT_EQ(access()->loggedUser()->name(), QStringLiteral("BOB"));
    EXPECT_TRUE(access()->autologin()) << "the login mode stays as the file has it";
    // A new script for the second call; the first went out of scope with its block. Cancelling
    // must leave BOB logged in.
    ScriptedDialogs script;
    script.answerDialog(cancel());
    EXPECT_FALSE(access()->loginByDialog(QStringLiteral("BOB")));
    EXPECT_EQ(access()->loggedUser()->name(), QStringLiteral("BOB"));
}

TEST_F(UserAccessTest, NoUsersOnlyCancelLeaves)
{
    writeUsers("0\n");
    ScriptedDialogs script;
    // With no accounts the list is empty and OK can only produce the error box, so the script has
    // to end with a cancel to get out of the login loop.
    script.answerDialog(attempt(QString(), QStringLiteral("x")));
    script.answerBox();
    script.answerDialog(cancel());
    EXPECT_FALSE(access()->login(QStringLiteral("ALICE")));
    EXPECT_EQ(script.boxes().size(), 1u);
}

TEST_F(UserAccessTest, OldClearFileLogsInAndIsHashedByTheNextSave)
{
    // Writes the clear text password straight into the encrypted file, so the first login has to
    // compare against an unhashed value.
    qv::test::opensslEncrypt("0\nALICE:secret:admin\n", usersFile());
    loginAs(QStringLiteral("ALICE"), QStringLiteral("secret"));
    EXPECT_EQ(access()->loggedUser()->name(), QStringLiteral("ALICE"));
    // The mode is already 0; the setter is called for its side effect, as it saves the file and
    // saving hashes clear passwords. The role field must come through unchanged.
    access()->autologin(false);
    const QByteArray plain = qv::test::opensslDecrypt(usersFile());
    EXPECT_TRUE(plain.startsWith("0\nALICE:$pbkdf2-sha256$1000$")) << plain.constData();
    EXPECT_TRUE(plain.endsWith(":admin\n"));
    // Drops the state in memory, so the second login has to check the typed password against the
    // hash now in the file.
    qv::test::resetUserSingletons();
    loginAs(QStringLiteral("ALICE"), QStringLiteral("secret"));
}

TEST_F(UserAccessTest, DefaultUserHasNoPasswordToChange)
{
    writeUsers("1\nALICE:a:admin\n");
    ASSERT_TRUE(access()->login(QString()));
    ScriptedDialogs script;
    // A single box and no dialog is queued: the refusal comes before the change-password form
    // opens, which the size of shown() confirms.
    script.answerBox();
    access()->userChangePassword();
    ASSERT_EQ(script.shown().size(), 1u);
    EXPECT_EQ(script.shown()[0].title, QStringLiteral("Warning !"));
    EXPECT_EQ(script.shown()[0].text, QStringLiteral("The default user has no password.\n"));
}

TEST_F(UserAccessTest, RefusedNewPasswordsShowTheirCheckAndChangeNothing)
{
    writeUsers("0\nALICE:a:admin\n");
    loginAs(QStringLiteral("ALICE"), QStringLiteral("a"));
    // Raw encrypted bytes, compared after each case, so any change to the stored file shows up and
    // not just a changed password.
    const QByteArray before = qv::test::readBytes(usersFile());
    const QString badChar = QStringLiteral("The password must not contain ':' or control characters.");
    struct Case
    {
        QString oldPw, newPw, verify, text;
    };
    // Each row gets past the checks of the rows before it and fails at its own. The ':' case
    // matters because it separates fields: stored as typed, "x:admin,dev" would give
    // ALICE:x:admin,dev:admin, where the third field reads as roles admin and dev. The last row
    // passes a length of 3 to fromUtf16, without which the text would end at the embedded NUL and
    // become a plain "a".
    const Case cases[] = {
        {QStringLiteral("b"), QStringLiteral("n"), QStringLiteral("n"),
         QStringLiteral("The old password is not correct.")},
        {QStringLiteral("a"), QString(), QString(), QStringLiteral("The password field must not be void.")},
        {QStringLiteral("a"), QStringLiteral("n"), QStringLiteral("m"),
         QStringLiteral("Password and verification fields do not match.")},
        {QStringLiteral("a"), QStringLiteral("x:admin,dev"), QStringLiteral("x:admin,dev"), badChar},
        {QStringLiteral("a"), QStringLiteral("a\nb"), QStringLiteral("a\nb"), badChar},
        {QStringLiteral("a"), QStringLiteral("a\rb"), QStringLiteral("a\rb"), badChar},
        {QStringLiteral("a"), QString::fromUtf16(u"a\0b", 3), QString::fromUtf16(u"a\0b", 3), badChar},
    };
    for (const Case& c : cases) {
        ScriptedDialogs script;
        script.answerDialog(change(c.oldPw, c.newPw, c.verify));
        script.answerBox();
        // A refused change opens the form again, so each case needs a cancel to end the call.
        script.answerDialog(cancel());
        access()->userChangePassword();
        const auto boxes = script.boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, QStringLiteral("Error"));
        EXPECT_EQ(boxes[0].text, c.text) << c.newPw.toStdString();
        EXPECT_EQ(qv::test::readBytes(usersFile()), before);
        EXPECT_TRUE(qv::PasswordHash::verify(QStringLiteral("a"), access()->loggedUser()->password()));
    }
}

void expectConfirmation(const ScriptedDialogs::Shown& box)
{
    EXPECT_EQ(box.icon, QMessageBox::Information);
    EXPECT_EQ(box.title, QStringLiteral("Change password"));
    EXPECT_EQ(box.text, QStringLiteral("Your password has been changed."));
}

// Each saved change is confirmed; a refused attempt is not.
TEST_F(UserAccessTest, ASecondChangeChecksTheNewPassword)
{
    writeUsers("0\nALICE:a:admin\n");
    loginAs(QStringLiteral("ALICE"), QStringLiteral("a"));
    {
        ScriptedDialogs script;
        script.answerDialog(change(QStringLiteral("a"), QStringLiteral("n1"), QStringLiteral("n1")));
        // No cancel follows: after a saved change the confirmation box is the last window.
        script.answerBox();
        access()->userChangePassword();
        ASSERT_EQ(script.boxes().size(), 1u);
        expectConfirmation(script.boxes()[0]);
    }
    {
        ScriptedDialogs script;
        // "a" was right a moment ago but has been replaced by "n1", so it must be refused. This
        // shows that the logged user's own password is refreshed by a change, not just the one in
        // the file.
        script.answerDialog(change(QStringLiteral("a"), QStringLiteral("n2"), QStringLiteral("n2")));
        script.answerBox();
        script.answerDialog(change(QStringLiteral("n1"), QStringLiteral("n2"), QStringLiteral("n2")));
        script.answerBox();
        access()->userChangePassword();
        ASSERT_EQ(script.boxes().size(), 2u);
        EXPECT_EQ(script.boxes()[0].text, QStringLiteral("The old password is not correct."));
        expectConfirmation(script.boxes()[1]);
    }
    const QList<QByteArray> lines = readUsers().split('\n');
    // The text "0", the ALICE line and the empty piece after the final newline make three.
    // Likewise three pieces on ':' show that the hash brings no separator of its own into the
    // line.
    ASSERT_EQ(lines.size(), 3);
    const QList<QByteArray> pieces = lines[1].split(':');
    ASSERT_EQ(pieces.size(), 3);
    EXPECT_TRUE(qv::PasswordHash::isHashed(QString::fromLatin1(pieces[1])));
    EXPECT_TRUE(qv::PasswordHash::verify(QStringLiteral("n2"), QString::fromLatin1(pieces[1])));
    qv::test::resetUserSingletons();
    loginAs(QStringLiteral("ALICE"), QStringLiteral("n2"));
}

TEST_F(UserAccessTest, FailedUpdateIsLoggedAndShown)
{
    writeUsers("0\nALICE:a:admin\nBOB:b:\n");
    loginAs(QStringLiteral("ALICE"), QStringLiteral("a"));
    // Removes the account behind the session's back. The logged user is a separate copy, so the
    // old password still verifies and the form's checks pass; it is the update in the manager that
    // fails.
    qv::UserMgr::instance()->deleteUser(QStringLiteral("ALICE"));
    ScriptedDialogs script;
    script.answerDialog(change(QStringLiteral("a"), QStringLiteral("n"), QStringLiteral("n")));
    // One box and no second dialog: unlike a refused password, a failed update ends the call.
    script.answerBox();
    qv::LogCapture capture;
    access()->userChangePassword();
    ASSERT_EQ(script.boxes().size(), 1u);
    EXPECT_EQ(
        script.boxes()[0].text,
        QStringLiteral("Error while updating your password. Please verify that your login has not been removed."));
    const auto records = capture.withCode(QStringLiteral("UPDATEPASSWORD"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, QStringLiteral("Error while updating password of login ALICE."));
    EXPECT_EQ(records[0].level, qv::LogLevel::getWarning());
}

TEST_F(UserAccessTest, AutologinSwitchSavesAndLoggedUserIsStable)
{
    writeUsers("0\nALICE:a:admin\n");
    EXPECT_FALSE(access()->autologin());
    access()->autologin(true);
    EXPECT_TRUE(access()->autologin());
    // The setter writes the file at once, with the new mode in front and ALICE's clear password
    // hashed on the way.
    EXPECT_TRUE(readUsers().startsWith("1\nALICE:$pbkdf2-sha256$"));
    // Compares addresses, not values: repeated calls give the same object, and it is the one
    // UserMgr holds, so callers see later logins through the same pointer.
    EXPECT_EQ(access()->loggedUser(), access()->loggedUser());
    EXPECT_EQ(access()->loggedUser(), &qv::UserMgr::instance()->loggedUser());
    // Asking the singleton template for Rorazaveve must give the same object as asking for
    // UserAccess, not a second one.
    EXPECT_EQ(qv::SimpleSingleton<qv::Rorazaveve>::instance(), access());
}

} // namespace
