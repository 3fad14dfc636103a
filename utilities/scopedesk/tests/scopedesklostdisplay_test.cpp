// The program on an X server of its own (Xvfb with a window manager), that server then
// ended, killed, or stalled and killed under it: the program must end by itself within
// seconds with 255 and say why, whatever it has open. Without that it ended through
// Qt's exit(), whose teardown of the tool panel's OpenGL widgets on the dead server
// could block in Mesa for good.
#include "deskprogram.h"

#include <probeframe.h>
#include <testenv.h>
#include <testmovie.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using qv::test::TestMovie;

// How long the program may take to end once its display is gone.
constexpr int kEndSeconds = 10;

class ScopedeskLostDisplay : public qv::test::DeskTest
{
protected:
    ScopedeskLostDisplay() : DeskTest({"Xvfb", "xdotool", "openbox"}) {}

    // A 30 s probe movie in the data folder, 160 x 120 at five frames a second: a bundle
    // of 5 px pitch cut by the frame's edges, 16-bit or 8-bit levels.
    void probeMovie(const char* name, QVImagePixelType type) const
    {
        const int w = 160, h = 120, frames = 150;
        std::vector<double> seconds;
        for (int k = 0; k < frames; ++k)
            seconds.push_back(0.2 * k);
        TestMovie movie(w, h);
        movie.pixType(type).frameSeconds(seconds);
        for (int k = 0; k < frames; ++k) {
            const std::vector<std::int16_t> levels = qv::test::probeFrame(w, h, unsigned(k % 5 + 1), 5.0, 0.55);
            if (type == QV_UCHAR) {
                std::vector<std::uint8_t> bytes(levels.size());
                for (std::size_t i = 0; i < levels.size(); ++i)
                    bytes[i] = std::uint8_t(std::min(255, levels[i] / 4));
                movie.frame(bytes);
            } else {
                movie.frame(levels);
            }
        }
        movie.write(QDir(data()).filePath(QString::fromLatin1(name)));
    }

    // Starts a server of its own with openbox, then the program on `movie` (none: the
    // browser alone), and waits until its browser shows and, with a movie, the player
    // ("a.zrv"). Then runs the shell commands `steps` (`waitlog TEXT N [SECONDS]` waits
    // for N log lines holding TEXT, `shown TITLE [SECONDS]` for a window of that title,
    // `inbrowser KEYS CHECK` types the keys in the browser until the command CHECK
    // succeeds; `fail CODE` gives up) and `loss` (the server's pid is $server), and
    // waits for the program to end by itself. Returns its exit status, -2000 when it
    // still ran kEndSeconds later, or -1999 to -1000 when the setup failed. `qtRules` is
    // the program's QT_LOGGING_RULES.
    int run(const QString& movie, const QString& steps, const QString& loss, const QString& qtRules)
    {
        const QString setup =
            QStringLiteral("fail() { echo \"$1\" >\"$QV_OUT/rc.txt\"; kill -9 $pid $server 2>/dev/null; exit; }\n"
                           // Xvfb can miss a SIGTERM that comes just before it sleeps, and sleep
                           // on for minutes: the end is asked for again each second.
                           "endserver() { kill -TERM $server; (for i in $(seq 30); do sleep 1;"
                           " kill -TERM $server 2>/dev/null || exit 0; done) >/dev/null 2>&1 & nudger=$!; }\n") +
            qv::test::logAndWindowWaits() + qv::test::ownXServer(QStringLiteral("-1001"));
        const QString script = QStringLiteral(
            "\"$QV_PROGRAM\" ${QV_MOVIE:+\"$QV_MOVIE\"} 2>\"$QV_OUT/err.txt\" &\n"
            "pid=$!\n"
            // A player activates itself once Qt sees it mapped, which can come after the
            // browser was activated: then it took the keys, and they are typed again.
            "inbrowser() { for i in 1 2 3 4 5 6 7 8 9 10; do\n"
            "  b=$(shown ' - scopedesk$')\n"
            "  [ -n \"$b\" ] && xdotool windowactivate --sync $b key $1 && eval \"$2\" && return 0\n"
            "done; return 1; }\n"
            "waitlog BROWSER_FOLDER 1 && [ -n \"$(shown ' - scopedesk$')\" ] || fail -1002\n"
            "if [ -n \"$QV_MOVIE\" ]; then\n"
            "  waitlog PLAYER_OPENED 1 || fail -1003\n"
            "  [ -n \"$(shown '^a[.]zrv$')\" ] || fail -1004\n"
            "fi\n"
            "eval \"$QV_STEPS\"\n"
            "kill -0 $pid 2>/dev/null || fail -1008\n"
            "eval \"$QV_LOSS\"\n"
            "n=0\n"
            "while kill -0 $pid 2>/dev/null && [ $n -lt $((QV_END_SECONDS*20)) ]; do sleep 0.05; n=$((n+1)); done\n"
            "if kill -0 $pid 2>/dev/null; then\n"
            "  kill -9 $pid; wait $pid; echo -2000 >\"$QV_OUT/rc.txt\"\n"
            "else\n"
            "  wait $pid; echo $? >\"$QV_OUT/rc.txt\"\n"
            "fi\n"
            "[ -n \"$nudger\" ] && kill $nudger 2>/dev/null\n"
            "kill -9 $server 2>/dev/null; wait $server\n"
            "exit 0\n");
        QProcessEnvironment env =
            qv::test::programEnvironment(QStringLiteral("xcb"), qv::test::Boxes::WaitForAUser, write(), data());
        env.insert(QStringLiteral("QV_PROGRAM"), program);
        env.insert(QStringLiteral("QV_MOVIE"), movie);
        env.insert(QStringLiteral("QV_STEPS"), steps);
        env.insert(QStringLiteral("QT_LOGGING_RULES"), qtRules);
        env.insert(QStringLiteral("QV_LOSS"), loss);
        env.insert(QStringLiteral("QV_END_SECONDS"), QString::number(kEndSeconds));
        env.insert(QStringLiteral("QV_OUT"), dir.path());
        for (const char* name : {"rc.txt", "err.txt"})
            QFile::remove(dir.filePath(QString::fromLatin1(name)));
        QProcess shell;
        shell.setProcessEnvironment(env);
        shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), setup + script});
        if (!shell.waitForFinished(240000)) {
            shell.kill();
            shell.waitForFinished(10000);
            return -1000;
        }
        const QByteArray rc = qv::test::fileBytes(dir.filePath(QStringLiteral("rc.txt"))).trimmed();
        bool ok = false;
        const int status = rc.toInt(&ok);
        return ok ? status : -1999;
    }

    // The program laid out as installed, its plug-in folder holding the test module given as
    // "<group>/<file>"; run() then runs it.
    void install(const QString& module)
    {
        qv::test::installProgram(QDir(dir.filePath(QStringLiteral("installed"))), {module}, program);
    }

    QString program = QStringLiteral(QV_SCOPEDESK);
};

