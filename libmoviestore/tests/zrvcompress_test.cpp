/*
 * Writes small movies, runs them through compressFile or compressFileImpl and compares output with
 * input through ImageReader. An Input describes a movie, the fixture's write() turns it into a
 * closed file in a temporary directory, and pixelOf() gives the value of any pixel, so that
 * sampled or reconstructed frames can be predicted without a second implementation. The tests
 * cover compression kinds, cut ranges, event renumbering, the choice between image and per-fibre
 * frames, failures, output paths that name the input, and progress reports.
 */
#include "expectthrown.h"
#include "filesizelimit.h"
#include "moviefixture.h"
#include "testenv.h"

#include <libmoviestore/imagereader.h>
#include <libmoviestore/imagewriter.h>
#include <libmoviestore/zrvcompressutil.h>

#include <libbasics/baseexception.h>
#include <libutilkit/progressreporter.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <functional>
#include <unistd.h>

namespace {

using namespace qv::ZRVCompress;
using namespace qv::test;

using qv::test::S;

// What an input movie holds. Frame k has pixel p = (k * 100 + p) modulo 251 (bytes or shorts),
// time (1000 + k) s and 7 microseconds, power (k modulo 10) / 10.
struct Input
{
    int width = 6, height = 4, frames = 3;
    QVImagePixelType type = QV_SHORT;
    int fibers = 2;           // laid out on a grid inside the image
    float fovx = 0, fovy = 0; // 0: not set
    const char* dataType = nullptr;
    qv::CompressionType::e compression = qv::CompressionType::None;
    std::vector<QString> events; // values of plug_event_1, plug_event_2, ...
};

// Results stay in 0..250, so they fit an unsigned byte, and neighbouring frames differ at each
// pixel: pixel 0 is 0, 100, 200 and then 300 modulo 251 = 49.
int pixelOf(int k, std::size_t p) { return int((std::size_t(k) * 100 + p) % 251); }

class ZRVCompressTest : public ::testing::Test
{
protected:
    QString path(const char* name) const { return _dir.filePath(QLatin1String(name)); }

    static std::vector<float> fiberGrid(const Input& in)
    {
        std::vector<float> fibers;
        // Picks the column count that makes the grid cells about square: 200 fibres on 64 x 64
        // give the root of 200, cut to 14 columns. At least one column is needed because the lines
        // below divide by it.
        const int columns = std::max(1, int(std::sqrt(double(in.fibers) * in.width / in.height)));
        for (int k = 0; k < in.fibers; ++k) {
            fibers.push_back(float(k % columns) * (in.width - 1) / columns + 0.5f);
            // The inner division rounds the row count up: 200 fibres in 14 columns take 15 rows.
            // Dividing by the full count of columns or rows keeps the last centre inside the
            // image.
            fibers.push_back(float(k / columns) * (in.height - 1) / ((in.fibers + columns - 1) / columns) + 0.5f);
        }
        return fibers;
    }

