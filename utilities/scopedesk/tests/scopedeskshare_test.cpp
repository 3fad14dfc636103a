// The program on a desktop of its own (xvfb-run with a window manager) showing a folder of a
// share, an exFAT folder through FUSE, whose server stops after a movie is written there, as a
// network server that goes away: SIGTERM, File > Quit and the window manager's close end it at
// once. The program holds no file of the share open (closing one waits for the server).
#include "deskprogram.h"

#include <exfatfolder.h>
#include <probeframe.h>
#include <testenv.h>
#include <testmovie.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>

namespace {

// Each case mounts its own share and runs a shell script that starts the program, stops the
// share's server and asks the program to end. The script hands its results back as files in `out`:
// rc.txt holds the exit code or a negative code of the script's own, ms.txt the time the ending
// took.
TEST(ScopedeskShare, AShareWhoseServerStopsKeepsNoWayOfEndingFromEndingTheProgramAtOnce)
{
    if (const std::string why = qv::test::missingTool({"xvfb-run", "xdotool", "openbox"}); !why.empty())
        GTEST_SKIP() << why;
    const struct
    {
        const char* name;
        // Shell text spliced into the script after the lines that set $pid and $browser, which it
        // relies on.
        const char* ending;
    } cases[] = {
        {"SIGTERM", "kill -TERM $pid"},
        {"File > Quit", "xdotool windowfocus --sync $browser key --clearmodifiers ctrl+q"},
        {"the window manager's close", "xdotool windowactivate --sync $browser key --clearmodifiers alt+F4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qv::test::TempDir out;
        const QString write = out.filePath(QStringLiteral("write"));
        const QString data = out.filePath(QStringLiteral("data"));
        ASSERT_TRUE(QDir().mkpath(write));
        // Declared after `out`, so it is destroyed first, while the temporary folder it lies in
        // still exists.
        qv::test::ExfatFolder share(data + QStringLiteral("/share"), 8, QStringLiteral("000"));
        // The skip returns from the whole test, so the remaining cases do not run either.
        if (!share.mounted())
            GTEST_SKIP() << "no exFAT folder here: " << share.why().toStdString();
        const pid_t server = share.serverPid();
        // Must be positive before it reaches kill(): 0 would signal the test's own process group
        // and -1 every process it may signal.
        ASSERT_GT(server, 0) << "the share's server is not found";
        const QString folder = data + QStringLiteral("/share/case-0412");
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/session-1")));
        // Written outside the share; the script copies it in once the program shows the folder.
        const QString movie = qv::test::TestMovie(64, 48)
                                  .pixType(QV_SHORT)
                                  .frame(qv::test::probeFrame(64, 48, 23, 5.5, 0.55))
                                  .write(out.filePath(QStringLiteral("acq.zrv")));
        // The ending is sent only once a thread of the program sleeps in request_wait_answer, the
        // kernel function where a FUSE caller waits for its server; earlier, the test could pass
        // without anything being blocked. The codes tell which step failed: -1001 the folder was
        // not logged within 400 x 0.05 = 20 s, -1004 no window was found, -1006 no thread blocked
        // within 600 x 0.05 = 30 s, -2000 the program outlived the ending by 20 s.
        const QString script =
            QStringLiteral(
                "openbox --sm-disable >/dev/null 2>&1 &\n"
                "\"$QV_PROGRAM\" \"$QV_FOLDER\" 2>\"$QV_OUT/err.txt\" &\n"
                "pid=$!\n"
                "fail() { kill -CONT $QV_SERVER; echo \"$1\" >\"$QV_OUT/rc.txt\"; kill -9 $pid; exit; }\n"
                "n=0; until grep -q BROWSER_FOLDER \"$QVLUMORA_WRITE/log/scopedesk.log\" 2>/dev/null;"
                " do [ $n -ge 400 ] && fail -1001; sleep 0.05; n=$((n+1)); done\n"
                "browser=$(timeout 20 xdotool search --sync --onlyvisible --name ' - scopedesk$' | head -1)\n"
                "[ -n \"$browser\" ] || fail -1004\n"
                // Another program writes a movie into the folder shown; then the server stops.
                "cp \"$QV_MOVIE\" \"$QV_FOLDER/acq-0001.zrv\"\n"
                "kill -STOP $QV_SERVER\n"
                "waiting() { grep -q request_wait_answer /proc/$pid/task/*/wchan 2>/dev/null; }\n"
                "n=0; until waiting; do [ $n -ge 600 ] && fail -1006; sleep 0.05; n=$((n+1)); done\n"
                "xdotool windowactivate --sync $browser\n"
                "start=$(date +%s%N)\n") +
            QString::fromLatin1(c.ending) +
            QStringLiteral("\nn=0\n"
                           "while kill -0 $pid 2>/dev/null && [ $n -lt 400 ]; do sleep 0.05; n=$((n+1)); done\n"
                           "echo $(( ($(date +%s%N) - start) / 1000000 )) >\"$QV_OUT/ms.txt\"\n"
                           "if kill -0 $pid 2>/dev/null; then\n"
                           "  kill -CONT $QV_SERVER; kill -9 $pid; echo -2000 >\"$QV_OUT/rc.txt\"\n"
                           "else\n"
                           "  wait $pid; echo $? >\"$QV_OUT/rc.txt\"\n"
                           "fi\n"
                           "kill -CONT $QV_SERVER\n");
        // Uses xcb, not offscreen, because xdotool and openbox need a real X window to act on.
        QProcessEnvironment env =
            qv::test::programEnvironment(QStringLiteral("xcb"), qv::test::Boxes::Unattended, write, data);
        env.insert(QStringLiteral("QV_PROGRAM"), QStringLiteral(QV_SCOPEDESK));
        env.insert(QStringLiteral("QV_FOLDER"), folder);
        env.insert(QStringLiteral("QV_MOVIE"), movie);
        env.insert(QStringLiteral("QV_SERVER"), QString::number(server));
        env.insert(QStringLiteral("QV_OUT"), out.path());
        QProcess shell;
        shell.setProcessEnvironment(env);
        qv::test::startOnXvfb(shell, script);
        // The script's own limits add up to roughly 90 s (20 + 20 + 30 + 20); this longer one also
        // covers its xdotool --sync calls that have no timeout.
        const bool ended = shell.waitForFinished(180000);
        if (!ended)
            shell.kill();
        // Whatever happened, the share answers again before it is unmounted.
        ::kill(server, SIGCONT);
        shell.waitForFinished(10000);
        // Checked only after SIGCONT, since a failed assertion returns at once and destroys
        // `share`.
        ASSERT_TRUE(ended);
        // Trimmed because echo ends the number with a newline, which would break the comparison
        // with "0".
        const QByteArray rc = qv::test::fileBytes(out.filePath(QStringLiteral("rc.txt"))).trimmed();
        const QByteArray ms = qv::test::fileBytes(out.filePath(QStringLiteral("ms.txt"))).trimmed();
        const QString err = QString::fromLocal8Bit(qv::test::fileBytes(out.filePath(QStringLiteral("err.txt"))));
        std::cout << c.name << ": ended in " << ms.toStdString() << " ms, exit code " << rc.toStdString() << "\n";
        EXPECT_EQ(rc, "0") << (rc == "-2000" ? "still running 20 s later" : "") << "\n" << err.toStdString();
        // The clock starts before the ending command, so the time includes xdotool's focusing and
        // key press, and the end is noticed in steps of about 50 ms.
        EXPECT_LT(ms.toInt(), 10000);
    }
}

} // namespace
