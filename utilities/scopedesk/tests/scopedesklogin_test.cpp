// The program on a desktop of its own (xvfb-run with a window manager), driven by real
// keys: a user of the users file logs in through the Users menu, then the program is
// ended. Boxes wait for a click here, as they do for a user.
#include <libuseraccess/passfile.h>
#include <libuseraccess/passwordhash.h>

#include "deskprogram.h"

#include <testenv.h>
#include <usersfixture.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class ScopedeskLogin : public qv::test::UsersTest
{
protected:
    void SetUp() override
    {
        if (const std::string why = qv::test::missingTool({"xvfb-run", "xdotool", "openbox"}); !why.empty())
            GTEST_SKIP() << why;
        UsersTest::SetUp();
        QDir().mkpath(write());
        QDir().mkpath(data());
        qv::PassFile users;
        qv::User chief;
        chief.name(QStringLiteral("chief"));
        chief.password(qv::PasswordHash::hash(QString::fromLatin1(kPassword)));
        chief.setRolesFromString(QStringLiteral("admin"));
        users.push_back(chief);
        users.loginMode(0);
        users.save();
    }

    QString write() const { return out.filePath(QStringLiteral("write")); }
    QString data() const { return out.filePath(QStringLiteral("data")); }
    QString log() const { return qv::test::programLog(write()); }

    // Starts the program, logs "chief" in through Users > Log in..., then ends it with
    // `ending` (shell commands; $pid is the program). Returns its exit code, "hung"
    // (-2000) when it had not ended 60 s after, or below -1000 when a step failed: -1001 no
    // browser folder in the log, -1002 no login in the log, -1004 no Users menu, -1005 no
    // window of Log in... . `shown`: the title of the window that Log in... opens; `then`:
    // what follows it ($login is that window, empty when none came; fail <code> ends the run).
    // Each key goes once the window that takes it is shown, and every wait is for the window or
    // the log line it needs, bounded.
    int run(const QString& ending, QString& err, const QString& shown = QStringLiteral("^Please login"),
            const QString& then = QStringLiteral("[ -n \"$login\" ] || fail -1005\n"
                                                 "xdotool windowactivate --sync $login\n"
                                                 "xdotool type --delay 30 \"$QV_PASSWORD\"\n"
                                                 "xdotool key Return\n"
                                                 "waitlog 'login=\\[chief\\]' || fail -1002\n"))
    {
        const QString script =
            QStringLiteral(
                "openbox --sm-disable >/dev/null 2>&1 &\n"
                "\"$QV_PROGRAM\" 2>\"$QV_OUT/err.txt\" &\n"
                "pid=$!\n"
                "fail() { echo \"$1\" >\"$QV_OUT/rc.txt\"; kill -9 $pid; exit; }\n"
                "waitlog() { n=0; until grep -q \"$1\" \"$QVLUMORA_WRITE/log/scopedesk.log\" 2>/dev/null;"
                " do [ $n -ge 400 ] && return 1; sleep 0.05; n=$((n+1)); done; }\n"
                "waitlog BROWSER_FOLDER || fail -1001\n"
                "browser=$(timeout 20 xdotool search --sync --onlyvisible --name ' - scopedesk$' | head -1)\n"
                "xdotool windowactivate --sync $browser\n"
                // The menu shows as a window named only "scopedesk" (Qt's title for one without a title).
                "xdotool key --clearmodifiers alt+u\n"
                "menu=$(timeout 30 xdotool search --sync --onlyvisible --pid $pid --name '^scopedesk$' | head -1)\n"
                "[ -n \"$menu\" ] || fail -1004\n"
                "xdotool key l\n"
                "login=$(timeout 30 xdotool search --sync --onlyvisible --name \"$QV_SHOWN\" | head -1)\n") +
            then + ending +
            QStringLiteral("\nn=0\n"
                           "while kill -0 $pid 2>/dev/null && [ $n -lt 600 ]; do sleep 0.1; n=$((n+1)); done\n"
                           "if kill -0 $pid 2>/dev/null; then\n"
                           "  kill -9 $pid; echo -2000 >\"$QV_OUT/rc.txt\"\n"
                           "else\n"
                           "  wait $pid; echo $? >\"$QV_OUT/rc.txt\"\n"
                           "fi\n");
        QProcessEnvironment env =
            qv::test::programEnvironment(QStringLiteral("xcb"), qv::test::Boxes::WaitForAUser, write(), data());
        env.insert(QStringLiteral("QVLUMORA_WRITE_USERS"), _dir->path());
        env.insert(QStringLiteral("QV_PROGRAM"), QStringLiteral(QV_SCOPEDESK));
        env.insert(QStringLiteral("QV_PASSWORD"), QString::fromLatin1(kPassword));
        env.insert(QStringLiteral("QV_OUT"), out.path());
        env.insert(QStringLiteral("QV_SHOWN"), shown);
        QProcess shell;
        shell.setProcessEnvironment(env);
        qv::test::startOnXvfb(shell, script);
        if (!shell.waitForFinished(240000))
            return -1000;
        err = QString::fromLocal8Bit(qv::test::readBytes(out.filePath(QStringLiteral("err.txt"))));
        const QByteArray rc = qv::test::readBytes(out.filePath(QStringLiteral("rc.txt"))).trimmed();
        return rc.isEmpty() ? -1003 : rc.toInt();
    }

    static constexpr const char* kPassword = "Chief-7x";
    qv::test::TempDir out;
};

