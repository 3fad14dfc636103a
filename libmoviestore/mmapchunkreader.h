#ifndef QV_MMAPCHUNKREADER_H
#define QV_MMAPCHUNKREADER_H

#include <libmoviestore/chunkreader.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qv {

// The chunk reader of movie files. Every chunk is checked against the file's size before
// its payload is read, so a damaged file gives an exception, never a read past the end of
// the file. Payloads are read into one page-aligned buffer reused from chunk to chunk (it
// only grows), not mapped: a frame then costs one copy and no page fault per page, and the
// reader holds the largest payload read so far. A buffer of a frame's size or more that a
// reader lets go (on closing, or when it grows) waits in a small process-wide pool for the next
// reader needing that size, so a new reader's first frame costs no page faults either; a
// buffer belongs to one reader at a time.
class MMapChunkReader : public ChunkReader
{
public:
    MMapChunkReader();
    ~MMapChunkReader() override;

    const void* data() const override;
    bool nextChunk(unsigned int type) override;
    bool prevChunk(unsigned int type) override;
    int size() const override { return _chunkSize; }
    bool rewind() override;
    bool seekEnd() override;
    bool seek(int position) override;
    void closeFile() override;

private:
    struct FreeDeleter
    {
        void operator()(char* p) const;
    };

    // Forgets the current payload; the buffer stays for the next one.
    void _unmapData();
    // Hands the buffer to the pool.
    void _releaseBuffer();
    void _readPayload(std::int64_t payloadStart, std::uint32_t size, const char* code);

    std::int32_t _chunkSize;
    std::int32_t _offset;
    bool _hasData = false;
    std::unique_ptr<char, FreeDeleter> _buffer;
    std::size_t _capacity = 0;
};

} // namespace qv

#endif
