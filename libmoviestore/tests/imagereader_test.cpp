/*
 * Runs ImageReader over small movies written to a temporary directory and compares what comes back
 * with frames that can be recomputed from their index. Sound movies come from ImageWriter, odd
 * ones from MovieBytes, and damaged ones from byte edits of a sound file. A reader hands out a
 * pointer to a frame, so a test looks at the values before it asks the same reader for another
 * frame. Fibre movies also need a reconstruction service, passed to the constructor or cloned from
 * a static factory shared by the whole process. The memory tests lower the address space limit,
 * which is why they run in child processes.
 */
#include "expectthrown.h"
#include "moviefixture.h"
#include "testenv.h"

#include <libmoviestore/imagereader.h>
#include <libmoviestore/imagewriter.h>

#include <libbasics/baseexception.h>
#include <libjournal/logcapture.h>

#include <gtest/gtest.h>

#include <bzlib.h>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <zlib.h>

namespace {

using namespace qv::test;

using qv::test::S;

// Gives a bare zlib stream, so that a test can cut it, extend it or store it under a header that
// does not fit.
QByteArray zlibStream(const QByteArray& bytes)
{
    // compressBound gives the worst case for this input, so the buffer holds even data that grows;
    // compress then overwrites length, the capacity on entry, with the bytes it wrote.
    QByteArray out(int(compressBound(uLong(bytes.size()))), '\0');
    uLongf length = uLongf(out.size());
    compress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(bytes.constData()),
             uLong(bytes.size()));
    return out.left(int(length));
}

// Gives the same deflate data as zlib would, but inside a gzip wrapper, which the one-call
// compress function cannot produce.
QByteArray gzipStream(const QByteArray& bytes)
{
    // Zeroing the struct leaves the allocator pointers null, which makes zlib use its default
    // allocators; deflateInit2 reads them, so they must be set by then.
    z_stream z {};
    // 15 is the largest window, and adding 16 selects the gzip header and trailer instead of the
    // zlib ones.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&z, uLong(bytes.size()))) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    // The whole input is present and the buffer is sized by deflateBound, so a single call with
    // Z_FINISH completes the stream.
    deflate(&z, Z_FINISH);
    deflateEnd(&z);
    // deflateEnd frees the internal state only; total_out is a plain member of z and can still be
    // read here.
    return out.left(int(z.total_out));
}

QByteArray bzip2Stream(const QByteArray& bytes)
{
    // bzip2 can make short input longer, since its headers and checksums outweigh the data; the
    // extra 1024 bytes leave room for that with the 24-byte frame used here.
    QByteArray out(bytes.size() + 1024, '\0');
    unsigned int length = unsigned(out.size());
    BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(bytes.constData()), unsigned(bytes.size()), 9, 0,
                             30);
    return out.left(int(length));
}

const qv::CompressionType::e kAllCompressions[] = {qv::CompressionType::None, qv::CompressionType::ZLib,
                                                   qv::CompressionType::GZip, qv::CompressionType::BZip2};

// Each test gets its own fixture object and so its own directory, which lets the tests reuse the
// name movie.zrv without seeing one another's files.
class ImageReaderTest : public ::testing::Test
{
protected:
    // The factory is static and outlives the test. Left set, it would give a service to later
    // readers, and FiberMovieWithoutService relies on there being none.
    void TearDown() override { qv::ImageReader::setReconstructionServiceFactory(nullptr); }

    QString path(const char* name = "movie.zrv") const { return _dir.filePath(QLatin1String(name)); }
    // Returns the path so that the call can stand directly in a reader's constructor. Writing
    // again under the same name replaces the earlier movie.
    QString make(const QByteArray& bytes, const char* name = "movie.zrv")
    {
        writeBytes(path(name), bytes);
        return path(name);
    }
    // Rewrites text of the movie in place; the same length keeps every chunk where it was.
    void patch(const QByteArray& from, const QByteArray& to)
    {
        QByteArray file = readBytes(path());
        file.replace(from, to);
        make(file);
    }

    // A 4 x 3 16-bit image movie of n frames; frame k holds k * 100 + pixel index.
    static std::vector<std::int16_t> imageFrame(int k)
    {
        // Frame 0 runs from -5 to 6 and frame 2 from 195 to 206, so a frame mix-up shows at the
        // first pixel and frame 0 covers negative values as well.
        std::vector<std::int16_t> f(12);
        for (int i = 0; i < 12; ++i)
            f[i] = std::int16_t(k * 100 + i - 5);
        return f;
    }
    // Every frame takes its time and power from its index: frame 2 gets 102 s, 2 microseconds and
    // a power of 0.2. The false given to create turns automatic times off, without which the
    // writer refuses explicit ones.
    void writeImageMovie(const QString& file, qv::CompressionType::e compression, int n)
    {
        qv::ImageWriter w;
        w.create(file, false);
        w.setCompression(compression);
        w.width(4);
        w.height(3);
        w.pixType(QV_SHORT);
        for (int k = 0; k < n; ++k) {
            timeval t;
            t.tv_sec = 100 + k;
            t.tv_usec = k;
            w.addFrame(imageFrame(k).data(), t, k / 10.0f);
        }
        w.close();
    }

