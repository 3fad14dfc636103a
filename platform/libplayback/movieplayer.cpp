#include <libplayback/movieplayer.h>

#include <libaddonapi/wpluginpanel.h>
#include <libbasics/baseexception.h>
#include <libbasics/mathutil.h>
#include <libcontrols/dialogservice.h>
#include <libcontrols/programend.h>
#include <libcontrols/runningwork.h>
#include <libcontrols/windowframe.h>
#include <libcontrols/windowmanagerclose.h>
#include <libglcanvas/glimageviewer.h>
#include <libjournal/logger.h>
#include <libplayback/playbacksource.h>
#include <libplayback/playerhost.h>
#include <libplayback/pluginmanager.h>
#include <libplayback/wstatpanel.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QStatusBar>
#include <QStyle>
#include <QThread>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

Logger* logger() { return Logger::logger("playback.movieplayer"); }

// How long after a placement the window manager's answers are watched: the window is placed
// again when they show it off the screen.
constexpr qint64 kPlacementMs = 3000;
// How often a close waiting for the work in the player looks whether that work has ended.
constexpr int kFreeCheckMs = 100;

QString messageOf(const std::exception& e)
{
    if (const auto* b = dynamic_cast<const BaseException*>(&e))
        return b->getMessage();
    return QString::fromLocal8Bit(e.what());
}

// `size` made smaller, by one factor for both sides, until it fits `box`; never larger.
QSize scaledInto(const QSize& size, const QSize& box)
{
    if (size.width() <= box.width() && size.height() <= box.height())
        return size;
    const double scale =
        std::min(double(std::max(1, box.width())) / size.width(), double(std::max(1, box.height())) / size.height());
    return QSize(std::max(1, int(std::floor(size.width() * scale))),
                 std::max(1, int(std::floor(size.height() * scale))));
}

} // namespace

MoviePlayer::MoviePlayer(const QString& path, QWidget* parent)
    : QMainWindow(parent, parent ? Qt::Window : Qt::WindowFlags()), _source(new PlaybackSource(path))
{
    _host.reset(new PlayerHost(*this));
    _palette = _source->palette();
    _clock.setFrames(_source->nbFrames(), _source->frameSeconds());
    _timer.setSingleShot(true);
    _timer.setTimerType(Qt::PreciseTimer);
    // Once the layouts have resized the window: one move for all that asked in between.
    _placeTimer.setSingleShot(true);
    _placeTimer.setInterval(0);
    connect(&_placeTimer, &QTimer::timeout, this, [this]() { _keepOnScreen(); });
    connect(&_timer, &QTimer::timeout, this, [this]() { _tick(); });
    _freeTimer.setInterval(kFreeCheckMs);
    connect(&_freeTimer, &QTimer::timeout, this, [this]() { _closeIfFree(); });
    _buildWindow();
    _host->plugins().load(PluginManager::instance());
    // Its close asks its plug-ins, which may report a failure in a box: never from inside
    // the window manager's close.
    deferWindowManagerClose(*this);
}

MoviePlayer::~MoviePlayer()
{
    _timer.stop();
    _placeTimer.stop();
    _freeTimer.stop();
    // The panel hides while the window's bases are destroyed.
    if (_statPanel)
        disconnect(_statPanel, nullptr, this, nullptr);
    // The providers go with the plug-ins.
    _host->setStatPanel(nullptr);
    _host->executeCallbacks(PCB_CLOSEMOVIE);
    // The panel and the focus leave before the window's children go.
    PluginManager::instance().release(&_host->plugins());
    _host->plugins().clear();
    // The viewer asks its host while it is destroyed with the window's children.
    if (_viewer)
        _viewer->setPluginInterface(nullptr);
}

