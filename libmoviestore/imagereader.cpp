/*
 * Reads a movie from its end: the INFO chunk gives the attributes and the offsets of the other
 * chunks, and frames, fibre centres, times and laser powers are then found through it. open()
 * loads the header, with at most one repair of an interrupted edit. A frame goes from _readChunk()
 * through inflation or byte swapping in getRawFrame(), and for per-fibre movies through the
 * reconstruction service in getFrame(). The returned pointers lead into buffers of the reader, so
 * a frame must be used or copied before the next one is read.
 */
#include <libmoviestore/imagereader.h>

#include "framecodec.h"

#include <libmoviestore/attributepaletteadaptor.h>
#include <libmoviestore/compressiontype.h>
#include <libmoviestore/reconstructionservice.h>

#include "editrecord.h"

#include <libbasics/baseexception.h>
#include <libbasics/mathutil.h>
#include <libbasics/paldatagenerator.h>
#include <libbasics/qvpalette.h>
#include <libjournal/logthrow.h>

#include <QImage>
#include <QVector>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace qv {

namespace {

const Logger* const s_imageReaderLogger = Logger::logger("dataio.imagereader");

// 2^32 - 1, the largest 32-bit value, so that a stored fraction can reach exactly 1.0; a double
// because a float cannot hold it exactly.
const double kFullScale = 4294967295.0;

std::uint32_t loadUint32(const unsigned char* p, bool swap)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return swap ? __builtin_bswap32(v) : v;
}

#include "onedimthumbnail.xpm"

// Swaps every value of valueBytes bytes (2 or 4) in place.
void swapInPlace(char* data, std::size_t bytes, int valueBytes)
{
    if (valueBytes == 2) {
        for (std::size_t i = 0; i + 1 < bytes; i += 2)
            std::swap(data[i], data[i + 1]);
    } else if (valueBytes == 4) {
        for (std::size_t i = 0; i + 3 < bytes; i += 4) {
            std::swap(data[i], data[i + 3]);
            std::swap(data[i + 1], data[i + 2]);
        }
    }
}

} // namespace

boost::shared_ptr<IReconstructionService> ImageReader::_reconstructionServiceFactory;

ImageReader::ImageReader(boost::shared_ptr<IReconstructionService> service)
{
    // A service passed in is shared with the caller, while the factory's prototype is cloned, so
    // that init() for one movie does not disturb another reader. With neither, per-fibre movies
    // still open and getRawFrame() works, but getFrame() throws.
    if (service)
        _reconstructionService = service;
    else if (_reconstructionServiceFactory)
        _reconstructionService.reset(_reconstructionServiceFactory->clone());
}

ImageReader::ImageReader(const QString& fileName, boost::shared_ptr<IReconstructionService> service)
    : ImageReader(service)
{
    // The delegated constructor has completed by now, so if open() throws, the destructor still
    // runs and cleans up.
    open(fileName);
}

ImageReader::~ImageReader()
{
    // A destructor that lets an exception out ends the program, so errors on closing are dropped.
    try {
        _clean();
    } catch (...) {}
}

void ImageReader::setReconstructionServiceFactory(boost::shared_ptr<IReconstructionService> prototype)
{
    _reconstructionServiceFactory = prototype;
}

void ImageReader::_clean()
{
    _reader.closeFile();
    _fileName.clear();
    _info.clear();
    _ftimer.clear();
    // Swapping with an empty vector gives the memory back, which clear() would not do; the frame
    // buffers can be as large as a whole frame.
    std::vector<float>().swap(_laserPower);
    std::vector<std::int16_t>().swap(_decompData);
    std::vector<std::int16_t>().swap(_tmpData);
    _displayPixels = 0;
    _vectorizedData = false;
    _fiberCount = 0;
    _nbFrames = 0;
    _compression = None;
}

void ImageReader::_throwNoMemory(const QString& message) const
{
    // Must not return: the bad_alloc handler of getRawFrame() ends with this call and has no value
    // to give back.
    QV_THROW(IOFileException, s_imageReaderLogger, SOFTWARE, QStringLiteral("IR_NOMEM"), message, QString());
}

// An allocation failure anywhere in the header (index, attributes, frame times, laser powers,
// fibres) is reported as the reader's own error.
void ImageReader::open(const QString& fileName)
try {
    _openAndLoad(fileName, true);
} catch (const std::bad_alloc&) {
    _throwNoMemory(QStringLiteral("File %1: not enough memory to load its header.").arg(fileName));
}

namespace {

// The shared lock a reader holds on the movie while it reads the movie's end, which an edit in
// place rewrites under an exclusive one (editrecord.h).
class EndLock
{
public:
    EndLock(int fd, const QString& fileName) : _fd(fd)
    {
        const int code = _fd >= 0 ? editrecord::lock(_fd, editrecord::Lock::Shared) : 0;
        if (code == EWOULDBLOCK)
            QV_THROW(IOFileException, s_imageReaderLogger, FILESYSTEM, QStringLiteral("IR_EDITING"),
                     QStringLiteral("File %1 is being edited by another program: it cannot be read now.").arg(fileName),
                     QString());
        // Any other failure: read unlocked, as on a file system without locks.
        if (code)
            _fd = -1;
    }
    ~EndLock() { release(); }
    EndLock(const EndLock&) = delete;
    EndLock& operator=(const EndLock&) = delete;
    void release()
    {
        if (_fd >= 0)
            editrecord::unlock(_fd);
        // Makes a second call harmless: after an early release() the destructor must not unlock a
        // descriptor that may by then be closed or belong to another file.
        _fd = -1;
    }

private:
    int _fd;
};

[[noreturn]] void throwUnrepaired(const QString& fileName, const QString& why)
{
    QV_THROW(
        IOFileException, s_imageReaderLogger, FILESYSTEM, QStringLiteral("IR_EDIT_REPAIR"),
        QStringLiteral("File %1: an edit of its header was interrupted and cannot be put back: %2").arg(fileName, why),
        QString());
}

// Puts back an edit of `fileName` that a kill interrupted, so that its end reads again; `read`
// reads it again, and where it still cannot be read, the records left unproven say why.
template <class Read>
void repairEndAndRead(const QString& fileName, Read read)
{
    QString unproven;
    // An error from the repair itself ends here. Otherwise the file is read again, and a failure
    // of that read is replaced by the text on unproven records only if there is such text; a
    // std::bad_alloc passes through to the caller's own handler.
    const QString error = editrecord::repairFile(fileName, &unproven);
    if (!error.isEmpty())
        throwUnrepaired(fileName, error);
    try {
        read();
    } catch (const BaseException&) {
        if (unproven.isEmpty())
            throw;
        throwUnrepaired(fileName, unproven);
    }
}

} // namespace

