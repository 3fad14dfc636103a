#ifndef QV_DESKPROGRAM_H
#define QV_DESKPROGRAM_H
// What the tests that run the program share: the tools they need, its environment, how it
// starts on an X server of its own, its log, and the program laid out as installed.
#include <testenv.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qv {
namespace test {

// The first of `tools` this machine lacks, said as the reason to skip; empty when it has them all.
inline std::string missingTool(const std::vector<const char*>& tools)
{
    for (const char* tool : tools)
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return std::string(tool) + " missing (scripts/install-deps.sh installs it)";
    return std::string();
}

// How the program's boxes and dialogs are answered.
enum class Boxes
{
    WaitForAUser, // as on a desktop
    Unattended,   // they answer themselves and are told on standard error
};

// The program's environment: none of the caller's display, Qt's `platform` (OpenGL in software
// on an X server), its boxes answered as `boxes` says, the source tree's resources, and the
// writable and data folders given.
inline QProcessEnvironment programEnvironment(const QString& platform, Boxes boxes, const QString& write,
                                              const QString& data)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    if (platform == QStringLiteral("xcb"))
        env.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
    if (boxes == Boxes::WaitForAUser)
        env.remove(QStringLiteral("QV_NONINTERACTIVE"));
    else
        env.insert(QStringLiteral("QV_NONINTERACTIVE"), QStringLiteral("1"));
    env.insert(QStringLiteral("VOVOVUVU_VIVO"), QStringLiteral(QV_SOURCE_RESOURCES));
    env.insert(QStringLiteral("QVLUMORA_WRITE"), write);
    env.insert(QStringLiteral("QVLUMORA_DATAPATH"), data);
    return env;
}

// Shell lines that start an X server of the script's own with openbox on it: Xvfb (its pid
// $server; only the abstract socket, so that a server killed leaves no file behind), DISPLAY
// exported, openbox (its pid $wm). The script's fail() is called with `noServer` when no server
// came within a minute.
inline QString ownXServer(const QString& noServer)
{
    return QStringLiteral(": >\"$QV_OUT/display\"\n"
                          "Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -nolisten unix 3>\"$QV_OUT/display\""
                          " 2>\"$QV_OUT/xvfb.txt\" &\n"
                          "server=$!\n"
                          "n=0\n"
                          "until grep -q '^[0-9][0-9]*$' \"$QV_OUT/display\"; do\n"
                          "  [ $n -ge 600 ] && fail %1; sleep 0.1; n=$((n+1))\n"
                          "done\n"
                          "export DISPLAY=\":$(head -n 1 \"$QV_OUT/display\")\"\n"
                          "openbox --sm-disable >/dev/null 2>&1 &\n"
                          "wm=$!\n")
        .arg(noServer);
}

// Shell functions of a script that runs the program: `waitlog TEXT N [SECONDS]` waits until N
// lines of its log hold TEXT, `shown TITLE [SECONDS]` until a window of that title shows, and
// prints its id; each fails after SECONDS (60 unless given).
inline QString logAndWindowWaits()
{
    return QStringLiteral(
        "waitlog() { n=0; until [ \"$(grep -c \"$1\" \"$QVLUMORA_WRITE/log/scopedesk.log\" 2>/dev/null)\" -ge $2 ];"
        " do [ $n -ge $((${3:-60}*20)) ] && return 1; sleep 0.05; n=$((n+1)); done; }\n"
        // xdotool's search gives up when a window it reads goes away meanwhile: asked again.
        "shown() { n=0; until w=$(xdotool search --onlyvisible --name \"$1\" 2>/dev/null | head -n 1); [ -n \"$w\" ];"
        " do [ $n -ge $((${2:-60}*10)) ] && return 1; sleep 0.1; n=$((n+1)); done; echo $w; }\n"
        // Types keys in a window once it has the keyboard: the window manager can leave it with
        // a player that asked for it as it opened, after `windowactivate --sync` returned.
        "keysto() { for i in $(seq 50); do xdotool windowactivate --sync $1 >/dev/null 2>&1;"
        " [ \"$(xdotool getwindowfocus 2>/dev/null)\" = \"$1\" ] && { xdotool key --clearmodifiers $2; return; };"
        " sleep 0.2; done; return 1; }\n");
}

// Starts `script` in sh on an X server of its own (xvfb-run, 1280 x 1024 at 24 bits).
inline void startOnXvfb(QProcess& shell, const QString& script)
{
    shell.start(QStringLiteral("xvfb-run"),
                {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x1024x24"),
                 QStringLiteral("sh"), QStringLiteral("-c"), script});
}

// The program's log in its writable folder `write`; empty when there is none.
inline QString programLog(const QString& write)
{
    QFile f(write + QStringLiteral("/log/scopedesk.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

// The program laid out as installed under `root`, its plug-in folder holding the test modules
// given as "<group>/<file>"; `program` is then the path to run.
inline void installProgram(const QDir& root, const QStringList& modules, QString& program)
{
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("bin"))));
    program = root.filePath(QStringLiteral("bin/scopedesk"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QV_SCOPEDESK), program));
    ASSERT_TRUE(QFile::link(QFileInfo(QStringLiteral(QV_SCOPEDESK)).dir().filePath(QStringLiteral("../sharedlib")),
                            root.filePath(QStringLiteral("sharedlib"))));
    for (const QString& module : modules) {
        const QString to = root.filePath(QStringLiteral("plugins/") + module);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(to).path()));
        ASSERT_TRUE(QFile::copy(QDir(QStringLiteral(QV_TEST_MODULES)).filePath(module), to)) << module.toStdString();
    }
}

// A test of the program, skipped where one of `tools` is missing; the program's writable and
// data folders, write() and data(), are made in `dir`.
class DeskTest : public ::testing::Test
{
protected:
    explicit DeskTest(std::vector<const char*> tools) : _tools(std::move(tools)) {}
    void SetUp() override
    {
        if (const std::string why = missingTool(_tools); !why.empty())
            GTEST_SKIP() << why;
        QDir().mkpath(write());
        QDir().mkpath(data());
    }

    QString write() const { return dir.filePath(QStringLiteral("write")); }
    QString data() const { return dir.filePath(QStringLiteral("data")); }
    QString log() const { return programLog(write()); }

    TempDir dir;

private:
    std::vector<const char*> _tools;
};

} // namespace test
} // namespace qv

#endif