MoviePlayer* MoviePlayer::open(const QString& path, QWidget* parent)
{
    MoviePlayer* player = nullptr;
    try {
        player = new MoviePlayer(path, parent);
        player->setAttribute(Qt::WA_DeleteOnClose);
        player->_display(0);
        player->_host->executeCallbacks(PCB_LOADMOVIE);
        PluginManager::instance().focus(&player->_host->plugins(), player);
        player->_fitToScreen();
        player->show();
        player->raise();
        player->activateWindow();
        logger()->log(LogLevel::getInfo(), USEREVENT, QStringLiteral("PLAYER_OPENED"),
                      QStringLiteral("Playing %1: %2 frames of %3 x %4, pixel type %5.")
                          .arg(path)
                          .arg(player->_source->nbFrames())
                          .arg(player->_source->width())
                          .arg(player->_source->height())
                          .arg(int(player->_source->pixelType())),
                      QV_LOCATION);
        player->play();
        return player;
    } catch (const std::exception& e) {
        delete player;
        const QString message = messageOf(e);
        logger()->log(LogLevel::getWarning(), FILESYSTEM, QStringLiteral("PLAYER_OPEN_FAILED"),
                      QStringLiteral("Movie %1 cannot be opened: %2").arg(path, message), QV_LOCATION);
        DialogService::instance()->warning(QApplication::activeWindow(), QStringLiteral("Warning"),
                                           QStringLiteral("The movie %1 cannot be opened.\n%2").arg(path, message));
    }
    return nullptr;
}

void MoviePlayer::_buildWindow()
{
    setWindowTitle(QFileInfo(_source->path()).fileName());

    _viewer = new GLImageViewer(nullptr, IV_PLAYER, _source->imageType());
    _viewer->setPluginInterface(_host.get());
    // A click on the image takes the keyboard back from a box of the tool bar typed in, so
    // that the player's keys act again; the viewer handles no key itself.
    _viewer->setFocusPolicy(Qt::ClickFocus);
    setPalette(_palette);

    _slider = new QSlider(Qt::Horizontal);
    _slider->setRange(0, int(_source->nbFrames()) - 1);
    _slider->setObjectName(QStringLiteral("frameSlider"));
    connect(_slider, &QSlider::valueChanged, this, [this](int value) {
        const bool playing = _playing;
        if (showFrame(unsigned(value)) && playing) {
            _playFrom = _current;
            _sinceStart.restart();
            _scheduleNext();
        }
    });

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // The viewer keeps the size given at open (zoom 1 shows one frame pixel per screen
    // pixel), centred when the controls make the window wider.
    layout->addWidget(_viewer, 1, Qt::AlignCenter);
    layout->addWidget(_slider);
    setCentralWidget(central);

    QToolBar* bar = addToolBar(QStringLiteral("Playback"));
    bar->setObjectName(QStringLiteral("playbackBar"));
    bar->setMovable(false);
    _previousAction = bar->addAction(QStringLiteral("Previous"), this, [this]() { stepBackward(); });
    _previousAction->setShortcut(Qt::Key_Left);
    _previousAction->setToolTip(QStringLiteral("Previous frame"));
    _playAction = bar->addAction(QStringLiteral("Play"), this, [this]() { _playing ? pause() : play(); });
    _playAction->setShortcut(Qt::Key_Space);
    _nextAction = bar->addAction(QStringLiteral("Next"), this, [this]() { stepForward(); });
    _nextAction->setShortcut(Qt::Key_Right);
    _nextAction->setToolTip(QStringLiteral("Next frame"));

    _frameLabel = new QLabel;
    statusBar()->addPermanentWidget(_frameLabel);

    _statPanel = new WStatPanel([this]() { return _host->readyStatProviders(); }, this);
    addDockWidget(Qt::RightDockWidgetArea, _statPanel);
    _statPanel->hide();
    _host->setStatPanel(_statPanel);
    // Room for the panel is made before it shows, so that the window never grows past the
    // screen; a user who closes, floats or docks it again gets the viewer's room back.
    auto makeRoom = [this](bool beside) {
        _layOut(beside, false);
        _placeOnScreen();
    };
    connect(_statPanel, &WStatPanel::roomChanging, this,
            [this, makeRoom](bool shown) { makeRoom(_statisticsBeside(shown)); });
    auto relayOut = [this, makeRoom]() { makeRoom(_statisticsBeside(!_statPanel->isHidden())); };
    connect(_statPanel, &QDockWidget::visibilityChanged, this, relayOut);
    connect(_statPanel, &QDockWidget::topLevelChanged, this, relayOut);
    connect(_statPanel, &QDockWidget::dockLocationChanged, this, relayOut);
    _syncControls();
}