// Reads the header under the movie's shared lock; where it cannot be read and a record of an
// interrupted edit lies beside the movie, the edit is put back and the header read again.
void ImageReader::_openAndLoad(const QString& fileName, bool mayRepair)
{
    _clean();
    _fileName = fileName;
    _reader.openFile(fileName);
    {
        EndLock lock(_reader.descriptor(), fileName);
        try {
            // An end an interrupted edit cut is put back without first logging the movie as bad.
            if (mayRepair) {
                _reader.seekEnd();
                if (!_reader.prevChunk(QV_CT_INFO) && editrecord::hasRecords(fileName)) {
                    // The lock goes first: an edit rewrites the end under an exclusive lock, which
                    // this reader's own shared one would block, and the nested call closes this
                    // descriptor.
                    lock.release();
                    // The nested call opens the file anew with mayRepair false, so there is at
                    // most one repair. It also loads the rest of the header, hence the return.
                    repairEndAndRead(fileName, [&] { _openAndLoad(fileName, false); });
                    return;
                }
            }
            _loadEnd();
        } catch (const BaseException&) {
            if (!mayRepair || !editrecord::hasRecords(fileName))
                throw;
            lock.release();
            repairEndAndRead(fileName, [&] { _openAndLoad(fileName, false); });
            return;
        }
    }
    _loadHeaderRest();
}

// The chunks at the end of the file: INFO, then the frame times and laser powers it lists.
void ImageReader::_loadEnd()
{
    const QString& fileName = _fileName;
    _reader.seekEnd();
    if (!_reader.prevChunk(QV_CT_INFO))
        QV_THROW(IOFileException, s_imageReaderLogger, SOFTWARE, QStringLiteral("IR_MISSINFO"),
                 QStringLiteral("File %1: missing info, bad file format.").arg(fileName), QString());
    _info.load(_reader.data(), static_cast<unsigned int>(_reader.chunkSize()));

    _currFrame = 0;
    const ChunkIndex::RecordList* frames = _info.records(QV_CT_FRAME);
    // Set before the laser powers are loaded, as _loadLaserPowerChunk() compares its chunk with
    // this count. A movie without frames has no record list and counts 0.
    _nbFrames = frames ? static_cast<unsigned>(frames->size()) : 0;

    // A movie without the FRAMETIMER chunk may carry its times in the older attribute form. The
    // result is not used: a movie without times opens, and getFrameTiming() returns false for its
    // frames.
    if (!_info.has(QV_CT_FRAMETIMER))
        _ftimer.readFromChunkInfo(_info);
    else
        _loadFrameTimerChunk();
    if (_info.has(QV_CT_LASERPOWER))
        _loadLaserPowerChunk();
}

void ImageReader::_loadHeaderRest()
{
    QString compression;
    _info.get(QStringLiteral("compression_type"), compression);
    // The cast here and its reverse in _decompress() need both enums to keep the same values.
    _compression = static_cast<Compression>(CompressionType::fromText(compression));

    // Comes before any use of width and height here, so that later products of the two stay within
    // maxFramePixels.
    _checkFrameSize();

    if (dataType() != QLatin1String("vec")) {
        _vectorizedData = false;
        return;
    }
    _vectorizedData = true;
    std::vector<float> fibers;
    // Unfiltered, because a frame has one value for each stored fibre; a mode that drops fibres
    // would make _fiberCount disagree with the payload size.
    getRasterFiberContinuousIndexes(fibers, NoFiberFiltering);
    _fiberCount = static_cast<unsigned>(fibers.size() / 2);
    if (!_reconstructionService)
        return;
    // Without a display size or field of view the service is left uninitialised and
    // getFrame reports it; the header, fibres and raw frames stay readable.
    int w = 0, h = 0;
    float fovx = 0, fovy = 0;
    // _displayPixels stays 0 on this return, which is how getFrame() knows that init() was not
    // called.
    if (!width(w) || !height(h) || !_info.get(QStringLiteral("fovx"), fovx) || !_info.get(QStringLiteral("fovy"), fovy))
        return;
    // Each missing side keeps its wide default, unlike in getBundleBoundingBox(), which needs all
    // four; the order of the sides differs there too.
    float box[4] = {-5000.0f, 5000.0f, -5000.0f, 5000.0f}; // min x, max x, min y, max y
    _info.get(QStringLiteral("bbox_min_x"), box[0]);
    _info.get(QStringLiteral("bbox_max_x"), box[1]);
    _info.get(QStringLiteral("bbox_min_y"), box[2]);
    _info.get(QStringLiteral("bbox_max_y"), box[3]);
    _reconstructionService->init(boost::iterator_range<float*>(fibers.data(), fibers.data() + fibers.size()),
                                 static_cast<unsigned long>(w), static_cast<unsigned long>(h), fovx, fovy, box[0],
                                 box[1], box[2], box[3]);
    // The display buffer is allocated by the first reconstruction: a header may claim a size
    // that cannot be allocated, and that must not stop the movie from opening.
    _displayPixels = std::size_t(w) * std::size_t(h);
}

