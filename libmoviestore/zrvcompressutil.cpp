/*
 * Copies a range of frames from one movie into a new one, recompressing them and, where asked and
 * possible, switching between image frames and per-fibre values. The requested form is first
 * settled against the input's pixel type, fibre list and field of view, which fixes one FramePath
 * for the whole run; only then is the output created. The header goes in before the frames, the
 * events after them, and closing comes last. From creation to that close a WriterOutputGuard
 * watches the output, so an exception in between leads to its removal.
 */
#include <libmoviestore/zrvcompressutil.h>

#include <libmoviestore/imagereader.h>
#include <libmoviestore/imagewriter.h>

#include <libbasics/baseexception.h>
#include <libbasics/dirchecker.h>
#include <libjournal/logthrow.h>
#include <libutilkit/progressreporter.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace qv {

// Removes the output of a recompression that did not finish: the writer is closed without
// its tail, then the file is deleted.
class WriterOutputGuard
{
public:
    WriterOutputGuard(ImageWriter& writer, const QString& fileName) : _writer(writer), _fileName(fileName) {}
    ~WriterOutputGuard()
    {
        if (_finished)
            return;
        // Closed before the removal below, as Windows does not delete a file that is still open.
        _writer._abandon();
        // The data went to the file the name leads to; a device or a folder is never removed, nor
        // an unnamed file written through its descriptor's name (it has no path to remove).
        const QFileInfo info(_fileName);
        // canonicalFilePath follows links, so the file written to is removed and not the link; it
        // is empty when the file does not exist, and then nothing is removed.
        const QString target = info.isFile() ? info.canonicalFilePath() : QString();
        if (!target.isEmpty())
            QFile::remove(target);
    }
    WriterOutputGuard(const WriterOutputGuard&) = delete;
    WriterOutputGuard& operator=(const WriterOutputGuard&) = delete;

    // Closes the movie, reporting a failure to finish it.
    void finish()
    {
        _writer.close();
        // Set only after close returns: if it throws, the destructor still discards the output.
        _finished = true;
    }

private:
    ImageWriter& _writer;
    QString _fileName;
    bool _finished = false;
};

