// The command run as a subprocess on scratch folders; what it made is read back and used
// with the users library, as the programs would.
#include <libsettings/configmgr.h>
#include <libuseraccess/encryptedfile.h>
#include <libuseraccess/loginform.h>
#include <libuseraccess/user.h>
#include <libuseraccess/useraccess.h>
#include <libuseraccess/usermgmtexception.h>

#include <changingcalls.h>
#include <exfatfolder.h>
#include <otheruser.h>
#include <qstringprint.h>
#include <saferecord.h>
#include <scripteddialogs.h>
#include <syscallrefusals.h>
#include <testenv.h>
#include <usersfixture.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <linux/capability.h>
#include <map>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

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

    // The programs' configuration from now on names `key` as the users key file.
    void configureKeyFile(const QString& key)
    {
        const QString resources = scratch.filePath(QStringLiteral("resources"));
        QDir().mkpath(resources + QStringLiteral("/etc/config"));
        qv::test::writeBytes(resources + QStringLiteral("/etc/config/qvmain.xml"),
                             QStringLiteral("<configuration><main><users_key_file>%1</users_key_file></main>"
                                            "</configuration>")
                                 .arg(key)
                                 .toUtf8());
        env.insert(QStringLiteral("VOVOVUVU_VIVO"), resources);
    }

    Result run(const QStringList& args, const QByteArray& input, int waitMs = 60000)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QV_FIRSTADMIN), args);
        Result r;
        if (!p.waitForStarted(10000))
            return r;
        p.write(input);
        p.closeWriteChannel();
        if (!p.waitForFinished(waitMs) || p.exitStatus() != QProcess::NormalExit)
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
        return logInAt(folder(), login, password, keyPath);
    }
    std::vector<qv::RoleType> logInAt(const QString& usersFolder, const QString& login, const QString& password,
                                      const QString& keyPath = QString())
    {
        ScopedEnv users("QVLUMORA_WRITE_USERS", usersFolder);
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
    const QString key = scratch.filePath(QStringLiteral("site/users-site.key"));
    QDir().mkpath(QFileInfo(key).path());
    configureKeyFile(key);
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

// True once the process `pid` is in the system call `number` on the descriptor `fd` (one
// that waits: a read of input not given yet, a write to held output), within `ms`.
bool inSyscall(pid_t pid, long number, int fd, int ms)
{
    const QString path = QStringLiteral("/proc/%1/syscall").arg(pid);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> fields = f.readAll().simplified().split(' ');
            bool ok = false;
            if (fields.size() > 1 && fields[0].toLong() == number && fields[1].toLong(&ok, 16) == fd && ok)
                return true;
        }
        const struct timespec pause = {0, 5 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    return false;
}

// Runs at once on one folder without a key file: one makes the users file, the others
// refuse and leave nothing, and the file deciphers with the one key file on disk.
TEST_F(FirstAdmin, RunsAtOnceMakeOneAdministratorUnderTheKeyOnDisk)
{
    constexpr int kRounds = 3;
    constexpr int kRuns = 8;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const QString roundFolder = scratch.filePath(QStringLiteral("round%1").arg(round));
        env.insert(QStringLiteral("QVLUMORA_WRITE_USERS"), roundFolder);
        std::vector<std::unique_ptr<QProcess>> runs;
        for (int i = 0; i < kRuns; ++i) {
            runs.push_back(std::make_unique<QProcess>());
            runs.back()->setProcessEnvironment(env);
            runs.back()->start(QStringLiteral(QV_FIRSTADMIN), {QStringLiteral("chief%1").arg(i)});
        }
        // The passwords go to all at once, once every run waits for them.
        for (auto& p : runs) {
            ASSERT_TRUE(p->waitForStarted(30000));
            EXPECT_TRUE(inSyscall(pid_t(p->processId()), SYS_read, STDIN_FILENO, 30000));
        }
        for (auto& p : runs)
            p->write(kPassword + "\n" + kPassword + "\n");
        for (auto& p : runs) {
            EXPECT_TRUE(p->waitForBytesWritten(30000));
            p->closeWriteChannel();
        }
        QStringList winners;
        for (int i = 0; i < kRuns; ++i) {
            QProcess& p = *runs[std::size_t(i)];
            ASSERT_TRUE(p.waitForFinished(120000)) << "run " << i;
            const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
            const QString err = QString::fromLocal8Bit(p.readAllStandardError());
            if (p.exitCode() == 0) {
                EXPECT_TRUE(out.contains(QStringLiteral("Made "))) << out.toStdString();
                winners << QStringLiteral("chief%1").arg(i);
            } else {
                EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
                EXPECT_TRUE(err.contains(QStringLiteral("already exists"))) << err.toStdString();
                EXPECT_FALSE(out.contains(QStringLiteral("Made "))) << out.toStdString();
            }
        }
        ASSERT_EQ(winners.size(), 1) << winners.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(QDir(roundFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  (QStringList {QStringLiteral("users.enc"), QStringLiteral("users.key")}));
        ScopedEnv users("QVLUMORA_WRITE_USERS", roundFolder);
        QByteArray plain;
        EXPECT_NO_THROW(qv::EncryptedFile::read(roundFolder + QStringLiteral("/users.enc"), plain));
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^0\\n%1:\\$pbkdf2-sha256\\$[^:\\n]+:admin\\n$").arg(winners[0]))
                        .match(QString::fromLatin1(plain))
                        .hasMatch())
            << plain.toStdString();
    }
}