void ImageReader::_checkFrameSize() const
{
    int w = 1, h = 1;
    const bool hasW = width(w), hasH = height(h);
    // A missing side counts as 1, so that only the sides that are present are checked; a movie
    // with neither passes.
    if (!hasW)
        w = 1;
    if (!hasH)
        h = 1;
    if (w < 1 || h < 1 || w > maxFrameSide || h > maxFrameSide || std::int64_t(w) * h > maxFramePixels)
        QV_THROW(IOFileException, s_imageReaderLogger, SOFTWARE, QStringLiteral("IR_O_SIZE"),
                 QStringLiteral("File %1: frame size %2 x %3 is not valid.")
                     .arg(_fileName, hasW ? QString::number(w) : QStringLiteral("?"),
                          hasH ? QString::number(h) : QStringLiteral("?")),
                 QString());
}

// Reads only INFO again, on the descriptor that is already open: attributes, chunk records and the
// frame count are renewed, while frame times, laser powers, compression and fibre count stay as
// open() left them. Attributes set in memory since then are lost.
void ImageReader::reloadHeader()
try {
    const auto read = [this] {
        _reader.seekEnd();
        if (!_reader.prevChunk(QV_CT_INFO))
            QV_THROW(IOFileException, s_imageReaderLogger, SOFTWARE, QStringLiteral("IR_MISSINFO"),
                     QStringLiteral("File %1: missing info, bad file format.").arg(_fileName), QString());
        // Cleared only once INFO has been found, so a reload that misses it leaves the old header
        // in use.
        _info.clear();
        _nbFrames = 0;
        _info.load(_reader.data(), static_cast<unsigned int>(_reader.chunkSize()));
        const ChunkIndex::RecordList* frames = _info.records(QV_CT_FRAME);
        _nbFrames = frames ? static_cast<unsigned>(frames->size()) : 0;
    };
    {
        EndLock lock(_reader.descriptor(), _fileName);
        try {
            read();
            return;
        } catch (const BaseException&) {
            if (!editrecord::hasRecords(_fileName))
                throw;
        }
    }
    repairEndAndRead(_fileName, [&] {
        EndLock lock(_reader.descriptor(), _fileName);
        read();
    });
} catch (const std::bad_alloc&) {
    _throwNoMemory(QStringLiteral("File %1: not enough memory to load its header.").arg(_fileName));
}

// Keeps the header: attributes and frame times can still be queried, but _readChunk() refuses a
// closed file, so getRawFrame() returns none.
void ImageReader::close()
{
    _reader.closeFile();
    _fileName.clear();
}

bool ImageReader::rewind()
{
    _currFrame = 0;
    return true;
}

// Without a data_type attribute the width decides, provided both sides are known: 896 and up is
// "raw", 895 and below is "imp", as is an unknown size.
QString ImageReader::dataType() const
{
    QString type;
    if (_info.get(QStringLiteral("data_type"), type))
        return type;
    int w = 0, h = 0;
    if (width(w) && height(h) && w > 895)
        return QStringLiteral("raw");
    return QStringLiteral("imp");
}

void ImageReader::dumpDebug() const { _info.dumpDebug(); }

// Positions the chunk reader on record idx of a type and loads it, so that _reader.data() and
// chunkSize() describe that chunk until the next read. A closed file or a type the index does not
// list gives false, whereas an idx past the list throws.
bool ImageReader::_readChunk(QVImageChunkType type, unsigned idx) const
{
    if (!_reader.openned())
        return false;
    const ChunkIndex::RecordList* records = _info.records(type);
    if (!records)
        return false;
    if (idx >= records->size())
        QV_THROW(IOFileException, s_imageReaderLogger, SOFTWARE, QStringLiteral("IR_RC_BOUND"),
                 QStringLiteral("Chunk number out of bounds."), QString());
    const std::uint32_t offset = (*records)[idx].offset;
    // seek() is given an int: an offset of 2147483648 or more would turn negative.
    if (offset > std::uint32_t(std::numeric_limits<std::int32_t>::max()))
        return false;
    _reader.seek(static_cast<int>(offset));
    return _reader.nextChunk(type);
}

bool ImageReader::_needSwapping() const
{
    int e = 0;
    // Values 0 and 2, like a missing attribute, mean no swapping; getRawFrame() applies the same
    // test through endian(), so both must change together.
    return _info.get(QStringLiteral("endian"), e) && e != 0 && e != 2;
}

const void* ImageReader::_swapDataBytes()
{
    const char* payload = static_cast<const char*>(_reader.data());
    const std::size_t size = static_cast<std::size_t>(_reader.chunkSize());
    int bits = 0;
    if (!pixBits(bits))
        return payload;
    // Rounds up to whole bytes: 12 bits give (12 - 1) / 8 + 1 = 2. Only values of 2 and 4 bytes
    // are swapped; for others the payload is returned as stored.
    const int bytes = (bits - 1) / 8 + 1;
    if (bytes != 2 && bytes != 4)
        return payload;
    // The whole payload is copied, so the frame keeps its size; a trailing partial value stays as stored.
    _dataSwapped.assign(payload, payload + size);
    swapInPlace(_dataSwapped.data(), _dataSwapped.size(), bytes);
    return _dataSwapped.data();
}

// Size that the header implies for one frame, or 0 for unknown, which turns off the check in
// getRawFrame() and makes _decompress() refuse the frame. Per-fibre frames take 2 bytes per fibre,
// so 3 fibres give 6; an image of 6 x 4 with 16-bit pixels gives 48.
std::size_t ImageReader::_expectedFrameBytes(bool assumeTwoBytesPerPixel) const
{
    if (_vectorizedData)
        return std::size_t(_fiberCount) * 2;
    int w = 0, h = 0;
    if (!width(w) || !height(h) || w < 1 || h < 1)
        return 0;
    int bytes = pixBytes();
    if (bytes < 1 || bytes > 8) {
        // Inflation cannot start without a target size, so _decompress() asks for 2 bytes per
        // pixel as a fallback; a frame stored without compression is left unchecked instead.
        if (!assumeTwoBytesPerPixel)
            return 0;
        bytes = 2;
    }
    return std::size_t(w) * std::size_t(h) * std::size_t(bytes);
}

