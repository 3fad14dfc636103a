#ifndef QV_WSIMPLIFIEDMOVIEPLAYER_H
#define QV_WSIMPLIFIEDMOVIEPLAYER_H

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

// A player to embed in dialogs: one movie at a time in an image viewer, a play/pause
// button, a frame slider and the frame number in the status bar; no plug-ins. Playback
// runs in real time from the movie's frame times (12 frames a second without them) and
// stops on the last frame. Nothing is raised to the caller: a movie that cannot be opened
// leaves the player empty, a frame that cannot be read stops playback; both are logged
// and said in the status bar. GUI thread only.
class WSimplifiedMoviePlayer : public QMainWindow
{
    Q_OBJECT
public:
    explicit WSimplifiedMoviePlayer(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~WSimplifiedMoviePlayer() override;

    // Frames shown from now on get the automatic contrast (see MovieView); off by default.
    void activateAutoContrast(bool on);
    bool isAutoContrastActive() const;

    // Replaces the movie, shows its frame 0 and plays it; false when it cannot be opened
    // or its first frame cannot be shown (the player is then empty).
    bool playMovie(const QString& path);
    // The movie's number of frames; false and 0 without a movie.
    bool getTotalNumFrames(unsigned& nbFrames) const;
    // Shows frame `index`; playback, when running, goes on from there. False without a
    // movie, for an index outside it, or when the frame cannot be read.
    bool displayFrame(int index);

    // Called by owners before they move to a frame of their own choosing.
    virtual void stopPlaying();
    void startPlaying();
    bool isPlaying() const;
    // Index of the frame shown, -1 without a movie.
    int currentFrame() const;
    QString movieFile() const;
    GLImageViewer& viewer() { return *_viewer; }

signals:
    void frameShown(int index);

private:
    bool _show(unsigned index);
    void _syncControls();

    GLImageViewer* _viewer = nullptr; // child widget
    std::unique_ptr<MovieView> _movie;
    PlaybackTicker* _ticker = nullptr; // child object
    QToolButton* _playButton = nullptr;
    QSlider* _slider = nullptr;
    QLabel* _frameLabel = nullptr;
};

} // namespace qv

#endif