void MoviePlayer::_fitToScreen()
{
    _viewerSize = QSize(_source->width(), _source->height());
    // Wide enough for every control and the plug-ins' buttons, however small the frame.
    _controlsWidth = 0;
    if (QToolBar* bar = findChild<QToolBar*>(QStringLiteral("playbackBar")))
        _controlsWidth = bar->sizeHint().width();
    // The plug-in panel has rows of its own: one where the screen is wide enough.
    if (WPluginPanel* panel = findChild<WPluginPanel*>())
        _controlsWidth = std::max(_controlsWidth, panel->oneRowWidth());
    _layOut(_statisticsBeside(!_statPanel->isHidden()), true);
}

QMargins MoviePlayer::_frameMargins() const
{
    // Until the window manager has framed this window, another window of the program tells
    // what its frame takes.
    return windowFrameMargins(this);
}

QSize MoviePlayer::_chrome(bool statistics) const
{
    const QMargins frame = _frameMargins();
    int beside = 0;
    // A panel about to show gets the width it asks for.
    if (statistics)
        beside = _statPanel->isVisible()
                     ? width() - centralWidget()->width()
                     : _statPanel->sizeHint().expandedTo(_statPanel->minimumSizeHint()).width() +
                           style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, this);
    // The bars above and below the image area, and the slider under the image.
    const int bars = height() - centralWidget()->height();
    const int below = _slider->sizeHint().height() + centralWidget()->layout()->spacing();
    return QSize(frame.left() + frame.right() + beside, frame.top() + frame.bottom() + bars + below);
}

void MoviePlayer::_settle()
{
    for (int pass = 0; pass < 2; ++pass) {
        layout()->invalidate();
        layout()->activate();
        for (QWidget* child : findChildren<QWidget*>()) {
            QLayout* inner = child->layout();
            if (inner && !child->isWindow()) {
                inner->invalidate();
                inner->activate();
            }
        }
    }
}

void MoviePlayer::_layOut(bool statistics, bool snug)
{
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    snug = snug && !isMaximized() && !isFullScreen();
    _laidOutMargins = _frameMargins();
    // The bars' height follows the window's width (the plug-in panel's rows wrap), and the
    // panel beside the image takes what it takes once shown: the window is laid out and
    // measured again until what it takes around the image no longer changes.
    QSize chrome(-1, -1);
    for (int pass = 0; pass < 4; ++pass) {
        _settle();
        const QSize now = _chrome(statistics);
        if (now == chrome)
            break;
        chrome = now;
        QSize viewer = _viewerSize;
        int controls = _controlsWidth;
        if (!available.isEmpty()) {
            const QSize room = available.size() - chrome;
            viewer = scaledInto(_viewerSize, room);
            controls = std::min(controls, available.width() - _laidOutMargins.left() - _laidOutMargins.right());
        }
        _viewer->setFixedSize(viewer);
        // Wide enough for the controls, a panel beside the image included: the panel takes
        // its width from the image area first.
        const int beside = chrome.width() - _laidOutMargins.left() - _laidOutMargins.right();
        centralWidget()->setMinimumWidth(std::max(viewer.width(), controls - beside));
        _settle();
        if (snug) {
            resize(sizeHint());
        } else if (!available.isEmpty()) {
            // A window that grew past the screen on the way (a panel shown wider than it
            // needs) gives that back.
            const QSize most = available.size().shrunkBy(_laidOutMargins).expandedTo(minimumSize());
            if (width() > most.width() || height() > most.height())
                resize(size().boundedTo(most));
        }
    }
}

