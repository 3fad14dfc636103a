#ifndef QV_NICEDTIMER_H
#define QV_NICEDTIMER_H

#include <QTimer>

namespace qv {

// A single-shot timer for work that must run once control is back in the event loop
// (after a popup, dialog or message box has closed). Callers reconnect timeout() to the
// one action they want and start it with 0 ms; a later request replaces an earlier one.
class NicedTimer : public QTimer
{
    Q_OBJECT
public:
    explicit NicedTimer(QObject* parent = nullptr);

    // Drops every connection of timeout(), connects it to `slot` of `receiver` and starts
    // the timer with `msec`.
    template <class R, class Slot>
    void schedule(R* receiver, Slot slot, int msec = 0)
    {
        disconnect(this, &QTimer::timeout, nullptr, nullptr);
        connect(this, &QTimer::timeout, receiver, slot);
        start(msec);
    }
};

} // namespace qv

#endif
