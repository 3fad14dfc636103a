/*
 * Gives tests a controlled process state: scoped environment variables, temporary folders,
 * whole-file reads and writes, and a rerun of the running test as a child process. WritableFolders
 * holds a TempDir and the ScopedEnv objects pointing into it; members die in reverse order, so the
 * variables are restored before the folder goes. The environment is process-wide, so overlapping
 * ScopedEnv objects for one name must end in reverse order of creation.
 */
#include "testenv.h"

#include <QDir>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <cstdlib>
#include <ctime>

namespace qv {
namespace test {

ScopedEnv::ScopedEnv(const char* name, const QString& value)
    : _name(name), _old(qgetenv(name)), _hadOld(qEnvironmentVariableIsSet(name))
{
    qputenv(name, value.toLocal8Bit());
}

ScopedEnv::~ScopedEnv()
{
    // qgetenv gives an empty array both for an unset and for an empty variable; the flag keeps the
    // two apart.
    if (_hadOld)
        qputenv(_name.constData(), _old);
    else
        qunsetenv(_name.constData());
}

SourceResources::SourceResources() : _env("VOVOVUVU_VIVO", path()) {}

QString SourceResources::path() { return QString::fromLocal8Bit(QV_SOURCE_RESOURCES_DIR); }

TempDir::TempDir() : _dir(QDir::tempPath() + QStringLiteral("/qvtest-XXXXXX")) {}

WritableFolders::WritableFolders()
{
    const char* names[] = {"QVLUMORA_WRITE", "QVKQ4_WRITE", "QVLUMORA_WRITE_USERS", "QVLUMORA_DATAPATH"};
    const char* subs[] = {"write", "kq4", "users", "data"};
    for (int i = 0; i < 4; ++i) {
        const QString p = _dir.filePath(QLatin1String(subs[i]));
        QDir().mkpath(p);
        _vars[i].reset(new ScopedEnv(names[i], p));
    }
}

WritableFolders::~WritableFolders() = default;

QString WritableFolders::write() const { return _dir.filePath(QStringLiteral("write")); }
QString WritableFolders::data() const { return _dir.filePath(QStringLiteral("data")); }

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A failed ASSERT returns from this function only; the calling test runs on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

qint64 threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // 2 s and 345678901 ns give 2000 + 345 = 2345; the part below a millisecond is dropped.
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

TestRun runThisTestAgain(const QProcessEnvironment& env, const QStringList& prefix, int timeoutMs)
{
    // Null outside a running test. The child runs the same body, so the test must tell the two
    // apart, for instance by a variable in env, or each child starts another.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QStringList command = prefix;
    command << QCoreApplication::applicationFilePath()
            << QStringLiteral("--gtest_filter=%1.%2")
                   .arg(QString::fromLatin1(test->test_suite_name()), QString::fromLatin1(test->name()));
    QProcess run;
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    // start() takes the list by reference, so it sees it without the first item whichever argument
    // is evaluated first.
    run.start(command.takeFirst(), command);
    TestRun result;
    result.finished = run.waitForFinished(timeoutMs);
    if (!result.finished) {
        run.kill();
        run.waitForFinished(10000);
    }
    result.output = QString::fromLocal8Bit(run.readAll());
    if (run.error() != QProcess::UnknownError)
        result.output += run.errorString();
    // The exit code alone would not do: a skipped test also ends with 0, but is not counted as
    // passed.
    result.passed = result.finished && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0 &&
                    result.output.contains(QStringLiteral("[  PASSED  ] 1 test."));
    return result;
}

} // namespace test
} // namespace qv
