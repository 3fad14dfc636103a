/*
 * Checks the header attributes of a movie through ImageReader, ImageWriter and the copy function
 * between them. Reader tests write a movie that holds only the attributes in question and look at
 * the typed getters, their fallbacks and what they do to output arguments. Writer tests look
 * directly at its attribute chunk, or close the movie and read it back. Plug-in attributes live in
 * the same chunk under a prefix, which keeps them from overwriting the movie's own.
 */
#include "expectthrown.h"
#include "moviefixture.h"
#include "testenv.h"

#include <libmoviestore/imagereader.h>
#include <libmoviestore/imageutilities.h>
#include <libmoviestore/imagewriter.h>

#include <libbasics/baseexception.h>
#include <libjournal/logcapture.h>

#include <gtest/gtest.h>

namespace {

using namespace qv::test;

using qv::test::S;

class HeaderAttributesTest : public ::testing::Test
{
protected:
    // A later call with the same name replaces the earlier movie. A test that needs two at a time
    // passes a second name.
    QString make(const MovieBytes& movie, const char* name = "movie.zrv")
    {
        const QString path = _dir.filePath(QLatin1String(name));
        writeBytes(path, movie.build());
        return path;
    }
    TempDir _dir;
};

TEST_F(HeaderAttributesTest, PixelBitsBytesAndType)
{
    // A readable pixtype wins over pixbits, so type 5 with 8 bits reports 16. Otherwise the type
    // is derived from the bits, which works for 8 and 16 but not for 12 or 24. Bytes are rounded
    // up: 12 bits take 2 bytes.
    struct Case
    {
        const char* pixtype; // null: absent
        const char* pixbits;
        bool bitsOk;
        int bits, bytes;
        bool typeOk;
        QVImagePixelType type;
    } cases[] = {
        {"5", "8", true, 16, 2, true, QV_USHORT},
        {nullptr, "16", true, 16, 2, true, QV_USHORT},
        {nullptr, "12", true, 12, 2, false, QV_UNKNOWN},
        {nullptr, "8", true, 8, 1, true, QV_UCHAR},
        {nullptr, nullptr, false, -1, 0, false, QV_UNKNOWN},
        {"12", nullptr, true, 32, 4, true, QV_RGBA},
        {"x", "24", true, 24, 3, false, QV_UNKNOWN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.pixtype ? c.pixtype : "-") << "/" << (c.pixbits ? c.pixbits : "-"));
        MovieBytes movie;
        if (c.pixtype)
            movie.attr("pixtype", S(c.pixtype));
        if (c.pixbits)
            movie.attr("pixbits", S(c.pixbits));
        qv::ImageReader reader(make(movie));
        // Without any information the call returns false and leaves this -1 as it is.
        int bits = -1;
        EXPECT_EQ(reader.pixBits(bits), c.bitsOk);
        EXPECT_EQ(bits, c.bits);
        EXPECT_EQ(reader.pixBytes(), c.bytes);
        // Starts with a type that no case expects, which shows that a failed pixType() does write
        // its argument and sets it to QV_UNKNOWN.
        QVImagePixelType type = QV_FLOAT;
        EXPECT_EQ(reader.pixType(type), c.typeOk);
        EXPECT_EQ(type, c.type);
    }
}

TEST_F(HeaderAttributesTest, WriterPixelTypeSetsBitsOrThrows)
{
    qv::ImageWriter w;
    w.pixType(QV_CHAR);
    EXPECT_EQ(w.pixBytes(), 1);
    expectThrown<qv::IOFileException>([&] { w.pixType(QV_UNKNOWN); },
                                      {"IW_PT_INFO", "Image pixel type is unknown: cannot guess pixbits"});
    // The refused type must leave the attributes of the last good call in place: QV_CHAR is stored
    // as 0, with 8 bits.
    int type = -1, bits = -1;
    EXPECT_TRUE(w.attributeChunk().get(S("pixtype"), type));
    EXPECT_EQ(type, 0);
    EXPECT_TRUE(w.attributeChunk().get(S("pixbits"), bits));
    EXPECT_EQ(bits, 8);
}

