/*
 * Encodes a series of images into a video file through FFmpeg, one output at a time in the whole
 * process. createOutput takes the process-wide lock, opens codec, container and part file, and
 * writes the header; addImage crops or pads each image, converts it to the codec's pixel format
 * and sends it through the encoder to the muxer. closeOutput drains the encoder, writes the
 * trailer, gives the finished file its name and frees the lock, while _abortOutput drops the part
 * file instead. exportZrvFile runs this whole sequence over a range of frames of a movie.
 */
#include <libmediaout/encoderffmpeg.h>

#include <libbasics/baseexception.h>
#include <libjournal/logger.h>
#include <libmediaout/partfile.h>
#include <libmediaout/qvqimageextractor.h>
#include <libmoviestore/imagereader.h>

#include <QFile>
#include <QPainter>
#include <QSemaphore>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace qv {

namespace {

Logger* const logger = Logger::logger("exporter.encoderffmpeg");

const QString kEncoderError = QStringLiteral("ENCODERFFMPEG_ERROR");

// The process-wide video lock. A semaphore, not a mutex: the thread that releases it may differ
// from the one that took it.
QSemaphore& videoLock()
{
    // One permit for the process, created on first use. It is held from createOutput until
    // closeOutput or _abortOutput.
    static QSemaphore lock(1);
    return lock;
}

void logError(LogOrigin origin, const QString& message, const LocationInfo& location)
{
    logger->log(LogLevel::getError(), origin, kEncoderError, message, location);
}

// The encoded side for a requested one: up to a multiple of g above 2; with g = 2 an odd side
// loses one, except 1, which becomes 2.
int encodedSide(int side, int g)
{
    // With g = 16 a side of 100 becomes (6 + 1) * 16 = 112 and 96 stays 96; with g = 2 a side of
    // 101 becomes 100. The side must be positive, which createOutput checks first.
    if (g > 2)
        return side % g == 0 ? side : (side / g + 1) * g;
    if (side == 1)
        return 2;
    return side - side % 2;
}

} // namespace

// State of one output. The FFmpeg members are raw pointers that this struct does not free:
// _release does, and sets them to null. fmt belongs to libavformat and video_st to oc, so neither
// is freed on its own. oc's I/O context keeps a bare pointer to the part file, so out must outlive
// it.
struct EncoderFFMpeg::Imp
{
    const AVOutputFormat* fmt = nullptr;
    AVFormatContext* oc = nullptr;
    AVStream* video_st = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* picture = nullptr;     // in the codec's pixel format
    AVFrame* tmp_picture = nullptr; // RGB32 staging: points at the image's pixels
    AVPacket* packet = nullptr;
    SwsContext* sws = nullptr;
    std::int64_t pts = 0;
    QString fileName;              // the video
    std::unique_ptr<PartFile> out; // where it is written until complete
};