TEST_F(ScopedeskLostDisplay, TheProgramEndsAtOnceWith255AndSaysSoWhateverIsOpen)
{
    probeMovie("a.zrv", QV_SHORT);
    probeMovie("b.zrv", QV_UCHAR);
    const QString first = QDir(data()).filePath(QStringLiteral("a.zrv"));
    const struct
    {
        const char* name;
        bool movie;
        const char* steps;
        const char* loss;
        const char* qtRules = "";
    } cases[] = {
        {"the browser alone, the server ends", false, "", "endserver"},
        {"a player and its tool panel, the server ends", true, "", "endserver"},
        {"a player and its tool panel, the server is killed", true, "", "kill -KILL $server"},
        // The players' next frames wait on the stalled server, mostly inside Mesa's calls.
        {"two players, the server stalls, then is killed", true,
         "inbrowser 'b Return' 'waitlog PLAYER_OPENED 2 3' || fail -1005;"
         " [ -n \"$(shown '^b[.]zrv$')\" ] || fail -1006",
         "kill -STOP $server; sleep 1; kill -KILL $server"},
        {"a player and the browser's open dialog, the server ends", true,
         "inbrowser ctrl+o '[ -n \"$(shown \"^Open a movie$\" 3)\" ]' || fail -1005", "endserver"},
        // Qt then says nothing of the broken connection.
        {"a player and its tool panel, Qt's warnings off, the server ends", true, "", "endserver",
         "default.warning=false"},
        {"the browser alone, Qt's warnings off, the server ends", false, "", "endserver",
         "default.warning=false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(write()).removeRecursively();
        QDir().mkpath(write());
        const int rc = run(c.movie ? first : QString(), QString::fromLatin1(c.steps), QString::fromLatin1(c.loss),
                           QString::fromLatin1(c.qtRules));
        const QString err = QString::fromLocal8Bit(qv::test::fileBytes(dir.filePath(QStringLiteral("err.txt"))));
        ASSERT_FALSE(rc <= -1000 && rc > -2000) << "the setup failed (" << rc << ")\n"
                                                << err.toStdString() << log().right(3000).toStdString();
        if (rc == -2000)
            ADD_FAILURE() << "still running " << kEndSeconds << " s after the display was lost\n" << err.toStdString();
        else
            EXPECT_EQ(rc, 255) << err.toStdString();
        const QString line = QStringLiteral("[MAIN_DISPLAY_LOST] The connection to the X display broke");
        EXPECT_TRUE(log().contains(line)) << log().right(3000).toStdString();
        EXPECT_TRUE(err.contains(line)) << err.toStdString();
    }
}

// Unsaved edits and work under way (a plug-in lists both for the end of the program, as the
// event flags and an export do) as the display goes: the log says what was not saved and what
// was cut short, as the GUI thread last listed them.
TEST_F(ScopedeskLostDisplay, TheLogSaysWhatWasNotSavedAndWhatWasCutShort)
{
    ASSERT_NO_FATAL_FAILURE(install(QStringLiteral("deferred/libtestmodule22.so")));
    probeMovie("a.zrv", QV_SHORT);
    const struct
    {
        const char* name;
        const char* loss;
    } cases[] = {
        {"the server ends", "endserver"},
        {"the server stalls, then is killed", "kill -STOP $server; sleep 1; kill -KILL $server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(write()).removeRecursively();
        QDir().mkpath(write());
        const int rc =
            run(QDir(data()).filePath(QStringLiteral("a.zrv")), QStringLiteral("waitlog TEST_LISTED 1 || fail -1005"),
                QString::fromLatin1(c.loss), QString());
        const QString err = QString::fromLocal8Bit(qv::test::fileBytes(dir.filePath(QStringLiteral("err.txt"))));
        ASSERT_FALSE(rc <= -1000 && rc > -2000) << "the setup failed (" << rc << ")\n"
                                                << err.toStdString() << log().right(3000).toStdString();
        EXPECT_EQ(rc, 255) << err.toStdString();
        const QString text = log();
        for (const char* line : {"[MAIN_DISPLAY_LOST] The connection to the X display broke",
                                 "[MAIN_DISPLAY_LOST_UNSAVED] Not saved as the program ends: pending edits of a.zrv.",
                                 "[MAIN_DISPLAY_LOST_CUT] Cut short as the program ends: Pending work on a.zrv."})
            EXPECT_TRUE(text.contains(QString::fromLatin1(line))) << line << "\n" << text.right(3000).toStdString();
    }
}

} // namespace
