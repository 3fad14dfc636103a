/*
 * Plays two movies side by side, driven by one frame index. Ticker, slider and play button all
 * reach _show(), which gives both movies the same index, stores it in `_current` and emits
 * frameShown(). playMovies() sets `_open` only when both files have opened, and _close() clears
 * it. _syncControls() derives the slider, button and frame label from `_open`, `_current` and the
 * ticker, so it has to run after any of these changes.
 */
#include <libplayback/wdoublemovieplayer.h>

#include <libglcanvas/glimageviewer.h>
#include <libjournal/logger.h>
#include <libplayback/movieview.h>
#include <libplayback/playbacksource.h>
#include <libplayback/playbackticker.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {

Logger* doublePlayerLogger() { return Logger::logger("playback.wdoublemovieplayer"); }

} // namespace

WDoubleMoviePlayer::WDoubleMoviePlayer(QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags)
{
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* views = new QGridLayout;
    for (int side = 0; side < 2; ++side) {
        _captions[side] = new QLabel;
        _captions[side]->setAlignment(Qt::AlignCenter);
        _viewers[side] = new GLImageViewer(nullptr, IV_PLAYER, GLIV_2D_PAL16);
        _viewers[side]->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        _movies[side].reset(new MovieView(*_viewers[side]));
        views->addWidget(_captions[side], 0, side);
        views->addWidget(_viewers[side], 1, side);
        views->setColumnStretch(side, 1);
    }
    views->setRowStretch(1, 1);
    _captions[0]->setObjectName(QStringLiteral("leftCaption"));
    _captions[1]->setObjectName(QStringLiteral("rightCaption"));
    layout->addLayout(views, 1);

    _ticker = new PlaybackTicker(this);
    // A frame that cannot be shown ends playback; _show() has already put the reason in the status
    // bar.
    connect(_ticker, &PlaybackTicker::due, this, [this](unsigned index) {
        if (!_show(index))
            _ticker->stop();
    });
    // The button text follows the ticker, not the click, so it is also right when playback stops
    // by itself.
    connect(_ticker, &PlaybackTicker::runningChanged, this, [this]() { _syncControls(); });

    _playButton = new QToolButton;
    _playButton->setObjectName(QStringLiteral("playButton"));
    connect(_playButton, &QToolButton::clicked, this, [this]() { isPlaying() ? stopPlaying() : startPlaying(); });
    btnMode = new QToolButton;
    btnMode->setObjectName(QStringLiteral("btnMode"));
    btnMode->setText(QStringLiteral("Auto contrast"));
    btnMode->setToolTip(QStringLiteral("Fit the look-up table of both movies to each frame"));
    btnMode->setCheckable(true);
    // While playing, the next frame picks the setting up; a still frame has to be shown again.
    connect(btnMode, &QToolButton::toggled, this, [this](bool on) {
        for (auto& movie : _movies)
            movie->setAutoContrast(on);
        if (_open && !isPlaying())
            _show(_current);
    });
    _slider = new QSlider(Qt::Horizontal);
    _slider->setObjectName(QStringLiteral("frameSlider"));
    connect(_slider, &QSlider::valueChanged, this, [this](int value) { displayFrame(value); });
    auto* controls = new QHBoxLayout;
    controls->addWidget(_playButton);
    controls->addWidget(btnMode);
    controls->addWidget(_slider, 1);
    layout->addLayout(controls);
    setCentralWidget(central);

    _frameLabel = new QLabel;
    statusBar()->addPermanentWidget(_frameLabel);
    // Comes last because it uses the ticker, slider, button and label created above.
    _syncControls();
}

WDoubleMoviePlayer::~WDoubleMoviePlayer()
{
    // Stopped while the movies still exist: a change of running state calls _syncControls(), which
    // asks open movies for their frame counts.
    _ticker->stop();
    // The movies go before the viewers they show in.
    for (auto& movie : _movies)
        movie.reset();
}

void WDoubleMoviePlayer::setLabel(const QString& left, const QString& right)
{
    _captions[0]->setText(left);
    _captions[1]->setText(right);
}

QString WDoubleMoviePlayer::leftLabel() const { return _captions[0]->text(); }

QString WDoubleMoviePlayer::rightLabel() const { return _captions[1]->text(); }

