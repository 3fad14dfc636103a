/*
 * Turns a chunk's type and payload size into the 16 bytes that frame its payload, and reads them
 * back. A derived class supplies a 16-character template; writeFD stamps both numbers over its
 * blanks, and loadFD checks the characters around them before it takes the numbers. The end of the
 * file and a negative offset are reported as false, while system errors and damaged headers leave
 * as IOFileException.
 */
#include <libmoviestore/chunkheader.h>

#include <libbasics/baseexception.h>
#include <libjournal/logthrow.h>

#include <QString>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace qv {

namespace {

const Logger* const s_chunkHeaderLogger = Logger::logger("dataio.chunkheader");

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// The system's text for a failed call; a short transfer sets no error number.
QString transferError(ssize_t result)
{
    return result < 0 ? systemError() : QStringLiteral("unexpected end of file, file may be corrupted.");
}

void putBigEndian(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

std::uint32_t getBigEndian(const unsigned char* p)
{
    // Each byte is widened to unsigned 32 bits first; promoted to int, a byte of 0x80 or more
    // would be shifted into the sign bit.
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

} // namespace

// The eight blanks are bytes 6 to 13, where type and size go, so both templates must stay exactly
// 16 characters long.
const char* const ChunkStartHeader::_headerStr = "\n<CSTA        >\n";
const char* const ChunkEndHeader::_headerStr = "\n<CEND        >\n";

ChunkHeaderBase::~ChunkHeaderBase() = default;

bool ChunkHeaderBase::writeFD(int fd)
{
    unsigned char buffer[headerLength];
    std::memcpy(buffer, _header(), headerLength);
    putBigEndian(buffer + 6, _type);
    putBigEndian(buffer + 10, _size);
    // The write after a short one tells why (a full disk, a size limit).
    ssize_t done = 0;
    ssize_t written = 0;
    // write may take fewer bytes than offered: if 10 of 16 went out, the next call offers the last
    // 6.
    while (done < ssize_t(headerLength)) {
        written = ::write(fd, buffer + done, std::size_t(headerLength - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        done += written;
    }
    if (done != ssize_t(headerLength))
        QV_THROW(IOFileException, s_chunkHeaderLogger, SYSCALL, QStringLiteral("CHB_WFD_WRITE"),
                 QStringLiteral("Could not write chunk start header: ") +
                     (written < 0 ? systemError() : QStringLiteral("short write.")),
                 QString());
    return true;
}

bool ChunkHeaderBase::loadFD(int fd)
{
    unsigned char buffer[headerLength];
    ssize_t got;
    do {
        got = ::read(fd, buffer, headerLength);
    } while (got < 0 && errno == EINTR);
    // No byte at all is the ordinary end of the chunks; 1 to 15 bytes are a cut header and throw.
    if (got == 0)
        return false;
    if (got != headerLength)
        QV_THROW(IOFileException, s_chunkHeaderLogger, SYSCALL, QStringLiteral("CHB_LDF_READ"),
                 QStringLiteral("Could not read chunk header data: ") + transferError(got), QString());
    const char* expected = _header();
    if (std::memcmp(buffer, expected, 6) != 0 || std::memcmp(buffer + 14, expected + 14, 2) != 0)
        QV_THROW(IOFileException, s_chunkHeaderLogger, SOFTWARE, QStringLiteral("CHB_LFD_PARSE"),
                 QStringLiteral("Cannot read chunk header, file may be corrupted."), QString());
    // Assigned only after the marks agreed, so a failed load keeps the former values.
    _type = getBigEndian(buffer + 6);
    _size = getBigEndian(buffer + 10);
    return true;
}

bool ChunkHeaderBase::loadFD(int fd, int offset)
{
    if (offset < 0)
        return false;
    if (::lseek(fd, offset, SEEK_SET) == static_cast<off_t>(-1))
        QV_THROW(IOFileException, s_chunkHeaderLogger, SYSCALL, QStringLiteral("CHB_LFD_SEEK"),
                 QStringLiteral("Could not seek data: ") + systemError(), QString());
    // Seeking past the end succeeds, so such an offset shows up here, as a read of zero bytes.
    return loadFD(fd);
}

} // namespace qv
