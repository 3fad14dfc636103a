/*
 * Writes, overwrites and steps over chunks on a POSIX descriptor, a chunk being a 16-byte start
 * header, its payload and a 16-byte end header. The position in _offset, not the kernel's, decides
 * where the next call works: addChunk and truncateFile act at it, nextChunk reads forward from it,
 * prevChunk and seekPrev read the end header just before it. Steps that read a payload leave it in
 * _data and _size until the next one replaces it. Replacing the file's end goes seekEnd, prevChunk
 * or seekPrev, addChunk, then truncateFile to cut what remains of the old end.
 */
#include <libmoviestore/fdchunkwriter.h>

#include <libmoviestore/chunkheader.h>

#include <libbasics/baseexception.h>
#include <libjournal/logthrow.h>

#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

const Logger* const s_fdChunkWriterLogger = Logger::logger("dataio.fdchunkwriter");

// The largest end a chunk may have, 2147483647: positions up to it fit the std::int32_t that
// tell() and addChunk() return.
const std::int64_t kMaxFileSize = std::numeric_limits<std::int32_t>::max();

// Reads errno, so it must run before another call can change it.
QString fdChunkWriterSystemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

QString tr(const char* text) { return QCoreApplication::translate("qv::FDChunkWriter", text); }

} // namespace

ChunkWriter::~ChunkWriter() = default;

// A failure of this close is dropped; a caller that must know of it calls closeFile() first, which
// leaves -1 here.
FDChunkWriter::~FDChunkWriter()
{
    if (_fd != -1)
        ::close(_fd);
}

std::int32_t FDChunkWriter::addChunk(unsigned int type, const void* data, std::size_t length)
{
    if (_fd == -1)
        QV_THROW(IOFileException, s_fdChunkWriterLogger, SOFTWARE, QStringLiteral("FDCW_AC_BADFD"),
                 tr("Cannot write in a non openned file."), QString());
    const std::uint32_t position = _offset;
    // The length is tested alone first, so that a huge size_t cannot overflow the sum. At position
    // 1000 the largest payload is 2147483647 - 1000 - 32 = 2147482615 bytes.
    if (length > kMaxFileSize || std::int64_t(position) + 32 + std::int64_t(length) > kMaxFileSize)
        QV_THROW(IOFileException, s_fdChunkWriterLogger, SOFTWARE, QStringLiteral("FDCW_AC_SIZE"),
                 tr("Cannot write chunk: movie files must stay smaller than 2 GiB."), QString());
    // The headers and the payload go to the kernel's file offset, which earlier steps may have
    // left elsewhere: prevChunk puts it at a payload, and seekPrev sets only _offset.
    if (::lseek(_fd, static_cast<off_t>(position), SEEK_SET) == static_cast<off_t>(-1))
        QV_THROW(IOFileException, s_fdChunkWriterLogger, SOFTWARE, QStringLiteral("FDCW_AC_SEEK"),
                 tr("Cannot seek in file before writing data."), QString());
    ChunkStartHeader(type, static_cast<unsigned int>(length)).writeFD(_fd);
    if (length > 0) {
        // The write after a short one tells why (a full disk, a size limit).
        std::size_t done = 0;
        ssize_t written = 0;
        while (done < length) {
            written = ::write(_fd, static_cast<const char*>(data) + done, length - done);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                break;
            done += std::size_t(written);
        }
        if (done != length)
            QV_THROW(IOFileException, s_fdChunkWriterLogger, SYSCALL, QStringLiteral("FDCW_AC_WRITE"),
                     tr("Could not write all data: ") +
                         (written < 0 ? fdChunkWriterSystemError() : QStringLiteral("short write.")),
                     QString());
    }
    ChunkEndHeader(type, static_cast<unsigned int>(length)).writeFD(_fd);
    // Moved only once the whole chunk is written: after a throw above, _offset still names the
    // chunk's start and the next addChunk overwrites the partial one. A 100-byte payload at 1000
    // moves it to 1132.
    _offset = position + 32 + static_cast<std::uint32_t>(length);
    return static_cast<std::int32_t>(position);
}