    // A per-fibre movie of 3 fibres on a 4 x 3 display, two frames.
    static std::vector<std::int16_t> fiberFrame(int k) { return {std::int16_t(k), std::int16_t(-7), 300}; }
    // Unlike the image movie, this one stores one value per fibre, and the display size in its
    // header describes the reconstructed image. With box set it also records a bundle box,
    // otherwise the service gets a default one.
    void writeFiberMovie(const QString& file, qv::CompressionType::e compression, bool box = false)
    {
        qv::ImageWriter w;
        w.create(file, false);
        w.setCompression(compression);
        w.width(4);
        w.height(3);
        w.pixType(QV_SHORT);
        w.attribute(S("data_type"), S("vec"));
        w.attribute(S("fovx"), 400.0f);
        w.attribute(S("fovy"), 300.0f);
        if (box)
            w.addBundleBoundingBoxCoords(0.5f, 0.25f, 3.0f, 2.0f);
        // The list holds x, y pairs, so these six numbers are the three fibres (0, 0), (2, 1) and
        // (3, 2).
        w.addRasterFiberContinuousIndexes({0.0f, 0.0f, 2.0f, 1.0f, 3.0f, 2.0f});
        // The byte count is passed explicitly: three 16-bit values make 6 bytes, while a size
        // computed from the header would be 4 * 3 * 2 = 24.
        for (int k = 0; k < 2; ++k)
            w.addFrame(fiberFrame(k).data(), 6, -1.0f);
        w.close();
    }

    TempDir _dir;
};

TEST_F(ImageReaderTest, ImageFramesRoundTripInEveryCompression)
{
    for (auto compression : kAllCompressions) {
        SCOPED_TRACE(compression);
        writeImageMovie(path(), compression, 3);
        qv::ImageReader reader(path());
        ASSERT_EQ(reader.nbFrames(), 3u);
        EXPECT_EQ(reader.dataType(), S("imp"));
        // Going from the last frame back to the first shows that access does not depend on reading
        // in order.
        for (int k : {2, 0, 1}) {
            const void* data = nullptr;
            ASSERT_EQ(reader.getRawFrame(data, unsigned(k)), boost::optional<unsigned>(24));
            const auto* values = static_cast<const std::int16_t*>(data);
            EXPECT_EQ(std::vector<std::int16_t>(values, values + 12), imageFrame(k));
            EXPECT_EQ(reader.currFrameIdx(), unsigned(k));
            EXPECT_EQ(reader.getFrameTiming(unsigned(k))->tv_sec, 100 + k);
            // Power is kept in steps of 1/254, so a stored value may be off by half a step: 0.1 *
            // 254 = 25.4 is kept as 25, which reads back as about 0.0984.
            EXPECT_NEAR(*reader.getLaserPower(unsigned(k)), k / 10.0f, 0.5 / 254);
        }
    }
}

TEST_F(ImageReaderTest, FiberFramesRoundTripThroughTheServiceInEveryCompression)
{
    for (auto compression : kAllCompressions) {
        SCOPED_TRACE(compression);
        writeFiberMovie(path(), compression);
        auto service = boost::make_shared<FakeService>();
        qv::ImageReader reader(path(), service);
        // The service is set up once, while the reader opens, before any frame is asked for.
        ASSERT_EQ(service->inits.size(), 1u);
        const FakeService::Init& init = service->inits[0];
        EXPECT_EQ(init.width, 4u);
        EXPECT_EQ(init.height, 3u);
        EXPECT_EQ(init.fovx, 400.0f);
        EXPECT_EQ(init.fovy, 300.0f);
        EXPECT_EQ(init.fibers, (std::vector<float> {0, 0, 2, 1, 3, 2}));
        // With no box in the movie the service receives this wide default, ordered as the two x
        // limits and then the two y limits.
        EXPECT_EQ(std::vector<float>(init.box, init.box + 4), (std::vector<float> {-5000, 5000, -5000, 5000}));

        const void* data = nullptr;
        // A raw read gives the three stored values as they are and does not go through the
        // service.
        ASSERT_EQ(reader.getRawFrame(data, 1), boost::optional<unsigned>(6));
        const auto* raw = static_cast<const std::int16_t*>(data);
        EXPECT_EQ(std::vector<std::int16_t>(raw, raw + 3), fiberFrame(1));
        ASSERT_TRUE(reader.getFrame(data, 1));
        const auto* image = static_cast<const std::int16_t*>(data);
        // The fake service repeats the fibre values over the image and adds 1000 to each: 1, -7,
        // 300 become 1001, 993, 1300, and the fourth pixel starts again at 1001.
        EXPECT_EQ(std::vector<std::int16_t>(image, image + 4), (std::vector<std::int16_t> {1001, 993, 1300, 1001}));
        // One reconstruction after two reads confirms that getRawFrame did not cause any.
        EXPECT_EQ(service->reconstructions, 1);
    }
}

