#ifndef QV_WDOUBLEMOVIEPLAYER_H
#define QV_WDOUBLEMOVIEPLAYER_H

#include <QMainWindow>
#include <QString>
#include <memory>

class QLabel;
class QSlider;
class QToolButton;

namespace qv {

class GLImageViewer;
class MovieView;
class PlaybackTicker;

// Two movies side by side, each under its caption, played in step: frame i of both is
// shown together (a shorter movie stays on its last frame), timed by the left movie's frame
// times. One play/pause button, one frame slider, the frame number in the status bar, and
// the mode button btnMode, which switches the automatic contrast of both views (see
// MovieView); it starts off. Nothing is raised to the caller: movies that cannot be opened
// leave the player empty, a frame that cannot be read stops playback; both are logged and
// said in the status bar. GUI thread only.
class WDoubleMoviePlayer : public QMainWindow
{
    Q_OBJECT
public:
    explicit WDoubleMoviePlayer(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~WDoubleMoviePlayer() override;

    void setLabel(const QString& left, const QString& right);
    // Replaces both movies and shows their frame 0, not playing; false, with the player
    // left empty, when either cannot be opened or shown.
    bool playMovies(const QString& left, const QString& right);
    void startPlaying();
    void stopPlaying();
    bool isPlaying() const;
    // Both views back to their initial zoom, showing nothing until the next frame.
    void resetViewport();

    // Index of the frame shown, -1 without movies; the number of frames of the longer movie.
    int currentFrame() const { return _open ? int(_current) : -1; }
    unsigned totalNumFrames() const;
    bool displayFrame(int index);
    QString leftLabel() const;
    QString rightLabel() const;
    GLImageViewer& leftViewer() { return *_viewers[0]; }
    GLImageViewer& rightViewer() { return *_viewers[1]; }

    // Checkable: the automatic contrast of both views.
    QToolButton* btnMode = nullptr;

signals:
    void frameShown(int index);

private:
    bool _show(unsigned index);
    void _close();
    void _syncControls();

    GLImageViewer* _viewers[2] = {nullptr, nullptr}; // child widgets
    QLabel* _captions[2] = {nullptr, nullptr};
    std::unique_ptr<MovieView> _movies[2];
    PlaybackTicker* _ticker = nullptr; // child object
    QToolButton* _playButton = nullptr;
    QSlider* _slider = nullptr;
    QLabel* _frameLabel = nullptr;
    unsigned _current = 0;
    bool _open = false;
};

} // namespace qv

#endif