void FDChunkWriter::closeFile()
{
    if (_fd == -1)
        return;
    const int fd = _fd;
    // Forgotten before the close, so that after a throw the destructor does not close the number
    // again, which another open may have been given meanwhile.
    _fd = -1;
    // EINTR counts as closed, since Linux has already released the descriptor by then.
    if (::close(fd) != 0 && errno != EINTR)
        QV_THROW(IOFileException, s_fdChunkWriterLogger, SYSCALL, QStringLiteral("FDCW_CLOSE"),
                 QStringLiteral("Could not close file: ") + fdChunkWriterSystemError(), QString());
}

void FDChunkWriter::_seekTo(std::uint32_t position, const char* code)
{
    if (::lseek(_fd, static_cast<off_t>(position), SEEK_SET) == static_cast<off_t>(-1))
        QV_THROW(IOFileException, s_fdChunkWriterLogger, SYSCALL, QString::fromLatin1(code),
                 QStringLiteral("Cannot perform a seek in file: ") + fdChunkWriterSystemError(), QString());
}

// Reads the payload [start, start + size) whole; the caller has checked it lies in the file.
void FDChunkWriter::_readPayload(std::int64_t start, std::uint32_t size, const char* code, const char* message)
{
    // The buffer never shrinks and can be longer than the payload, so _size, not _data.size(), is
    // the length of what was read.
    if (size > _data.size()) {
        try {
            _data.resize(size);
        } catch (const std::bad_alloc&) {
            QV_THROW(IOFileException, s_fdChunkWriterLogger, SOFTWARE, QStringLiteral("FDCW_NOMEM"),
                     QString::fromLatin1(message) + QStringLiteral("not enough memory for %1 bytes.").arg(size),
                     QString());
        }
    }
    _size = size;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(_fd, _data.data() + done, size - done, static_cast<off_t>(start + done));
        if (got < 0 && errno == EINTR)
            continue;
        // A result of 0 means the file ended early, for example because another program cut it
        // after the caller's size check; without this exit the loop would not end.
        if (got <= 0) {
            const QString reason =
                got == 0 ? QStringLiteral("unexpected end of file, file may be corrupted.") : fdChunkWriterSystemError();
            QV_THROW(IOFileException, s_fdChunkWriterLogger, SYSCALL, QString::fromLatin1(code),
                     QString::fromLatin1(message) + reason, QString());
        }
        done += std::size_t(got);
    }
}

// Reads the chunk at the position if it has the wanted type, then moves past it. On false _offset
// is unchanged, so the caller can try another type; a header promising more than the file holds
// throws instead.
bool FDChunkWriter::nextChunk(unsigned int type)
{
    const std::uint32_t position = _offset;
    if (position > std::uint32_t(kMaxFileSize))
        return false;
    ChunkStartHeader header;
    if (!header.loadFD(_fd, static_cast<int>(position)))
        return false;
    if (header.type() != type) {
        _seekTo(position, "FDCW_NC_SEEK");
        return false;
    }
    struct stat st;
    if (::fstat(_fd, &st) != 0)
        QV_THROW(IOFileException, s_fdChunkWriterLogger, SYSCALL, QStringLiteral("FDCW_NC_READ"),
                 QStringLiteral("Could not read next chunk data: ") + fdChunkWriterSystemError(), QString());
    // Compared with the file's size before the payload is read, so that a damaged header cannot
    // make _readPayload allocate for bytes that are not there.
    const std::int64_t end = std::int64_t(position) + 32 + header.size();
    if (end > st.st_size)
        QV_THROW(IOFileException, s_fdChunkWriterLogger, SOFTWARE, QStringLiteral("FDCW_NC_READ"),
                 QStringLiteral("Could not read next chunk data: the chunk runs past the end of the file, "
                                "file may be corrupted."),
                 QString());
    _readPayload(std::int64_t(position) + 16, header.size(), "FDCW_NC_READ", "Could not read next chunk data: ");
    _seekTo(static_cast<std::uint32_t>(end), "FDCW_NC_SEEK");
    _offset = static_cast<std::uint32_t>(end);
    return true;
}

