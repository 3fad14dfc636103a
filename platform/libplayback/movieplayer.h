#ifndef QV_MOVIEPLAYER_H
#define QV_MOVIEPLAYER_H

#include <libbasics/qvpalette.h>
#include <libplayback/playbackclock.h>

#include <QElapsedTimer>
#include <QMainWindow>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>
#include <memory>

class QAction;
class QLabel;
class QSlider;

namespace qv {

class GLImageViewer;
class PlaybackSource;
class PlayerHost;
class WStatPanel;

// A window that plays one movie: the image viewer, play/pause, one-frame steps, a
// frame slider and the frame number in the status bar, and the plug-ins of the plug-in
// manager (one object each, their buttons in the manager's panel while the window has
// the focus). Playback runs in real time from the movie's frame times (12 frames a
// second without them), or at the replay speed set, shows the frame due when it is late
// and stops on the last frame. No exception leaves the window: a frame that cannot be
// read stops playback with a warning through the dialog service that names the file and
// the movie library's message. The window, with the window manager's frame, stays within
// its screen's available area as it opens, zooms or makes room for the statistics panel, and
// when its frame arrives late or changes (a window manager that starts after it showed): the
// image is shown smaller where the screen has no room for it. Closed by any way, it asks its
// plug-ins first (a question about unsaved edits, a task on the movie: it then closes once the
// task has ended or been cancelled), then, when work runs in it (an export: RunningWork),
// whether to cancel that work; it closes once that work has unwound. Once the program ends
// (ProgramEnd) it asks nothing and cancels its work. GUI thread only.
class MoviePlayer : public QMainWindow
{
    Q_OBJECT
public:
    // Opens the movie and builds the window on it, showing nothing yet; failures raise
    // the movie library's exceptions (PlaybackSource).
    explicit MoviePlayer(const QString& path, QWidget* parent = nullptr);
    ~MoviePlayer() override;

    // Opens a player as a window of its own (destroyed with `parent`, and when closed),
    // shows it raised on frame 0, the viewer at the frame's size when the frame fits the
    // screen, and starts playing. A movie that cannot be opened or whose first frame
    // cannot be shown gives the warning and null.
    static MoviePlayer* open(const QString& path, QWidget* parent);

    void play();
    void pause();
    bool isPlaying() const { return _playing; }
    // Shows frame `index` (clamped to the movie); false, with the warning and playback
    // stopped, when it cannot be read. The frame already on screen shown again (a refresh)
    // does not enter the viewer's frame accumulation a second time.
    bool showFrame(unsigned index);
    void stepForward();
    void stepBackward();
    unsigned currentFrame() const { return _current; }

    PlaybackSource& source() { return *_source; }
    const PlaybackClock& clock() const { return _clock; }
    GLImageViewer& viewer() { return *_viewer; }
    PlayerHost& host() { return *_host; }
    // The dockable statistics panel of the plug-ins' statistics providers.
    WStatPanel* statPanel() const { return _statPanel; }
    const QvPalette& palette() const { return _palette; }
    void setPalette(const QvPalette& palette);
    // The status bar's text, e.g. "Frame 3 / 20".
    QString statusText() const;

    // 1 real time, k > 0 k times real time, -n n frames a second; other values
    // (0, not finite) are refused.
    float replaySpeed() const { return _speed; }
    void setReplaySpeed(float speed);
    // The viewer at `scale` times the frame size, smaller where the screen has no room for
    // it; 0: the frame fitted to the screen. The window stays within the screen.
    void resizeViewer(float scale);

signals:
    void frameShown(unsigned index);
    void playingChanged(bool playing);

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;

private:
    void _buildWindow();
    // Shows the frame; raises what the movie library raises.
    void _display(unsigned index);
    // Sizes the viewer to the frame, or to the frame scaled to fit the screen.
    void _fitToScreen();
    // What the window manager's frame takes around the window: its own once framed,
    // before that another window's of the program, none without a window manager.
    QMargins _frameMargins() const;
    // What the window takes around the image, as laid out now: the frame, the bars above
    // and below, the slider, and the statistics panel docked beside it (`statistics`).
    QSize _chrome(bool statistics) const;
    // Lays the window out at once: the layouts otherwise settle through posted events,
    // after the sizes that follow from them are read.
    void _settle();
    // Applies _viewerSize and the controls' width within the screen's available area, with
    // the statistics panel docked beside the image (`statistics`): the image is shown
    // smaller rather than the window, frame and all, leaving that area. `snug`: the window
    // takes the size its contents ask for; otherwise it only grows where they need it.
    void _layOut(bool statistics, bool snug);
    // Fits the window to the screen again once the window manager has framed it.
    void _refit();
    // Asks for _refit, once Qt has taken in the event at hand, when the window manager's
    // frame then is not the one the window was laid out with (it arrived or changed).
    void _checkFrame();
    // Whether the statistics panel, shown or about to be (`shown`), takes width from the
    // image area: docked left or right.
    bool _statisticsBeside(bool shown) const;
    // Moves the window back inside its screen's available area, smaller first where it is larger.
    void _keepOnScreen();
    // Asks for _keepOnScreen once the layouts have resized the window, and again while the
    // window manager shows it off the screen shortly after (a few times).
    void _placeOnScreen();
    void _scheduleNext();
    // Frame due `elapsed` seconds after playback started at _playFrom, and when frame
    // `index` is due, at the replay speed.
    unsigned _frameDue(double elapsed) const;
    double _dueAfter(unsigned index) const;
    void _restartPlayback();
    void _tick();
    void _warn(const QString& what, const std::exception& e);
    void _syncControls();
    // A close waits for the work under way in the player, or for a task on its movie.
    void _waitForWork();
    void _closeIfFree();
    static QString _waitingText();

    std::unique_ptr<PlaybackSource> _source;
    std::unique_ptr<PlayerHost> _host;
    GLImageViewer* _viewer = nullptr; // child widget
    QvPalette _palette;
    PlaybackClock _clock;
    QTimer _timer;
    QElapsedTimer _sinceStart;
    unsigned _playFrom = 0;
    unsigned _current = 0;
    bool _shown = false; // frame _current is on screen
    bool _playing = false;
    float _speed = 1.0f;
    QAction* _playAction = nullptr;
    QAction* _previousAction = nullptr;
    QAction* _nextAction = nullptr;
    QSlider* _slider = nullptr;
    QLabel* _frameLabel = nullptr;
    WStatPanel* _statPanel = nullptr;
    QSize _viewerSize;        // the frame's size, or as zoomed; shown smaller where the screen asks
    int _controlsWidth = 0;   // the bars' width with the plug-in panel in one row
    QMargins _laidOutMargins; // the window manager's frame at the last layout
    // A _checkFrame is queued.
    bool _frameCheckPending = false;
    QTimer _placeTimer;
    QTimer _freeTimer;           // while a close waits for the work in the player
    bool _closeWhenFree = false; // a close was agreed and waits for that work
    int _placeTries = 0;         // placements left while the window manager shows it off the screen
    QElapsedTimer _placedSince;  // since the last placement asked for
};

} // namespace qv

#endif
