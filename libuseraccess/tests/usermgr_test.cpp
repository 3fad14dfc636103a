/*
 * Tests UserMgr, the list of accounts behind the login, without any window: finding, adding,
 * sorting and deleting users, the logged user, and loading and saving the encrypted file. Accounts
 * come either from a written users file followed by load(), or from addUser(). Failures are told
 * apart by the code of the exception thrown, and after a failed save the file is compared byte for
 * byte with its earlier content. The last test checks the order of the singletons' destruction
 * priorities.
 */
#include <libuseraccess/passwordhash.h>
#include <libuseraccess/usermgmtexception.h>
#include <libuseraccess/usermgr.h>

#include <libjournal/logcapture.h>
#include <libsettings/configexception.h>

#include "expectthrown.h"
#include "filesizelimit.h"
#include "readonlyfolder.h"
#include "usersfixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

namespace {

using qv::UserMgr;
using qv::test::expectThrown;

// Gives short access to the manager and turns exceptions into codes that can be compared.
class UserMgrTest : public qv::test::UsersTest
{
protected:
    UserMgr* mgr() { return UserMgr::instance(); }

    // Returns the code of a thrown BaseException, or a null string if nothing is thrown, so a
    // missing exception fails the comparison with an expected code. Other exception types pass
    // through to the test framework.
    template <class F>
    QString codeOf(F&& f)
    {
        try {
            f();
        } catch (const qv::BaseException& e) {
            return e.getCode();
        }
        return QString();
    }