bool MoviePlayer::_statisticsBeside(bool shown) const
{
    if (!shown || _statPanel->isFloating())
        return false;
    const Qt::DockWidgetArea area = dockWidgetArea(_statPanel);
    return area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea;
}

void MoviePlayer::_placeOnScreen()
{
    _placeTries = 8;
    _placedSince.start();
    _placeTimer.start();
}

void MoviePlayer::_keepOnScreen()
{
    const QScreen* screen = this->screen();
    if (!isVisible() || !screen || isMaximized() || isFullScreen())
        return;
    const QRect available = screen->availableGeometry();
    const QMargins margins = _frameMargins();
    // A window manager's late answer may show the window larger than it was laid out.
    const QSize most = available.size().shrunkBy(margins).expandedTo(minimumSize());
    if (width() > most.width() || height() > most.height())
        resize(size().boundedTo(most));
    const QRect frame = geometry().marginsAdded(margins);
    QPoint to = frame.topLeft();
    to.setX(std::max(available.left(), std::min(to.x(), available.right() + 1 - frame.width())));
    to.setY(std::max(available.top(), std::min(to.y(), available.bottom() + 1 - frame.height())));
    // The client area is placed: move() places the frame as the widget last saw it.
    if (to != frame.topLeft())
        setGeometry(QRect(to + QPoint(margins.left(), margins.top()), size()));
}

void MoviePlayer::play()
{
    if (_playing)
        return;
    if (_clock.isLast(_current)) {
        if (_source->nbFrames() < 2)
            return;
        if (!showFrame(0))
            return;
    }
    _playing = true;
    _playFrom = _current;
    _sinceStart.start();
    _scheduleNext();
    _syncControls();
    emit playingChanged(true);
}

void MoviePlayer::pause()
{
    _timer.stop();
    if (!_playing)
        return;
    _playing = false;
    _syncControls();
    emit playingChanged(false);
}

void MoviePlayer::_scheduleNext()
{
    if (!_playing)
        return;
    if (_clock.isLast(_current)) {
        pause();
        return;
    }
    const double wait = _dueAfter(_current + 1) - _sinceStart.nsecsElapsed() * 1e-9;
    _timer.start(std::max(0, int(std::ceil(wait * 1000.0))));
}

void MoviePlayer::_tick()
{
    if (!_playing)
        return;
    const unsigned due = _frameDue(_sinceStart.nsecsElapsed() * 1e-9);
    if (due != _current && !showFrame(due))
        return;
    _scheduleNext();
}

bool MoviePlayer::showFrame(unsigned index)
{
    try {
        _display(std::min(index, _source->nbFrames() - 1));
        return true;
    } catch (const std::exception& e) {
        pause();
        _warn(QStringLiteral("Frame %1 of the movie %2 cannot be shown.").arg(index).arg(_source->path()), e);
    }
    return false;
}

void MoviePlayer::_display(unsigned index)
{
    const void* data = _source->frame(index);
    // The frame-changed hooks run inside viewImage and ask the host for the current frame.
    const unsigned previous = _current;
    // Showing the frame on screen again (a refresh) must not count it twice in the mean.
    const bool again = _shown && index == _current;
    _current = index;
    try {
        if (again)
            _viewer->refreshImage(_source->width(), _source->height(), data);
        else
            _viewer->viewImage(_source->width(), _source->height(), data);
    } catch (...) {
        _current = previous;
        throw;
    }
    _shown = true;
    _syncControls();
    emit frameShown(index);
}

void MoviePlayer::stepForward()
{
    pause();
    if (!_clock.isLast(_current))
        showFrame(_current + 1);
}

void MoviePlayer::stepBackward()
{
    pause();
    if (_current > 0)
        showFrame(_current - 1);
}

