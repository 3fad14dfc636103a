/*
 * Plays one movie in a borrowed viewer: opening reads the source's size, palette and fibre
 * positions, and each shown frame goes from the source to the viewer, with a palette computed
 * first when automatic contrast is on. The current index and the shown flag tell that contrast
 * step whether a frame directly follows the previous one. The try variants wrap the raising calls,
 * turning exceptions into a logged warning and a returned message.
 */
#include <libplayback/movieview.h>

#include <libbasics/baseexception.h>
#include <libglcanvas/glimageviewer.h>
#include <libjournal/logger.h>
#include <libmoviestore/imagereader.h>
#include <libplayback/playbacksource.h>
#include <libutilkit/autocontrasthelper.h>
#include <libutilkit/lutsamples.h>

#include <algorithm>

namespace qv {

MovieView::MovieView(GLImageViewer& viewer) : _viewer(viewer) {}

// Defined here, where PlaybackSource and AutoContrastHelper are complete types; the header only
// declares them, and unique_ptr needs the full type to delete.
MovieView::~MovieView() = default;

void MovieView::open(const QString& path)
{
    close();
    // Held locally until the viewer is set up, so an exception before the move leaves _source
    // null.
    std::unique_ptr<PlaybackSource> source(new PlaybackSource(path));
    std::vector<unsigned> fibres;
    source->reader().getRasterFiberIndexes(fibres, ImageReader::ImageSizeFiberFiltering);
    lutsamples::choosePositions(fibres, source->width(), source->height(), _positions);
    // One sample per x, y pair: 10 position values give 5 samples.
    _samples.assign(_positions.size() / 2, 0);
    _contrast.reset(new AutoContrastHelper<short>(source->palette()));

    if (_viewer.imageType() != source->imageType())
        _viewer.imageType(source->imageType());
    _viewer.initForNewMovie();
    _viewer.resetViewport();
    _viewer.palette(source->palette());
    _source = std::move(source);
    _shown = false;
    _current = 0;
}

void MovieView::close()
{
    if (!_source)
        return;
    _source.reset();
    _contrast.reset();
    _shown = false;
    _current = 0;
    _viewer.resetViewport();
    _viewer.update();
}

QString MovieView::messageOf(const std::exception& e)
{
    if (const auto* b = dynamic_cast<const BaseException*>(&e))
        return b->getMessage();
    return QString::fromLocal8Bit(e.what());
}

QString MovieView::tryOpen(const QString& path, Logger* log)
{
    try {
        open(path);
    } catch (const std::exception& e) {
        const QString message = messageOf(e);
        log->log(LogLevel::getWarning(), FILESYSTEM, QStringLiteral("PLAYER_OPEN_FAILED"),
                 QStringLiteral("Movie %1 cannot be played: %2").arg(path, message), QV_LOCATION);
        return message;
    }
    return QString();
}

QString MovieView::tryShow(unsigned index, Logger* log)
{
    try {
        show(index);
    } catch (const std::exception& e) {
        const QString message = messageOf(e);
        log->log(LogLevel::getWarning(), FILESYSTEM, QStringLiteral("PLAYER_FRAME_FAILED"),
                 QStringLiteral("Frame %1 of the movie %2 cannot be shown: %3").arg(index).arg(this->path(), message),
                 QV_LOCATION);
        return message;
    }
    return QString();
}

QString MovieView::path() const { return _source ? _source->path() : QString(); }

unsigned MovieView::nbFrames() const { return _source ? _source->nbFrames() : 0u; }

void MovieView::show(unsigned index)
{
    if (!_source)
        return;
    index = std::min(index, _source->nbFrames() - 1);
    // A failed read raises here, before _current and _shown change, so they still describe the
    // previous frame.
    const void* data = _source->frame(index);
    // Must run before _current is updated, since it compares the new index with the previous one:
    // after frame 4, only frame 5 continues the filtering.
    if (_autoContrast)
        _applyAutoContrast(data, index);
    _viewer.viewImage(_source->width(), _source->height(), data);
    _current = index;
    _shown = true;
}

void MovieView::setAutoContrast(bool on)
{
    if (on == _autoContrast)
        return;
    _autoContrast = on;
    if (_contrast)
        _contrast->_initialized = false;
    if (!on && _source)
        _viewer.palette(_source->palette());
}

void MovieView::_applyAutoContrast(const void* data, unsigned index)
{
    if (!_contrast || _source->imageType() != GLIV_2D_PAL16 || _samples.empty())
        return;
    // Time filtering only follows frames shown in order.
    if (!_shown || index != _current + 1)
        _contrast->_initialized = false;
    const short* frame = static_cast<const short*>(data);
    const std::size_t width = std::size_t(_source->width());
    // Row-major lookup: with a width of 640, the position x = 8, y = 2 reads element 2 * 640 + 8 =
    // 1288.
    for (std::size_t i = 0; i < _samples.size(); ++i)
        _samples[i] = frame[std::size_t(_positions[2 * i + 1]) * width + _positions[2 * i]];
    // On null the viewer keeps the palette it already has.
    if (const QvPalette* next = _contrast->getNextPaletteInPlace(_samples))
        _viewer.palette(*next);
}

} // namespace qv