TEST_F(ImageReaderTest, BundleBoxIsHandedToTheService)
{
    writeFiberMovie(path(), qv::CompressionType::None, true);
    auto service = boost::make_shared<FakeService>();
    qv::ImageReader reader(path(), service);
    ASSERT_EQ(service->inits.size(), 1u);
    // The writer took the corners as x, y, x, y (0.5, 0.25, 3, 2); the service expects both x
    // values before both y values, so the middle two change places.
    EXPECT_EQ(std::vector<float>(service->inits[0].box, service->inits[0].box + 4),
              (std::vector<float> {0.5f, 3.0f, 0.25f, 2.0f}));
}

TEST_F(ImageReaderTest, FiberMovieWithoutService)
{
    writeFiberMovie(path(), qv::CompressionType::None);
    qv::ImageReader reader(path());
    EXPECT_EQ(reader.nbFrames(), 2u);
    const void* data = nullptr;
    // Opening, counting and raw reading need no service; only turning fibre values into an image
    // does.
    EXPECT_EQ(reader.getRawFrame(data, 0), boost::optional<unsigned>(6));
    expectThrown([&] { reader.getFrame(data, 0); }, {"IR_UNSUPPORTED_FORMAT"});
}

TEST_F(ImageReaderTest, PrototypeIsClonedOncePerReader)
{
    auto prototype = boost::make_shared<FakeService>();
    qv::ImageReader::setReconstructionServiceFactory(prototype);
    // The counter is static and other tests may have raised it, so only the difference from here
    // on counts.
    const int before = FakeService::clones;
    writeFiberMovie(path(), qv::CompressionType::None);
    qv::ImageReader a(path()), b(path());
    // Two readers mean two clones, which keeps the display set up for one reader from changing the
    // other's.
    EXPECT_EQ(FakeService::clones, before + 2);
    const void* data = nullptr;
    EXPECT_TRUE(a.getFrame(data, 0));
    // The prototype serves only as a pattern: the readers initialize their clones and leave it
    // untouched.
    EXPECT_TRUE(prototype->inits.empty());
    auto own = boost::make_shared<FakeService>();
    qv::ImageReader c(path(), own);
    // A service given to the constructor takes precedence over the factory and is used itself, not
    // cloned.
    EXPECT_EQ(FakeService::clones, before + 2);
    EXPECT_EQ(own->inits.size(), 1u);
    qv::ImageReader::setReconstructionServiceFactory(nullptr);
    // Clearing the factory affects readers made later; this one keeps the clone it already has.
    EXPECT_TRUE(a.getFrame(data, 1));
}

TEST_F(ImageReaderTest, SequentialAccess)
{
    writeImageMovie(path(), qv::CompressionType::None, 2);
    qv::ImageReader reader(path());
    const void* data = nullptr;
    // nextFrame returns the frame at the current index and then moves on, so after frame 0 the
    // index is already 1, and the timing asked for without an index is that of frame 1, 101 s.
    EXPECT_TRUE(reader.nextFrame(data));
    EXPECT_EQ(reader.currFrameIdx(), 1u);
    timeval t;
    EXPECT_TRUE(reader.frameTiming(t));
    EXPECT_EQ(t.tv_sec, 101);
    EXPECT_TRUE(reader.nextFrame(data));
    // The index also moves when there is nothing to return: two successful and two failed calls
    // leave it at 4, past the two frames.
    EXPECT_FALSE(reader.nextFrame(data));
    EXPECT_FALSE(reader.nextFrame(data));
    EXPECT_EQ(reader.currFrameIdx(), 4u);
    EXPECT_FALSE(reader.frameTiming(t));
    // Starting from 5, which is no stored power, shows that a failed call leaves the caller's
    // variable alone.
    float p = 5;
    EXPECT_FALSE(reader.laserPower(p));
    EXPECT_EQ(p, 5);
    EXPECT_TRUE(reader.rewind());
    EXPECT_EQ(reader.currFrameIdx(), 0u);
    // A failed read by index differs from a failed nextFrame: it does not move the current index.
    EXPECT_FALSE(reader.getRawFrame(data, 2));
    EXPECT_EQ(reader.currFrameIdx(), 0u);
}

TEST_F(ImageReaderTest, MovieWithoutFrames)
{
    // A header without frame chunks is a valid movie with a count of zero, not an error.
    make(MovieBytes().attr("width", 4).build());
    qv::ImageReader reader(path());
    EXPECT_EQ(reader.nbFrames(), 0u);
    const void* data = nullptr;
    EXPECT_FALSE(reader.getRawFrame(data, 0));
    EXPECT_FALSE(reader.nextFrame(data));
    EXPECT_EQ(reader.currFrameIdx(), 1u);
}

