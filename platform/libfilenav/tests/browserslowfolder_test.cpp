#include <libfilenav/wbrowser.h>

#include "browsertest.h"

#include <probeframe.h>
#include <scripteddialogs.h>
#include <testenv.h>
#include <testmovie.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStatusBar>
#include <QThread>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <dlfcn.h>

// A folder on a slow file system, as a network share is: every stat() of a path in it costs
// time. The tests run themselves again in a program with the slow file system preloaded, so
// that every look at a file costs that time, whichever code and thread makes it.
namespace slowfolder {

using qv::test::TempDir;

const char* const kPreloadedVariable = "QV_TEST_SLOW_FILE_SYSTEM";

// The slow file system's calls (tests/slowstat.c).
using SlowStat = void (*)(const char* prefix, long microseconds, int spin);
using SlowStatCalls = long (*)();

// Runs the current test again with the slow file system preloaded and checks that it passed
// there; false in that run, where the test does its work.
bool ranWithSlowFileSystem()
{
    qv::test::ensureGuiApplication();
    if (qEnvironmentVariableIsSet(kPreloadedVariable))
        return false;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kPreloadedVariable), QStringLiteral("1"));
    const QString preload = env.value(QStringLiteral("LD_PRELOAD"));
    env.insert(QStringLiteral("LD_PRELOAD"),
               preload.isEmpty() ? QStringLiteral(QV_SLOWSTAT) : preload + QStringLiteral(":" QV_SLOWSTAT));
    // Under AddressSanitizer its runtime would refuse to come after the preloaded library.
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("verify_asan_link_order=0"));
    QProcess run;
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=%1.%2")
                   .arg(QString::fromLatin1(test->test_suite_name()), QString::fromLatin1(test->name()))});
    const bool finished = run.waitForFinished(400000);
    if (!finished)
        run.kill();
    const QString out = QString::fromLocal8Bit(run.readAll());
    std::cout << out.toStdString();
    EXPECT_TRUE(finished);
    EXPECT_EQ(run.exitCode(), 0);
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test."))) << "the run with the slow file system failed";
    return true;
}

// Slows every stat() of a path under the prefix by the given time, spun on the processor or
// slept; 0 switches it off.
void slowDown(const QString& prefix, long microseconds, bool spin)
{
    auto set = reinterpret_cast<SlowStat>(dlsym(RTLD_DEFAULT, "qvSlowStat"));
    ASSERT_TRUE(set) << "the slow file system is not preloaded";
    set(QFile::encodeName(prefix).constData(), microseconds, spin ? 1 : 0);
}

long slowCalls()
{
    auto calls = reinterpret_cast<SlowStatCalls>(dlsym(RTLD_DEFAULT, "qvSlowStatCalls"));
    return calls ? calls() : -1;
}

QString movieName(const char* prefix, int i)
{
    return QString::fromLatin1(prefix) + QStringLiteral("%1.zrv").arg(i, 4, 10, QLatin1Char('0'));
}

// The bytes of a small probe movie: 16-bit, the bundle's edge cutting the outer cores.
QByteArray probeMovie()
{
    TempDir dir;
    return qv::test::fileBytes(qv::test::TestMovie(64, 48)
                                   .pixType(QV_SHORT)
                                   .frame(qv::test::probeFrame(64, 48, 17, 5.5, 0.55))
                                   .write(dir.filePath(QStringLiteral("m.zrv"))));
}

// A temporary root holding "acquisitions", a folder of `count` movies written an hour ago
// (settled: no listing is due for them).
struct MovieFolder
{
    explicit MovieFolder(int count) : root(QDir(dir.path()).canonicalPath()), movie(probeMovie())
    {
        folder = root + QStringLiteral("/acquisitions");
        EXPECT_TRUE(QDir().mkpath(folder));
        EXPECT_FALSE(movie.isEmpty());
        const QDateTime written = QDateTime::currentDateTime().addSecs(-3600);
        for (int i = 0; i < count; ++i) {
            QFile f(folder + QLatin1Char('/') + movieName("m", i));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(movie);
            f.setFileTime(written, QFileDevice::FileModificationTime);
        }
    }

    TempDir dir;
    QString root;
    QByteArray movie;
    QString folder;
};

QTreeWidget* listOf(qv::WBrowser& browser) { return browser.findChild<QTreeWidget*>(QStringLiteral("browserList")); }

// A browser shown, below the root.
std::unique_ptr<qv::WBrowser> browserBelow(const QString& root)
{
    auto browser = std::make_unique<qv::WBrowser>();
    browser->resize(640, 400);
    browser->show();
    browser->setRoot(root);
    return browser;
}

