#include <libfilenav/wbrowser.h>

#include "browsertest.h"

#include <probeframe.h>
#include <scripteddialogs.h>
#include <testenv.h>
#include <testmovie.h>

#include <libjournal/logcapture.h>

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <cerrno>
#include <cstring>
#include <functional>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

// A folder on a slow file system, as a network share is: every stat() of a path in it costs
// time, or does not return at all while the share does not answer. The tests run themselves
// again in a program with the slow file system preloaded, so that every look at a file is
// slowed or held, whichever code and thread makes it.
namespace slowfolder {

using qv::test::TempDir;

const char* const kPreloadedVariable = "QV_TEST_SLOW_FILE_SYSTEM";
// Bounds a wait for what the code under test does at once; only a failure waits so long.
const int kWaitMs = 120000;
// How long a share holds the looks of a test that checks they wait nowhere but in a worker: only
// code that waits for them on the test's own thread meets the bound.
const int kHeldMs = 30000;

// The slow file system's calls (testsupport/slowstat.c).
using SlowStat = void (*)(const char* prefix, long microseconds, int spin);
using HoldStat = void (*)(long passing);
using LetStatGo = void (*)();
using StatCount = long (*)();

template <typename Call>
Call slowFileSystem(const char* name)
{
    return reinterpret_cast<Call>(dlsym(RTLD_DEFAULT, name));
}

// Runs the current test again with the slow file system preloaded (through the command
// `prefix`, if any) and checks that it passed there; false in that run, where the test does its
// work.
bool ranWithSlowFileSystem(const QStringList& prefix = {})
{
    qv::test::ensureGuiApplication();
    if (qEnvironmentVariableIsSet(kPreloadedVariable))
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kPreloadedVariable), QStringLiteral("1"));
    const QString preload = env.value(QStringLiteral("LD_PRELOAD"));
    env.insert(QStringLiteral("LD_PRELOAD"),
               preload.isEmpty() ? QStringLiteral(QV_SLOWSTAT) : preload + QStringLiteral(":" QV_SLOWSTAT));
    // Under AddressSanitizer its runtime would refuse to come after the preloaded library.
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("verify_asan_link_order=0"));
    const qv::test::TestRun run = qv::test::runThisTestAgain(env, prefix, 400000);
    std::cout << run.output.toStdString();
    EXPECT_TRUE(run.finished);
    EXPECT_TRUE(run.passed) << "the run with the slow file system failed";
    return true;
}

// Slows every stat() of a path under the prefix by the given time, spun on the processor or
// slept; 0 switches it off.
void slowDown(const QString& prefix, long microseconds, bool spin)
{
    const auto set = slowFileSystem<SlowStat>("qvSlowStat");
    ASSERT_TRUE(set) << "the slow file system is not preloaded";
    set(QFile::encodeName(prefix).constData(), microseconds, spin ? 1 : 0);
}

// The looks at files under the prefix slowed or held so far.
long slowCalls()
{
    const auto calls = slowFileSystem<StatCount>("qvSlowStatCalls");
    return calls ? calls() : -1;
}

