/*
 * Plays an administrator's session in the user management windows: the mediator opens the user
 * list, the list's buttons open the edit dialog, and message boxes report refusals. Dialog steps
 * press the buttons by calling their click handlers, and a nested dialog takes the next queued
 * answer while the step that opened it is still running. Edits change the manager in memory; OK on
 * the list writes the users file, and leaving it otherwise does not. The tests therefore look at
 * the manager, the deciphered file, or both.
 */
#include <libjournal/logcapture.h>
#include <libsettings/configmgr.h>
#include <libuseraccess/formedituser.h>
#include <libuseraccess/formviewusers.h>
#include <libuseraccess/passwordhash.h>
#include <libuseraccess/usermgmtexception.h>
#include <libuseraccess/usermgr.h>
#include <libuseraccess/usermgrmediator.h>

#include "readonlyfolder.h"
#include "scripteddialogs.h"
#include "usersfixture.h"

#include <gtest/gtest.h>

#include <QFileInfo>

namespace {

using qv::test::ScriptedDialogs;

// Starts each test with four loaded accounts and ADMIN logged in. Expert and expert differ only in
// case, so that a look-up ignoring case would pick the wrong one, and bob has two roles so that a
// change of roles can be seen.
class MediatorTest : public qv::test::UsersTest
{
protected:
    void SetUp() override
    {
        qv::test::ensureGuiApplication();
        UsersTest::SetUp();
        writeUsers("0\nADMIN:a:admin\nbob:b:support,admin\nExpert:e:dev\nexpert:x:\n");
        mgr()->load();
        mgr()->loggedUser(QStringLiteral("ADMIN"));
    }
    static qv::UserMgr* mgr() { return qv::SimpleSingleton<qv::UserMgr>::instance(); }

