/*
 * Checks that FileReader steps through the chunks of a movie in both directions and reports damage
 * as coded exceptions. A chunk is a 16-byte start header, the payload and a 16-byte end header;
 * the start header serves forward steps and the end header backward ones. Tests assemble such
 * bytes by hand, write them to a temporary file and open it with the fixture's reader. A step to a
 * chunk of another type returns false and leaves the position alone, whereas a broken header
 * throws.
 */
#include "chunkbytes.h"
#include "expectthrown.h"
#include "testenv.h"

#include <libmoviestore/chunkheader.h>
#include <libmoviestore/filereader.h>

#include <libbasics/baseexception.h>
#include <libjournal/logcapture.h>

#include <gtest/gtest.h>

#include <QDir>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace qv::test;

// The reader is a member, so all steps of a test act on one position and one current chunk. Some
// tests reopen it on several files to check that nothing is carried over.
class FileReaderTest : public ::testing::Test
{
protected:
    QString make(const QByteArray& bytes)
    {
        const QString path = _dir.filePath(QStringLiteral("movie%1.zrv").arg(_count++));
        writeBytes(path, bytes);
        return path;
    }
    // Copies the current chunk's bytes, so the result can still be compared after the reader has
    // moved on. It needs a successful step first, since data() throws when no chunk is held.
    QByteArray payload() const { return QByteArray(static_cast<const char*>(reader.data()), reader.chunkSize()); }

    TempDir _dir;
    int _count = 0;
    qv::FileReader reader;
};

TEST_F(FileReaderTest, WalksChunksForwardsAndBackwards)
{
    const QByteArray frame0 = pattern(100), frame1 = pattern(7, 3);
    const QByteArray file = chunk(QV_CT_FRAME, frame0) + chunk(QV_CT_FRAME, frame1) + chunk(QV_CT_INFO, "INFO");
    reader.openFile(make(file));
    ASSERT_TRUE(reader.openned());

    ASSERT_TRUE(reader.nextChunk(QV_CT_FRAME));
    EXPECT_EQ(payload(), frame0);
    ASSERT_TRUE(reader.nextChunk(QV_CT_FRAME));
    EXPECT_EQ(payload(), frame1);
    // The next chunk is an INFO chunk. The refused step must not pass over it, or the following
    // call would find the end of the file.
    EXPECT_FALSE(reader.nextChunk(QV_CT_FRAME));
    ASSERT_TRUE(reader.nextChunk(QV_CT_INFO));
    EXPECT_EQ(payload(), QByteArray("INFO"));
    EXPECT_FALSE(reader.nextChunk(QV_CT_INFO)); // end of file

    ASSERT_TRUE(reader.seekEnd());
    EXPECT_FALSE(reader.prevChunk(QV_CT_FRAME));
    ASSERT_TRUE(reader.prevChunk(QV_CT_INFO));
    EXPECT_EQ(payload(), QByteArray("INFO"));
    ASSERT_TRUE(reader.prevChunk(QV_CT_FRAME));
    EXPECT_EQ(payload(), frame1);
    // A backward step leaves the position at the start of the chunk it read, so a forward step
    // from there reads that same chunk.
    ASSERT_TRUE(reader.nextChunk(QV_CT_FRAME)); // the same chunk again
    EXPECT_EQ(payload(), frame1);

    ASSERT_TRUE(reader.seek(0));
    ASSERT_TRUE(reader.nextChunk(QV_CT_FRAME));
    EXPECT_EQ(payload(), frame0);
    ASSERT_TRUE(reader.rewind());
    EXPECT_TRUE(reader.nextChunk(QV_CT_FRAME));
}

TEST_F(FileReaderTest, LastChunkNotInfo)
{
    const QByteArray frame = pattern(40);
    reader.openFile(make(chunk(QV_CT_INFO, "x") + chunk(QV_CT_FRAME, frame)));
    reader.seekEnd();
    EXPECT_FALSE(reader.prevChunk(QV_CT_INFO));
    ASSERT_TRUE(reader.prevChunk(QV_CT_FRAME));
    EXPECT_EQ(payload(), frame);
}

TEST_F(FileReaderTest, TypeMismatchLeavesNoData)
{
    // A refused step also gives up the payload: data() throws instead of showing a chunk of the
    // wrong type. The position is kept, so asking for the right type then succeeds.
    reader.openFile(make(chunk(QV_CT_FRAME, pattern(10))));
    reader.seek(0);
    EXPECT_FALSE(reader.nextChunk(QV_CT_INFO));
    expectThrown([&] { reader.data(); }, {"MM_D_NODATA"});
    EXPECT_TRUE(reader.nextChunk(QV_CT_FRAME));
}

TEST_F(FileReaderTest, EmptyPayloadAndPageBoundaryPayload)
{
    // With a page of 4096 bytes, the empty chunk takes 32 and the first frame 4016 + 32 = 4048,
    // together 4080. The second frame's start header ends at 4096, so its payload begins on the
    // page boundary.
    const long page = ::sysconf(_SC_PAGESIZE);
    // The second chunk's payload starts exactly at a page boundary.
    const QByteArray first = chunk(QV_CT_FRAME, pattern(int(page) - 80));
    const QByteArray second = pattern(5000, 1);
    reader.openFile(make(chunk(QV_CT_FRAMETIMER, QByteArray()) + first + chunk(QV_CT_FRAME, second)));
    ASSERT_TRUE(reader.nextChunk(QV_CT_FRAMETIMER));
    EXPECT_EQ(reader.chunkSize(), 0);
    // An empty payload still has a non-null pointer, which keeps it apart from the state without a
    // chunk.
    EXPECT_NE(reader.data(), nullptr);
    ASSERT_TRUE(reader.nextChunk(QV_CT_FRAME));
    ASSERT_TRUE(reader.nextChunk(QV_CT_FRAME));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(reader.data()) % std::uintptr_t(page), 0u);
    EXPECT_EQ(payload(), second);
}