namespace ZRVCompress {

namespace {

const Logger* const s_compressUtilLogger = Logger::logger("dataio.zrvcompressutil");

const int kProgressCadence = 50;

// How a frame travels from reader to writer: Copy passes on the stored bytes from getRawFrame,
// Reconstruct takes a full image from getFrame, and Sample picks one pixel per fibre out of such
// an image.
enum class FramePath
{
    Copy,
    Reconstruct,
    Sample
};

// "plug_event_<n>" values are "<1-based frame>" BEL "<text>".
void copyEvents(const ImageReader& reader, ImageWriter& writer, int firstFrame, int lastFrame)
{
    const QChar bell(7);
    int kept = 0;
    QString value;
    // Events are numbered without gaps from 1; the first missing number ends the loop.
    for (int n = 1; reader.attribute(QStringLiteral("plug_event_%1").arg(n), value); ++n) {
        // A value without a leading number gives 0 - 1 = -1, which lies below firstFrame (already
        // raised to at least 0 by the caller), so the event is dropped.
        const int frame = value.section(bell, 0, 0).toInt() - 1;
        if (frame < firstFrame || frame > lastFrame)
            continue;
        // With firstFrame 20, an event at 1-based frame 25 has index 24 and is written as frame 24
        // - 20 + 1 = 5. Counting only kept events leaves no gaps in the new numbers.
        writer.setPlugAttribute(QStringLiteral("event_%1").arg(++kept),
                                QString::number(frame - firstFrame + 1) + bell + value.section(bell, 1, 1));
    }
}

} // namespace

void compressFileImpl(const QString& inputFilename, const QString& outputFilename, CompressionType::e comp,
                      Vectorization vec, int firstFrame, int lastFrame, ProgressReporter* reporter,
                      boost::shared_ptr<IReconstructionService> reconstructionService)
{
    // Creating the output would empty the movie being read.
    if (DirChecker::isSameFile(inputFilename, outputFilename))
        QV_THROW(IOFileException, s_compressUtilLogger, FILESYSTEM, QStringLiteral("ZC_SAMEFILE"),
                 QStringLiteral("Cannot write movie %1 onto itself: %2 is the same file.")
                     .arg(inputFilename, outputFilename),
                 QString());

    ImageReader reader(inputFilename, reconstructionService);

    QVImagePixelType type = QV_UNKNOWN;
    reader.pixType(type);
    // Sampling below reads pixels as 16-bit, so other types must not reach it. The later tests may
    // still overwrite this choice with NoVectorization.
    if (type != QV_USHORT && type != QV_SHORT)
        vec = SameAsInput;
    std::vector<float> fibers;
    reader.getRasterFiberContinuousIndexes(fibers, ImageReader::ImageSizeFiberFiltering);
    const QString inputType = reader.dataType();
    if (fibers.empty() || inputType == QLatin1String("raw"))
        vec = NoVectorization;
    int width = 0, height = 0;
    reader.width(width);
    reader.height(height);
    float fovx = 0, fovy = 0;
    // Both attributes must be present for the limit to apply; a movie lacking either skips this
    // test.
    if (reader.attribute(QStringLiteral("fovx"), fovx) && reader.attribute(QStringLiteral("fovy"), fovy) &&
        (fovx > 700.0f || fovy > 700.0f))
        vec = NoVectorization;
    // The list holds two floats per fibre, hence half its size.
    const std::size_t fiberCount = fibers.size() / 2;
    // 35000 fibres give 70000 floats and pass, 35001 give 70002 and do not. A 200 x 200 image with
    // 10000 fibres has exactly 4.0 pixels per fibre and passes; one more fibre fails. The zero
    // test comes before the division.
    if (fibers.size() > 70001 || fiberCount == 0 || double(width) * double(height) / double(fiberCount) < 4.0)
        vec = NoVectorization;

    const bool vectorizedInput = inputType == QLatin1String("vec");
    // Copy with the input's own type stays in force for SameAsInput, and for NoVectorization when
    // the input is not per-fibre.
    FramePath path = FramePath::Copy;
    QString outputType = inputType;
    if (vec == NoVectorization && vectorizedInput) {
        path = FramePath::Reconstruct;
        outputType = QStringLiteral("imp");
    } else if (vec == VectorizeIfPossible) {
        path = vectorizedInput ? FramePath::Copy : FramePath::Sample;
        outputType = QStringLiteral("vec");
    }
    // Reconstructed frames are 16-bit whatever the header says.
    if (path == FramePath::Reconstruct && reader.pixBytes() != 2)
        QV_THROW(IOFileException, s_compressUtilLogger, SOFTWARE, QStringLiteral("ZC_PIXTYPE"),
                 QStringLiteral("File %1: per-fibre frames are 16-bit, the movie declares %2 bytes per pixel.")
                     .arg(inputFilename)
                     .arg(reader.pixBytes()),
                 QString());

    ImageWriter writer;
    writer.create(outputFilename, false);
    // Declared after the writer, so it is destroyed first and can still use it. If create throws,
    // no guard exists and nothing is removed.
    WriterOutputGuard output(writer, outputFilename);
    writer.attributeChunk().safeMerge(reader.attributeChunk(),
                                      AttributeChunk::RemoveFrameTimer | AttributeChunk::RemovePlugEvent);
    // Has to follow the merge, which could otherwise bring back the input's own type.
    writer.attribute(QStringLiteral("data_type"), outputType);
    writer.setCompression(comp);
    if (!fibers.empty())
        writer.addRasterFiberContinuousIndexes(fibers);

    std::vector<unsigned int> offsets;
    if (path == FramePath::Sample)
        reader.getFiberOffsets(offsets, ImageReader::ImageSizeFiberFiltering);
    // One buffer reused for each sampled frame; it stays empty on the other paths.
    std::vector<std::int16_t> samples(offsets.size(), 0);

    // The cap keeps lastFrame at 0x7FFFFFFE or less, so ++i in the loop cannot overflow.
    const int frameCount = static_cast<int>(std::min<unsigned>(reader.nbFrames(), 0x7FFFFFFF));
    if (firstFrame < 0)
        firstFrame = 0;
    if (lastFrame < 0 || lastFrame >= frameCount)
        lastFrame = frameCount - 1;
    // For 100 frames, first 20 and last -1 give 20 .. 99, so 80. A range starting past the end
    // gives 0; the loop then does not run and nothing is divided by it.
    const int rangeCount = std::max(0, lastFrame - firstFrame + 1);

    for (int i = firstFrame; i <= lastFrame; ++i) {
        const void* data = nullptr;
        boost::optional<unsigned> size;
        bool read = false;
        if (path == FramePath::Copy) {
            // An empty size means the frame could not be read; on the other paths the size is
            // worked out below.
            size = reader.getRawFrame(data, static_cast<unsigned>(i));
            read = bool(size);
        } else {
            read = reader.getFrame(data, static_cast<unsigned>(i));
        }
        if (!read)
            QV_THROW(IOFileException, s_compressUtilLogger, SOFTWARE, QStringLiteral("ZC_FRAME"),
                     QStringLiteral("File %1: frame %2 cannot be read.").arg(inputFilename).arg(i), QString());
        if (path == FramePath::Sample) {
            const std::int16_t* frame = static_cast<const std::int16_t*>(data);
            // Each offset is a pixel index into the full image. The cast only moves 16-bit
            // patterns, so unsigned pixels keep their bits.
            for (std::size_t j = 0; j < offsets.size(); ++j)
                samples[j] = frame[offsets[j]];
            data = samples.data();
            size = static_cast<unsigned>(2 * samples.size());
        } else if (path == FramePath::Reconstruct) {
            size = static_cast<unsigned>(2 * std::size_t(width) * std::size_t(height));
        }
        writer.addFrame(data, size, reader.getFrameTiming(static_cast<unsigned>(i)),
                        reader.getLaserPower(static_cast<unsigned>(i)));
        // Counted from the start of the range: with 80 frames the only report in the loop comes
        // after the 50th and adds 50 / 80 = 0.625.
        if (reporter && (i - firstFrame + 1) % kProgressCadence == 0)
            reporter->increment(double(kProgressCadence) / rangeCount);
    }
    if (reporter)
        reporter->increment(1.0);

    copyEvents(reader, writer, firstFrame, lastFrame);
    // Last on purpose: a failure or cancellation up to here still removes the output.
    output.finish();
}

} // namespace ZRVCompress
} // namespace qv
