/*
 * Opens or creates a file for reading and writing and passes the chunk calls to the FDChunkWriter
 * it owns. That writer owns the descriptor; _fd is a copy of the number, which sync() and
 * descriptor() use only while openned() holds. Both modes start at position 0, so a caller adding
 * to an existing movie calls seekEnd() first, and one that needs the data on the disk calls sync()
 * before closeFile().
 */
#include <libmoviestore/filewriter.h>

#include <libmoviestore/fdchunkwriter.h>

#include <libbasics/baseexception.h>
#include <libjournal/logthrow.h>

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

const Logger* const s_fileWriterLogger = Logger::logger("dataio.filewriter");

QString fileWriterSystemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// The cast holds because openFile, the only place that fills _writer, puts an FDChunkWriter there.
FDChunkWriter* fdWriter(const std::unique_ptr<ChunkWriter>& w) { return static_cast<FDChunkWriter*>(w.get()); }

} // namespace

FileWriter::FileWriter() = default;

FileWriter::~FileWriter() = default;

void FileWriter::openFile(const QString& path, FileWriterMode mode)
{
    const QByteArray localPath = QFile::encodeName(path);
    // Closes a file opened before without reporting a failed close; only closeFile() reports one.
    _writer.reset();
    // Both modes need O_RDWR, because nextChunk and prevChunk read through the descriptor that
    // addChunk writes to.
    const int flags = mode == FW_CREATE ? (O_RDWR | O_CREAT | O_TRUNC) : (O_RDWR | O_CREAT);
    // A new movie gets the mode the umask gives; an existing one keeps its own.
    const int fd = ::open(localPath.constData(), flags | O_CLOEXEC, 0666);
    if (fd == -1)
        QV_THROW(IOFileException, s_fileWriterLogger, SYSCALL,
                 mode == FW_CREATE ? QStringLiteral("FW_OF_OPEN") : QStringLiteral("FW_OF_OPEN2"),
                 QStringLiteral("File ") + path + QStringLiteral(" : ") + fileWriterSystemError(), QString());
    _fd = fd;
    _writer.reset(new FDChunkWriter);
    _writer->fileDes(fd);
}

void FileWriter::closeFile()
{
    if (!_writer)
        return;
    // Taken out first, so that _writer is empty even when the close throws and a second
    // closeFile() does nothing.
    std::unique_ptr<ChunkWriter> writer = std::move(_writer);
    writer->closeFile();
}

bool FileWriter::openned() const { return _writer && _writer->openned(); }

void FileWriter::sync()
{
    if (openned() && ::fsync(_fd) != 0)
        QV_THROW(IOFileException, s_fileWriterLogger, SYSCALL, QStringLiteral("FW_SYNC"),
                 QStringLiteral("Could not write the file to the disk: ") + fileWriterSystemError(), QString());
}

std::int32_t FileWriter::addChunk(unsigned int type, const void* data, unsigned int length)
{
    if (!_writer) {
        // A writer without a descriptor throws FDCW_AC_BADFD, which gives a missing file the same
        // error as a closed one.
        FDChunkWriter closed;
        return closed.addChunk(type, data, length);
    }
    return _writer->addChunk(type, data, length);
}

void FileWriter::truncate()
{
    if (_writer)
        fdWriter(_writer)->truncateFile();
}

bool FileWriter::nextChunk(unsigned int type) { return _writer && _writer->nextChunk(type); }

bool FileWriter::prevChunk(unsigned int type) { return _writer && _writer->prevChunk(type); }

bool FileWriter::seek(unsigned int position) { return _writer && _writer->seek(position); }

bool FileWriter::seekEnd() { return _writer && _writer->seekEnd(); }

bool FileWriter::seekPrev() { return _writer && _writer->seekPrev(); }

std::int32_t FileWriter::tell() const { return _writer ? _writer->tell() : 0; }

const void* FileWriter::data() const { return _writer ? _writer->data() : nullptr; }

std::int32_t FileWriter::chunkSize() const { return _writer ? _writer->chunkSize() : 0; }

void FileWriter::dumpDebug() const
{
    if (_writer)
        _writer->dumpDebug();
    else
        std::printf("writer = %p\n", static_cast<const void*>(nullptr));
    std::printf("fd = %u\n", static_cast<unsigned int>(_fd));
    std::fflush(stdout);
}

} // namespace qv
