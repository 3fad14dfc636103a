#ifndef QV_IMAGEWRITER_H
#define QV_IMAGEWRITER_H

#include <libmoviestore/chunkinfo.h>
#include <libmoviestore/compressiontype.h>
#include <libmoviestore/dataiocommon.h>
#include <libmoviestore/filewriter.h>
#include <libmoviestore/frametimer.h>

#include <boost/optional.hpp>

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace qv {

class QvPalette;

// Writes a movie file: FRAME chunks as frames are added (raw or compressed), then at
// close the fibre centres, frame times, laser powers and the INFO chunk (index and
// attributes). A movie is readable only once closed. Not thread-safe.
class ImageWriter
{
public:
    ImageWriter();
    // Closes an open movie. A failure cannot be thrown from here: it is logged at error level
    // ("IW_DESTROY"), and the file is left without INFO chunk. Callers that care call close().
    ~ImageWriter();
    ImageWriter(const ImageWriter&) = delete;
    ImageWriter& operator=(const ImageWriter&) = delete;

    // Creates (or empties) fileName; a movie still open is closed first.
    void create(const QString& fileName, bool autotime);
    void setCompression(CompressionType::e c);
    // Appends the trailing chunks and the INFO chunk and closes the file. On failure the
    // file is cut back to its frames and stays open, so close can be called again; an edit
    // begun by modify is undone instead (see modify).
    void close();
    bool isOpen() const { return _writer.openned(); }
    AttributeChunk& attributeChunk() { return _info; }
    const AttributeChunk& attributeChunk() const { return _info; }
    void dumpDebug() const;

    // Editing a closed movie in place. Frame data never moves: only the trailing chunks and
    // the INFO chunk are rewritten, or one FRAME payload overwritten.
    //
    // Reopens fileName ("endian" must be 2): its fibre centres, frame times, laser powers and
    // header are loaded, the trailing chunks cut off, and new frames go after the kept ones;
    // close writes a new tail, and until then the file has no INFO chunk. Frames added later
    // use the movie's own compression. A refused or failed reopening leaves the file as it was
    // (a file created by the attempt is removed) and the writer closed. A chunk that fails to be
    // written later in the edit (a frame, or the new tail at close) undoes the edit: the file is
    // cut back and the old tail appended again, so the movie is byte for byte what modify found
    // (frames replaced in place excepted), and the writer is closed. Allocation failures of the
    // writer are "IW_NOMEM".
    void modify(const QString& fileName);
    // Overwrites stored frame nFrame with the first (stored length) bytes of data, which must
    // hold that many; refused for compressed movies. The index does not change and later frames
    // are still appended at the end. The untimed form stamps the current time when autotime is
    // on and the movie holds a time for that frame; the timed form needs one.
    void replaceFrame(const void* data, unsigned nFrame, float laserPower);
    void replaceFrame(const void* data, unsigned nFrame, timeval timing, float laserPower);
    // Rotates the index (and the laser powers) so that firstFrame comes first among the first
    // circularSize frames (circularSize below the frame count); nothing for firstFrame 0.
    void organizeIndex(unsigned firstFrame, unsigned circularSize);
    // Rotates every frame (and the laser powers) so that frame num comes first.
    void setFirstFrame(unsigned num);
    // Replaces the header of the closed movie fileName by newAc, keeping its index; the writer
    // stays closed. The edit holds the movie's edit lock, saves the old INFO chunk beside the
    // movie before it cuts it, and syncs the movie before that record goes (editrecord.h): a
    // kill at any step leaves the old header or the new one, put back at the next open or edit.
    // What interrupted edits left is put back first. When the new INFO chunk cannot be written
    // the old one is put back. Another program's edit is waited for at most 10 s
    // ("IW_MA_BUSY").
    void modifyAttribute(const QString& fileName, const AttributeChunk& newAc);
    // The same with the header as the file holds it under the lock, which `edit` changes; false,
    // the file left as it was, when `edit` returns false. `edit` must not open the movie.
    bool modifyAttribute(const QString& fileName, const std::function<bool(AttributeChunk&)>& edit);

    // Frame adding. laserPower is a fraction of full power, or -1 for none. The forms
    // without a size take width x height x bytes per pixel from the attributes.
    void addFrame(const void* data, float laserPower);
    void addFrame(const void* data, int size, float laserPower);
    void addFrame(const void* data, timeval timing, float laserPower);
    void addFrame(const void* data, int size, timeval timing, float laserPower);
    void addFrameAtEnd(const void* data, int size, float laserPower);
    void addFrameAtEnd(const void* data, int size, timeval timing, float laserPower);
    void addFrame(const void* data, boost::optional<unsigned> size, boost::optional<timeval> timing,
                  boost::optional<float> laserPower);

    // Header attributes.
    void attribute(const QString& name, int v) { _info.set(name, v); }
    void attribute(const QString& name, float v) { _info.set(name, v); }
    void attribute(const QString& name, const QString& v) { _info.set(name, v); }
    void setPlugAttribute(const QString& name, int v);
    void setPlugAttribute(const QString& name, float v);
    void setPlugAttribute(const QString& name, const QString& v);
    void removeAttribute(const QString& name) { _info.erase(name); }
    void width(int w) { _info.set(QStringLiteral("width"), w); }
    void height(int h) { _info.set(QStringLiteral("height"), h); }
    void frameDelay(int d) { _info.set(QStringLiteral("framedelay"), d); }
    void dimension(int n) { _info.set(QStringLiteral("datadimension"), n); }
    void indexed(bool i) { _info.set(QStringLiteral("indexed"), i ? 1 : 0); }
    // Sets "pixtype" and "pixbits"; an unknown type throws after setting "pixtype".
    void pixType(QVImagePixelType t);
    void setComment(const QString& text);
    void setSpecificComment(const QString& text);
    int pixBytes() const;
    QString getComment() const;

    // Fibre centres (x, y pairs in raster coordinates) saved at close, and the bundle box.
    void addRasterFiberContinuousIndexes(const std::vector<float>& centres) { _fibercenters = centres; }
    void addBundleBoundingBoxCoords(float min_x, float min_y, float max_x, float max_y);

    // Stores pal's keys in the header, overwriting those already there.
    void setPalette(const QvPalette& pal);

private:
    std::int32_t _addOrReplaceChunk(unsigned type, const void* data, unsigned size);
    std::int32_t _addChunkAtEnd(unsigned type, const void* data, unsigned size);
    bool _computedFrameSize(int& size) const;
    void _recordFrame(const timeval* timing, float laserPower);
    void _writeTail();
    void _saveFiberCenters();
    void _loadFiberCenters(const void* payload, int size);
    void _saveLaserPower();
    void _loadLaserPower(const unsigned char* payload, int size);
    void _loadTail();
    void _replaceFrame(const void* data, unsigned nFrame, const char* findCode, const char* boundCode, bool timed);
    void _setReplacedPower(unsigned nFrame, float laserPower);
    bool _restoreInfo(std::uint32_t position, const QByteArray& payload);
    void _keepTailChunk(unsigned type);
    void _forgetEdit();
    void _undoEdit() noexcept;
    [[noreturn]] void _editError(const char* code, const char* message);
    void _checkRoomToRewrite(std::int64_t size, std::int64_t end, std::int64_t beside = 0);
    QString _lockForEdit();
    [[noreturn]] void _unrepairedError(const QString& why);
    // Closes the file without writing anything more.
    void _abandon() noexcept;
    static timeval _now();

    ChunkInfo _info;
    FileWriter _writer;
    FrameTimer _ftimer;
    bool _autotime = true;
    std::vector<float> _laserPower;
    std::vector<float> _fibercenters;
    CompressionType::e _compression = CompressionType::None;
    std::vector<char> _tmpData;
    std::uint32_t _frameSize = 0;
    QString _fileName;

    // The tail that modify cut off (in file order) and where it started; -1 outside an edit.
    struct TailChunk
    {
        unsigned type;
        std::vector<char> payload;
    };
    std::vector<TailChunk> _cutTail;
    std::int32_t _cutTailStart = -1;

    friend struct ImageWriterTestAccess;
    friend class WriterOutputGuard;
};

} // namespace qv

#endif