// A key file that is not a regular file is refused at once with a clear message, and stays.
TEST_F(FirstAdmin, AKeyFileThatIsNotARegularFileIsRefusedWithoutWaiting)
{
    const struct
    {
        const char* name;
        std::function<bool(const QString&)> make;
        mode_t kind;
    } cases[] = {
        {"FIFO", [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }, S_IFIFO},
        {"folder", [](const QString& path) { return QDir().mkdir(path); }, S_IFDIR},
        {"link to a device", [](const QString& path) { return QFile::link(QStringLiteral("/dev/null"), path); },
         S_IFCHR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder()));
        ASSERT_TRUE(c.make(keyFile()));
        QElapsedTimer took;
        took.start();
        const Result r = run({QStringLiteral("chief")}, kPassword + "\n" + kPassword + "\n", 30000);
        EXPECT_EQ(r.code, 1) << "ended after " << took.elapsed() << " ms: " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("Users key file %1 is not a regular file.").arg(keyFile())))
            << r.err.toStdString();
        EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList {QStringLiteral("users.key")});
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(keyFile()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.kind);
    }
}

// What the folder holds, hidden entries included.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden);
}

// A configuration whose users_key_file names the users file itself, however spelled, is
// refused before anything is made: no folder, no key, no users file.
TEST_F(FirstAdmin, AKeyFileThatIsTheUsersFileIsRefusedBeforeAnythingIsMade)
{
    // A link to the users folder (to nothing yet), and one whose ".." is the users folder
    // only on disk ("jump" leads into it; spelled, "jump/.." is "hop").
    ASSERT_TRUE(QFile::link(folder(), scratch.filePath(QStringLiteral("alias"))));
    QDir().mkpath(scratch.filePath(QStringLiteral("hop")));
    ASSERT_TRUE(QFile::link(folder() + QStringLiteral("/sub"), scratch.filePath(QStringLiteral("hop/jump"))));
    ASSERT_TRUE(QFile::link(usersFile(), scratch.filePath(QStringLiteral("site.key"))));
    const struct
    {
        const char* name;
        QString key;
        bool folderMade; // the users folder (with "sub") exists before the run
    } cases[] = {
        {"the same path", usersFile(), false},
        {"spelled with ..", folder() + QStringLiteral("/../users/./users.enc"), false},
        {"through a link to the folder", scratch.filePath(QStringLiteral("alias/users.enc")), false},
        {"a link to the users file", scratch.filePath(QStringLiteral("site.key")), false},
        {"a link's .. on disk", scratch.filePath(QStringLiteral("hop/jump/../users.enc")), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder()).removeRecursively();
        if (c.folderMade) {
            ASSERT_TRUE(QDir().mkpath(folder() + QStringLiteral("/sub")));
        }
        configureKeyFile(c.key);
        const QStringList before = entriesOf(scratch.path());
        const Result r = run({QStringLiteral("chief")}, kPassword + "\n" + kPassword + "\n");
        EXPECT_EQ(r.code, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("Users key file %1 is the users file %2 itself: it must be another "
                                                  "file. (EF_KEY)")
                                       .arg(c.key, usersFile())))
            << r.err.toStdString();
        EXPECT_EQ(entriesOf(scratch.path()), before);
        EXPECT_EQ(entriesOf(folder()), c.folderMade ? QStringList {QStringLiteral("sub")} : QStringList());
    }
}