TEST_F(ImageReaderTest, DataTypeFromSize)
{
    // Without a data_type attribute the type depends on the size: a width of 896 with a known
    // height gives raw, while 895, or 896 with the height absent, gives imp. An attribute that is
    // present wins over this.
    struct Case
    {
        int width, height; // 0: absent
        const char* dataType;
        const char* expected;
    } cases[] = {
        {896, 10, nullptr, "raw"},
        {895, 10, nullptr, "imp"},
        {896, 0, nullptr, "imp"},
        {10, 10, "vec", "vec"},
    };
    for (const auto& c : cases) {
        MovieBytes movie;
        if (c.width)
            movie.attr("width", c.width);
        if (c.height)
            movie.attr("height", c.height);
        if (c.dataType)
            movie.attr("data_type", S(c.dataType));
        qv::ImageReader reader(make(movie.build()));
        EXPECT_EQ(reader.dataType(), S(c.expected));
    }
}

TEST_F(ImageReaderTest, CompressionFromAttribute)
{
    const std::vector<std::int16_t> frame = {1, 2};
    // These texts are not taken as compression names, and the match is case-sensitive: Z is not
    // the z that means zlib. A compressed frame without width and height would fail with
    // IR_GRF_NOSIZE, so getting the 4 stored bytes back shows that no inflating was tried.
    for (const char* text : {"none", "zip", "Z"}) {
        make(MovieBytes().add(QV_CT_FRAME, int16Bytes(frame)).attr("compression_type", S(text)).build());
        qv::ImageReader reader(path());
        const void* data = nullptr;
        ASSERT_EQ(reader.getRawFrame(data, 0), boost::optional<unsigned>(4)) << text;
    }
}

TEST_F(ImageReaderTest, ForeignByteOrderIsSwapped)
{
    const QByteArray bigEndianPixels = QByteArray::fromHex("0102A0B0");
    // The swap unit follows the pixel type: 01 02 A0 B0 becomes 02 01 B0 A0 for type 6, is
    // reversed as one four-byte value for type 8, and stays as stored for type 4.
    struct Case
    {
        const char* pixtype;
        QByteArray expected;
    } cases[] = {
        {"6", QByteArray::fromHex("0201B0A0")}, {"4", bigEndianPixels}, {"8", QByteArray::fromHex("B0A00201")}};
    for (const auto& c : cases) {
        make(MovieBytes().add(QV_CT_FRAME, bigEndianPixels).attr("endian", 1).attr("pixtype", S(c.pixtype)).build());
        qv::ImageReader reader(path());
        const void* data = nullptr;
        ASSERT_EQ(reader.getRawFrame(data, 0), boost::optional<unsigned>(4));
        EXPECT_EQ(QByteArray(static_cast<const char*>(data), 4), c.expected) << c.pixtype;
    }
}

TEST_F(ImageReaderTest, SwappedCopyKeepsThePayloadSize)
{
    // Five bytes do not divide into 16-bit values: two pairs are swapped, and the last byte must
    // be carried over rather than dropped or paired with memory beyond the payload.
    make(MovieBytes().add(QV_CT_FRAME, QByteArray::fromHex("0102030405")).attr("endian", 1).attr("pixtype", 6).build());
    qv::ImageReader reader(path());
    const void* data = nullptr;
    ASSERT_EQ(reader.getRawFrame(data, 0), boost::optional<unsigned>(5));
    EXPECT_EQ(QByteArray(static_cast<const char*>(data), 5), QByteArray::fromHex("0201040305"));
}

TEST_F(ImageReaderTest, CompressedForeignByteOrderIsSwappedAfterInflating)
{
    // Inflating has to come first, since swapping the bytes of the compressed stream would destroy
    // it.
    writeImageMovie(path(), qv::CompressionType::ZLib, 1);
    patch("endian=2", "endian=1"); // the stored values become foreign: the reader must swap them
    qv::ImageReader reader(path());
    const void* data = nullptr;
    ASSERT_TRUE(reader.getRawFrame(data, 0));
    const auto* values = static_cast<const std::uint16_t*>(data);
    const std::vector<std::int16_t> expected = imageFrame(0);
    // The pixels were written in native order, so a reader that believes the patched header must
    // give them back with their bytes exchanged. Working on unsigned values keeps the negative
    // pixels out of the swap arithmetic.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(values[i], std::uint16_t(__builtin_bswap16(std::uint16_t(expected[i]))));
}

