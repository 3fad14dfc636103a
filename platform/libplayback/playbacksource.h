#ifndef QV_PLAYBACKSOURCE_H
#define QV_PLAYBACKSOURCE_H

#include <libbasics/qvpalette.h>
#include <libglcanvas/glrenderenginebase.h>
#include <libmoviestore/dataiocommon.h>

#include <QString>
#include <cstdint>
#include <memory>
#include <sys/time.h>
#include <vector>

namespace qv {

class AttributeChunk;
class ImageReader;

// The movie side of a player: one movie reader (holding a clone of the process-wide
// reconstruction prototype, so per-fibre movies are reconstructed) and the frames as a
// viewer takes them. Pixel types: QV_SHORT and per-fibre movies as GLIV_2D_PAL16,
// QV_USHORT as GLIV_2D_PAL16 with values above 32767 saturated to 32767, QV_UCHAR as
// GLIV_2D_PAL8, QV_RGB as GLIV_2D_RGB (3 bytes a pixel). Failures raise the common
// exception family: the reader's own, or "PLAYBACK_PIXTYPE", "PLAYBACK_NOFRAME",
// "PLAYBACK_FRAME", "PLAYBACK_CHANGED" from this class. Not thread-safe.
class PlaybackSource
{
public:
    // Opens the movie and checks that it can be shown (size, pixel type, at least one
    // frame); frames are read later.
    explicit PlaybackSource(const QString& path);
    ~PlaybackSource();
    PlaybackSource(const PlaybackSource&) = delete;
    PlaybackSource& operator=(const PlaybackSource&) = delete;

    const QString& path() const { return _path; }
    int width() const { return _width; }
    int height() const { return _height; }
    unsigned nbFrames() const { return _nbFrames; }
    QVImagePixelType pixelType() const { return _pixelType; }
    bool isPerFibre() const { return _perFibre; }
    GlivImageType imageType() const { return _imageType; }
    // The movie's palette (the grey ramp when it stores none) and its "mask_level"
    // (-32768 without one), the level that 16-bit frames show black.
    const QvPalette& palette() const { return _palette; }
    int maskLevel() const { return _maskLevel; }

    // Seconds of each frame from frame 0; empty when the movie has no time per frame.
    const std::vector<double>& frameSeconds() const { return _frameSeconds; }
    bool frameTime(unsigned index, timeval& time) const;
    // Field of view in micrometres; false when the movie does not give it.
    bool fieldOfView(float& width, float& height) const;

    // Frame `index` as width() x height() tightly packed samples of imageType(). Owned
    // here, valid until the next call. A frame that cannot be read raises. The frame
    // asked last is kept (a copy): plug-ins ask the frame shown pixel by pixel, and a
    // per-fibre frame costs a reconstruction.
    const void* frame(unsigned index);

    ImageReader& reader() { return *_reader; }
    // Replaces the movie's attributes in the file; the reader is closed meanwhile and
    // opens the movie again afterwards, the one opening of the rewrite (a per-fibre movie's
    // reconstruction is built once) unless another file was saved under its name. False
    // (logged) when the file cannot be written, and when it no longer holds the movie
    // opened (frame size, kind, pixel type or frame count changed on disk): that file is
    // left as it is. The movie keeps its former attributes.
    bool rewriteAttributes(const AttributeChunk& attributes);
    // Reads the header again from the file.
    void reloadHeader();

private:
    // Empty while the reader's header gives the movie as opened; otherwise the message
    // that says what changed on disk. Frames then raise "PLAYBACK_CHANGED".
    QString _change() const;
    // Opens the movie again; false (logged "PLAYBACK_REOPEN") when it cannot be opened.
    bool _reopen();
    // The header of the file now under the movie's name, for _change(): read again through
    // the file the reader holds while the name still names it (the movie is not opened, nor
    // its reconstruction built, again), else the file under the name opened; false (logged
    // "PLAYBACK_REOPEN") when it cannot be read.
    bool _rereadHeader();
    // Reads frame `index` into _frame.
    void _readFrame(unsigned index);

    std::unique_ptr<ImageReader> _reader;
    QString _path;
    int _width = 0;
    int _height = 0;
    unsigned _nbFrames = 0;
    QVImagePixelType _pixelType = QV_UNKNOWN;
    bool _perFibre = false;
    GlivImageType _imageType = GLIV_2D_PAL16;
    QvPalette _palette;
    int _maskLevel = -32768;
    std::vector<double> _frameSeconds;
    std::vector<std::uint8_t> _frame; // frame _frameIndex as the viewer takes it
    unsigned _frameIndex = 0;
    bool _hasFrame = false;
};

} // namespace qv

#endif
