#include <gtest/gtest.h>

#include <exfatfolder.h>
#include <testenv.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <csignal>

namespace {

// The probe without a display, its dialogs answered on standard error.
struct Probe
{
    // `attended`: its boxes wait for a click, as on a desktop.
    explicit Probe(const char* mode, bool attended = false, const QStringList& more = QStringList())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (attended)
            env.remove(QStringLiteral("QV_NONINTERACTIVE"));
        else
            env.insert(QStringLiteral("QV_NONINTERACTIVE"), QStringLiteral("1"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(QV_DESKTOP_PROBE), QStringList {QString::fromLatin1(mode)} + more);
    }
    ~Probe()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    bool finish(int ms = 30000) { return process.waitForFinished(ms); }
    // Waits until the probe says it is ready.
    bool ready()
    {
        if (!process.waitForStarted(10000))
            return false;
        QByteArray out;
        while (!out.contains("ready") && process.waitForReadyRead(20000))
            out += process.readAllStandardOutput();
        return out.contains("ready");
    }
    QString out() { return QString::fromLocal8Bit(process.readAllStandardOutput()); }
    QString err() { return QString::fromLocal8Bit(process.readAllStandardError()); }

    QProcess process;
};

TEST(DesktopSubprocess, WarningAndTerminatePrintAndReturn)
{
    struct Case
    {
        const char* mode;
        QStringList onStandardError;
    };
    const Case cases[] = {
        {"warning",
         {QStringLiteral("Disk full."), QStringLiteral("If the problem persists, please contact support."),
          QStringLiteral("Code: DISK_FULL"), QStringLiteral("Details: free=[0]")}},
        {"terminate",
         {QStringLiteral("Directory /x/ unknown."), QStringLiteral("The application will now quit."),
          QStringLiteral("Code: SOVAPREF_CFG_DIR_USER_PREF"), QStringLiteral("Details: tried=[1]")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Probe probe(c.mode);
        ASSERT_TRUE(probe.finish());
        EXPECT_EQ(probe.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(probe.process.exitCode(), 0);
        EXPECT_TRUE(probe.out().contains(QStringLiteral("returned")));
        const QString err = probe.err();
        for (const QString& text : c.onStandardError)
            EXPECT_TRUE(err.contains(text)) << text.toStdString() << " not in " << err.toStdString();
    }
}

TEST(DesktopSubprocess, ExceptionThrownInASlotComesOutOfExec)
{
    Probe probe("throw");
    ASSERT_TRUE(probe.finish());
    EXPECT_EQ(probe.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.process.exitCode(), 3);
    EXPECT_TRUE(probe.out().contains(QStringLiteral("caught SLOT_FAILED")));
}

TEST(DesktopSubprocess, AnExceptionNoRouteTakesIsLoggedWithWhatFailedAndComesOutOfExecInTheCommonFamily)
{
    struct Case
    {
        const char* mode;
        const char* caught; // what the program's handler gets
        const char* failed; // what the log names after the receiver and the event
        const char* receiver = "QTimer \"failingTimer\" handling event Timer";
    };
    const Case cases[] = {
        {"throw", "caught SLOT_FAILED: Slot failed.", "Slot failed. [SLOT_FAILED]"},
        {"throw-std", "caught QVAPPLICATION_EXCEPTION: Unexpected error: slot failed", "slot failed"},
        {"throw-unknown", "caught QVAPPLICATION_EXCEPTION: Unexpected error: unknown exception", "unknown exception"},
        // Decided on the GUI thread, where no route claims the worker's thread.
        {"throw-worker", "caught QVAPPLICATION_EXCEPTION: Unexpected error: worker failed", "worker failed",
         "QObject \"worker\" handling event MetaCall"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Probe probe(c.mode);
        ASSERT_TRUE(probe.finish());
        EXPECT_EQ(probe.process.exitStatus(), QProcess::NormalExit); // no SIGABRT
        EXPECT_EQ(probe.process.exitCode(), 3);
        EXPECT_TRUE(probe.out().contains(QString::fromLatin1(c.caught)));
        const QString err = probe.err();
        EXPECT_TRUE(err.contains(QStringLiteral("Exception in the event loop, which ends: %1: %2")
                                     .arg(QString::fromLatin1(c.receiver), QString::fromLatin1(c.failed))))
            << err.toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral("terminate called"))) << err.toStdString();
    }
}

TEST(DesktopSubprocess, TerminationSignalsEndTheLoopWithZeroAfterTheShutdownCode)
{
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        Probe probe("signal");
        ASSERT_TRUE(probe.process.waitForStarted(10000));
        QByteArray out;
        while (!out.contains("ready") && probe.process.waitForReadyRead(20000))
            out += probe.process.readAllStandardOutput();
        ASSERT_TRUE(out.contains("ready"));
        ::kill(static_cast<pid_t>(probe.process.processId()), signalNumber);
        ASSERT_TRUE(probe.finish());
        EXPECT_EQ(probe.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(probe.process.exitCode(), 0);
        EXPECT_TRUE((out + probe.process.readAllStandardOutput()).contains("shutdown rc=0"));
    }
}

// Nobody sits at the screen of a program ended by a signal: a failure while it shuts
// down is written to standard error, and the program ends without waiting for a click.
TEST(DesktopSubprocess, AFailureAfterATerminationSignalIsNotLeftWaitingOnABox)
{
    for (int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        Probe probe("signal-then-failure", true);
        ASSERT_TRUE(probe.ready());
        ::kill(static_cast<pid_t>(probe.process.processId()), signalNumber);
        ASSERT_TRUE(probe.finish(10000)) << "left waiting on the box";
        EXPECT_EQ(probe.process.exitCode(), 0);
        EXPECT_TRUE(probe.out().contains(QStringLiteral("shutdown rc=0")));
        const QString err = probe.err();
        EXPECT_TRUE(err.contains(QStringLiteral("Cannot write the layout."))) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("Code: LAYOUT_WRITE"))) << err.toStdString();
    }
}

// A termination signal tells in the log what is left unsaved and cancels the work under way as
// its Cancel does; on a thread that waits in the kernel for good (a stat() of a share whose
// server stopped) the program still ends within seconds, with 255, saying what it could not
// save.
TEST(DesktopSubprocess, ATerminationSignalTellsWhatIsUnsavedAndEndsWithinSecondsEvenWhenTheGuiThreadIsHeld)
{
    struct Case
    {
        const char* mode;
        int rc;
        bool cancelled;      // the work's own cancel ran
        const char* unsaved; // the line that tells the unsaved edits
        bool held;           // the end says it could not save
    } cases[] = {
        {"unsaved", 0, true, "Not saved as the program ends: event flags of /data/a.zrv, frames 3, 7.", false},
        {"held", 255, false, "Not saved as the program ends: event flags of /data/a.zrv, frames 3, 7.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Probe probe(c.mode);
        ASSERT_TRUE(probe.ready());
        QElapsedTimer took;
        took.start();
        ::kill(static_cast<pid_t>(probe.process.processId()), SIGTERM);
        ASSERT_TRUE(probe.finish(30000)) << "still running 30 s after SIGTERM";
        EXPECT_LT(took.elapsed(), 15000);
        EXPECT_EQ(probe.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(probe.process.exitCode(), c.rc);
        const QString out = probe.out();
        const QString err = probe.err();
        EXPECT_EQ(out.contains(QStringLiteral("cancelled")), c.cancelled) << out.toStdString();
        EXPECT_TRUE(err.contains(QString::fromLatin1(c.unsaved))) << err.toStdString();
        EXPECT_EQ(err.contains(QStringLiteral("QVAPPLICATION_END_HELD")), c.held) << err.toStdString();
        if (c.held)
            EXPECT_TRUE(err.contains(QStringLiteral("Cut short as the program ends: Export of a.zrv to /data/a.mp4.")))
                << err.toStdString();
    }
}

// The FUSE driver's server of the folder, found by its command line.
pid_t fuseServerOf(const QString& folder)
{
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString dir = it.next();
        bool number = false;
        const pid_t pid = QFileInfo(dir).fileName().toInt(&number);
        if (!number)
            continue;
        QFile cmdline(dir + QStringLiteral("/cmdline"));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = cmdline.readAll().split('\0');
        if (args.value(0).contains("exfat") && args.contains(QFile::encodeName(folder)))
            return pid;
    }
    return 0;
}

// The main thread's state in the kernel: what it waits in.
QByteArray waitChannel(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/task/%1/wchan").arg(pid));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The GUI thread held in a look at a share whose server stopped, where no signal handler runs,
// and a file held open there: the end still comes (the signal reaches a thread that takes it);
// closing that file waits for the server even under SIGKILL, so the end waits there, and the log
// says so before it waits.
TEST(DesktopSubprocess, AnEndHeldByAFileOpenOnAStoppedShareSaysThatItWaitsOnTheShare)
{
    qv::test::TempDir dir;
    const QString folder = dir.filePath(QStringLiteral("share"));
    qv::test::ExfatFolder share(folder);
    if (!share.mounted())
        GTEST_SKIP() << "no exFAT folder here: " << share.why().toStdString();
    const pid_t server = fuseServerOf(folder);
    ASSERT_GT(server, 0) << "no server process for " << folder.toStdString();
    // Looked at while the server answers: a look at the folder would wait for it.
    const QString line =
        QStringLiteral("The end waits on the share %1 until its server answers: %1/held.txt is open there.")
            .arg(QDir(folder).canonicalPath());
    Probe probe("share", false, {folder});
    ASSERT_TRUE(probe.ready()) << probe.err().toStdString();
    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    probe.process.write("g");
    probe.process.waitForBytesWritten(5000);
    const QDeadlineTimer inLook(30000);
    while (!waitChannel(probe.process.processId()).contains("fuse") &&
           !waitChannel(probe.process.processId()).contains("request_wait_answer") && !inLook.hasExpired())
        QThread::msleep(10);
    const QByteArray channel = waitChannel(probe.process.processId());
    ::kill(static_cast<pid_t>(probe.process.processId()), SIGTERM);
    QString err;
    const QDeadlineTimer deadline(30000);
    while (!err.contains(line) && !deadline.hasExpired()) {
        probe.process.waitForReadyRead(500);
        err += probe.err();
    }
    ::kill(server, SIGCONT);
    EXPECT_TRUE(channel.contains("request_wait_answer") || channel.contains("fuse"))
        << "not held: " << channel.toStdString();
    EXPECT_TRUE(err.contains(line)) << err.toStdString();
    ASSERT_TRUE(probe.finish(30000));
    EXPECT_EQ(probe.process.exitCode(), 255);
}

} // namespace
