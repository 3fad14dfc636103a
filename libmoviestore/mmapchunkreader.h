#ifndef QV_MMAPCHUNKREADER_H
#define QV_MMAPCHUNKREADER_H

#include <libmoviestore/chunkreader.h>

#include <cstddef>
#include <cstdint>

namespace qv {

// Chunk reader that maps one payload at a time, read-only and private. Every chunk is
// checked against the file's size before it is mapped, so a damaged file gives an
// exception, never a fault on a page past the end of the file.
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
    void _unmapData();
    void _mapPayload(std::int64_t payloadStart, std::uint32_t size, const char* code);

    std::int32_t _chunkSize;
    void* _data;
    std::int32_t _offset;
    std::uint32_t _pageoffset = 0;
    std::size_t _maplen = 0;
    std::uint32_t _pagestart = 0;
};

} // namespace qv

#endif