// On a folder that takes no hard links (exFAT here) the key file and the users file are
// made, the administrator logs in, and an existing users file is still never replaced.
TEST_F(FirstAdmin, WhereTheFolderTakesNoHardLinksTheFilesAreMadeAndTheAdministratorLogsIn)
{
    qv::test::ExfatFolder exfat(folder());
    if (!exfat.mounted())
        GTEST_SKIP() << "no exFAT folder can be mounted here: " << exfat.why().toStdString();
    const Result made = run({QStringLiteral("chief")}, kPassword + "\n" + kPassword + "\n");
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    EXPECT_EQ(entriesOf(folder()), (QStringList {QStringLiteral("users.enc"), QStringLiteral("users.key")}));
    EXPECT_EQ(logIn(QStringLiteral("chief"), QString::fromLatin1(kPassword)),
              std::vector<qv::RoleType> {qv::ROLE_ADMIN});

    const QByteArray usersBytes = qv::test::readBytes(usersFile());
    const QByteArray key = qv::test::readBytes(keyFile());
    const Result again = run({QStringLiteral("boss")}, "Other-1\nOther-1\n");
    EXPECT_EQ(again.code, 1);
    EXPECT_TRUE(again.err.contains(QStringLiteral("already exists"))) << again.err.toStdString();
    EXPECT_EQ(qv::test::readBytes(usersFile()), usersBytes);

    // With the installation's key already there.
    ASSERT_TRUE(QFile::remove(usersFile()));
    const Result withKey = run({QStringLiteral("boss")}, "Other-1\nOther-1\n");
    ASSERT_EQ(withKey.code, 0) << withKey.err.toStdString();
    EXPECT_EQ(qv::test::readBytes(keyFile()), key);
    EXPECT_EQ(logIn(QStringLiteral("boss"), QStringLiteral("Other-1")), std::vector<qv::RoleType> {qv::ROLE_ADMIN});
    EXPECT_EQ(entriesOf(folder()), (QStringList {QStringLiteral("users.enc"), QStringLiteral("users.key")}));
}

// What a traced run meets besides its folder.
struct RunSetup
{
    qv::test::Refusals refused; // calls refused to it
    bool noProc = false;        // /proc is empty, as in a container without it
    bool noOverride = false;    // root's overriding capabilities are gone: it meets file modes as any user
};

