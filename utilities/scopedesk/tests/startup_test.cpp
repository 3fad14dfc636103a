#include "startup.h"

#include <libfilenav/wbrowser.h>
#include <libuseraccess/user.h>
#include <libutilkit/osversionchecker.h>

#include <libjournal/logcapture.h>
#include <libsettings/configexception.h>
#include <scripteddialogs.h>
#include <testenv.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenuBar>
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
    for (const QString& f : {inside, elsewhere}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    qv::WBrowser browser;
    const struct
    {
        const char* name;
        bool hasArgument;
        QString argument;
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
        qv::LogCapture log;
        const qv::StartLocation start = qv::chooseStartLocation(c.hasArgument, c.argument, data, browser);
        EXPECT_EQ(start.root, c.root);
        EXPECT_EQ(start.folder, c.folder);
        EXPECT_EQ(start.file.filePath(), c.file);
        EXPECT_EQ(log.contains(QStringLiteral("MAIN_BADPATH")), c.warns);
    }
    QDir(data + QStringLiteral("/case")).removeRecursively();
}

TEST(StartLocation, StaffOrDeveloperRolesMakeTheBrowserPrivileged)
{
    const struct
    {
        const char* roles;
        bool privileged;
    } cases[] = {
        {"", false},   {"admin", false}, {"support", false},   {"admin,support", false},
        {"zrv", true}, {"dev", true},    {"admin, dev", true}, {"support,zrv", true},
    };
    for (const auto& c : cases) {
        qv::User user;
        user.setRolesFromString(QString::fromLatin1(c.roles));
        EXPECT_EQ(qv::isPrivilegedUser(user), c.privileged) << c.roles;
    }
}

TEST(StartLocation, TheLayoutFileStaysInTheUsersFolder)
{
    const QString userconf = qEnvironmentVariable("QVLUMORA_WRITE") + QStringLiteral("/userconf/");
    EXPECT_EQ(qv::layoutFile(QString()), userconf + QStringLiteral("layout.ini"));
    EXPECT_EQ(qv::layoutFile(QStringLiteral("alice")), userconf + QStringLiteral("alice/layout.ini"));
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

TEST(UserManagementMenu, OfferedToAdministratorsOnly)
{
    qv::test::ensureGuiApplication();
    {
        qv::WBrowser browser;
        qv::User user;
        user.setRolesFromString(QStringLiteral("support,dev"));
        EXPECT_EQ(qv::addUserManagement(browser, user), nullptr);
        EXPECT_TRUE(browser.menuBar()->actions().isEmpty());
    }
    qv::test::TempDir usersDir;
    qv::test::ScopedEnv env("QVLUMORA_WRITE_USERS", usersDir.path());
    qv::WBrowser browser;
    qv::User admin;
    admin.setRolesFromString(QStringLiteral("admin"));
    QAction* manage = qv::addUserManagement(browser, admin);
    ASSERT_NE(manage, nullptr);
    EXPECT_EQ(browser.menuBar()->actions().value(0)->text(), QStringLiteral("&Users"));
    // Without a readable users file (or an administrator logged in) one box answers.
    qv::test::ScriptedDialogs script;
    script.answerBox();
    manage->trigger();
    EXPECT_EQ(script.boxes().size(), 1u);
}

} // namespace usermenu
