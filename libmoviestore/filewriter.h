#ifndef QV_FILEWRITER_H
#define QV_FILEWRITER_H

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace qv {

class ChunkWriter;

enum FileWriterMode
{
    FW_CREATE = 0, // a new empty file, or an existing one emptied
    FW_APPEND = 1  // an existing file kept as it is (created empty when missing)
};

// Opens a movie file for writing (permission bits 0600) and owns its chunk writer.
class FileWriter
{
public:
    FileWriter();
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    void openFile(const QString& path, FileWriterMode mode);
    // Closes the descriptor; a failed close throws, the writer is closed all the same.
    void closeFile();
    bool openned() const;
    // The open file's descriptor, -1 without one; owned by the writer.
    int descriptor() const { return openned() ? _fd : -1; }
    // Syncs what was written to the disk; failures throw.
    void sync();

    // Without an open file addChunk throws "FDCW_AC_BADFD"; the other operations return
    // false, null or 0.
    std::int32_t addChunk(unsigned int type, const void* data, unsigned int length);
    void truncate();
    bool nextChunk(unsigned int type);
    bool prevChunk(unsigned int type);
    bool seek(unsigned int position);
    bool seekEnd();
    bool seekPrev();
    std::int32_t tell() const;
    const void* data() const;
    std::int32_t chunkSize() const;
    void dumpDebug() const;

private:
    std::unique_ptr<ChunkWriter> _writer;
    int _fd = -1;
};

} // namespace qv

#endif