    QString write(const Input& in, const char* name = "in.zrv")
    {
        qv::ImageWriter w;
        w.create(path(name), false);
        w.setCompression(in.compression);
        w.width(in.width);
        w.height(in.height);
        w.pixType(in.type);
        if (in.fovx)
            w.attribute(S("fovx"), in.fovx);
        if (in.fovy)
            w.attribute(S("fovy"), in.fovy);
        if (in.dataType)
            w.attribute(S("data_type"), S(in.dataType));
        w.attribute(S("plug_zoom"), 3);
        // Event keys count from 1, so events[0] becomes plug_event_1.
        for (std::size_t e = 0; e < in.events.size(); ++e)
            w.setPlugAttribute(QStringLiteral("event_%1").arg(e + 1), in.events[e]);
        if (in.fibers)
            w.addRasterFiberContinuousIndexes(fiberGrid(in));
        const bool vec = in.dataType && S(in.dataType) == S("vec");
        // A per-fibre frame has one 16-bit value per fibre whatever the pixel type says: 3 fibres
        // make 6 bytes, while a 6 x 4 image of shorts makes 48.
        const std::size_t values = vec ? std::size_t(in.fibers) : std::size_t(in.width) * in.height;
        const int bytes = vec ? 2 : (GetPixBits(in.type) + 7) / 8;
        for (int k = 0; k < in.frames; ++k) {
            QByteArray frame(int(values) * bytes, '\0');
            for (std::size_t p = 0; p < values; ++p) {
                // Values up to 250 have the same bits in a signed and an unsigned short, so both
                // types share the 16-bit branch.
                if (bytes == 1)
                    frame[int(p)] = char(pixelOf(k, p));
                else
                    reinterpret_cast<std::int16_t*>(frame.data())[p] = std::int16_t(pixelOf(k, p));
            }
            w.addFrame(frame.constData(), frame.size(), tv(1000 + k, 7), (k % 10) / 10.0f);
        }
        // Closing completes the file, so callers can open the returned path at once.
        w.close();
        return path(name);
    }

