/*
 * Runs PassFile through loads and saves of the encrypted users file, whose plaintext is a mode
 * line followed by login:password:roles lines. Load tests write a plaintext through the fixture,
 * then compare the mode, the user list and the exception code or log records. Save tests compare
 * the bytes on disk or the deciphered lines, because save() turns clear passwords into PBKDF2
 * slots. The openssl helpers read and write the same format independently, so a mistake shared by
 * load() and save() would still show.
 */
#include <libuseraccess/passfile.h>
#include <libuseraccess/passwordhash.h>

#include <libjournal/logcapture.h>
#include <libsettings/configexception.h>

#include "expectthrown.h"
#include "usersfixture.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <iterator>

namespace {

using qv::PassFile;
using qv::PasswordHash;
using qv::test::expectThrown;

// Adds a builder of in-memory users to the shared fixture, which supplies the users file path and
// the helpers that write and read its plaintext.
class PassFileTest : public qv::test::UsersTest
{
protected:
    // An empty roles string gives no roles, and an unknown role name throws from
    // setRolesFromString(). The password is stored as given, so a ready PBKDF2 slot can be passed
    // too.
    static qv::User user(const char* name, const QString& password, const char* roles)
    {
        qv::User u;
        u.name(QString::fromLatin1(name));
        u.password(password);
        u.setRolesFromString(QString::fromLatin1(roles));
        return u;
    }
};

// Each case starts from mode 1 and a user OLD who appears in no expected list: the load drops
// earlier users even when it later throws. Users read before the failing line stay.
TEST_F(PassFileTest, LoadParsesLinesAndTheirFailures)
{
    struct Case
    {
        const char* what;
        QByteArray plain;
        const char* code;  // "" when the load succeeds
        // An unreadable first line leaves 0 and a number other than 0 or 1 leaves 1. Once the mode
        // line is accepted, a failure further down keeps the mode read from it.
        int mode;          // mode afterwards (-1: unchanged from 1)
        const char* users; // "login/password/roles;" of the list afterwards
    };
    // Empty pieces between ':' are dropped, so "A::zrv" gives the password zrv and no roles, and
    // ":#x:pw:admin" gives the login #x. Blanks are cut only at the ends of the line and around
    // role names: " A: p : dev " gives the login A, the password " p " and the role dev.
    const Case cases[] = {
        {"mode only", "0\n", "", 0, ""},
        {"automatic", "1\n", "", 1, ""},
        {"empty plaintext keeps the mode", "", "", -1, ""},
        {"comments and blanks", "0\n\n   \n# note\nA:p:admin\n", "", 0, "A/p/admin;"},
        {"no roles", "0\nA:p\n", "", 0, "A/p/;"},
        {"empty password piece", "0\nA::zrv\n", "", 0, "A/zrv/;"},
        {"spaces kept inside", "0\n A: p : dev \n", "", 0, "A/ p /dev;"},
        {"login holding a space kept", "0\nA :p\nB:q\n", "", 0, "A /p/;B/q/;"},
        {"login with a control character skipped", "0\nA\x01" "B:p\nB:q\n", "", 0, "B/q/;"},
        {"login read as a comment when saved skipped", "0\n:#x:pw:admin\nB:q\n", "", 0, "B/q/;"},
        {"login of 17 characters kept", "0\nABCDEFGHIJKLMNOPQ:p\n", "", 0, "ABCDEFGHIJKLMNOPQ/p/;"},
        {"fourth piece ignored", "0\nA:p:dev:x\n", "", 0, "A/p/dev;"},
        {"empty first line", "\n", "PF_LOAD_PARSE", 0, ""},
        {"comment first line", "# x\n0\n", "PF_LOAD_PARSE", 0, ""},
        {"mode 2", "2\nA:p\n", "PF_LOAD_PARSE2", 1, ""},
        {"negative mode", "-1\n", "PF_LOAD_PARSE2", 1, ""},
        {"login only", "0\nA:p\nB:q\nC:r\nD\n", "PF_LOAD_PARSE3", 0, "A/p/;B/q/;C/r/;"},
        {"password with ':'", "0\nA:x:admin,dev\nB:y:boss\n", "RM_OP_BADROLE", 0, "A/x/admin,dev;"},
    };
    for (const Case& c : cases) {
        writeUsers(c.plain);
        PassFile file;
        file.loginMode(1);
        file.push_back(user("OLD", QStringLiteral("o"), ""));
        QString code;
        // Parse failures and role failures are caught through their common base. On success code
        // stays null, which QString compares equal to the "" of the table.
        try {
            file.load();
        } catch (const qv::BaseException& e) {
            code = e.getCode();
        }
        EXPECT_EQ(code, QString::fromLatin1(c.code)) << c.what;
        EXPECT_EQ(file.loginMode(), c.mode < 0 ? 1 : c.mode) << c.what;
        QString users;
        // Read after a throw as well, since the users kept from earlier lines are part of the
        // expectation. Joining them in sequence checks their order too.
        for (const qv::User& u : file)
            users += u.name() + QLatin1Char('/') + u.password() + QLatin1Char('/') + u.roleString() + QLatin1Char(';');
        EXPECT_EQ(users, QString::fromLatin1(c.users)) << c.what;
    }
}

TEST_F(PassFileTest, ParseFailuresAreCriticalWithTheirMessages)
{
    struct Case
    {
        QByteArray text;
        const char* code;
        const char* message;
    };
    // The message suffix tells the two mode failures apart: 1-a for a first line that is no
    // number, 1-b for a number out of range.
    const Case cases[] = {
        {"x\n", "PF_LOAD_PARSE", "Cannot parse user configuration file (error line 1-a)."},
        {"3\n", "PF_LOAD_PARSE2", "Cannot parse user configuration file (error line 1-b)."},
        {"0\nlonely\n", "PF_LOAD_PARSE3", "Cannot parse user configuration file."},
    };
    for (const Case& c : cases) {
        writeUsers(c.text);
        PassFile file;
        // Parse codes, not those of a file failure (a configuration exception).
        expectThrown<qv::CriticalException>(
            [&] { file.load(); }, {QString::fromLatin1(c.code), c.message, qv::CONFIG, "useraccess.passfile"});
    }
}

// A missing file is noticed before the list is touched, so KEPT survives, unlike in a load that
// fails while parsing.
TEST_F(PassFileTest, MissingFileAndMissingFolderVariable)
{
    PassFile file;
    file.push_back(user("KEPT", QStringLiteral("k"), ""));
    try {
        file.load();
        FAIL() << "no throw";
    } catch (const qv::ConfigException& e) {
        EXPECT_EQ(e.getCode(), QStringLiteral("NO_USERS_FILE"));
        EXPECT_EQ(e.getMessage(), QStringLiteral("Users file %1 does not exist").arg(usersFile()));
    }
    EXPECT_EQ(file.size(), 1u);

    // The variable is tried empty and then absent; both must give PF_NOPATH, for load() and save()
    // alike.
    for (bool unset : {false, true}) {
        qv::test::ScopedEnv env("QVLUMORA_WRITE_USERS", QString());
        if (unset)
            qunsetenv("QVLUMORA_WRITE_USERS");
        for (bool saving : {false, true}) {
            try {
                saving ? file.save() : file.load();
                // ADD_FAILURE lets the remaining combinations run, where FAIL would leave the
                // test.
                ADD_FAILURE() << "no throw";
            } catch (const qv::ConfigException& e) {
                EXPECT_EQ(e.getCode(), QStringLiteral("PF_NOPATH"));
            }
        }
    }
    // An empty folder joined to the file name would point to the root directory, so save() has to
    // stop before it opens anything.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/users.enc")));
}

TEST_F(PassFileTest, DefaultLineIsSkippedWithAnError)
{
    writeUsers("0\nA:p:\ndefault:x:admin\nB:q:dev\n");
    // Has to exist before load() runs, or the record would not be captured.
    qv::LogCapture capture;
    PassFile file;
    file.load();
    ASSERT_EQ(file.size(), 2u);
    EXPECT_EQ(file[0].name(), QStringLiteral("A"));
    EXPECT_EQ(file[1].name(), QStringLiteral("B"));
    const auto records = capture.withCode(QStringLiteral("PF_LOAD_DEFAULT"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, qv::LogLevel::getError());
    // The skipped line's password is x and must not reach the log. This check also relies on the
    // message wording having no letter x.
    EXPECT_FALSE(records[0].message.contains(QLatin1Char('x')));
}

TEST_F(PassFileTest, InvalidLoginLineIsSkippedWithAnErrorNamingIt)
{
    writeUsers("0\nA:p:\nB\x7f" "C:secret:admin\n");
    qv::LogCapture capture;
    PassFile file;
    file.load();
    ASSERT_EQ(file.size(), 1u);
    const auto records = capture.withCode(QStringLiteral("PF_LOAD_BADLOGIN"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, qv::LogLevel::getError());
    EXPECT_TRUE(records[0].message.contains(QStringLiteral("line 3"))) << records[0].message.toStdString();
    EXPECT_FALSE(records[0].message.contains(QStringLiteral("secret")));
}

// None of these logins holds a forbidden character, yet each would be lost or changed by a reload:
// #x would start a comment, default would be skipped, and a leading blank would be trimmed. U+00A0
// counts as a blank for Qt as well.
TEST_F(PassFileTest, SaveRefusesALoginItCouldNotReadBack)
{
    writeUsers("0\nALICE:secret:admin\n");
    const QByteArray before = qv::test::readBytes(usersFile());
    for (const QString& login : {QStringLiteral("#x"), QStringLiteral("default"), QStringLiteral(" A"),
                                 QStringLiteral("\u00a0A")}) {
        SCOPED_TRACE(login.toStdString());
        PassFile file;
        file.load();
        qv::User u;
        u.name(login);
        u.password(QStringLiteral("pw"));
        file.push_back(u);
        expectThrown<qv::ConfigException>([&] { file.save(); }, {QStringLiteral("PF_SAVE_BADLOGIN")});
        // ALICE's password is still clear in the file, so even a save that merely left out the bad
        // user would change these bytes by hashing it.
        EXPECT_EQ(qv::test::readBytes(usersFile()), before);
    }
}

// Accounts of existing files need not follow the rule for new accounts: they load, save and
// load again unchanged, the stricter rule applying only when user management creates one.
TEST_F(PassFileTest, LoginsOutsideTheNewAccountRuleSurviveSaveAndReload)
{
    // "A B " keeps its last blank because ':' follows it, so it is not at the end of the line. The
    // accented login must come back with the same two UTF-8 bytes.
    const QByteArray logins[] = {"old.user", "jean.dupont", "a.very.long.login.name", "A B ", "x@y.z", "caf\xc3\xa9",
                                 "ALICE"};
    QByteArray plain = "1\n";
    for (const QByteArray& login : logins)
        plain += login + ":pw-" + login + ":dev\n";
    writeUsers(plain);
    PassFile file;
    file.load();
    ASSERT_EQ(file.size(), std::size(logins));
    QStringList loaded;
    for (const qv::User& u : file)
        loaded << u.name();
    // Shows that the sample really breaks the rule for new accounts; otherwise the test would
    // prove nothing about it.
    EXPECT_FALSE(PassFile::isValidLogin(loaded[0]));
    file.save();

    const QList<QByteArray> lines = readUsers().split('\n');
    // The text ends with a line feed, so split() adds an empty last element: the mode line, 7
    // logins and that element make 9.
    ASSERT_EQ(lines.size(), int(std::size(logins)) + 2);
    for (std::size_t i = 0; i < std::size(logins); ++i)
        EXPECT_TRUE(lines[int(i) + 1].startsWith(logins[i] + ":$pbkdf2-sha256$")) << lines[int(i) + 1].toStdString();
    PassFile again;
    again.load();
    ASSERT_EQ(again.size(), std::size(logins));
    for (std::size_t i = 0; i < again.size(); ++i) {
        EXPECT_EQ(again[i].name(), loaded[int(i)]);
        EXPECT_EQ(again[i].roleString(), QStringLiteral("dev"));
        // Passwords differ by login, so a hash saved on another user's line would fail here.
        EXPECT_TRUE(PasswordHash::verify(QStringLiteral("pw-") + loaded[int(i)], again[i].password()));
    }
    EXPECT_EQ(again.loginMode(), 1);
}

// save() puts the hashes into the list as well as the file, so the next save finds slots already
// hashed and leaves them alone. Hashing again would draw a new salt and make the original password
// fail.
TEST_F(PassFileTest, SaveHashesClearPasswordsOnceAndKeepsBytesStable)
{
    writeUsers("1\nALICE:secret:admin,zrv\nBOB:pw:support\n");
    PassFile file;
    file.load();
    file.save();
    ASSERT_EQ(file.size(), 2u);
    EXPECT_TRUE(PasswordHash::isHashed(file[0].password()));
    EXPECT_TRUE(PasswordHash::verify(QStringLiteral("secret"), file[0].password()));
    EXPECT_TRUE(PasswordHash::verify(QStringLiteral("pw"), file[1].password()));
    // Salts are random, so the expected text takes its slots from the list after the save.
    const QByteArray expected =
        "1\nALICE:" + file[0].password().toLatin1() + ":admin,zrv\nBOB:" + file[1].password().toLatin1() + ":support\n";
    EXPECT_EQ(readUsers(), expected);

    const QByteArray first = qv::test::readBytes(usersFile());
    file.save();
    EXPECT_EQ(qv::test::readBytes(usersFile()), first);
    // A fresh object shows that slots are also recognised as hashed after being read from the
    // file.
    PassFile again;
    again.load();
    again.save();
    EXPECT_EQ(qv::test::readBytes(usersFile()), first);
}

// Each value would break the line format. The password x:admin,dev would read back as the password
// x with the roles admin and dev, a line feed would cut the line in two, and an empty password
// would let the roles move into its place.
TEST_F(PassFileTest, SaveRefusesSeparatorsAndControlCharacters)
{
    writeUsers("0\nALICE:secret:admin\n");
    const QByteArray before = qv::test::readBytes(usersFile());
    struct Case
    {
        const char* what;
        QString login;
        QString password;
    };
    // The NUL case passes its length of 3 explicitly, because without it the conversion would end
    // at the NUL.
    const Case cases[] = {
        {"password with ':'", QStringLiteral("BOB"), QStringLiteral("x:admin,dev")},
        {"password with line feed", QStringLiteral("BOB"), QStringLiteral("a\nb")},
        {"password with carriage return", QStringLiteral("BOB"), QStringLiteral("a\rb")},
        {"password with NUL", QStringLiteral("BOB"), QString::fromUtf16(u"a\0b", 3)},
        {"empty password", QStringLiteral("BOB"), QString()},
        {"empty login", QString(), QStringLiteral("pw")},
        {"login with ':'", QStringLiteral("B:OB"), QStringLiteral("pw")},
        {"login with tab", QStringLiteral("B\tOB"), QStringLiteral("pw")},
    };
    for (const Case& c : cases) {
        PassFile file;
        file.load();
        qv::User bad;
        bad.name(c.login);
        bad.password(c.password);
        file.push_back(bad);
        SCOPED_TRACE(c.what);
        const auto e = expectThrown<qv::ConfigException>([&] { file.save(); }, {QStringLiteral("PF_SAVE_BADCHAR")});
        if (e) {
            // Only the first case has this text in its password, which the message must not
            // repeat.
            EXPECT_FALSE(e->getMessage().contains(QStringLiteral("admin,dev")));
        }
        EXPECT_EQ(qv::test::readBytes(usersFile()), before) << c.what;
        // ALICE comes before the bad user, so a save that hashed the list while still checking it
        // would already have replaced her password.
        EXPECT_EQ(file[0].password(), QStringLiteral("secret")) << c.what << ": nothing changed";
    }
}

TEST_F(PassFileTest, FileEncipheredByOpensslFromClearPasswordsIsHashedBySave)
{
    qv::test::opensslEncrypt("0\nALICE:secret:admin\n# old comment\nBOB:pw:\n", usersFile());
    PassFile file;
    file.load();
    ASSERT_EQ(file.size(), 2u);
    EXPECT_EQ(file[0].password(), QStringLiteral("secret"));
    file.save();
    const QList<QByteArray> lines = qv::test::opensslDecrypt(usersFile()).split('\n');
    // The comment line is not written back: the mode, ALICE, BOB and the empty element after the
    // last line feed make 4.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], QByteArray("0"));
    EXPECT_TRUE(lines[1].startsWith("ALICE:$pbkdf2-sha256$1000$"));
    EXPECT_TRUE(lines[1].endsWith(":admin"));
    EXPECT_TRUE(lines[2].startsWith("BOB:$pbkdf2-sha256$1000$"));
    EXPECT_TRUE(lines[2].endsWith(":"));
    EXPECT_EQ(lines[3], QByteArray());
}

// The stored form at the shipped cost, checked outside the library.
TEST_F(PassFileTest, WrittenFileHoldsFullCostHashesMatchingTheCommandLine)
{
    // Has to precede hash(), which writes the count in force into the slot.
    PasswordHash::setIterations(PasswordHash::kDefaultIterations);
    PassFile file;
    file.loginMode(0);
    file.push_back(user("CAROL", PasswordHash::hash(QStringLiteral("c4rol pass")), "dev"));
    file.save();
    const QList<QByteArray> lines = qv::test::opensslDecrypt(usersFile()).split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QByteArray("0"));
    const QList<QByteArray> pieces = lines[1].split(':');
    ASSERT_EQ(pieces.size(), 3);
    EXPECT_EQ(pieces[0], QByteArray("CAROL"));
    EXPECT_EQ(pieces[2], QByteArray("dev"));
    // The slot begins with '$', so element 0 is empty and the scheme, count, salt and hash follow
    // at 1 to 4.
    const QList<QByteArray> slot = pieces[1].split('$');
    ASSERT_EQ(slot.size(), 5);
    EXPECT_EQ(slot[1], QByteArray("pbkdf2-sha256"));
    EXPECT_EQ(slot[2], QByteArray("600000"));
    // Recomputes the hash from the salt stored in the file, so the slot alone must suffice to
    // check a password.
    EXPECT_EQ(QByteArray::fromBase64(slot[4]),
              qv::test::opensslPbkdf2(QStringLiteral("c4rol pass"), QByteArray::fromBase64(slot[3]), 600000));
}

} // namespace
