/*
 * Writes movies with ImageWriter and checks them at two levels: the raw chunks of the file, and
 * what ImageReader makes of them. Frames go to the file as they are added, while fibre centres,
 * times, powers and the INFO chunk with the index follow at close, so many checks hold only after
 * closing. A movie begins with create, whose second argument chooses automatic frame times, and
 * ends with close, another create or the destructor. The cases cover refused frames, the data type
 * settled at close, the compressed formats, and a close that fails and is tried again.
 */
#include "expectthrown.h"
#include "moviefixture.h"
#include "testenv.h"

#include <libmoviestore/imagereader.h>
#include <libmoviestore/imagewriter.h>

#include <libbasics/baseexception.h>
#include <libjournal/logcapture.h>

#include <gtest/gtest.h>

#include <QFileInfo>
#include <functional>
#include <zlib.h>

namespace {

using namespace qv::test;

using qv::test::S;

// The chunks of a file as (type, payload), walked from the start.
std::vector<std::pair<std::uint32_t, QByteArray>> chunksOf(const QByteArray& file)
{
    // A chunk is a 16-byte start header, the payload and 16 more bytes, so a payload of 4 takes 36
    // bytes and the next chunk starts 36 further on. The loop ends when fewer than 32 bytes are
    // left, the size of an empty chunk.
    std::vector<std::pair<std::uint32_t, QByteArray>> chunks;
    int pos = 0;
    while (pos + 32 <= file.size()) {
        const QByteArray header = file.mid(pos, 16);
        std::uint32_t type = 0, size = 0;
        // Type and size stand at bytes 6 and 10 of the header, most significant byte first. The
        // cast to unsigned matters because char may be signed, and a byte from 0x80 up would then
        // set the higher bits.
        for (int i = 0; i < 4; ++i) {
            type = (type << 8) | std::uint8_t(header[6 + i]);
            size = (size << 8) | std::uint8_t(header[10 + i]);
        }
        chunks.emplace_back(type, file.mid(pos + 16, int(size)));
        pos += 32 + int(size);
    }
    return chunks;
}

// Reduces a file to its chunk order, for tests that do not care about the payloads.
std::vector<std::uint32_t> typesOf(const QByteArray& file)
{
    std::vector<std::uint32_t> types;
    for (const auto& c : chunksOf(file))
        types.push_back(c.first);
    return types;
}

class ImageWriterTest : public ::testing::Test
{
protected:
    QString path(const char* name = "movie.zrv") const { return _dir.filePath(QLatin1String(name)); }

    // The defaults describe a frame of 3 * 2 * 2 = 12 bytes, the size that the tests below match
    // or miss on purpose.
    void imageHeader(qv::ImageWriter& w, int width = 3, int height = 2, QVImagePixelType type = QV_USHORT)
    {
        w.width(width);
        w.height(height);
        w.pixType(type);
    }

