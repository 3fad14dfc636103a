#include <libfilenav/wbrowser.h>

#include "browsertest.h"

#include <exfatfolder.h>
#include <probeframe.h>
#include <testenv.h>
#include <testmovie.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <iostream>
#include <memory>

// The browser on a real share, an exFAT folder through FUSE, whose server is then stopped as a
// network server that goes away: every look at the share waits in the kernel until it goes on.
namespace browsershare {

using qv::test::TempDir;

// Bounds a wait for what the code under test does at once; only a failure waits so long.
const int kWaitMs = 120000;
// How long the server stays stopped at most: only code that waits for it on the test's own
// thread meets the bound.
const int kStoppedMs = 30000;

// A movie is written into the folder shown, then the server stops: the listing that the change
// asks for, a listing again and the window's activation wait for the share in a worker, never
// on the window's thread, and the browser closed then goes at once.
TEST(BrowserOnAShare, AServerThatStopsHoldsNoListingOnTheWindowsThreadAndTheBrowserGoesAtOnce)
{
    qv::test::ensureGuiApplication();
    TempDir dir;
    const QString root = QDir(dir.path()).canonicalPath();
    qv::test::ExfatFolder share(root + QStringLiteral("/share"), 8, QStringLiteral("000"));
    if (!share.mounted())
        GTEST_SKIP() << "no exFAT folder here: " << share.why().toStdString();
    const pid_t server = share.serverPid();
    ASSERT_GT(server, 0) << "the share's server is not found";
    const QString folder = root + QStringLiteral("/share/case-0412");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/session-1")));
    TempDir scratch;
    const QByteArray movie = qv::test::fileBytes(qv::test::TestMovie(64, 48)
                                                     .pixType(QV_SHORT)
                                                     .frame(qv::test::probeFrame(64, 48, 23, 5.5, 0.55))
                                                     .write(scratch.filePath(QStringLiteral("m.zrv"))));

    auto browser = std::make_unique<qv::WBrowser>();
    browser->show();
    browser->setRoot(root);
    browser->openDirectory(folder);
    ASSERT_TRUE(qv::test::listed(*browser));
    ASSERT_EQ(browser->entries(), (QStringList {"../", "session-1/"}));
    auto* poll = browser->findChild<QTimer*>(QStringLiteral("folderPollTimer"));
    ASSERT_TRUE(poll);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !poll->isActive(); }, kWaitMs)) << "the folder is not watched";

    qv::test::writeBytes(folder + QStringLiteral("/acq-0001.zrv"), movie);
    qv::test::StoppedServer stopped(server, kStoppedMs);
    ASSERT_TRUE(stopped.stopped());
    EXPECT_TRUE(QTest::qWaitFor([&] { return qv::test::threadsWaitingForFuse() > 0 || stopped.timedOut(); }, kWaitMs));
    EXPECT_FALSE(stopped.timedOut()) << "the window's thread waited for the share";
    EXPECT_TRUE(browser->isReading());
    browser->refresh();
    QEvent activation(QEvent::WindowActivate);
    QApplication::sendEvent(browser.get(), &activation);
    QApplication::processEvents();
    EXPECT_FALSE(stopped.timedOut()) << "the window's thread waited for the share";

    QElapsedTimer closing;
    closing.start();
    browser->close();
    browser.reset();
    const qint64 closedMs = closing.elapsed();
    std::cout << "closed in " << closedMs << " ms, " << qv::test::threadsWaitingForFuse()
              << " thread(s) waiting for the share\n";
    EXPECT_LT(closedMs, 500);
    EXPECT_GT(qv::test::threadsWaitingForFuse(), 0);
    EXPECT_FALSE(stopped.timedOut());
    stopped.goOn();
    EXPECT_TRUE(QTest::qWaitFor([] { return qv::test::threadsWaitingForFuse() == 0; }, kWaitMs));
}

} // namespace browsershare
