// The command run as a subprocess on scratch folders; what it made is read back and used
// with the users library, as the programs would.
#include <libsettings/configmgr.h>
#include <libuseraccess/encryptedfile.h>
#include <libuseraccess/loginform.h>
#include <libuseraccess/user.h>
#include <libuseraccess/useraccess.h>
#include <libuseraccess/usermgmtexception.h>

#include <scripteddialogs.h>
#include <testenv.h>
#include <usersfixture.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cerrno>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using qv::test::ScopedEnv;
using qv::test::ScriptedDialogs;
using qv::test::TempDir;

struct Result
{
    int code = -1;
    QString out;
    QString err;
};

class FirstAdmin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qv::test::ensureGuiApplication();
        qv::test::resetUserSingletons();
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QVLUMORA_WRITE_USERS"), folder());
        env.insert(QStringLiteral("VOVOVUVU_VIVO"), qv::test::SourceResources::path());
    }
    void TearDown() override { qv::test::resetUserSingletons(); }

    QString folder() const { return scratch.filePath(QStringLiteral("users")); }
    QString usersFile() const { return folder() + QStringLiteral("/users.enc"); }
    QString keyFile() const { return folder() + QStringLiteral("/users.key"); }

    Result run(const QStringList& args, const QByteArray& input)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QV_FIRSTADMIN), args);
        Result r;
        if (!p.waitForStarted(10000))
            return r;
        p.write(input);
        p.closeWriteChannel();
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
            return r;
        r.code = p.exitCode();
        r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }

    // Logs in through the login dialog, as the programs do, with the key file the
    // configuration names (none: beside the users file); the logged user's roles.
    std::vector<qv::RoleType> logIn(const QString& login, const QString& password, const QString& keyPath = QString())
    {
        ScopedEnv users("QVLUMORA_WRITE_USERS", folder());
        qv::test::resetUserSingletons();
        if (!keyPath.isEmpty())
            qv::ConfigMgr::instance()->configMain().set(QStringLiteral("users_key_file"), keyPath);
        ScriptedDialogs script;
        script.answerDialog([&](QDialog& d) {
            auto& form = dynamic_cast<qv::LoginForm&>(d);
            form.comboBoxLogin->setCurrentText(login);
            form.lineEditPassword->setText(password);
            return int(QDialog::Accepted);
        });
        qv::UserAccess* access = qv::SimpleSingleton<qv::UserAccess>::instance();
        EXPECT_TRUE(access->login(QString()));
        EXPECT_TRUE(script.boxes().empty()) << "refused";
        EXPECT_EQ(access->loggedUser()->name(), login);
        return access->loggedUser()->getRoleList();
    }

    static int mode(const QString& path)
    {
        struct stat st;
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    }

    TempDir scratch;
    QProcessEnvironment env;
};

const QByteArray kPassword = "Chief-7x!";