namespace {

// The output's own I/O, on the part file's descriptor: every byte of a write goes out, and the
// system's reason of a failed one is kept.
int writeOutput(void* opaque, uint8_t* data, int size)
{
    PartFile& out = *static_cast<PartFile*>(opaque);
    return out.write(reinterpret_cast<const char*>(data), size) ? size : AVERROR(EIO);
}

std::int64_t seekOutput(void* opaque, std::int64_t offset, int whence)
{
    PartFile& out = *static_cast<PartFile*>(opaque);
    // With AVSEEK_SIZE libavformat asks for the file's size and expects the position to stay where
    // it is.
    if (whence & AVSEEK_SIZE) {
        struct stat st;
        return ::fstat(out.handle(), &st) == 0 ? std::int64_t(st.st_size) : AVERROR(errno);
    }
    // AVSEEK_FORCE is a flag of libavformat that lseek does not know, so it is masked out of
    // whence.
    const off_t at = ::lseek(out.handle(), off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : std::int64_t(at);
}

constexpr int kOutputBufferBytes = 1 << 16;

} // namespace

const std::map<EncoderFFMpeg::ExportFormat, int>& EncoderFFMpeg::codecForFormat()
{
    static const std::map<ExportFormat, int> map = {
        {AVI, AV_CODEC_ID_MSMPEG4V3},
        {MPEG1, AV_CODEC_ID_MPEG1VIDEO},
        {MPEG4, AV_CODEC_ID_MPEG4},
        {SWF, AV_CODEC_ID_MJPEG},
    };
    return map;
}

QByteArray EncoderFFMpeg::extensionForFormat(ExportFormat ef)
{
    switch (ef) {
    case AVI: return QByteArrayLiteral("avi");
    case MPEG1: return QByteArrayLiteral("mpg");
    case MPEG4: return QByteArrayLiteral("mp4");
    case SWF: return QByteArrayLiteral("swf");
    default: return QByteArray();
    }
}

// The semaphore has a single permit, so zero available means that some encoder in the process
// holds it. The answer can be out of date as soon as it is returned.
bool EncoderFFMpeg::isVideoLockHeld() { return videoLock().available() == 0; }

EncoderFFMpeg::ExportFormat EncoderFFMpeg::formatFromExtension(const QByteArray& extension)
{
    // Case does not matter, but the extension must come without its dot: "AVI" is found, ".avi"
    // gives UNKNOWNFMT.
    const QByteArray lower = extension.toLower();
    for (ExportFormat ef : {AVI, MPEG1, MPEG4, SWF})
        if (lower == extensionForFormat(ef))
            return ef;
    return UNKNOWNFMT;
}

// The caller owns the encoder. AVI and MPEG1 need classes of their own for the size multiple and,
// for MPEG1, the doubled frames; an unknown format gives null.
EncoderFFMpeg* EncoderFFMpeg::createInstance(ExportFormat ef)
{
    switch (ef) {
    case AVI: return new EncoderAvi();
    case MPEG1: return new EncoderMpeg1();
    case MPEG4:
    case SWF: return new EncoderFFMpeg(ef);
    default: return nullptr;
    }
}

EncoderFFMpeg* EncoderFFMpeg::createInstance(const QByteArray& extension)
{
    return createInstance(formatFromExtension(extension));
}

EncoderFFMpeg::EncoderFFMpeg(ExportFormat ef) : _ef(ef), _imp(std::make_unique<Imp>())
{
    // The callback is global to FFmpeg, so each new encoder installs the same static function,
    // which needs no instance.
    av_log_set_callback(&EncoderFFMpeg::_zrv_log_callback_ffmpeg);
}

EncoderFFMpeg::~EncoderFFMpeg()
{
    // An output still open here is completed and takes its final name, just as with an explicit
    // closeOutput.
    closeOutput();
    _releaseLock();
}

void EncoderFFMpeg::_zrv_log_callback_ffmpeg(void*, int, const char* fmt, va_list args)
{
    // FFmpeg's level is ignored: every message is logged as info, and formatting is skipped when
    // info is off. Text beyond 1023 bytes is cut.
    if (!logger->isInfoEnabled() || !fmt)
        return;
    char text[1024];
    std::vsnprintf(text, sizeof text, fmt, args);
    logger->forceLog(LogLevel::getInfo(), SOFTWARE, QString(), QString::fromLocal8Bit(text).trimmed(), QV_LOCATION);
}

bool EncoderFFMpeg::createOutput(const QString& fileName, int width, int height, int framerate,
                                 const std::atomic<bool>* stop)
{
    _lastError.clear();
    if (_holdsLock) {
        // Waiting here would wait for ever on ourselves.
        logError(SOFTWARE, QStringLiteral("An output is already open. File name: %1").arg(fileName), QV_LOCATION);
        return false;
    }
    if (!stop) {
        videoLock().acquire();
    } else {
        // Waits in slices of 100 ms, so that a stop request is noticed soon even while another
        // encoder keeps the lock.
        while (!videoLock().tryAcquire(1, 100)) {
            if (stop->load())
                return false;
        }
        // The stop may have been set while the lock was being obtained. _holdsLock is still false
        // at this point, so _releaseLock would do nothing and the permit is given back directly.
        if (stop->load()) {
            videoLock().release();
            return false;
        }
    }
    // From here on, each return of false must give the lock back, or every later createOutput
    // would wait for it.
    _holdsLock = true;

    if (width <= 0 || height <= 0 || framerate <= 0) {
        logError(SOFTWARE,
                 QStringLiteral("Invalid video size or rate: %1 x %2 at %3 frames per second. File name: %4")
                     .arg(width)
                     .arg(height)
                     .arg(framerate)
                     .arg(fileName),
                 QV_LOCATION);
        _releaseLock();
        return false;
    }
    _framerate = framerate;
    _inputWidth = width;
    _inputHeight = height;
    _width = encodedSide(width, _dimMultipleOf);
    _height = encodedSide(height, _dimMultipleOf);
    // The offset is negative when borders are added: a width of 100 encoded as 112 gives -6, so 6
    // black columns on each side. An odd difference puts the spare column on the right: 99 to 112
    // gives -13 / 2 = -6, with 6 on the left and 7 on the right.
    _offsetX = (width - _width) / 2;
    _offsetY = (height - _height) / 2;
    _bordersOrCropNeeded = _width != width || _height != height;

    if (_open(fileName))
        return true;
    // _open can fail at any step; _abortOutput frees whatever was made so far and the lock.
    _abortOutput();
    return false;
}

bool EncoderFFMpeg::_open(const QString& fileName)
{
    Imp& d = *_imp;
    // Overwrites the raw pointers without freeing them, so the previous output must have gone
    // through _release. This also starts pts again at 0.
    d = Imp();
    d.fileName = fileName;
    const QByteArray name = fileName.toLocal8Bit();

    // The container follows the file name, while _openCodec picks the codec from _ef.
    d.fmt = av_guess_format(nullptr, name.constData(), nullptr);
    if (!d.fmt) {
        logger->log(LogLevel::getWarning(), SOFTWARE, QStringLiteral("EXPORTMPG_ERROR"),
                    QStringLiteral("Could not deduce output format from file extension: using MPEG. File name: %1")
                        .arg(fileName),
                    QV_LOCATION);
        d.fmt = av_guess_format("mpeg", nullptr, nullptr);
    }
    if (!d.fmt) {
        logError(SOFTWARE, QStringLiteral("Could not find suitable output format. File name: %1").arg(fileName),
                 QV_LOCATION);
        return false;
    }

    if (avformat_alloc_output_context2(&d.oc, d.fmt, nullptr, name.constData()) < 0 || !d.oc) {
        logError(SYSCALL, QStringLiteral("Memory allocation error."), QV_LOCATION);
        return false;
    }

    d.video_st = avformat_new_stream(d.oc, nullptr);
    if (!d.video_st) {
        std::fprintf(stderr, "Could not alloc stream\n");
        logError(SYSCALL, QStringLiteral("Memory allocation error."), QV_LOCATION);
        return false;
    }

    // The stream must exist already, since _openCodec fills in its parameters, and the header
    // written below needs those parameters.
    if (!_openCodec()) {
        logError(FILESYSTEM, QStringLiteral("Cannot open video codec."), QV_LOCATION);
        return false;
    }
    av_dump_format(d.oc, 0, name.constData(), 1);

    // Formats with AVFMT_NOFILE do no file I/O through the context: out and pb stay null, which is
    // why later code tests both before use.
    if (!(d.fmt->flags & AVFMT_NOFILE)) {
        // A video that replaces another is written beside it and takes its name only when complete.
        d.out = std::make_unique<PartFile>(fileName);
        if (!d.out->open()) {
            _lastError = d.out->errorString();
            logError(FILESYSTEM, QStringLiteral("Could not open '%1': %2").arg(fileName, d.out->reason()), QV_LOCATION);
            return false;
        }
        // The buffer has to come from av_malloc, because libavformat may free or replace it.
        auto* buffer = static_cast<unsigned char*>(av_malloc(kOutputBufferBytes));
        d.oc->pb =
            buffer ? avio_alloc_context(buffer, kOutputBufferBytes, 1, d.out.get(), nullptr, &writeOutput, &seekOutput)
                   : nullptr;
        if (!d.oc->pb) {
            // Without an I/O context nobody else owns the buffer, and _release will find no pb to
            // free it from.
            av_free(buffer);
            logError(SYSCALL, QStringLiteral("Memory allocation error."), QV_LOCATION);
            return false;
        }
        d.oc->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    // A failed write may show only in pb->error, because bytes pass through a buffer first; so
    // both the result and the error are checked here, and again after frames and trailer.
    if (avformat_write_header(d.oc, nullptr) < 0 || (d.oc->pb && d.oc->pb->error < 0)) {
        _noteWriteError();
        logError(FILESYSTEM, QStringLiteral("Could not write the video header: %1").arg(_lastError), QV_LOCATION);
        return false;
    }
    // Set only once the header is out: it is what lets closeOutput write a trailer.
    _opened = true;
    return true;
}

bool EncoderFFMpeg::_openCodec()
{
    Imp& d = *_imp;
    // at() throws for a format missing from the table; createInstance makes no encoder for
    // UNKNOWNFMT.
    const AVCodecID id = AVCodecID(codecForFormat().at(_ef));
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec) {
        std::fprintf(stderr, "codec not found\n");
        return false;
    }
    d.codec = avcodec_alloc_context3(codec);
    if (!d.codec)
        return false;
    AVCodecContext* c = d.codec;
    // Computed in 64 bits, as the products below can exceed an int. 640 x 480 at 25 frames is
    // 7,680,000 pixels per second, hence a bit rate of 61,440,000.
    const std::int64_t pixelsPerSecond = std::int64_t(_width) * _height * _framerate;
    c->codec_type = AVMEDIA_TYPE_VIDEO;
    c->codec_id = id;
    c->bit_rate = 8 * pixelsPerSecond;
    // This field is an int, so the value is capped: 4096 x 2160 at 60 frames would give about 8.5
    // billion.
    c->bit_rate_tolerance = int(std::min<std::int64_t>(16 * pixelsPerSecond, std::numeric_limits<int>::max()));
    c->width = _width;
    c->height = _height;
    // MPEG1 is timed at 24 frames per second whatever rate was asked for; EncoderMpeg1::addImage
    // makes up for a rate of 12 by adding each image twice.
    const int rate = _ef == MPEG1 ? 24 : _framerate;
    c->time_base = AVRational {1, rate};
    c->framerate = AVRational {rate, 1};
    c->gop_size = _ef == MPEG4 ? 300 : 12;
    c->pix_fmt = id == AV_CODEC_ID_MJPEG ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    c->max_b_frames = 0;
    c->strict_std_compliance = FF_COMPLIANCE_VERY_STRICT;
    c->mb_decision = FF_MB_DECISION_RD;
    c->qmin = int(_qmin);
    c->qmax = int(_qmax);
    if (id == AV_CODEC_ID_MPEG1VIDEO) {
        c->trellis = 1;
        c->me_cmp = 2;
        c->me_sub_cmp = 2;
    } else if (id == AV_CODEC_ID_MPEG4) {
        c->flags |= AV_CODEC_FLAG_AC_PRED | AV_CODEC_FLAG_4MV;
        c->trellis = 1;
        c->me_cmp = 2;
        c->me_sub_cmp = 2;
    }
    const char* container = d.fmt->name;
    // These containers keep the codec's headers once, in the file header, instead of in the
    // stream. The flag has effect only if set before avcodec_open2.
    if (!std::strcmp(container, "mp4") || !std::strcmp(container, "mov") || !std::strcmp(container, "3gp"))
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    if (avcodec_open2(c, codec, nullptr) < 0) {
        std::fprintf(stderr, "could not open codec\n");
        return false;
    }
    // This is only a request: avformat_write_header may choose another time base, so _encode
    // rescales each packet.
    d.video_st->time_base = c->time_base;
    if (avcodec_parameters_from_context(d.video_st->codecpar, c) < 0)
        return false;

    d.picture = av_frame_alloc();
    if (d.picture) {
        // av_frame_get_buffer works out the size of the buffers from these three fields.
        d.picture->format = c->pix_fmt;
        d.picture->width = _width;
        d.picture->height = _height;
    }
    if (!d.picture || av_frame_get_buffer(d.picture, 0) < 0) {
        std::fprintf(stderr, "Could not allocate picture\n");
        return false;
    }
    if (c->pix_fmt != AV_PIX_FMT_RGB32) {
        d.tmp_picture = av_frame_alloc();
        if (!d.tmp_picture) {
            std::fprintf(stderr, "Could not allocate temporary picture\n");
            return false;
        }
        // Source and target have the same size, so only the pixel format changes; cropping and
        // borders are done earlier by _fitImage.
        d.sws = sws_getContext(_width, _height, AV_PIX_FMT_RGB32, _width, _height, c->pix_fmt, SWS_BICUBIC, nullptr,
                               nullptr, nullptr);
        if (!d.sws) {
            std::fprintf(stderr, "Cannot initialize the conversion context\n");
            return false;
        }
    }
    d.packet = av_packet_alloc();
    return d.packet != nullptr;
}

QImage EncoderFFMpeg::_fitImage(const QImage& image) const
{
    // Qt's RGB32 and FFmpeg's AV_PIX_FMT_RGB32 are both 32-bit words in native byte order, so the
    // pixels can be passed on without rearranging.
    QImage rgb = image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
    if (rgb.isNull() || !_bordersOrCropNeeded)
        return rgb;
    // QImage::copy fills the parts outside the image with 0: black borders.
    return rgb.copy(_offsetX, _offsetY, _width, _height);
}

bool EncoderFFMpeg::_acceptsImage(const QImage& image) const
{
    // Compares with the size given to createOutput, whereas defaultAddFrame expects the encoded
    // size that _fitImage produces.
    return _opened && image.width() == _inputWidth && image.height() == _inputHeight;
}

bool EncoderFFMpeg::addImage(const QImage& image)
{
    if (!_acceptsImage(image))
        return false;
    const QImage fitted = _fitImage(image);
    return !fitted.isNull() && defaultAddFrame(fitted);
}

bool EncoderFFMpeg::defaultAddFrame(const QImage& image)
{
    Imp& d = *_imp;
    if (!_opened || image.width() != _width || image.height() != _height || image.format() != QImage::Format_RGB32)
        return false;
    // The encoder may still hold a reference to the previous frame's data; in that case the
    // picture gets a new buffer instead of overwriting it.
    if (av_frame_make_writable(d.picture) < 0)
        return false;
    if (d.sws) {
        // The image's pixels are read in place.
        d.tmp_picture->data[0] = const_cast<uint8_t*>(image.constBits());
        d.tmp_picture->linesize[0] = int(image.bytesPerLine());
        sws_scale(d.sws, d.tmp_picture->data, d.tmp_picture->linesize, 0, _height, d.picture->data,
                  d.picture->linesize);
    } else {
        av_image_copy_plane(d.picture->data[0], d.picture->linesize[0], image.constBits(), int(image.bytesPerLine()),
                            _width * 4, _height);
    }
    // Counts frames in units of the codec's time base: at 25 frames per second the third frame has
    // pts 2, or 0.08 s.
    d.picture->pts = d.pts++;
    if (!_encode(false)) {
        _noteWriteError();
        logError(FILESYSTEM, QStringLiteral("Could not write a video frame: %1").arg(_lastError), QV_LOCATION);
        return false;
    }
    return true;
}

bool EncoderFFMpeg::_encode(bool flush)
{
    Imp& d = *_imp;
    // A null frame tells the encoder that no more will come, after which it hands out what it
    // still holds.
    if (avcodec_send_frame(d.codec, flush ? nullptr : d.picture) < 0)
        return false;
    for (;;) {
        const int got = avcodec_receive_packet(d.codec, d.packet);
        // Both are normal ends: EAGAIN means that the encoder wants another frame, EOF that a
        // flush is complete. Reading up to this point leaves the encoder ready for the next frame.
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return true;
        if (got < 0)
            return false;
        // One frame per packet: a packet without duration ends the MP4 edit list at its own
        // start, and readers then drop the last frame.
        if (d.packet->duration <= 0)
            d.packet->duration = 1;
        // Muxers expect times in the stream's time base: from 1/25 to 1/12800, a pts of 3 becomes
        // 1536. The duration is rescaled too, so it has to be set before this call.
        av_packet_rescale_ts(d.packet, d.codec->time_base, d.video_st->time_base);
        d.packet->stream_index = d.video_st->index;
        const int written = av_interleaved_write_frame(d.oc, d.packet); // takes the packet's data
        if (written < 0 || (d.oc->pb && d.oc->pb->error < 0))
            return false;
    }
}

// Frees all that _open and _openCodec made, also when they stopped half way, since the FFmpeg free
// functions used here accept null. writeTrailer requires a written header. The part file is left
// to the caller, which commits or drops it.
bool EncoderFFMpeg::_release(bool writeTrailer)
{
    Imp& d = *_imp;
    bool ok = true;
    if (writeTrailer) {
        // Frames held back by the encoder must reach the muxer before the trailer closes the file.
        if (!_encode(true)) {
            _noteWriteError();
            logError(FILESYSTEM, QStringLiteral("Could not write the last frames: %1").arg(_lastError), QV_LOCATION);
            ok = false;
        }
        if (ok && (av_write_trailer(d.oc) < 0 || (d.oc->pb && d.oc->pb->error < 0))) {
            _noteWriteError();
            logError(FILESYSTEM, QStringLiteral("Could not write the video trailer: %1").arg(_lastError), QV_LOCATION);
            ok = false;
        }
    }
    sws_freeContext(d.sws);
    d.sws = nullptr;
    av_frame_free(&d.picture);
    if (d.tmp_picture)
        d.tmp_picture->data[0] = nullptr; // the image's pixels
    av_frame_free(&d.tmp_picture);
    av_packet_free(&d.packet);
    avcodec_free_context(&d.codec);
    if (d.oc && d.oc->pb) {
        if (writeTrailer && ok) {
            // Pushes the last buffered bytes into the part file, so that closeOutput commits a
            // complete one.
            avio_flush(d.oc->pb);
            if (d.oc->pb->error < 0) {
                _noteWriteError();
                logError(FILESYSTEM, QStringLiteral("Could not write the video: %1").arg(_lastError), QV_LOCATION);
                ok = false;
            }
        }
        // Ours (custom I/O): the format context leaves it alone.
        av_freep(&d.oc->pb->buffer);
        avio_context_free(&d.oc->pb);
    }
    avformat_free_context(d.oc);
    d.oc = nullptr;
    d.video_st = nullptr;
    return ok;
}

bool EncoderFFMpeg::closeOutput()
{
    bool ok = true;
    if (_opened) {
        // Cleared first, so a second call, such as the destructor's, finds nothing to close and
        // returns true.
        _opened = false;
        ok = _release(true);
        Imp& d = *_imp;
        // The commit comes after _release, when all bytes have been flushed to the part file.
        if (d.out && ok && !d.out->commit()) {
            _lastError = d.out->errorString();
            logError(FILESYSTEM, QStringLiteral("Could not write the video: %1").arg(_lastError), QV_LOCATION);
            ok = false;
        }
        d.out.reset(); // a failed output is removed; the file of its name stays as it was
    }
    _releaseLock();
    return ok;
}

void EncoderFFMpeg::_abortOutput()
{
    _opened = false;
    // Must precede the reset below, because the I/O context still points at the part file.
    _release(false);
    _imp->out.reset();
    _releaseLock();
}

void EncoderFFMpeg::_noteWriteError()
{
    const Imp& d = *_imp;
    // The part file's own reason is preferred; otherwise an earlier message is kept, and the
    // general text serves only when there is none.
    if (d.out && !d.out->reason().isEmpty())
        _lastError = d.out->errorString();
    else if (_lastError.isEmpty())
        _lastError = QStringLiteral("Cannot write %1").arg(d.fileName);
}

void EncoderFFMpeg::_releaseLock()
{
    // The exchange lets only one caller see true, so repeated or concurrent calls release the
    // permit once and the semaphore never exceeds 1.
    if (_holdsLock.exchange(false))
        videoLock().release();
}

bool EncoderFFMpeg::exportZrvFile(const QString& inputPath, const QString& outPathBaseName, const QString&, int first,
                                  int last)
{
    // Also set below when a frame cannot be read or added, so that failure and cancellation end in
    // the same clean-up.
    _cancel = false;
    std::unique_ptr<ImageReader> reader;
    int width = 0, height = 0, nbFrames = 0;
    QVImagePixelType pixtype = QV_UNKNOWN;
    try {
        reader = std::make_unique<ImageReader>(inputPath);
        reader->width(width);
        reader->height(height);
        reader->pixType(pixtype);
        nbFrames = int(reader->nbFrames());
    } catch (const IOFileException&) {
        return false;
    }
    if (pixtype == QV_UNKNOWN) {
        std::printf("Movie is not correct\n");
        std::fflush(stdout);
        return false;
    }
    checkFrameRange(first, last, nbFrames);

    const QString output = outPathBaseName + QLatin1Char('.') + QString::fromLatin1(extensionForFormat(_ef));
    if (!createOutput(output, width, height, 12))
        return false;

    try {
        std::unique_ptr<QvQImageExtractor> extractor(_createMovieExtractor(*reader));
        const int range = last - first + 1;
        // Progress comes in steps of about a twentieth: for 100 frames step is 5, and the signal
        // is sent at the sixth frame with 0.05, at the eleventh with 0.10.
        const int step = range / 20;
        int countdown = step;
        for (int frame = first; frame <= last && !_cancel; ++frame) {
            const void* data = nullptr;
            if (!reader->getFrame(data, unsigned(frame)) || !addImage(extractor->getNextImage(data))) {
                _cancel = true;
                break;
            }
            if (countdown == 0) {
                emit progress(float(frame - first) / float(range));
                countdown = step;
            }
            --countdown;
        }
    } catch (...) {
        // Without this an exception would leave the output open, and the destructor would later
        // complete the partial video under its final name.
        _abortOutput();
        throw;
    }
    if (_cancel) {
        _abortOutput(); // nothing reaches the output's name
        return false;
    }
    if (!closeOutput())
        return false;
    emit progress(1.0f);
    return true;
}

// Sides are padded up to a multiple of 16 with black borders. The value is read only in
// createOutput, so setting it after the base constructor is early enough.
EncoderAvi::EncoderAvi() : EncoderFFMpeg(AVI) { _dimMultipleOf = 16; }

EncoderMpeg1::EncoderMpeg1() : EncoderFFMpeg(MPEG1) { _dimMultipleOf = 16; }

bool EncoderMpeg1::addImage(const QImage& image)
{
    if (!_acceptsImage(image))
        return false;
    const QImage fitted = _fitImage(image);
    if (fitted.isNull() || !defaultAddFrame(fitted))
        return false;
    // At 12 images per second each image is added twice to fit the 24 frames per second set in
    // _openCodec: 12 images give 24 frames and still last one second.
    return _framerate != 12 || defaultAddFrame(fitted);
}

} // namespace qv