    TempDir _dir;
};

TEST_F(ImageWriterTest, ByteLayoutOfATinyMovie)
{
    qv::ImageWriter w;
    w.create(path(), false);
    imageHeader(w, 2, 1);
    // The second frame gets the earlier time, 9 s after 10 s, so the order in the timer chunk can
    // be told from the order of writing.
    const std::vector<std::int16_t> f0 = {1, 2}, f1 = {-3, 4};
    w.addFrame(f0.data(), tv(10, 5), 0.5f);
    w.addFrame(f1.data(), tv(9, 7), 1.0f);
    w.addRasterFiberContinuousIndexes({1.0f, 0.0f});
    w.close();

    const QByteArray file = readBytes(path());
    const auto chunks = chunksOf(file);
    ASSERT_EQ(typesOf(file), (std::vector<std::uint32_t> {QV_CT_FRAME, QV_CT_FRAME, QV_CT_FIBERCENTER, QV_CT_FRAMETIMER,
                                                          QV_CT_LASERPOWER, QV_CT_INFO}));
    EXPECT_EQ(chunks[0].second, int16Bytes(f0));
    EXPECT_EQ(chunks[1].second, int16Bytes(f1));
    // x = 1 in a 2-pixel-wide image: 1 * (2^32 - 1) / 2, truncated.
    EXPECT_EQ(chunks[2].second, littleEndian32(2147483647u) + littleEndian32(0));
    // The second frame's time comes first here, each time as seconds and then microseconds, while
    // the power bytes below keep the order of the frames.
    EXPECT_EQ(chunks[3].second, littleEndian32(9) + littleEndian32(7) + littleEndian32(10) + littleEndian32(5));
    // Power is stored as one byte in steps of 1/254: 0.5 * 254 = 127 is 7F, and 1.0 gives 254, FE.
    EXPECT_EQ(chunks[4].second, QByteArray::fromHex("7FFE"));

    // The index lists every chunk but INFO, grouped by type: offsets 0, 36, 72, 112, 160.
    const QByteArray info = chunks[5].second;
    // A count and then type, offset and size for each chunk, as four-byte little-endian numbers,
    // unlike the big-endian chunk headers. Offsets grow by payload plus 32: the fibre chunk at 72
    // holds 8 bytes, so the timer chunk starts at 112.
    const QByteArray index = littleEndian32(5) + littleEndian32(2) + littleEndian32(0) + littleEndian32(4) +
                             littleEndian32(2) + littleEndian32(36) + littleEndian32(4) + littleEndian32(6) +
                             littleEndian32(72) + littleEndian32(8) + littleEndian32(7) + littleEndian32(112) +
                             littleEndian32(16) + littleEndian32(8) + littleEndian32(160) + littleEndian32(2);
    EXPECT_EQ(info.left(index.size()), index);
    // The attributes follow the index as text, sorted by name. pixbits was not set by the test; it
    // comes from the pixel type.
    EXPECT_EQ(info.mid(index.size()), QByteArray("compression_type=none\nendian=2\nheight=1\npixbits=16\npixtype=5\n"
                                                 "utc_offset_seconds=0\nwidth=2\n"));
}

TEST_F(ImageWriterTest, MovieWithoutFrames)
{
    // With automatic times the timer chunk is written even when it is empty, and the offset from
    // UTC is known; without them the INFO chunk stands alone.
    struct Case
    {
        bool autotime;
        std::vector<std::uint32_t> types;
    } cases[] = {{true, {QV_CT_FRAMETIMER, QV_CT_INFO}}, {false, {QV_CT_INFO}}};
    for (const auto& c : cases) {
        qv::ImageWriter w;
        w.create(path(), c.autotime);
        w.close();
        const QByteArray file = readBytes(path());
        EXPECT_EQ(typesOf(file), c.types);
        if (c.autotime) {
            EXPECT_EQ(chunksOf(file)[0].second.size(), 0);
        }
        qv::ImageReader reader(path());
        EXPECT_EQ(reader.nbFrames(), 0u);
        bool known = false, trustable = false;
        reader.utcOffsetSeconds(known, trustable);
        EXPECT_EQ(known, c.autotime);
    }
}

TEST_F(ImageWriterTest, RefusedFramesWriteNothing)
{
    // Six 16-bit values fill the 12 bytes of the default header, so the frame itself gives no
    // reason for a refusal.
    const std::vector<std::int16_t> frame(6, 7);
    // Without width, height and pixel type the writer cannot compute a frame size. Explicit times
    // contradict automatic ones, whichever of the three calls passes them. The second case breaks
    // both rules, and the missing header is what gets reported.
    struct Case
    {
        const char* code;
        bool autotime;
        bool header;
        std::function<void(qv::ImageWriter&)> add;
    } cases[] = {
        {"IW_AF_INFO1", false, false, [&](qv::ImageWriter& w) { w.addFrame(frame.data(), 0.5f); }},
        {"IW_AF_INFO2", true, false, [&](qv::ImageWriter& w) { w.addFrame(frame.data(), tv(1, 0), 0.5f); }},
        {"IW_AF_AUTOTIME1", true, true, [&](qv::ImageWriter& w) { w.addFrame(frame.data(), tv(1, 0), 0.5f); }},
        {"IW_AF_AUTOTIME2", true, true, [&](qv::ImageWriter& w) { w.addFrame(frame.data(), 12, tv(1, 0), 0.5f); }},
        {"IW_AF_AUTOTIME3", true, true, [&](qv::ImageWriter& w) { w.addFrameAtEnd(frame.data(), 12, tv(1, 0), 0.5f); }},
        {"IW_AORC_SIZE", false, true, [&](qv::ImageWriter& w) { w.addFrame(frame.data(), -12, 0.5f); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        qv::ImageWriter w;
        w.create(path(), c.autotime);
        if (c.header)
            imageHeader(w);
        expectThrown([&] { c.add(w); }, {c.code});
        // The size is taken before close, as closing adds the INFO chunk. The movie must then
        // still be readable, with no trace of the refused frame or its power.
        EXPECT_EQ(QFileInfo(path()).size(), 0);
        w.close();
        qv::ImageReader reader(path());
        EXPECT_EQ(reader.nbFrames(), 0u);
        EXPECT_FALSE(reader.getLaserPower(0));
    }
}

TEST_F(ImageWriterTest, ComputedFrameSizeRoundsBitsUp)
{
    qv::ImageWriter w;
    w.create(path(), false);
    w.width(3);
    w.height(2);
    // Each pixel is rounded up to whole bytes on its own: 12 bits take 2 bytes, so 6 pixels make
    // 12 bytes. Packing the bits tightly would give 72 bits, or 9 bytes.
    w.attribute(S("pixbits"), 12);
    const std::vector<std::int16_t> frame = {1, 2, 3, 4, 5, 6};
    w.addFrame(frame.data(), boost::none, boost::none, boost::none);
    w.close();
    qv::ImageReader reader(path());
    const void* data = nullptr;
    EXPECT_EQ(reader.getRawFrame(data, 0), boost::optional<unsigned>(12));
    EXPECT_FALSE(reader.getLaserPower(0)); // stored as "no power"
    EXPECT_FALSE(reader.getFrameTiming(0));
}

TEST_F(ImageWriterTest, DataTypeRepairAtClose)
{
    // A frame of 10 bytes cannot be a 12-byte image, so an unset type or imp becomes vec; a vec
    // movie whose frame fills the image becomes imp. An unset type that fits stays unset, and raw
    // stays raw.
    struct Case
    {
        const char* before; // null: unset
        int frameBytes;
        const char* after;
    } cases[] = {
        {nullptr, 10, "vec"}, {"imp", 10, "vec"},     {"vec", 12, "imp"},
        {"vec", 10, "vec"},   {nullptr, 12, nullptr}, {"raw", 12, "raw"},
    };
    const QByteArray bytes(12, '\x01');
    for (const auto& c : cases) {
        qv::ImageWriter w;
        w.create(path(), false);
        imageHeader(w); // 3 x 2 x 2 bytes = 12
        if (c.before)
            w.attribute(S("data_type"), S(c.before));
        w.addFrame(bytes.constData(), c.frameBytes, -1.0f);
        w.close();
        // Read from the writer itself, whose attributes can still be queried after close.
        QString type;
        const bool has = w.attributeChunk().get(S("data_type"), type);
        EXPECT_EQ(has, c.after != nullptr);
        if (c.after) {
            EXPECT_EQ(type, S(c.after));
        }
    }
}

TEST_F(ImageWriterTest, CompressedPayloadsAreStandardStreams)
{
    const QByteArray frame = pattern(5000);
    // The leading bytes identify each format. For gzip they include the flags and the modification
    // time, both zero, so the stream carries no clock value.
    struct Case
    {
        qv::CompressionType::e kind;
        const char* text;
        QByteArray magic;
    } cases[] = {
        {qv::CompressionType::ZLib, "z", QByteArray::fromHex("789C")},
        {qv::CompressionType::GZip, "gz", QByteArray::fromHex("1F8B08000000000000")},
        {qv::CompressionType::BZip2, "bz2", QByteArray("BZh9")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        qv::ImageWriter w;
        w.create(path(), false);
        w.setCompression(c.kind);
        EXPECT_EQ(w.attributeChunk().attributes().at(S("compression_type")).value(), S(c.text));
        // The size is explicit, so no width or height is needed. ImageReader could not read this
        // movie back, since it needs them to inflate a frame; hence the look at the payload
        // itself.
        w.addFrame(frame.constData(), frame.size(), -1.0f);
        w.close();
        const QByteArray payload = chunksOf(readBytes(path()))[0].second;
        EXPECT_TRUE(payload.startsWith(c.magic)) << payload.left(10).toHex().constData();
        EXPECT_LT(payload.size(), frame.size());
        // uncompress understands the zlib wrapper only, so the other two formats are judged by
        // their first bytes and size.
        if (c.kind == qv::CompressionType::ZLib) {
            QByteArray inflated(frame.size(), '\0');
            uLongf length = uLongf(inflated.size());
            ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &length,
                                 reinterpret_cast<const Bytef*>(payload.constData()), uLong(payload.size())),
                      Z_OK);
            EXPECT_EQ(inflated, frame);
        }
    }
}

TEST_F(ImageWriterTest, TinyAndIncompressibleFramesFitInEveryCompression)
{
    QByteArray noise(3000, '\0');
    std::uint32_t state = 12345;
    // A fixed starting state makes the noise the same in each run. The top byte is used because
    // the low bits of such a generator repeat after short cycles.
    for (char& b : noise) {
        state = state * 1664525u + 1013904223u;
        b = char(state >> 24);
    }
    // Two bytes and noise both grow when compressed, which an output buffer no larger than the
    // frame could not hold.
    const QByteArray frames[] = {QByteArray("\x01\x02", 2), noise, QByteArray()};
    for (auto kind : {qv::CompressionType::ZLib, qv::CompressionType::GZip, qv::CompressionType::BZip2}) {
        for (const QByteArray& frame : frames) {
            SCOPED_TRACE(testing::Message() << kind << "/" << frame.size());
            qv::ImageWriter w;
            w.create(path(), false);
            w.setCompression(kind);
            w.attribute(S("data_type"), S("raw"));
            // The width makes the header agree with the data, 1500 pixels of 2 bytes for the
            // noise. An empty frame would give a width of 0, so it gets 1 and is only written, not
            // read back.
            w.width(frame.size() ? frame.size() / 2 : 1);
            w.height(1);
            w.pixType(QV_USHORT);
            w.addFrame(frame.constData(), frame.size(), -1.0f);
            w.close();
            if (frame.isEmpty())
                continue;
            qv::ImageReader reader(path());
            const void* data = nullptr;
            ASSERT_TRUE(reader.getFrame(data, 0));
            EXPECT_EQ(QByteArray(static_cast<const char*>(data), frame.size()), frame);
        }
    }
}

TEST_F(ImageWriterTest, FramesBeforeCreateFail)
{
    qv::ImageWriter w;
    const QByteArray frame(4, 'x');
    expectThrown([&] { w.addFrame(frame.constData(), 4, -1.0f); }, {"FDCW_AC_BADFD"});
    EXPECT_FALSE(w.isOpen());
    // Closing a writer that has no file must pass quietly.
    w.close();
}

TEST_F(ImageWriterTest, CreateOnAnOpenWriterClosesTheFirstMovie)
{
    qv::ImageWriter w;
    w.create(path("first.zrv"), true);
    const QByteArray frame(4, 'x');
    w.addFrame(frame.constData(), 4, 0.25f);
    w.create(path("second.zrv"), false);
    // Only the two attributes of a fresh movie are present, so nothing from the first header
    // carries over.
    EXPECT_EQ(w.attributeChunk().attributes().size(), 2u); // endian, compression_type
    w.close();
    qv::ImageReader first(path("first.zrv"));
    EXPECT_EQ(first.nbFrames(), 1u);
    EXPECT_TRUE(first.getFrameTiming(0));
    // 0.25 * 254 = 63.5 is rounded up to 64, so the value read back is slightly above 0.25.
    EXPECT_EQ(first.getLaserPower(0), boost::optional<float>(64 / 254.0f));
}

TEST_F(ImageWriterTest, FailedCloseKeepsTheFileOpenForAnotherTry)
{
    qv::ImageWriter w;
    w.create(path(), true);
    const QByteArray frame(4, 'x');
    w.addFrame(frame.constData(), 4, 1.0f);
    // The centres are accepted without an image size, but storing them needs one, as positions are
    // scaled by it. The failure therefore comes only at close.
    w.addRasterFiberContinuousIndexes({1.0f, 1.0f});
    expectThrown([&] { w.close(); }, {"IW_ARFCI_INFO"});
    EXPECT_TRUE(w.isOpen());
    // Only the frame is in the file, 4 bytes plus 32 of headers; the failed close has added
    // nothing.
    EXPECT_EQ(QFileInfo(path()).size(), 36);
    w.width(4);
    w.height(4);
    // With the size known the same writer finishes, and the list below shows each chunk once, with
    // none repeated from the first attempt.
    w.close();
    EXPECT_EQ(typesOf(readBytes(path())), (std::vector<std::uint32_t> {QV_CT_FRAME, QV_CT_FIBERCENTER, QV_CT_FRAMETIMER,
                                                                       QV_CT_LASERPOWER, QV_CT_INFO}));
    qv::ImageReader reader(path());
    EXPECT_EQ(reader.nbFibers(qv::ImageReader::NoFiberFiltering), 1);
}

TEST_F(ImageWriterTest, DestructorClosesTheMovie)
{
    {
        // The block ends the writer's life without a call to close. The reader can open the file
        // only if the INFO chunk was written by then.
        qv::ImageWriter w;
        w.create(path(), false);
        const QByteArray frame(4, 'x');
        w.addFrame(frame.constData(), 4, -1.0f);
    }
    qv::ImageReader reader(path());
    EXPECT_EQ(reader.nbFrames(), 1u);
}

} // namespace
