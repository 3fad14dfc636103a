/*
 * Checks how the program picks its start folder, browser privileges, layout file and tile mode,
 * and how the "Users" menu behaves in a real browser window. The first group calls the start
 * functions directly, mostly over tables of inputs and expected results. The second group works
 * through a fixture: a test queues its dialog answers, triggers a menu action, then looks at the
 * menu entries, the logged user and the users file. The logged user is reached through a
 * singleton, so the fixture prepares it before it builds the menu, and some tests reset it
 * half-way to imitate a new session.
 */
#include "startup.h"

#include "usersmenu.h"

#include <libfilenav/wbrowser.h>
#include <libfilenav/wsovabrowser.h>
#include <libuseraccess/loginform.h>
#include <libuseraccess/passwordhash.h>
#include <libuseraccess/user.h>
#include <libuseraccess/useraccess.h>
#include <libuseraccess/wuserchangepwd.h>
#include <libutilkit/osversionchecker.h>

#include <libjournal/logcapture.h>
#include <libsettings/configexception.h>
#include <readonlyfolder.h>
#include <scripteddialogs.h>
#include <testenv.h>
#include <usersfixture.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QtTest/QSignalSpy>
#include <gtest/gtest.h>

namespace {

TEST(StartLocation, FollowsTheCommandLine)
{
    qv::test::ensureGuiApplication();
    const QString data = qEnvironmentVariable("QVLUMORA_DATAPATH");
    qv::test::TempDir outside;
    QDir(data).mkpath(QStringLiteral("case"));
    const QString inside = data + QStringLiteral("/case/m.zrv");
    const QString elsewhere = outside.filePath(QStringLiteral("o.zrv"));
    // Opening for writing creates the files empty; their existence is what the cases below depend
    // on.
    for (const QString& f : {inside, elsewhere}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    qv::WBrowser browser;
    const struct
    {
        const char* name;
        // Kept apart from `argument` because a missing and an empty argument are both an empty
        // string, yet only the empty one is expected to warn.
        bool hasArgument;
        QString argument;
        // Expected result. The root is the data folder while the argument lies in it and "/"
        // otherwise: o.zrv in the outside folder gives root "/", that outside folder as the
        // folder, and the file itself. A bad path falls back to the data folder.
        QString root, folder, file;
        bool warns;
    } cases[] = {
        {"no argument", false, QString(), data, data, QString(), false},
        {"the data folder", true, data, data, data, QString(), false},
        {"a folder inside", true, data + QStringLiteral("/case"), data, data + QStringLiteral("/case"), QString(),
         false},
        {"a folder outside", true, outside.path(), QStringLiteral("/"), outside.path(), QString(), false},
        {"a file inside", true, inside, data, data + QStringLiteral("/case"), inside, false},
        {"a file outside", true, elsewhere, QStringLiteral("/"), outside.path(), elsewhere, false},
        {"nothing there", true, data + QStringLiteral("/none.zrv"), data, data, QString(), true},
        {"an empty argument", true, QString(), data, data, QString(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so a warning from one row can't satisfy the next.
        qv::LogCapture log;
        const qv::StartLocation start = qv::chooseStartLocation(c.hasArgument, c.argument, data, browser);
        EXPECT_EQ(start.root, c.root);
        EXPECT_EQ(start.folder, c.folder);
        EXPECT_EQ(start.file.filePath(), c.file);
        EXPECT_EQ(log.contains(QStringLiteral("MAIN_BADPATH")), c.warns);
    }
    // The data folder comes from the environment and is not this test's own, so the subfolder made
    // above is removed.
    QDir(data + QStringLiteral("/case")).removeRecursively();
}

TEST(StartLocation, StaffOrDeveloperRolesMakeTheBrowserPrivileged)
{
    // One privileged role is enough whatever stands beside it, and a space after the comma must
    // not hide a role: "admin, dev" still counts as dev.
    const struct
    {
        const char* roles;
        bool privileged;
    } cases[] = {
        {"", false},   {"admin", false}, {"support", false},   {"admin,support", false},
        {"zrv", true}, {"dev", true},    {"admin, dev", true}, {"support,zrv", true},
    };
    for (const auto& c : cases) {
        // A fresh user for each row, since setting roles from a string adds to those already held.
        qv::User user;
        user.setRolesFromString(QString::fromLatin1(c.roles));
        EXPECT_EQ(qv::isPrivilegedUser(user), c.privileged) << c.roles;
    }
}

TEST(StartLocation, TheLayoutFileStaysInTheUsersFolder)
{
    const QString userconf = qEnvironmentVariable("QVLUMORA_WRITE") + QStringLiteral("/userconf/");
    // An empty login is valid here and gives the file directly in userconf, without a user folder.
    EXPECT_EQ(qv::layoutFile(QString()), userconf + QStringLiteral("layout.ini"));
    EXPECT_EQ(qv::layoutFile(QStringLiteral("alice")), userconf + QStringLiteral("alice/layout.ini"));
    // Names that would leave the user's own folder or nest below it: ".." is the parent, "." is
    // userconf itself. The backslash is refused on this platform too, whether or not it separates
    // folders here.
    for (const char* name : {"..", ".", "../alice", "a/b", "a\\b"}) {
        qv::LogCapture log;
        EXPECT_THROW(qv::layoutFile(QString::fromLatin1(name)), qv::ConfigException) << name;
        EXPECT_TRUE(log.contains(QStringLiteral("MAIN_LAYOUT_PATH"))) << name;
    }
}

TEST(StartLocation, TileModeNeedsTheSettingAndADesktopOutsideTheOldRange)
{
    qv::OSVersionChecker checker;
    EXPECT_FALSE(qv::isTileMode(false, checker));
    // This desktop reports 0.0.0, inside the range up to 10.10.
    EXPECT_FALSE(qv::isTileMode(true, checker));
}

} // namespace

namespace usermenu {

using qv::test::ScriptedDialogs;

// Gives each test a browser window with its "Users" menu, on top of the users file helpers of the
// base fixture.
class UsersMenuTest : public qv::test::UsersTest
{
protected:
    // The roles must be set before the menu is added, because the menu reads the logged user while
    // it is constructed.
    void SetUp() override
    {
        qv::test::ensureGuiApplication();
        UsersTest::SetUp();
        // As at start: nobody logged in, the configuration's roles given.
        logged()->setRolesFromString(kExtraRoles);
        browser.reset(new qv::WSovaBrowser(nullptr, Qt::WindowFlags(), false, false));
        menu = qv::addUsersMenu(*browser, kExtraRoles);
    }
    // The window goes first, taking the menu with it, while the base fixture's set-up still
    // stands.
    void TearDown() override
    {
        browser.reset();
        UsersTest::TearDown();
    }
    // Looked up on each call rather than kept, because tests reset the user singletons half-way.
    static qv::User* logged() { return qv::SimpleSingleton<qv::UserAccess>::instance()->loggedUser(); }

    // "Log in..." as `login` with `password`; true when that user is logged in without a
    // box. `refused`: the refusal box is expected, then the dialog is cancelled.
    bool logIn(const QString& login, const QString& password, bool refused = false)
    {
        // Answers are queued before the trigger, as the action runs its slot directly and returns
        // only when the dialogs are done.
        ScriptedDialogs script;
        script.answerDialog([&](QDialog& d) {
            // The cast to a reference throws if another dialog than the login form appears.
            auto& form = dynamic_cast<qv::LoginForm&>(d);
            form.comboBoxLogin->setCurrentText(login);
            form.lineEditPassword->setText(password);
            return int(QDialog::Accepted);
        });
        if (refused) {
            script.answerBox();
            script.answerDialog([](QDialog&) { return int(QDialog::Rejected); });
        }
        menu->loginAction()->trigger();
        // The name alone would not do: a refused attempt for the user already logged in would
        // still match.
        return script.boxes().empty() && logged()->name() == login;
    }

    static constexpr const char* kExtraRolesText = "support";
    const QString kExtraRoles = QString::fromLatin1(kExtraRolesText);
    std::unique_ptr<qv::WSovaBrowser> browser;
    // Not owned: the window is the menu's QObject parent and deletes it.
    qv::UsersMenu* menu = nullptr;
};

TEST_F(UsersMenuTest, LogInAsAnotherUserAndBackTheMenusFollow)
{
    // The first line is the login mode, 0 for no automatic login and 1 for automatic; each further
    // line is login:password:roles.
    writeUsers("0\nALICE:a:admin\nBOB:b:dev\n");
    EXPECT_TRUE(menu->loginAction()->isVisible());
    EXPECT_EQ(menu->loggedUserAction()->text(), QStringLiteral("Not logged in"));
    EXPECT_FALSE(menu->loggedUserAction()->isEnabled());
    EXPECT_FALSE(menu->changePasswordAction()->isEnabled()) << "nobody logged in yet";
    EXPECT_FALSE(menu->userManagementAction()->isVisible());
    EXPECT_FALSE(menu->autologinAction()->isVisible());
    QSignalSpy changed(menu, &qv::UsersMenu::loggedUserChanged);

    // The expected roles are those of the file followed by the extra "support". Returning to ALICE
    // shows that BOB's dev role does not linger and that "support" is not added twice.
    const struct
    {
        const char* login;
        const char* password;
        std::vector<qv::RoleType> roles;
        bool admin, privileged;
    } steps[] = {
        {"ALICE", "a", {qv::ROLE_ADMIN, qv::ROLE_SUPPORT}, true, false},
        {"BOB", "b", {qv::ROLE_DEV, qv::ROLE_SUPPORT}, false, true},
        {"ALICE", "a", {qv::ROLE_ADMIN, qv::ROLE_SUPPORT}, true, false},
    };
    int logins = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.login);
        ASSERT_TRUE(logIn(QString::fromLatin1(s.login), QString::fromLatin1(s.password)));
        // Exactly one signal for each login, so the count runs 1, 2, 3.
        EXPECT_EQ(changed.count(), ++logins);
        EXPECT_EQ(menu->loggedUserAction()->text(), QStringLiteral("Logged in as ") + QLatin1String(s.login));
        EXPECT_EQ(logged()->getRoleList(), s.roles);
        EXPECT_EQ(menu->userManagementAction()->isVisible(), s.admin);
        EXPECT_EQ(menu->autologinAction()->isVisible(), s.admin);
        EXPECT_TRUE(menu->changePasswordAction()->isEnabled());
        EXPECT_EQ(browser->isPrivileged(), s.privileged);
    }

    // A wrong password, then Cancel: the logged user and the menus stay.
    EXPECT_FALSE(logIn(QStringLiteral("BOB"), QStringLiteral("wrong"), true));
    EXPECT_EQ(logged()->name(), QStringLiteral("ALICE"));
    // A cancelled dialog makes the menu return before it emits, so the count stays at 3.
    EXPECT_EQ(changed.count(), logins);
    EXPECT_EQ(menu->loggedUserAction()->text(), QStringLiteral("Logged in as ALICE"));
    EXPECT_TRUE(menu->userManagementAction()->isVisible());
}

TEST_F(UsersMenuTest, WithoutUsersFileLoginAndManagementShowABox)
{
    // Grants the admin role without a login. No login means no automatic update, so the menu has
    // to be told, or the management entry would stay hidden.
    logged()->setRolesFromString(QStringLiteral("admin"));
    menu->followLoggedUser();
    ASSERT_TRUE(menu->userManagementAction()->isVisible());
    for (QAction* action : {menu->loginAction(), menu->userManagementAction()}) {
        ScriptedDialogs script;
        script.answerBox();
        action->trigger();
        ASSERT_EQ(script.boxes().size(), 1u) << action->objectName().toStdString();
    }
    EXPECT_TRUE(logged()->name().isEmpty());
}

TEST_F(UsersMenuTest, ChangedPasswordLogsInAndTheOldIsRefused)
{
    writeUsers("0\nALICE:a:admin\nBOB:b:dev\n");
    ASSERT_TRUE(logIn(QStringLiteral("BOB"), QStringLiteral("b")));
    {
        // The inner scope ends this script before the next login creates its own.
        ScriptedDialogs script;
        script.answerDialog([](QDialog& d) {
            auto& form = dynamic_cast<qv::WUserChangePwd&>(d);
            form.lineEditOldPassword->setText(QStringLiteral("b"));
            form.lineEditPassword->setText(QStringLiteral("n3w"));
            form.lineEditVerify->setText(QStringLiteral("n3w"));
            return int(QDialog::Accepted);
        });
        script.answerBox();
        menu->changePasswordAction()->trigger();
        ASSERT_EQ(script.boxes().size(), 1u);
        EXPECT_EQ(script.boxes()[0].text, QStringLiteral("Your password has been changed."));
    }
    // The file as another program would read it.
    const QList<QByteArray> lines = readUsers().split('\n');
    // Mode, ALICE, BOB, and an empty piece after the final line break.
    ASSERT_EQ(lines.size(), 4);
    const QList<QByteArray> bob = lines[2].split(':');
    // Three fields also means that the stored hash holds no ':' that would split the line further.
    ASSERT_EQ(bob.size(), 3);
    EXPECT_EQ(bob[0], QByteArray("BOB"));
    EXPECT_TRUE(qv::PasswordHash::verify(QStringLiteral("n3w"), QString::fromLatin1(bob[1])));
    EXPECT_TRUE(lines[1].startsWith("ALICE:$pbkdf2-sha256$")) << "others keep their password, hashed";

    // ALICE logs in first, so that a wrongly accepted BOB would show in the logged name.
    ASSERT_TRUE(logIn(QStringLiteral("ALICE"), QStringLiteral("a")));
    EXPECT_FALSE(logIn(QStringLiteral("BOB"), QStringLiteral("b"), true)) << "the old password is refused";
    EXPECT_EQ(logged()->name(), QStringLiteral("ALICE"));
    // Starts with new user singletons, so the new password has to come from the file.
    qv::test::resetUserSingletons();
    EXPECT_TRUE(logIn(QStringLiteral("BOB"), QStringLiteral("n3w")));
}

TEST_F(UsersMenuTest, AutomaticLoginSwitchIsPersisted)
{
    writeUsers("0\nALICE:a:admin\n");
    ASSERT_TRUE(logIn(QStringLiteral("ALICE"), QStringLiteral("a")));
    QAction* autologin = menu->autologinAction();
    ASSERT_TRUE(autologin->isVisible());
    // The menu is never opened here; the signal alone makes it read the login mode.
    emit menu->menu()->aboutToShow();
    EXPECT_FALSE(autologin->isChecked());
    // Starting from 0, each trigger flips the mode: 1, 0, 1. It must end on, as the checks below
    // expect 1.
    for (bool on : {true, false, true}) {
        autologin->trigger();
        EXPECT_EQ(autologin->isChecked(), on);
        EXPECT_TRUE(readUsers().startsWith(on ? "1\nALICE:" : "0\nALICE:"));
    }
    // A new session reads the mode from the file.
    qv::test::resetUserSingletons();
    // The menu skips reading the mode for a user without the admin role, and the reset left nobody
    // logged in.
    logged()->setRolesFromString(QStringLiteral("admin"));
    qv::WSovaBrowser other(nullptr, Qt::WindowFlags(), false, false);
    qv::UsersMenu* otherMenu = qv::addUsersMenu(other, QString());
    emit otherMenu->menu()->aboutToShow();
    EXPECT_TRUE(otherMenu->autologinAction()->isChecked());
    // An unwritable users file: the box, and the menu shows what the file holds.
    qv::test::ReadOnlyFolder readOnly(_dir->path());
    ScriptedDialogs script;
    script.answerBox();
    // Qt unticks the entry before the slot runs; the write fails, and rereading the file's 1 ticks
    // it again.
    otherMenu->autologinAction()->trigger();
    EXPECT_EQ(script.boxes().size(), 1u);
    EXPECT_TRUE(otherMenu->autologinAction()->isChecked());
    EXPECT_TRUE(readUsers().startsWith("1\nALICE:"));
}

} // namespace usermenu
