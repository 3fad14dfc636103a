/*
 * Goes through the inputs twice to build the joined movie. The first pass checks them and gathers
 * the size limits, the crop range and the frame total before the output is created, so an input
 * rejected there leaves an existing output untouched. The second pass sends each frame, or one
 * mean per input, through one shared resizer to the writer. Errors are thrown as bare causes: join
 * keeps the file being worked on in one variable, which the Output wrapper switches during a
 * write, and puts that name in front when it rethrows.
 */
#include <libmediaout/moviejoiner.h>

#include <libmediaout/frameresizer.h>
#include <libmediaout/movieaverage.h>

#include <libbasics/baseexception.h>
#include <libbasics/qvpalette.h>
#include <libmoviestore/attributechunk.h>
#include <libmoviestore/imagereader.h>
#include <libmoviestore/imagewriter.h>

#include <QFileInfo>
#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace qv {

namespace {

// Carries the cause alone. The handler at the end of join adds the file name, so the current file
// must be set before this is called.
[[noreturn]] void badInput(const QString& message)
{
    throw IOFileException(message, SOFTWARE, QStringLiteral("BADINPUT"));
}

class ResizerFactory
{
public:
    // The C++ type picked here must match the frames later passed to resize as void pointers,
    // which carry no type to check. The shared pointer takes over the raw pointer that
    // createFrameResizer hands to its caller.
    static boost::shared_ptr<FrameResizer> create(int width, int height, QVImagePixelType pixType,
                                                  MovieJoiner::ResizingPolicy policy)
    {
        FrameResizer* r = nullptr;
        switch (pixType) {
        case QV_UCHAR: r = createFrameResizer<std::uint8_t>(width, height, policy); break;
        case QV_CHAR: r = createFrameResizer<std::int8_t>(width, height, policy); break;
        case QV_USHORT: r = createFrameResizer<std::uint16_t>(width, height, policy); break;
        case QV_SHORT: r = createFrameResizer<std::int16_t>(width, height, policy); break;
        case QV_UINT: r = createFrameResizer<std::uint32_t>(width, height, policy); break;
        case QV_INT: r = createFrameResizer<std::int32_t>(width, height, policy); break;
        case QV_ULONG: r = createFrameResizer<std::uint32_t, 0>(width, height, policy); break;
        case QV_LONG: r = createFrameResizer<std::int32_t, 0>(width, height, policy); break;
        case QV_FLOAT: r = createFrameResizer<float>(width, height, policy); break;
        default: badInput(QStringLiteral("Invalid input: unsupported pixel type"));
        }
        return boost::shared_ptr<FrameResizer>(r);
    }
};

// The output's writer as the join adds frames: while a frame is written, the file worked on is
// the output, so that a failure to write names it and not the input being read.
struct Output
{
    ImageWriter& writer;
    QString& current;
    const QString& name;

