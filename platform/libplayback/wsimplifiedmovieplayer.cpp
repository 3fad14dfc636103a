/*
 * Shows one movie at a time and keeps the picture, the slider, the button and the frame label in
 * step. The ticker, the slider and callers all reach a frame through _show(), which asks the
 * MovieView for it, refreshes the controls and, on success, emits frameShown(). The ticker decides
 * when a frame is due, from a clock that playMovie() fills with the movie's frame times. The frame
 * index itself is kept by the MovieView, so the controls are derived from it each time and hold no
 * copy.
 */
#include <libplayback/wsimplifiedmovieplayer.h>

#include <libglcanvas/glimageviewer.h>
#include <libjournal/logger.h>
#include <libplayback/movieview.h>
#include <libplayback/playbacksource.h>
#include <libplayback/playbackticker.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace qv {

namespace {

Logger* simplifiedPlayerLogger() { return Logger::logger("playback.wsimplifiedmovieplayer"); }

} // namespace

WSimplifiedMoviePlayer::WSimplifiedMoviePlayer(QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags)
{
    _viewer = new GLImageViewer(nullptr, IV_PLAYER, GLIV_2D_PAL16);
    _viewer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    _movie.reset(new MovieView(*_viewer));
    _ticker = new PlaybackTicker(this);
    connect(_ticker, &PlaybackTicker::due, this, [this](unsigned index) {
        // _show() reports a failure but leaves the ticker running; stopping it here keeps an
        // unreadable frame from being followed by further attempts.
        if (!_show(index))
            _ticker->stop();
    });
    connect(_ticker, &PlaybackTicker::runningChanged, this, [this]() { _syncControls(); });

    _playButton = new QToolButton;
    _playButton->setObjectName(QStringLiteral("playButton"));
    connect(_playButton, &QToolButton::clicked, this, [this]() { isPlaying() ? stopPlaying() : startPlaying(); });
    _slider = new QSlider(Qt::Horizontal);
    _slider->setObjectName(QStringLiteral("frameSlider"));
    // Reacts to values set by the user; _syncControls() blocks the slider's signals while it sets
    // the value itself.
    connect(_slider, &QSlider::valueChanged, this, [this](int value) { displayFrame(value); });

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(_viewer, 1);
    auto* controls = new QHBoxLayout;
    controls->addWidget(_playButton);
    controls->addWidget(_slider, 1);
    layout->addLayout(controls);
    setCentralWidget(central);

    _frameLabel = new QLabel;
    statusBar()->addPermanentWidget(_frameLabel);
    _syncControls();
}

WSimplifiedMoviePlayer::~WSimplifiedMoviePlayer()
{
    // Stopped while _movie still exists: the runningChanged handler calls _syncControls(), which
    // dereferences _movie.
    _ticker->stop();
    // The movie goes before the viewer it shows in.
    _movie.reset();
}

void WSimplifiedMoviePlayer::activateAutoContrast(bool on) { _movie->setAutoContrast(on); }

bool WSimplifiedMoviePlayer::isAutoContrastActive() const { return _movie->autoContrast(); }

bool WSimplifiedMoviePlayer::playMovie(const QString& path)
{
    // The old movie's timing must end first, or a frame due from it could be asked of the new one.
    _ticker->stop();
    statusBar()->clearMessage();
    const QString message = _movie->tryOpen(path, simplifiedPlayerLogger());
    if (!message.isEmpty()) {
        statusBar()->showMessage(message);
        _syncControls();
        return false;
    }
    // The clock is in place before startPlaying(), which asks it whether the current frame is the
    // last.
    PlaybackClock clock;
    clock.setFrames(_movie->nbFrames(), _movie->source()->frameSeconds());
    _ticker->setClock(clock);
    if (!_show(0)) {
        _movie->close();
        // _show() has already synchronized the controls, but with the movie still open; after
        // close() they must be set again to their empty state.
        _syncControls();
        return false;
    }
    startPlaying();
    return true;
}

bool WSimplifiedMoviePlayer::getTotalNumFrames(unsigned& nbFrames) const
{
    nbFrames = _movie->nbFrames();
    return _movie->isOpen();
}

bool WSimplifiedMoviePlayer::displayFrame(int index)
{
    if (!_movie->isOpen() || index < 0 || unsigned(index) >= _movie->nbFrames())
        return false;
    if (!_show(unsigned(index))) {
        _ticker->stop();
        return false;
    }
    // A running ticker is restarted from the new index, otherwise it would go on from its old
    // position. A paused player stays paused.
    if (_ticker->isRunning())
        _ticker->start(unsigned(index));
    return true;
}

void WSimplifiedMoviePlayer::stopPlaying() { _ticker->stop(); }

void WSimplifiedMoviePlayer::startPlaying()
{
    if (!_movie->isOpen() || _ticker->isRunning())
        return;
    unsigned from = _movie->current();
    // From the start again once the end was reached.
    if (_ticker->clock().isLast(from)) {
        // In a movie of 10 frames stopped at index 9, frame 0 is shown and timing starts from 0. A
        // single frame has nothing to play, so the call does nothing.
        if (_movie->nbFrames() < 2 || !_show(0))
            return;
        from = 0;
    }
    _ticker->start(from);
}

bool WSimplifiedMoviePlayer::isPlaying() const { return _ticker->isRunning(); }

int WSimplifiedMoviePlayer::currentFrame() const { return _movie->isOpen() ? int(_movie->current()) : -1; }

QString WSimplifiedMoviePlayer::movieFile() const { return _movie->path(); }

// On failure the message stays in the status bar and the caller decides what to stop or close.
bool WSimplifiedMoviePlayer::_show(unsigned index)
{
    const QString message = _movie->tryShow(index, simplifiedPlayerLogger());
    if (!message.isEmpty()) {
        statusBar()->showMessage(message);
        _syncControls();
        return false;
    }
    _syncControls();
    emit frameShown(int(index));
    return true;
}

void WSimplifiedMoviePlayer::_syncControls()
{
    const bool open = _movie->isOpen();
    const unsigned count = _movie->nbFrames();
    {
        // Without the blocker, setRange() and setValue() would emit valueChanged, and
        // displayFrame() would show the frame again and restart the ticker in the middle of an
        // update.
        const QSignalBlocker block(_slider);
        _slider->setRange(0, open ? int(count) - 1 : 0);
        _slider->setValue(open ? int(_movie->current()) : 0);
    }
    _slider->setEnabled(open);
    _playButton->setEnabled(open && count > 1);
    _playButton->setText(isPlaying() ? QStringLiteral("Pause") : QStringLiteral("Play"));
    // Indices start at 0 but the label counts from 1: index 0 of 10 frames reads "Frame 1 / 10".
    _frameLabel->setText(open ? QStringLiteral("Frame %1 / %2").arg(_movie->current() + 1).arg(count) : QString());
}

} // namespace qv