void ImageReader::_throwFrameError(const char* code, const QString& message) const
{
    QV_THROW(IOFileException, s_imageReaderLogger, SOFTWARE, QString::fromLatin1(code), message, QString());
}

const void* ImageReader::_decompress(unsigned idx, std::size_t& bytes)
{
    const std::size_t expected = _expectedFrameBytes(true);
    if (expected == 0 || expected > std::size_t(std::numeric_limits<std::int32_t>::max()))
        _throwFrameError("IR_GRF_NOSIZE",
                         QStringLiteral("File %1: the size of frame %2 is unknown, it cannot be decompressed.")
                             .arg(_fileName)
                             .arg(idx));
    std::size_t produced = 0;
    const framecodec::InflateResult result =
        framecodec::inflate(static_cast<CompressionType::e>(_compression), _reader.data(),
                            static_cast<std::size_t>(_reader.chunkSize()), _decompData, expected, produced);
    if (result == framecodec::InflateResult::Corrupt)
        _throwFrameError(
            "IR_GRF_DECOMP",
            QStringLiteral("File %1: frame %2 cannot be decompressed, file may be corrupted.").arg(_fileName).arg(idx));
    if (result != framecodec::InflateResult::Ok)
        _throwFrameError("IR_GRF_SIZE", QStringLiteral("File %1: frame %2 does not hold the %3 bytes its header "
                                                       "announces, file may be corrupted.")
                                            .arg(_fileName)
                                            .arg(idx)
                                            .arg(expected));
    if (_needSwapping()) {
        int bits = 0;
        // The condition joins both tests: per-fibre data and pixels of unknown size have 2-byte
        // values, which matches the size that _expectedFrameBytes(true) assumes.
        const int valueBytes = _vectorizedData || !pixBits(bits) ? 2 : (bits - 1) / 8 + 1;
        swapInPlace(reinterpret_cast<char*>(_decompData.data()), expected, valueBytes);
    }
    bytes = expected;
    return _decompData.data();
}

boost::optional<unsigned> ImageReader::getRawFrame(const void*& data, unsigned idx)
try {
    // An index past the end is caught here and gives none; _readChunk() would throw for it.
    if (idx >= _nbFrames || !_readChunk(QV_CT_FRAME, idx))
        return boost::none;
    std::size_t size = static_cast<std::size_t>(_reader.chunkSize());
    if (_compression != None) {
        data = _decompress(idx, size);
        _currFrame = idx;
        return static_cast<unsigned>(size);
    }
    const std::size_t expected = _expectedFrameBytes(false);
    if (expected != 0 && size != expected)
        _throwFrameError("IR_GRF_SIZE", QStringLiteral("File %1: frame %2 holds %3 bytes, %4 expected from its "
                                                       "header, file may be corrupted.")
                                            .arg(_fileName)
                                            .arg(idx)
                                            .arg(size)
                                            .arg(expected));
    const int e = endian();
    // The chunk reader's buffer is page-aligned whatever the payload's place in the file.
    data = e != 0 && e != 2 ? _swapDataBytes() : _reader.data();
    _currFrame = idx;
    return static_cast<unsigned>(size);
} catch (const std::bad_alloc&) {
    _throwNoMemory(QStringLiteral("File %1: not enough memory to read frame %2.").arg(_fileName).arg(idx));
}

bool ImageReader::getFrame(const void*& data, unsigned idx)
{
    const boost::optional<unsigned> size = getRawFrame(data, idx);
    if (!size)
        return false;
    if (!_vectorizedData)
        return true;
    if (!_reconstructionService)
        QV_THROW(IOFileException, s_imageReaderLogger, SOFTWARE, QStringLiteral("IR_UNSUPPORTED_FORMAT"),
                 QStringLiteral("File %1: vectorized data unsupported because no reconstruction service provided.")
                     .arg(_fileName),
                 QString());
    if (_displayPixels == 0)
        _throwFrameError("IR_GF_NOSIZE", QStringLiteral("File %1: width, height, fovx and fovy are needed to "
                                                        "reconstruct per-fibre frames.")
                                             .arg(_fileName));
    // Still needed after the check in getRawFrame(): with no fibres the expected size is 0 and
    // that check is off, so a stored payload of any size would get here.
    if (*size != 2u * _fiberCount)
        _throwFrameError("IR_GF_FIBERS", QStringLiteral("File %1: frame %2 holds %3 bytes for %4 fibres, file may "
                                                        "be corrupted.")
                                             .arg(_fileName)
                                             .arg(idx)
                                             .arg(*size)
                                             .arg(_fiberCount));
    // Allocated on first use and kept, as all frames of a movie share one display size. It is
    // separate from the frame buffer because reconstruct() reads one while writing the other.
    if (_tmpData.size() != _displayPixels) {
        try {
            _tmpData.resize(_displayPixels);
        } catch (const std::bad_alloc&) {
            int w = 0, h = 0;
            width(w);
            height(h);
            _throwNoMemory(QStringLiteral("File %1: not enough memory for a display image of %2 x %3 pixels.")
                               .arg(_fileName)
                               .arg(w)
                               .arg(h));
        }
    }
    const short* values = static_cast<const short*>(data);
    _reconstructionService->reconstruct(
        boost::iterator_range<const short*>(values, values + _fiberCount),
        boost::iterator_range<short*>(_tmpData.data(), _tmpData.data() + _tmpData.size()));
    data = _tmpData.data();
    return true;
}

