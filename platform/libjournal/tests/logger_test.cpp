/*
 * Exercises logger identity, level filtering, the log-then-throw helper, the assertion hook and
 * configuration from a properties file. Most checks read records back through a LogCapture, which
 * sees only what passed the logger's level. Loggers and their levels last for the whole process,
 * so tests that set a level use a logger name of their own.
 */
#include <libjournal/logcapture.h>
#include <libjournal/logconfig.h>
#include <libjournal/logthrow.h>

#include <libbasics/baseexception.h>
#include <libbasics/qvassert.h>

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(Logger, SameNameSameLogger)
{
    // Also covers both overloads: the literal and the QString must reach the same registry entry.
    EXPECT_EQ(qv::Logger::logger("dataio.imagereader"), qv::Logger::logger(QStringLiteral("dataio.imagereader")));
    EXPECT_NE(qv::Logger::logger("a"), qv::Logger::logger("b"));
    EXPECT_EQ(qv::Logger::logger("dataio.imagereader")->name(), QStringLiteral("dataio.imagereader"));
}

// Relies on the default set-up still being active, so it must run before a test that loads another
// configuration.
TEST(Logger, DefaultAdmitsWarningsAndErrorsOnly)
{
    qv::Logger* log = qv::Logger::logger("journal.test.default");
    EXPECT_TRUE(log->isErrorEnabled());
    EXPECT_TRUE(log->isWarningEnabled());
    EXPECT_FALSE(log->isInfoEnabled());
    EXPECT_FALSE(log->isDebugEnabled());
}

TEST(Logger, LevelOfALoggerIsHonoured)
{
    qv::Logger* log = qv::Logger::logger("journal.test.levels");
    qv::LogCapture capture;
    // The logger's own level overrides the root's, which would reject debug records.
    log->setLevel(qv::LogLevel::getDebug());
    QV_LOG_DEBUG(log, qv::IMPROCESS, QStringLiteral(""), QStringLiteral("seen"));
    log->setLevel(qv::LogLevel::getError());
    QV_LOG_WARNING(log, qv::IMPROCESS, QStringLiteral("W"), QStringLiteral("hidden"));
    const auto records = capture.records();
    // Only the first record arrives: the warning lies below the ERROR level set just before it and
    // is dropped ahead of the capture.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, QStringLiteral("seen"));
    EXPECT_EQ(records[0].level, qv::LogLevel::getDebug());
}

// A separate function, so that the test can look for its name in the recorded location.
void failingOperation()
{
    QV_THROW(qv::IOFileException, qv::Logger::logger("dataio.filereader"), qv::SYSCALL, QStringLiteral("FR_OPEN"),
             QStringLiteral("Cannot open file"), QStringLiteral("path=[x]"));
}

TEST(LogAndThrow, LogsAtErrorThenThrowsTheSameFailure)
{
    qv::LogCapture capture;
    try {
        failingOperation();
        // Without this line the test would pass silently if nothing were thrown.
        FAIL() << "no throw";
    } catch (const qv::IOFileException& e) {
        const auto records = capture.withCode(QStringLiteral("FR_OPEN"));
        ASSERT_EQ(records.size(), 1u);
        const qv::LogRecord& r = records[0];
        EXPECT_EQ(r.logger, QStringLiteral("dataio.filereader"));
        EXPECT_EQ(r.level, qv::LogLevel::getError());
        EXPECT_EQ(r.origin, qv::SYSCALL);
        EXPECT_EQ(r.message, e.getMessage());
        EXPECT_EQ(e.getOrigin(), qv::SYSCALL);
        EXPECT_EQ(e.getCode(), QStringLiteral("FR_OPEN"));
        EXPECT_EQ(e.getDetails(), QStringLiteral("path=[x]"));
        // Compares only the end, as the directory part of the path depends on how the build names
        // its sources.
        EXPECT_TRUE(r.file.endsWith(QStringLiteral("logger_test.cpp")));
        EXPECT_TRUE(r.function.contains(QStringLiteral("failingOperation")));
        // Record and exception share one location, because the macro expands QV_LOCATION once and
        // passes it to both.
        EXPECT_EQ(r.line, e.getLocation().getLineNumber());
        EXPECT_GT(r.line, 0);
    }
}

// The level decides only whether a record is written; the exception must leave in either case.
TEST(LogAndThrow, ThrowsEvenWhenErrorsAreOff)
{
    qv::Logger* log = qv::Logger::logger("journal.test.off");
    log->setLevel(qv::LogLevel::getOff());
    qv::LogCapture capture;
    EXPECT_THROW(
        QV_THROW(qv::CriticalException, log, qv::SOFTWARE, QStringLiteral("X"), QStringLiteral("m"), QString()),
        qv::CriticalException);
    EXPECT_TRUE(capture.records().empty());
}

// Runs through the hook that logger.cpp installs during static initialisation. The empty logger
// name identifies the root.
TEST(QvAssert, LoggedOnRootLogger)
{
    qv::LogCapture capture;
    EXPECT_THROW(qvAssert(false, QStringLiteral("broken")), qv::CriticalException);
    const auto records = capture.withCode(QStringLiteral("ASSERT"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].logger.isEmpty());
    EXPECT_TRUE(records[0].message.startsWith(QStringLiteral("qvAssert failed. Message : broken.")));
}

TEST(LoggerManager, ReadsAPropertiesFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.properties"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("log4j.rootLogger=WARN, err\n"
            "log4j.appender.err=org.apache.log4j.ConsoleAppender\n"
            "log4j.appender.err.Target=System.err\n"
            "log4j.appender.err.layout=org.apache.log4j.PatternLayout\n"
            "log4j.logger.journal.test.configured=DEBUG\n");
    // Closing flushes the buffered text; configure opens the file by path and might otherwise read
    // it incomplete.
    f.close();
    // Succeeds because the file gives the root an appender, which configure requires.
    EXPECT_TRUE(qv::LoggerManager::configure(path));
    EXPECT_TRUE(qv::Logger::logger("journal.test.configured")->isDebugEnabled());
    // The failed call installs the default set-up, so warnings remain enabled afterwards.
    EXPECT_FALSE(qv::LoggerManager::configure(dir.filePath(QStringLiteral("missing.xml"))));
    EXPECT_TRUE(qv::Logger::logger("journal.test.other")->isWarningEnabled());
}

} // namespace
