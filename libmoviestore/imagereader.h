#ifndef QV_IMAGEREADER_H
#define QV_IMAGEREADER_H

#include <libmoviestore/chunkheader.h>
#include <libmoviestore/chunkinfo.h>
#include <libmoviestore/dataiocommon.h>
#include <libmoviestore/filereader.h>
#include <libmoviestore/frametimer.h>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <QString>
#include <cstdint>
#include <vector>

class QImage;

namespace qv {

class IReconstructionService;
class QvPalette;

// Reads a movie file: its header (attributes and chunk index), its frames by index, its
// fibre centres, frame times and laser powers. Frames of per-fibre movies ("vec") are
// turned into display images by a reconstruction service.
//
// Every frame pointer handed out is owned by the reader and stays valid until the next
// operation that reads a chunk, close, open or destruction. Not thread-safe.
class ImageReader
{
public:
    enum FiberFilteringMode : int
    {
        NoFiberFiltering = 0,
        ImageSizeFiberFiltering = 1,
        BundleBoundingBoxFiberFiltering = 2,
        NoFiberFilteringButSortFibers = 3,
        ImageSizeFiberFilteringAndSortFibers = 4,
        BundleBoundingBoxFiberFilteringAndSortFibers = 5
    };

    // Compression of the FRAME payloads, from "compression_type".
    enum Compression : int
    {
        None = 0,
        ZLib = 1,
        GZip = 2,
        BZip2 = 3
    };

    // Largest frame side and pixel count a movie may claim; larger claims are refused at open.
    static constexpr int maxFrameSide = 65535;
    static constexpr std::int64_t maxFramePixels = std::int64_t(1) << 30;

    // Keeps service when given; otherwise a clone of the process-wide prototype, if any.
    explicit ImageReader(
        boost::shared_ptr<IReconstructionService> service = boost::shared_ptr<IReconstructionService>());
    ImageReader(const QString& fileName,
                boost::shared_ptr<IReconstructionService> service = boost::shared_ptr<IReconstructionService>());
    ~ImageReader();
    ImageReader(const ImageReader&) = delete;
    ImageReader& operator=(const ImageReader&) = delete;

    // Replaces the prototype cloned by readers constructed from now on; empty removes it.
    static void setReconstructionServiceFactory(boost::shared_ptr<IReconstructionService> prototype);

    // Both read the movie's end under its shared edit lock: while another program rewrites the
    // header they wait for it (at most 10 s, then "IR_EDITING"). A movie whose end cannot be read
    // beside a record of an interrupted edit is put back from it first ("IR_EDIT_REPAIR" when
    // it cannot be, saying why); editrecord.h tells what a record proves.
    void open(const QString& fileName);
    // Reads the header (attributes, chunk index and frame count) again from the file held
    // open, without opening it again; what open derives from the header besides (frame
    // times, laser powers, fibres, the reconstruction) stays as it was.
    void reloadHeader();
    // Whether its file name still names the file held open: false once closed, and once
    // that file was removed or another one was saved under its name.
    bool holdsNamedFile() const { return _reader.isOpenAt(_fileName); }
    // Closes the file; the loaded header stays. Frame access then gives nothing.
    void close();

    // The frame as stored (decompressed, in the machine's byte order); the result is its size in bytes.
    boost::optional<unsigned> getRawFrame(const void*& data, unsigned idx);
    // The raw frame, reconstructed into a display image for per-fibre movies.
    bool getFrame(const void*& data, unsigned idx);
    bool nextFrame(const void*& data);
    bool rewind();
    unsigned currFrameIdx() const { return _currFrame; }
    unsigned nbFrames() const { return _nbFrames; }
    // "data_type", or "raw" / "imp" derived from the size when absent.
    QString dataType() const;
    AttributeChunk& attributeChunk() { return _info; }
    const AttributeChunk& attributeChunk() const { return _info; }
    const QString& getFilename() const { return _fileName; }
    void dumpDebug() const;