bool ImageReader::nextFrame(const void*& data)
{
    bool result = false;
    // Reading a frame directly sets _currFrame to it without advancing, so nextFrame() after
    // getFrame(data, 5) returns frame 5, and the call after that frame 6.
    if (_currFrame < _nbFrames)
        result = getFrame(data, _currFrame);
    ++_currFrame;
    return result;
}

// ---- header attributes

void ImageReader::setAttribute(const QString& name, int v) { _info.set(QStringLiteral("plug_") + name, v); }

// The prefix keeps these apart from the header's own attributes: "fovx" is stored as "plug_fovx"
// and leaves the field of view alone. The change is made in _info, so reloadHeader() drops it.
void ImageReader::setAttribute(const QString& name, float v) { _info.set(QStringLiteral("plug_") + name, v); }

void ImageReader::setAttribute(const QString& name, const QString& v) { _info.set(QStringLiteral("plug_") + name, v); }

void ImageReader::removeAttribute(const QString& name) { _info.erase(name); }

bool ImageReader::pixBits(int& bits) const
{
    int type = 0;
    if (_info.get(QStringLiteral("pixtype"), type)) {
        bits = GetPixBits(static_cast<QVImagePixelType>(type));
        return true;
    }
    return _info.get(QStringLiteral("pixbits"), bits);
}

int ImageReader::pixBytes() const
{
    int bits = 0;
    return pixBits(bits) ? (bits - 1) / 8 + 1 : 0;
}

bool ImageReader::pixType(QVImagePixelType& t) const
{
    int type = 0, bits = 0;
    // An explicit type wins; from a bit count alone an unsigned type is guessed. A stored
    // QV_UNKNOWN returns false like a missing one.
    if (_info.get(QStringLiteral("pixtype"), type))
        t = static_cast<QVImagePixelType>(type);
    else if (pixBits(bits))
        t = GuessPixelType(QV_UNSIGNED_GROUP, bits);
    else
        t = QV_UNKNOWN;
    return t != QV_UNKNOWN;
}

int ImageReader::endian() const
{
    int e = 0;
    return _info.get(QStringLiteral("endian"), e) ? e : 0;
}

int ImageReader::utcOffsetSeconds(bool& known, bool& trustable) const
{
    int offset = 0;
    if (!_info.get(QStringLiteral("utc_offset_seconds"), offset)) {
        known = false;
        trustable = false;
        return 0;
    }
    known = true;
    int untrustable = 0;
    trustable = !_info.get(QStringLiteral("utc_offset_untrustable"), untrustable) || untrustable == 0;
    return offset;
}

int ImageReader::getMaskLevel() const
{
    int level = 0;
    return _info.get(QStringLiteral("mask_level"), level) ? level : -32768;
}

QString ImageReader::_comment(const char* key) const
{
    QString text;
    if (!_info.get(QString::fromLatin1(key), text))
        return QString();
    // Line breaks are stored as character 7 and put back here.
    return text.replace(QChar(7), QLatin1Char('\n'));
}

QString ImageReader::getComment() const { return _comment("comment"); }

QString ImageReader::getSpecificComment() const { return _comment("specific_comment"); }

// ---- fibre centres

// The current chunk's 32-bit values as fractions X / (2^32 - 1).
void ImageReader::_dataFloats(std::vector<float>& out) const
{
    const unsigned char* payload = static_cast<const unsigned char*>(_reader.data());
    // Bytes after the last whole value are ignored. The division is done in double and then
    // narrowed: 2147483648 becomes 0.5.
    const std::size_t count = static_cast<std::size_t>(_reader.chunkSize()) / 4;
    const bool swap = _needSwapping();
    out.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<float>(loadUint32(payload + 4 * i, swap) / kFullScale);
}