void MoviePlayer::setPalette(const QvPalette& palette)
{
    _palette = palette;
    // Colour frames show as they are.
    if (_source->imageType() != GLIV_2D_RGB)
        _viewer->palette(_palette);
}

QString MoviePlayer::statusText() const
{
    return QStringLiteral("Frame %1 / %2").arg(_current + 1).arg(_source->nbFrames());
}

void MoviePlayer::_syncControls()
{
    if (!_slider)
        return;
    {
        const QSignalBlocker block(_slider);
        _slider->setValue(int(_current));
    }
    _frameLabel->setText(statusText());
    _playAction->setText(_playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    _previousAction->setEnabled(_current > 0);
    _nextAction->setEnabled(!_clock.isLast(_current));
}

void MoviePlayer::_warn(const QString& what, const std::exception& e)
{
    const QString message = messageOf(e);
    logger()->log(LogLevel::getWarning(), FILESYSTEM, QStringLiteral("PLAYER_FRAME_FAILED"),
                  QStringLiteral("%1 %2").arg(what, message), QV_LOCATION);
    DialogService::instance()->warning(this, QStringLiteral("Warning"), QStringLiteral("%1\n%2").arg(what, message));
}

unsigned MoviePlayer::_frameDue(double elapsed) const
{
    if (_speed > 0.0f)
        return _clock.frameDue(_playFrom, elapsed * double(_speed));
    const double frames = std::floor(elapsed * double(-_speed));
    const unsigned last = _clock.frameCount() ? _clock.frameCount() - 1 : 0;
    return unsigned(std::min<double>(double(last), double(_playFrom) + frames));
}

double MoviePlayer::_dueAfter(unsigned index) const
{
    if (_speed > 0.0f)
        return _clock.dueAfter(_playFrom, index) / double(_speed);
    return index > _playFrom ? double(index - _playFrom) / double(-_speed) : 0.0;
}

void MoviePlayer::_restartPlayback()
{
    if (!_playing)
        return;
    _playFrom = _current;
    _sinceStart.restart();
    _scheduleNext();
}

void MoviePlayer::setReplaySpeed(float speed)
{
    if (!std::isfinite(speed) || speed == 0.0f)
        return;
    _speed = speed;
    _restartPlayback();
}

void MoviePlayer::resizeViewer(float scale)
{
    if (!(scale > 0.0f) || !std::isfinite(scale)) {
        _fitToScreen();
    } else {
        const int w = std::max(1, iRound(double(_source->width()) * scale));
        const int h = std::max(1, iRound(double(_source->height()) * scale));
        _viewerSize = QSize(w, h);
        _layOut(_statisticsBeside(!_statPanel->isHidden()), true);
    }
    _placeOnScreen();
}

bool MoviePlayer::event(QEvent* event)
{
    const bool handled = QMainWindow::event(event);
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
        if (!isVisible())
            break;
        // A window manager answers each request to move or resize the window, and may
        // answer an earlier one after a later was made (or resize with a position it moved
        // the window from): shortly after a placement, the window it shows off the screen
        // is placed again, a few times at most.
        if (event->spontaneous() && _placeTries > 0 && _placedSince.isValid() &&
            _placedSince.elapsed() < kPlacementMs) {
            const QScreen* screen = this->screen();
            if (screen && !screen->availableGeometry().contains(geometry().marginsAdded(frameMarginsOf(*this)))) {
                --_placeTries;
                _placeTimer.start();
            }
        }
        _checkFrame();
        break;
    default: break;
    }
    return handled;
}

bool MoviePlayer::nativeEvent(const QByteArray& eventType, void* message, long* result)
{
    // A window manager frames the window, or changes its frame, in events that need not move
    // or resize it: one that starts after the window showed reparents it where it is and sets
    // its frame extents. Each such event may bring a frame; Qt takes it in after this.
    if (eventType == "xcb_generic_event_t") {
        switch (static_cast<const xcb_generic_event_t*>(message)->response_type & ~0x80) {
        case XCB_PROPERTY_NOTIFY:
        case XCB_CONFIGURE_NOTIFY:
        case XCB_REPARENT_NOTIFY:
        case XCB_MAP_NOTIFY: _checkFrame(); break;
        default: break;
        }
    }
    return QMainWindow::nativeEvent(eventType, message, result);
}