// A share that stops answering: the looks at files under the prefix of slowDown() are held
// once `passing` more have been answered, until letGo() or the end of the hold. A watchdog lets
// them go after `boundMs`, so that a test whose code waits for a held look fails instead of
// hanging; timedOut() tells.
class Hold
{
public:
    explicit Hold(long passing, int boundMs = kWaitMs)
        : _hold(slowFileSystem<HoldStat>("qvHoldStat")), _letGo(slowFileSystem<LetStatGo>("qvLetStatGo")),
          _held(slowFileSystem<StatCount>("qvHeldStats"))
    {
        EXPECT_TRUE(_hold && _letGo && _held) << "the slow file system is not preloaded";
        if (!_hold || !_letGo || !_held)
            return;
        _hold(passing);
        _watchdog = std::thread([this, boundMs] {
            std::unique_lock<std::mutex> lock(_mutex);
            if (!_ended.wait_for(lock, std::chrono::milliseconds(boundMs), [this] { return _over; }))
                _timedOut = true;
            _letGo();
        });
    }
    ~Hold()
    {
        letGo();
        if (_watchdog.joinable())
            _watchdog.join();
    }
    // The looks held stay held; from now on the looks under the prefix are held too, but for
    // the next `passing` ones.
    void holdAgain(long passing)
    {
        if (_hold)
            _hold(passing);
    }
    // The looks held now.
    long held() const { return _held ? _held() : 0; }
    // The watchdog let the looks go.
    bool timedOut() const { return _timedOut; }
    void letGo()
    {
        {
            const std::lock_guard<std::mutex> lock(_mutex);
            _over = true;
        }
        _ended.notify_all();
    }

private:
    const HoldStat _hold;
    const LetStatGo _letGo;
    const StatCount _held;
    std::mutex _mutex;
    std::condition_variable _ended;
    bool _over = false;
    std::atomic<bool> _timedOut {false};
    std::thread _watchdog;
};

// True while the process has a directory stream open on the folder (a reading of it).
bool openHere(const QString& folder)
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (QFile::symLinkTarget(fds.filePath(fd)) == folder)
            return true;
    return false;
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

// Makes `folder` with `count` movies written an hour ago (settled: no listing is due for them).
void writeSettledMovies(const QString& folder, const QByteArray& movie, int count)
{
    EXPECT_TRUE(QDir().mkpath(folder));
    EXPECT_FALSE(movie.isEmpty());
    const QDateTime written = QDateTime::currentDateTime().addSecs(-3600);
    for (int i = 0; i < count; ++i) {
        QFile f(folder + QLatin1Char('/') + movieName("m", i));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_EQ(f.write(movie), movie.size());
        // Written out first: the close would write what is buffered, and date it now.
        EXPECT_TRUE(f.flush());
        EXPECT_TRUE(f.setFileTime(written, QFileDevice::FileModificationTime));
    }
    if (count > 0) {
        EXPECT_LT(QFileInfo(folder + QLatin1Char('/') + movieName("m", count - 1)).lastModified(),
                  QDateTime::currentDateTime().addSecs(-3000));
    }
}

