/*
 * Checks users, the mapping of their roles and the login check. Role text passes through
 * setRolesFromString() and RoleMapper into an ordered list, and roleString() turns that list back
 * into the text of the users file. createUser() looks a login up in the file and verifies its
 * password, while createDefaultUser() takes its roles from the configuration. Only the tests of
 * these two need the fixture; the others work on plain objects.
 */
#include <libuseraccess/rolemapper.h>
#include <libuseraccess/user.h>
#include <libuseraccess/usermgmtexception.h>

#include <libsettings/configmgr.h>

#include "expectthrown.h"
#include "usersfixture.h"

#include <gtest/gtest.h>

namespace {

using qv::RoleType;
using qv::test::expectThrown;

// The text is added to the roles already held: "dev" on a user with admin gives "admin,dev". Order
// and duplicates are kept, and only blanks and empty pieces disappear when the list is written
// back.
TEST(User, RoleStringsAppendInOrder)
{
    struct Case
    {
        const char* roleStr;
        std::vector<RoleType> start;
        std::vector<RoleType> roles;
        const char* written;
    };
    const Case cases[] = {
        {"", {}, {}, ""},
        {",,,", {}, {}, ""},
        {" admin , dev ", {}, {qv::ROLE_ADMIN, qv::ROLE_DEV}, "admin,dev"},
        {"admin,admin", {}, {qv::ROLE_ADMIN, qv::ROLE_ADMIN}, "admin,admin"},
        {",zrv,,support,", {}, {qv::ROLE_ZRV, qv::ROLE_SUPPORT}, "zrv,support"},
        {"dev", {qv::ROLE_ADMIN}, {qv::ROLE_ADMIN, qv::ROLE_DEV}, "admin,dev"},
        {"dev,admin", {}, {qv::ROLE_DEV, qv::ROLE_ADMIN}, "dev,admin"},
    };
    for (const Case& c : cases) {
        qv::User u;
        for (RoleType r : c.start)
            u.addRole(r);
        u.setRolesFromString(QString::fromLatin1(c.roleStr));
        EXPECT_EQ(u.getRoleList(), c.roles) << c.roleStr;
        EXPECT_EQ(u.roleString(), QString::fromLatin1(c.written)) << c.roleStr;
    }
}

// Parsing stops at the first bad name, keeping the roles before it: "dev,boss,admin" leaves dev
// and never reaches admin.
TEST(User, BadRoleNamesStopWithTheirCode)
{
    struct Case
    {
        const char* roleStr;
        const char* message;
        std::vector<RoleType> kept;
    };
    // Empty pieces are skipped before trimming, so the blank piece in "zrv, ,dev" still counts as
    // a name and fails as <>. In the message a control character becomes \x and two digits and a
    // backslash is doubled, which keeps a typed backslash distinct from an escape; the printable
    // \xe9 stays as it is.
    const Case cases[] = {
        {"Admin", "bad role name <Admin> in user file", {}},
        {"zrv, ,dev", "bad role name <> in user file", {qv::ROLE_ZRV}},
        {"dev,boss,admin", "bad role name <boss> in user file", {qv::ROLE_DEV}},
        // Bytes of a users file deciphered with another key go into the log line escaped.
        {"zrv,\x1b[2J\x07x\x85\xad", "bad role name <\\x1b[2J\\x07x\\x85\\xad> in user file", {qv::ROLE_ZRV}},
        {"a\rb\nc\\d\x7f\xe9", "bad role name <a\\x0db\\x0ac\\\\d\\x7f\xe9> in user file", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.roleStr);
        qv::User u;
        expectThrown<qv::CriticalException>(
            [&] { u.setRolesFromString(QString::fromLatin1(c.roleStr)); },
            {QStringLiteral("RM_OP_BADROLE"), c.message, qv::CONFIG, "useraccess.rolemapper"});
        EXPECT_EQ(u.getRoleList(), c.kept) << c.roleStr;
    }

    qv::User odd;
    odd.addRole(qv::ROLE_ZRV);
    // The named roles run from 0 to 3, so 7 is a value that no role text can produce. It reaches
    // the failure of the opposite direction, value to name, which has its own code.
    odd.addRole(static_cast<RoleType>(7));
    try {
        odd.roleString();
        FAIL() << "no throw";
    } catch (const qv::CriticalException& e) {
        EXPECT_EQ(e.getCode(), QStringLiteral("RM_OP_BADROLE2"));
        EXPECT_EQ(e.getMessage(), QStringLiteral("bad role name in user file"));
    }
}

// addRole() ignores a role already held, whereas setRolesFromString() stores admin twice here.
// removeRole() must therefore delete every copy, and it does nothing for a role the user lacks.
TEST(User, RoleEditsAndClear)
{
    qv::User u;
    u.name(QStringLiteral("ALICE"));
    u.password(QStringLiteral("pw"));
    u.addRole(qv::ROLE_DEV);
    u.addRole(qv::ROLE_DEV);
    EXPECT_EQ(u.getRoleList().size(), 1u);
    u.setRolesFromString(QStringLiteral("admin,admin"));
    u.removeRole(qv::ROLE_ADMIN);
    u.removeRole(qv::ROLE_SUPPORT);
    EXPECT_EQ(u.getRoleList(), std::vector<RoleType> {qv::ROLE_DEV});
    u.clear();
    // isNull() is stricter than isEmpty(): clear() must leave null strings, not merely empty ones.
    EXPECT_TRUE(u.name().isNull());
    EXPECT_TRUE(u.password().isNull());
    for (RoleType r : {qv::ROLE_ADMIN, qv::ROLE_ZRV, qv::ROLE_SUPPORT, qv::ROLE_DEV})
        EXPECT_FALSE(u.hasRole(r));
}

// Comparison goes by character value, not by alphabet: 'Z' (0x5a) sorts before 'a' (0x61), and a
// prefix before the longer login. Equal logins are not less than each other, as std::sort
// requires.
TEST(User, OrderIsByLoginCodeUnits)
{
    auto user = [](const char* name) {
        qv::User u;
        u.name(QString::fromLatin1(name));
        return u;
    };
    EXPECT_TRUE(user("Zed") < user("alice"));
    EXPECT_FALSE(user("alice") < user("Zed"));
    EXPECT_TRUE(user("BOB") < user("BOBBY"));
    EXPECT_FALSE(user("BOB") < user("BOB"));
}

TEST(RoleMapper, NamesAndValuesBothWays)
{
    const qv::RoleMapper mapper;
    const std::pair<RoleType, const char*> table[] = {
        {qv::ROLE_ADMIN, "admin"}, {qv::ROLE_ZRV, "zrv"}, {qv::ROLE_SUPPORT, "support"}, {qv::ROLE_DEV, "dev"}};
    for (const auto& row : table) {
        EXPECT_EQ(mapper[QString::fromLatin1(row.second)], row.first);
        EXPECT_EQ(mapper[row.first], QString::fromLatin1(row.second));
    }
    // Pins the numeric values, so inserting a role before ROLE_DEV or reordering the ends fails
    // here.
    EXPECT_EQ(int(qv::ROLE_ADMIN), 0);
    EXPECT_EQ(int(qv::ROLE_DEV), 3);
}

// Gives the tests below a suite name of their own; all behaviour comes from UsersTest.
class DefaultUser : public qv::test::UsersTest
{};

TEST_F(DefaultUser, HasNoPasswordAndTheConfiguredRoles)
{
    // The caller owns the returned user, hence the unique_ptr.
    std::unique_ptr<qv::User> shipped(qv::User::createDefaultUser());
    EXPECT_EQ(shipped->name(), QStringLiteral("default"));
    EXPECT_TRUE(shipped->password().isEmpty());
    EXPECT_TRUE(shipped->getRoleList().empty());

    // The setting is read when a user is created, so a change made between the two calls shows in
    // the second.
    qv::ConfigMgr::instance()->configMain().set(QStringLiteral("default_user_roles"), QStringLiteral("zrv,dev"));
    std::unique_ptr<qv::User> configured(qv::User::createDefaultUser());
    EXPECT_EQ(configured->roleString(), QStringLiteral("zrv,dev"));
    EXPECT_FALSE(configured->hasRole(qv::ROLE_ADMIN));
}

// The default login is refused with "x" because loading skips its line, and with "" although the
// built-in default user has an empty password: that user is not part of the file.
TEST_F(DefaultUser, PasswordCheckFindsOnlyUsersOfTheFile)
{
    writeUsers("0\nALICE:secret:admin\ndefault:x:admin\nBOB:pw:\n");
    EXPECT_EQ(qv::User::createUser(QStringLiteral("ALICE"), QStringLiteral("secret")).roleString(),
              QStringLiteral("admin"));
    EXPECT_EQ(qv::User::createUser(QStringLiteral("BOB"), QStringLiteral("pw")).name(), QStringLiteral("BOB"));
    const std::pair<const char*, const char*> refused[] = {
        {"ALICE", "Secret"}, {"alice", "secret"}, {"default", "x"}, {"default", ""}, {"NOBODY", "pw"}};
    // A wrong password, a login in other case and an unknown login give the same code and message,
    // so the answer does not tell which part was wrong.
    for (const auto& r : refused) {
        SCOPED_TRACE(r.first);
        expectThrown<qv::UserMgmtException>(
            [&] { qv::User::createUser(QString::fromLatin1(r.first), QString::fromLatin1(r.second)); },
            {QStringLiteral("USER_WRONGPASSWORD"), "Wrong Login/Password, please retry.", std::nullopt,
             "useraccess.user"});
    }
}

} // namespace