// Another program writing a movie into a folder every `apartMs`, from a thread of its own;
// joined when it goes, so a failed check never leaves it running.
class PacedWriter
{
public:
    PacedWriter(const QString& folder, const QByteArray& movie, int count, int apartMs)
        : _writtenAtMs(new std::atomic<qint64>[std::size_t(count)]), _thread([=] {
              const auto start = std::chrono::steady_clock::now();
              for (int i = 0; i < count && !_stop; ++i) {
                  std::this_thread::sleep_until(start + std::chrono::milliseconds(qint64(i) * apartMs));
                  QFile f(folder + QLatin1Char('/') + movieName("w", i));
                  if (!f.open(QIODevice::WriteOnly) || f.write(movie) != movie.size())
                      return;
                  f.close();
                  _writtenAtMs[std::size_t(i)] = nowMs();
                  ++_written;
              }
          })
    {}
    ~PacedWriter()
    {
        _stop = true;
        _thread.join();
    }
    int written() const { return _written; }
    // When movie i was written, on nowMs()'s clock.
    qint64 writtenAtMs(int i) const { return i < _written ? qint64(_writtenAtMs[std::size_t(i)]) : -1; }

    static qint64 nowMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

private:
    std::atomic<bool> _stop {false};
    std::atomic<int> _written {0};
    // -1 until written.
    std::unique_ptr<std::atomic<qint64>[]> _writtenAtMs;
    std::thread _thread;
};

// A folder of 1,500 movies whose every stat() takes 1 ms, another program adding a movie every
// 200 ms for 20 s: the list follows within a bound of a few readings of the folder, during the
// writing and after it. Without a bound on the readings waiting, each change would start one
// more and the list would stay as it was until long after the writing.
TEST(SlowFolder, TheListFollowsAFolderBeingWrittenIntoWithinAFewReadings)
{
    if (ranWithSlowFileSystem())
        return;
    const int there = 1500, added = 100, apartMs = 200;
    const MovieFolder movies(there);
    slowDown(movies.folder, 1000, false);
    const auto browser = browserBelow(movies.root);
    QElapsedTimer opening;
    opening.start();
    browser->openDirectory(movies.folder);
    ASSERT_TRUE(qv::test::runUntil([&] { return !browser->isReading(); }, 120000));
    const qint64 readingMs = opening.elapsed();
    ASSERT_EQ(browser->entries().size(), there + 1);
    const qint64 boundMs = 2000 + 3 * readingMs;

    QTreeWidget* list = listOf(*browser);
    std::vector<qint64> listedAtMs(std::size_t(added), -1);
    int listed = 0;
    {
        PacedWriter writer(movies.folder, movies.movie, added, apartMs);
        int rows = list->topLevelItemCount();
        const auto done = [&] {
            if (list->topLevelItemCount() != rows) {
                rows = list->topLevelItemCount();
                const qint64 now = PacedWriter::nowMs();
                for (int i = 0; i < writer.written(); ++i)
                    if (listedAtMs[std::size_t(i)] < 0 &&
                        !list->findItems(movieName("w", i), Qt::MatchExactly).isEmpty()) {
                        listedAtMs[std::size_t(i)] = now;
                        ++listed;
                    }
            }
            return listed == added;
        };
        const bool all = qv::test::runUntil(done, added * apartMs + 120000);
        qint64 longestMs = 0, lastMs = 0;
        for (int i = 0; i < added; ++i) {
            SCOPED_TRACE(movieName("w", i).toStdString());
            ASSERT_GE(writer.writtenAtMs(i), 0);
            const qint64 lag = (listedAtMs[std::size_t(i)] < 0 ? PacedWriter::nowMs() : listedAtMs[std::size_t(i)]) -
                               writer.writtenAtMs(i);
            longestMs = std::max(longestMs, lag);
            lastMs = std::max(lastMs, listedAtMs[std::size_t(i)]);
        }
        std::cout << there << " movies, stat() 1 ms: first listing " << readingMs << " ms; a movie written every "
                  << apartMs << " ms for " << added * apartMs / 1000 << " s is listed at most " << longestMs
                  << " ms after it was written; all listed " << lastMs - writer.writtenAtMs(added - 1)
                  << " ms after the last one\n";
        ASSERT_TRUE(all) << listed << " of " << added << " listed";
        EXPECT_LE(longestMs, boundMs);
    }
    EXPECT_EQ(browser->statusBar()->currentMessage(), QStringLiteral("0 folder(s), %1 movie(s)").arg(there + added));
}