// A temporary root holding "acquisitions", a folder of `count` settled movies.
struct MovieFolder
{
    explicit MovieFolder(int count) : root(QDir(dir.path()).canonicalPath()), movie(probeMovie())
    {
        folder = root + QStringLiteral("/acquisitions");
        writeSettledMovies(folder, movie, count);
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

// The browser has read the folder shown, listed it and read its movies' thumbnails.
bool settled(const qv::WBrowser& browser)
{
    return QTest::qWaitFor([&] { return !browser.isReading() && browser.thumbnails()->pending() == 0; }, kWaitMs);
}

// Another program writing a movie into a folder every `apartMs`, from a thread of its own;
// joined when it goes, so a failed check never leaves it running.
class PacedWriter
{
public:
    PacedWriter(const QString& folder, const QByteArray& movie, int count, int apartMs)
        : _writtenAtCall(new std::atomic<long>[std::size_t(count)]), _thread([=] {
              const auto start = std::chrono::steady_clock::now();
              for (int i = 0; i < count && !_stop; ++i) {
                  std::this_thread::sleep_until(start + std::chrono::milliseconds(qint64(i) * apartMs));
                  QFile f(folder + QLatin1Char('/') + movieName("w", i));
                  if (!f.open(QIODevice::WriteOnly) || f.write(movie) != movie.size())
                      return;
                  f.close();
                  _writtenAtCall[std::size_t(i)] = slowCalls();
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
    // The slowed looks at files made before movie i was written; -1 until written.
    long writtenAtCall(int i) const { return i < _written ? long(_writtenAtCall[std::size_t(i)]) : -1; }

private:
    std::atomic<bool> _stop {false};
    std::atomic<int> _written {0};
    std::unique_ptr<std::atomic<long>[]> _writtenAtCall;
    std::thread _thread;
};

// A folder of 1,500 movies whose every stat() takes 1 ms, another program adding a movie every
// 200 ms for 20 s: each movie is listed within a few readings of the folder after it was
// written, counted in the looks at its files (a reading looks at each once), whatever the load
// of the machine. Without a bound on the readings waiting, each change would start one more and
// the list would stay as it was until long after the writing.
TEST(SlowFolder, TheListFollowsAFolderBeingWrittenIntoWithinAFewReadings)
{
    if (ranWithSlowFileSystem())
        return;
    const int there = 1500, added = 100, apartMs = 200;
    const MovieFolder movies(there);
    slowDown(movies.folder + QLatin1Char('/'), 1000, false);
    const auto browser = browserBelow(movies.root);
    browser->openDirectory(movies.folder);
    ASSERT_TRUE(settled(*browser));
    ASSERT_EQ(browser->entries().size(), there + 1);

    QTreeWidget* list = listOf(*browser);
    // Readings between the writing of a movie and its listing, at most and in all.
    double most = 0, sum = 0;
    int listed = 0;
    {
        PacedWriter writer(movies.folder, movies.movie, added, apartMs);
        std::vector<bool> seen(std::size_t(added), false);
        int rows = list->topLevelItemCount();
        const auto done = [&] {
            if (list->topLevelItemCount() == rows)
                return false;
            rows = list->topLevelItemCount();
            const long calls = slowCalls();
            for (int i = 0; i < writer.written(); ++i)
                if (!seen[std::size_t(i)] && !list->findItems(movieName("w", i), Qt::MatchExactly).isEmpty()) {
                    seen[std::size_t(i)] = true;
                    ++listed;
                    const double readings = double(calls - writer.writtenAtCall(i)) / (rows - 1);
                    most = std::max(most, readings);
                    sum += readings;
                }
            return listed == added;
        };
        EXPECT_TRUE(QTest::qWaitFor(done, added * apartMs + kWaitMs)) << listed << " of " << added << " listed";
    }
    std::cout << there << " movies, stat() 1 ms, a movie written every " << apartMs << " ms for "
              << added * apartMs / 1000 << " s: each listed within " << most << " readings of the folder after it "
              << "was written (" << sum / std::max(listed, 1) << " on average)\n";
    // The reading under way when it was written, the one after it, and the next one that may
    // run before the test looks.
    EXPECT_LE(most, 3.5);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return browser->statusBar()->currentMessage() ==
                   QStringLiteral("0 folder(s), %1 movie(s)").arg(there + added);
        },
        kWaitMs))
        << browser->statusBar()->currentMessage().toStdString();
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
    // Each pass of the loop measured on its own.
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

// A browser closed while its reading of a folder of 3,000 movies is held in a share that no
// longer answers goes at once, the reading still held; once the share answers again, the
// reading left ends at its next entry instead of reading the rest of the folder.
TEST(SlowFolder, ABrowserClosedInTheMiddleOfAReadingGoesAtOnce)
{
    if (ranWithSlowFileSystem())
        return;
    const int there = 3000;
    const MovieFolder movies(there);
    auto browser = browserBelow(movies.root);
    browser->openDirectory(movies.folder);
    ASSERT_TRUE(settled(*browser));
    ASSERT_EQ(browser->entries().size(), there + 1);
    slowDown(movies.folder + QLatin1Char('/'), 1000, false);
    Hold hold(200);
    browser->refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hold.held() > 0; }, kWaitMs));
    ASSERT_TRUE(browser->isReading());
    ASSERT_TRUE(openHere(movies.folder));
    browser->close();
    browser.reset();
    EXPECT_GT(hold.held(), 0) << "the browser went only once its reading was let go";