    template <class... A>
    void addFrame(const A&... args)
    {
        // A copy, because current refers to join's own variable, which is overwritten next. If the
        // writer throws, the restoring line is skipped and the output's name stays in place for
        // the error message.
        const QString input = current;
        current = name;
        writer.addFrame(args...);
        current = input;
    }
};

// The mean of n summed values in the pixel type: integer quotients truncate toward zero, a
// double sum is divided then truncated (integer pixels) or rounded to float.
template <class P, class A>
P meanOf(A sum, unsigned n)
{
    // The cast keeps signed sums signed: dividing a 32-bit -6 by an unsigned 2 would first turn it
    // into 4294967290 and give 2147483645 instead of -3.
    return static_cast<P>(sum / static_cast<A>(n));
}

// Appends to writer one frame, the mean of every frame of reader's w x h movie (n > 0 frames),
// with the mean laser power (-1 when a frame has none) and the time of frame n / 2.
template <class P, class A>
void averageMovieImpl(ImageReader& reader, Output& writer, FrameResizer& resizer, ProgressReporter& reporter, int w,
                      int h)
{
    const unsigned n = reader.nbFrames();
    if (n == 0)
        badInput(QStringLiteral("Invalid input: no frame to average"));
    const std::size_t pixels = std::size_t(w) * std::size_t(h);
    std::vector<A> acc(pixels, A(0));
    std::vector<P> frame(pixels);
    // Reading the frames makes up one half of this movie's progress, the resize and the write the
    // other half.
    const float step = 0.5f / float(n);
    float powerSum = 0.0f;
    bool allPowers = true;
    for (unsigned i = 0; i < n; ++i) {
        const void* data = nullptr;
        if (!reader.getFrame(data, i) || !data)
            badInput(QStringLiteral("Invalid input, unable to read file"));
        const P* p = static_cast<const P*>(data);
        for (std::size_t k = 0; k < pixels; ++k)
            acc[k] += static_cast<A>(p[k]);
        // Once a frame has no power the result is settled as -1, so later frames are not asked for
        // theirs.
        if (allPowers) {
            const boost::optional<float> power = reader.getLaserPower(i);
            if (power)
                powerSum += *power;
            else
                allPowers = false;
        }
        reporter.increment(step);
    }
    for (std::size_t k = 0; k < pixels; ++k)
        frame[k] = meanOf<P, A>(acc[k], n);
    const float power = allPowers ? powerSum / float(n) : -1.0f;
    // The mean is taken at the input's size and fitted once. The resizer may return frame's own
    // data, so frame has to stay alive and unchanged until the write is done.
    const void* resized = resizer.resize(frame.data(), w, h);
    // Frames count from 0, so this is the third frame of a movie of 4 or 5.
    const boost::optional<timeval> time = reader.getFrameTiming(n / 2);
    if (time)
        writer.addFrame(resized, *time, power);
    else
        writer.addFrame(resized, power);
    reporter.increment(0.5);
}

void averageMovieDispatch(ImageReader& reader, Output& writer, FrameResizer& resizer, ProgressReporter reporter,
                          QVImagePixelType type, int w, int h)
{
    // Decides between the two sums of the 16-bit types; the other cases fix theirs below and have
    // to agree with averageAccumulatorBits.
    const int bits = averageAccumulatorBits(type, reader.nbFrames());
    // The arguments of run serve only to carry types, which decltype reads back; their zero values
    // are not used.
    auto run = [&](auto pixel, auto acc) {
        averageMovieImpl<decltype(pixel), decltype(acc)>(reader, writer, resizer, reporter, w, h);
    };
    switch (type) {
    case QV_FLOAT: run(float(), double()); break;
    case QV_UCHAR: run(std::uint8_t(), std::uint32_t()); break;
    case QV_CHAR: run(std::int8_t(), std::int32_t()); break;
    case QV_USHORT:
        if (bits == 32)
            run(std::uint16_t(), std::uint32_t());
        else
            run(std::uint16_t(), std::uint64_t());
        break;
    case QV_SHORT:
        if (bits == 32)
            run(std::int16_t(), std::int32_t());
        else
            run(std::int16_t(), std::int64_t());
        break;
    case QV_UINT: run(std::uint32_t(), std::uint64_t()); break;
    case QV_INT: run(std::int32_t(), std::int64_t()); break;
    // A double holds whole numbers exactly up to 2^53, so these sums of 32-bit pixels stay exact
    // for up to 2^21 = 2097152 frames.
    case QV_ULONG: run(std::uint32_t(), double()); break;
    case QV_LONG: run(std::int32_t(), double()); break;
    default: badInput(QStringLiteral("Invalid input: unsupported pixel type"));
    }
}

} // namespace

int averageAccumulatorBits(QVImagePixelType type, unsigned frames)
{
    switch (type) {
    case QV_UCHAR:
    case QV_CHAR: return 32;
    // 65536 · 65535 fits 32 unsigned bits; 65537 · −32768 does not fit 32 signed bits.
    case QV_USHORT:
    case QV_SHORT: return frames <= 65536u ? 32 : 64;
    // Enough for every 32-bit frame count: fewer than 2^32 values below 2^32 add up to less than
    // 2^64, and signed ones stay within 2^63.
    case QV_UINT:
    case QV_INT: return 64;
    case QV_FLOAT:
    case QV_ULONG:
    case QV_LONG: return 0;
    default: return -1;
    }
}

