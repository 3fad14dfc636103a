#ifndef QV_TEST_WINDOWMANAGER_H
#define QV_TEST_WINDOWMANAGER_H

// A window manager (openbox) on the X server of $DISPLAY, for what a user meets only under one:
// which window gets the keyboard once a box closes, a tool window that shows without it. Started
// once, it runs until the test program ends (the windows it framed keep their frames, and the
// watch of windowsync.h knows it); one that runs already is used as it is. Needs the
// application object.

#include "windowsync.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QtTest/QTest>

namespace qv {
namespace test {

class WindowManager
{
public:
    WindowManager()
    {
        if (windowSync().managed())
            return;
        if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()) {
            _failure = QStringLiteral("openbox missing (scripts/install-deps.sh installs it)");
            return;
        }
        // Holds no pipe of the test program: one that outlives it would keep its runner waiting.
        _process.setStandardOutputFile(QProcess::nullDevice());
        _process.setStandardErrorFile(QProcess::nullDevice());
        _process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!_process.waitForStarted(10000))
            _failure = QStringLiteral("openbox did not start");
        else if (!QTest::qWaitFor([] { return windowSync().managed(); }, 30000))
            _failure = QStringLiteral("openbox manages no window");
    }
    ~WindowManager()
    {
        if (_process.state() == QProcess::NotRunning)
            return;
        _process.terminate();
        if (!_process.waitForFinished(10000)) {
            _process.kill();
            _process.waitForFinished(10000);
        }
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Empty once a window manager runs; else why none does.
    const QString& failure() const { return _failure; }

private:
    QProcess _process;
    QString _failure;
};

// The program's window manager, started on first use and ended as the program exits;
// failure() says why none runs.
inline const WindowManager& windowManager()
{
    static const WindowManager manager;
    return manager;
}

} // namespace test
} // namespace qv

#endif