    const long atClose = slowCalls();
    hold.letGo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !openHere(movies.folder); }, kWaitMs));
    std::cout << "a reading of " << there << " movies left 200 entries in made " << slowCalls() - atClose
              << " more looks at its files once let go\n";
    EXPECT_LE(slowCalls() - atClose, 1);
}

// A window closed while the thumbnail of its movie is held in a share that no longer answers
// goes at once, the read still held.
TEST(SlowFolder, ABrowserClosedWhileAThumbnailIsReadGoesAtOnce)
{
    if (ranWithSlowFileSystem())
        return;
    const MovieFolder movies(1);
    auto browser = browserBelow(movies.root);
    slowDown(movies.folder + QLatin1Char('/'), 0, false);
    // The reading's look at the movie passes; the thumbnail's read of it is held.
    Hold hold(1);
    browser->openDirectory(movies.folder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hold.held() > 0; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !browser->isReading(); }, kWaitMs));
    EXPECT_EQ(browser->entries(), (QStringList {QStringLiteral("../"), movieName("m", 0)}));
    EXPECT_EQ(browser->thumbnails()->pending(), 1);
    QElapsedTimer closing;
    closing.start();
    browser->close();
    browser.reset();
    const qint64 closedMs = closing.elapsed();
    EXPECT_GT(hold.held(), 0) << "the browser went only once its thumbnail read was let go";
    std::cout << "closed in " << closedMs << " ms, its thumbnail read held\n";
    // A wait for the read would take a second or more.
    EXPECT_LT(closedMs, 500);
}

// Writes a file as another program does, without a look at its folder.
void writeWithoutLooking(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path.toStdString() << ": " << std::strerror(errno);
    EXPECT_EQ(::write(fd, "zrv", 3), 3);
    ::close(fd);
}

// Every inotify watch left taken by another instance of this process, while the object lives.
class WatchesTaken
{
public:
    explicit WatchesTaken(const QString& folder) : _fd(inotify_init1(IN_CLOEXEC))
    {
        EXPECT_GE(_fd, 0) << std::strerror(errno);
        int refusal = 0;
        for (int i = 0; i < 256 && refusal == 0 && _fd >= 0; ++i) {
            const QString held = folder + QStringLiteral("/held-%1").arg(i);
            EXPECT_TRUE(QDir().mkpath(held));
            if (inotify_add_watch(_fd, QFile::encodeName(held).constData(), IN_CREATE) < 0)
                refusal = errno;
        }
        EXPECT_EQ(refusal, ENOSPC) << std::strerror(refusal);
    }
    ~WatchesTaken()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    WatchesTaken(const WatchesTaken&) = delete;
    WatchesTaken& operator=(const WatchesTaken&) = delete;

private:
    const int _fd;
};