// Runs the command under ptrace with `input` as its standard input and its standard error
// in `errFile`. Once it has locked the users folder (its first flock; where it takes no lock,
// once it reads its input), it is killed
// (SIGKILL) as it enters its `killAt`-th call that may change a file (0 first), so that the
// call is not made; with killAt < 0 it runs to its end. A run still going after 120 s is
// killed and reported; `stopAt`, when given, is called instead of killing it there, with the
// run stopped in that call (the run goes on once it returns). The run's `changes` are those
// made once it held the folder's lock.
qv::test::TracedRun runTraced(const QStringList& command, const QProcessEnvironment& environment,
                              const QString& inputFile, const QString& errFile, int killAt, const RunSetup& setup,
                              const std::function<void(pid_t)>& stopAt = nullptr)
{
    const std::vector<sock_filter> program = qv::test::refusalProgram(setup.refused);
    QByteArrayList args;
    for (const QString& a : command)
        args << QFile::encodeName(a);
    QByteArrayList envs;
    for (const QString& e : environment.toStringList())
        envs << QFile::encodeName(e);
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (QByteArray& e : envs)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const int in = ::open(QFile::encodeName(inputFile).constData(), O_RDONLY | O_CLOEXEC);
    const int err = ::open(QFile::encodeName(errFile).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    qv::test::TracedRun t;
    if (in >= 0 && err >= 0 && null >= 0) {
        qv::test::TraceSetup trace;
        trace.seconds = 120;
        trace.before = [&] {
            if (setup.noProc && !qv::test::hideProc())
                return false;
            if (setup.noOverride) {
                for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
                    if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0)
                        return false;
            }
            if (::dup2(in, STDIN_FILENO) < 0 || ::dup2(null, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0)
                ::_exit(126);
            return true;
        };
        bool armed = false;
        int changes = 0;
        t = qv::test::traceCalls(
            [&] {
                if (!qv::test::applyRefusals(program))
                    ::_exit(126);
                ::execve(argv[0], argv.data(), envp.data());
                ::_exit(127);
                return false;
            },
            [&](const qv::test::TracedCall& call) {
                // Once it holds the folder's lock, or where the folder cannot be locked, once
                // it reads the password.
                if (call.number == SYS_flock || (call.number == SYS_read && call.args[0] == STDIN_FILENO))
                    armed = true;
                if (!armed || !qv::test::changesFiles(call) || changes++ != killAt)
                    return qv::test::AtCall::Go;
                if (!stopAt)
                    return qv::test::AtCall::Kill;
                stopAt(call.thread);
                return qv::test::AtCall::Go;
            },
            trace);
        t.changes = changes;
        if (t.code == 125 && !t.failure.isEmpty())
            t.failure = QStringLiteral("no mount namespace or capability bounding set here");
    } else {
        t.failure = QStringLiteral("cannot start the command");
    }
    for (int fd : {in, err, null})
        if (fd >= 0)
            ::close(fd);
    return t;
}

// The folder kinds a killed run is tried on.
enum class FolderKind
{
    Unnamed,        // this machine's file system: unnamed temporaries (O_TMPFILE) linked into place
    Named,          // one without O_TMPFILE: named temporaries linked into place
    NoLinks,        // exFAT: no hard links, the names made exclusively
    UnnamedNoLinks, // unnamed files but no hard links: the names made exclusively
    Vfat,           // vfat through FUSE: no links, no O_TMPFILE, no modes
    NoProc,         // unnamed files that cannot be linked: no /proc and a kernel before 6.10
    Unreadable,     // a folder of mode 0300 (write and search, no read), run without root's override
};

void PrintTo(FolderKind kind, std::ostream* os)
{
    const char* const names[] = {"UnnamedTemporaries", "NamedTemporaries",    "NoHardLinks", "UnnamedTemporariesNoHardLinks",
                                 "Vfat",               "UnnamedWithoutProc", "Unreadable"};
    *os << names[int(kind)];
}

class FirstAdminKilled : public FirstAdmin, public ::testing::WithParamInterface<FolderKind>
{};

// Whether `bytes` look like a key file's content (the key in clear).
bool holdsAKey(const QByteArray& bytes)
{
    return QRegularExpression(QStringLiteral("^[0-9a-f]{32}\\n[0-9a-f]{16}\\n$")).match(QString::fromLatin1(bytes)).hasMatch();
}

// A run killed at any call that may change a file, once it holds the folder's lock, never
// leaves the key under another name than the key file's, nor a part of a key or users file
// that the next run would take for whole. What it leaves, by folder kind: nothing where
// unnamed temporaries are linked; elsewhere what the next run removes, an empty record of
// its own, or at one step per file an empty file at the name, which the next run refuses
// saying so (and makes the files once it is removed). The next administrator logs in.
TEST_P(FirstAdminKilled, AtAnyStepLeavesNoTemporaryAndTheNextRunMakesTheFiles)
{
    const FolderKind kind = GetParam();
    std::unique_ptr<qv::test::ExfatFolder> exfat;
    std::unique_ptr<qv::test::VfatFolder> vfat;
    if (kind == FolderKind::NoLinks) {
        exfat = std::make_unique<qv::test::ExfatFolder>(folder());
        if (!exfat->mounted())
            GTEST_SKIP() << "no exFAT folder can be mounted here: " << exfat->why().toStdString();
    }
    if (kind == FolderKind::Vfat) {
        vfat = std::make_unique<qv::test::VfatFolder>(folder());
        if (!vfat->mounted())
            GTEST_SKIP() << "no vfat folder can be mounted here: " << vfat->why().toStdString();
    }
    ASSERT_TRUE(QDir().mkpath(folder()));
    RunSetup setup;
    setup.refused.unnamedFiles = kind == FolderKind::Named;
    setup.refused.links = kind == FolderKind::UnnamedNoLinks;
    setup.refused.emptyPathLinks = kind == FolderKind::NoProc;
    setup.noProc = kind == FolderKind::NoProc;
    setup.noOverride = kind == FolderKind::Unreadable;
    if (kind == FolderKind::Unreadable) {
        ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0300), 0);
    }
    // Without /proc the loader cannot resolve the program's $ORIGIN to its libraries.
    if (setup.noProc)
        env.insert(QStringLiteral("LD_LIBRARY_PATH"),
                   QFileInfo(QStringLiteral(QV_FIRSTADMIN)).absolutePath() + QStringLiteral("/../sharedlib"));
    const QString input = scratch.filePath(QStringLiteral("input"));
    const QString err = scratch.filePath(QStringLiteral("err"));
    qv::test::writeBytes(input, kPassword + "\n" + kPassword + "\n");
    const QStringList command {QStringLiteral(QV_FIRSTADMIN), QStringLiteral("chief")};
    const QStringList whole {QStringLiteral("users.enc"), QStringLiteral("users.key")};
    const auto clear = [&] {
        for (const QString& name : entriesOf(folder()))
            QFile::remove(folder() + QLatin1Char('/') + name);
    };
    // Hidden empty files of its own kind that a kill may leave as it makes a record.
    const auto emptyRecords = [&] {
        QStringList records;
        for (const QString& name : entriesOf(folder()))
            if (name.startsWith(QLatin1String(".users.")) && name.endsWith(QLatin1String(".making")) &&
                QFileInfo(folder() + QLatin1Char('/') + name).size() == 0)
                records << name;
        return records;
    };

    const qv::test::TracedRun full = runTraced(command, env, input, err, -1, setup);
    if (!full.failure.isEmpty())
        GTEST_SKIP() << "the command cannot be traced here: " << full.failure.toStdString();
    ASSERT_EQ(full.code, 0) << qv::test::readBytes(err).toStdString();
    ASSERT_GT(full.changes, 5);
    int leftNothing = 0;
    int leftRemoved = 0;
    int leftEmptyRecord = 0;
    int leftEmptyFile = 0;
    for (int at = 0; at < full.changes; ++at) {
        SCOPED_TRACE(at);
        clear();
        const qv::test::TracedRun killed = runTraced(command, env, input, err, at, setup);
        ASSERT_TRUE(killed.failure.isEmpty()) << killed.failure.toStdString();
        ASSERT_TRUE(killed.killed);
        const QStringList left = entriesOf(folder());
        for (const QString& name : left) {
            const QString path = folder() + QLatin1Char('/') + name;
            if (kind == FolderKind::Unnamed || kind == FolderKind::Unreadable) {
                EXPECT_TRUE(whole.contains(name)) << name.toStdString() << " left by the killed run";
            }
            if (name != QLatin1String("users.key")) {
                EXPECT_FALSE(holdsAKey(qv::test::readBytes(path))) << "the key left as " << name.toStdString();
            }
        }
        QString emptyFile;
        for (const QString& name : whole)
            if (left.contains(name) && QFileInfo(folder() + QLatin1Char('/') + name).size() == 0)
                emptyFile = name;
        const bool usersMade = left.contains(QStringLiteral("users.enc")) && emptyFile != QLatin1String("users.enc");
        const bool hidden = std::any_of(left.begin(), left.end(), [](const QString& n) { return n.startsWith('.'); });

        qv::test::TracedRun next = runTraced(command, env, input, err, -1, setup);
        QString said = QString::fromLocal8Bit(qv::test::readBytes(err));
        ASSERT_TRUE(next.failure.isEmpty()) << next.failure.toStdString();
        if (!emptyFile.isEmpty() && next.code == 1) {
            // Not proven a part of a killed run: kept, and the next run says what to do.
            ++leftEmptyFile;
            EXPECT_TRUE(said.contains(QStringLiteral("%1 is empty").arg(folder() + QLatin1Char('/') + emptyFile)) &&
                        said.contains(QStringLiteral("emove it")))
                << said.toStdString();
            ASSERT_TRUE(QFile::remove(folder() + QLatin1Char('/') + emptyFile));
            next = runTraced(command, env, input, err, -1, setup);
            said = QString::fromLocal8Bit(qv::test::readBytes(err));
            EXPECT_EQ(next.code, 0) << said.toStdString();
        } else if (usersMade && next.code == 1) {
            // A users file the killed run finished before its end is kept, whole.
            EXPECT_TRUE(said.contains(QStringLiteral("already exists"))) << said.toStdString();
        } else {
            EXPECT_EQ(next.code, 0) << said.toStdString();
        }
        const QStringList records = emptyRecords();
        if (!records.isEmpty())
            ++leftEmptyRecord;
        else if (hidden || (!emptyFile.isEmpty() && next.code == 0))
            ++leftRemoved;
        else if (emptyFile.isEmpty())
            ++leftNothing;
        EXPECT_EQ(entriesOf(folder()), records + whole);
        if (kind == FolderKind::Unnamed || kind == FolderKind::Unreadable) {
            EXPECT_TRUE(records.isEmpty());
        }
        ScopedEnv users("QVLUMORA_WRITE_USERS", folder());
        QByteArray plain;
        EXPECT_NO_THROW(qv::EncryptedFile::read(usersFile(), plain));
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^0\\nchief:\\$pbkdf2-sha256\\$[^:\\n]+:admin\\n$"))
                        .match(QString::fromLatin1(plain))
                        .hasMatch())
            << plain.toStdString();
    }
    clear();
    ::chmod(QFile::encodeName(folder()).constData(), 0700);
    const std::string figures = std::to_string(full.changes) + " kills: " + std::to_string(leftNothing) +
                                " left nothing but whole files, " + std::to_string(leftRemoved) +
                                " left what the next run removed, " + std::to_string(leftEmptyRecord) +
                                " an empty record, " + std::to_string(leftEmptyFile) + " an empty file at its name";
    RecordProperty("left", figures);
    std::printf("%s\n", figures.c_str());
}

