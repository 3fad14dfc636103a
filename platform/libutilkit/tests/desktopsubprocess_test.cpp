#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>

namespace {

// The probe without a display, its dialogs answered on standard error.
struct Probe
{
    // `attended`: its boxes wait for a click, as on a desktop.
    explicit Probe(const char* mode, bool attended = false)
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
        process.start(QStringLiteral(QV_DESKTOP_PROBE), {QString::fromLatin1(mode)});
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
    for (int signalNumber : {SIGTERM, SIGINT}) {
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

} // namespace
