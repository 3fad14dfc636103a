/*
 * Plays by arming a single-shot timer for the next frame, asking the clock on each tick which
 * frame is due, and arming it again until the last frame.
 */
#include <libplayback/playbackticker.h>

#include <algorithm>
#include <cmath>

namespace qv {

PlaybackTicker::PlaybackTicker(QObject* parent) : QObject(parent)
{
    _timer.setSingleShot(true);
    _timer.setTimerType(Qt::PreciseTimer);
    connect(&_timer, &QTimer::timeout, this, [this]() { _tick(); });
}

void PlaybackTicker::setClock(const PlaybackClock& clock)
{
    stop();
    _clock = clock;
}

void PlaybackTicker::start(unsigned from)
{
    _timer.stop();
    _from = from;
    _current = from;
    if (_clock.isLast(from)) {
        stop();
        return;
    }
    // Waits are measured from this one start, so delays do not add up.
    _sinceStart.start();
    if (!_running) {
        _running = true;
        emit runningChanged(true);
    }
    _schedule();
}

void PlaybackTicker::stop()
{
    _timer.stop();
    if (!_running)
        return;
    _running = false;
    emit runningChanged(false);
}

void PlaybackTicker::_schedule()
{
    if (!_running)
        return;
    if (_clock.isLast(_current)) {
        stop();
        return;
    }
    const double wait = _clock.dueAfter(_from, _current + 1) - _sinceStart.nsecsElapsed() * 1e-9;
    // Rounded up so as not to wake early: 83.3 ms becomes 84. A frame already late gives 0.
    _timer.start(std::max(0, int(std::ceil(wait * 1000.0))));
}

void PlaybackTicker::_tick()
{
    if (!_running)
        return;
    const unsigned due = _clock.frameDue(_from, _sinceStart.nsecsElapsed() * 1e-9);
    if (due != _current) {
        _current = due;
        emit this->due(due);
    }
    // A receiver may have called stop() during the signal; _schedule checks _running.
    _schedule();
}

} // namespace qv
