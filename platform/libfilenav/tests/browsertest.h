#ifndef QV_BROWSERTEST_H
#define QV_BROWSERTEST_H

// Waits and measures the browser tests share.

#include <libfilenav/wbrowser.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QtTest/QTest>

#include <ctime>

namespace qv {
namespace test {

// Runs the event loop until the browser has read the folder shown and listed it, 20 s at most.
inline bool listed(const WBrowser& browser) { return QTest::qWaitFor([&] { return !browser.isReading(); }, 20000); }

// As listed(), but it returns after the pass of the loop that listed the folder, so what the
// listing started in workers (thumbnails) has not reported yet: QTest::qWaitFor runs the loop on
// while events come, which may deliver them.
inline bool justListed(const WBrowser& browser)
{
    QDeadlineTimer deadline(20000);
    while (browser.isReading() && !deadline.hasExpired()) {
        QApplication::processEvents();
        if (browser.isReading())
            QThread::msleep(1);
    }
    return !browser.isReading();
}

// Processor time of the calling thread, in ms: a loaded machine keeps the thread waiting for a
// processor, which is no work of the thread.
inline qint64 threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

} // namespace test
} // namespace qv

#endif
