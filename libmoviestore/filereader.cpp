/*
 * Opens a regular file read-only and hands its descriptor to an MMapChunkReader, to which the
 * positioning, stepping and data calls are passed on. _reader is the only state: it is null before
 * openFile, after closeFile and after a failed openFile. The calls then answer false, 0 or -1,
 * except data(), which throws.
 */
#include <libmoviestore/filereader.h>

#include <libmoviestore/mmapchunkreader.h>

#include <libbasics/baseexception.h>
#include <libjournal/logthrow.h>

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

const Logger* const s_fileReaderLogger = Logger::logger("dataio.filereader");

QString fileReaderSystemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

} // namespace

FileReader::FileReader() = default;

FileReader::~FileReader() = default;

void FileReader::openFile(const QString& path)
{
    const QByteArray localPath = QFile::encodeName(path);
    // The old file goes first, so a failure below leaves nothing open rather than the previous
    // movie.
    _reader.reset();
    struct stat st;
    if (::stat(localPath.constData(), &st) != 0)
        QV_THROW(IOFileException, s_fileReaderLogger, FILESYSTEM, QStringLiteral("FR_OF_STAT"),
                 QStringLiteral("File ") + path + QStringLiteral(" : ") + fileReaderSystemError(), QString());
    // Tested before the open, because opening a FIFO for reading would wait for a writer.
    if (!S_ISREG(st.st_mode))
        QV_THROW(IOFileException, s_fileReaderLogger, FILESYSTEM, QStringLiteral("FR_OF_REGFILE"),
                 path + QStringLiteral(" is not a regular file."), QString());
    const int fd = ::open(localPath.constData(), O_RDONLY | O_CLOEXEC);
    if (fd == -1)
        QV_THROW(IOFileException, s_fileReaderLogger, FILESYSTEM, QStringLiteral("FR_OF_OPEN"),
                 QStringLiteral("File ") + path + QStringLiteral(" : ") + fileReaderSystemError(), QString());
    _reader.reset(new MMapChunkReader);
    _reader->fileDes(fd);
}

void FileReader::closeFile()
{
    if (!_reader)
        return;
    _reader->closeFile();
    _reader.reset();
}

bool FileReader::openned() const { return _reader && _reader->openned(); }

int FileReader::descriptor() const { return openned() ? _reader->descriptor() : -1; }

// Compares the file held with the one the name leads to now. A program that saves by renaming a
// new file over the path gives it another inode: the answer turns false while the old contents
// stay readable through the descriptor. It is false too when either stat call fails.
bool FileReader::isOpenAt(const QString& path) const
{
    if (!openned() || path.isEmpty())
        return false;
    struct stat held;
    struct stat named;
    return ::fstat(_reader->descriptor(), &held) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool FileReader::seek(int position) { return _reader && _reader->seek(position); }

bool FileReader::rewind() { return _reader && _reader->rewind(); }

bool FileReader::seekEnd() { return _reader && _reader->seekEnd(); }

bool FileReader::nextChunk(unsigned int type) { return _reader && _reader->nextChunk(type); }

bool FileReader::prevChunk(unsigned int type) { return _reader && _reader->prevChunk(type); }

const void* FileReader::data() const
{
    if (!_reader)
        QV_THROW(IOFileException, s_fileReaderLogger, FILESYSTEM, QStringLiteral("MM_D_NODATA"),
                 QStringLiteral("No data availlable."), QString());
    return _reader->data();
}

int FileReader::chunkSize() const { return _reader ? _reader->size() : 0; }

} // namespace qv
