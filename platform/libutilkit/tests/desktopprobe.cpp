// A small program run by the desktop tests as a subprocess, one behaviour per mode.
#include <libbasics/baseexception.h>
#include <libcontrols/runningwork.h>
#include <libutilkit/hotlinetools.h>
#include <libutilkit/qvapplication.h>
#include <libutilkit/terminateapplication.h>

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void say(const char* text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "";
    qv::QvApplication<QApplication> app(QStringLiteral("desktopprobe"), argc, argv, nullptr);
    if (!std::strcmp(mode, "warning")) {
        qv::HotlineTools::warningDialog(QStringLiteral("Disk full."), QStringLiteral("DISK_FULL"),
                                        QStringLiteral("free=[0]"),
                                        qv::HotlineTools::ContactSupport | qv::HotlineTools::IfProblemPersists, -1);
        say("returned");
        return 0;
    }
    if (!std::strcmp(mode, "terminate")) {
        qv::TerminateApplication::exit(QStringLiteral("Directory /x/ unknown."),
                                       QStringLiteral("SOVAPREF_CFG_DIR_USER_PREF"), qv::CONFIG,
                                       QStringLiteral("tried=[1]"), QString(), true);
        say("returned");
        return 0;
    }
    // A queued call on an object of a worker thread, which no route owns, that throws.
    if (!std::strcmp(mode, "throw-worker")) {
        QThread thread;
        auto* worker = new QObject;
        worker->setObjectName(QStringLiteral("worker"));
        worker->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
        thread.start();
        QMetaObject::invokeMethod(
            worker, [] { throw std::runtime_error("worker failed"); }, Qt::QueuedConnection);
        int rc = 0;
        try {
            app.exec();
            say("not caught");
        } catch (const qv::BaseException& e) {
            std::printf("caught %s: %s\n", e.getCode().toLatin1().constData(),
                        e.getMessage().toLocal8Bit().constData());
            rc = 3;
        }
        thread.quit();
        thread.wait();
        return rc;
    }
    // A slot that throws, of the common family ("throw"), a std::exception ("throw-std") or
    // anything else ("throw-unknown").
    if (!std::strncmp(mode, "throw", 5)) {
        QTimer timer;
        timer.setObjectName(QStringLiteral("failingTimer"));
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [mode] {
            if (!std::strcmp(mode, "throw-std"))
                throw std::runtime_error("slot failed");
            if (!std::strcmp(mode, "throw-unknown"))
                throw 42;
            throw qv::CriticalException(QStringLiteral("Slot failed."), qv::SOFTWARE, QStringLiteral("SLOT_FAILED"));
        });
        timer.start(0);
        try {
            app.exec();
        } catch (const qv::BaseException& e) {
            std::printf("caught %s: %s\n", e.getCode().toLatin1().constData(),
                        e.getMessage().toLocal8Bit().constData());
            return 3;
        }
        say("not caught");
        return 0;
    }
    if (!std::strcmp(mode, "signal")) {
        QMainWindow window;
        window.show();
        QTimer::singleShot(0, [] { say("ready"); });
        const int rc = app.exec();
        std::printf("shutdown rc=%d\n", rc);
        return rc;
    }
    // An unsaved edit and a work under way as a termination signal comes: "unsaved" on a GUI
    // thread that answers, "held" on one that waits in the kernel for good, "share" as well
    // with a file held open on the folder of the second argument.
    if (!std::strcmp(mode, "unsaved") || !std::strcmp(mode, "held") || !std::strcmp(mode, "share")) {
        qv::UnsavedWork flags([] { return QStringLiteral("event flags of /data/a.zrv, frames 3, 7"); });
        qv::RunningWork work(QStringLiteral("Export of a.zrv to /data/a.mp4"), nullptr, [] { say("cancelled"); });
        int held = -1;
        if (!std::strcmp(mode, "share")) {
            held =
                ::open(QFile::encodeName(QString::fromLocal8Bit(argc > 2 ? argv[2] : ".") + QStringLiteral("/held.txt"))
                           .constData(),
                       O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (held < 0 || ::write(held, "x", 1) != 1)
                return 4;
        }
        int never[2];
        if (std::strcmp(mode, "unsaved") && ::pipe(never) != 0)
            return 4;
        QMainWindow window;
        window.show();
        const QString share = QString::fromLocal8Bit(argc > 2 ? argv[2] : ".");
        // Held once the GUI thread has listed what is unsaved for the end at least once (it
        // does every second: that timer comes due first).
        QTimer::singleShot(std::strcmp(mode, "unsaved") ? 2500 : 0, [mode, &never, share] {
            say("ready");
            char byte;
            if (!std::strcmp(mode, "share")) {
                // Once told, a look at the share (whose server the test has stopped): the thread
                // then waits in the kernel, where no signal handler runs.
                if (::read(0, &byte, 1) == 1) {
                    struct stat st;
                    ::stat(QFile::encodeName(share + QStringLiteral("/held.txt")).constData(), &st);
                }
                say("not held");
                return;
            }
            // Nothing ever writes there: the thread waits in the kernel, as in a stat() of a
            // share whose server stopped.
            if (std::strcmp(mode, "unsaved") && ::read(never[0], &byte, 1) >= 0)
                say("not held");
        });
        const int rc = app.exec();
        std::printf("shutdown rc=%d\n", rc);
        return rc;
    }
    // A save that fails after the loop has ended, as at a program's exit.
    if (!std::strcmp(mode, "signal-then-failure")) {
        QMainWindow window;
        window.show();
        QTimer::singleShot(0, [] { say("ready"); });
        const int rc = app.exec();
        qv::TerminateApplication::exit(QStringLiteral("Cannot write the layout."), QStringLiteral("LAYOUT_WRITE"),
                                       qv::FILESYSTEM, QString(), QString(), true);
        std::printf("shutdown rc=%d\n", rc);
        return rc;
    }
    return 2;
}
