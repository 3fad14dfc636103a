#ifndef QV_PLAYBACKTICKER_H
#define QV_PLAYBACKTICKER_H

#include <libplayback/playbackclock.h>

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace qv {

// Real-time playback from a PlaybackClock: started at some frame, it emits `due` with each
// later frame as its time comes (frames due while the event loop was busy are skipped,
// never the last one) and stops after the last frame. A receiver that cannot show a
// frame calls stop(). GUI thread only.
class PlaybackTicker : public QObject
{
    Q_OBJECT
public:
    explicit PlaybackTicker(QObject* parent = nullptr);

    // Stops playback.
    void setClock(const PlaybackClock& clock);
    const PlaybackClock& clock() const { return _clock; }

    // Plays from frame `from` (shown by the caller); nothing on the last frame.
    void start(unsigned from);
    void stop();
    bool isRunning() const { return _running; }

signals:
    void due(unsigned index);
    void runningChanged(bool running);

private:
    void _schedule();
    void _tick();

    PlaybackClock _clock;
    QTimer _timer;
    QElapsedTimer _sinceStart;
    unsigned _from = 0;
    unsigned _current = 0;
    bool _running = false;
};

} // namespace qv

#endif