TEST_F(ImageReaderTest, DamagedFilesGiveTheReaderErrors)
{
    // Both sources are made by the real writer, so a damaged case differs from a valid file only
    // in the bytes changed below.
    writeImageMovie(path("good.zrv"), qv::CompressionType::None, 2);
    const QByteArray good = readBytes(path("good.zrv"));
    writeImageMovie(path("zgood.zrv"), qv::CompressionType::ZLib, 1);
    const QByteArray zgood = readBytes(path("zgood.zrv"));
    QByteArray zcorrupt = zgood;
    zcorrupt[16] = char(0xFF); // the zlib header of the first payload
    zcorrupt[17] = char(0xFF);
    // Bytes 10 to 13 of a start header hold the payload size, most significant byte first. 4000
    // reaches far past the end of this small file, while the index at the end stays intact, so
    // opening still works.
    QByteArray sizePastEnd = good;
    sizePastEnd.replace(10, 4, bigEndian32(4000)); // the first frame's start header
    // 4 x 3 pixels of 16 bits, 24 bytes in all. The cases pair this frame, or part of it, with
    // headers that ask for a different amount.
    const std::vector<std::int16_t> frame12 = imageFrame(0);

    // The code tells the kind of damage. A stream that is broken, unfinished or followed by more
    // bytes gives IR_GRF_DECOMP; one that yields the wrong amount gives IR_GRF_SIZE, as with 4
    // bytes or 24 where 24 or 16 are due. The zlib stream cut to 6 bytes counts as the wrong
    // amount. The record at offset 20 points into a payload that spans bytes 16 to 41, where no
    // chunk header stands.
    struct Case
    {
        const char* name;
        QByteArray bytes;
        // Opening reads the INFO chunk at the end of the file, so damage there or in the header
        // values shows at once; a damaged frame shows only when it is read.
        bool failsAtOpen;
        const char* code;
    } cases[] = {
        {"empty file", QByteArray(), true, "IR_MISSINFO"},
        {"cut before the INFO chunk", good.left(good.lastIndexOf("\n<CSTA")), true, "IR_MISSINFO"},
        {"cut inside the INFO chunk", good.left(good.size() - 5), true, "CHB_LFD_PARSE"},
        {"last chunk not INFO", good + chunk(QV_CT_FRAME, "xx"), true, "IR_MISSINFO"},
        {"header of the wrong kind at the end", good.left(good.size() - 16) + startHeader(5, 0), true, "CHB_LFD_PARSE"},
        {"index longer than the INFO payload", chunk(QV_CT_INFO, littleEndian32(3)), true, "CI_L_CHUNK"},
        {"frame 100000 pixels wide", MovieBytes().attr("width", 100000).attr("height", 100000).build(), true,
         "IR_O_SIZE"},
        {"negative height", MovieBytes().attr("width", 4).attr("height", -3).build(), true, "IR_O_SIZE"},
        {"frame chunk running past the end of the file", sizePastEnd, false, "MM_NC_MMAP"},
        {"index record inside a payload",
         MovieBytes().add(QV_CT_FRAME, "abcdefghijklmnopqrstuvwxyz").record(QV_CT_FRAME, 20, 4).build(), false,
         "CHB_LFD_PARSE"},
        {"frame shorter than the header says",
         MovieBytes()
             .add(QV_CT_FRAME, int16Bytes(frame12).left(20))
             .attr("width", 4)
             .attr("height", 3)
             .attr("pixtype", 6)
             .build(),
         false, "IR_GRF_SIZE"},
        {"corrupt zlib payload", zcorrupt, false, "IR_GRF_DECOMP"},
        {"zlib payload inflating to too little",
         MovieBytes()
             .add(QV_CT_FRAME, zlibStream("four"))
             .attr("width", 4)
             .attr("height", 3)
             .attr("pixtype", 6)
             .attr("compression_type", S("z"))
             .build(),
         false, "IR_GRF_SIZE"},
        {"bytes after the end of the zlib stream",
         MovieBytes()
             .add(QV_CT_FRAME, zlibStream(int16Bytes(frame12)) + "xx")
             .attr("width", 4)
             .attr("height", 3)
             .attr("pixtype", 6)
             .attr("compression_type", S("z"))
             .build(),
         false, "IR_GRF_DECOMP"},
        {"bzip2 stream cut before its end marker",
         MovieBytes()
             .add(QV_CT_FRAME, bzip2Stream(int16Bytes(frame12)).chopped(8))
             .attr("width", 4)
             .attr("height", 3)
             .attr("pixtype", 6)
             .attr("compression_type", S("bz2"))
             .build(),
         false, "IR_GRF_DECOMP"},
        {"zlib stream cut before its data",
         MovieBytes()
             .add(QV_CT_FRAME, zlibStream(int16Bytes(frame12)).left(6))
             .attr("width", 4)
             .attr("height", 3)
             .attr("pixtype", 6)
             .attr("compression_type", S("z"))
             .build(),
         false, "IR_GRF_SIZE"},
        {"gzip stream of another frame size",
         MovieBytes()
             .add(QV_CT_FRAME, gzipStream(int16Bytes(frame12)))
             .attr("width", 4)
             .attr("height", 2)
             .attr("pixtype", 6)
             .attr("compression_type", S("gz"))
             .build(),
         false, "IR_GRF_SIZE"},
        {"compressed frame of unknown size",
         MovieBytes().add(QV_CT_FRAME, "xx").attr("compression_type", S("bz2")).build(), false, "IR_GRF_NOSIZE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = make(c.bytes, "damaged.zrv");
        if (c.failsAtOpen) {
            // Opening is a separate step here, so that the exception comes from inside the lambda
            // and not from the constructor.
            qv::ImageReader reader;
            expectThrown([&] { reader.open(file); }, {c.code});
            continue;
        }
        qv::ImageReader reader(file);
        const void* data = nullptr;
        expectThrown(
            [&] {
                // The loop reads on through the frames because the damaged one need not be the
                // first: the record inside a payload follows a sound frame.
                for (unsigned k = 0; k < reader.nbFrames(); ++k)
                    reader.getFrame(data, k);
            },
            {c.code});
    }
}

TEST_F(ImageReaderTest, ZlibPayloadInflatingToTooMuchIsAnError)
{
    writeImageMovie(path(), qv::CompressionType::ZLib, 1);
    // The header now asks for 2 * 3 * 2 = 12 bytes, but the stream still inflates to 24. The
    // surplus must be reported, not cut off or written past the buffer.
    patch("width=4", "width=2");
    qv::ImageReader reader(path());
    const void* data = nullptr;
    expectThrown([&] { reader.getRawFrame(data, 0); }, {"IR_GRF_SIZE"});
}

TEST_F(ImageReaderTest, FiberFrameNotMatchingTheFiberCount)
{
    const std::vector<std::int16_t> values = {1, 2, 3, 4};
    struct Case
    {
        const char* name;
        // A pair takes 8 bytes in the fibre chunk. With 0 the chunk is left out entirely, which
        // gives a different error from a count that does not match the four values.
        int fiberPairs;
        const char* code;
    } cases[] = {{"fewer fibres than values", 3, "IR_GRF_SIZE"}, {"no fibre centres", 0, "IR_GF_FIBERS"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MovieBytes movie;
        movie.add(QV_CT_FRAME, int16Bytes(values));
        if (c.fiberPairs)
            movie.add(QV_CT_FIBERCENTER, QByteArray(8 * c.fiberPairs, '\0'));
        // The field of view is set so that reconstruction gets past its display size check, which
        // otherwise fails with IR_GF_NOSIZE.
        movie.attr("data_type", S("vec")).attr("width", 4).attr("height", 3).attr("fovx", 1).attr("fovy", 1);
        qv::ImageReader reader(make(movie.build()), boost::make_shared<FakeService>());
        const void* data = nullptr;
        expectThrown([&] { reader.getFrame(data, 0); }, {c.code});
    }
}

TEST_F(ImageReaderTest, FiberMovieWithoutDisplaySizeOpensButCannotReconstruct)
{
    MovieBytes movie;
    // Width and height are given but fovx and fovy are not. The display is incomplete without
    // them, so the reader leaves the service uninitialized and does not fail at opening.
    movie.add(QV_CT_FRAME, int16Bytes({5})).attr("data_type", S("vec")).attr("width", 4).attr("height", 3);
    movie.add(QV_CT_FIBERCENTER, QByteArray(8, '\0'));
    auto service = boost::make_shared<FakeService>();
    qv::ImageReader reader(make(movie.build()), service);
    EXPECT_TRUE(service->inits.empty());
    const void* data = nullptr;
    EXPECT_TRUE(reader.getRawFrame(data, 0));
    expectThrown([&] { reader.getFrame(data, 0); }, {"IR_GF_NOSIZE"});
}

// A per-fibre movie whose header claims a 65535 x 16384 display (2 GiB of 16-bit values), opened
// with at most 1.5 GB of address space: it opens, its raw frames read, and reconstruction is
// refused with the reader's own error. The result tells which step went wrong.
int hugeDisplayScenario(const QString& file)
{
    // Only the soft limit is lowered; the hard one goes back as it was read.
    rlimit lim;
    getrlimit(RLIMIT_AS, &lim);
    // 1536 MiB is less than the 65535 * 16384 * 2 = 2147450880 bytes of the image, so that buffer
    // cannot be allocated whatever the machine has.
    lim.rlim_cur = rlim_t(1536) << 20;
    if (setrlimit(RLIMIT_AS, &lim) != 0)
        return 1;
    auto service = boost::make_shared<FakeService>();
    qv::LogCapture capture;
    try {
        qv::ImageReader reader(file, service);
        // The service must have received the full display size, which shows that opening neither
        // clamps the size nor allocates the image.
        if (reader.nbFrames() != 1 || service->inits.size() != 1 || service->inits[0].width != 65535 ||
            service->inits[0].height != 16384)
            return 2;
        const void* data = nullptr;
        if (reader.getRawFrame(data, 0) != boost::optional<unsigned>(6))
            return 3;
        try {
            reader.getFrame(data, 0);
            return 4;
        } catch (const qv::BaseException& e) {
            // The error has to reach both the caller and the log under the same code.
            if (e.getCode() != S("IR_NOMEM") || !capture.contains(S("IR_NOMEM")))
                return 5;
        }
        // The refusal must leave the reader usable, so the raw frame is read once more.
        if (!reader.getRawFrame(data, 0))
            return 6;
    } catch (...) {
        return 7;
    }
    return 0;
}

TEST(ImageReaderDeathTest, HugeFiberDisplayOpensAndIsRefusedAtReconstructionUnderAnAddressSpaceLimit)
{
    TempDir dir;
    const QString file = dir.filePath(QStringLiteral("huge.zrv"));
    // The file stays tiny: three values and three fibre centres of 8 bytes each. Only the header
    // claims the huge display.
    writeBytes(file, MovieBytes()
                         .add(QV_CT_FRAME, int16Bytes({1, 2, 3}))
                         .add(QV_CT_FIBERCENTER, QByteArray(24, '\0'))
                         .attr("data_type", S("vec"))
                         .attr("width", 65535)
                         .attr("height", 16384)
                         .attr("fovx", 500)
                         .attr("fovy", 125)
                         .attr("endian", 2)
                         .build());
    // The scenario runs in a child process, so the lowered limit dies with it. _Exit passes the
    // step number on as the exit status and skips destructors, which would otherwise remove the
    // directory that the parent still owns.
    EXPECT_EXIT(std::_Exit(hugeDisplayScenario(file)), ::testing::ExitedWithCode(0), "");
}

// A 1 GiB frame read with 256 MB of address space to spare; 0 when the chunk reader refuses it
// with its own error, logged.
int hugeFrameScenario(const QString& file)
{
    if (!limitAddressSpace(std::size_t(256) << 20))
        return 1;
    qv::LogCapture capture;
    try {
        qv::ImageReader reader(file);
        const void* data = nullptr;
        reader.getRawFrame(data, 0);
        return 2;
    } catch (const qv::BaseException& e) {
        // Both the thrown code and the log entry are required; 3 means that one of them was
        // missing or different.
        return e.getCode() == S("MM_NOMEM") && capture.contains(S("MM_NOMEM")) ? 0 : 3;
    } catch (...) {
        return 4;
    }
}

TEST(ImageReaderDeathTest, FrameTooLargeToAllocateIsTheReadersOwnError)
{
    TempDir dir;
    const QString file = dir.filePath(QStringLiteral("huge.zrv"));
    // 1u << 30 is 1 GiB, four times the 256 MiB that the scenario leaves free.
    writeSparseMovie(file, QV_CT_FRAME, 1u << 30);
    EXPECT_EXIT(std::_Exit(hugeFrameScenario(file)), ::testing::ExitedWithCode(0), "");
}

TEST_F(ImageReaderTest, ReadingAfterCloseGivesNothingAndReportsNothing)
{
    writeImageMovie(path(), qv::CompressionType::None, 2);
    writeFiberMovie(path("fibers.zrv"), qv::CompressionType::None);
    qv::ImageReader reader(path());
    qv::ImageReader fibers(path("fibers.zrv"));
    reader.close();
    fibers.close();
    // Capturing starts after both readers are closed, so the final check covers just the reads
    // that follow.
    qv::LogCapture capture;
    const void* data = nullptr;
    EXPECT_FALSE(reader.getRawFrame(data, 0));
    EXPECT_FALSE(reader.getFrame(data, 1));
    EXPECT_FALSE(reader.nextFrame(data));
    EXPECT_EQ(reader.nbFrames(), 2u); // the loaded header stays
    EXPECT_TRUE(reader.getFilename().isEmpty());
    // Starting with an entry shows that the call empties the list instead of leaving old centres
    // in place.
    std::vector<float> centres = {1};
    fibers.getRasterFiberContinuousIndexes(centres, qv::ImageReader::NoFiberFiltering);
    EXPECT_TRUE(centres.empty());
    EXPECT_TRUE(capture.records().empty());
}

TEST_F(ImageReaderTest, ReloadHeaderAndReopen)
{
    writeImageMovie(path(), qv::CompressionType::None, 2);
    qv::ImageReader reader(path());
    // This changes the attributes in memory only; the file knows nothing of it, so reloading must
    // make it disappear.
    reader.attributeChunk().set(S("scratch"), 1);
    reader.reloadHeader();
    EXPECT_EQ(reader.attributeChunk().attributes().count(S("scratch")), 0u);
    make(MovieBytes().build(), "empty.zrv");
    // Opening over an open reader replaces its state: neither the frames nor the times of the
    // first movie may remain.
    reader.open(path("empty.zrv"));
    EXPECT_EQ(reader.nbFrames(), 0u);
    EXPECT_FALSE(reader.getFrameTiming(0));
    reader.close();
    // Reloading needs an open file, unlike nbFrames, which still answers from the loaded header
    // after a close.
    expectThrown([&] { reader.reloadHeader(); }, {"IR_MISSINFO"});
}

// A reader tells whether its file name still names the file it holds open, and reads the
// header of that file again without opening it: a movie written over in place is still the
// file held, and its reloaded header gives its own frame count; a movie saved under the name
// as a new file, a removed one and a closed reader are not.
TEST_F(ImageReaderTest, ReloadHeaderReadsTheFileHeldWhileItsNameMayNameAnother)
{
    struct Case
    {
        const char* what;
        // Runs while the reader has the movie open. An ASSERT that fails inside the lambda leaves
        // only the lambda, so the checks after the call still run.
        std::function<void(qv::ImageReader&)> change;
        bool holds;
        unsigned framesAfterReload;
    };
    const Case cases[] = {
        {"unchanged", [](qv::ImageReader&) {}, true, 2},
        {"written over in place", [this](qv::ImageReader&) { writeImageMovie(path(), qv::CompressionType::None, 3); },
         true, 3},
        {"another saved under the name",
         [this](qv::ImageReader&) {
             // The new movie is complete before it takes over the name. The old one has to be
             // removed first because QFile::rename does not replace an existing file.
             writeImageMovie(path("other.zrv"), qv::CompressionType::None, 3);
             ASSERT_TRUE(QFile::remove(path()));
             ASSERT_TRUE(QFile::rename(path("other.zrv"), path()));
         },
         false, 2},
        {"removed", [this](qv::ImageReader&) { ASSERT_TRUE(QFile::remove(path())); }, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The changes alter or remove the file, so each case starts again from a movie of two
        // frames.
        writeImageMovie(path(), qv::CompressionType::None, 2);
        qv::ImageReader reader(path());
        ASSERT_TRUE(reader.holdsNamedFile());
        c.change(reader);
        EXPECT_EQ(reader.holdsNamedFile(), c.holds);
        reader.reloadHeader();
        EXPECT_EQ(reader.nbFrames(), c.framesAfterReload);
        const void* data = nullptr;
        // Reads the last frame of the reloaded header. After the rewrite in place that is frame 2,
        // which the header loaded at opening did not have; in the other cases it is frame 1 of the
        // file still held, even if its name is gone.
        EXPECT_EQ(reader.getRawFrame(data, c.framesAfterReload - 1), boost::optional<unsigned>(24));
        reader.close();
        EXPECT_FALSE(reader.holdsNamedFile());
    }
}

} // namespace

namespace {

// Frames big enough for the readers' buffers to be kept for the next readers.
std::vector<std::uint16_t> largeFrame(int w, int h, int k)
{
    std::vector<std::uint16_t> f(std::size_t(w) * h);
    // The sum wraps at 16 bits. Frames 0 to 3 differ at every pixel, as each index shifts the
    // values by 7919: pixel 2 is 62 in frame 0 and 7981 in frame 1.
    for (std::size_t i = 0; i < f.size(); ++i)
        f[i] = std::uint16_t(k * 7919u + i * 31u);
    return f;
}

void writeLargeMovie(const QString& file, qv::CompressionType::e compression, int w, int h, int frames)
{
    qv::ImageWriter writer;
    writer.create(file, false);
    writer.setCompression(compression);
    writer.width(w);
    writer.height(h);
    writer.pixType(QV_USHORT);
    for (int k = 0; k < frames; ++k)
        writer.addFrame(largeFrame(w, h, k).data(), -1.0f);
    writer.close();
}

// Builds the expected frame again and compares it byte by byte, two bytes per pixel, so data must
// point to at least w * h pixels.
bool holds(const void* data, int w, int h, int k)
{
    const std::vector<std::uint16_t> expected = largeFrame(w, h, k);
    return std::memcmp(data, expected.data(), expected.size() * 2) == 0;
}

TEST_F(ImageReaderTest, OpenReadersNeverShareAFrameBuffer)
{
    for (auto compression : {qv::CompressionType::None, qv::CompressionType::ZLib}) {
        SCOPED_TRACE(compression);
        writeLargeMovie(path("a.zrv"), compression, 512, 256, 4);
        // The second movie has frames of 128 KiB against 256 KiB in the first, so buffers of two
        // sizes are in use together.
        writeLargeMovie(path("b.zrv"), compression, 256, 256, 3);
        auto a = std::make_unique<qv::ImageReader>(path("a.zrv"));
        qv::ImageReader b(path("a.zrv"));
        qv::ImageReader other(path("b.zrv"));
        // Readers come and go beside the open ones, so buffers pass through the pool.
        for (int round = 0; round < 6; ++round) {
            // The two readers of the same file get different frames each round, 0 and 1 and then 1
            // and 2, so a shared buffer would show as wrong content as well as an equal address.
            const int ka = round % 4, kb = (round + 1) % 4, ko = round % 3;
            const void* da = nullptr;
            const void* db = nullptr;
            const void* dother = nullptr;
            ASSERT_TRUE(a->getFrame(da, unsigned(ka)));
            ASSERT_TRUE(b.getFrame(db, unsigned(kb)));
            ASSERT_TRUE(other.getFrame(dother, unsigned(ko)));
            {
                // Lives only for this block. Its buffer must differ from those in use by the open
                // readers, and it is given up before their frames are compared.
                qv::ImageReader passing(path("a.zrv"));
                const void* dp = nullptr;
                ASSERT_TRUE(passing.getFrame(dp, 3));
                EXPECT_TRUE(holds(dp, 512, 256, 3)) << round;
                EXPECT_NE(dp, da);
                EXPECT_NE(dp, db);
            }
            // Each open reader's frame is still its own after the others have read.
            EXPECT_NE(da, db);
            EXPECT_TRUE(holds(da, 512, 256, ka)) << round;
            EXPECT_TRUE(holds(db, 512, 256, kb)) << round;
            EXPECT_TRUE(holds(dother, 256, 256, ko)) << round;
            if (round == 2) { // a new reader takes the place of a closed one
                // Resetting first closes the old reader before the new one opens. A plain
                // assignment would construct the new reader while the old one still held its
                // buffer.
                a.reset();
                a = std::make_unique<qv::ImageReader>(path("a.zrv"));
            }
        }
    }
}

} // namespace