TEST_F(HeaderAttributesTest, CommentsKeepTheirLineFeeds)
{
    qv::ImageWriter w;
    w.create(_dir.filePath(S("c.zrv")), false);
    // Attributes are dumped one to a line, so a line feed inside a comment would break the value
    // apart. It is stored as a bell character and turned back on reading.
    w.setComment(S("a\nb"));
    // A bell already in the text would come back as a line feed, so it is replaced by a space.
    // Together with the space after it, this gives the two spaces expected below.
    w.setSpecificComment(S("bell\a here"));
    EXPECT_EQ(w.attributeChunk().attributes().at(S("comment")).value(), S("a\ab"));
    EXPECT_EQ(w.getComment(), S("a\nb"));
    w.close();
    qv::ImageReader reader(_dir.filePath(S("c.zrv")));
    EXPECT_EQ(reader.getComment(), S("a\nb"));
    EXPECT_EQ(reader.getSpecificComment(), S("bell  here"));

    // A missing comment is a null string, for the reader as for the writer.
    qv::ImageReader bare(make(MovieBytes()));
    EXPECT_TRUE(bare.getComment().isNull());
    EXPECT_TRUE(qv::ImageWriter().getComment().isNull());
}

TEST_F(HeaderAttributesTest, UtcOffset)
{
    // An offset that is absent or not a number gives 0 and clears both flags. With a valid offset,
    // only a readable non-zero mark such as 1 takes the trust away; the unreadable x is ignored.
    struct Case
    {
        const char* offset;
        const char* untrustable;
        bool known, trustable;
        int result;
    } cases[] = {
        {"3600", nullptr, true, true, 3600}, {"3600", "1", true, false, 3600}, {"-60", "0", true, true, -60},
        {"-60", "x", true, true, -60},       {nullptr, "1", false, false, 0},  {"soon", nullptr, false, false, 0},
    };
    for (const auto& c : cases) {
        MovieBytes movie;
        if (c.offset)
            movie.attr("utc_offset_seconds", S(c.offset));
        if (c.untrustable)
            movie.attr("utc_offset_untrustable", S(c.untrustable));
        qv::ImageReader reader(make(movie));
        // Both flags start as the opposite of the expected value, so the call has to write them in
        // each case.
        bool known = !c.known, trustable = !c.trustable;
        EXPECT_EQ(reader.utcOffsetSeconds(known, trustable), c.result);
        EXPECT_EQ(known, c.known);
        EXPECT_EQ(trustable, c.trustable);
    }
}

TEST_F(HeaderAttributesTest, TypedReadersAndDefaults)
{
    qv::ImageReader reader(make(MovieBytes().attr("framedelay", 40).attr("datadimension", 2).attr("endian", 2)));
    int v = 0;
    EXPECT_TRUE(reader.frameDelay(v));
    EXPECT_EQ(v, 40);
    EXPECT_TRUE(reader.dimension(v));
    EXPECT_EQ(v, 2);
    EXPECT_FALSE(reader.width(v));
    EXPECT_EQ(reader.endian(), 2);
    // The default for a movie without a mask level. An endian value that is not a number reads as
    // 0 rather than failing.
    EXPECT_EQ(reader.getMaskLevel(), -32768);
    qv::ImageReader masked(make(MovieBytes().attr("mask_level", -5).attr("endian", S("big")), "m.zrv"));
    EXPECT_EQ(masked.getMaskLevel(), -5);
    EXPECT_EQ(masked.endian(), 0);
}

