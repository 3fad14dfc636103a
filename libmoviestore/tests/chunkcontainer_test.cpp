#include "chunkbytes.h"
#include "expectthrown.h"
#include "testenv.h"

#include <libmoviestore/chunkheader.h>
#include <libmoviestore/chunkinfo.h>

#include <libbasics/baseexception.h>
#include <libjournal/logcapture.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

using namespace qv::test;

// Descriptor on a file holding the given bytes, closed with the object.
class FileFixture
{
public:
    explicit FileFixture(const QByteArray& bytes, int flags = O_RDONLY)
    {
        _path = _dir.filePath(QStringLiteral("chunks.zrv"));
        writeBytes(_path, bytes);
        fd = ::open(QFile::encodeName(_path).constData(), flags);
    }
    ~FileFixture() { ::close(fd); }
    QByteArray bytes() const { return readBytes(_path); }
    int fd = -1;

private:
    TempDir _dir;
    QString _path;
};

QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

TEST(ChunkHeader, WritesStartAndEndHeaderBytes)
{
    FileFixture file(QByteArray(), O_RDWR);
    EXPECT_TRUE(qv::ChunkStartHeader(2, 1000).writeFD(file.fd));
    EXPECT_TRUE(qv::ChunkEndHeader(2, 1000).writeFD(file.fd));
    EXPECT_EQ(file.bytes(), hex("0A3C435354410000000200 0003E83E0A"
                                "0A3C43454E440000000200 0003E83E0A"));
}

TEST(ChunkHeader, EmptyPayloadChunkIs32Bytes)
{
    FileFixture file(QByteArray(), O_RDWR);
    qv::ChunkStartHeader(7, 0).writeFD(file.fd);
    qv::ChunkEndHeader(7, 0).writeFD(file.fd);
    EXPECT_EQ(file.bytes(), startHeader(7, 0) + endHeader(7, 0));
}

TEST(ChunkHeader, ReadsTypeAndSizeAndLeavesDescriptorAfterHeader)
{
    FileFixture file(startHeader(0xA1B2C3D4u, 0x01020304u) + "rest");
    qv::ChunkStartHeader h;
    ASSERT_TRUE(h.loadFD(file.fd, 0));
    EXPECT_EQ(h.type(), 0xA1B2C3D4u);
    EXPECT_EQ(h.size(), 0x01020304u);
    EXPECT_EQ(::lseek(file.fd, 0, SEEK_CUR), 16);
}

TEST(ChunkHeader, EndOfFileAndNegativeOffsetAreNotFailures)
{
    FileFixture file(startHeader(2, 0));
    qv::LogCapture capture;
    qv::ChunkStartHeader h;
    EXPECT_FALSE(h.loadFD(file.fd, 16));
    EXPECT_FALSE(h.loadFD(file.fd, -16));
    EXPECT_TRUE(capture.records().empty());
}

