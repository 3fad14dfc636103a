#ifndef QV_BROWSERTEST_H
#define QV_BROWSERTEST_H

// Waits and measures the browser tests share.

#include <libfilenav/wbrowser.h>
#include <testenv.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QtTest/QTest>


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

} // namespace test
} // namespace qv

#endif