void ImageReader::getRasterFiberContinuousIndexes(std::vector<float>& out, FiberFilteringMode mode) const
try {
    out.clear();
    // No fibre chunk means an empty list and no error; the size is needed only to scale fractions
    // that exist.
    if (!_readChunk(QV_CT_FIBERCENTER, 0))
        return;
    int w = 0, h = 0;
    if (!width(w) || !height(h))
        QV_THROW(IOFileException, s_imageReaderLogger, SOFTWARE, QStringLiteral("IR_GRFI_NOSIZE"),
                 QStringLiteral("Size not available."), QString());
    std::vector<float> f;
    _dataFloats(f);
    if (f.size() % 2 != 0)
        QV_LOG_INFO(s_imageReaderLogger, SOFTWARE, QString(),
                    QStringLiteral("Odd number of floats for fibers! Discarding last float."));
    const std::size_t n = f.size() / 2;
    const double W = w, H = h;

    switch (mode) {
    case NoFiberFiltering:
    case NoFiberFilteringButSortFibers:
        out.resize(2 * n);
        for (std::size_t k = 0; k < n; ++k) {
            // A stored fraction scales by the full side: 0.5 of a width of 640 is 320, and 1.0 is
            // 640, one past the last column.
            out[2 * k] = static_cast<float>(W * f[2 * k]);
            out[2 * k + 1] = static_cast<float>(H * f[2 * k + 1]);
        }
        break;
    case ImageSizeFiberFiltering:
    case ImageSizeFiberFilteringAndSortFibers:
        out.resize(2 * n);
        for (std::size_t k = 0; k < n; ++k) {
            // Clamping moves an outside centre to the border, 640 to 639, and keeps the number of
            // fibres, unlike the bounding box modes below, which drop them.
            out[2 * k] = static_cast<float>(std::min(std::max(W * f[2 * k], 0.0), W - 1));
            out[2 * k + 1] = static_cast<float>(std::min(std::max(H * f[2 * k + 1], 0.0), H - 1));
        }
        break;
    case BundleBoundingBoxFiberFiltering:
    case BundleBoundingBoxFiberFilteringAndSortFibers: {
        out.reserve(2 * n);
        std::vector<float> box;
        const bool hasBox = getBundleBoundingBox(box);
        double cx = 0, cy = 0, a2 = 0, b2 = 0;
        // The box encloses an ellipse with centre (cx, cy) and squared half axes a2 and b2. A box
        // from (0, 0) to (10, 6) gives centre (5, 3), a2 = 25 and b2 = 9; (9, 3) scores 0.64 and
        // is inside, (9, 5) scores 0.64 + 0.44 = 1.08 and is outside. A box with no width divides
        // by zero, and the comparison then fails for every fibre.
        if (hasBox) {
            cx = (double(box[0]) + box[2]) / 2;
            cy = (double(box[1]) + box[3]) / 2;
            a2 = (double(box[2]) - box[0]) * (double(box[2]) - box[0]) / 4;
            b2 = (double(box[3]) - box[1]) * (double(box[3]) - box[1]) / 4;
        }
        auto inEllipse = [&](double x, double y) { return (x - cx) * (x - cx) / a2 + (y - cy) * (y - cy) / b2 <= 1; };
        for (std::size_t k = 0; k < n; ++k) {
            const float x = static_cast<float>(W * f[2 * k]);
            const float y = static_cast<float>(H * f[2 * k + 1]);
            if (!(x >= 0 && x <= W - 1 && y >= 0 && y <= H - 1))
                continue;
            // The rounded position must pass too, because getRasterFiberIndexes() hands out
            // rounded pixels, which then lie in the ellipse as well. Without a box only the image
            // limits apply.
            if (hasBox && !(inEllipse(x, y) && inEllipse(iRound(x), iRound(y))))
                continue;
            out.push_back(x);
            out.push_back(y);
        }
        break;
    }
    default:
        QV_THROW(IOFileException, s_imageReaderLogger, SOFTWARE, QStringLiteral("IR_GRFI_UMODE"),
                 QStringLiteral("Unknown fiber filtering mode."), QString());
    }

    if (mode == NoFiberFilteringButSortFibers || mode == ImageSizeFiberFilteringAndSortFibers ||
        mode == BundleBoundingBoxFiberFilteringAndSortFibers) {
        typedef std::pair<float, float> Fiber;
        std::vector<Fiber> fibers(out.size() / 2);
        for (std::size_t k = 0; k < fibers.size(); ++k)
            fibers[k] = Fiber(out[2 * k], out[2 * k + 1]);
        auto less = [](const Fiber& a, const Fiber& b) {
            // Rows are compared after rounding, so fibres of one pixel row sort by x: (3, 2.4)
            // comes before (5, 1.6), since both are in row 2.
            const int ra = iRound(a.second), rb = iRound(b.second);
            return ra != rb ? ra < rb : a.first < b.first;
        };
        // Sorting is skipped for a list already in strictly ascending order.
        const auto notAscending = [&](const Fiber& a, const Fiber& b) { return !less(a, b); };
        if (std::adjacent_find(fibers.begin(), fibers.end(), notAscending) != fibers.end()) {
            std::sort(fibers.begin(), fibers.end(), less);
            for (std::size_t k = 0; k < fibers.size(); ++k) {
                out[2 * k] = fibers[k].first;
                out[2 * k + 1] = fibers[k].second;
            }
        }
    }
} catch (const std::bad_alloc&) {
    _throwNoMemory(QStringLiteral("File %1: not enough memory for its fibre centres.").arg(_fileName));
}

void ImageReader::getWorldFiberCenters(std::vector<float>& out, FiberFilteringMode mode) const
{
    int w = 0, h = 0;
    if (!width(w) || !height(h))
        QV_THROW(IOFileException, s_imageReaderLogger, SOFTWARE, QStringLiteral("IR_GRFI_NOSIZE"),
                 QStringLiteral("Size not available."), QString());
    // The longer side becomes 1.0, pixel centres lie at half steps, and y is turned to point up.
    // With 100 x 50, raster (49.5, 0) becomes x = 50 * 0.01 = 0.5 and y = 49.5 * 0.01 = 0.495.
    const double s = 1.0 / std::max(w, h);
    getRasterFiberContinuousIndexes(out, mode);
    for (std::size_t k = 0; k + 1 < out.size(); k += 2) {
        out[k] = static_cast<float>((out[k] + 0.5) * s);
        out[k + 1] = static_cast<float>((h - 0.5 - out[k + 1]) * s);
    }
}

void ImageReader::getRasterFiberIndexes(std::vector<unsigned int>& out, FiberFilteringMode mode) const
try {
    std::vector<float> raster;
    getRasterFiberContinuousIndexes(raster, mode);
    out.resize(raster.size());
    for (std::size_t i = 0; i < raster.size(); ++i)
        out[i] = static_cast<unsigned int>(iRound(raster[i]));
} catch (const std::bad_alloc&) {
    _throwNoMemory(QStringLiteral("File %1: not enough memory for its fibre centres.").arg(_fileName));
}

// Offsets count pixels from the start of the frame, row times width plus column: column 3, row 2
// at width 100 gives 203. In the unfiltered modes a centre can round to W or H and so to an offset
// outside its row or the frame; the image size modes keep it inside.
void ImageReader::getFiberOffsets(std::vector<unsigned int>& out, FiberFilteringMode mode) const
{
    int w = 0;
    if (!width(w))
        QV_THROW(IOFileException, s_imageReaderLogger, SOFTWARE, QStringLiteral("IR_GRFI_NOSIZE"),
                 QStringLiteral("Size not available."), QString());
    std::vector<unsigned int> indexes;
    getRasterFiberIndexes(indexes, mode);
    try {
        out.resize(indexes.size() / 2);
    } catch (const std::bad_alloc&) {
        _throwNoMemory(QStringLiteral("File %1: not enough memory for its fibre centres.").arg(_fileName));
    }
    for (std::size_t k = 0; k < out.size(); ++k)
        out[k] = indexes[2 * k + 1] * static_cast<unsigned int>(w) + indexes[2 * k];
}

