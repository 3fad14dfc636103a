#include <libplayback/playerhost.h>

#include <libglcanvas/glimageviewer.h>
#include <libplayback/movieplayer.h>
#include <libplayback/playbacksource.h>

#include <QFileInfo>

namespace qv {

PlayerHost::PlayerHost(MoviePlayer& player) : _player(player) {}

PlayerHost::~PlayerHost() = default;

QWidget* PlayerHost::playerWidget() { return &_player; }

bool PlayerHost::isPlaying() { return _player.isPlaying(); }

const QvPalette& PlayerHost::currentPalette() const { return _player.palette(); }

QvPalette PlayerHost::defaultPalette() const { return _player.source().palette(); }

void PlayerHost::setPalette(const QvPalette& palette)
{
    _player.setPalette(palette);
    executeCallbacks(PCB_PALMODIFIED);
}

bool PlayerHost::isImageLoaded() { return true; }

bool PlayerHost::getFieldOfView(float& width, float& height) { return _player.source().fieldOfView(width, height); }

std::uint16_t PlayerHost::getMaskLevel()
{
    // The level's 16-bit pattern: renders read it back as a signed level.
    return static_cast<std::uint16_t>(static_cast<std::int16_t>(_player.source().maskLevel()));
}

int PlayerHost::getImageWidth() { return _player.source().width(); }

int PlayerHost::getImageHeight() { return _player.source().height(); }

int PlayerHost::getViewerWidth() { return _player.viewer().imageWidgetWidth(); }

int PlayerHost::getViewerHeight() { return _player.viewer().imageWidgetHeight(); }

QImage PlayerHost::grabViewerImage(GrabViewerType type)
{
    return _player.viewer().takeSnapshot(type, GL_SNAPSHOT_METHOD_GRAB_FRAMEBUFFER);
}

QString PlayerHost::movieFileName(bool shortForm)
{
    const QString& path = _player.source().path();
    return shortForm ? QFileInfo(path).fileName() : path;
}

bool PlayerHost::getCurrentFrame(int& index)
{
    index = static_cast<int>(_player.currentFrame());
    return true;
}

bool PlayerHost::getNbFrames(unsigned& count)
{
    count = _player.source().nbFrames();
    return true;
}

void PlayerHost::setCurrentFrame(int index)
{
    if (index >= 0)
        _player.showFrame(static_cast<unsigned>(index));
}

void PlayerHost::stopPlaying() { _player.pause(); }

void PlayerHost::refreshFrame() { _player.showFrame(_player.currentFrame()); }

bool PlayerHost::getFrameTime(timeval* time)
{
    return time && _player.source().frameTime(_player.currentFrame(), *time);
}

bool PlayerHost::getStartTime(timeval& time) { return _player.source().frameTime(0, time); }

} // namespace qv
