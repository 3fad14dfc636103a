/*
 * Opens a movie, settles once how its pixels are shown, then reads frames on demand into a single
 * buffer kept for the viewer. The size, kind, pixel type and frame count found at opening are the
 * reference: before a read from disk or a rewrite of the attributes, the reader's present header
 * is compared with them, and a difference stops the operation. Frame reads report failure by
 * raising, while the rewrite logs it and returns false.
 */
#include <libplayback/playbacksource.h>

#include <libbasics/baseexception.h>
#include <libjournal/logthrow.h>
#include <libmoviestore/imagereader.h>
#include <libmoviestore/imagewriter.h>

#include <algorithm>
#include <cstring>

namespace qv {

namespace {

Logger* playbackSourceLogger() { return Logger::logger("playback.playbacksource"); }

// Bytes per pixel of the frames handed to the viewer.
int displayBytes(GlivImageType type)
{
    // The sizes must agree with the samples _readFrame produces, since the frame buffer is sized
    // from them. The default covers GLIV_2D_PAL16, two bytes a pixel.
    switch (type) {
    case GLIV_2D_PAL8: return 1;
    case GLIV_2D_RGB: return 3;
    default: return 2;
    }
}

// What a frame holds, for messages.
QString kindText(bool perFibre, QVImagePixelType type)
{
    if (perFibre)
        return QStringLiteral("values per fibre");
    switch (type) {
    case QV_SHORT: return QStringLiteral("16-bit pixels");
    case QV_USHORT: return QStringLiteral("unsigned 16-bit pixels");
    case QV_UCHAR: return QStringLiteral("8-bit pixels");
    case QV_RGB: return QStringLiteral("colour pixels");
    default: return QStringLiteral("pixels of type %1").arg(int(type));
    }
}

QString layoutText(unsigned frames, int width, int height, bool perFibre, QVImagePixelType type)
{
    return QStringLiteral("%1 frame(s) of %2 x %3, %4")
        .arg(frames)
        .arg(width)
        .arg(height)
        .arg(kindText(perFibre, type));
}

} // namespace

// The checks run in order and the first that fails raises, so a constructed source has a positive
// frame size, a type that can be shown and at least one frame. Later code, such as the lookup of
// the last frame's time, relies on that.
PlaybackSource::PlaybackSource(const QString& path) : _reader(new ImageReader()), _path(path)
{
    _reader->open(path);
    if (!_reader->width(_width) || !_reader->height(_height) || _width <= 0 || _height <= 0)
        QV_THROW(IOFileException, playbackSourceLogger(), FILESYSTEM, QStringLiteral("PLAYBACK_NOSIZE"),
                 QStringLiteral("File %1: the movie gives no frame size.").arg(path), QString());
    _perFibre = _reader->dataType() == QLatin1String("vec");
    _reader->pixType(_pixelType);
    // The per-fibre test comes first: these movies are shown as 16-bit images whatever pixel type
    // the header gives, so that type is not checked for them.
    if (_perFibre) {
        _imageType = GLIV_2D_PAL16;
    } else {
        switch (_pixelType) {
        case QV_SHORT:
        case QV_USHORT: _imageType = GLIV_2D_PAL16; break;
        case QV_UCHAR: _imageType = GLIV_2D_PAL8; break;
        case QV_RGB: _imageType = GLIV_2D_RGB; break;
        default:
            QV_THROW(IOFileException, playbackSourceLogger(), FILESYSTEM, QStringLiteral("PLAYBACK_PIXTYPE"),
                     QStringLiteral("File %1: frames of pixel type %2 cannot be shown.").arg(path).arg(int(_pixelType)),
                     QString());
        }
    }
    _nbFrames = _reader->nbFrames();
    if (_nbFrames == 0)
        QV_THROW(IOFileException, playbackSourceLogger(), FILESYSTEM, QStringLiteral("PLAYBACK_NOFRAME"),
                 QStringLiteral("File %1: the movie holds no frame.").arg(path), QString());
    _reader->palette(_palette);
    _maskLevel = _reader->getMaskLevel();

    timeval first {}, last {};
    // Times are collected only when both the first and the last frame have one; otherwise the list
    // stays empty, which is how callers learn that the movie has no time per frame.
    if (_reader->getFrameTiming(0, first) && _reader->getFrameTiming(_nbFrames - 1, last)) {
        _frameSeconds.reserve(_nbFrames);
        for (unsigned i = 0; i < _nbFrames; ++i) {
            timeval t {};
            _reader->getFrameTiming(i, t);
            // Seconds and microseconds are subtracted separately, and the second difference may be
            // negative: from 10 s 900000 us to 12 s 100000 us gives 2 - 0.8 = 1.2 s. Subtracting
            // before converting also keeps the microseconds of large absolute times.
            _frameSeconds.push_back(double(t.tv_sec - first.tv_sec) + double(t.tv_usec - first.tv_usec) * 1e-6);
        }
    }
}

PlaybackSource::~PlaybackSource() = default;

bool PlaybackSource::frameTime(unsigned index, timeval& time) const { return _reader->getFrameTiming(index, time); }

bool PlaybackSource::fieldOfView(float& width, float& height) const
{
    // The height is looked up only once the width is found, so after a false return the two
    // outputs must not be used.
    return _reader->attribute(QStringLiteral("fovx"), width) && _reader->attribute(QStringLiteral("fovy"), height);
}

const void* PlaybackSource::frame(unsigned index)
{
    // Asking again for the frame held costs no read and no check of the header. Another index
    // overwrites the same buffer, so a pointer obtained earlier then shows the new frame or
    // dangles if the buffer grew.
    if (!_hasFrame || index != _frameIndex) {
        _hasFrame = false; // stays so when the read raises
        _readFrame(index);
        _frameIndex = index;
        _hasFrame = true;
    }
    return _frame.data();
}

QString PlaybackSource::_change() const
{
    int w = 0, h = 0;
    QVImagePixelType type = QV_UNKNOWN;
    // A missing size is reported on its own, as there would be no dimensions to put in the longer
    // message.
    if (!_reader->width(w) || !_reader->height(h))
        return QStringLiteral("File %1 changed on disk since it was opened: it no longer gives a frame size.")
            .arg(_path);
    _reader->pixType(type);
    const bool perFibre = _reader->dataType() == QLatin1String("vec");
    const unsigned frames = _reader->nbFrames();
    // All five values must match. A file with the same size and pixel type but 80 frames in place
    // of 100 still counts as changed, as frame indexes would no longer fit.
    if (w == _width && h == _height && perFibre == _perFibre && type == _pixelType && frames == _nbFrames)
        return QString();
    return QStringLiteral("File %1 changed on disk since it was opened: it now holds %2, the player shows %3. "
                          "Open the movie again to see it.")
        .arg(_path, layoutText(frames, w, h, perFibre, type),
             layoutText(_nbFrames, _width, _height, _perFibre, _pixelType));
}

void PlaybackSource::_readFrame(unsigned index)
{
    // The reader's buffers follow its header, which is the file's as last opened.
    const QString change = _change();
    if (!change.isEmpty())
        QV_THROW(IOFileException, playbackSourceLogger(), FILESYSTEM, QStringLiteral("PLAYBACK_CHANGED"), change,
                 QString());
    const void* data = nullptr;
    // Converted before multiplying, so that the product is computed in std::size_t and not in int.
    const std::size_t pixels = std::size_t(_width) * std::size_t(_height);
    const std::size_t size = pixels * std::size_t(displayBytes(_imageType));
    // getFrame gives no byte count to compare here, so a per-fibre frame is accepted on its index,
    // the result of the call and a pointer that is not null.
    if (_perFibre) {
        if (index >= _nbFrames || !_reader->getFrame(data, index) || !data)
            QV_THROW(IOFileException, playbackSourceLogger(), FILESYSTEM, QStringLiteral("PLAYBACK_FRAME"),
                     QStringLiteral("File %1: frame %2 cannot be read.").arg(_path).arg(index), QString());
    } else {
        // The index is tested first, so that the reader is not asked for a frame past the end;
        // such an index raises like a frame that cannot be read.
        const boost::optional<unsigned> bytes = index < _nbFrames ? _reader->getRawFrame(data, index) : boost::none;
        // The viewer reads width x height pixels: a frame of another size must not reach it.
        if (!bytes || !data || *bytes != size)
            QV_THROW(IOFileException, playbackSourceLogger(), FILESYSTEM, QStringLiteral("PLAYBACK_FRAME"),
                     QStringLiteral("File %1: frame %2 cannot be read as %3 x %4 pixels.")
                         .arg(_path)
                         .arg(index)
                         .arg(_width)
                         .arg(_height),
                     QString());
    }
    // A copy: the reader reuses its buffer for whatever it reads next (fibre centres too).
    _frame.resize(size);
    // These samples already have the layout of the viewer. Per-fibre frames are copied as they are
    // even if the header says QV_USHORT.
    if (_perFibre || _pixelType != QV_USHORT) {
        std::memcpy(_frame.data(), data, size);
        return;
    }
    // Signed 16-bit display: unsigned levels above its range show as its top level.
    const std::uint16_t* in = static_cast<const std::uint16_t*>(data);
    std::int16_t* out = reinterpret_cast<std::int16_t*>(_frame.data());
    // 1000 stays 1000 and 40000 becomes 32767; a plain cast would turn 40000 into -25536, so the
    // brightest pixels would show as the darkest.
    for (std::size_t i = 0; i < pixels; ++i)
        out[i] = static_cast<std::int16_t>(std::min<std::uint16_t>(in[i], 32767));
}

bool PlaybackSource::_reopen()
{
    // The exception ends here so that rewriteAttributes can return false; the constructor and the
    // public reloadHeader let the same failure through to their callers.
    try {
        _reader->open(_path);
        return true;
    } catch (const std::exception& e) {
        playbackSourceLogger()->log(
            LogLevel::getError(), FILESYSTEM, QStringLiteral("PLAYBACK_REOPEN"),
            QStringLiteral("File %1 cannot be opened again: %2").arg(_path, QString::fromLocal8Bit(e.what())),
            QV_LOCATION);
        return false;
    }
}

bool PlaybackSource::_rereadHeader()
{
    // When the name no longer leads to the file the reader holds, reading through that file would
    // describe the wrong movie, so the name is opened afresh.
    if (!_reader->holdsNamedFile())
        return _reopen();
    try {
        _reader->reloadHeader();
        return true;
    } catch (const std::exception& e) {
        playbackSourceLogger()->log(
            LogLevel::getError(), FILESYSTEM, QStringLiteral("PLAYBACK_REOPEN"),
            QStringLiteral("File %1 cannot be read again: %2").arg(_path, QString::fromLocal8Bit(e.what())),
            QV_LOCATION);
        return false;
    }
}

// The steps depend on their order: read the header now on disk, compare it, release the file,
// write, open again. The result is true only if each of them succeeded.
bool PlaybackSource::rewriteAttributes(const AttributeChunk& attributes)
{
    bool written = true;
    _hasFrame = false;
    // The attributes given were read from the movie as opened: written over another movie
    // saved under its name since, they would give that one this movie's sizes.
    if (!_rereadHeader())
        return false;
    const QString change = _change();
    if (!change.isEmpty()) {
        playbackSourceLogger()->log(LogLevel::getError(), FILESYSTEM, QStringLiteral("PLAYBACK_CHANGED"),
                                    QStringLiteral("%1 Its attributes are not written.").arg(change), QV_LOCATION);
        return false;
    }
    // The reader lets go of the file before the writer changes it; from here on the movie must be
    // opened again whatever happens.
    _reader->close();
    try {
        ImageWriter writer;
        writer.modifyAttribute(_path, attributes);
    } catch (const std::exception& e) {
        // Remembered rather than returned at once, because the reader is closed and still has to
        // be opened below.
        written = false;
        playbackSourceLogger()->log(LogLevel::getWarning(), FILESYSTEM, QStringLiteral("PLAYBACK_ATTRIBUTES"),
                                    QStringLiteral("File %1: the attributes cannot be written: %2")
                                        .arg(_path, QString::fromLocal8Bit(e.what())),
                                    QV_LOCATION);
    }
    // Frames read later raise when the movie cannot be opened again.
    if (!_reopen())
        return false;
    return written;
}

void PlaybackSource::reloadHeader()
{
    // Cleared before opening, so that the next call of frame() reads from the file even if opening
    // raises here.
    _hasFrame = false;
    // Opened again rather than the header alone read again, so that the reader's frame
    // buffers and fibres follow the header it holds, whatever the file became.
    _reader->open(_path);
}

} // namespace qv