// Opening a folder of 3,000 movies whose every stat() takes 200 us of processor time: the
// window names the folder and says it is being read, no pass of the event loop takes more than
// 100 ms of the GUI thread's processor time, and the movies are listed and read for their
// thumbnails. Measured as processor time, which a loaded machine does not lengthen.
TEST(SlowFolder, OpeningAFolderHoldsTheEventLoopBriefly)
{
    if (ranWithSlowFileSystem())
        return;
    const int there = 3000;
    const MovieFolder movies(there);
    const auto browser = browserBelow(movies.root);
    browser->openDirectory(movies.root);
    ASSERT_TRUE(qv::test::listed(*browser));
    const auto row = listOf(*browser)->findItems(QStringLiteral("acquisitions/"), Qt::MatchExactly);
    ASSERT_EQ(row.size(), 1);
    slowDown(movies.folder, 200, true);
    const long callsBefore = slowCalls();

    // The user activates the folder's row.
    qint64 start = qv::test::threadCpuMs();
    emit listOf(*browser)->itemActivated(row.first(), 0);
    qint64 longest = qv::test::threadCpuMs() - start;
    EXPECT_EQ(browser->currentDirectory(), movies.folder);
    EXPECT_TRUE(browser->windowTitle().startsWith(QStringLiteral("acquisitions - ")))
        << browser->windowTitle().toStdString();
    EXPECT_TRUE(browser->statusBar()->currentMessage().startsWith(QStringLiteral("Reading ")))
        << browser->statusBar()->currentMessage().toStdString();
    EXPECT_TRUE(browser->isReading());
    const auto done = [&] { return !browser->isReading() && browser->thumbnails()->pending() == 0; };
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 300000) {
        start = qv::test::threadCpuMs();
        QApplication::processEvents();
        longest = std::max(longest, qv::test::threadCpuMs() - start);
        QThread::msleep(5);
    }
    ASSERT_TRUE(done());
    std::cout << there << " movies, stat() 200 us: listed with their thumbnails in " << clock.elapsed() << " ms, "
              << slowCalls() - callsBefore << " slowed calls; longest pass of the event loop " << longest
              << " ms of processor time\n";
    EXPECT_EQ(browser->entries().size(), there + 1);
    EXPECT_EQ(browser->statusBar()->currentMessage(), QStringLiteral("0 folder(s), %1 movie(s)").arg(there));
    EXPECT_GT(slowCalls() - callsBefore, there) << "the folder was not read through the slow file system";
    EXPECT_LE(longest, 100);
}

// A browser closed while it reads a folder of 3,000 movies (1 ms a stat(), some 3 s of
// reading, after another program wrote a movie into it) goes at once, and the reading it leaves
// stops.
TEST(SlowFolder, ABrowserClosedInTheMiddleOfAReadingGoesAtOnce)
{
    if (ranWithSlowFileSystem())
        return;
    const int there = 3000;
    const MovieFolder movies(there);
    auto browser = browserBelow(movies.root);
    browser->openDirectory(movies.folder);
    ASSERT_TRUE(
        qv::test::runUntil([&] { return !browser->isReading() && browser->thumbnails()->pending() == 0; }, 60000));
    ASSERT_EQ(browser->entries().size(), there + 1);
    slowDown(movies.folder, 1000, false);
    const long callsBefore = slowCalls();
    qv::test::writeBytes(movies.folder + QStringLiteral("/w0000.zrv"), movies.movie);
    // Well into the reading that follows.
    ASSERT_TRUE(qv::test::runUntil([&] { return slowCalls() - callsBefore >= 200; }, 60000));
    ASSERT_TRUE(browser->isReading());
    QElapsedTimer closing;
    closing.start();
    browser->close();
    browser.reset();
    const qint64 closedMs = closing.elapsed();

    // The reading left ends at its next entry: the slowed calls stop well before the folder's end.
    long calls = slowCalls();
    ASSERT_TRUE(qv::test::runUntil(
        [&] {
            QThread::msleep(100);
            const long now = slowCalls();
            return std::exchange(calls, now) == now;
        },
        20000));
    std::cout << "closed " << closedMs << " ms into a reading of " << there << " movies; the reading stopped after "
              << calls - callsBefore << " slowed calls\n";
    EXPECT_LE(closedMs, 500);
    EXPECT_LT(calls - callsBefore, there / 2);
}

} // namespace slowfolder
