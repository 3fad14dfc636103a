/*
 * Checks configuration from the shipped XML file, behaviour when the log file cannot grow, and the
 * fallback for a missing file. Logging set-up is shared by the whole process, so the tests affect
 * one another: those that log into a temporary folder restore the default at their end.
 */
#include <libjournal/logconfig.h>

#include "filesizelimit.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

// An unreadable file gives an empty array, so a missing log shows up as a failed expectation on
// its content.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(LogConfig, ShippedFileLogsIntoTheWritableFolder)
{
    qv::test::TempDir folder;
    // Holds only while nothing earlier in the process has configured logging, so this test has to
    // come before the others here.
    EXPECT_FALSE(qv::SimpleSingleton<qv::LoggerManager>::exists());
    ASSERT_TRUE(qv::LogConfig::configure(qv::test::SourceResources::path() + QStringLiteral("/etc/config/qvlogger.xml"),
                                         folder.path()));
    EXPECT_TRUE(qv::SimpleSingleton<qv::LoggerManager>::exists());

    qv::Logger* log = qv::Logger::logger("journal.test.logconfig");
    EXPECT_TRUE(log->isInfoEnabled());
    EXPECT_FALSE(log->isDebugEnabled());
    QV_LOG_INFO(log, qv::SOFTWARE, QStringLiteral("LOGCONFIG_INFO"), QStringLiteral("started"));
    QV_LOG_WARNING(log, qv::CONFIG, QStringLiteral("LOGCONFIG_WARN"), QStringLiteral("careful"));
    const QByteArray text = readAll(folder.filePath(QStringLiteral("log/scopedesk.log")));
    EXPECT_TRUE(text.contains("[SOFTWARE] [LOGCONFIG_INFO] started")) << text.constData();
    EXPECT_TRUE(text.contains("[CONFIG] [LOGCONFIG_WARN] careful")) << text.constData();
    // Detaches the file appender before the temporary folder goes out of scope.
    qv::LoggerManager::configureDefault();
}

// A full disk must not turn a log call into an exception (the program would abort).
TEST(LogConfig, AFullDiskDropsRecordsWithoutThrowing)
{
    qv::test::TempDir folder;
    ASSERT_TRUE(qv::LogConfig::configure(qv::test::SourceResources::path() + QStringLiteral("/etc/config/qvlogger.xml"),
                                         folder.path()));
    qv::Logger* log = qv::Logger::logger("journal.test.logconfig");
    QV_LOG_WARNING(log, qv::CONFIG, QStringLiteral("LOGCONFIG_WARN"), QStringLiteral("before"));
    const qint64 size = readAll(folder.filePath(QStringLiteral("log/scopedesk.log"))).size();
    {
        // The limit equals the present size of the log, so further records find no room. The inner
        // block ends the limit before the default set-up is restored.
        qv::test::FileSizeLimit limit(size);
        for (int i = 0; i < 3; ++i)
            EXPECT_NO_THROW(QV_LOG_WARNING(log, qv::CONFIG, QStringLiteral("LOGCONFIG_WARN"), QStringLiteral("full")));
    }
    qv::LoggerManager::configureDefault();
}

TEST(LogConfig, UnusableFileFallsBackToStandardError)
{
    qv::test::TempDir folder;
    EXPECT_FALSE(qv::LogConfig::configure(folder.filePath(QStringLiteral("missing.xml")), folder.path()));
    EXPECT_TRUE(qv::SimpleSingleton<qv::LoggerManager>::exists());
    qv::Logger* log = qv::Logger::logger("journal.test.logconfig.fallback");
    EXPECT_TRUE(log->isWarningEnabled());
    // The fallback admits warnings but not info, unlike the shipped file.
    EXPECT_FALSE(log->isInfoEnabled());
}

} // namespace