TEST_F(FirstAdmin, MakesAnAdministratorWhosePasswordLogsInWithTheAdminRole)
{
    const Result made = run({QStringLiteral("chief")}, kPassword + "\n" + kPassword + "\n");
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    EXPECT_TRUE(made.out.contains(usersFile())) << made.out.toStdString();

    EXPECT_EQ(mode(keyFile()), 0600);
    EXPECT_EQ(mode(usersFile()), 0600);
    const QByteArray key = qv::test::readBytes(keyFile());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}\\n[0-9a-f]{16}\\n$"))
                    .match(QString::fromLatin1(key))
                    .hasMatch())
        << key.toStdString();

    EXPECT_EQ(logIn(QStringLiteral("chief"), QString::fromLatin1(kPassword)),
              std::vector<qv::RoleType> {qv::ROLE_ADMIN});
    {
        ScopedEnv users("QVLUMORA_WRITE_USERS", folder());
        EXPECT_THROW(qv::User::createUser(QStringLiteral("chief"), QStringLiteral("Chief-7x")), qv::UserMgmtException);
    }

    // The file as deciphered: the login mode, then the one user with a hash, never the password.
    ScopedEnv users("QVLUMORA_WRITE_USERS", folder());
    QByteArray plain;
    qv::EncryptedFile::read(usersFile(), plain);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^0\\nchief:\\$pbkdf2-sha256\\$[0-9]+\\$[^:\\n]+:admin\\n$"))
                    .match(QString::fromLatin1(plain))
                    .hasMatch())
        << plain.toStdString();
    EXPECT_FALSE(plain.contains(kPassword));
    EXPECT_FALSE(qv::test::readBytes(usersFile()).contains(kPassword));

    // A second run refuses before asking anything and changes no byte.
    const QStringList before = QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    const QByteArray usersBytes = qv::test::readBytes(usersFile());
    const Result again = run({QStringLiteral("chief")}, "Other-1\nOther-1\n");
    EXPECT_EQ(again.code, 1);
    EXPECT_TRUE(again.err.contains(QStringLiteral("already exists"))) << again.err.toStdString();
    EXPECT_EQ(qv::test::readBytes(usersFile()), usersBytes);
    EXPECT_EQ(qv::test::readBytes(keyFile()), key);
    EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);

    // Another installation gets another key.
    env.insert(QStringLiteral("QVLUMORA_WRITE_USERS"), scratch.filePath(QStringLiteral("other")));
    ASSERT_EQ(run({}, "Other-1\nOther-1\n").code, 0);
    EXPECT_NE(qv::test::readBytes(scratch.filePath(QStringLiteral("other/users.key"))), key);
}

TEST_F(FirstAdmin, RefusalsLeaveNothingBehind)
{
    const QByteArray longest(32, 'p');
    const struct
    {
        const char* name;
        QStringList args;
        QByteArray input;
        int code;
        const char* says;
    } cases[] = {
        {"passwords differ", {}, "Abc-123\nAbc-124\n", 1, "differ"},
        {"empty password", {}, "\n\n", 1, "1 to 32 characters"},
        {"33 characters", {}, longest + "p\n" + longest + "p\n", 1, "1 to 32 characters"},
        {"a colon", {}, "ab:admin\nab:admin\n", 1, "':'"},
        {"a control character", {}, "ab\tc\nab\tc\n", 1, "control characters"},
        {"no input", {}, "", 1, "no password"},
        {"one line only", {}, "Abc-123\n", 1, "no password"},
        {"a login with a colon", {QStringLiteral("bo:b")}, "Abc-123\nAbc-123\n", 1, "login must"},
        {"the reserved login", {QStringLiteral("default")}, "Abc-123\nAbc-123\n", 1, "login must"},
        {"a password option", {QStringLiteral("--password"), QStringLiteral("Abc-123")}, "", 2, "usage"},
        {"two logins", {QStringLiteral("a"), QStringLiteral("b")}, "Abc-123\nAbc-123\n", 2, "usage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = run(c.args, c.input);
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.says))) << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(folder())) << "nothing made";
    }
    // The longest password the dialogs take is accepted.
    const Result r = run({}, longest + "\n" + longest + "\n");
    EXPECT_EQ(r.code, 0) << r.err.toStdString();

    env.remove(QStringLiteral("QVLUMORA_WRITE_USERS"));
    const Result unset = run({}, "Abc-123\nAbc-123\n");
    EXPECT_EQ(unset.code, 1);
    EXPECT_TRUE(unset.err.contains(QStringLiteral("QVLUMORA_WRITE_USERS is not set"))) << unset.err.toStdString();
}

// An installation's key file is used as it is, never replaced; one the programs would
// refuse makes the command refuse too, before any users file exists.
TEST_F(FirstAdmin, AnExistingKeyFileIsUsedAndNeverReplaced)
{
    QDir().mkpath(folder());
    const QByteArray key = QByteArray(qv::test::kKeyHex) + "\n" + qv::test::kIvHex + "\n";
    qv::test::writeKeyFile(keyFile(), key, 0644);
    const Result refused = run({QStringLiteral("--folder"), folder()}, "Abc-123\nAbc-123\n");
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("EF_KEY"))) << refused.err.toStdString();
    EXPECT_EQ(qv::test::readBytes(keyFile()), key);
    EXPECT_EQ(mode(keyFile()), 0644);
    EXPECT_FALSE(QFileInfo::exists(usersFile()));

    ASSERT_EQ(::chmod(QFile::encodeName(keyFile()).constData(), 0600), 0);
    env.remove(QStringLiteral("QVLUMORA_WRITE_USERS"));
    const Result made = run({QStringLiteral("--folder"), folder(), QStringLiteral("boss")}, "Abc-123\nAbc-123\n");
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    EXPECT_EQ(qv::test::readBytes(keyFile()), key);
    // Deciphered with the installation's key by the command-line tool.
    EXPECT_TRUE(qv::test::opensslDecrypt(usersFile()).startsWith("0\nboss:$pbkdf2-sha256$"));
}