TEST_F(HeaderAttributesTest, PlugInAttributes)
{
    qv::ImageReader reader(make(MovieBytes().attr("zoom", 1)));
    // The reader puts plug_ before the name, so this does not touch the zoom of the movie itself,
    // which still reads 1 below.
    reader.setAttribute(S("zoom"), 2);
    reader.setAttribute(S("name"), S("x"));
    reader.setAttribute(S("scale"), 0.5f);
    int zoom = 0;
    EXPECT_TRUE(reader.attribute(S("plug_zoom"), zoom));
    EXPECT_EQ(zoom, 2);
    EXPECT_TRUE(reader.attribute(S("zoom"), zoom));
    EXPECT_EQ(zoom, 1);
    reader.removeAttribute(S("plug_zoom"));
    EXPECT_FALSE(reader.attribute(S("plug_zoom"), zoom));
    // Reloading discards what was set on the reader and is not skipped for an unchanged file:
    // plug_name and plug_scale go, and only the movie's zoom is left.
    reader.reloadHeader(); // the file never changed
    EXPECT_EQ(reader.attributeChunk().attributes().size(), 1u);

    qv::ImageWriter w;
    // On the writer, attribute() uses the name as given and setPlugAttribute() adds the prefix, so
    // the two zoom values exist side by side.
    w.attribute(S("zoom"), 2);
    w.setPlugAttribute(S("zoom"), 3);
    w.indexed(true);
    int value = 0;
    EXPECT_TRUE(w.attributeChunk().get(S("zoom"), value));
    EXPECT_EQ(value, 2);
    EXPECT_TRUE(w.attributeChunk().get(S("plug_zoom"), value));
    EXPECT_EQ(value, 3);
    EXPECT_TRUE(w.attributeChunk().get(S("indexed"), value));
    EXPECT_EQ(value, 1);
}

TEST_F(HeaderAttributesTest, CopyAttributesFromAMovie)
{
    const QString source = make(MovieBytes()
                                    .attr("width", 200)
                                    .attr("frame_timer", 1)
                                    .attr("frame_timer_n0_sec", 4)
                                    .attr("frame_timer_n0_usec", 5)
                                    .attr("utc_offset_seconds", 60));
    qv::ImageWriter w;
    w.width(100);
    w.attribute(S("own"), 1);
    // Copying overwrites the width, keeps the writer's own attribute and carries the UTC offset
    // over. The frame times are left out, because they describe the frames of the source movie.
    qv::ImageUtilities::copyZrvFileAttributes(w, source);
    QString text;
    w.attributeChunk().dump(text);
    EXPECT_EQ(text, S("compression_type=none\nendian=2\nown=1\nutc_offset_seconds=60\nwidth=200\n"));

    // The source cannot be opened, so the copy throws, and the writer's attributes must be the
    // same as before the call.
    qv::LogCapture capture;
    EXPECT_THROW(qv::ImageUtilities::copyZrvFileAttributes(w, _dir.filePath(S("missing.zrv"))), qv::IOFileException);
    EXPECT_TRUE(capture.contains(S("FR_OF_STAT")));
    text.clear();
    w.attributeChunk().dump(text);
    EXPECT_EQ(text, S("compression_type=none\nendian=2\nown=1\nutc_offset_seconds=60\nwidth=200\n"));
}

TEST_F(HeaderAttributesTest, OlderMoviesKeepFrameTimesInAttributes)
{
    qv::ImageReader reader(make(MovieBytes()
                                    .add(QV_CT_FRAME, "ab")
                                    .attr("frame_timer", 1)
                                    .attr("frame_timer_n0_sec", 4)
                                    .attr("frame_timer_n0_usec", 5)));
    // This movie has no frame timer chunk, so the times come from its attributes. An index past
    // the last time gives a null pointer, which callers must check before using it.
    ASSERT_TRUE(reader.getFrameTiming(0));
    EXPECT_EQ(reader.getFrameTiming(0)->tv_usec, 5);
    EXPECT_FALSE(reader.getFrameTiming(1));
}

} // namespace