    static QStringList listed(qv::FormViewUsers& view)
    {
        QStringList out;
        for (int i = 0; i < view.userListBox->count(); ++i)
            out << view.userListBox->item(i)->text();
        return out;
    }
    static void select(qv::FormViewUsers& view, const QString& login)
    {
        // Clears first, so that exactly one login is selected whatever the step did before.
        view.userListBox->clearSelection();
        const auto items = view.userListBox->findItems(login, Qt::MatchExactly);
        // Guards the front() below, which needs a non-empty list, and also catches a login listed
        // twice.
        ASSERT_EQ(items.size(), 1);
        items.front()->setSelected(true);
    }
    // The field line of a login in the deciphered users file.
    QStringList fileEntry(const QString& login) const
    {
        // Reads the file from disk rather than asking the manager, so it shows what was really
        // saved. A login that is not there gives an empty list, on which value(n) returns an empty
        // string while operator[] would be out of range.
        const QString text = QString::fromUtf8(qv::test::opensslDecrypt(usersFile()));
        for (const QString& line : text.split('\n'))
            if (line.section(':', 0, 0) == login)
                return line.split(':');
        return {};
    }
    // Fills the edit dialog and presses its OK.
    static ScriptedDialogs::DialogStep edit(const QString& login, const QString& pw, const QString& check,
                                            bool admin = false, std::function<void(qv::FormEditUser&)> after = {})
    {
        return [=](QDialog& d) {
            auto& form = dynamic_cast<qv::FormEditUser&>(d);
            EXPECT_TRUE(form.lineEditPassword->text().isEmpty());
            // setText and setChecked work from code even on read-only or disabled widgets. The
            // tests on isReadOnly() and isEnabled() keep the step to what a person could do, so
            // the login argument is ignored when an existing user is edited.
            if (!form.lineEditLogin->isReadOnly())
                form.lineEditLogin->setText(login);
            form.lineEditPassword->setText(pw);
            form.lineEditCheckPassword->setText(check);
            if (form.checkAdmin_2->isEnabled())
                form.checkAdmin_2->setChecked(admin);
            form.pushButtonOk_clicked();
            // Runs after OK was handled and before the dialog goes away, the moment to read what
            // the form did with its fields.
            if (after)
                after(form);
            // Rejected is returned although OK was pressed. The added user still appears in the
            // manager, so it is the click handler that applies the edit, not this result.
            return int(QDialog::Rejected);
        };
    }
};

TEST_F(MediatorTest, OnlyAnAdministratorOpensUserManagement)
{
    // Replaces ADMIN from SetUp by "expert", whose role field is empty.
    mgr()->loggedUser(QStringLiteral("expert"));
    ScriptedDialogs script;
    script.answerBox();
    qv::UserMgrMediator mediator;
    mgr()->loggedUser(QStringLiteral("expert"));
    mediator.displayUserSelectForm();
    ASSERT_EQ(script.boxes().size(), 1u);
    EXPECT_EQ(script.boxes()[0].text, "Only an administrator can manage users.");
    // The refusal comes before the list window is created, so there is no view to return.
    EXPECT_EQ(mediator.formView(), nullptr);
}

TEST_F(MediatorTest, EditChecksRefuseAndKeepTheManagerUnchanged)
{
    struct Case
    {
        const char* what;
        bool add;
        QString login, pw, check;
        QString message;
        bool passwordsEmptied;
    };
    const QString p32(32, 'p');
    // Each row breaks one rule and must bring up that rule's message. The 33 characters are p32
    // plus one; p32 itself is accepted in the next test, which fixes the limit between 32 and 33.
    // "default" counts as existing although it is not in the list. In the last two rows the
    // passwords were fine, so they stay in the form and only the login has to be typed again.
    const Case cases[] = {
        {"blank login", true, "", "pw", "pw", "Login can't be blank. Please enter a login.", true},
        {"33 characters", true, "new1", p32 + "q", p32 + "q",
         "The password is too long. Please enter a password with less than 32 characters.", true},
        {"mismatch", true, "new1", "pw", "pW",
         "Please enter the same password in the 'Password' and 'Check password' "
         "fields.",
         true},
        {"both empty on add", true, "new1", "", "", "Password can't be blank. Please enter a password.", true},
        {"separator", true, "new1", "a:b", "a:b", "The password must not contain ':' or control characters.", true},
        {"existing login", true, "bob", "pw", "pw", "This login already exists, please choose another one.", false},
        {"default", true, "default", "pw", "pw", "This login already exists, please choose another one.", false},
    };
    for (const Case& c : cases) {
        ScriptedDialogs script;
        qv::UserMgrMediator mediator;
        QString left;
        // The first answer belongs to the list. Its Add button opens the edit dialog, which takes
        // the second answer, and the box raised by that dialog's OK takes the third.
        script.answerDialog([&](QDialog& d) {
            auto& view = dynamic_cast<qv::FormViewUsers&>(d);
            view.pushButtonAdd_clicked();
            return int(QDialog::Rejected);
        });
        script.answerDialog(
            edit(c.login, c.pw, c.check, false, [&](qv::FormEditUser& form) { left = form.lineEditPassword->text(); }));
        script.answerBox();
        mediator.displayUserSelectForm();
        ASSERT_EQ(script.boxes().size(), 1u) << c.what;
        EXPECT_EQ(script.boxes()[0].text, c.message) << c.what;
        EXPECT_EQ(left.isEmpty(), c.passwordsEmptied) << c.what;
        QStringList users;
        mgr()->userList(users);
        // A refused edit must not leave a trace, neither a new user nor a changed order.
        EXPECT_EQ(users, (QStringList {"ADMIN", "bob", "Expert", "expert"})) << c.what;
    }
}

TEST_F(MediatorTest, OkWritesHashedSlotsAndKeepsUntypedPasswords)
{
    ScriptedDialogs script;
    qv::UserMgrMediator mediator;
    const QString p32(32, 'p');
    script.answerDialog([&](QDialog& d) {
        auto& view = dynamic_cast<qv::FormViewUsers&>(d);
        EXPECT_EQ(listed(view), (QStringList {"ADMIN", "bob", "Expert", "expert"}));
        view.pushButtonAdd_clicked();
        select(view, "bob");
        // The edit dialog opened here is answered by the second edit step below.
        view.pushButtonEdit_clicked(); // empty fields: password kept, roles become admin only
        select(view, "ADMIN");
        view.pushButtonEdit_clicked();
        view.pushButtonOk_clicked();
        // Passes on the result that the OK handler set, instead of choosing one for it.
        return int(view.result());
    });
    // The three edit answers follow the order of the button calls above: add carol, edit bob, edit
    // ADMIN. A step queued in another order would act on the wrong user.
    script.answerDialog(edit("carol", p32, p32, true));
    script.answerDialog(edit("", "", "", true));
    script.answerDialog([](QDialog& d) {
        auto& form = dynamic_cast<qv::FormEditUser&>(d);
        EXPECT_FALSE(form.checkAdmin_2->isEnabled()); // the logged user's own right
        EXPECT_TRUE(form.checkAdmin_2->isChecked());
        form.pushButtonCancel_clicked();
        return int(QDialog::Rejected);
    });
    mediator.displayUserSelectForm();

    const QStringList carol = fileEntry("carol");
    // Asserted before carol[1] and carol[2] are read, since a missing line gives an empty list.
    ASSERT_GE(carol.size(), 3);
    EXPECT_TRUE(qv::PasswordHash::isHashed(carol[1]));
    EXPECT_TRUE(qv::PasswordHash::verify(p32, carol[1]));
    EXPECT_EQ(carol[2], "admin");
    EXPECT_EQ(fileEntry("bob").value(2), "admin");
    // bob's password was left empty in the form, so "b" must still verify, now against what the
    // save wrote.
    EXPECT_TRUE(qv::PasswordHash::verify("b", fileEntry("bob").value(1)));
    // Expert was not edited, so the dev role stays although the form offers no more than the admin
    // box here.
    EXPECT_EQ(fileEntry("Expert").value(2), "dev");
}

// A new login is looked up without an error record; a look-up that fails still logs one.
TEST_F(MediatorTest, AddingAUserLogsNoError)
{
    // Created before the mediator, so that records from its construction count as well.
    qv::LogCapture capture;
    {
        ScriptedDialogs script;
        qv::UserMgrMediator mediator;
        script.answerDialog([&](QDialog& d) {
            dynamic_cast<qv::FormViewUsers&>(d).pushButtonAdd_clicked();
            return int(QDialog::Rejected);
        });
        script.answerDialog(edit("carol", "pw", "pw"));
        mediator.displayUserSelectForm();
        EXPECT_TRUE(script.boxes().empty());
    }
    QStringList users;
    mgr()->userList(users);
    EXPECT_TRUE(users.contains("carol"));
    for (const qv::LogRecord& r : capture.records())
        EXPECT_NE(r.level, qv::LogLevel::getError()) << r.code.toStdString() << ": " << r.message.toStdString();

    // Drops the records of the add, leaving the failing look-up as the sole source of what is
    // checked next.
    capture.clear();
    EXPECT_THROW(mgr()->findUser(QStringLiteral("nobody")), qv::UserMgmtException);
    const auto notFound = capture.withCode(QStringLiteral("UMGR_FIND_ERR"));
    ASSERT_EQ(notFound.size(), 1u);
    EXPECT_EQ(notFound[0].level, qv::LogLevel::getError());
}

TEST_F(MediatorTest, DeleteRefusesTheLoggedUserAndCancelKeeps)
{
    ScriptedDialogs script;
    qv::UserMgrMediator mediator;
    script.answerDialog([&](QDialog& d) {
        auto& view = dynamic_cast<qv::FormViewUsers&>(d);
        view.pushButtonDelete_clicked(); // nothing selected
        select(view, "ADMIN");
        view.pushButtonDelete_clicked();
        select(view, "Expert");
        view.pushButtonDelete_clicked(); // Cancel
        // The selection survives the cancelled question, so a second click asks about Expert
        // again. The list must show the removal as soon as it is confirmed.
        view.pushButtonDelete_clicked(); // OK
        EXPECT_EQ(listed(view), (QStringList {"ADMIN", "bob", "expert"}));
        return int(QDialog::Rejected); // Escape
    });
    // One answer for each Delete click, in order: no selection, the logged user, then the question
    // for Expert cancelled and finally confirmed.
    script.answerBox();
    script.answerBox();
    script.answerBox(QMessageBox::Cancel);
    script.answerBox(QMessageBox::Ok);
    const QByteArray before = qv::test::readBytes(usersFile());
    mediator.displayUserSelectForm();
    const auto boxes = script.boxes();
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].text, "Please choose a user from the list.");
    EXPECT_EQ(boxes[1].text, "Cannot remove the user who is currently logged in.");
    EXPECT_EQ(qv::test::readBytes(usersFile()), before); // Escape writes nothing
}