// users_key_file of the configuration names the key file: it is made there, where the
// programs read it, and nothing is put beside the users file.
TEST_F(FirstAdmin, TheConfiguredKeyFileIsMadeWhereTheProgramsReadIt)
{
    const QString resources = scratch.filePath(QStringLiteral("resources"));
    const QString key = scratch.filePath(QStringLiteral("site/users-site.key"));
    QDir().mkpath(resources + QStringLiteral("/etc/config"));
    QDir().mkpath(QFileInfo(key).path());
    qv::test::writeBytes(resources + QStringLiteral("/etc/config/qvmain.xml"),
                         QStringLiteral("<configuration><main><users_key_file>%1</users_key_file></main>"
                                        "</configuration>")
                             .arg(key)
                             .toUtf8());
    env.insert(QStringLiteral("VOVOVUVU_VIVO"), resources);
    const Result made = run({}, "Abc-123\nAbc-123\n");
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    EXPECT_EQ(mode(key), 0600);
    EXPECT_FALSE(QFileInfo::exists(keyFile()));

    EXPECT_EQ(logIn(QStringLiteral("admin"), QStringLiteral("Abc-123"), key),
              std::vector<qv::RoleType> {qv::ROLE_ADMIN});
}

// Reads from a terminal until `marker` has come, or 20 s passed.
bool readUntil(int fd, const QByteArray& marker, QByteArray& seen)
{
    while (!seen.contains(marker)) {
        pollfd p {fd, POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0)
            return false;
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n <= 0)
            return false;
        seen.append(buffer, int(n));
    }
    return true;
}

// On a terminal both prompts come, and the typed password is never echoed.
TEST_F(FirstAdmin, OnATerminalThePasswordIsAskedTwiceWithoutEcho)
{
    QByteArrayList environment;
    for (const QString& entry : env.toStringList())
        environment << QFile::encodeName(entry);
    std::vector<char*> envp;
    for (QByteArray& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const QByteArray program = QFile::encodeName(QStringLiteral(QV_FIRSTADMIN));

    int terminal = -1;
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execle(program.constData(), "firstadmin", "chief", static_cast<char*>(nullptr), envp.data());
        ::_exit(127);
    }
    QByteArray seen;
    const bool asked = readUntil(terminal, "Password", seen);
    const QByteArray line = kPassword + "\n";
    if (asked) {
        EXPECT_EQ(::write(terminal, line.constData(), line.size()), line.size());
    }
    const bool askedAgain = asked && readUntil(terminal, "again", seen);
    if (askedAgain) {
        EXPECT_EQ(::write(terminal, line.constData(), line.size()), line.size());
    }
    // The rest, up to the end of the program.
    for (;;) {
        pollfd p {terminal, POLLIN, 0};
        char buffer[256];
        ssize_t n = 0;
        if (::poll(&p, 1, 30000) <= 0 || (n = ::read(terminal, buffer, sizeof(buffer))) <= 0)
            break;
        seen.append(buffer, int(n));
    }
    ::close(terminal);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(asked && askedAgain) << seen.toStdString();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen.toStdString();
    EXPECT_FALSE(seen.contains(kPassword)) << seen.toStdString();
    EXPECT_TRUE(seen.contains("Made ")) << seen.toStdString();
    EXPECT_EQ(logIn(QStringLiteral("chief"), QString::fromLatin1(kPassword)),
              std::vector<qv::RoleType> {qv::ROLE_ADMIN});
}

} // namespace
