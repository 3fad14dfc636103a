#ifndef QV_CHUNKREADER_H
#define QV_CHUNKREADER_H

namespace qv {

// Reading side of the chunk container: walks the chunks of an open file forwards
// and backwards and hands out one payload at a time.
class ChunkReader
{
public:
    ChunkReader() = default;
    ChunkReader(const ChunkReader&) = delete;
    ChunkReader& operator=(const ChunkReader&) = delete;
    virtual ~ChunkReader();

    virtual void fileDes(int fd) { _fd = fd; }
    // The payload of the chunk last stepped onto; valid until the next step or positioning call.
    virtual const void* data() const = 0;
    virtual bool nextChunk(unsigned int type) = 0;
    virtual bool prevChunk(unsigned int type) = 0;
    virtual bool canSeek() const { return _canSeek; }
    virtual int size() const = 0;
    virtual bool rewind() = 0;
    virtual bool seekEnd() = 0;
    virtual bool seek(int position) = 0;
    virtual void closeFile() = 0;

    bool openned() const { return _fd != -1; }
    // The open file's descriptor, -1 without one; owned by the reader.
    int descriptor() const { return _fd; }

protected:
    int _fd = -1;
    bool _canSeek = false;
};

} // namespace qv

#endif
