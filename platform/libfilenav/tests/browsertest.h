#ifndef QV_BROWSERTEST_H
#define QV_BROWSERTEST_H

// Waits and measures the browser tests share.

#include <libfilenav/wbrowser.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <ctime>
#include <functional>

namespace qv {
namespace test {

// Runs the event loop until `done` holds, `ms` at most.
inline bool runUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    return done();
}

// Runs the event loop until the browser has read the folder shown and listed it, 20 s at most.
// It returns after the pass of the loop that listed it: what the listing started in workers
// (thumbnails) has not reported yet.
inline bool listed(const WBrowser& browser)
{
    QElapsedTimer clock;
    clock.start();
    while (browser.isReading() && clock.elapsed() < 20000) {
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