void MovieJoiner::join(const QStringList& inputs, const QString& output, double replaySpeed, bool averageMovies,
                       ResizingPolicy policy, ProgressReporter reporter, const QString& outputName)
{
    // For messages only; the file itself is opened and compared under output.
    const QString shownOutput = outputName.isEmpty() ? output : outputName;
    if (inputs.isEmpty())
        return;
    QString currentExportFile;
    try {
        // Creating the output would truncate an input it names.
        const QString outputPath = QFileInfo(output).canonicalFilePath();
        // Canonical paths resolve symbolic links, so an input reached through one is caught too.
        // The path is empty for an output that does not exist yet, which then cannot be an input.
        for (const QString& input : inputs) {
            if (!outputPath.isEmpty() && QFileInfo(input).canonicalFilePath() == outputPath) {
                currentExportFile = input;
                badInput(QStringLiteral("Invalid input: the output is one of the inputs"));
            }
        }

        int widthMax = 0;
        int heightMax = 0;
        int widthMin = INT_MAX;
        int heightMin = INT_MAX;
        int cropMin = INT_MAX;
        int cropMax = INT_MIN;
        std::int64_t frameCount = 0;
        QVImagePixelType pixType = QV_UNKNOWN;
        QvPalette pal;
        for (const QString& input : inputs) {
            currentExportFile = input;
            ImageReader reader(input);
            QVImagePixelType type = QV_UNKNOWN;
            if (!reader.pixType(type))
                badInput(QStringLiteral("Invalid input: no pixel info available"));
            // QV_UNKNOWN marks that no type has been taken yet; the first input's type then binds
            // the rest.
            if (pixType == QV_UNKNOWN)
                pixType = type;
            else if (type != pixType)
                badInput(QStringLiteral("Invalid input, all sequences must have the same pixel type"));
            int w = 0;
            int h = 0;
            if (!reader.width(w) || !reader.height(h))
                badInput(QStringLiteral("Invalid input: no size info available"));
            widthMax = std::max(widthMax, w);
            heightMax = std::max(heightMax, h);
            widthMin = std::min(widthMin, w);
            heightMin = std::min(heightMin, h);
            // pal is overwritten by each input, and only its crop range is used in this pass.
            if (!reader.palette(pal))
                badInput(QStringLiteral("Invalid input: no palette info available"));
            cropMin = std::min(cropMin, pal._cropMinInt);
            cropMax = std::max(cropMax, pal._cropMaxInt);
            // The mean of no frame is undefined.
            if (averageMovies && reader.nbFrames() == 0)
                badInput(QStringLiteral("Invalid input: no frame to average"));
            frameCount += reader.nbFrames();
            reader.close();
        }

        currentExportFile = inputs.front();
        ImageReader first(inputs.front());
        AttributeChunk attributes = first.attributeChunk();
        const bool simpleConcatenation = widthMin == widthMax && heightMin == heightMax;
        // The first input's values for these keys are kept only when all inputs share one size,
        // the same condition that lets its raster indexes through below.
        if (!simpleConcatenation) {
            for (const char* key :
                 {"fovx", "fovy", "pfovx", "pfovy", "bbox_min_x", "bbox_min_y", "bbox_max_x", "bbox_max_y"})
                attributes.erase(QString::fromLatin1(key));
        }
        // pal still holds the last input's palette, so the first one's is read again before its
        // crop range is widened: 10 to 200 and 5 to 150 give 5 to 200.
        first.palette(pal);
        pal._cropMinInt = cropMin;
        pal._cropMaxInt = cropMax;
        // Each axis is chosen on its own, so the output can have a size that no input has: 100 x
        // 50 and 60 x 80 give 100 x 80, or 60 x 50 for ResizeToSmallest. The floor of 2 matches
        // the smallest side LinearFrameResizer scales a frame to.
        const int width = std::max(2, policy == ResizeToSmallest ? widthMin : widthMax);
        const int height = std::max(2, policy == ResizeToSmallest ? heightMin : heightMax);

        ImageWriter writer;
        // The output is named only while it is created; the setup after that works from the first
        // input and is reported under its name.
        currentExportFile = shownOutput;
        writer.create(output, false);
        currentExportFile = inputs.front();
        Output out {writer, currentExportFile, shownOutput};
        writer.setCompression(CompressionType::None);
        writer.attributeChunk().safeMerge(attributes, AttributeChunk::RemoveFrameTimer);
        // Set after the merge, so that the speed asked for replaces one the first input may have
        // brought along.
        writer.attributeChunk().set(QStringLiteral("replay_speed"), static_cast<float>(replaySpeed));
        writer.pixType(pixType);
        writer.width(width);
        writer.height(height);
        writer.setPalette(pal);
        if (simpleConcatenation) {
            std::vector<float> centres;
            first.getRasterFiberContinuousIndexes(centres, ImageReader::BundleBoundingBoxFiberFiltering);
            if (!centres.empty())
                writer.addRasterFiberContinuousIndexes(centres);
        }
        // Closed here because the loop below opens the same file again as its first input.
        first.close();
        // A pixel type that cannot be joined is refused here, with the first input as the current
        // file.
        boost::shared_ptr<FrameResizer> resizer = ResizerFactory::create(width, height, pixType, policy);

        // The progress one frame is worth. When averaging, an input gets its frames' worth as a
        // subtask: 30 of 120 frames make 0.25. With no frames at all the share is 0, which avoids
        // a division by zero.
        const double frameShare = frameCount > 0 ? 1.0 / double(frameCount) : 0.0;
        for (const QString& input : inputs) {
            currentExportFile = input;
            ImageReader reader(input);
            // The first pass kept only the extremes, so the size of each input is read again for
            // the resizer.
            int w = 0;
            int h = 0;
            if (!reader.width(w) || !reader.height(h))
                badInput(QStringLiteral("Invalid input: no size info available"));
            const unsigned n = reader.nbFrames();
            if (averageMovies) {
                averageMovieDispatch(reader, out, *resizer, reporter.subtask(double(n) * frameShare), pixType, w, h);
            } else {
                for (unsigned i = 0; i < n; ++i) {
                    const void* data = nullptr;
                    if (!reader.getFrame(data, i) || !data)
                        badInput(QStringLiteral("Invalid input, unable to read file"));
                    // The result may lie in the resizer's buffer, which the next resize
                    // overwrites, so it is written within the same turn of the loop.
                    const void* resized = resizer->resize(data, w, h);
                    const boost::optional<float> power = reader.getLaserPower(i);
                    const float laserPower = power ? *power : -1.0f;
                    const boost::optional<timeval> time = reader.getFrameTiming(i);
                    if (time)
                        out.addFrame(resized, *time, laserPower);
                    else
                        out.addFrame(resized, laserPower);
                    if (reporter.isActive())
                        reporter.increment(frameShare);
                }
            }
            reader.close();
        }
        resizer.reset();
        // The destructor would swallow a failed close and leave a short movie looking joined.
        currentExportFile = shownOutput;
        writer.close();
    } catch (const IOFileException& e) {
        // The writer knows the output by the name it writes.
        QString cause = e.getMessage();
        if (shownOutput != output)
            cause.replace(output, shownOutput);
        // Leaving the try block has already destroyed the writer and the readers. A new exception
        // is thrown, so the code is BADINPUT whatever the caught one carried; other exception
        // types do not enter this handler and get no file name.
        throw IOFileException(QStringLiteral("Error while opening file %1.\n").arg(currentExportFile) + cause, SOFTWARE,
                              QStringLiteral("BADINPUT"));
    }
}

} // namespace qv