void MoviePlayer::_checkFrame()
{
    if (_frameCheckPending)
        return;
    _frameCheckPending = true;
    QMetaObject::invokeMethod(
        this,
        [this]() {
            _frameCheckPending = false;
            if (isVisible() && _frameMargins() != _laidOutMargins)
                _refit();
        },
        Qt::QueuedConnection);
}

void MoviePlayer::_refit()
{
    if (!isVisible() || isMaximized() || isFullScreen())
        return;
    const QScreen* screen = this->screen();
    const QSize fits = screen ? screen->availableGeometry().size() : QSize();
    const QSize frame = geometry().marginsAdded(frameMarginsOf(*this)).size();
    _layOut(_statisticsBeside(!_statPanel->isHidden()), frame.width() > fits.width() || frame.height() > fits.height());
    _placeOnScreen();
}

void MoviePlayer::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        PluginManager::instance().focus(&_host->plugins(), this);
}

void MoviePlayer::closeEvent(QCloseEvent* event)
{
    const bool ending = ProgramEnd::underWay();
    if (_closeWhenFree && !ending) {
        event->ignore();
        statusBar()->showMessage(_waitingText(), 10000);
        return;
    }
    // Its plug-ins first: a question about unsaved edits, a task that works on the movie
    // (mosaicing). A task's refusal closes the player once the task has ended or been
    // cancelled; the window manager's close and File > Quit alike. The program's end asked
    // its questions already.
    if (!ending && !_host->plugins().viewerClosable()) {
        event->ignore();
        if (!RunningWork::runningIn(this).isEmpty()) {
            statusBar()->showMessage(
                QStringLiteral(
                    "A task is running on this movie: the player closes once it has ended or been cancelled."),
                10000);
            _waitForWork();
        }
        return;
    }
    // Work that runs in this player (an export) is cancelled as its Cancel does, after a
    // question, and the player closes once that work has unwound: never while its loop is on
    // the stack.
    const QStringList work = RunningWork::runningIn(this);
    if (!work.isEmpty()) {
        if (!ending) {
            const QMessageBox::StandardButton answer = DialogService::instance()->question(
                this, QStringLiteral("Close"),
                QStringLiteral("This work is under way in the player:\n\n%1\n\nCancel it and close the player?")
                    .arg(work.join(QLatin1Char('\n'))),
                QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
            if (answer != QMessageBox::Yes) {
                event->ignore();
                return;
            }
        }
        RunningWork::cancelIn(this);
        if (!RunningWork::runningIn(this).isEmpty()) {
            event->ignore();
            statusBar()->showMessage(_waitingText(), 10000);
            _waitForWork();
            return;
        }
    }
    pause();
    QMainWindow::closeEvent(event);
    // The window system destroys a closed window's native windows, those of the shared panel
    // held here included; Qt then keeps them hidden, and the palette bar (a GL window) would
    // stay out of the next player's panel. The panel leaves first.
    if (event->isAccepted())
        PluginManager::instance().release(&_host->plugins());
}

QString MoviePlayer::_waitingText()
{
    return QStringLiteral("The player closes once the work under way in it has ended.");
}

void MoviePlayer::_waitForWork()
{
    _closeWhenFree = true;
    _freeTimer.start();
}

void MoviePlayer::_closeIfFree()
{
    // A modal box's loop may run inside the work's code, which outlives its entry by a little.
    if (!RunningWork::runningIn(this).isEmpty() || QThread::currentThread()->loopLevel() > 1 ||
        QApplication::activeModalWidget())
        return;
    _freeTimer.stop();
    _closeWhenFree = false;
    close();
}

} // namespace qv