int ImageReader::nbFibers(FiberFilteringMode mode) const
{
    std::vector<float> raster;
    getRasterFiberContinuousIndexes(raster, mode);
    return static_cast<int>(raster.size() / 2);
}

bool ImageReader::getBundleBoundingBox(std::vector<float>& box) const
{
    static const char* const keys[4] = {"bbox_min_x", "bbox_min_y", "bbox_max_x", "bbox_max_y"};
    box.assign(4, 0.0f);
    for (int i = 0; i < 4; ++i) {
        // All four sides or none: a single missing one empties box, so that the zeros it was
        // filled with are not taken for a box.
        if (!_info.get(QLatin1String(keys[i]), box[i])) {
            box.clear();
            return false;
        }
    }
    return true;
}

// ---- laser powers and frame times

void ImageReader::_loadLaserPowerChunk()
{
    if (!_readChunk(QV_CT_LASERPOWER, 0))
        return;
    const std::size_t size = static_cast<std::size_t>(_reader.chunkSize());
    // One byte per frame is required; a chunk of another size is ignored, and getLaserPower() then
    // returns false for all frames.
    if (size != _nbFrames)
        return;
    const unsigned char* bytes = static_cast<const unsigned char*>(_reader.data());
    _laserPower.resize(size);
    // 255 marks an unknown power, kept as -1 for getLaserPower() to refuse; 0 to 254 map to 0.0 to
    // 1.0, so 127 gives 0.5.
    for (std::size_t i = 0; i < size; ++i)
        _laserPower[i] = bytes[i] == 255 ? -1.0f : bytes[i] / 254.0f;
}

void ImageReader::_loadFrameTimerChunk()
{
    if (_readChunk(QV_CT_FRAMETIMER, 0))
        _ftimer.readFromRawBuffer(static_cast<const char*>(_reader.data()),
                                  static_cast<unsigned int>(_reader.chunkSize()));
}

bool ImageReader::getLaserPower(unsigned int i, float& p) const
{
    if (i >= _laserPower.size() || _laserPower[i] < 0)
        return false;
    p = _laserPower[i];
    return true;
}

boost::optional<float> ImageReader::getLaserPower(unsigned int i) const
{
    float p = 0;
    return getLaserPower(i, p) ? boost::optional<float>(p) : boost::none;
}

bool ImageReader::getFrameTiming(unsigned int i, timeval& t) const
{
    if (i >= _ftimer.size())
        return false;
    t = _ftimer[i];
    return true;
}

boost::optional<timeval> ImageReader::getFrameTiming(unsigned int i) const
{
    timeval t;
    return getFrameTiming(i, t) ? boost::optional<timeval>(t) : boost::none;
}

} // namespace qv

// ---- palette and thumbnail