TEST_F(FileReaderTest, EmptyAndTinyFilesHaveNoChunk)
{
    // Neither 0 nor 10 bytes can hold a 16-byte header. That counts as having no chunk, not as
    // damage, so the steps return false and log nothing.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("0123456789")}) {
        qv::LogCapture capture;
        reader.openFile(make(bytes));
        ASSERT_TRUE(reader.seekEnd());
        EXPECT_FALSE(reader.prevChunk(QV_CT_INFO));
        EXPECT_FALSE(reader.prevChunk(QV_CT_FRAME));
        EXPECT_TRUE(capture.records().empty());
    }
}

TEST_F(FileReaderTest, DamagedFilesGiveErrorsNeverACrash)
{
    const QByteArray frame = chunk(QV_CT_FRAME, pattern(64));
    // The payload size is a 4-byte big-endian number at offset 10 of a header. The end header is
    // the last 16 bytes, so its size field starts 6 bytes before the end of the file.
    QByteArray sizePastEnd = frame;
    sizePastEnd.replace(10, 4, bigEndian32(1000000)); // start header claims 1 MB
    QByteArray endSizeTooLarge = frame;
    endSizeTooLarge.replace(frame.size() - 6, 4, bigEndian32(500)); // steps back before offset 0
    // Adding the 32 header bytes to this size in 32 bits would wrap round to 16 and look like a
    // small chunk. The case expects the size to be refused all the same.
    QByteArray hugeSize = frame;
    hugeSize.replace(10, 4, bigEndian32(0xFFFFFFF0u));
    QByteArray lastNotEndHeader = frame;
    lastNotEndHeader[lastNotEndHeader.size() - 1] = 'X';

    // seekTo counts for forward cases only, because backward ones start from the end of the file.
    // The code is the one the exception must carry.
    struct Case
    {
        const char* name;
        QByteArray bytes;
        bool backwards;
        int seekTo;
        const char* code;
    } cases[] = {
        {"start header size past the end", sizePastEnd, false, 0, "MM_NC_MMAP"},
        {"start header size near 4 GiB", hugeSize, false, 0, "MM_NC_MMAP"},
        {"end header steps before offset 0", endSizeTooLarge, true, 0, "MM_CR_MMAP"},
        {"last 16 bytes not an end header", lastNotEndHeader, true, 0, "CHB_LFD_PARSE"},
        {"cut header 8 bytes before the end", frame + startHeader(2, 0).left(8), false, frame.size(), "CHB_LDF_READ"},
        {"position inside a payload", frame, false, 20, "CHB_LFD_PARSE"},
        {"wrong header kind", endHeader(2, 0) + startHeader(2, 0), false, 0, "CHB_LFD_PARSE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reader.openFile(make(c.bytes));
        expectThrown(
            [&] {
                if (c.backwards) {
                    reader.seekEnd();
                    reader.prevChunk(QV_CT_FRAME);
                } else {
                    reader.seek(c.seekTo);
                    reader.nextChunk(QV_CT_FRAME);
                }
            },
            {c.code});
        // The reader keeps its file and holds no window.
        EXPECT_TRUE(reader.openned());
        expectThrown([&] { reader.data(); }, {"MM_D_NODATA"});
    }
}

TEST_F(FileReaderTest, OpenFailures)
{
    const QString folder = _dir.filePath(QStringLiteral("folder"));
    QDir().mkpath(folder);
    // A folder exists and so gets past the lookup, but it is not a regular file. A missing path
    // fails earlier, with another code.
    expectThrown([&] { reader.openFile(folder); }, {"FR_OF_REGFILE"});
    expectThrown([&] { reader.openFile(_dir.filePath(QStringLiteral("missing.zrv"))); }, {"FR_OF_STAT"});
    EXPECT_FALSE(reader.openned());
    // Permission bits do not stop root from reading a file, so this case is skipped for that user.
    if (::geteuid() != 0) {
        const QString locked = make(chunk(QV_CT_INFO, "x"));
        ::chmod(QFile::encodeName(locked).constData(), 0);
        expectThrown([&] { reader.openFile(locked); }, {"FR_OF_OPEN"});
    }
}

TEST_F(FileReaderTest, OpenCloseLifecycle)
{
    EXPECT_FALSE(reader.openned());
    // Stepping without a file returns false and does not throw. Opening a second file replaces the
    // first without an explicit close, and closing twice is allowed.
    EXPECT_FALSE(reader.nextChunk(QV_CT_FRAME));
    reader.openFile(make(chunk(QV_CT_FRAME, "one")));
    reader.openFile(make(chunk(QV_CT_FRAME, "two")));
    ASSERT_TRUE(reader.nextChunk(QV_CT_FRAME));
    EXPECT_EQ(payload(), QByteArray("two"));
    reader.closeFile();
    EXPECT_FALSE(reader.openned());
    reader.closeFile();
    EXPECT_FALSE(reader.openned());
}

} // namespace
