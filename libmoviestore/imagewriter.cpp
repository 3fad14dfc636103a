/*
 * Writes movies as a run of chunks: frames first, then a tail of optional FIBERCENTER, FRAMETIMER
 * and LASERPOWER chunks and a closing INFO chunk with the attributes and the chunk index. Frames
 * go to the file at once, while times, powers, fibre centres and attributes stay in memory until
 * close writes the tail. modify reads that tail backwards, keeps a copy and cuts it off, so that
 * more frames can follow; a failure puts the copy back. modifyAttribute rewrites the INFO chunk
 * alone, under a lock and with a record beside the movie that outlives a crash.
 */
#include <libmoviestore/imagewriter.h>

#include "framecodec.h"

#include <libmoviestore/attributepaletteadaptor.h>
#include <libmoviestore/chunkheader.h>

#include "editrecord.h"

#include <libbasics/baseexception.h>
#include <libbasics/mathutil.h>
#include <libjournal/logthrow.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <sys/resource.h>
#include <sys/statvfs.h>

namespace qv {

namespace {

const Logger* const s_imageWriterLogger = Logger::logger("dataio.imagewriter");

// A chunk's payload plus its two headers must fit in a file below 2 GiB.
const unsigned kMaxPayload = unsigned(std::numeric_limits<std::int32_t>::max()) - 32;

// 2^32 - 1, the top of the range that stored fibre coordinates are scaled to.
const long double kImageWriterFullScale = 4294967295.0L;

// Stores the low byte first whatever the machine's own order: 0x01020304 becomes 04 03 02 01.
void putUint32(char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

[[noreturn]] void throwError(const char* code, const QString& message, LogOrigin origin = SOFTWARE)
{
    QV_THROW(IOFileException, s_imageWriterLogger, origin, QString::fromLatin1(code), message, QString());
}

QString imageWriterTr(const char* text) { return QCoreApplication::translate("qv::ImageWriter", text); }

QString systemErrorText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// Rethrows the exception being handled; an allocation failure becomes the writer's own error.
[[noreturn]] void rethrowOwnError(const QString& noMemoryMessage)
{
    // The bare throw needs an exception in flight, so call this from inside a catch block;
    // elsewhere it would end the program. Other exceptions pass through unchanged.
    try {
        throw;
    } catch (const std::bad_alloc&) {
        throwError("IW_NOMEM", noMemoryMessage);
    }
}

const char* const kSizeMessage = "Width, height and pixbitsof the picture must be defined before adding frames.";
const char* const kAutotimeMessage = "AddFrame with a frametiming cannot be used with autotime=true";

// NaN goes to lo.
double clamp(double v, double lo, double hi)
{
    // Comparisons with NaN are false, so the negated test catches it; a plain v < lo would let NaN
    // through to the return below.
    if (!(v >= lo))
        return lo;
    return v > hi ? hi : v;
}

} // namespace

ImageWriter::ImageWriter()
{
    _info.set(QStringLiteral("endian"), 2);
    setCompression(CompressionType::None);
}

// Finishes a movie that is still open. A destructor must not throw, so whatever close raises ends
// up as a log entry.
ImageWriter::~ImageWriter()
{
    if (!isOpen())
        return;
    // Read before close: a failed close undoes the edit and resets _cutTailStart to -1, after
    // which an edit could not be told from a new movie.
    const bool editing = _cutTailStart >= 0;
    QString reason;
    try {
        close();
        return;
    } catch (const BaseException& e) {
        reason = e.getMessage();
    } catch (const std::exception& e) {
        reason = QString::fromLocal8Bit(e.what());
    } catch (...) {
        reason = QStringLiteral("unknown error");
    }
    // Building the message or logging it can throw too, for instance when memory has run out.
    try {
        QV_LOG_ERROR(
            s_imageWriterLogger, FILESYSTEM, QStringLiteral("IW_DESTROY"),
            editing
                ? QStringLiteral("Movie %1 could not be finished, the edit was undone: %2").arg(_fileName, reason)
                : QStringLiteral("Movie %1 could not be finished and has no INFO chunk: %2").arg(_fileName, reason));
    } catch (...) {}
}

// Finishes a movie still open before wiping the state it needs for its tail; if that close throws,
// the new file is not created.
void ImageWriter::create(const QString& fileName, bool autotime)
{
    if (isOpen())
        close();
    _autotime = autotime;
    _info.clear();
    _info.set(QStringLiteral("endian"), 2);
    _ftimer.clear();
    _laserPower.clear();
    _fibercenters.clear();
    // Zero means that no frame was written yet; _writeTail then leaves "data_type" alone.
    _frameSize = 0;
    _forgetEdit();
    // Compression starts again at None, so a caller who wants another one calls setCompression
    // after create.
    setCompression(CompressionType::None);
    _fileName = fileName;
    _writer.openFile(fileName, FW_CREATE);
}

// Choose the compression before the first frame: the header carries a single value, which has to
// hold for the whole movie.
void ImageWriter::setCompression(CompressionType::e c)
{
    _compression = c;
    _info.set(QStringLiteral("compression_type"), CompressionType::toText(c));
}

// A failed clock read gives time zero rather than an error, so the frame still gets its entry in
// the time list.
timeval ImageWriter::_now()
{
    timeval t;
    if (::gettimeofday(&t, nullptr) != 0) {
        t.tv_sec = 0;
        t.tv_usec = 0;
    }
    return t;
}

// Writes at the writer's current position and adds an index record; callers that must append go
// through _addChunkAtEnd. FRAME payloads may be compressed, the tail chunks are stored as given.
std::int32_t ImageWriter::_addOrReplaceChunk(unsigned type, const void* data, unsigned size)
{
    // Also catches negative sizes, which the callers cast to unsigned: -1 arrives as 4294967295,
    // far above the limit of 2147483615.
    if (size > kMaxPayload)
        throwError("IW_AORC_SIZE", QStringLiteral("Cannot write a chunk of %1 bytes: movie files must stay "
                                                  "smaller than 2 GiB.")
                                       .arg(size));
    const void* payload = data;
    unsigned length = size;
    if (type == QV_CT_FRAME) {
        // The size before compression, because _writeTail compares it with the size of an
        // uncompressed image.
        _frameSize = size;
        if (_compression != CompressionType::None) {
            try {
                framecodec::compress(_compression, data, size, _tmpData);
            } catch (...) {
                rethrowOwnError(QStringLiteral("Cannot compress a frame of %1 bytes: not enough memory.").arg(size));
            }
            // Data that does not compress well can grow, so the limit is checked again on the
            // result.
            if (_tmpData.size() > kMaxPayload)
                throwError("IW_AORC_SIZE", QStringLiteral("Cannot write a chunk of %1 bytes: movie files must "
                                                          "stay smaller than 2 GiB.")
                                               .arg(_tmpData.size()));
            payload = _tmpData.data();
            length = static_cast<unsigned>(_tmpData.size());
        }
    }
    std::int32_t offset = 0;
    try {
        offset = _writer.addChunk(type, payload, length);
    } catch (...) {
        // A failed write during an edit ends the edit: the old tail goes back and the file is
        // closed. A new movie stays open, and its index has not changed yet.
        if (_cutTailStart >= 0)
            _undoEdit();
        throw;
    }
    // Added after the write succeeded, so a failed chunk gets no record. The length is that of the
    // stored, possibly compressed, payload.
    _info[static_cast<int>(type)].push_back(ChunkRecord {static_cast<std::uint32_t>(offset), length});
    return offset;
}

std::int32_t ImageWriter::_addChunkAtEnd(unsigned type, const void* data, unsigned size)
{
    _writer.seekEnd();
    return _addOrReplaceChunk(type, data, size);
}

// Bytes of one image by the header. Pixels take whole bytes: 640 x 480 at 12 bits needs 2 bytes
// per pixel, 614400 in total. False stands for a missing attribute as well as for a size that is
// not positive or too large for a chunk.
bool ImageWriter::_computedFrameSize(int& size) const
{
    int w = 0, h = 0, bits = 0;
    if (!_info.get(QStringLiteral("width"), w) || !_info.get(QStringLiteral("height"), h) ||
        !_info.get(QStringLiteral("pixbits"), bits))
        return false;
    const std::int64_t bytes = bits / 8 + (bits % 8 != 0 ? 1 : 0);
    // Widened before multiplying, since 50000 x 50000 pixels already exceed an int.
    const std::int64_t total = std::int64_t(w) * h * bytes;
    if (w <= 0 || h <= 0 || bytes <= 0 || total > kMaxPayload)
        return false;
    size = static_cast<int>(total);
    return true;
}

// Runs after the chunk was written, so a failed frame leaves the lists as they were. An explicit
// time is taken first, then the clock under autotime; otherwise no time is stored. The power is
// pushed even when negative, which stands for none.
void ImageWriter::_recordFrame(const timeval* timing, float laserPower)
{
    if (timing)
        _ftimer.push_back(*timing);
    else if (_autotime)
        _ftimer.push_back(_now());
    _laserPower.push_back(laserPower);
}

// The data must hold as many bytes as width, height and pixbits give, so these have to be set
// beforehand.
void ImageWriter::addFrame(const void* data, float laserPower)
{
    int size = 0;
    if (!_computedFrameSize(size))
        throwError("IW_AF_INFO1", QString::fromLatin1(kSizeMessage));
    _addOrReplaceChunk(QV_CT_FRAME, data, static_cast<unsigned>(size));
    _recordFrame(nullptr, laserPower);
}

// The byte count comes from the caller and needs no header attributes, which allows frames that
// are not image-sized, as in per-fibre movies.
void ImageWriter::addFrame(const void* data, int size, float laserPower)
{
    _addOrReplaceChunk(QV_CT_FRAME, data, static_cast<unsigned>(size));
    _recordFrame(nullptr, laserPower);
}

void ImageWriter::addFrame(const void* data, timeval timing, float laserPower)
{
    int size = 0;
    if (!_computedFrameSize(size))
        throwError("IW_AF_INFO2", QString::fromLatin1(kSizeMessage));
    // Refused before anything is written, so the file and the lists stay in step. Under autotime
    // the clock supplies the times, and a second source would mix with it.
    if (_autotime)
        throwError("IW_AF_AUTOTIME1", QString::fromLatin1(kAutotimeMessage));
    _addOrReplaceChunk(QV_CT_FRAME, data, static_cast<unsigned>(size));
    _recordFrame(&timing, laserPower);
}

void ImageWriter::addFrame(const void* data, int size, timeval timing, float laserPower)
{
    if (_autotime)
        throwError("IW_AF_AUTOTIME2", QString::fromLatin1(kAutotimeMessage));
    _addOrReplaceChunk(QV_CT_FRAME, data, static_cast<unsigned>(size));
    _recordFrame(&timing, laserPower);
}

// Appends wherever earlier calls left the file position, whereas addFrame writes at the current
// one.
void ImageWriter::addFrameAtEnd(const void* data, int size, float laserPower)
{
    _addChunkAtEnd(QV_CT_FRAME, data, static_cast<unsigned>(size));
    _recordFrame(nullptr, laserPower);
}

void ImageWriter::addFrameAtEnd(const void* data, int size, timeval timing, float laserPower)
{
    if (_autotime)
        throwError("IW_AF_AUTOTIME3", QString::fromLatin1(kAutotimeMessage));
    _addChunkAtEnd(QV_CT_FRAME, data, static_cast<unsigned>(size));
    _recordFrame(&timing, laserPower);
}

// Picks the overload that matches the values present. Without a size it is computed from the
// header, and a missing power becomes -1, stored as none.
void ImageWriter::addFrame(const void* data, boost::optional<unsigned> size, boost::optional<timeval> timing,
                           boost::optional<float> laserPower)
{
    const float power = laserPower ? *laserPower : -1.0f;
    if (size && timing)
        addFrame(data, static_cast<int>(*size), *timing, power);
    else if (size)
        addFrame(data, static_cast<int>(*size), power);
    else if (timing)
        addFrame(data, *timing, power);
    else
        addFrame(data, power);
}

// Writes the tail and closes the file. When that fails, a new movie stays open with its frames and
// their index, while an edit is undone and its file closed; either way the error reaches the
// caller.
void ImageWriter::close()
{
    if (!isOpen())
        return;
    // The frames end where the tail starts; a failed close cuts the file back to them.
    _writer.seekEnd();
    const std::int32_t tailStart = _writer.tell();
    // Copied before _writeTail adds records for the tail chunks: after a failure these must go, or
    // a later close would list chunks that have been cut off.
    const ChunkIndex::RecordMap frameIndex = _info.recordMap();
    try {
        _writeTail();
    } catch (...) {
        // If a chunk write failed during an edit, _addOrReplaceChunk has undone it already and
        // _cutTailStart is -1. This branch serves failures elsewhere, such as running out of
        // memory while a payload is built.
        if (_cutTailStart >= 0) {
            _undoEdit();
        } else if (isOpen()) {
            // Rolls back the chunk records; attributes set on the way, such as "data_type", keep
            // their new values.
            static_cast<ChunkIndex&>(_info).clearIndex();
            for (const auto& kv : frameIndex)
                _info[static_cast<int>(kv.first)] = kv.second;
            if (_writer.seek(static_cast<unsigned>(tailStart))) {
                // A failure to cut is dropped so that the caller gets the first error, which is
                // still the one being handled.
                try {
                    _writer.truncate();
                } catch (...) {}
            }
        }
        rethrowOwnError(QStringLiteral("Movie %1 could not be finished: not enough memory.").arg(_fileName));
    }
    _forgetEdit();
    _writer.closeFile();
}

// The order is the one _loadTail steps back over: FIBERCENTER, FRAMETIMER, LASERPOWER, INFO. INFO
// has to come last because its payload holds the records of the others and the attributes set
// here; whatever is added after save would not be in it.
void ImageWriter::_writeTail()
{
    // The last frame decides: a frame the size of an image marks an image movie, any
    // other size a per-fibre movie.
    QString dataType;
    _info.get(QStringLiteral("data_type"), dataType);
    int w = 0, h = 0, bits = 0;
    // With no frame written since create or modify, _frameSize is 0 and the type found in the
    // header stands.
    if (_frameSize != 0 && _info.get(QStringLiteral("width"), w) && _info.get(QStringLiteral("height"), h) &&
        _info.get(QStringLiteral("pixbits"), bits)) {
        // At 640 x 480 and 16 bits an image has 614400 bytes. A last frame of that size turns
        // "vec" into "imp"; one of 20000 bytes sets "vec". A missing type stays missing for
        // image-sized frames.
        const std::int64_t imageSize = std::int64_t(w) * h * (bits / 8 + (bits % 8 != 0 ? 1 : 0));
        const bool vec = dataType == QLatin1String("vec");
        if (imageSize == _frameSize && vec)
            _info.set(QStringLiteral("data_type"), QStringLiteral("imp"));
        else if (imageSize != _frameSize && !vec)
            _info.set(QStringLiteral("data_type"), QStringLiteral("vec"));
    }

    if (!_fibercenters.empty())
        _saveFiberCenters();

    // Under autotime the chunk is written even for a movie without frames, then with zero bytes.
    if (_autotime || !_ftimer.empty()) {
        // Eight bytes per time: 100 frames make a chunk of 800 bytes.
        std::vector<char> times(8 * _ftimer.size());
        _ftimer.dumpToRawBuffer(times.data(), static_cast<unsigned int>(times.size()));
        _addChunkAtEnd(QV_CT_FRAMETIMER, times.data(), static_cast<unsigned>(times.size()));
        // The offset is taken once, at close, and must be set before save below to reach the file.
        _info.set(QStringLiteral("utc_offset_seconds"), FrameTimer::localUtcOffsetSeconds());
    }

    if (!_laserPower.empty())
        _saveLaserPower();

    int length = 0;
    // save hands over an array that the caller must delete and gives its size through length.
    std::unique_ptr<char[]> payload(_info.save(length));
    _addChunkAtEnd(QV_CT_INFO, payload.get(), static_cast<unsigned>(length));
}

void ImageWriter::dumpDebug() const
{
    std::printf("-------------------------- Dump debug ImageWriter %p\n", static_cast<const void*>(this));
    std::printf("Info Header:\n");
    std::fflush(stdout);
    _info.dumpDebug();
    _writer.dumpDebug();
}

// ---- header attributes

void ImageWriter::setPlugAttribute(const QString& name, int v) { _info.set(QStringLiteral("plug_") + name, v); }

// The prefix keeps these names apart from the movie's own keys: "width" becomes "plug_width" and
// cannot overwrite the image width.
void ImageWriter::setPlugAttribute(const QString& name, float v) { _info.set(QStringLiteral("plug_") + name, v); }

void ImageWriter::setPlugAttribute(const QString& name, const QString& v)
{
    _info.set(QStringLiteral("plug_") + name, v);
}

// Sets two keys together, because the frame size is computed from "pixbits" and would not follow a
// change of "pixtype" alone.
void ImageWriter::pixType(QVImagePixelType t)
{
    _info.set(QStringLiteral("pixtype"), static_cast<int>(t));
    const int bits = GetPixBits(t);
    if (bits == 0)
        throwError("IW_PT_INFO", QStringLiteral("Image pixel type is unknown: cannot guess pixbits"));
    _info.set(QStringLiteral("pixbits"), bits);
}

void ImageWriter::setComment(const QString& text)
{
    _info.set(QStringLiteral("comment"), AttributeChunk::formatComment(text));
}

void ImageWriter::setSpecificComment(const QString& text)
{
    _info.set(QStringLiteral("specific_comment"), AttributeChunk::formatComment(text));
}

// Rounds up to whole bytes: 8 bits give 1, 9 to 16 bits give 2. The result is 0 when "pixbits" is
// not set.
int ImageWriter::pixBytes() const
{
    int bits = 0;
    return _info.get(QStringLiteral("pixbits"), bits) ? (bits - 1) / 8 + 1 : 0;
}

QString ImageWriter::getComment() const
{
    QString text;
    if (!_info.get(QStringLiteral("comment"), text))
        return QString();
    // Character 7 stands for a line break in the stored text. The replacement works on the local
    // copy, so the attribute itself does not change.
    return text.replace(QChar(7), QLatin1Char('\n'));
}

// ---- fibre centres

void ImageWriter::addBundleBoundingBoxCoords(float min_x, float min_y, float max_x, float max_y)
{
    // The corners are stored as given, neither put in order nor clamped to the image.
    _info.set(QStringLiteral("bbox_min_x"), min_x);
    _info.set(QStringLiteral("bbox_min_y"), min_y);
    _info.set(QStringLiteral("bbox_max_x"), max_x);
    _info.set(QStringLiteral("bbox_max_y"), max_y);
}

void ImageWriter::setPalette(const QvPalette& pal)
{
    // Built in a list of its own and then merged, so palette keys overwrite equal ones and the
    // other attributes stay.
    AttributeChunk keys;
    AttributePaletteAdaptor::paletteToAttributes(pal, keys, QString());
    _info.merge(keys);
}

// Each coordinate is clamped into the image and scaled to the full unsigned 32-bit range.
void ImageWriter::_saveFiberCenters()
{
    // Both sides must be at least 1: they are divisors below, and side - 1 is the upper bound of
    // the clamp.
    int w = 0, h = 0;
    if (!_info.get(QStringLiteral("width"), w) || !_info.get(QStringLiteral("height"), h) || w < 1 || h < 1)
        throwError("IW_ARFCI_INFO",
                   QStringLiteral("Width and height of the picture must be defined before saving fibers."));
    // An odd list has an incomplete last pair, which is not saved.
    const std::size_t pairs = _fibercenters.size() / 2;
    std::vector<char> payload(8 * pairs);
    const long double W = w, H = h;
    for (std::size_t k = 0; k < pairs; ++k) {
        // For a width of 640, x = 320 is stored as 320 * 4294967295 / 640 = 2147483647 after
        // truncation. The clamp to 639 keeps the quotient below full scale, so it fits 32 bits.
        const long double x = clamp(_fibercenters[2 * k], 0.0, double(w - 1));
        const long double y = clamp(_fibercenters[2 * k + 1], 0.0, double(h - 1));
        putUint32(payload.data() + 8 * k, static_cast<std::uint32_t>(static_cast<std::int64_t>(x * kImageWriterFullScale / W)));
        putUint32(payload.data() + 8 * k + 4,
                  static_cast<std::uint32_t>(static_cast<std::int64_t>(y * kImageWriterFullScale / H)));
    }
    _addChunkAtEnd(QV_CT_FIBERCENTER, payload.data(), static_cast<unsigned>(payload.size()));
}

// Reverses _saveFiberCenters. Width and height come from the attributes, so INFO must be loaded
// before this is called.
void ImageWriter::_loadFiberCenters(const void* payload, int size)
{
    int w = 0, h = 0;
    if (!_info.get(QStringLiteral("width"), w) || !_info.get(QStringLiteral("height"), h))
        throwError("IW_ARFCI_INFO2", QStringLiteral("cannot get fiber centers without width and height."));
    // Takes whole 32-bit values and an even number of them, so that x and y stay paired: 30 bytes
    // hold 7 values, of which 6 are loaded.
    const std::size_t count = size > 0 ? (std::size_t(size) / 4) & ~std::size_t(1) : 0;
    _fibercenters.resize(count);
    const unsigned char* bytes = static_cast<const unsigned char*>(payload);
    const double sx = w / 4294967295.0, sy = h / 4294967295.0;
    for (std::size_t i = 0; i < count; ++i) {
        // Copied with memcpy because the payload need not be aligned for 32-bit reads. The bytes
        // are taken in the machine's order.
        std::uint32_t v;
        std::memcpy(&v, bytes + 4 * i, 4);
        const bool isX = i % 2 == 0;
        // Full scale would come out as the width itself, one past the last column, hence the clamp
        // to side - 1.
        _fibercenters[i] = static_cast<float>(clamp(v * (isX ? sx : sy), 0.0, double((isX ? w : h) - 1)));
    }
}

// ---- laser powers

// One byte per frame: round(p * 254) for a power p in [0, 1], 255 for none.
void ImageWriter::_saveLaserPower()
{
    if (_laserPower.empty())
        return;
    std::vector<unsigned char> payload(_laserPower.size());
    for (std::size_t i = 0; i < _laserPower.size(); ++i) {
        // 0.5 becomes 127 and 1.0 becomes 254; 1.2 gives 304.8, which is brought down to 254. A
        // negative power and a NaN both fail p >= 0 and become 255.
        const float p = _laserPower[i];
        // A power above full power is stored as full power: 255 means "none".
        payload[i] = p >= 0 ? std::min<unsigned char>(saturatingRound<unsigned char>(p * 254.0f), 254) : 255;
    }
    _addChunkAtEnd(QV_CT_LASERPOWER, payload.data(), static_cast<unsigned>(payload.size()));
}

// Reverses _saveLaserPower: 254 loads as 1.0 and 255 as -1, so powers left alone by an edit are
// written back as the same bytes.
void ImageWriter::_loadLaserPower(const unsigned char* payload, int size)
{
    _laserPower.resize(size > 0 ? std::size_t(size) : 0);
    for (std::size_t i = 0; i < _laserPower.size(); ++i)
        _laserPower[i] = payload[i] == 255 ? -1.0f : payload[i] / 254.0f;
}

} // namespace qv

// ---- editing

namespace qv {

// Closes the file without writing a tail. It can run twice for one failure, in _editError and
// again in the catch block of modify or modifyAttribute.
void ImageWriter::_abandon() noexcept
{
    try {
        _writer.closeFile();
    } catch (...) {}
}

// The refused edit's file is closed before the failure is logged.
void ImageWriter::_editError(const char* code, const char* message)
{
    // Control does not come back from here, so the checks that call this need no return after it.
    _abandon();
    throwError(code, imageWriterTr(message), FILESYSTEM);
}

// Refuses an in-place rewrite of the file, now `size` bytes, that will end at `end`, before
// anything is cut: the file-size limit must reach both ends (a failed rewrite writes the old
// bytes back) and the disk must hold the growth and the `beside` bytes of the record written
// next to the file.
void ImageWriter::_checkRoomToRewrite(std::int64_t size, std::int64_t end, std::int64_t beside)
{
    rlimit limit;
    // A limit that cannot be read does not stop the edit; the write itself will show whether there
    // is room.
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        std::int64_t(limit.rlim_cur) < std::max(size, end))
        _editError("IW_MODIFY_LIMIT", "Cannot modify this movie: the file-size limit is below its size.");
    // Neither growth nor a record beside the movie: no further disk space is needed.
    if (end <= size && beside == 0)
        return;
    struct statvfs disk;
    // If the free space cannot be found out, the edit goes ahead, and a write that fails later is
    // handled by putting the old bytes back.
    if (::statvfs(QFile::encodeName(_fileName).constData(), &disk) != 0)
        return;
    // f_bavail counts in units of f_frsize; the lower bound of 1 keeps the divisions below valid.
    const std::int64_t block = std::max<std::int64_t>(disk.f_frsize, 1);
    // Whole blocks, and one for the file system's own bookkeeping.
    const std::int64_t blocks =
        (std::max<std::int64_t>(end - size, 0) + block - 1) / block + (beside + block - 1) / block + 1;
    // With blocks of 4096 bytes, a growth of 100 bytes and a record of 5000 need 1 + 2 + 1 = 4
    // free blocks.
    if (std::int64_t(disk.f_bavail) < blocks)
        _editError("IW_MODIFY_SPACE", "Cannot modify this movie: not enough free space on the disk.");
}

namespace {

// Removes a file that a failed edit created by opening a path that did not exist.
void removeCreated(bool existed, const QString& fileName)
{
    if (!existed)
        QFile::remove(fileName);
}

} // namespace

// Opens a movie so that frames can be added or replaced; close then writes a new tail. Times,
// powers and fibre centres are loaded into the lists that close saves from, so they carry over.
void ImageWriter::modify(const QString& fileName)
{
    if (isOpen())
        close();
    _autotime = false;
    _info.clear();
    _ftimer.clear();
    _laserPower.clear();
    _fibercenters.clear();
    // A size left from an earlier movie would mislead the data-type repair at close.
    _frameSize = 0;
    _forgetEdit();
    // Asked before opening, because opening creates a missing file and the two cases would look
    // alike afterwards.
    const bool existed = QFileInfo::exists(fileName);
    _writer.openFile(fileName, FW_APPEND);
    _fileName = fileName;
    try {
        _loadTail();
    } catch (...) {
        // Nothing has been cut yet: leave the file as it is rather than append a tail to it.
        _forgetEdit();
        _abandon();
        removeCreated(existed, fileName);
        rethrowOwnError(QStringLiteral("Movie %1 cannot be edited: not enough memory.").arg(fileName));
    }
}

// Steps back from the end over INFO, LASERPOWER, FRAMETIMER and FIBERCENTER, loading each,
// then cuts the file where the first of them starts.
void ImageWriter::_loadTail()
{
    // The optional chunks are tried in turn, which relies on prevChunk staying in place when the
    // chunk before the position has another type.
    _writer.seekEnd();
    // The tail cut off below must fit back if the edit fails (space the cut frees is there
    // again for the way back).
    _checkRoomToRewrite(_writer.tell(), _writer.tell());
    if (!_writer.prevChunk(QV_CT_INFO))
        _editError("FDCW_MODIFY", "This is not a ZVR file.");
    // Copied while the file is still whole: after the cut, these copies are what _undoEdit writes
    // back.
    _keepTailChunk(QV_CT_INFO);
    _info.load(_writer.data(), static_cast<unsigned>(_writer.chunkSize()));

    int endian = 0;
    if (!_info.get(QStringLiteral("endian"), endian) || endian != 2)
        _editError("FDCW_MODIFY1", "Cannot modify a file whose endianness is not specified or is different from "
                                   "the one of the current machine.");

    // Not finding the chunk is fine when the index lists none. If the index does list one, it lies
    // where the cut would not reach it, and the edit is refused. The same test follows for times
    // and fibre centres.
    if (_writer.prevChunk(QV_CT_LASERPOWER)) {
        _keepTailChunk(QV_CT_LASERPOWER);
        _loadLaserPower(static_cast<const unsigned char*>(_writer.data()), _writer.chunkSize());
    } else if (_info.has(QV_CT_LASERPOWER))
        _editError("FDCW_MODIFY2", "Cannot modify this movie with laser powers not at the expected location.");

    if (_writer.prevChunk(QV_CT_FRAMETIMER)) {
        _keepTailChunk(QV_CT_FRAMETIMER);
        _ftimer.readFromRawBuffer(static_cast<const char*>(_writer.data()), static_cast<unsigned>(_writer.chunkSize()));
    } else if (_info.has(QV_CT_FRAMETIMER)) {
        _editError("FDCW_MODIFY3", "Cannot modify this movie with frametimers not at the expected location.");
    } else if (_ftimer.readFromChunkInfo(_info)) {
        // Older layout: close stores these times as a FRAMETIMER chunk instead.
        FrameTimer::removeFromAttChunk(_info);
    }

    if (_writer.prevChunk(QV_CT_FIBERCENTER)) {
        _keepTailChunk(QV_CT_FIBERCENTER);
        _loadFiberCenters(_writer.data(), _writer.chunkSize());
    } else if (_info.has(QV_CT_FIBERCENTER))
        _editError("FDCW_MODIFY4", "Cannot modify this movie with fibercenters not at the expected location.");

    // These chunks are about to be cut off; close adds fresh records for those it writes again.
    // The FRAME records stay.
    for (int type : {QV_CT_INFO, QV_CT_FIBERCENTER, QV_CT_LASERPOWER, QV_CT_FRAMETIMER})
        _info.eraseType(type);

    QString compression;
    // Added frames must be compressed like the stored ones, since one header value covers them
    // both.
    if (_info.get(QStringLiteral("compression_type"), compression))
        setCompression(CompressionType::fromText(compression));

    const std::int32_t tailStart = _writer.tell();
    _writer.truncate();
    // The chunks were collected from the end backwards, INFO first; _undoEdit appends them in file
    // order.
    std::reverse(_cutTail.begin(), _cutTail.end());
    // Set last, because a value of 0 or more marks an edit to be undone, and before the cut there
    // is nothing to undo.
    _cutTailStart = tailStart;
}

// Keeps a copy of the tail chunk just stepped onto, so that a failed edit can put it back.
void ImageWriter::_keepTailChunk(unsigned type)
{
    // Call this while the writer stands on the chunk, as data and chunkSize describe the current
    // one.
    const char* payload = static_cast<const char*>(_writer.data());
    _cutTail.push_back(TailChunk {type, std::vector<char>(payload, payload + _writer.chunkSize())});
}

void ImageWriter::_forgetEdit()
{
    // Swapping with an empty vector releases the memory, which clear would keep reserved.
    std::vector<TailChunk>().swap(_cutTail);
    _cutTailStart = -1;
}

// Cuts everything written since modify and appends the old tail again, so the movie is
// byte for byte what modify found (frames replaced in place stay replaced), then closes the
// file. Logs when the old tail cannot be put back.
void ImageWriter::_undoEdit() noexcept
{
    bool restored = false;
    try {
        if (_writer.seek(static_cast<unsigned>(_cutTailStart))) {
            _writer.truncate();
            // Goes straight to the writer: _addOrReplaceChunk would add index records and, on
            // failure, start this undo again.
            for (const TailChunk& c : _cutTail)
                _writer.addChunk(c.type, c.payload.data(), static_cast<unsigned>(c.payload.size()));
            restored = true;
        }
    } catch (...) {}
    // After the loop, which still needs both the kept chunks and their position.
    _forgetEdit();
    _abandon();
    if (restored)
        return;
    try {
        QV_LOG_ERROR(s_imageWriterLogger, FILESYSTEM, QStringLiteral("IW_UNDO"),
                     QStringLiteral("Movie %1 lost its INFO chunk: the tail cut off by the edit could not be put back.")
                         .arg(_fileName));
    } catch (...) {}
}

void ImageWriter::replaceFrame(const void* data, unsigned nFrame, float laserPower)
{
    // Compressed frames differ in length, so a new one would not fit exactly into the place of the
    // old.
    if (_compression != CompressionType::None)
        throwError("IW_RF_COMPRESS", imageWriterTr("Cannot replace frame when using compression."));
    _replaceFrame(data, nFrame, "IW_RF_FIND", "IW_RF_BOUND", false);
    // The replaced frame takes the present time under autotime; otherwise its old time stays.
    if (_autotime && nFrame < _ftimer.size())
        _ftimer[nFrame] = _now();
    _setReplacedPower(nFrame, laserPower);
}

void ImageWriter::replaceFrame(const void* data, unsigned nFrame, timeval timing, float laserPower)
{
    if (_compression != CompressionType::None)
        throwError("IW_RF_COMPRESS", QStringLiteral("Cannot replace frame when using compression."));
    if (_autotime)
        throwError("IW_RF_AUTOTIME", QString::fromLatin1(kAutotimeMessage));
    _replaceFrame(data, nFrame, "IW_RF_FIND2", "IW_RF_BOUND2", true);
    // In range, because _replaceFrame was told that the frame is timed and has refused an index
    // without a time.
    _ftimer[nFrame] = timing;
    _setReplacedPower(nFrame, laserPower);
}

// Overwrites a stored frame in place. The byte count comes from the index, so data must hold as
// many bytes as the old frame.
void ImageWriter::_replaceFrame(const void* data, unsigned nFrame, const char* findCode, const char* boundCode,
                                bool timed)
{
    const ChunkIndex::RecordList* frames = _info.records(QV_CT_FRAME);
    if (!frames)
        throwError(findCode, timed ? QStringLiteral("Cannot replace frame, indice out of bounds.")
                                   : imageWriterTr("Cannot replace frame, indice out of bounds."));
    if (nFrame >= frames->size())
        throwError(boundCode, timed ? QStringLiteral("Cannot replace Frame, indice out of bounds.")
                                    : imageWriterTr("Cannot replace Frame, indice out of bounds."));
    // A time list shorter than the frames cannot say which frame a new time belongs to.
    if (timed && nFrame >= _ftimer.size())
        throwError("IW_RF_TIMING", QStringLiteral("Cannot replace the time of frame %1: the movie holds %2 frame "
                                                  "times.")
                                       .arg(nFrame)
                                       .arg(_ftimer.size()));
    const ChunkRecord record = (*frames)[nFrame];
    // The record may come from the file: overwrite only a FRAME chunk of that length.
    bool found = false;
    // A read error counts as not found. Writing at a wrong offset would damage neighbouring
    // chunks, so the header found there has to match first.
    try {
        found = _writer.seek(record.offset) && _writer.nextChunk(QV_CT_FRAME) &&
                std::uint32_t(_writer.chunkSize()) == record.length;
    } catch (const BaseException&) {}
    if (!found)
        throwError("IW_RF_CHUNK", QStringLiteral("Cannot replace frame %1: no open movie holds a frame of %2 bytes "
                                                 "at offset %3.")
                                      .arg(nFrame)
                                      .arg(record.length)
                                      .arg(record.offset));
    // The check moved the position, so it goes back to the chunk's start. Equal length keeps the
    // chunks behind it where they are.
    _writer.seek(record.offset);
    try {
        _writer.addChunk(QV_CT_FRAME, data, record.length);
    } catch (...) {
        // Back to the end even after a failure, or the next addFrame would write into the middle
        // of the movie.
        _writer.seekEnd();
        throw;
    }
    // Frames added next are appended, never written over a stored chunk.
    _writer.seekEnd();
}

void ImageWriter::_setReplacedPower(unsigned nFrame, float laserPower)
{
    if (nFrame >= _laserPower.size()) {
        // No powers so far and none given: the list stays empty and close writes no LASERPOWER
        // chunk.
        if (_laserPower.empty() && laserPower < 0)
            return;
        const ChunkIndex::RecordList* frames = _info.records(QV_CT_FRAME);
        // Fills up with "none": replacing frame 3 of 10 with power 0.5 in a movie without powers
        // gives ten entries, -1 except for entry 3.
        _laserPower.resize(std::max<std::size_t>(frames ? frames->size() : 0, nFrame + 1), -1.0f);
    }
    _laserPower[nFrame] = laserPower;
}

// Reorders frames written round a ring of circularSize places by moving index records; the stored
// chunks stay put. With 7 frames, firstFrame 3 and circularSize 5, the order becomes 3 4 0 1 2 5
// 6.
void ImageWriter::organizeIndex(unsigned firstFrame, unsigned circularSize)
{
    // A ring that already starts at frame 0 needs no change, and circularSize is then not checked.
    if (firstFrame == 0 || !_info.has(QV_CT_FRAME))
        return;
    ChunkIndex::RecordList& frames = _info[QV_CT_FRAME];
    const std::size_t n = frames.size();
    if (firstFrame >= n || circularSize >= n || firstFrame >= circularSize)
        throwError("IW_IO_INDEX", QStringLiteral("ImageWriter::organizeIndex: bad arguments.\n") +
                                      QStringLiteral("firstFrame %1 \n circularSize %2 \n index size %3")
                                          .arg(firstFrame)
                                          .arg(circularSize)
                                          .arg(n));
    std::rotate(frames.begin(), frames.begin() + firstFrame, frames.begin() + circularSize);
    if (_laserPower.empty())
        return;
    if (_laserPower.size() != n)
        throwError("IW_IO_INDEX",
                   QStringLiteral("Warning laser power vector size is not equal to number of frames (%1!=%2).")
                       .arg(_laserPower.size())
                       .arg(n));
    // Turned by the same amount, so that a power stays with its frame.
    std::rotate(_laserPower.begin(), _laserPower.begin() + firstFrame, _laserPower.begin() + circularSize);
}

// Rotates the whole index, unlike organizeIndex, so that frame num comes first: for num 2 of 5
// frames the order is 2 3 4 0 1. The frame data is not moved.
void ImageWriter::setFirstFrame(unsigned num)
{
    if (!_info.has(QV_CT_FRAME))
        return;
    ChunkIndex::RecordList& frames = _info[QV_CT_FRAME];
    const std::size_t n = frames.size();
    if (num >= n)
        throwError("IW_SFF_BOUND",
                   QStringLiteral("Caution, index of selected first frame exceeds number of frames in zrv file."));
    std::rotate(frames.begin(), frames.begin() + num, frames.end());
    if (_laserPower.empty())
        return;
    if (_laserPower.size() != n)
        throwError("IW_SFF_BOUND", QStringLiteral("Warning laser power vector size is not equal to number of frames."));
    std::rotate(_laserPower.begin(), _laserPower.begin() + num, _laserPower.end());
}

void ImageWriter::modifyAttribute(const QString& fileName, const AttributeChunk& newAc)
{
    const AttributeChunk attributes = newAc; // newAc may be this writer's own list
    modifyAttribute(fileName, [&](AttributeChunk& stored) {
        // Replaces the stored list as a whole: keys that newAc lacks disappear from the movie.
        stored = attributes;
        return true;
    });
}

// Serialises edits of the movie between programs (readers wait for the edit to end) and puts
// back what interrupted ones left; returns why records beside the movie were left, if any.
QString ImageWriter::_lockForEdit()
{
    // Gives 0 on success and an errno value otherwise; EWOULDBLOCK means that another program
    // holds the lock.
    const int code = editrecord::lock(_writer.descriptor(), editrecord::Lock::Exclusive);
    if (code == EWOULDBLOCK)
        _editError("IW_MA_BUSY", "Cannot modify this movie: another program is editing it.");
    if (code) {
        _abandon();
        throwError("IW_MA_LOCK",
                   imageWriterTr("Cannot modify this movie: it cannot be locked: %1").arg(systemErrorText(code)),
                   FILESYSTEM);
    }
    QString unproven;
    // Must run under the lock, or the record of an edit still going on elsewhere could be taken
    // for an interrupted one. A non-empty result ends the edit here; unproven is left for the
    // caller to judge.
    const QString unrepaired = editrecord::repair(_fileName, _writer.descriptor(), &unproven);
    if (!unrepaired.isEmpty())
        _unrepairedError(unrepaired);
    return unproven;
}

void ImageWriter::_unrepairedError(const QString& why)
{
    _abandon();
    throwError("IW_MA_REPAIR",
               imageWriterTr("Cannot modify this movie: an interrupted edit cannot be put back: %1").arg(why),
               FILESYSTEM);
}

// Rewrites the attributes without touching the frames. edit works on a copy of the stored list;
// when it returns false the header stays as it is and the result is false. Failures are thrown.
bool ImageWriter::modifyAttribute(const QString& fileName, const std::function<bool(AttributeChunk&)>& edit)
{
    if (isOpen())
        close();
    _autotime = false;
    _info.clear();
    // Leaves _cutTailStart at -1, so a failed write below does not start _undoEdit; _restoreInfo
    // does the repair here.
    _forgetEdit();
    const bool existed = QFileInfo::exists(fileName);
    _writer.openFile(fileName, FW_APPEND);
    _fileName = fileName;
    editrecord::Record record;
    try {
        // Locked before the first read, since another program may be rewriting the end of the file
        // until then.
        const QString unproven = _lockForEdit();
        _writer.seekEnd();
        const std::int64_t oldEnd = _writer.tell();
        bool hasInfo = false;
        try {
            hasInfo = _writer.prevChunk(QV_CT_INFO);
        } catch (const BaseException&) {
            // An unreadable end beside a record that could not be used is reported with the reason
            // for leaving that record, which tells more than the read error.
            if (!unproven.isEmpty())
                _unrepairedError(unproven);
            throw;
        }
        if (!hasInfo) {
            // A movie cut by an interrupted edit whose record proves nothing: say so.
            if (!unproven.isEmpty())
                _unrepairedError(unproven);
            _editError("FDCW_MODIFY", "This is not a ZVR file.");
        }
        // A copy of its own, needed after the cut for the record and for _restoreInfo.
        const QByteArray oldInfo(static_cast<const char*>(_writer.data()), _writer.chunkSize());
        _info.load(oldInfo.constData(), static_cast<unsigned>(oldInfo.size()));
        AttributeChunk attributes = _info;
        if (!edit(attributes)) {
            _writer.closeFile();
            return false;
        }
        // The qualified call empties the attributes and keeps the chunk index, which the new INFO
        // chunk must carry on.
        _info.AttributeChunk::clear();
        _info.merge(attributes);
        _info.eraseType(QV_CT_INFO);
        // prevChunk left the position at the start of the INFO chunk, where the new one will
        // begin.
        const std::uint32_t infoStart = static_cast<std::uint32_t>(_writer.tell());
        int length = 0;
        std::unique_ptr<char[]> payload(_info.save(length));
        const QByteArray oldTail = editrecord::chunkBytes(QV_CT_INFO, oldInfo.constData(), std::size_t(oldInfo.size()));
        const QByteArray newTail = editrecord::chunkBytes(QV_CT_INFO, payload.get(), std::size_t(length));
        // The record beside the movie holds the old INFO chunk and a few lines.
        _checkRoomToRewrite(oldEnd, std::int64_t(infoStart) + newTail.size(), oldTail.size() + 4096);
        // Saved before the cut: from there until the sync, the movie on disk may have no complete
        // header, and a crash would leave the record as the way back.
        const QString unsaved = record.save(fileName, _writer.descriptor(), infoStart, oldTail, newTail);
        if (!unsaved.isEmpty()) {
            _abandon();
            throwError("IW_MA_RECORD",
                       imageWriterTr("Cannot modify this movie: what the edit overwrites cannot be saved beside it: %1")
                           .arg(unsaved),
                       FILESYSTEM);
        }
        _writer.truncate();
        try {
            _addChunkAtEnd(QV_CT_INFO, payload.get(), static_cast<unsigned>(length));
            // Synced before the record is dropped, otherwise a crash could leave neither a
            // complete header nor the record.
            _writer.sync();
        } catch (...) {
            // Put back and synced, the record has done its work; else it stays for the next open.
            if (_restoreInfo(infoStart, oldInfo))
                record.drop();
            throw;
        }
        record.drop();
        _writer.closeFile();
    } catch (...) {
        _abandon();
        removeCreated(existed, fileName);
        rethrowOwnError(QStringLiteral("Movie %1: not enough memory to replace its header.").arg(fileName));
    }
    return true;
}

// Puts the INFO chunk that an edit cut off back at position and syncs it; logs when even that fails.
bool ImageWriter::_restoreInfo(std::uint32_t position, const QByteArray& payload)
{
    try {
        if (_writer.seek(position)) {
            _writer.truncate();
            _writer.addChunk(QV_CT_INFO, payload.constData(), static_cast<unsigned>(payload.size()));
            // The caller drops the record when this returns true, so the old chunk must have
            // reached the disk first.
            _writer.sync();
            return true;
        }
    } catch (...) {}
    QV_LOG_ERROR(s_imageWriterLogger, FILESYSTEM, QStringLiteral("IW_MA_RESTORE"),
                 QStringLiteral("Movie %1 lost its INFO chunk: the old one could not be put back; it is put back from "
                                "the record beside the movie when the movie is next opened.")
                     .arg(_fileName));
    return false;
}

} // namespace qv