// The end header of the chunk that ends at position; false when there is none.
bool FDChunkWriter::_loadEndHeaderBefore(std::uint32_t position, ChunkEndHeader& header)
{
    // Below 16 there is no room for an end header, and position - 16 would wrap round as an
    // unsigned value.
    if (position < 16 || position > std::uint32_t(kMaxFileSize))
        return false;
    return header.loadFD(_fd, static_cast<int>(position - 16));
}

// Reads the chunk that ends at the position if it has the wanted type, then moves to its start, so
// that a following addChunk overwrites it. From position 1132 the end header is read at 1116; with
// a 100-byte payload the start is 1132 - 32 - 100 = 1000 and the payload lies at 1016.
bool FDChunkWriter::prevChunk(unsigned int type)
{
    const std::uint32_t position = _offset;
    ChunkEndHeader header;
    if (!_loadEndHeaderBefore(position, header))
        return false;
    if (header.type() != type) {
        _seekTo(position, "FDCW_PC_SEEK1");
        return false;
    }
    const std::int64_t start = std::int64_t(position) - 32 - header.size();
    if (start < 0)
        QV_THROW(IOFileException, s_fdChunkWriterLogger, SOFTWARE, QStringLiteral("FDCW_PC_READ"),
                 QStringLiteral("Could not read previous chunk data: the chunk would start before the "
                                "beginning of the file, file may be corrupted."),
                 QString());
    if (::lseek(_fd, static_cast<off_t>(start + 16), SEEK_SET) == static_cast<off_t>(-1))
        QV_THROW(IOFileException, s_fdChunkWriterLogger, SYSCALL, QStringLiteral("FDCW_PC_SEEK2"),
                 QStringLiteral("Could not read previous chunk data: ") + fdChunkWriterSystemError(), QString());
    _readPayload(start + 16, header.size(), "FDCW_PC_READ", "Could not read previous chunk data: ");
    _offset = static_cast<std::uint32_t>(start);
    return true;
}

// Steps back over a chunk of whatever type using its end header alone; the payload read last stays
// in _data.
bool FDChunkWriter::seekPrev()
{
    const std::uint32_t position = _offset;
    ChunkEndHeader header;
    if (!_loadEndHeaderBefore(position, header))
        return false;
    const std::int64_t start = std::int64_t(position) - 32 - header.size();
    if (start < 0)
        QV_THROW(IOFileException, s_fdChunkWriterLogger, SOFTWARE, QStringLiteral("FDCW_SP_BOUND"),
                 QStringLiteral("Cannot step back over the previous chunk, file may be corrupted."), QString());
    // The file's first chunk is not stepped over: the position stays at its end and false stops
    // the caller's walk. prevChunk has no such limit.
    if (start == 0)
        return false;
    _offset = static_cast<std::uint32_t>(start);
    return true;
}

bool FDChunkWriter::seek(unsigned int position)
{
    if (::lseek(_fd, static_cast<off_t>(position), SEEK_SET) == static_cast<off_t>(-1))
        return false;
    _offset = position;
    return true;
}

bool FDChunkWriter::seekEnd()
{
    const off_t end = ::lseek(_fd, 0, SEEK_END);
    // A file above the limit is refused, and _offset keeps its old value.
    if (end == static_cast<off_t>(-1) || end > kMaxFileSize)
        return false;
    _offset = static_cast<std::uint32_t>(end);
    return true;
}

void FDChunkWriter::truncateFile()
{
    // After addChunk, _offset is the end of the new chunk, so only what lies behind it goes.
    // Straight after prevChunk, the chunk just read would go too.
    if (::ftruncate(_fd, static_cast<off_t>(_offset)) != 0)
        QV_THROW(IOFileException, s_fdChunkWriterLogger, SYSCALL, QStringLiteral("FDCW_TRUNC"),
                 tr("Error while removing old index chunk:") + fdChunkWriterSystemError(), QString());
}

void FDChunkWriter::dumpDebug() const
{
    std::printf("------------------ FDChunkWriter %p\n", static_cast<const void*>(this));
    std::printf("size = %u\n", _size);
    std::printf("offset = %u\n", _offset);
    std::printf("fd = %u", static_cast<unsigned int>(_fd));
    std::fflush(stdout);
}

} // namespace qv
