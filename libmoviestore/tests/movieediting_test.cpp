/*
 * Tests editing of existing movie files: appending and replacing frames, reordering, rewriting the
 * header, and failing at each of these. A test typically writes a small movie into its own
 * temporary directory, reopens it with ImageWriter::modify or modifyAttribute, and checks the
 * result through ImageReader or as raw bytes. modify cuts the trailing chunks (times, powers,
 * fibres, header, index) off the file and closing or destroying the writer writes them again, so
 * the moment at which a test reads the file matters. The failure tests expect the old movie back
 * byte for byte, even under a file size limit or on a full disk.
 */
#include "expectthrown.h"
#include "filesizelimit.h"
#include "fulldisk.h"
#include "moviefixture.h"
#include "scopedumask.h"
#include "testenv.h"

#include <libmoviestore/frametimer.h>
#include <libmoviestore/imagereader.h>
#include <libmoviestore/imagewriter.h>

#include <libjournal/logcapture.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <cstdlib>
#include <functional>

namespace {

using namespace qv::test;

using qv::test::S;

// 3 x 2 frames of 16-bit values, every value of frame k equal to `mark`.
std::vector<std::int16_t> frameOf(int mark) { return std::vector<std::int16_t>(6, std::int16_t(mark)); }

// Six 16-bit values make 12 bytes, and a chunk adds 32 bytes around its payload, so an
// uncompressed frame takes 44 bytes in the file. Many expected sizes and offsets below are built
// from these two constants.
const int kFrameBytes = 12;
const int kFrameChunk = 32 + kFrameBytes;

// Marks, times and powers follow different rules when a movie is edited, so the fixture gives each
// frame a distinct value of all three. A mix-up between the lists then shows in the numbers read
// back by readFrames.
class MovieEditingTest : public ::testing::Test
{
protected:
    QString path(const char* name = "movie.zrv") const { return _dir.filePath(QLatin1String(name)); }

    // Frame k holds the mark 10 k, the time (100 + k) s and the power k / 10.
    void writeMovie(int frames, qv::CompressionType::e compression = qv::CompressionType::None,
                    const char* name = "movie.zrv")
    {
        qv::ImageWriter w;
        w.create(path(name), false);
        w.setCompression(compression);
        w.width(3);
        w.height(2);
        w.pixType(QV_SHORT);
        w.attribute(S("data_type"), S("imp"));
        for (int k = 0; k < frames; ++k)
            w.addFrame(frameOf(10 * k).data(), tv(100 + k), k / 10.0f);
        w.addRasterFiberContinuousIndexes({1.0f, 1.0f, 2.0f, 0.0f});
        w.close();
    }

    // A byte-built movie of 3 x 2 signed 16-bit frames ("endian" 2), without trailing chunks.
    static MovieBytes shortMovie(const std::vector<int>& marks)
    {
        // The result has neither times nor powers, and the caller still has to call build. Tests
        // use it for states that writeMovie does not produce, such as a power list of the wrong
        // length or a false index record.
        MovieBytes movie;
        for (int mark : marks)
            movie.add(QV_CT_FRAME, int16Bytes(frameOf(mark)));
        movie.attr("endian", 2).attr("width", 3).attr("height", 2).attr("pixtype", int(QV_SHORT));
        return movie;
    }

    // The mark of each frame, its time in seconds and its stored power in tenths (-1: none).
    struct Frames
    {
        std::vector<int> marks, seconds, tenths;
    };
    Frames readFrames(const char* name = "movie.zrv") const
    {
        // A missing time or power becomes -1 instead of failing, so that movies without those
        // lists can be compared in the same way.
        Frames f;
        qv::ImageReader reader(path(name));
        for (unsigned k = 0; k < reader.nbFrames(); ++k) {
            const void* data = nullptr;
            EXPECT_TRUE(reader.getFrame(data, k));
            // The last of the six values is read, so a frame whose end is wrong does not pass on
            // its first value.
            f.marks.push_back(static_cast<const std::int16_t*>(data)[5]);
            const auto time = reader.getFrameTiming(k);
            f.seconds.push_back(time ? int(time->tv_sec) : -1);
            const auto power = reader.getLaserPower(k);
            // Powers come back in steps of 1 / 254, so they are rounded to tenths: 0.1 is stored
            // as 25, read as about 0.098, and gives int(0.98 + 0.5) = 1.
            f.tenths.push_back(power ? int(*power * 10 + 0.5f) : -1);
        }
        return f;
    }