    static qv::User user(const QString& name)
    {
        qv::User u;
        u.name(name);
        u.password(qv::PasswordHash::hash(QStringLiteral("pw")));
        return u;
    }
};

TEST_F(UserMgrTest, FindersAndTheirFailures)
{
    // ALICE appears twice with different passwords, which load() accepts although addUser refuses
    // a taken login. The passwords "a" and "c" tell which of the two a look-up returned.
    writeUsers("0\nALICE:a:admin\nbob:b:\nALICE:c:dev\n");
    // Asking for a user does not load the file by itself: the list is empty until load().
    EXPECT_EQ(codeOf([&] { mgr()->findUser(QStringLiteral("ALICE")); }), QStringLiteral("UMGR_FIND_ERR"));
    EXPECT_EQ(mgr()->nbUsers(), 0);
    mgr()->load();
    EXPECT_EQ(mgr()->nbUsers(), 3);
    EXPECT_EQ(mgr()->findUser(QStringLiteral("ALICE")).password(), QStringLiteral("a"));
    // "default" is found although the file has no such line, and it is not counted among the three
    // users.
    EXPECT_EQ(mgr()->findUser(QStringLiteral("default")).name(), QStringLiteral("default"));
    EXPECT_EQ(codeOf([&] { mgr()->findUser(QStringLiteral("Bob")); }), QStringLiteral("UMGR_FIND_ERR"));
    EXPECT_EQ(mgr()->findUser(2).password(), QStringLiteral("c"));
    // Valid ids run from 0 to nbUsers() - 1, so with three users -1 and 3 are the nearest values
    // outside.
    for (int id : {-1, 3})
        EXPECT_EQ(codeOf([&] { mgr()->findUser(id); }), QStringLiteral("UMGR_FIND_BOUNDS")) << id;

    // Starts with an entry to show that userList appends and does not clear the list it is given.
    QStringList names {QStringLiteral("kept")};
    mgr()->userList(names);
    EXPECT_EQ(names, (QStringList {QStringLiteral("kept"), QStringLiteral("ALICE"), QStringLiteral("bob"),
                                   QStringLiteral("ALICE")}));

    mgr()->deleteUser(QStringLiteral("ALICE"));
    // Deleting by name removes the first match only, so the second ALICE, with password "c", is
    // now the one found.
    EXPECT_EQ(mgr()->findUser(QStringLiteral("ALICE")).password(), QStringLiteral("c"));
    EXPECT_EQ(codeOf([&] { mgr()->deleteUser(QStringLiteral("nobody")); }), QStringLiteral("UMGR_DEL_EXIST"));
    EXPECT_EQ(mgr()->nbUsers(), 2);
}

TEST_F(UserMgrTest, AddUserRefusesReservedInvalidAndTakenLogins)
{
    struct Case
    {
        QString login;
        const char* code;
    };
    // The length limit lies between SEVENTEEN_LETTERS, 17 characters and refused, and
    // "sixteen_letters-", 16 and accepted. Names are compared by exact case, so "alice" may join
    // ALICE and "Default" is not the reserved name. An empty code marks a login that must be
    // accepted.
    const Case cases[] = {
        {QStringLiteral("default"), "UMGR_ADD_BADLOGIN"},
        {QString(), "UMGR_ADD_BADLOGIN"},
        {QStringLiteral("SEVENTEEN_LETTERS"), "UMGR_ADD_BADLOGIN"},
        {QStringLiteral("A B"), "UMGR_ADD_BADLOGIN"},
        {QStringLiteral("A:B"), "UMGR_ADD_BADLOGIN"},
        {QStringLiteral("J\u00c9R\u00d4ME"), "UMGR_ADD_BADLOGIN"},
        {QStringLiteral("A\nB"), "UMGR_ADD_BADLOGIN"},
        {QStringLiteral("ALICE"), "UMGR_ADD_EXISTS"},
        {QStringLiteral("alice"), ""},
        {QStringLiteral("Default"), ""},
        {QStringLiteral("sixteen_letters-"), ""},
        {QStringLiteral("X"), ""},
    };
    mgr()->addUser(user(QStringLiteral("ALICE")));
    for (const Case& c : cases) {
        const int before = mgr()->nbUsers();
        SCOPED_TRACE(c.login.toStdString());
        if (*c.code) {
            expectThrown<qv::BaseException>([&] { mgr()->addUser(user(c.login)); }, {QString::fromLatin1(c.code)});
        } else {
            mgr()->addUser(user(c.login));
        }
        // A refused user must not be left half added: the count grows by one for an accepted login
        // and by zero otherwise.
        EXPECT_EQ(mgr()->nbUsers(), before + (*c.code ? 0 : 1));
    }
    QStringList names;
    mgr()->userList(names);
    EXPECT_FALSE(names.contains(QStringLiteral("default")));
}

TEST_F(UserMgrTest, SortPutsCapitalInitialsFirst)
{
    for (const char* n : {"bob", "Zed", "alice", "ALICE"})
        mgr()->addUser(user(QString::fromLatin1(n)));
    mgr()->sort();
    QStringList names;
    mgr()->userList(names);
    // Ordered by character code, not alphabetically: 'Z' is 90 and 'a' is 97, so Zed comes before
    // alice.
    EXPECT_EQ(names, (QStringList {QStringLiteral("ALICE"), QStringLiteral("Zed"), QStringLiteral("alice"),
                                   QStringLiteral("bob")}));
}

TEST_F(UserMgrTest, LoggedUserIsACopy)
{
    writeUsers("0\nALICE:a:admin\n");
    mgr()->load();
    EXPECT_TRUE(mgr()->loggedUser().name().isNull());
    mgr()->loggedUser(QStringLiteral("ALICE"));
    // findUser gives access to the stored user, so this changes the list itself. The logged user
    // keeps "a" because it was copied at login.
    mgr()->findUser(QStringLiteral("ALICE")).password(QStringLiteral("changed"));
    EXPECT_EQ(mgr()->loggedUser().password(), QStringLiteral("a"));
    EXPECT_EQ(codeOf([&] { mgr()->loggedUser(QStringLiteral("NOBODY")); }), QStringLiteral("UMGR_FIND_ERR"));
    // The failed switch to NOBODY must leave the previous user logged in.
    EXPECT_EQ(mgr()->loggedUser().name(), QStringLiteral("ALICE"));
    mgr()->defaultLogin();
    EXPECT_EQ(mgr()->loggedUser().name(), QStringLiteral("default"));
    EXPECT_TRUE(mgr()->loggedUser().getRoleList().empty());
}

TEST_F(UserMgrTest, AutologinBeforeALoadKeepsEveryAccount)
{
    writeUsers("0\nALICE:a:admin\nBOB:b:\n");
    // There is no load() before this on purpose. The setter saves the whole list, so it has to
    // read the accounts first or the file would be left with the mode line alone.
    mgr()->autologin(true);
    EXPECT_TRUE(mgr()->autologin());
    const QByteArray plain = readUsers();
    EXPECT_TRUE(plain.startsWith("1\nALICE:$pbkdf2-sha256$")) << plain.constData();
    EXPECT_TRUE(plain.contains("\nBOB:$pbkdf2-sha256$"));
    EXPECT_EQ(mgr()->nbUsers(), 2);
}

TEST_F(UserMgrTest, AutologinAfterAFailedLoadWritesNothing)
{
    // The BOB line has no fields after the login, so loading fails.
    writeUsers("0\nALICE:a:admin\nBOB\n");
    const QByteArray before = qv::test::readBytes(usersFile());
    EXPECT_EQ(codeOf([&] { mgr()->load(); }), QStringLiteral("PF_LOAD_PARSE3"));
    // The setter tries the load again and passes its failure on before writing, since saving at
    // this point would replace the file by an incomplete list. The mode in memory stays off as
    // well.
    EXPECT_EQ(codeOf([&] { mgr()->autologin(true); }), QStringLiteral("PF_LOAD_PARSE3"));
    EXPECT_EQ(qv::test::readBytes(usersFile()), before);
    EXPECT_FALSE(mgr()->autologin());
}

TEST_F(UserMgrTest, AutologinWithoutAFileCreatesIt)
{
    mgr()->autologin(true);
    EXPECT_EQ(readUsers(), QByteArray("1\n"));
    mgr()->autologin(false);
    EXPECT_EQ(readUsers(), QByteArray("0\n"));
}

TEST_F(UserMgrTest, SaveUnderAFileSizeLimitKeepsTheOldFile)
{
    writeUsers("0\nALICE:a:admin\n");
    mgr()->load();
    const QByteArray before = qv::test::readBytes(usersFile());
    // Five more accounts with hashed passwords make the new content larger than the old file,
    // which is the limit set below.
    for (int i = 0; i < 5; ++i)
        mgr()->addUser(user(QStringLiteral("USER%1").arg(i)));
    {
        // Confined to a block, so that the limit covers the save and not the checks after it.
        qv::test::FileSizeLimit limit(before.size());
        EXPECT_EQ(codeOf([&] { mgr()->save(); }), QStringLiteral("EF_W_WRITE"));
    }
    EXPECT_EQ(qv::test::readBytes(usersFile()), before);
    // Hidden files are listed too, so a temporary file left by the failed save would be seen.
    EXPECT_EQ(QDir(_dir->path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList {QStringLiteral("users.enc"), QStringLiteral("users.key")}));
}

TEST_F(UserMgrTest, SaveIntoAReadOnlyFolderKeepsTheOldFile)
{
    writeUsers("0\nALICE:a:admin\n");
    mgr()->load();
    const QByteArray before = qv::test::readBytes(usersFile());
    mgr()->addUser(user(QStringLiteral("BOB")));
    // Made after the file is written and loaded, as those steps need a writable folder.
    // Permissions do not bind some processes, for example those run as root, hence the skip.
    qv::test::ReadOnlyFolder readOnly(_dir->path());
    if (!readOnly.isEffective())
        GTEST_SKIP() << "the folder stays writable here";
    EXPECT_EQ(codeOf([&] { mgr()->save(); }), QStringLiteral("EF_W_OPEN"));
    EXPECT_EQ(qv::test::readBytes(usersFile()), before);
}

TEST_F(UserMgrTest, DebugDumpNamesLoginsOnly)
{
    // Both passwords contain "pw" and neither login does, so a search for "pw" finds a leaked
    // password without false hits.
    writeUsers("0\nALICE:clearpw:admin\nBOB:otherpw:\n");
    mgr()->load();
    qv::Logger* log = qv::Logger::logger("useraccess.usermgr");
    const qv::LogLevel old = log->effectiveLevel();
    log->setLevel(qv::LogLevel::getDebug());
    qv::LogCapture capture;
    mgr()->dumpDebug();
    // Restored before the assertions, because a failing ASSERT leaves the test at once and would
    // skip it.
    log->setLevel(old);
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].message.contains(QStringLiteral("ALICE")));
    for (const auto& r : records)
        EXPECT_FALSE(r.message.contains(QStringLiteral("pw")));
}

} // namespace

namespace {

TEST(UserSingletons, LoginSingletonGoesBeforeTheManager)
{
    // Strict comparisons, so equal priorities fail too. UserAccess must rank below UserMgr, whose
    // users it works with, and UserMgr below ConfigMgr.
    EXPECT_LT(qv::DestructorPriority::get(QStringLiteral("UserAccess")),
              qv::DestructorPriority::get(QStringLiteral("UserMgr")));
    EXPECT_LT(qv::DestructorPriority::get(QStringLiteral("UserMgr")),
              qv::DestructorPriority::get(QStringLiteral("ConfigMgr")));
}

} // namespace
