#include <libmoviestore/mmapchunkreader.h>

#include <libmoviestore/chunkheader.h>

#include <libbasics/baseexception.h>
#include <libjournal/logthrow.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qv {

namespace {

const Logger* const s_mmapChunkReaderLogger = Logger::logger("dataio.mmapchunkreader");

QString mmapChunkReaderSystemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

[[noreturn]] void throwCorrupted(const char* code)
{
    QV_THROW(IOFileException, s_mmapChunkReaderLogger, SOFTWARE, QString::fromLatin1(code),
             QStringLiteral("Could not read data: the chunk does not lie inside the file, file may be corrupted."),
             QString());
}

std::int64_t pageSize()
{
    static const std::int64_t size = ::sysconf(_SC_PAGESIZE);
    return size;
}

// Page-aligned payload buffers let go by readers, for the next readers of the same sizes: a
// fresh buffer costs a page fault per page at its first payload, which every thumbnail and
// player start would pay. Only buffers of whole-frame sizes are kept, a few, the oldest
// dropped first. Never destroyed: readers may close during the process's exit.
class BufferPool
{
public:
    static BufferPool& instance()
    {
        static BufferPool* pool = new BufferPool;
        return *pool;
    }

    // A kept buffer of exactly `capacity` bytes, now the caller's, or null.
    char* take(std::size_t capacity)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        for (auto it = _kept.end(); it != _kept.begin();) {
            --it;
            if (it->first == capacity) {
                char* p = it->second;
                _bytes -= capacity;
                _kept.erase(it);
                return p;
            }
        }
        return nullptr;
    }

    // Keeps the buffer, which nobody uses any more, or frees it.
    void give(char* p, std::size_t capacity)
    {
        if (!p)
            return;
        if (capacity < kSmallest || capacity > kMaxBytes) {
            std::free(p);
            return;
        }
        std::vector<char*> dropped;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _kept.emplace_back(capacity, p);
            _bytes += capacity;
            while (_kept.size() > kKept || _bytes > kMaxBytes) {
                dropped.push_back(_kept.front().second);
                _bytes -= _kept.front().first;
                _kept.erase(_kept.begin());
            }
        }
        for (char* d : dropped)
            std::free(d);
    }

private:
    static constexpr std::size_t kKept = 4;
    // Smaller buffers (headers, attributes) are cheap to allocate.
    static constexpr std::size_t kSmallest = std::size_t(1) << 17;
    static constexpr std::size_t kMaxBytes = std::size_t(64) << 20;

    std::mutex _mutex;
    std::vector<std::pair<std::size_t, char*>> _kept; // oldest first
    std::size_t _bytes = 0;
};

} // namespace

MMapChunkReader::MMapChunkReader() : _chunkSize(0), _offset(0) {}

MMapChunkReader::~MMapChunkReader()
{
    if (_fd != -1)
        ::close(_fd);
    _fd = -1;
    _releaseBuffer();
}

void MMapChunkReader::_releaseBuffer()
{
    BufferPool::instance().give(_buffer.release(), _capacity);
    _capacity = 0;
}

void MMapChunkReader::FreeDeleter::operator()(char* p) const { std::free(p); }

void MMapChunkReader::_unmapData()
{
    _hasData = false;
    _chunkSize = 0;
}

