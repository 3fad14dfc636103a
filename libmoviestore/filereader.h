#ifndef QV_FILEREADER_H
#define QV_FILEREADER_H

#include <QString>
#include <memory>

namespace qv {

class ChunkReader;

// Opens a movie file read-only and owns the chunk reader that walks it.
class FileReader
{
public:
    FileReader();
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Opens path read-only, closing any file open before; failures throw.
    void openFile(const QString& path);
    void closeFile();
    bool openned() const;
    // The open file's descriptor, -1 without one; owned by the reader.
    int descriptor() const;
    // Whether path names the file open here (same device and inode): false without an open
    // file, and once that file was removed or another one was saved under the name.
    bool isOpenAt(const QString& path) const;

    // Without an open file the steps and positioning calls return false and chunkSize 0.
    bool seek(int position);
    bool rewind();
    bool seekEnd();
    bool nextChunk(unsigned int type);
    bool prevChunk(unsigned int type);
    const void* data() const;
    int chunkSize() const;

private:
    std::unique_ptr<ChunkReader> _reader;
};

} // namespace qv

#endif