// A share whose server stops answering holds every look at the folder shown, the folder itself
// included; what nobody asked for just then lists it in a worker, never on the window's thread:
// a change in it or in the folder above, a listing again, and with no inotify watch left the
// slow timer and the window's activation. The test runs in a user namespace whose inotify watches
// are few, so that it can use them up.
TEST(SlowFolder, AShareThatStopsAnsweringHoldsNoListingOnTheWindowsThread)
{
    if (!qEnvironmentVariableIsSet(kPreloadedVariable)) {
        QString why;
        const QStringList fewWatches = qv::test::withFewWatches(16, why);
        if (fewWatches.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ranWithSlowFileSystem(fewWatches);
        return;
    }
    qv::test::ensureGuiApplication();
    TempDir dir;
    const QString root = QDir(dir.path()).canonicalPath();
    struct Case
    {
        const char* what;
        bool watched;
        std::function<void(qv::WBrowser&, const QString& folder)> ask;
    };
    const Case cases[] = {
        {"the slow timer, no watch left", false, [](qv::WBrowser&, const QString&) {}},
        {"the window's activation, no watch left", false,
         [](qv::WBrowser& browser, const QString&) {
             // The slow timer out of the way: the activation alone lists.
             browser.findChild<QTimer*>(QStringLiteral("folderPollTimer"))->setInterval(100000);
             QEvent activation(QEvent::WindowActivate);
             QApplication::sendEvent(&browser, &activation);
         }},
        {"another program writes a movie into it", true,
         [](qv::WBrowser&, const QString& folder) { writeWithoutLooking(folder + QStringLiteral("/added.zrv")); }},
        {"another program writes into the folder above", true,
         [](qv::WBrowser&, const QString& folder) {
             writeWithoutLooking(QFileInfo(folder).absolutePath() + QStringLiteral("/note.txt"));
         }},
        {"a listing again", true, [](qv::WBrowser& browser, const QString&) { browser.refresh(); }},
    };
    std::unique_ptr<WatchesTaken> taken;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = root + QStringLiteral("/share-%1").arg(n++);
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/session")));
        // The watches are used up before the first browser, then given back.
        if (!c.watched && !taken)
            taken = std::make_unique<WatchesTaken>(root);
        if (c.watched)
            taken.reset();
        qv::LogCapture log;
        auto browser = browserBelow(root);
        browser->openDirectory(folder);
        ASSERT_TRUE(settled(*browser));
        ASSERT_EQ(browser->entries(), (QStringList {"../", "session/"}));
        auto* poll = browser->findChild<QTimer*>(QStringLiteral("folderPollTimer"));
        ASSERT_TRUE(poll);
        if (c.watched)
            ASSERT_TRUE(QTest::qWaitFor([&] { return !poll->isActive(); }, kWaitMs)) << "no watch";
        else
            ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains(QStringLiteral("BROWSER_NOWATCH")); }, kWaitMs));

        slowDown(folder, 0, false);
        Hold hold(0, kHeldMs);
        c.ask(*browser, folder);
        EXPECT_TRUE(QTest::qWaitFor([&] { return hold.held() > 0 || hold.timedOut(); }, kWaitMs));
        EXPECT_FALSE(hold.timedOut()) << "the window's thread waited for the share";
        EXPECT_TRUE(browser->isReading());
        hold.letGo();
        EXPECT_TRUE(settled(*browser));
    }
}

// As many readings held in a share that no longer answers as the readers have threads leave
// other folders listed: a reading never waits for a thread behind those held.
TEST(SlowFolder, ReadingsHeldInAShareLeaveOtherFoldersListed)
{
    if (ranWithSlowFileSystem())
        return;
    TempDir dir;
    const QString root = QDir(dir.path()).canonicalPath();
    const QString share = root + QStringLiteral("/share");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/local/session")));
    const int threads = QThread::idealThreadCount();
    std::vector<std::unique_ptr<qv::WBrowser>> browsers;
    for (int i = 0; i < threads; ++i) {
        const QString folder = share + QStringLiteral("/d%1").arg(i);
        ASSERT_TRUE(QDir().mkpath(folder));
        browsers.push_back(browserBelow(root));
        browsers.back()->openDirectory(folder);
    }
    for (const auto& browser : browsers)
        ASSERT_TRUE(settled(*browser));

    slowDown(share, 0, false);
    Hold hold(0);
    for (const auto& browser : browsers)
        browser->refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hold.held() >= threads; }, kWaitMs)) << hold.held() << " held";
    const auto other = browserBelow(root);
    other->openDirectory(root + QStringLiteral("/local"));
    EXPECT_TRUE(qv::test::listed(*other)) << "not listed while " << hold.held() << " readings are held";
    EXPECT_EQ(other->entries(), (QStringList {"../", "session/"}));
    EXPECT_GE(hold.held(), threads);
}

