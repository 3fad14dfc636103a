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
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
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