namespace qv {

bool ImageReader::palette(QvPalette& pal) const
{
    const bool complete = AttributePaletteAdaptor::attributesToPalette(_info, pal, QString());
    // An incomplete palette still gets the defaults when it has no nodes, so the caller must look
    // at the result to learn that attributes were missing.
    if (pal._nodes.empty())
        pal.initDefault();
    return complete;
}

namespace {

// floor(x) for the thumbnail size, as the integer of 2x - 0.5 rounded to nearest, halved.
int thumbnailSide(float x) { return static_cast<int>(std::nearbyint(2.0f * x - 0.5f)) >> 1; }

// Frame positions sampled at the centres of n thumbnail pixels: floor((k + 0.5) * step),
// kept inside the frame.
std::vector<int> samplePositions(int n, float step, int frameSide)
{
    std::vector<int> positions(std::size_t(std::max(n, 0)));
    // With n = 3, step 2 and a side of 6 the positions are 1, 3 and 5; min() guards against a
    // rounded step that would lead past the end.
    for (int k = 0; k < n; ++k)
        positions[std::size_t(k)] = std::min(static_cast<int>(std::floor((float(k) + 0.5f) * step)), frameSide - 1);
    return positions;
}

// An 8-bit frame as an indexed image whose colour table comes from the palette.
template <PalIndexType T>
bool eightBitThumbnail(QImage& img, const unsigned char* frame, int W, int H, int tw, int th, float step, QvPalette pal)
{
    if (pal._cropMinInt < 0)
        pal._cropMinInt = 0;
    if (pal._cropMaxInt > 32767)
        pal._cropMaxInt = 32767;
    std::vector<unsigned int> table;
    PalDataGenerator<LerpQRGB<T>>()(pal, table, MakeMinValueBlack, 0);
    // A pixel byte indexes the table directly, so it must have an entry for each of the 256
    // values.
    if (table.size() != 256)
        return false;
    const std::vector<int> cols = samplePositions(tw, step, W), rows = samplePositions(th, step, H);
    QImage result(tw, th, QImage::Format_Indexed8);
    if (tw > 0 && th > 0 && result.isNull())
        return false; // too large to allocate
    result.setColorTable(QVector<QRgb>(table.begin(), table.end()));
    for (int i = 0; i < th; ++i) {
        uchar* line = result.scanLine(i);
        const unsigned char* source = frame + std::size_t(rows[std::size_t(i)]) * std::size_t(W);
        for (int j = 0; j < tw; ++j)
            line[j] = source[cols[std::size_t(j)]];
    }
    img = result;
    return true;
}

} // namespace

bool ImageReader::thumbnail(QImage& img, int w, int h, int frameIdx)
{
    int W = 0, H = 0;
    if (!width(W) || !height(H) || W <= 0 || H <= 0 || w <= 0 || h <= 0 || frameIdx < 0)
        return false;
    // The larger ratio is used for both axes, so the whole frame fits and keeps its shape: 100 x
    // 50 into 37 x 23 gives step 2.70 and a thumbnail of 37 x 18.
    const float step = std::max(float(W) / float(w), float(H) / float(h));
    const int tw = thumbnailSide(float(W) / step), th = thumbnailSide(float(H) / step);
    // Rounding the sides down changes the true ratio a little, so the 16-bit path samples with a
    // step per axis that spans the whole frame.
    const float sx = float(W) / float(tw), sy = float(H) / float(th);

    const void* data = nullptr;
    if (!getFrame(data, static_cast<unsigned>(frameIdx)))
        return false;
    QVImagePixelType type = QV_UNKNOWN;
    pixType(type);

    if (type == QV_UCHAR || type == QV_CHAR) {
        QvPalette pal;
        if (!palette(pal)) {
            pal.initDefault();
            pal._cropMinInt = type == QV_UCHAR ? 0 : -128;
            pal._cropMaxInt = type == QV_UCHAR ? 255 : 127;
        }
        const unsigned char* frame = static_cast<const unsigned char*>(data);
        return type == QV_UCHAR ? eightBitThumbnail<IdxUnsigned8>(img, frame, W, H, tw, th, step, pal)
                                : eightBitThumbnail<IdxSigned8>(img, frame, W, H, tw, th, step, pal);
    }
    if (type != QV_USHORT && type != QV_SHORT)
        return false;

    int dim = 0;
    // A movie without this attribute is treated as an image. A one-dimensional one gets a fixed
    // picture, at its own size and not at w x h.
    if (dimension(dim)) {
        if (dim == 1) {
            img = QImage(s_oneDimThumbnail);
            return true;
        }
        if (dim != 2)
            return false;
    }

    QvPalette pal;
    if (!palette(pal))
        pal.initDefault();

    // Value range from one pixel in 16 of the central part; values at or below -16384 (mask
    // values) never count for the minimum.
    const std::int16_t* frame = static_cast<const std::int16_t*>(data);
    int maxValue = -16383, minValue = 16383;
    // The outer tenth on each side is left out: for H = 100 rows from 10 up to 89 are looked at,
    // for W = 100 the columns likewise.
    const int lastRow = 9 * H / 10, firstCol = W / 10, endCol = firstCol + W / 5 * 4;
    for (int r = H / 10; r < lastRow; r += 4) {
        const std::int16_t* row = frame + std::size_t(r) * std::size_t(W);
        for (int c = firstCol; c < endCol; c += 4) {
            const int v = row[c];
            if (v > maxValue)
                maxValue = v;
            else if (v > -16384 && v < minValue)
                minValue = v;
        }
    }
    // A flat or empty sample would leave no range to spread the palette over, so at least 32
    // levels are kept: with minimum 100 and maximum 110 the maximum becomes 132.
    if (maxValue < minValue + 32)
        maxValue = minValue + 32;

    const std::int64_t range = std::int64_t(pal._cropMaxInt) - pal._cropMinInt;
    if (range < 1) {
        QV_LOG_WARNING(s_imageReaderLogger, SOFTWARE, QStringLiteral("PIXOUTOFRANGE"),
                       QStringLiteral("Bad pelette range. cropMin=[%1],cropMax=[%2],fileName=[%3]")
                           .arg(pal._cropMinInt)
                           .arg(pal._cropMaxInt)
                           .arg(_fileName));
    } else {
        // Positions of the sampled range inside the crop range, as fractions: with crop 0 to 1000,
        // values 250 and 750 give 0.25 and 0.75. A position outside 0 to 1 is logged and falls
        // back to its end of the crop range.
        float lowPos = float(double(minValue - std::int64_t(pal._cropMinInt)) / double(range));
        float highPos = float(double(maxValue - std::int64_t(pal._cropMinInt)) / double(range));
        if (lowPos < 0 || lowPos > 1) {
            QV_LOG_WARNING(
                s_imageReaderLogger, SOFTWARE, QStringLiteral("PIXOUTOFRANGE"),
                QStringLiteral("Min value ouside crop range. min=[%1],cropMin=[%2],cropMax=[%3],fileName=[%4]")
                    .arg(minValue)
                    .arg(pal._cropMinInt)
                    .arg(pal._cropMaxInt)
                    .arg(_fileName));
            lowPos = 0;
        }
        if (highPos > 1 || highPos < 0) {
            QV_LOG_WARNING(
                s_imageReaderLogger, SOFTWARE, QStringLiteral("PIXOUTOFRANGE"),
                QStringLiteral("Max value outside crop range. max=[%1],cropMin=[%2],cropMax=[%3],fileName=[%4]")
                    .arg(maxValue)
                    .arg(pal._cropMinInt)
                    .arg(pal._cropMaxInt)
                    .arg(_fileName));
            highPos = 1;
        }
        pal.adjustNodeValues(lowPos, highPos);
    }

    int maskLevel = 0;
    // The mask value is kept as its 16-bit pattern, so -1 becomes 65535; the default 32768 is the
    // pattern of -32768, which getMaskLevel() returns when the attribute is missing.
    const unsigned short mask =
        _info.get(QStringLiteral("mask_level"), maskLevel) ? static_cast<unsigned short>(maskLevel & 0xFFFF) : 32768;
    std::vector<unsigned int> table;
    PalDataGenerator<LerpQRGB<IdxSigned16>>()(pal, table, MakeSpecificValueBlack, mask);
    if (table.size() != 65536)
        return false;

    const std::vector<int> cols = samplePositions(tw, sx, W), rows = samplePositions(th, sy, H);
    QImage result(tw, th, QImage::Format_RGB32);
    if (tw > 0 && th > 0 && result.isNull())
        return false;
    for (int i = 0; i < th; ++i) {
        QRgb* line = reinterpret_cast<QRgb*>(result.scanLine(i));
        const std::int16_t* source = frame + std::size_t(rows[std::size_t(i)]) * std::size_t(W);
        // The signed pixel is taken as unsigned to index the table: -1 reads entry 65535. The size
        // check above gives every 16-bit pattern an entry.
        for (int j = 0; j < tw; ++j)
            line[j] = table[static_cast<std::uint16_t>(source[cols[std::size_t(j)]])];
    }
    img = result;
    return true;
}

} // namespace qv