// After the login the layout and preferences read at start are saved back to the same
// files; nothing is written for the logged user.
TEST_F(ScopedeskLogin, AfterALoginTheProgramEndsWithZeroOnSigtermAndOnClosingTheWindow)
{
    const struct
    {
        const char* name;
        const char* ending;
    } cases[] = {
        {"SIGTERM", "kill -TERM $pid"},
        {"window closed", "xdotool windowactivate --sync $browser key --clearmodifiers alt+F4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(write()).removeRecursively();
        QDir().mkpath(write());
        QString err;
        const int rc = run(QString::fromLatin1(c.ending), err);
        const QString logText = log();
        ASSERT_TRUE(logText.contains(QStringLiteral("login=[chief]"))) << "rc " << rc << "\n"
                                                                       << logText.toStdString() << err.toStdString();
        EXPECT_EQ(rc, 0) << (rc == -2000 ? "still running 60 s later" : "") << "\n" << err.toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral("CONFIG_FILE_WRITE"))) << err.toStdString();
        EXPECT_FALSE(logText.contains(QStringLiteral("CONFIG_FILE_WRITE"))) << logText.toStdString();
        const QString userconf = write() + QStringLiteral("/userconf");
        EXPECT_TRUE(QFileInfo(userconf + QStringLiteral("/pref.xml")).isFile());
        EXPECT_TRUE(qv::test::readBytes(userconf + QStringLiteral("/layout.ini")).contains("[KQ-Viewer]"));
        EXPECT_FALSE(QFileInfo::exists(userconf + QStringLiteral("/chief")));
    }
}

// A FIFO in place of the key file: Log in... shows the refusal at once instead of waiting on
// the FIFO, and SIGTERM still ends the program, the box still open.
TEST_F(ScopedeskLogin, AKeyFileThatIsAFifoIsRefusedAndSigtermStillEndsTheProgram)
{
    ASSERT_TRUE(QFile::remove(keyFile()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(keyFile()).constData(), 0600), 0);
    QString err;
    const int rc = run(QStringLiteral("kill -TERM $pid"), err, QStringLiteral("^Warning!$"),
                       QStringLiteral("[ -n \"$login\" ] || touch \"$QV_OUT/nobox\"\n"));
    const QString logText = log();
    EXPECT_FALSE(QFileInfo::exists(out.filePath(QStringLiteral("nobox")))) << "no refusal shown";
    EXPECT_EQ(rc, 0) << (rc == -2000 ? "still running 60 s after SIGTERM" : "") << "\n"
                     << logText.toStdString() << err.toStdString();
    EXPECT_TRUE(logText.contains(QStringLiteral("QVAPPLICATION_SIGNAL"))) << logText.toStdString();
    EXPECT_FALSE(logText.contains(QStringLiteral("login=["))) << logText.toStdString();
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(keyFile()).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

} // namespace