TEST_F(MediatorTest, AFailedCommitIsShownAndTheListStaysOpen)
{
    // Set up after SetUp has written and loaded the users file, so the commit is the first write
    // to meet the read-only folder.
    qv::test::ReadOnlyFolder guard(QFileInfo(usersFile()).absolutePath());
    if (!guard.isEffective())
        GTEST_SKIP() << "this process ignores folder permissions";
    ScriptedDialogs script;
    qv::UserMgrMediator mediator;
    bool accepted = false;
    script.answerDialog([&](QDialog& d) {
        // The step returns Rejected itself, so the result of the dialog says nothing about OK. The
        // accepted signal does: it would fire if the handler closed the list in spite of the
        // failed save.
        QObject::connect(&d, &QDialog::accepted, [&] { accepted = true; });
        dynamic_cast<qv::FormViewUsers&>(d).pushButtonOk_clicked();
        return int(QDialog::Rejected);
    });
    script.answerBox();
    mediator.displayUserSelectForm();
    EXPECT_FALSE(accepted);
    ASSERT_EQ(script.boxes().size(), 1u);
    EXPECT_EQ(script.boxes()[0].title, "Warning!");
}

TEST_F(MediatorTest, EditFormRefusesBadLoginsAndNamesNoApplicationWithoutConfiguration)
{
    qv::FormEditUser form(nullptr);
    // Asks exists() first, so the expected name is taken from ConfigMgr when there is one and is
    // empty otherwise. In the second case the label ends after "administer ".
    const QString appName = qv::SimpleSingleton<qv::ConfigMgr>::exists()
                                ? qv::SimpleSingleton<qv::ConfigMgr>::instance()->configApplication.appName()
                                : QString();
    EXPECT_EQ(form.textLabel1_2->text(), "Allow user to administer " + appName);
    struct Case
    {
        QString text;
        bool refused;
    };
    // Letters, digits, '-' and '_' pass, while a space, a dot or a 17th character is refused.
    const Case cases[] = {{"abc", false}, {"A-b_9", false}, {"a b", true}, {"a.b", true}, {QString(17, 'a'), true}};
    for (const Case& c : cases) {
        // validate() takes its text and position by non-const reference, so it needs a copy of the
        // constant row. Comparing with Invalid lets an Intermediate result count as not refused.
        QString text = c.text;
        int pos = 0;
        EXPECT_EQ(form.lineEditLogin->validator()->validate(text, pos) == QValidator::Invalid, c.refused)
            << c.text.toStdString();
    }
}

} // namespace