    // Header attributes.
    bool attribute(const QString& name, int& v) const { return _info.get(name, v); }
    bool attribute(const QString& name, float& v) const { return _info.get(name, v); }
    bool attribute(const QString& name, QString& v) const { return _info.get(name, v); }
    // Set "plug_" + name in memory only; the file is not changed.
    void setAttribute(const QString& name, int v);
    void setAttribute(const QString& name, float v);
    void setAttribute(const QString& name, const QString& v);
    void removeAttribute(const QString& name);
    bool width(int& w) const { return _info.get(QStringLiteral("width"), w); }
    bool height(int& h) const { return _info.get(QStringLiteral("height"), h); }
    bool frameDelay(int& d) const { return _info.get(QStringLiteral("framedelay"), d); }
    bool dimension(int& n) const { return _info.get(QStringLiteral("datadimension"), n); }
    bool pixBits(int& bits) const;
    int pixBytes() const;
    bool pixType(QVImagePixelType& t) const;
    int endian() const;
    int utcOffsetSeconds(bool& known, bool& trustable) const;
    int getMaskLevel() const;
    QString getComment() const;
    QString getSpecificComment() const;

    // Fibre centres and bundle box.
    void getRasterFiberContinuousIndexes(std::vector<float>& out, FiberFilteringMode mode) const;
    void getWorldFiberCenters(std::vector<float>& out, FiberFilteringMode mode) const;
    void getRasterFiberIndexes(std::vector<unsigned int>& out, FiberFilteringMode mode) const;
    void getFiberOffsets(std::vector<unsigned int>& out, FiberFilteringMode mode) const;
    int nbFibers(FiberFilteringMode mode) const;
    bool getBundleBoundingBox(std::vector<float>& box) const;

    // Laser powers (fraction of full power) and frame times.
    bool laserPower(float& p) const { return getLaserPower(_currFrame, p); }
    bool getLaserPower(unsigned int i, float& p) const;
    boost::optional<float> getLaserPower(unsigned int i) const;
    bool frameTiming(timeval& t) const { return getFrameTiming(_currFrame, t); }
    bool getFrameTiming(unsigned int i, timeval& t) const;
    boost::optional<timeval> getFrameTiming(unsigned int i) const;

    // The palette stored in the header (keys "pal_..."); a palette without nodes is replaced by
    // the default grey ramp. The result tells whether the stored palette was complete.
    bool palette(QvPalette& pal) const;

    // Replaces img with frame frameIdx shrunk to fit a w x h box (nearest samples), coloured with
    // the movie's palette: 8-bit frames as an indexed image (value 0, or -128, black), 16-bit
    // frames as 32-bit RGB with the palette fitted to the frame's value range and "mask_level"
    // black, one-dimensional 16-bit data as a fixed 160 x 120 picture. False, img untouched, for
    // a missing size, a non-positive box, a frame that cannot be read or another pixel type.
    // Makes frameIdx the current frame.
    bool thumbnail(QImage& img, int w, int h, int frameIdx);

private:
    void _openAndLoad(const QString& fileName, bool mayRepair);
    void _loadEnd();
    void _loadHeaderRest();
    bool _readChunk(QVImageChunkType type, unsigned idx) const;
    const void* _swapDataBytes();
    bool _needSwapping() const;
    void _clean();
    void _loadLaserPowerChunk();
    void _loadFrameTimerChunk();
    void _checkFrameSize() const;
    // Bytes of one stored frame by the header; 0 when the header does not tell.
    std::size_t _expectedFrameBytes(bool assumeTwoBytesPerPixel) const;
    const void* _decompress(unsigned idx, std::size_t& bytes);
    void _dataFloats(std::vector<float>& out) const;
    QString _comment(const char* key) const;
    [[noreturn]] void _throwFrameError(const char* code, const QString& message) const;
    [[noreturn]] void _throwNoMemory(const QString& message) const;

    mutable FileReader _reader;
    mutable std::vector<char> _dataSwapped;
    ChunkInfo _info;
    FrameTimer _ftimer;
    unsigned _currFrame = 0;
    unsigned _nbFrames = 0;
    std::vector<float> _laserPower;
    QString _fileName;
    boost::shared_ptr<IReconstructionService> _reconstructionService;
    bool _vectorizedData = false;
    Compression _compression = None;
    unsigned _fiberCount = 0;
    std::vector<std::int16_t> _tmpData;
    std::size_t _displayPixels = 0; // width x height once the service is initialised
    std::vector<std::int16_t> _decompData;

    static boost::shared_ptr<IReconstructionService> _reconstructionServiceFactory;
};

} // namespace qv

#endif
