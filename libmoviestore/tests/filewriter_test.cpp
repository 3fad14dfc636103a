/*
 * Checks that FileWriter appends chunks, walks over existing ones and cuts the tail off a movie.
 * Tests compare the resulting bytes with chunks built by hand, or start from such bytes and open
 * them in append mode. Writing, stepping and truncating share one file position: addChunk moves it
 * forward, a backward step leaves it at the chunk's start, and truncate cuts there. Failed steps
 * must leave that position where it was.
 */
#include "chunkbytes.h"
#include "expectthrown.h"
#include "scopedumask.h"
#include "testenv.h"

#include <libmoviestore/chunkheader.h>
#include <libmoviestore/filewriter.h>

#include <libbasics/baseexception.h>
#include <libjournal/logcapture.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace qv::test;

// The writer is declared after the folder, so it is destroyed first, before the folder that holds
// its file.
class FileWriterTest : public ::testing::Test
{
protected:
    QString path(const char* name = "movie.zrv") const { return _dir.filePath(QLatin1String(name)); }
    // The length comes from chunkSize() because the writer's buffer may be larger than the current
    // payload.
    QByteArray lastPayload() const { return QByteArray(static_cast<const char*>(writer.data()), writer.chunkSize()); }

    TempDir _dir;
    qv::FileWriter writer;
};

TEST_F(FileWriterTest, AddChunkWritesAtThePositionAndAdvances)
{
    // A fixed mask makes the expected mode independent of the user's setting: 0666 without the
    // bits of 022 gives 0644.
    const qv::test::ScopedUmask mask(022);
    writer.openFile(path(), qv::FW_CREATE);
    const QByteArray payload = pattern(100);
    // addChunk returns the offset at which the chunk starts, not its size. The first chunk ends at
    // 16 + 100 + 16 = 132, which is where the second one starts. A null pointer is accepted with
    // size 0.
    EXPECT_EQ(writer.addChunk(QV_CT_FRAME, payload.constData(), 100), 0);
    EXPECT_EQ(writer.tell(), 132);
    EXPECT_EQ(writer.addChunk(QV_CT_INFO, nullptr, 0), 132);
    writer.closeFile();
    EXPECT_EQ(readBytes(path()), chunk(QV_CT_FRAME, payload) + chunk(QV_CT_INFO, QByteArray()));
    // The mode the umask gives, as any file the user makes.
    EXPECT_EQ(qv::test::fileMode(path()), 0644);
}

TEST_F(FileWriterTest, AddChunkWithoutFileFailsBeforeWriting)
{
    expectThrown([&] { writer.addChunk(QV_CT_FRAME, "x", 1); }, {"FDCW_AC_BADFD"});
    EXPECT_FALSE(writer.openned());
    writer.closeFile();
}

TEST_F(FileWriterTest, RefusesAChunkThatWouldEndPast2GiB)
{
    writer.openFile(path(), qv::FW_CREATE);
    const QByteArray payload = pattern(64);
    // A chunk of 64 + 32 bytes written at this offset would end at exactly 2147483647, the largest
    // int. One byte further the end no longer fits, so the chunk is refused before anything is
    // written, and the position stays. Seeking past the end alone does not lengthen a file.
    const unsigned int lastFit = 0x7FFFFFFFu - 32 - 64;
    ASSERT_TRUE(writer.seek(lastFit + 1));
    expectThrown([&] { writer.addChunk(QV_CT_FRAME, payload.constData(), 64); }, {"FDCW_AC_SIZE"});
    EXPECT_EQ(writer.tell(), int(lastFit + 1));
    writer.closeFile();
    EXPECT_EQ(QFileInfo(path()).size(), 0); // nothing was written
}

TEST_F(FileWriterTest, StepsBackOverTheTailAndTruncates)
{
    const QByteArray frame = pattern(1000), info = pattern(10, 5);
    writeBytes(path(), chunk(QV_CT_FRAME, frame) + chunk(QV_CT_INFO, info));
    writer.openFile(path(), qv::FW_APPEND);
    // Append mode starts at offset 0, not at the end, so a caller has to call seekEnd() before
    // adding chunks.
    EXPECT_EQ(writer.tell(), 0);
    ASSERT_TRUE(writer.seekEnd());
    // The last chunk is INFO, so the step is refused and the position stays at the end, 1032 + 42
    // = 1074.
    EXPECT_FALSE(writer.prevChunk(QV_CT_FRAME));
    EXPECT_EQ(writer.tell(), 1032 + 42);
    ASSERT_TRUE(writer.prevChunk(QV_CT_INFO));
    EXPECT_EQ(lastPayload(), info);
    EXPECT_EQ(writer.tell(), 1032);
    // Cuts at the current position, which the backward step left at the start of the INFO chunk.
    // The frame before it stays whole.
    writer.truncate();
    ASSERT_TRUE(writer.seekEnd());
    EXPECT_EQ(writer.tell(), 1032);
    ASSERT_TRUE(writer.prevChunk(QV_CT_FRAME));
    EXPECT_EQ(lastPayload(), frame);
    writer.closeFile();
    EXPECT_EQ(readBytes(path()), chunk(QV_CT_FRAME, frame));
}

