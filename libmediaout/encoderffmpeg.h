#ifndef QV_ENCODERFFMPEG_H
#define QV_ENCODERFFMPEG_H

#include <libmediaout/exporterbase.h>

#include <QByteArray>
#include <QImage>
#include <QString>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <map>
#include <memory>

namespace qv {

// Writes videos with FFmpeg, one codec per format, constant quantiser; frames are centred in
// black borders or cropped to the size the codec needs. Also a frame sink:
// createOutput, addImage..., closeOutput.
//
// One video output is open at a time in the process: createOutput waits for the process-wide
// video lock and holds it until closeOutput or destruction, which may run on another thread.
// One encoder is used by one thread at a time. Errors are logged on "exporter.encoderffmpeg".
class EncoderFFMpeg : public ExporterBase
{
    Q_OBJECT

public:
    enum ExportFormat
    {
        AVI = 0,
        MPEG1 = 1,
        MPEG4 = 2,
        SWF = 3,
        UNKNOWNFMT = 4
    };

    explicit EncoderFFMpeg(ExportFormat ef);
    // Closes an open output and releases the lock.
    ~EncoderFFMpeg() override;

    // A new encoder of the format's class, owned by the caller; null for UNKNOWNFMT.
    static EncoderFFMpeg* createInstance(ExportFormat ef);
    static EncoderFFMpeg* createInstance(const QByteArray& extension);
    // "avi", "mpg", "mp4", "swf" in any case; anything else is UNKNOWNFMT.
    static ExportFormat formatFromExtension(const QByteArray& extension);
    // FFmpeg codec id (AVCodecID) of each video format.
    static const std::map<ExportFormat, int>& codecForFormat();
    // The file extension of a video format; empty for UNKNOWNFMT.
    static QByteArray extensionForFormat(ExportFormat ef);
    // Whether an output of the process holds the video lock just now (a watcher's view, which
    // may change at once: an output has no name until it is complete).
    static bool isVideoLockHeld();

    // Waits for the video lock, then opens the file for width x height frames at framerate
    // frames per second. False (lock released) when it cannot be opened, and at once, without
    // waiting, when this encoder already holds the lock. stop, when given, ends the wait as soon
    // as it is set: false, nothing opened. The video is written beside fileName (PartFile) and
    // takes its name at closeOutput: a file of that name is either left as it was or replaced
    // by the complete video.
    bool createOutput(const QString& fileName, int width, int height, int framerate,
                      const std::atomic<bool>* stop = nullptr);
    // One frame of the size given to createOutput (any format, converted to RGB32). False with
    // no open output, for another size, or when it cannot be encoded or written.
    virtual bool addImage(const QImage& image);
    // One RGB32 frame of the encoded size.
    bool defaultAddFrame(const QImage& image);
    // Flushes the codec, writes the trailer, closes the file and gives it its name, then
    // releases the lock; false when any of these failed (nothing is then written under the
    // name). True when nothing was open.
    bool closeOutput();
    // Drops the output being written: nothing reaches its name, the lock is released.
    void abortOutput() { _abortOutput(); }
    // Why the last output could not be opened, written or put in place: "Cannot write <file>:
    // <the system's reason>"; empty when nothing failed.
    QString lastError() const { return _lastError; }

    // Movie to video: <outPathBaseName>.<extension of the format> at 12 frames per second; the
    // format argument is not used. False when the movie cannot be read, an output cannot be
    // made, a frame fails or the export is cancelled; nothing is then written. Range, reader
    // and extractor exceptions pass, after the partial output is removed.
    bool exportZrvFile(const QString& inputPath, const QString& outPathBaseName, const QString& format, int first,
                       int last) override;

    int dimMultipleOf() const { return _dimMultipleOf; }
    int encodedWidth() const { return _width; }
    int encodedHeight() const { return _height; }
    bool isOpened() const { return _opened; }

protected:
    int _dimMultipleOf = 2;
    bool _bordersOrCropNeeded = false;
    std::int32_t _offsetX = 0; // top-left of the encoded window in the given image; negative: border
    std::int32_t _offsetY = 0;
    int _framerate = 0;
    int _width = 0; // encoded size
    int _height = 0;
    ExportFormat _ef;
    bool _opened = false;
    unsigned int _qmin = 6;
    unsigned int _qmax = 6;

    // The image cropped or padded to the encoded size and in RGB32; null when it cannot be.
    QImage _fitImage(const QImage& image) const;
    // An output is open and the image has the size given to createOutput.
    bool _acceptsImage(const QImage& image) const;

private:
    // FFmpeg's process-wide log callback: messages at info level on this file's logger.
    static void _zrv_log_callback_ffmpeg(void* avcl, int level, const char* fmt, va_list args);

    struct Imp; // FFmpeg state
    std::unique_ptr<Imp> _imp;
    int _inputWidth = 0; // size given to createOutput
    int _inputHeight = 0;
    std::atomic<bool> _holdsLock {false};
    QString _lastError;

    bool _open(const QString& fileName);
    bool _openCodec();
    // Sends one frame (null: flush) and writes every packet the codec gives back.
    bool _encode(bool flush);
    bool _release(bool writeTrailer);
    // Drops an output being written: its temporary file is removed and the lock released.
    void _abortOutput();
    void _releaseLock();
    // Keeps the reason of a failed write of the output in _lastError.
    void _noteWriteError();
};

class EncoderAvi : public EncoderFFMpeg
{
    Q_OBJECT

public:
    EncoderAvi();
};

// MPEG-1 streams run at 24 frames per second: at 12, every image is written twice.
class EncoderMpeg1 : public EncoderFFMpeg
{
    Q_OBJECT

public:
    EncoderMpeg1();
    bool addImage(const QImage& image) override;
};

} // namespace qv

#endif
