#ifndef QV_TEST_THREADGATE_H
#define QV_TEST_THREADGATE_H

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace qv::test {

// Parks the threads that call its parker (a task inside a signal it emits, say) until the
// gate is opened, at the latest when the gate goes out of scope, so that a failing check
// never leaves a pool thread parked for ever. The parked threads share the gate's state:
// one that sees the opening late, after the gate and the test's locals are gone, still
// reads live memory.
class ThreadGate
{
public:
    ThreadGate() = default;
    ~ThreadGate() { open(); }
    ThreadGate(const ThreadGate&) = delete;
    ThreadGate& operator=(const ThreadGate&) = delete;

    // A callable, for a direct connection, that parks its caller until the gate opens.
    // With `firstOnly`, later calls (later emissions) pass at once.
    std::function<void()> parker(bool firstOnly = false) const
    {
        return [state = _state, firstOnly] {
            if (state->held.exchange(true) && firstOnly)
                return;
            while (!state->opened.load())
                QThread::msleep(1);
        };
    }

    bool held() const { return _state->held.load(); }

    // Waits, at most `ms`, until a thread is parked; with `processEvents`, the GUI thread's
    // events are handled meanwhile, otherwise queued signals stay undelivered.
    bool waitHeld(bool processEvents, int ms = 60000) const
    {
        QElapsedTimer timer;
        timer.start();
        while (!held() && timer.elapsed() < ms) {
            if (processEvents)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        return held();
    }

    void open() { _state->opened = true; }

private:
    struct State
    {
        std::atomic<bool> held {false};
        std::atomic<bool> opened {false};
    };
    std::shared_ptr<State> _state = std::make_shared<State>();
};

} // namespace qv::test

#endif