// Reads the payload [payloadStart, payloadStart + size), which the caller has checked to
// lie inside the file.
void MMapChunkReader::_readPayload(std::int64_t payloadStart, std::uint32_t size, const char* code)
{
    if (size > _capacity || !_buffer) {
        const std::size_t page = static_cast<std::size_t>(pageSize());
        // Whole pages, at least one, so an empty payload still has an address.
        const std::size_t capacity = (std::max<std::size_t>(size, 1) + page - 1) / page * page;
        _unmapData();
        _releaseBuffer();
        void* memory = BufferPool::instance().take(capacity);
        if (!memory && ::posix_memalign(&memory, page, capacity) != 0)
            QV_THROW(IOFileException, s_mmapChunkReaderLogger, SOFTWARE, QStringLiteral("MM_NOMEM"),
                     QStringLiteral("Could not read data: not enough memory for a chunk of %1 bytes.").arg(size),
                     QString());
        _buffer.reset(static_cast<char*>(memory));
        _capacity = capacity;
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(_fd, _buffer.get() + done, size - done, static_cast<off_t>(payloadStart + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            QV_THROW(IOFileException, s_mmapChunkReaderLogger, SYSCALL, QString::fromLatin1(code),
                     QStringLiteral("Could not read data: ") + mmapChunkReaderSystemError(), QString());
        if (got == 0) // the file was cut since its size was checked
            throwCorrupted(code);
        done += std::size_t(got);
    }
    _chunkSize = static_cast<std::int32_t>(size);
    _hasData = true;
}

bool MMapChunkReader::nextChunk(unsigned int type)
{
    const std::int32_t position = _offset;
    _unmapData();
    ChunkStartHeader header;
    if (!header.loadFD(_fd, position) || header.type() != type)
        return false;
    struct stat st;
    if (::fstat(_fd, &st) != 0)
        QV_THROW(IOFileException, s_mmapChunkReaderLogger, SYSCALL, QStringLiteral("MM_NC_MMAP"),
                 QStringLiteral("Could not read data: ") + mmapChunkReaderSystemError(), QString());
    const std::int64_t end = std::int64_t(position) + 32 + header.size();
    if (end > st.st_size || end > std::numeric_limits<std::int32_t>::max())
        throwCorrupted("MM_NC_MMAP");
    _readPayload(std::int64_t(position) + 16, header.size(), "MM_NC_MMAP");
    _offset = static_cast<std::int32_t>(end);
    return true;
}

bool MMapChunkReader::prevChunk(unsigned int type)
{
    const std::int32_t position = _offset;
    _unmapData();
    if (position < 16)
        return false;
    ChunkEndHeader header;
    if (!header.loadFD(_fd, position - 16) || header.type() != type)
        return false;
    // The end header was read whole, so position lies inside the file.
    const std::int64_t start = std::int64_t(position) - 32 - header.size();
    if (start < 0)
        throwCorrupted("MM_CR_MMAP");
    _readPayload(start + 16, header.size(), "MM_CR_MMAP");
    _offset = static_cast<std::int32_t>(start);
    return true;
}

const void* MMapChunkReader::data() const
{
    if (!_hasData)
        QV_THROW(IOFileException, s_mmapChunkReaderLogger, FILESYSTEM, QStringLiteral("MM_D_NODATA"),
                 QStringLiteral("No data availlable."), QString());
    return _buffer.get();
}

bool MMapChunkReader::seek(int position)
{
    _unmapData();
    _offset = position;
    return true;
}

bool MMapChunkReader::seekEnd()
{
    _unmapData();
    const off_t end = ::lseek(_fd, 0, SEEK_END);
    if (end == static_cast<off_t>(-1))
        QV_THROW(IOFileException, s_mmapChunkReaderLogger, SYSCALL, QStringLiteral("MM_SE_SEEK"),
                 QStringLiteral("Could not reach end of file: ") + mmapChunkReaderSystemError(), QString());
    // Files of 2 GiB and more are not movies; a negative position makes every step fail.
    _offset = end > std::numeric_limits<std::int32_t>::max() ? -1 : static_cast<std::int32_t>(end);
    return true;
}

bool MMapChunkReader::rewind()
{
    _unmapData();
    if (::lseek(_fd, 0, SEEK_SET) == static_cast<off_t>(-1))
        QV_THROW(IOFileException, s_mmapChunkReaderLogger, SYSCALL, QStringLiteral("MM_R_SEEK"),
                 QStringLiteral("Could not rewind file: ") + mmapChunkReaderSystemError(), QString());
    _offset = 0;
    return true;
}

void MMapChunkReader::closeFile()
{
    _unmapData();
    if (_fd != -1)
        ::close(_fd);
    _fd = -1;
    _offset = 0;
    _releaseBuffer();
}

} // namespace qv