INSTANTIATE_TEST_SUITE_P(Folders, FirstAdminKilled,
                         ::testing::Values(FolderKind::Unnamed, FolderKind::Named, FolderKind::NoLinks,
                                           FolderKind::UnnamedNoLinks, FolderKind::Vfat, FolderKind::NoProc,
                                           FolderKind::Unreadable),
                         [](const ::testing::TestParamInfo<FolderKind>& info) {
                             return ::testing::PrintToString(info.param);
                         });

// Two users folders share one key folder (users_key_file): while a first run is making the
// key at its name (its folder has no unnamed files), a second run, in the same PID namespace
// or in one of its own (a container), waits for it instead of calling the key in the making
// malformed or removing the first run's files; both users files then log in with the one key.
TEST_F(FirstAdmin, RunsSharingAKeyFolderWaitForTheKeyInTheMaking)
{
    const QString site = scratch.filePath(QStringLiteral("site"));
    const QString key = site + QStringLiteral("/users.key");
    const QString second = scratch.filePath(QStringLiteral("second"));
    configureKeyFile(key);
    const QString input = scratch.filePath(QStringLiteral("input"));
    const QString err = scratch.filePath(QStringLiteral("err"));
    qv::test::writeBytes(input, kPassword + "\n" + kPassword + "\n");
    const QStringList command {QStringLiteral(QV_FIRSTADMIN), QStringLiteral("chief")};
    RunSetup setup;
    setup.refused.unnamedFiles = true;
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    const bool namespaces =
        !unshare.isEmpty() &&
        QProcess::execute(unshare, {QStringLiteral("--pid"), QStringLiteral("--fork"), QStringLiteral("true")}) == 0;
    for (const bool ownNamespace : {false, true}) {
        SCOPED_TRACE(ownNamespace ? "a PID namespace of its own" : "the same PID namespace");
        if (ownNamespace && !namespaces)
            GTEST_SKIP() << "no PID namespace can be made here (unshare --pid --fork): the run in one of its own "
                            "is not tried";
        std::unique_ptr<QProcess> other;
        QByteArray said;
        QStringList during;
        QStringList before;
        // The first run is stopped at each call that changes a file, in turn, until one finds
        // its key made at its name and still empty.
        for (int at = 0; !other && at < 60; ++at) {
            for (const QString& dir : {folder(), site, second})
                QDir(dir).removeRecursively();
            QDir().mkpath(folder());
            QDir().mkpath(site);
            const qv::test::TracedRun first = runTraced(command, env, input, err, at, setup, [&](pid_t) {
                if (!QFileInfo::exists(key) || QFileInfo(key).size() != 0)
                    return;
                before = entriesOf(site);
                QProcessEnvironment otherEnv = env;
                otherEnv.insert(QStringLiteral("QVLUMORA_WRITE_USERS"), second);
                other = std::make_unique<QProcess>();
                other->setProcessEnvironment(otherEnv);
                if (ownNamespace)
                    other->start(unshare, {QStringLiteral("--pid"), QStringLiteral("--fork"),
                                           QStringLiteral(QV_FIRSTADMIN), QStringLiteral("boss")});
                else
                    other->start(QStringLiteral(QV_FIRSTADMIN), {QStringLiteral("boss")});
                if (!other->waitForStarted(10000))
                    return;
                other->write("Other-1\nOther-1\n");
                other->closeWriteChannel();
                QElapsedTimer waited;
                waited.start();
                while (!said.contains("waiting for it") && other->state() == QProcess::Running &&
                       waited.elapsed() < 30000) {
                    other->waitForReadyRead(500);
                    said += other->readAllStandardError();
                }
                during = entriesOf(site);
            });
            ASSERT_TRUE(first.failure.isEmpty()) << first.failure.toStdString();
            if (!other)
                continue;
            EXPECT_EQ(first.code, 0) << qv::test::readBytes(err).toStdString();
        }
        ASSERT_TRUE(other) << "the key was never met in the making";
        EXPECT_TRUE(said.contains("waiting for it")) << said.toStdString();
        EXPECT_EQ(during, before) << "the key's folder changed while its maker was stopped";
        ASSERT_TRUE(other->waitForFinished(60000));
        said += other->readAllStandardError();
        EXPECT_EQ(other->exitCode(), 0) << said.toStdString();
        EXPECT_EQ(entriesOf(site), QStringList {QStringLiteral("users.key")});
        EXPECT_EQ(logIn(QStringLiteral("chief"), QString::fromLatin1(kPassword), key),
                  std::vector<qv::RoleType> {qv::ROLE_ADMIN});
        EXPECT_EQ(logInAt(second, QStringLiteral("boss"), QStringLiteral("Other-1"), key),
                  std::vector<qv::RoleType> {qv::ROLE_ADMIN});
    }
}