TEST_F(FileWriterTest, ForwardStepsReadPayloadsAndBufferOnlyGrows)
{
    // The larger payload comes first, so the second fits into the buffer already there. The
    // pointer must stay the same, and only chunkSize() tells how many of the bytes belong to the
    // new chunk.
    const QByteArray big = pattern(1000), small = pattern(10, 9);
    writeBytes(path(), chunk(QV_CT_FRAME, big) + chunk(QV_CT_FRAME, small));
    writer.openFile(path(), qv::FW_APPEND);
    ASSERT_TRUE(writer.nextChunk(QV_CT_FRAME));
    EXPECT_EQ(lastPayload(), big);
    const void* buffer = writer.data();
    ASSERT_TRUE(writer.nextChunk(QV_CT_FRAME));
    EXPECT_EQ(writer.chunkSize(), 10);
    EXPECT_EQ(writer.data(), buffer);
    EXPECT_EQ(lastPayload(), small);
    EXPECT_FALSE(writer.nextChunk(QV_CT_FRAME));
}

TEST_F(FileWriterTest, SeekPrev)
{
    writeBytes(path(), chunk(QV_CT_FRAME, "a"));
    writer.openFile(path(), qv::FW_APPEND);
    writer.seekEnd();
    // The position stays at 33, the chunk's end, although a chunk lies before it. With two chunks
    // the call goes from 33 + 34 = 67 back to 33, and it needs no chunk type.
    EXPECT_FALSE(writer.seekPrev()); // the chunk before is the first of the file
    EXPECT_EQ(writer.tell(), 33);

    writeBytes(path("two.zrv"), chunk(QV_CT_FRAME, "a") + chunk(QV_CT_INFO, "bb"));
    writer.openFile(path("two.zrv"), qv::FW_APPEND);
    writer.seekEnd();
    ASSERT_TRUE(writer.seekPrev());
    EXPECT_EQ(writer.tell(), 33);
}

TEST_F(FileWriterTest, OpenModes)
{
    writeBytes(path(), chunk(QV_CT_FRAME, "abc"));
    // Opening in append mode keeps the 3 + 32 bytes, while create mode empties an existing file at
    // once, even if nothing is written.
    writer.openFile(path(), qv::FW_APPEND);
    writer.closeFile();
    EXPECT_EQ(QFileInfo(path()).size(), 35);
    writer.openFile(path(), qv::FW_CREATE);
    writer.closeFile();
    EXPECT_EQ(QFileInfo(path()).size(), 0);

    // Root can write to the folder in spite of its mode, so the case is skipped there. The two
    // modes report a failed open with different codes. The folder's mode is put back afterwards so
    // that its contents can be changed again.
    if (::geteuid() != 0) {
        const QString locked = _dir.filePath(QStringLiteral("locked"));
        QDir().mkpath(locked);
        ::chmod(QFile::encodeName(locked).constData(), 0500);
        expectThrown([&] { writer.openFile(locked + QStringLiteral("/m.zrv"), qv::FW_CREATE); }, {"FW_OF_OPEN"});
        expectThrown([&] { writer.openFile(locked + QStringLiteral("/m.zrv"), qv::FW_APPEND); }, {"FW_OF_OPEN2"});
        ::chmod(QFile::encodeName(locked).constData(), 0700);
    }
}

TEST_F(FileWriterTest, DamagedTailsAreReadErrors)
{
    const QByteArray good = chunk(QV_CT_INFO, pattern(20));
    QByteArray pastEnd = good;
    // The start header now claims 5000 bytes where 20 follow. The other variant changes the end
    // header, so stepping back by 5000 would land before the start of the file.
    pastEnd.replace(10, 4, bigEndian32(5000));
    QByteArray beforeStart = good;
    beforeStart.replace(good.size() - 6, 4, bigEndian32(5000));
    struct Case
    {
        const char* name;
        QByteArray bytes;
        bool forwards;
        const char* code;
    } cases[] = {
        {"forward chunk past the end", pastEnd, true, "FDCW_NC_READ"},
        {"backward chunk before offset 0", beforeStart, false, "FDCW_PC_READ"},
        {"cut header", good + startHeader(5, 0).left(9), true, "CHB_LDF_READ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path(), c.bytes);
        writer.openFile(path(), qv::FW_APPEND);
        // The cut header lies behind a whole chunk, so the position is first set to its start. The
        // other forward case begins at 0, where the damaged header is.
        if (c.forwards && QByteArray(c.code) == "CHB_LDF_READ")
            writer.seek(unsigned(good.size()));
        else if (!c.forwards)
            writer.seekEnd();
        // A read error must not move the position, so a caller still knows where it stands after
        // catching the exception.
        const int before = writer.tell();
        expectThrown([&] { c.forwards ? writer.nextChunk(QV_CT_INFO) : writer.prevChunk(QV_CT_INFO); }, {c.code});
        EXPECT_EQ(writer.tell(), before);
    }
}

TEST_F(FileWriterTest, NeverOpened)
{
    EXPECT_FALSE(writer.openned());
    writer.closeFile();
    // Without a file, closing does nothing, seeking returns false and data() is null; none of them
    // throws.
    EXPECT_FALSE(writer.seekEnd());
    EXPECT_EQ(writer.data(), nullptr);
}

} // namespace