// A file operation while the thumbnail reads of a share that no longer answers are held goes on
// after a moment, and the movies of the folder shown are read for their thumbnails beside them.
TEST(SlowFolder, AFileOperationWhileThumbnailsAreHeldInAShareGoesOnAndOtherThumbnailsAreRead)
{
    if (ranWithSlowFileSystem())
        return;
    const MovieFolder movies(2);
    const QString local = movies.root + QStringLiteral("/local");
    ASSERT_TRUE(QDir().mkpath(local));
    for (const char* name : {"/l0.zrv", "/l1.zrv"})
        qv::test::writeBytes(local + QLatin1String(name), movies.movie);
    auto browser = browserBelow(movies.root);
    browser->createMenuBar();
    browser->initAction();
    slowDown(movies.folder + QLatin1Char('/'), 0, false);
    // The reading's looks at the two movies pass; both thumbnail reads are held.
    Hold hold(2, kHeldMs);
    browser->openDirectory(movies.folder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hold.held() == 2; }, kWaitMs));
    ASSERT_EQ(browser->thumbnails()->pending(), 2);

    browser->openDirectory(local);
    ASSERT_TRUE(qv::test::listed(*browser));
    auto* list = listOf(*browser);
    const auto row = list->findItems(QStringLiteral("l0.zrv"), Qt::MatchExactly);
    ASSERT_EQ(row.size(), 1);
    list->setCurrentItem(row.first());
    row.first()->setSelected(true);
    qv::test::ScriptedDialogs dialogs;
    dialogs.answerBox(QMessageBox::Yes); // "Remove confirmation!"
    browser->deleteAction()->trigger();
    EXPECT_FALSE(hold.timedOut()) << "the file operation waited for the share";
    EXPECT_FALSE(QFileInfo::exists(local + QStringLiteral("/l0.zrv")));
    EXPECT_EQ(dialogs.pendingSteps(), 0);
    QImage thumbnail;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return browser->thumbnails()->cached(local + QStringLiteral("/l1.zrv"), thumbnail) && !thumbnail.isNull();
        },
        kWaitMs))
        << "no thumbnail beside the reads held";
    EXPECT_EQ(hold.held(), 2);
}

// The thumbnails of both movies of `folder` have been read (the wait also ends, false, once the
// watchdog of `hold`, if any, let its looks go).
bool thumbnailsRead(const qv::WBrowser& browser, const QString& folder, const Hold* hold = nullptr)
{
    const auto timedOut = [hold] { return hold && hold->timedOut(); };
    const auto read = [&] {
        for (int i = 0; i < 2; ++i) {
            QImage thumbnail;
            if (!browser.thumbnails()->cached(folder + QLatin1Char('/') + movieName("m", i), thumbnail) ||
                thumbnail.isNull())
                return false;
        }
        return true;
    };
    return QTest::qWaitFor([&] { return read() || timedOut(); }, kWaitMs) && read() && !timedOut();
}

