#ifndef QV_FDCHUNKWRITER_H
#define QV_FDCHUNKWRITER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv {

class ChunkEndHeader;

// Writing side of the chunk container: appends or overwrites chunks at a position,
// steps backwards over the chunks at the end of the file and reads their payloads.
class ChunkWriter
{
public:
    ChunkWriter() = default;
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;
    virtual ~ChunkWriter();

    virtual void fileDes(int fd) = 0;
    // Writes a chunk at the position; returns where it was written and moves past it.
    virtual std::int32_t addChunk(unsigned int type, const void* data, std::size_t length) = 0;
    virtual void closeFile() = 0;
    virtual bool nextChunk(unsigned int type) = 0;
    virtual bool prevChunk(unsigned int type) = 0;
    virtual bool openned() const = 0;
    virtual bool seek(unsigned int position) = 0;
    virtual bool seekEnd() = 0;
    virtual bool seekPrev() = 0;
    virtual std::int32_t tell() = 0;
    // The payload read by the last step; valid until the next step.
    virtual const void* data() const = 0;
    virtual std::int32_t chunkSize() const = 0;
    virtual void dumpDebug() const = 0;
};

// Chunk writer on a POSIX descriptor. Movie files stay below 2 GiB: a chunk that
// would end past 2^31 - 1 bytes is refused before anything is written.
class FDChunkWriter : public ChunkWriter
{
public:
    FDChunkWriter() = default;
    ~FDChunkWriter() override;

    void fileDes(int fd) override { _fd = fd; }
    std::int32_t addChunk(unsigned int type, const void* data, std::size_t length) override;
    // Closes the descriptor; a failed close throws.
    void closeFile() override;
    bool nextChunk(unsigned int type) override;
    bool prevChunk(unsigned int type) override;
    bool openned() const override { return _fd != -1; }
    bool seek(unsigned int position) override;
    bool seekEnd() override;
    bool seekPrev() override;
    std::int32_t tell() override { return static_cast<std::int32_t>(_offset); }
    const void* data() const override { return _data.empty() ? nullptr : _data.data(); }
    std::int32_t chunkSize() const override { return static_cast<std::int32_t>(_size); }
    void dumpDebug() const override;

    // Cuts the file at the position.
    void truncateFile();

private:
    void _seekTo(std::uint32_t position, const char* code);
    bool _loadEndHeaderBefore(std::uint32_t position, ChunkEndHeader& header);
    void _readPayload(std::int64_t start, std::uint32_t size, const char* code, const char* message);

    int _fd = -1;
    std::vector<char> _data; // grows only
    std::uint32_t _size = 0;
    std::uint32_t _offset = 0;
};

} // namespace qv

#endif