    TempDir _dir;
};

TEST_F(MovieEditingTest, ModifyAppendsAfterTheKeptFramesAndWritesAFreshTail)
{
    writeMovie(3);
    qv::ImageWriter w;
    // A writer that wrote frames of another size before must not retype the edited movie.
    w.create(path("other.zrv"), false);
    w.width(3);
    w.height(2);
    w.pixType(QV_SHORT);
    // The 10 is the frame's size in bytes, two fewer than the 3 x 2 frames of 16-bit values in the
    // movie edited next.
    w.addFrame(frameOf(1).data(), 10, -1.0f);
    w.close();

    w.modify(path());
    EXPECT_TRUE(w.isOpen());
    // While the writer is open the file holds just the frame chunks, here 3 x 44 = 132 bytes. The
    // times, powers, fibres, attributes and index live in the writer until close.
    EXPECT_EQ(QFileInfo(path()).size(), 3 * kFrameChunk);
    w.addFrame(frameOf(30).data(), tv(103), 0.3f);
    w.addFrame(frameOf(40).data(), tv(104), 0.4f);
    w.close();

    const Frames f = readFrames();
    EXPECT_EQ(f.marks, (std::vector<int> {0, 10, 20, 30, 40}));
    EXPECT_EQ(f.seconds, (std::vector<int> {100, 101, 102, 103, 104}));
    EXPECT_EQ(f.tenths, (std::vector<int> {0, 1, 2, 3, 4}));
    // Fibres and attributes were not touched by the edit, so finding them here shows that modify
    // loaded them from the old tail and close wrote them back.
    qv::ImageReader reader(path());
    std::vector<float> fibres;
    reader.getRasterFiberContinuousIndexes(fibres, qv::ImageReader::NoFiberFiltering);
    ASSERT_EQ(fibres.size(), 4u);
    EXPECT_NEAR(fibres[2], 2.0f, 1e-5);
    EXPECT_EQ(reader.dataType(), S("imp"));
    // Frame times belong in their own chunk, so the older attribute form must not appear beside
    // it.
    EXPECT_EQ(reader.attributeChunk().attributes().count(S("frame_timer")), 0u);
}

TEST_F(MovieEditingTest, RefusedModifyLeavesTheFileAlone)
{
    const QByteArray frame = int16Bytes(frameOf(1));
    const QByteArray power("\x10", 1);
    // Three groups are refused: an "endian" attribute that is absent or not 2, a file that is no
    // complete movie, and a trailing kind of chunk that stands before a frame. The last matters
    // because modify cuts everything after the frames, which works only if no tail chunk lies
    // between them.
    struct Case
    {
        const char* name;
        const char* code;
        QByteArray bytes;
    } cases[] = {
        {"endian 1", "FDCW_MODIFY1", MovieBytes().add(QV_CT_FRAME, frame).attr("endian", 1).build()},
        {"no endian", "FDCW_MODIFY1", MovieBytes().add(QV_CT_FRAME, frame).build()},
        {"endian text", "FDCW_MODIFY1", MovieBytes().add(QV_CT_FRAME, frame).attr("endian", S("two")).build()},
        {"not a movie", "FDCW_MODIFY", chunk(QV_CT_FRAME, frame)},
        {"empty file", "FDCW_MODIFY", QByteArray()},
        {"laser power misplaced", "FDCW_MODIFY2",
         MovieBytes().add(QV_CT_LASERPOWER, power).add(QV_CT_FRAME, frame).attr("endian", 2).build()},
        {"frame times misplaced", "FDCW_MODIFY3",
         MovieBytes().add(QV_CT_FRAMETIMER, QByteArray(8, '\0')).add(QV_CT_FRAME, frame).attr("endian", 2).build()},
        {"fibres misplaced", "FDCW_MODIFY4",
         MovieBytes().add(QV_CT_FIBERCENTER, QByteArray(8, '\0')).add(QV_CT_FRAME, frame).attr("endian", 2).build()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path(), c.bytes);
        qv::ImageWriter w;
        expectThrown([&] { w.modify(path()); }, {c.code});
        EXPECT_FALSE(w.isOpen());
        // Comparing all bytes also catches a file that was cut and then not restored, which the
        // exception alone would not show.
        EXPECT_EQ(readBytes(path()), c.bytes);
    }
}

TEST_F(MovieEditingTest, FailedModifyOfAMissingFileLeavesNoFileBehind)
{
    qv::ImageWriter w;
    // Opening a file for writing can create it, so both entry points are checked for leaving an
    // empty movie under the missing name.
    expectThrown([&] { w.modify(path("missing.zrv")); }, {"FDCW_MODIFY"});
    expectThrown([&] { w.modifyAttribute(path("missing.zrv"), qv::AttributeChunk()); }, {"FDCW_MODIFY"});
    EXPECT_FALSE(QFileInfo::exists(path("missing.zrv")));
}

TEST_F(MovieEditingTest, ModifyFailingInALoaderLeavesTheFileAlone)
{
    // Fibre centres cannot be loaded without the image size.
    const QByteArray bytes = MovieBytes()
                                 .add(QV_CT_FRAME, int16Bytes(frameOf(1)))
                                 .add(QV_CT_FIBERCENTER, QByteArray(8, '\0'))
                                 .attr("endian", 2)
                                 .build();
    writeBytes(path(), bytes);
    {
        // The block destroys the writer before the file is read, so anything its destructor might
        // still write is part of the comparison.
        qv::ImageWriter w;
        expectThrown([&] { w.modify(path()); }, {"IW_ARFCI_INFO2"});
        EXPECT_FALSE(w.isOpen());
    }
    EXPECT_EQ(readBytes(path()), bytes);
}

TEST_F(MovieEditingTest, ModifyMovesOlderFrameTimeAttributesIntoAChunk)
{
    // Older movies keep each time as a pair of attributes, seconds and microseconds, numbered by
    // frame. Frame 1 is given as 60 s and 6 us and must come back from getFrameTiming with those
    // values.
    writeBytes(path(), shortMovie({7, 7})
                           .attr("frame_timer", 1)
                           .attr("frame_timer_n0_sec", 50)
                           .attr("frame_timer_n0_usec", 5)
                           .attr("frame_timer_n1_sec", 60)
                           .attr("frame_timer_n1_usec", 6)
                           .build());
    qv::ImageWriter w;
    w.modify(path());
    w.close();
    qv::ImageReader reader(path());
    // The prefix test covers the "frame_timer" flag as well as the numbered entries, so no second
    // copy of the times is left to disagree with the chunk.
    for (const auto& kv : reader.attributeChunk().attributes())
        EXPECT_FALSE(kv.first.startsWith(S("frame_timer"))) << kv.first.toStdString();
    EXPECT_TRUE(reader.attributeChunk().attributes().count(S("utc_offset_seconds")));
    const auto t1 = reader.getFrameTiming(1);
    ASSERT_TRUE(t1);
    EXPECT_EQ(t1->tv_sec, 60);
    EXPECT_EQ(t1->tv_usec, 6);
}

TEST_F(MovieEditingTest, EditedCompressedMovieKeepsItsCompression)
{
    writeMovie(2, qv::CompressionType::BZip2);
    qv::ImageWriter w;
    w.modify(path());
    // The length of a compressed frame depends on its content, so a new one need not fit where the
    // old one was, and replacing is refused. The refusal leaves the writer usable: the next line
    // still appends a frame.
    expectThrown([&] { w.replaceFrame(frameOf(5).data(), 0, -1.0f); }, {"IW_RF_COMPRESS"});
    w.addFrame(frameOf(20).data(), tv(102), 0.2f);
    w.close();
    EXPECT_EQ(readFrames().marks, (std::vector<int> {0, 10, 20}));
    qv::ImageReader reader(path());
    // The compression was not set again on this writer; the new frame and the stored attribute
    // follow what modify found in the file.
    QString compression;
    reader.attribute(S("compression_type"), compression);
    EXPECT_EQ(compression, S("bz2"));
}

TEST_F(MovieEditingTest, ReplaceFrameOverwritesInPlace)
{
    writeMovie(3);
    const qint64 size = QFileInfo(path()).size();
    qv::ImageWriter w;
    w.modify(path());
    // This overload changes the pixels, the time and the power of frame 1. The next call gives no
    // time, so frame 2 keeps 102 s, and its power of -1 erases the stored one.
    w.replaceFrame(frameOf(99).data(), 1, tv(500), 0.9f);
    w.replaceFrame(frameOf(77).data(), 2, -1.0f);
    // Added after a replacement, a frame is appended, not written over the next one.
    w.addFrame(frameOf(30).data(), tv(600), 0.3f);
    w.close();
    // One more frame chunk, time, power and index record.
    EXPECT_EQ(QFileInfo(path()).size(), size + kFrameChunk + 8 + 1 + 12);

    // After the sort, entry k of the times no longer belongs to frame k: frame 1 was given 500 s
    // but getFrameTiming(1) returns 102.
    const Frames f = readFrames();
    EXPECT_EQ(f.marks, (std::vector<int> {0, 99, 77, 30}));
    // Times are stored sorted; frame 1's time is now 500.
    EXPECT_EQ(f.seconds, (std::vector<int> {100, 102, 500, 600}));
    EXPECT_EQ(f.tenths, (std::vector<int> {0, 9, -1, 3}));
}

TEST_F(MovieEditingTest, ReplaceFrameWithAutotimeStampsTheCurrentTime)
{
    qv::ImageWriter w;
    w.create(path(), true);
    w.width(3);
    w.height(2);
    w.pixType(QV_SHORT);
    w.addFrame(frameOf(1).data(), 0.5f);
    // Taken between adding and replacing the frame, so the stamp made by replaceFrame cannot be
    // earlier. Whole seconds are compared, hence "greater or equal".
    timeval before;
    gettimeofday(&before, nullptr);
    w.replaceFrame(frameOf(2).data(), 0, 0.1f);
    w.close();
    qv::ImageReader reader(path());
    const auto t = reader.getFrameTiming(0);
    ASSERT_TRUE(t);
    EXPECT_GE(t->tv_sec, before.tv_sec);
    EXPECT_EQ(readFrames().marks, std::vector<int> {2});
}

TEST_F(MovieEditingTest, ReplaceFrameErrors)
{
    writeMovie(2);
    const std::vector<std::int16_t> frame = frameOf(1);
    // The codes ending in 2 come from the overload that takes a time. The compression and autotime
    // cases use a movie without frames and still get their own codes, so those checks come before
    // the search for the frame. In the two-frame movie, frame 2 is the first index out of range.
    struct Case
    {
        const char* code;
        std::function<void(qv::ImageWriter&)> prepare;
        std::function<void(qv::ImageWriter&)> call;
    } cases[] = {
        {"IW_RF_FIND", [&](qv::ImageWriter& w) { w.create(path("empty.zrv"), false); },
         [&](qv::ImageWriter& w) { w.replaceFrame(frame.data(), 0, -1.0f); }},
        {"IW_RF_FIND2", [&](qv::ImageWriter& w) { w.create(path("empty.zrv"), false); },
         [&](qv::ImageWriter& w) { w.replaceFrame(frame.data(), 0, tv(1), -1.0f); }},
        {"IW_RF_BOUND", [&](qv::ImageWriter& w) { w.modify(path()); },
         [&](qv::ImageWriter& w) { w.replaceFrame(frame.data(), 2, -1.0f); }},
        {"IW_RF_BOUND2", [&](qv::ImageWriter& w) { w.modify(path()); },
         [&](qv::ImageWriter& w) { w.replaceFrame(frame.data(), 2, tv(1), -1.0f); }},
        {"IW_RF_AUTOTIME", [&](qv::ImageWriter& w) { w.create(path("empty.zrv"), true); },
         [&](qv::ImageWriter& w) { w.replaceFrame(frame.data(), 0, tv(1), -1.0f); }},
        {"IW_RF_COMPRESS",
         [&](qv::ImageWriter& w) {
             w.create(path("empty.zrv"), false);
             w.setCompression(qv::CompressionType::ZLib);
         },
         [&](qv::ImageWriter& w) { w.replaceFrame(frame.data(), 0, -1.0f); }},
        // The writer is closed: its index remains but there is no file to write in.
        {"IW_RF_CHUNK",
         [&](qv::ImageWriter& w) {
             w.modify(path());
             w.close();
         },
         [&](qv::ImageWriter& w) { w.replaceFrame(frame.data(), 0, -1.0f); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const QByteArray before = readBytes(path());
        {
            qv::ImageWriter w;
            // Preparation runs outside expectThrown, so an exception from it fails the test and is
            // not taken for the expected one.
            c.prepare(w);
            expectThrown([&] { c.call(w); }, {c.code});
        }
        // The writer is destroyed by now. In the cases that opened this movie with modify, its
        // tail was cut and written again, and it must come out with the same bytes.
        EXPECT_EQ(readBytes(path()), before);
    }
}

TEST_F(MovieEditingTest, ReplaceFrameOfAMovieWithoutTimesOrPowers)
{
    writeBytes(path(), shortMovie({5, 5, 5}).build());
    qv::ImageWriter w;
    // The frames are found through the index alone; the movie has no time list and no power list
    // for the writer to load.
    w.modify(path());
    // No time list to put a time in: refused before anything is written.
    expectThrown([&] { w.replaceFrame(frameOf(8).data(), 1, tv(9), 0.5f); }, {"IW_RF_TIMING"});
    w.replaceFrame(frameOf(8).data(), 1, 0.5f);
    w.close();
    const Frames f = readFrames();
    EXPECT_EQ(f.marks, (std::vector<int> {5, 8, 5}));
    // Setting one power creates the list for the whole movie, with the other frames marked as
    // having none. Times are not created in this way, so they stay absent.
    EXPECT_EQ(f.tenths, (std::vector<int> {-1, 5, -1}));
    EXPECT_EQ(f.seconds, (std::vector<int> {-1, -1, -1}));
}

TEST_F(MovieEditingTest, ReplaceFrameRefusesAnIndexThatPointsElsewhere)
{
    // The added index record makes a frame 1 for which no chunk was written. Offset 16 is where
    // frame 0's payload begins, offset 0 is a real chunk but holds 12 bytes and not 10, and 4000
    // lies far beyond the file. replaceFrame must check the chunk itself before it overwrites
    // anything.
    struct Case
    {
        const char* name;
        std::uint32_t offset, length;
    } cases[] = {
        {"inside a payload", 16, kFrameBytes},
        {"another length", 0, kFrameBytes - 2},
        {"past the end", 4000, kFrameBytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = shortMovie({5}).record(QV_CT_FRAME, c.offset, c.length).build();
        writeBytes(path(), bytes);
        qv::ImageWriter w;
        // modify accepts the false record; the mismatch is found when the frame is to be replaced.
        w.modify(path());
        expectThrown([&] { w.replaceFrame(frameOf(8).data(), 1, -1.0f); }, {"IW_RF_CHUNK"});
        // The writer is still open, so the tail is cut and only frame 0's 44 bytes remain.
        // Equality also shows that the file did not grow towards offset 4000.
        EXPECT_EQ(readBytes(path()), bytes.left(kFrameChunk));
    }
}

TEST_F(MovieEditingTest, ReorderingRotatesTheIndexAndPowersOnly)
{
    // organizeIndex(first, size) turns the first size entries so that entry first leads, and
    // leaves the others in place: with 2 and 5, entries 0 1 2 3 4 become 2 3 4 0 1, then 5 6 7
    // follow. A first frame of 0 returns without an error even when the size, here 9, exceeds the
    // 4 frames. setFirstFrame turns the whole index.
    struct Case
    {
        const char* name;
        int frames;
        std::function<void(qv::ImageWriter&)> reorder;
        std::vector<int> order; // frame numbers in the new order
    } cases[] = {
        {"organize 2 in 5 of 8", 8, [](qv::ImageWriter& w) { w.organizeIndex(2, 5); }, {2, 3, 4, 0, 1, 5, 6, 7}},
        {"organize 0 does nothing", 4, [](qv::ImageWriter& w) { w.organizeIndex(0, 9); }, {0, 1, 2, 3}},
        {"organize 1 in 2 of 3", 3, [](qv::ImageWriter& w) { w.organizeIndex(1, 2); }, {1, 0, 2}},
        {"first frame 3 of 5", 5, [](qv::ImageWriter& w) { w.setFirstFrame(3); }, {3, 4, 0, 1, 2}},
        {"first frame 0 of 5", 5, [](qv::ImageWriter& w) { w.setFirstFrame(0); }, {0, 1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeMovie(c.frames);
        // Frame chunks are not moved by reordering, so this part of the file must stay identical;
        // the new order exists in the index.
        const QByteArray framesBefore = readBytes(path()).left(c.frames * kFrameChunk);
        qv::ImageWriter w;
        w.modify(path());
        c.reorder(w);
        w.close();
        EXPECT_EQ(readBytes(path()).left(c.frames * kFrameChunk), framesBefore);
        const Frames f = readFrames();
        std::vector<int> marks, tenths, seconds;
        // Mark and power travel with the frame, so both are derived from its old number: frame 2
        // in first place gives mark 20 and power 0.2, yet the first time remains 100 s.
        for (int k : c.order) {
            marks.push_back(10 * k);
            tenths.push_back(k);
        }
        for (int k = 0; k < c.frames; ++k)
            seconds.push_back(100 + k);
        EXPECT_EQ(f.marks, marks);
        EXPECT_EQ(f.tenths, tenths);
        EXPECT_EQ(f.seconds, seconds); // times keep their order
    }
}

TEST_F(MovieEditingTest, ReorderingErrors)
{
    // For organizeIndex with a first frame above 0, the ring must be smaller than the frame count
    // and the first frame must lie inside the ring. For setFirstFrame the valid range with 8
    // frames is 0 to 7.
    struct Case
    {
        const char* name;
        const char* code;
        std::function<void(qv::ImageWriter&)> reorder;
    } cases[] = {
        {"circular size equal to the count", "IW_IO_INDEX", [](qv::ImageWriter& w) { w.organizeIndex(2, 8); }},
        {"first frame past the ring", "IW_IO_INDEX", [](qv::ImageWriter& w) { w.organizeIndex(5, 5); }},
        {"first frame past the count", "IW_IO_INDEX", [](qv::ImageWriter& w) { w.organizeIndex(9, 3); }},
        {"first frame equal to the count", "IW_SFF_BOUND", [](qv::ImageWriter& w) { w.setFirstFrame(8); }},
    };
    writeMovie(8);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qv::ImageWriter w;
        w.modify(path());
        expectThrown([&] { c.reorder(w); }, {c.code});
        // Closing after the refusal writes the tail again, so the movie serves the next case, and
        // the read below shows that the order was not partly changed.
        w.close();
        EXPECT_EQ(readFrames().marks, (std::vector<int> {0, 10, 20, 30, 40, 50, 60, 70}));
    }

    // The full message is checked once, with its line breaks and the three values it reports.
    qv::ImageWriter w;
    w.modify(path());
    expectThrown(
        [&] { w.organizeIndex(2, 8); },
        {"IW_IO_INDEX", "ImageWriter::organizeIndex: bad arguments.\nfirstFrame 2 \n circularSize 8 \n index size 8"});
}

TEST_F(MovieEditingTest, ReorderingWithMismatchedPowersKeepsTheRotatedIndex)
{
    // Two powers for three frames.
    const QByteArray bytes = shortMovie({0, 10, 20}).add(QV_CT_LASERPOWER, QByteArray("\x10\x20", 2)).build();
    // The arguments suit the three frames, so the index is turned first and the exception comes
    // from the two powers afterwards. The turn is not undone, and close stores it:
    // organizeIndex(1, 2) gives 10, 0, 20 and setFirstFrame(1) gives 10, 20, 0.
    struct Case
    {
        const char* code;
        std::function<void(qv::ImageWriter&)> reorder;
        std::vector<int> marks;
    } cases[] = {
        {"IW_IO_INDEX", [](qv::ImageWriter& w) { w.organizeIndex(1, 2); }, {10, 0, 20}},
        {"IW_SFF_BOUND", [](qv::ImageWriter& w) { w.setFirstFrame(1); }, {10, 20, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // A case leaves the movie reordered, so the next one starts from the original bytes.
        writeBytes(path(), bytes);
        qv::ImageWriter w;
        w.modify(path());
        expectThrown([&] { c.reorder(w); }, {c.code});
        w.close();
        EXPECT_EQ(readFrames().marks, c.marks);
    }
}

TEST_F(MovieEditingTest, ModifyAttributeReplacesTheHeaderOnly)
{
    writeMovie(2);
    const QByteArray before = readBytes(path());
    const qint64 tailStart = 2 * kFrameChunk;

    // The given list replaces the old attributes and is not merged with them: "data_type" from
    // writeMovie must be gone in both cases, and an empty list leaves no attributes at all.
    struct Case
    {
        const char* name;
        std::map<QString, QString> attributes;
    } cases[] = {
        {"two keys", {{S("plug_event_1"), S("1\x07start")}, {S("width"), S("3")}}},
        {"none", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path(), before);
        qv::AttributeChunk ac;
        for (const auto& kv : c.attributes)
            ac.set(kv.first, kv.second);
        qv::ImageWriter w;
        w.modifyAttribute(path(), ac);
        EXPECT_FALSE(w.isOpen());

        const QByteArray after = readBytes(path());
        // Frames and trailing chunks untouched: only the INFO chunk differs.
        const int oldInfoStart = before.lastIndexOf(QByteArray("\n<CSTA") + bigEndian32(QV_CT_INFO));
        // Guards the comparison below: a search that finds nothing gives -1, and a match among the
        // frames would compare too little.
        ASSERT_GT(oldInfoStart, tailStart);
        EXPECT_EQ(after.left(oldInfoStart), before.left(oldInfoStart));

        qv::ImageReader reader(path());
        EXPECT_EQ(reader.nbFrames(), 2u);
        std::map<QString, QString> stored;
        for (const auto& kv : reader.attributeChunk().attributes())
            stored[kv.first] = kv.second.value();
        EXPECT_EQ(stored, c.attributes);
        EXPECT_TRUE(reader.getLaserPower(1)); // the index still lists the trailing chunks
    }
}

TEST_F(MovieEditingTest, ModifyAttributeWithItsOwnListKeepsThatList)
{
    writeMovie(1);
    qv::ImageWriter w;
    // The list passed in is the writer's own. If modifyAttribute loaded the file's header into
    // that list before using the argument, "plug_zoom" would be lost.
    w.attributeChunk().set(S("plug_zoom"), 2);
    w.modifyAttribute(path(), w.attributeChunk());
    qv::ImageReader reader(path());
    int zoom = 0;
    EXPECT_TRUE(reader.attribute(S("plug_zoom"), zoom));
    EXPECT_EQ(zoom, 2);
}

TEST_F(MovieEditingTest, ModifyAttributeThatCannotWriteRestoresTheOldHeader)
{
    writeMovie(2);
    const QByteArray before = readBytes(path());
    qv::AttributeChunk ac;
    ac.set(S("comment"), QString(4000, QLatin1Char('x')));
    {
        // The limit has to be above the old size, or the edit would be refused before the old
        // header is cut. With 100 bytes to spare the 4000-character comment fails while being
        // written, and the old header still fits when it is put back.
        FileSizeLimit limit(before.size() + 100);
        qv::ImageWriter w;
        qv::LogCapture capture;
        EXPECT_THROW(w.modifyAttribute(path(), ac), qv::IOFileException);
        EXPECT_FALSE(w.isOpen());
    }
    EXPECT_EQ(readBytes(path()), before);
}

TEST_F(MovieEditingTest, DestroyingAWriterThatCannotFinishReportsIt)
{
    writeMovie(2);
    const QByteArray before = readBytes(path());
    qv::LogCapture capture;
    {
        // Room for the old movie and the new frame, not for the new tail.
        FileSizeLimit limit(rlim_t(before.size() + 10));
        qv::ImageWriter w;
        w.modify(path());
        w.addFrame(frameOf(20).data(), tv(102), 0.2f);
    }
    EXPECT_TRUE(capture.contains(S("IW_DESTROY")));
    // The edit is undone: the old movie is back.
    EXPECT_EQ(readBytes(path()), before);
}

// Below the movie's size the cut tail could not be written back: nothing is cut.
TEST_F(MovieEditingTest, EditUnderALimitBelowTheMovieSizeLeavesItAsItWas)
{
    // The shortfall runs from a single byte to 200, so the limit is tested right at its boundary
    // as well as well below it.
    for (const int bytesUnder : {1, 8, 200}) {
        SCOPED_TRACE(bytesUnder);
        writeMovie(3);
        const QByteArray before = readBytes(path());
        {
            qv::ImageWriter w;
            qv::LogCapture capture;
            FileSizeLimit limit(rlim_t(before.size() - bytesUnder));
            // The three calls share one try block because the test fixes the error code and not
            // the call that raises it.
            try {
                w.modify(path());
                w.addFrame(frameOf(30).data(), tv(103), 0.3f);
                w.close();
                ADD_FAILURE() << "the edit did not fail";
            } catch (const qv::BaseException& e) {
                EXPECT_EQ(e.getCode(), S("IW_MODIFY_LIMIT"));
            }
            EXPECT_FALSE(w.isOpen());
        }
        EXPECT_EQ(readBytes(path()), before);
        EXPECT_EQ(qv::ImageReader(path()).nbFrames(), 3u);
    }
}

// Saving a header (event flags) under a limit below the movie's size: refused before the
// old header is cut, whether the new header is smaller or larger than the old one.
TEST_F(MovieEditingTest, HeaderRewriteUnderALimitBelowTheMovieSizeLeavesItAsItWas)
{
    writeMovie(3);
    const QByteArray before = readBytes(path());
    // A header without attributes is smaller than the old one but is refused too, since the old
    // header could not be put back under this limit if the write failed.
    struct Case
    {
        const char* name;
        int bytesUnder;
        int commentLength; // 0: no attribute at all
    };
    const Case cases[] = {
        {"smaller header, 1 byte under", 1, 0}, {"smaller header, 200 under", 200, 0},
        {"larger header, 1 byte under", 1, 4000}, {"larger header, 64 under", 64, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path(), before);
        qv::AttributeChunk ac;
        if (c.commentLength > 0)
            ac.set(S("plug_event_1"), QString(c.commentLength, QLatin1Char('x')));
        {
            qv::ImageWriter w;
            FileSizeLimit limit(rlim_t(before.size() - c.bytesUnder));
            expectThrown([&] { w.modifyAttribute(path(), ac); }, {"IW_MODIFY_LIMIT"});
            EXPECT_FALSE(w.isOpen());
        }
        EXPECT_EQ(readBytes(path()), before);
        qv::ImageReader reader(path());
        EXPECT_EQ(reader.nbFrames(), 3u);
        QString dataType;
        // None of the new lists contains "data_type", so finding it proves that the old header is
        // the one in the file.
        EXPECT_TRUE(reader.attribute(S("data_type"), dataType));
    }
}

// A disk without room for a larger header: refused before the old one is cut.
TEST_F(MovieEditingTest, HeaderRewriteOnAFullDiskLeavesItAsItWas)
{
    const QString folder = _dir.filePath(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Mounting can be refused by the system the test runs on, and then the test is skipped. The
    // movie has to be written before fill takes the remaining room.
    FullDisk disk(folder);
    if (!disk.mounted())
        GTEST_SKIP() << "no small tmpfs can be mounted here";
    writeMovie(3, qv::CompressionType::None, "disk/movie.zrv");
    const QByteArray before = readBytes(path("disk/movie.zrv"));
    ASSERT_TRUE(disk.fill());
    qv::AttributeChunk ac;
    ac.set(S("plug_event_1"), QString(20000, QLatin1Char('x')));
    {
        qv::ImageWriter w;
        expectThrown([&] { w.modifyAttribute(path("disk/movie.zrv"), ac); }, {"IW_MODIFY_SPACE"});
    }
    EXPECT_EQ(readBytes(path("disk/movie.zrv")), before);
    EXPECT_EQ(qv::ImageReader(path("disk/movie.zrv")).nbFrames(), 3u);
}

// Movies the user makes are readable as the umask says; a movie edited in place keeps its mode.
TEST_F(MovieEditingTest, NewMoviesTakeTheUmaskModeAndEditedMoviesKeepTheirs)
{
    struct Case
    {
        mode_t umask;
        int created;
    };
    // A new file gets mode 0666 without the bits in the umask: 022 gives 0644 and 077 gives 0600.
    for (const Case c : {Case {022, 0644}, Case {077, 0600}}) {
        SCOPED_TRACE(c.umask);
        // Both names are removed first, because writing over an existing movie keeps its mode and
        // the umask of this round would not show.
        QFile::remove(path("new.zrv"));
        QFile::remove(path());
        writeMovie(2);
        // Neither umask yields 0664, so an edit that replaced the file by a newly created one
        // would be noticed.
        ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0664), 0);
        ScopedUmask mask(c.umask);
        writeMovie(2, qv::CompressionType::None, "new.zrv");
        EXPECT_EQ(fileMode(path("new.zrv")), c.created);

        // Three ways to change an existing movie: appending a frame, rewriting the header, and
        // creating it again under the same name. They run one after another on the same file.
        const std::vector<std::function<void()>> edits = {
            [&] {
                qv::ImageWriter w;
                w.modify(path());
                w.addFrame(frameOf(20).data(), tv(102), 0.2f);
                w.close();
            },
            [&] {
                qv::AttributeChunk ac;
                ac.set(S("plug_event_1"), S("1\x07start"));
                qv::ImageWriter().modifyAttribute(path(), ac);
            },
            [&] { writeMovie(1); }, // written again over the same name
        };
        for (const auto& edit : edits) {
            edit();
            EXPECT_EQ(fileMode(path()), 0664);
        }
    }
}

TEST_F(MovieEditingTest, FailedFrameAdditionLeavesTheOldMovie)
{
    // The limit lets the old movie be written back but not the edited one.
    struct Case
    {
        const char* name;
        qv::CompressionType::e compression;
        int bytesOverOldSize;
        bool failsAtClose; // one frame is added, then close fails
    } cases[] = {
        {"limit 8 bytes over the old size", qv::CompressionType::None, 8, false},
        {"limit 20 bytes over the old size", qv::CompressionType::None, 20, false},
        {"compressed frames", qv::CompressionType::ZLib, 30, false},
        {"new tail too long", qv::CompressionType::None, kFrameChunk + 4, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeMovie(3, c.compression);
        const QByteArray before = readBytes(path());
        const Frames old = readFrames();
        {
            qv::ImageWriter w;
            qv::LogCapture capture;
            FileSizeLimit limit(rlim_t(before.size() + c.bytesOverOldSize));
            w.modify(path());
            int added = 0;
            try {
                if (c.failsAtClose) {
                    w.addFrame(frameOf(30).data(), tv(103), 0.3f);
                    w.close();
                } else {
                    // The cut tail leaves room for some frames even with 8 bytes to spare. The
                    // bound of 100 ends the loop if no failure occurs, and ADD_FAILURE then
                    // reports it.
                    for (; added < 100; ++added)
                        w.addFrame(frameOf(30 + 10 * added).data(), tv(103 + added), 0.3f);
                }
                ADD_FAILURE() << "the edit did not fail";
            } catch (const qv::IOFileException& e) {
                // Which code appears depends on the step that hits the limit, so both are
                // accepted, but the one thrown must also be in the log.
                EXPECT_TRUE(e.getCode() == S("FDCW_AC_WRITE") || e.getCode() == S("CHB_WFD_WRITE"))
                    << e.getCode().toStdString();
                EXPECT_TRUE(capture.contains(e.getCode()));
            }
            EXPECT_FALSE(capture.contains(S("IW_UNDO")));
            // Checked while the limit is still active: the writer is already closed by the failed
            // call and does not wait for its destructor.
            EXPECT_FALSE(w.isOpen());
            if (!c.failsAtClose) {
                EXPECT_GT(added, 0); // frames written before the failure are undone too
            }
        }
        EXPECT_EQ(readBytes(path()), before);
        const Frames now = readFrames();
        EXPECT_EQ(now.marks, old.marks);
        EXPECT_EQ(now.seconds, old.seconds);
        EXPECT_EQ(now.tenths, old.tenths);
    }
}

// modify of a movie whose 1 GiB fibre-centre chunk cannot be loaded with 256 MB of address
// space to spare; 0 when the chunk writer refuses it with its own error and the writer is closed.
int hugeTailScenario(const QString& file)
{
    // The limit is 256 x 2^20 bytes. Each return value stands for one outcome, so the exit status
    // of a failing run tells how far it came.
    if (!limitAddressSpace(std::size_t(256) << 20))
        return 1;
    qv::LogCapture capture;
    qv::ImageWriter w;
    try {
        w.modify(file);
        return 2;
    } catch (const qv::BaseException& e) {
        if (e.getCode() != S("FDCW_NOMEM") || !capture.contains(S("FDCW_NOMEM")))
            return 3;
    } catch (...) {
        return 4;
    }
    // The result is computed while the writer still exists; a writer left open after the refusal
    // gives 5.
    return w.isOpen() ? 5 : 0;
}

TEST(MovieEditingDeathTest, TailTooLargeToLoadIsRefusedAndTheFileKept)
{
    TempDir dir;
    const QString file = dir.filePath(QStringLiteral("huge.zrv"));
    // The chunk claims 2^30 bytes, but a sparse file does not need that much disk space.
    writeSparseMovie(file, QV_CT_FIBERCENTER, 1u << 30);
    const qint64 size = QFileInfo(file).size();
    // The scenario runs in a child process, so the address space limit does not affect the tests
    // that follow. std::_Exit ends the child without running its remaining destructors, so the
    // child does not remove the directory that the parent still uses.
    EXPECT_EXIT(std::_Exit(hugeTailScenario(file)), ::testing::ExitedWithCode(0), "");
    // The size is enough to show that the tail was not cut, and it avoids reading a gigabyte.
    EXPECT_EQ(QFileInfo(file).size(), size);
}

} // namespace