// With 100 and 80 frames this is 100, so _show() also passes indexes 80 to 99 to the shorter
// movie.
unsigned WDoubleMoviePlayer::totalNumFrames() const
{
    return _open ? std::max(_movies[0]->nbFrames(), _movies[1]->nbFrames()) : 0u;
}

bool WDoubleMoviePlayer::playMovies(const QString& left, const QString& right)
{
    _ticker->stop();
    _close();
    statusBar()->clearMessage();
    const QString paths[2] = {left, right};
    for (int side = 0; side < 2; ++side) {
        // An empty message means success. If the right movie fails, the left one is closed again,
        // so both are open or neither is.
        const QString message = _movies[side]->tryOpen(paths[side], doublePlayerLogger());
        if (!message.isEmpty()) {
            statusBar()->showMessage(message);
            _close();
            return false;
        }
    }
    // Set before the clock is filled, since totalNumFrames() returns 0 while closed.
    _open = true;
    // The longer movie sets the length; the left one's frame times, when it is that one.
    const int timing = _movies[0]->nbFrames() >= _movies[1]->nbFrames() ? 0 : 1;
    PlaybackClock clock;
    clock.setFrames(totalNumFrames(), _movies[timing]->source()->frameSeconds());
    _ticker->setClock(clock);
    // A first frame that fails undoes the opening; _close() leaves the message from _show()
    // standing.
    if (!_show(0)) {
        _close();
        return false;
    }
    return true;
}

void WDoubleMoviePlayer::startPlaying()
{
    if (!_open || _ticker->isRunning())
        return;
    unsigned from = _current;
    // Play on the last frame starts over from frame 0; elsewhere it resumes at `_current`. A
    // single frame has nothing to play.
    if (_ticker->clock().isLast(from)) {
        if (totalNumFrames() < 2 || !_show(0))
            return;
        // `from` was copied before _show(0) changed `_current`, so it is reset by hand.
        from = 0;
    }
    _ticker->start(from);
}

void WDoubleMoviePlayer::stopPlaying() { _ticker->stop(); }

bool WDoubleMoviePlayer::isPlaying() const { return _ticker->isRunning(); }

void WDoubleMoviePlayer::resetViewport()
{
    for (GLImageViewer* viewer : _viewers) {
        viewer->resetViewport();
        viewer->update();
    }
}

bool WDoubleMoviePlayer::displayFrame(int index)
{
    // The negative test comes before the cast, which would turn -1 into a huge unsigned number.
    if (!_open || index < 0 || unsigned(index) >= totalNumFrames())
        return false;
    if (!_show(unsigned(index))) {
        _ticker->stop();
        return false;
    }
    // Restarts a running ticker at the chosen frame, so playback goes on from there and not from
    // its old position.
    if (_ticker->isRunning())
        _ticker->start(unsigned(index));
    return true;
}

bool WDoubleMoviePlayer::_show(unsigned index)
{
    for (auto& movie : _movies) {
        const QString message = movie->tryShow(index, doublePlayerLogger());
        if (!message.isEmpty()) {
            statusBar()->showMessage(message);
            // `_current` is unchanged here, so this moves a dragged slider back to the last frame
            // that was shown.
            _syncControls();
            return false;
        }
    }
    _current = index;
    _syncControls();
    emit frameShown(int(index));
    return true;
}

// Also runs before each opening, so it must work when nothing is open. `_open` is cleared before
// the controls are updated, which disables them.
void WDoubleMoviePlayer::_close()
{
    _ticker->stop();
    for (auto& movie : _movies)
        movie->close();
    _open = false;
    _current = 0;
    _syncControls();
}

void WDoubleMoviePlayer::_syncControls()
{
    const unsigned count = totalNumFrames();
    {
        // Without the block, setRange() and setValue() could emit valueChanged, and displayFrame()
        // would show a frame and re-enter this method.
        const QSignalBlocker block(_slider);
        _slider->setRange(0, _open ? int(count) - 1 : 0);
        _slider->setValue(_open ? int(_current) : 0);
    }
    _slider->setEnabled(_open);
    _playButton->setEnabled(_open && count > 1);
    _playButton->setText(isPlaying() ? QStringLiteral("Pause") : QStringLiteral("Play"));
    // Indexes count from 0 but the label from 1: index 0 of 100 frames reads "Frame 1 / 100".
    _frameLabel->setText(_open ? QStringLiteral("Frame %1 / %2").arg(_current + 1).arg(count) : QString());
}

} // namespace qv