    TempDir _dir;
};

// Copies the bytes, so the result no longer depends on the reader's buffer. A frame that cannot be
// read gives an empty array.
QByteArray rawFrame(qv::ImageReader& reader, unsigned k)
{
    const void* data = nullptr;
    const auto size = reader.getRawFrame(data, k);
    return size ? QByteArray(static_cast<const char*>(data), int(*size)) : QByteArray();
}

QString text(const qv::ImageReader& reader, const char* key)
{
    QString value;
    reader.attribute(S(key), value);
    return value;
}

TEST_F(ZRVCompressTest, EveryCompressionGivesBackTheSameMovie)
{
    Input in;
    in.frames = 4;
    const QString input = write(in);
    const struct
    {
        qv::CompressionType::e kind;
        const char* text;
    } cases[] = {{qv::CompressionType::None, "none"},
                 {qv::CompressionType::ZLib, "z"},
                 {qv::CompressionType::GZip, "gz"},
                 {qv::CompressionType::BZip2, "bz2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // No range and no vectorization are given: the output then has all the frames in the
        // input's own form, which is what allows raw frames to be compared byte for byte.
        compressFile(_inputFilename = input, _outputFilename = path("out.zrv"), _compression = c.kind);
        qv::ImageReader original(input), copy(path("out.zrv"));
        EXPECT_EQ(text(copy, "compression_type"), S(c.text));
        EXPECT_EQ(text(copy, "endian"), S("2"));
        EXPECT_EQ(text(copy, "plug_zoom"), S("3"));
        EXPECT_EQ(copy.dataType(), original.dataType());
        ASSERT_EQ(copy.nbFrames(), 4u);
        for (unsigned k = 0; k < 4; ++k) {
            // The two files may use different compressions, so equality here means that the frames
            // agree once unpacked.
            EXPECT_EQ(rawFrame(copy, k), rawFrame(original, k)) << k;
            EXPECT_EQ(copy.getFrameTiming(k)->tv_sec, 1000 + long(k));
            EXPECT_EQ(copy.getFrameTiming(k)->tv_usec, 7);
            EXPECT_EQ(copy.getLaserPower(k), original.getLaserPower(k));
        }
        std::vector<float> a, b;
        // Without filtering, the reader returns the stored centres of all fibres, so the two lists
        // must have the same length.
        original.getRasterFiberContinuousIndexes(a, qv::ImageReader::NoFiberFiltering);
        copy.getRasterFiberContinuousIndexes(b, qv::ImageReader::NoFiberFiltering);
        ASSERT_EQ(a.size(), b.size());
        // Centres may change by rounding when they are written again, hence a tolerance instead of
        // equality.
        for (std::size_t i = 0; i < a.size(); ++i)
            EXPECT_NEAR(a[i], b[i], 1e-5) << i;
    }
}

TEST_F(ZRVCompressTest, CompressedInputIsRecompressed)
{
    Input in;
    in.compression = qv::CompressionType::BZip2;
    const QString input = write(in);
    // The function behind the named arguments, called with positional ones: -1, -1 keeps the whole
    // movie, followed by no progress reporter and an empty service pointer.
    compressFileImpl(input, path("out.zrv"), qv::CompressionType::GZip, SameAsInput, -1, -1, nullptr,
                     boost::shared_ptr<qv::IReconstructionService>());
    qv::ImageReader original(input), copy(path("out.zrv"));
    EXPECT_EQ(text(copy, "compression_type"), S("gz"));
    for (unsigned k = 0; k < 3; ++k)
        EXPECT_EQ(rawFrame(copy, k), rawFrame(original, k)) << k;
}

TEST_F(ZRVCompressTest, CutRanges)
{
    Input in;
    in.frames = 30;
    const QString input = write(in);
    struct Case
    {
        // A negative first frame becomes 0, and a last frame that is negative or past the end
        // becomes 29. For ranges that keep nothing, "to" is below "from", so the loop over the
        // kept frames does not run.
        int first, last, from, to; // frames from .. to are kept
    } cases[] = {
        {10, 19, 10, 19}, {-5, 4, 0, 4}, {25, -1, 25, 29}, {20, 100, 20, 29},
        {0, 29, 0, 29},   {5, 3, 5, 4},  {40, 50, 40, 29},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ".." << c.last);
        compressFile(_inputFilename = input, _outputFilename = path("cut.zrv"), _firstFrame = c.first,
                     _lastFrame = c.last, _compression = qv::CompressionType::ZLib);
        qv::ImageReader original(input), cut(path("cut.zrv"));
        // 5..3 is listed as 5 to 4, which counts 0 frames, and 40 to 29 counts -10, raised to 0.
        // Both give a valid movie without frames, not an error.
        ASSERT_EQ(int(cut.nbFrames()), std::max(0, c.to - c.from + 1));
        for (int k = c.from; k <= c.to; ++k) {
            // Output frame n is input frame from + n. In the cut 10..19, output frame 3 is input
            // frame 13 and keeps its time of 1013 s: times are not shifted to the new start.
            const unsigned n = unsigned(k - c.from);
            EXPECT_EQ(rawFrame(cut, n), rawFrame(original, unsigned(k))) << k;
            EXPECT_EQ(cut.getFrameTiming(n)->tv_sec, 1000 + k);
            EXPECT_EQ(cut.getLaserPower(n), original.getLaserPower(unsigned(k)));
        }
    }
}

TEST_F(ZRVCompressTest, EventsOfTheRangeAreRenumbered)
{
    Input in;
    in.frames = 30;
    const QChar bell(7);
    // Fields are separated by the bell character, and the first one is a frame number counted from
    // 1. The cut 10..19 therefore covers numbers 11 to 20: 12 becomes 2, 20 becomes 10, and 26 is
    // dropped.
    in.events = {S("12") + bell + S("start") + bell + S("extra"), S("26") + bell + S("end"),
                 S("20") + bell + S("middle")};
    const QString input = write(in);
    compressFile(_inputFilename = input, _outputFilename = path("cut.zrv"), _firstFrame = 10, _lastFrame = 19);
    qv::ImageReader cut(path("cut.zrv"));
    // All event keys of the output are collected, so a leftover plug_event_3 would fail the
    // comparison. The kept events are numbered without a gap, and the third field, "extra", is
    // gone.
    std::map<QString, QString> events;
    for (const auto& kv : cut.attributeChunk().attributes())
        if (kv.first.startsWith(S("plug_event")))
            events[kv.first] = kv.second.value();
    EXPECT_EQ(events, (std::map<QString, QString> {{S("plug_event_1"), S("2") + bell + S("start")},
                                                   {S("plug_event_2"), S("10") + bell + S("middle")}}));
}

TEST_F(ZRVCompressTest, FrameFormChoice)
{
    struct Case
    {
        const char* name;
        Input in;
        Vectorization vec;
        const char* dataType; // of the output
        bool sampled;         // frames hold one value per fibre, sampled from the image
    };
    // The base movie meets the conditions for per-fibre output; most cases then change one
    // property to show which limit turns it down.
    const auto input = [](std::function<void(Input&)> change) {
        Input in;
        in.width = 64;
        in.height = 64;
        in.fibers = 200; // about 20 pixels per fibre
        in.fovx = in.fovy = 500.0f;
        in.frames = 2;
        change(in);
        return in;
    };
    // Numbers behind the limits: 64 x 64 = 4096 pixels over 200 fibres is 20.5 each, which is
    // enough, while 1025 fibres leave 3.996, just under 4. A field of view of 500 passes and 750
    // does not, unless the other direction is not set.
    const Case cases[] = {
        {"image movie", input([](Input&) {}), VectorizeIfPossible, "vec", true},
        {"640 x 640, 30000 fibres", input([](Input& in) {
             // Unsigned shorts qualify as well, and 409600 pixels over 30000 fibres are about 13.7
             // each.
             in.width = in.height = 640;
             in.fibers = 30000;
             in.type = QV_USHORT;
         }),
         VectorizeIfPossible, "vec", true},
        {"wide enough to be raw", input([](Input& in) { in.width = 896; }), VectorizeIfPossible, "raw", false},
        {"field of view x too wide", input([](Input& in) { in.fovx = 750.0f; }), VectorizeIfPossible, "imp", false},
        {"field of view y too wide", input([](Input& in) { in.fovy = 750.0f; }), VectorizeIfPossible, "imp", false},
        {"one field of view only", input([](Input& in) {
             in.fovy = 0;
             in.fovx = 750.0f;
         }),
         VectorizeIfPossible, "vec", true},
        {"8-bit frames", input([](Input& in) { in.type = QV_UCHAR; }), VectorizeIfPossible, "imp", false},
        {"no fibre centres", input([](Input& in) { in.fibers = 0; }), VectorizeIfPossible, "imp", false},
        {"fewer than 4 pixels per fibre", input([](Input& in) { in.fibers = 1025; }), VectorizeIfPossible, "imp",
         false},
        {"more than 35000 fibres", input([](Input& in) {
             // 160000 pixels over 35001 fibres are still 4.57 each, so it is the fibre count alone
             // that rules this case out.
             in.width = in.height = 400;
             in.fibers = 35001;
         }),
         VectorizeIfPossible, "imp", false},
        {"same as input", input([](Input&) {}), SameAsInput, "imp", false},
        {"no vectorization", input([](Input&) {}), NoVectorization, "imp", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString in = write(c.in);
        compressFile(_inputFilename = in, _outputFilename = path("out.zrv"), _vectorization = c.vec);
        qv::ImageReader original(in), out(path("out.zrv"));
        EXPECT_EQ(text(out, "data_type"), S(c.dataType));
        ASSERT_EQ(out.nbFrames(), 2u);
        std::vector<unsigned int> offsets;
        // Position of each fibre's pixel in the input image. Value j of a per-fibre output frame
        // must equal the input pixel at offsets[j].
        original.getFiberOffsets(offsets, qv::ImageReader::ImageSizeFiberFiltering);
        for (unsigned k = 0; k < 2; ++k) {
            const QByteArray frame = rawFrame(out, k);
            // Image output, whether "imp" or "raw", carries the input's pixels unchanged.
            if (!c.sampled) {
                EXPECT_EQ(frame, rawFrame(original, k));
                continue;
            }
            // Two bytes per fibre: 200 fibres make 400 bytes, against 8192 for the image.
            ASSERT_EQ(frame.size(), 2 * c.in.fibers);
            const std::int16_t* values = reinterpret_cast<const std::int16_t*>(frame.constData());
            // Checking one fibre in 97 keeps the 30000-fibre case quick.
            for (std::size_t j = 0; j < offsets.size(); j += 97)
                ASSERT_EQ(values[j], pixelOf(int(k), offsets[j])) << j;
        }
        // The fibre centres are kept in the output whichever frame form was chosen.
        EXPECT_EQ(out.nbFibers(qv::ImageReader::NoFiberFiltering), c.in.fibers);
    }
}

TEST_F(ZRVCompressTest, PerFibreMoviesBecomeImagesThroughTheService)
{
    Input in;
    in.dataType = "vec";
    in.fibers = 3;
    in.fovx = in.fovy = 300.0f;
    const QString input = write(in);
    compressFile(_inputFilename = input, _outputFilename = path("out.zrv"), _vectorization = NoVectorization,
                 _reconstructionService = boost::make_shared<qv::test::FakeService>());
    qv::ImageReader out(path("out.zrv"));
    EXPECT_EQ(text(out, "data_type"), S("imp"));
    ASSERT_EQ(out.nbFrames(), 3u);
    const QByteArray frame = rawFrame(out, 1);
    // 24 pixels of two bytes each, made from only three fibre values.
    ASSERT_EQ(frame.size(), 6 * 4 * 2);
    // FakeService: pixel p = fibre value (p modulo 3) + 1000.
    const std::int16_t* pixels = reinterpret_cast<const std::int16_t*>(frame.constData());
    // Frame 1 has fibre values 100, 101 and 102, so the pixels repeat 1100, 1101, 1102.
    for (int p = 0; p < 24; ++p)
        EXPECT_EQ(pixels[p], pixelOf(1, std::size_t(p % 3)) + 1000) << p;

    // The same movie kept per fibre is copied as stored.
    compressFile(_inputFilename = input, _outputFilename = path("same.zrv"), _vectorization = VectorizeIfPossible);
    // This run was given no service: keeping the per-fibre form needs no reconstruction.
    qv::ImageReader original(input), same(path("same.zrv"));
    EXPECT_EQ(text(same, "data_type"), S("vec"));
    EXPECT_EQ(rawFrame(same, 2), rawFrame(original, 2));
}

TEST_F(ZRVCompressTest, FailuresRemoveTheOutput)
{
    Input in;
    in.frames = 5;
    const QString input = write(in);
    Input vec = in;
    vec.dataType = "vec";
    vec.fovx = vec.fovy = 300.0f;
    const QString perFibre = write(vec, "vec.zrv");
    // Size of one uncompressed frame in the file: 48 bytes of pixels plus 32 around them, 80 in
    // all. A limit of two such chunks, 160 bytes, stops the output among its five frames. Five
    // chunks plus 20, 420 bytes, lets the frames through and stops what is written after them. The
    // runs with a limit turn compression off so that these sizes hold.
    const qint64 frameChunk = 32 + 6 * 4 * 2;

    struct Case
    {
        const char* name;
        const char* code; // null: any failure of the common family
        std::function<void()> run;
    } cases[] = {
        {"no service for per-fibre frames", "IR_UNSUPPORTED_FORMAT",
         [&] {
             // The factory is set on the class, not on one reader, so with null no reader created
             // afterwards can obtain a service from it.
             qv::ImageReader::setReconstructionServiceFactory(nullptr);
             compressFile(_inputFilename = perFibre, _outputFilename = path("out.zrv"),
                          _vectorization = NoVectorization);
         }},
        {"disk full while writing frames", nullptr,
         [&] {
             FileSizeLimit limit(2 * frameChunk);
             compressFile(_inputFilename = input, _outputFilename = path("out.zrv"),
                          _compression = qv::CompressionType::None);
         }},
        {"disk full while finishing", nullptr,
         [&] {
             FileSizeLimit limit(5 * frameChunk + 20);
             compressFile(_inputFilename = input, _outputFilename = path("out.zrv"),
                          _compression = qv::CompressionType::None);
         }},
        {"cancelled", "CANCEL",
         [&] {
             // The callback throws from within a progress report; the exception must reach the
             // caller with its code intact, after the output has been removed.
             qv::ProgressReporter reporter(
                 [](double) { throw qv::InterruptException(S("cancelled"), qv::USEREVENT, S("CANCEL")); }, 1.0);
             compressFile(_inputFilename = input, _outputFilename = path("out.zrv"), _reporter = &reporter);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With a file already at the output path, the check below shows that a failed run leaves
        // nothing there, neither a partial movie nor the older file.
        writeBytes(path("out.zrv"), QByteArray("an older file"));
        try {
            c.run();
            ADD_FAILURE() << "no exception";
        } catch (const qv::BaseException& e) {
            if (c.code) {
                EXPECT_EQ(e.getCode(), S(c.code));
            }
        }
        EXPECT_FALSE(QFileInfo::exists(path("out.zrv")));
    }
}

TEST_F(ZRVCompressTest, AMovieIsNeverWrittenOntoItself)
{
    const QString input = write(Input());
    const QByteArray before = readBytes(input);
    // A symbolic and a hard link name the same file under paths with nothing in common, so
    // comparing path strings would not be enough to recognise them.
    ASSERT_EQ(::symlink(QFile::encodeName(input).constData(), QFile::encodeName(path("link.zrv")).constData()), 0);
    ASSERT_EQ(::link(QFile::encodeName(input).constData(), QFile::encodeName(path("hard.zrv")).constData()), 0);
    const QString cwd = QDir::currentPath();
    // Makes the bare name in.zrv refer to the input. The working directory belongs to the whole
    // process, so it is put back before the test ends.
    QDir::setCurrent(_dir.path());
    const QString names[] = {input, S("in.zrv"), _dir.path() + S("/./sub/../in.zrv"), path("link.zrv"),
                             path("hard.zrv")};
    // The path through sub/.. can be resolved only if that directory exists.
    QDir(_dir.path()).mkdir(S("sub"));
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        expectThrown([&] { compressFile(_inputFilename = input, _outputFilename = name); }, {"ZC_SAMEFILE"});
        // The other way round: the alias is read and the plain path is written.
        expectThrown([&] { compressFile(_inputFilename = name, _outputFilename = input); }, {"ZC_SAMEFILE"});
    }
    QDir::setCurrent(cwd);
    // Unchanged bytes show that the refusal comes before the output is opened for writing, which
    // would have emptied the input.
    EXPECT_EQ(readBytes(input), before);
}

TEST_F(ZRVCompressTest, ProgressCoversTheRangeInStepsOf50Frames)
{
    Input in;
    in.width = 2;
    in.height = 2;
    in.frames = 130;
    const QString input = write(in);
    std::vector<double> reports;
    {
        // The reporter's range is worth 26, and the callback receives the share of each step, not
        // a running total.
        qv::ProgressReporter reporter([&](double v) { reports.push_back(v); }, 26.0);
        compressFile(_inputFilename = input, _outputFilename = path("out.zrv"), _firstFrame = 10,
                     _reporter = &reporter);
        // Counted while the reporter still exists and again after the block, so a further report
        // from its destruction would be noticed.
        ASSERT_EQ(reports.size(), 3u);
        EXPECT_DOUBLE_EQ(reporter.current(), 1.0);
    }
    // 120 frames: 50, 50, then the last 20, of a range worth 26.
    EXPECT_EQ(reports.size(), 3u);
    // Frames 10 to 129 are 120 frames: the steps are worth 10.83, 10.83 and 4.33, which add up to
    // 26.
    EXPECT_NEAR(reports[0], 26.0 * 50 / 120, 1e-9);
    EXPECT_NEAR(reports[1], 26.0 * 50 / 120, 1e-9);
    EXPECT_NEAR(reports[2], 26.0 * 20 / 120, 1e-9);
}

} // namespace