TEST(ChunkHeader, DamagedHeadersAreReportedWithTheirCodes)
{
    QByteArray badTrailer = startHeader(2, 5);
    badTrailer[15] = 'x';
    QByteArray badMagic = startHeader(2, 5);
    badMagic[3] = 's';
    struct Case
    {
        const char* name;
        QByteArray bytes;
        int offset;
        bool startKind;
        const char* code;
    } cases[] = {
        {"cut header", startHeader(2, 5).left(6), 0, true, "CHB_LDF_READ"},
        {"ten bytes before the end", startHeader(2, 5) + endHeader(2, 5), 22, false, "CHB_LDF_READ"},
        {"end header read as start", endHeader(2, 5), 0, true, "CHB_LFD_PARSE"},
        {"start header read as end", startHeader(2, 5), 0, false, "CHB_LFD_PARSE"},
        {"trailer", badTrailer, 0, true, "CHB_LFD_PARSE"},
        {"magic", badMagic, 0, true, "CHB_LFD_PARSE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileFixture file(c.bytes);
        std::unique_ptr<qv::ChunkHeaderBase> h;
        if (c.startKind)
            h.reset(new qv::ChunkStartHeader);
        else
            h.reset(new qv::ChunkEndHeader);
        expectThrown<qv::IOFileException>([&] { h->loadFD(file.fd, c.offset); }, {c.code});
    }
}

TEST(ChunkIndex, EmptyIndexSavesAsFourZeroBytes)
{
    qv::ChunkIndex index;
    int length = -1;
    std::unique_ptr<char[]> bytes(index.save(length));
    EXPECT_EQ(QByteArray(bytes.get(), length), hex("00000000"));

    qv::ChunkInfo info;
    std::unique_ptr<char[]> payload(info.save(length));
    EXPECT_EQ(QByteArray(payload.get(), length), hex("00000000"));
}

TEST(ChunkIndex, EntriesAreGroupedByTypeInInsertionOrder)
{
    qv::ChunkIndex index;
    index[6].push_back({300, 30});
    index[2].push_back({100, 10});
    index[2].push_back({200, 20});
    int length = 0;
    std::unique_ptr<char[]> bytes(index.save(length));
    const QByteArray expected = littleEndian32(3) + littleEndian32(2) + littleEndian32(100) + littleEndian32(10) +
                                littleEndian32(2) + littleEndian32(200) + littleEndian32(20) + littleEndian32(6) +
                                littleEndian32(300) + littleEndian32(30);
    EXPECT_EQ(QByteArray(bytes.get(), length), expected);
    EXPECT_TRUE(index.has(6));
    EXPECT_FALSE(index.has(5));
    EXPECT_EQ(index.records(5), nullptr);
}

TEST(ChunkInfo, RoundTripsIndexAndAttributes)
{
    qv::ChunkInfo info;
    info[2].push_back({0, 100});
    info[7].push_back({132, 8});
    info.set(QStringLiteral("width"), 640);
    info.set(QStringLiteral("data_type"), QStringLiteral("raw"));
    int length = 0;
    std::unique_ptr<char[]> payload(info.save(length));
    EXPECT_EQ(QByteArray(payload.get() + 28, length - 28), QByteArray("data_type=raw\nwidth=640\n"));

    qv::ChunkInfo back;
    EXPECT_EQ(back.load(payload.get(), unsigned(length)), 1);
    ASSERT_NE(back.records(2), nullptr);
    EXPECT_EQ(back.records(2)->at(0).length, 100u);
    EXPECT_EQ(back.records(7)->at(0).offset, 132u);
    int w = 0;
    EXPECT_TRUE(back.get(QStringLiteral("width"), w));
    EXPECT_EQ(w, 640);
}

TEST(ChunkInfo, PayloadSizeAgainstEntryCount)
{
    const QByteArray twoEntries = littleEndian32(2) + QByteArray(24, '\0');
    struct Case
    {
        const char* name;
        QByteArray payload;
        bool ok;
    } cases[] = {
        {"exactly 4 + 12N", twoEntries, true},
        {"one byte less", twoEntries.left(twoEntries.size() - 1), false},
        {"shorter than the count", QByteArray(3, '\0'), false},
        {"count that overflows 32 bits", littleEndian32(0xFFFFFFFFu) + QByteArray(8, '\0'), false},
        {"count 0 with text", littleEndian32(0) + "a=1\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::ChunkInfo info;
        if (c.ok) {
            EXPECT_EQ(info.load(c.payload.constData(), unsigned(c.payload.size())), 1);
            continue;
        }
        expectThrown<qv::IOFileException>([&] { info.load(c.payload.constData(), unsigned(c.payload.size())); },
                                          {"CI_L_CHUNK", "Cannot read header index, chunk too small."});
    }
}

TEST(ChunkInfo, ExactIndexLengthGivesNoAttributesAndLoadingTwiceDoublesRecords)
{
    const QByteArray payload = littleEndian32(1) + littleEndian32(2) + littleEndian32(0) + littleEndian32(9);
    qv::ChunkInfo info;
    info.load(payload.constData(), unsigned(payload.size()));
    EXPECT_TRUE(info.attributes().empty());
    info.load(payload.constData(), unsigned(payload.size()));
    EXPECT_EQ(info.records(2)->size(), 2u);
    info.clear();
    EXPECT_FALSE(info.has(2));
}

} // namespace
