#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>

namespace {

// The probe without a display, its dialogs answered on standard error.
struct Probe
{
    explicit Probe(const char* mode)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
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
    bool finish() { return process.waitForFinished(30000); }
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

} // namespace