// On a folder that ignores letter case (exFAT), a users_key_file named as the users file in
// other letters is the users file: refused before the key is written, and nothing is left.
TEST_F(FirstAdmin, AKeyFileThatIsTheUsersFileInOtherLettersIsRefused)
{
    qv::test::ExfatFolder exfat(folder());
    if (!exfat.mounted())
        GTEST_SKIP() << "no exFAT folder can be mounted here: " << exfat.why().toStdString();
    const QString key = folder() + QStringLiteral("/USERS.ENC");
    configureKeyFile(key);
    const Result r = run({QStringLiteral("chief")}, kPassword + "\n" + kPassword + "\n");
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(
        QStringLiteral("Users key file %1 is the users file %2 itself: it must be another file. (EF_KEY)").arg(key, usersFile())))
        << r.err.toStdString();
    EXPECT_EQ(entriesOf(folder()), QStringList());
}

// In a users folder others may write into (mode 1777), another user writes records in the
// clean-up's format naming the users file or the key as made by a run of theirs (times
// copied from stat, a content longer than the file), or the administrator's backup as their
// temporary: the next run removes none of them, says that it left the record and why, and
// refuses as the users file exists; every file stays byte for byte and the administrator
// still logs in.
TEST_F(FirstAdmin, RecordsAnotherUserWroteInASharedUsersFolderRemoveNothing)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 01777), 0);
    const Result made = run({QStringLiteral("chief")}, kPassword + "\n" + kPassword + "\n");
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    const QString backup = folder() + QStringLiteral("/.users.enc.backup");
    ASSERT_TRUE(QFile::copy(usersFile(), backup));
    const std::map<QString, QByteArray> files {{usersFile(), qv::test::readBytes(usersFile())},
                                               {keyFile(), qv::test::readBytes(keyFile())},
                                               {backup, qv::test::readBytes(backup)}};
    const struct
    {
        const char* what;
        QByteArray name;
        QByteArray text;
    } cases[] = {
        {"the users file named as made", ".users.enc.00c0ffee00c0ffee.making",
         qv::test::recordHeadFor("users.enc") + qv::test::madeLineOf(usersFile()) + "content 99999\n"},
        {"the key named as made", ".users.key.00c0ffee00c0ffee.making",
         qv::test::recordHeadFor("users.key") + qv::test::madeLineOf(keyFile()) + "content 99999\n"},
        {"the backup named as the temporary", ".users.enc.00c0ffee00c0ffee.making",
         qv::test::recordHeadFor("users.enc") + "temporary .users.enc.backup\n"},
    };
    const int shared = ::open(QFile::encodeName(folder()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(shared, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const qv::test::OtherUserRun forged = qv::test::runAsOtherUser([&] {
            const int fd = ::openat(shared, c.name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            const bool written =
                fd >= 0 && ::write(fd, c.text.constData(), std::size_t(c.text.size())) == c.text.size();
            if (fd >= 0)
                ::close(fd);
            return written;
        });
        if (forged == qv::test::OtherUserRun::Refused) {
            ::close(shared);
            GTEST_SKIP() << "no process can become uid 1000 here (it needs root and that uid mapped)";
        }
        ASSERT_EQ(forged, qv::test::OtherUserRun::Succeeded);
        const QString record = folder() + QLatin1Char('/') + QString::fromLatin1(c.name);

        const Result again = run({QStringLiteral("boss")}, "Other-1\nOther-1\n");
        EXPECT_EQ(again.code, 1) << again.out.toStdString();
        EXPECT_TRUE(again.err.contains(
            QStringLiteral("firstadmin: %1 is not taken for a record of this user's runs (its owner is uid 1000, not "
                           "uid %2 that this run runs as): it and the files it names are left as they are.")
                .arg(record)
                .arg(::geteuid())))
            << again.err.toStdString();
        EXPECT_TRUE(again.err.contains(QStringLiteral("already exists; nothing was changed")))
            << again.err.toStdString();
        for (const auto& f : files)
            EXPECT_EQ(qv::test::readBytes(f.first), f.second) << f.first.toStdString();
        EXPECT_EQ(qv::test::readBytes(record), c.text);
        ASSERT_TRUE(QFile::remove(record));
    }
    ::close(shared);
    EXPECT_EQ(logIn(QStringLiteral("chief"), QString::fromLatin1(kPassword)),
              std::vector<qv::RoleType> {qv::ROLE_ADMIN});
}

// A program on a terminal of its own: the test types and reads what the user would see.
class Terminal
{
public:
    // `holdOutput`: the terminal's output is suspended before the program starts, so that
    // its first write waits until releaseOutput().
    Terminal(const QStringList& command, const QProcessEnvironment& environment, bool holdOutput = false)
    {
        for (const QString& a : command)
            _args << QFile::encodeName(a);
        for (const QString& e : environment.toStringList())
            _env << QFile::encodeName(e);
        std::vector<char*> argv;
        for (QByteArray& a : _args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (QByteArray& e : _env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        _pid = ::forkpty(&_fd, nullptr, nullptr, nullptr);
        if (_pid == 0) {
            if (holdOutput)
                ::tcflow(STDOUT_FILENO, TCOOFF);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
    }
    ~Terminal()
    {
        if (_fd >= 0)
            ::close(_fd);
        if (_pid > 0 && finish(5000) == -1)
            ADD_FAILURE() << "the program on the terminal had to be killed";
    }

    bool started() const { return _pid > 0; }
    bool releaseOutput() const
    {
        const char* name = ::ptsname(_fd);
        const int slave = name ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
        const bool ok = slave >= 0 && ::tcflow(slave, TCOON) == 0;
        if (slave >= 0)
            ::close(slave);
        return ok;
    }
    pid_t pid() const { return _pid; }
    bool type(const QByteArray& keys) const { return ::write(_fd, keys.constData(), keys.size()) == keys.size(); }
    // Echo of the terminal as the program left it (the master reads the pair's settings).
    bool echoOn() const
    {
        struct termios t;
        return ::tcgetattr(_fd, &t) == 0 && (t.c_lflag & ECHO) != 0;
    }
    // Reads until `marker` has been seen `times` times in all, or `ms` passed.
    bool readUntil(const QByteArray& marker, int times = 1, int ms = 20000)
    {
        QElapsedTimer t;
        t.start();
        while (seen.count(marker) < times) {
            const qint64 left = ms - t.elapsed();
            pollfd p {_fd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, int(left)) <= 0)
                return false;
            char buffer[256];
            const ssize_t n = ::read(_fd, buffer, sizeof(buffer));
            if (n <= 0)
                return false;
            seen.append(buffer, int(n));
        }
        return true;
    }
    // True once the program is in a write(2) to `fd` (one that waits on held output).
    bool waitForWriteTo(int fd, int ms) const { return inSyscall(_pid, SYS_write, fd, ms); }
    // The exit status once the program ended within `ms`; else it is killed and -1.
    int finish(int ms)
    {
        QElapsedTimer t;
        t.start();
        int status = 0;
        for (;;) {
            const pid_t done = ::waitpid(_pid, &status, WNOHANG);
            if (done == _pid) {
                _pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (done < 0 && errno != EINTR) {
                _pid = -1;
                return -1;
            }
            if (t.elapsed() > ms) {
                ::kill(_pid, SIGKILL);
                ::waitpid(_pid, &status, 0);
                _pid = -1;
                return -1;
            }
            const struct timespec pause = {0, 10 * 1000 * 1000};
            ::nanosleep(&pause, nullptr);
        }
    }

    QByteArray seen;

private:
    QByteArrayList _args;
    QByteArrayList _env;
    pid_t _pid = -1;
    int _fd = -1;
};

// Echo is already off when the prompt is written: a password typed as soon as the prompt
// shows is never echoed. The prompt's write is held until echo was looked at.
TEST_F(FirstAdmin, EchoIsOffBeforeThePromptIsShown)
{
    Terminal terminal({QStringLiteral(QV_FIRSTADMIN), QStringLiteral("chief")}, env, true);
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.waitForWriteTo(STDERR_FILENO, 30000)) << "no prompt written";
    EXPECT_FALSE(terminal.echoOn()) << "echo on while the prompt is written";
    ASSERT_TRUE(terminal.releaseOutput());
    const QByteArray line = kPassword + "\n";
    ASSERT_TRUE(terminal.readUntil("Password of the administrator: ")) << terminal.seen.toStdString();
    EXPECT_TRUE(terminal.type(line));
    ASSERT_TRUE(terminal.readUntil("again")) << terminal.seen.toStdString();
    EXPECT_TRUE(terminal.type(line));
    EXPECT_TRUE(terminal.readUntil("Made ")) << terminal.seen.toStdString();
    EXPECT_EQ(terminal.finish(30000), 0);
    EXPECT_FALSE(terminal.seen.contains(kPassword)) << terminal.seen.toStdString();
}

// Ctrl-Z at the prompt, then fg, from a shell with job control: the terminal is left sane
// while the program is stopped, and once it continues the prompt comes again with echo off.
TEST_F(FirstAdmin, AfterCtrlZAndFgThePasswordIsStillNotEchoed)
{
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("bash"));
    ASSERT_FALSE(shell.isEmpty()) << "bash is needed for a shell with job control";
    QProcessEnvironment shellEnv = env;
    shellEnv.insert(QStringLiteral("PS1"), QStringLiteral("shell$ "));
    shellEnv.insert(QStringLiteral("TERM"), QStringLiteral("dumb"));
    Terminal terminal({shell, QStringLiteral("--norc"), QStringLiteral("--noprofile"), QStringLiteral("--noediting"),
                       QStringLiteral("-i")},
                      shellEnv);
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.readUntil("shell$ ")) << terminal.seen.toStdString();
    const QByteArray prompt = "Password of the administrator: ";
    terminal.type("'" + QFile::encodeName(QStringLiteral(QV_FIRSTADMIN)) + "' chief\n");
    ASSERT_TRUE(terminal.readUntil(prompt)) << terminal.seen.toStdString();
    EXPECT_FALSE(terminal.echoOn());

    terminal.type("\x1a"); // Ctrl-Z
    ASSERT_TRUE(terminal.readUntil("Stopped")) << terminal.seen.toStdString();
    EXPECT_TRUE(terminal.readUntil("shell$ ", 2)) << terminal.seen.toStdString();
    EXPECT_TRUE(terminal.echoOn()) << "the terminal is left without echo while stopped";
    terminal.type("fg\n");
    EXPECT_TRUE(terminal.readUntil(prompt, 2)) << "prompt not shown again: " << terminal.seen.toStdString();
    EXPECT_FALSE(terminal.echoOn());

    const QByteArray line = kPassword + "\n";
    terminal.type(line);
    ASSERT_TRUE(terminal.readUntil("again")) << terminal.seen.toStdString();
    terminal.type(line);
    EXPECT_TRUE(terminal.readUntil("Made ")) << terminal.seen.toStdString();
    EXPECT_TRUE(terminal.readUntil("shell$ ", 3)) << terminal.seen.toStdString();
    terminal.type("exit\n");
    EXPECT_EQ(terminal.finish(30000), 0) << terminal.seen.toStdString();
    EXPECT_FALSE(terminal.seen.contains(kPassword)) << terminal.seen.toStdString();
    EXPECT_EQ(logIn(QStringLiteral("chief"), QString::fromLatin1(kPassword)),
              std::vector<qv::RoleType> {qv::ROLE_ADMIN});
}

} // namespace