// Threads of this process.
int threadsHere()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Thumbnail reads held in a share that no longer answers, as many as are read at a time, keep
// no other folder waiting: the user who leaves the share for a local folder sees its
// thumbnails, the reads held still held; so too with the read of one movie file held in each of
// two folders of the share, the other movie of each read.
TEST(SlowFolder, ThumbnailReadsHeldInAShareKeepNoOtherFolderWaiting)
{
    if (ranWithSlowFileSystem())
        return;
    TempDir dir;
    const QString root = QDir(dir.path()).canonicalPath();
    const QByteArray movie = probeMovie();
    struct Case
    {
        const char* what;
        int folders;
        // Held: the looks at every file of each folder, or only those at its first movie.
        bool wholeFolder;
    };
    const Case cases[] = {
        {"both reads of a folder's movies held", 1, true},
        {"the read of one movie file held, in each of two folders", 2, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder the browser has not shown yet: no thumbnail of it is kept.
        const QString local = root + QStringLiteral("/local-%1").arg(n);
        writeSettledMovies(local, movie, 2);
        auto browser = browserBelow(root);
        std::unique_ptr<Hold> hold;
        long held = 0;
        for (int k = 0; k < c.folders; ++k) {
            const QString folder = root + QStringLiteral("/share-%1/folder-%2").arg(n).arg(k);
            writeSettledMovies(folder, movie, 2);
            slowDown(c.wholeFolder ? folder + QLatin1Char('/') : folder + QLatin1Char('/') + movieName("m", 0), 0,
                     false);
            // The reading's looks at the movies pass; the thumbnail reads are held.
            const long passing = c.wholeFolder ? 2 : 1;
            if (!hold)
                hold = std::make_unique<Hold>(passing, kHeldMs);
            else
                hold->holdAgain(passing);
            held += c.wholeFolder ? 2 : 1;
            browser->openDirectory(folder);
            ASSERT_TRUE(QTest::qWaitFor([&] { return hold->held() == held || hold->timedOut(); }, kWaitMs))
                << hold->held() << " held";
            ASSERT_FALSE(hold->timedOut()) << "the thumbnails of " << folder.toStdString() << " were not read";
            ASSERT_EQ(browser->entries(), (QStringList {"../", movieName("m", 0), movieName("m", 1)}));
        }
        ++n;

        browser->openDirectory(local);
        ASSERT_TRUE(qv::test::listed(*browser));
        EXPECT_TRUE(thumbnailsRead(*browser, local, hold.get()))
            << "no thumbnail while " << hold->held() << " are held";
        EXPECT_EQ(hold->held(), held);
    }
}

// Many folders of a share that no longer answers left in turn, each leaving its two thumbnail
// reads held, hold a bounded number of reads and threads: each folder's reads go beside those
// left held, until 8 pools of 2 reads are set aside (16 threads), and past that the reads wait
// for the 2 threads of the pool held; once the share answers, the folder shown gets its
// thumbnails.
TEST(SlowFolder, FoldersOfAShareLeftInTurnHoldABoundedNumberOfThumbnailReads)
{
    if (ranWithSlowFileSystem())
        return;
    const int setAsideMost = 8, readsAtATime = 2, folders = 12;
    TempDir dir;
    const QString root = QDir(dir.path()).canonicalPath();
    const QByteArray movie = probeMovie();
    const QString start = root + QStringLiteral("/start");
    const QString local = root + QStringLiteral("/local");
    writeSettledMovies(start, movie, 2);
    writeSettledMovies(local, movie, 2);
    auto browser = browserBelow(root);
    browser->openDirectory(start);
    ASSERT_TRUE(thumbnailsRead(*browser, start));
    const int threadsBefore = threadsHere();

    std::unique_ptr<Hold> hold;
    for (int k = 0; k < folders; ++k) {
        const QString folder = root + QStringLiteral("/share/folder-%1").arg(k);
        writeSettledMovies(folder, movie, 2);
        slowDown(folder + QLatin1Char('/'), 0, false);
        if (!hold)
            hold = std::make_unique<Hold>(2, kHeldMs);
        else
            hold->holdAgain(2);
        browser->openDirectory(folder);
        ASSERT_TRUE(qv::test::listed(*browser));
        const long held = std::min(k + 1, setAsideMost + 1) * readsAtATime;
        ASSERT_TRUE(QTest::qWaitFor([&] { return hold->held() >= held || hold->timedOut(); }, kWaitMs))
            << hold->held() << " held";
        ASSERT_FALSE(hold->timedOut()) << "the thumbnails of " << folder.toStdString() << " were not read";
    }
    browser->openDirectory(local);
    ASSERT_TRUE(qv::test::listed(*browser));
    QApplication::processEvents();
    const int threadsHeld = threadsHere() - threadsBefore;
    std::cout << folders << " folders left, " << hold->held() << " thumbnail reads held, " << threadsHeld
              << " threads more than before\n";
    EXPECT_EQ(hold->held(), (setAsideMost + 1) * readsAtATime);
    // The threads of the pools set aside, less those of the first, there before; a reader of
    // folders or two.
    EXPECT_LE(threadsHeld, setAsideMost * readsAtATime + 2);

    hold->letGo();
    EXPECT_TRUE(thumbnailsRead(*browser, local, hold.get())) << "no thumbnail once the share answers";
}

} // namespace slowfolder
