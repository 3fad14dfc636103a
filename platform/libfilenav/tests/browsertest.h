#ifndef QV_BROWSERTEST_H
#define QV_BROWSERTEST_H

// Waits and measures the browser tests share.

#include <libfilenav/wbrowser.h>
#include <testenv.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <QtTest/QTest>

namespace qv {
namespace test {

// Runs the event loop until the browser has read the folder shown and listed it, 20 s at most.
inline bool listed(const WBrowser& browser)
{
    return QTest::qWaitFor([&] { return !browser.isReading(); }, 20000);
}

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

// The command that runs a program in a user namespace of its own whose inotify watches are
// limited to `watches` (the limit is the namespace's: nothing outside it is touched), for
// runThisTestAgain(); empty, with a reason, where this machine makes no such namespace.
inline QStringList withFewWatches(int watches, QString& why)
{
    const QString limit = QStringLiteral("echo %1 > /proc/sys/user/max_inotify_watches").arg(watches);
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QStringLiteral("unshare"), {QStringLiteral("--user"), QStringLiteral("--map-root-user"),
                                            QStringLiteral("sh"), QStringLiteral("-c"), limit});
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        why = QStringLiteral("no user namespace with its own inotify limit here: ") +
              QString::fromLocal8Bit(probe.readAll()).trimmed() + probe.errorString();
        return {};
    }
    return {QStringLiteral("unshare"), QStringLiteral("--user"), QStringLiteral("--map-root-user"),
            QStringLiteral("sh"),      QStringLiteral("-c"),     limit + QStringLiteral(" && exec \"$0\" \"$@\"")};
}

} // namespace test
} // namespace qv

#endif
