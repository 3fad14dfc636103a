#include <libutilkit/qvapplication.h>

#include "scripteddialogs.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

using qv::QvApplicationSupport;

// Throws from every user event it handles.
class ThrowingObject : public QObject
{
protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            throw std::runtime_error("handler failed");
        return QObject::event(e);
    }
};

// Adds and removes routes of its own on a thread of its own until stopped (at the latest
// when it goes away, so that a failing check never leaves it running).
class RouteChurn
{
public:
    RouteChurn()
        : _thread([this] {
              int keys[16];
              while (!_stop) {
                  for (int& k : keys)
                      QvApplicationSupport::addExceptionRoute(
                          &k, [](QObject*) { return QvApplicationSupport::ExceptionTaker(); });
                  for (int& k : keys)
                      QvApplicationSupport::removeExceptionRoute(&k);
                  ++_rounds;
              }
          })
    {}
    ~RouteChurn() { stop(); }
    void stop()
    {
        _stop = true;
        if (_thread.joinable())
            _thread.join();
    }
    int rounds() const { return _rounds; }

private:
    std::atomic<bool> _stop {false};
    std::atomic<int> _rounds {0};
    std::thread _thread;
};

TEST(ExceptionRoutes, RoutesChangedOnAnotherThreadWhileNotifyRoutesLeaveEachExceptionWithItsRoute)
{
    qv::test::ensureGuiApplication();
    ThrowingObject receiver;
    int taken = 0;
    QvApplicationSupport::addExceptionRoute(&receiver, [&](QObject* r) {
        QvApplicationSupport::ExceptionTaker taker;
        if (r == &receiver)
            taker = [&](QEvent::Type) { ++taken; };
        return taker;
    });
    int sent = 0;
    {
        RouteChurn churn;
        // Both sides go on until each has done a good share of work, within a bound.
        const QDeadlineTimer deadline(60000);
        while ((sent < 20000 || churn.rounds() < 200) && !deadline.hasExpired()) {
            QEvent e(QEvent::User);
            QCoreApplication::sendEvent(&receiver, &e);
            ++sent;
        }
        churn.stop();
        EXPECT_GE(churn.rounds(), 200);
    }
    QvApplicationSupport::removeExceptionRoute(&receiver);
    EXPECT_EQ(taken, sent);

    // A removed route takes nothing more: the exception goes on to the test.
    QEvent e(QEvent::User);
    EXPECT_THROW(QCoreApplication::sendEvent(&receiver, &e), std::runtime_error);
    EXPECT_EQ(taken, sent);
}

} // namespace
