#ifndef QV_CHUNKHEADER_H
#define QV_CHUNKHEADER_H

#include <cstdint>

// Chunk types of a movie file. Numbers 0, 1, 3 and 4 are reserved and never written.
enum QVImageChunkType : int
{
    QV_CT_HEADER = 0,
    QV_CT_PALETTE = 1,
    QV_CT_FRAME = 2,
    QV_CT_THUMBNAIL = 3,
    QV_CT_INDEX = 4,
    QV_CT_INFO = 5,
    QV_CT_FIBERCENTER = 6,
    QV_CT_FRAMETIMER = 7,
    QV_CT_LASERPOWER = 8
};

namespace qv {

// A 16-byte chunk header: 6-byte magic, type and payload size as big-endian
// unsigned 32-bit values, 2-byte trailer. Reads and writes move the descriptor's
// shared file position.
class ChunkHeaderBase
{
public:
    static const int headerLength = 16;

    ChunkHeaderBase() = default;
    ChunkHeaderBase(unsigned int type, unsigned int size) : _type(type), _size(size) {}
    virtual ~ChunkHeaderBase();

    unsigned int type() const { return _type; }
    unsigned int size() const { return _size; }
    void type(unsigned int t) { _type = t; }
    void size(unsigned int s) { _size = s; }

    // Reads a header at the current position; false only at the end of the file.
    bool loadFD(int fd);
    // Reads a header at offset; false when offset is negative or at the end of the file.
    bool loadFD(int fd, int offset);
    // Writes the header at the current position; failures throw.
    bool writeFD(int fd);

protected:
    // The 16-character template of the header kind.
    virtual const char* _header() const = 0;

private:
    std::uint32_t _type = 0;
    std::uint32_t _size = 0;
};

class ChunkStartHeader : public ChunkHeaderBase
{
public:
    using ChunkHeaderBase::ChunkHeaderBase;

protected:
    const char* _header() const override { return _headerStr; }

private:
    static const char* const _headerStr;
};

class ChunkEndHeader : public ChunkHeaderBase
{
public:
    using ChunkHeaderBase::ChunkHeaderBase;

protected:
    const char* _header() const override { return _headerStr; }

private:
    static const char* const _headerStr;
};

} // namespace qv

#endif
