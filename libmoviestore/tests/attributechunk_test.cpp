#include <libmoviestore/attributechunk.h>

#include <libjournal/logcapture.h>

#include "chunkbytes.h"

#include <gtest/gtest.h>

namespace {

using qv::AttributeChunk;

using qv::test::S;

QString dumped(const AttributeChunk& ac)
{
    QString text;
    ac.dump(text);
    return text;
}

TEST(AttributeChunk, DumpWritesKeysInOrder)
{
    AttributeChunk ac;
    ac.parse(S("b=2\na=1\n"));
    EXPECT_EQ(dumped(ac), S("a=1\nb=2\n"));
    QString text = S("prefix;");
    AttributeChunk().dump(text);
    EXPECT_EQ(text, S("prefix;"));
}

TEST(AttributeChunk, KeysAreCaseSensitiveAndOrderedByCodeUnit)
{
    AttributeChunk ac;
    ac.set(S("width"), 1);
    ac.set(S("Width"), 2);
    ac.set(S("_x"), 3);
    ac.set(S("9"), 4);
    EXPECT_EQ(dumped(ac), S("9=4\nWidth=2\n_x=3\nwidth=1\n"));
}

TEST(AttributeChunk, ParseLines)
{
    struct Case
    {
        const char* text;
        const char* key; // null: nothing added
        const char* value;
    } cases[] = {
        {"  width = 640 \r", "width ", " 640"},
        {"x=1=2", "x", "1=2"},
        {"=5", nullptr, nullptr},
        {"k=", nullptr, nullptr},
        {"#c=1", nullptr, nullptr},
        {"   # c=1", nullptr, nullptr},
        {"no equals", nullptr, nullptr},
        {"", nullptr, nullptr},
        {"\t key\t=\tv ", "key\t", "\tv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        AttributeChunk ac;
        ac.parse(S(c.text));
        if (!c.key) {
            EXPECT_TRUE(ac.attributes().empty());
            continue;
        }
        ASSERT_EQ(ac.attributes().size(), 1u);
        QString value;
        EXPECT_TRUE(ac.get(S(c.key), value));
        EXPECT_EQ(value, S(c.value));
    }
}

TEST(AttributeChunk, ParseKeepsLastLineAndExistingKeys)
{
    AttributeChunk ac;
    ac.set(S("b"), S("old"));
    ac.parse(S("k=1\r\nk=2\r\na=1"));
    EXPECT_EQ(dumped(ac), S("a=1\nb=old\nk=2\n"));
    ac.parse(QString());
    EXPECT_EQ(ac.attributes().size(), 3u);
    int w = 7;
    ac.parse(S("  width = 640 "));
    EXPECT_FALSE(ac.get(S("width"), w));
    EXPECT_EQ(w, 7);
}

TEST(AttributeChunk, NumberForms)
{
    struct Case
    {
        float value;
        const char* text;
    } floats[] = {
        {1.5f, "1.500000e+00"}, {0.000125f, "1.250000e-04"}, {-320.0f, "-3.200000e+02"}, {2.0f, "2.000000e+00"}};
    for (const auto& c : floats) {
        AttributeChunk ac;
        ac.set(S("f"), c.value);
        EXPECT_EQ(ac.attributes().at(S("f")).value(), S(c.text));
        float back = 0;
        EXPECT_TRUE(ac.get(S("f"), back));
        EXPECT_FLOAT_EQ(back, c.value);
        int asInt = 5;
        EXPECT_FALSE(ac.get(S("f"), asInt));
        EXPECT_EQ(asInt, 0);
    }
    AttributeChunk ac;
    ac.set(S("i"), 640);
    ac.set(S("n"), -32768);
    ac.set(S("c"), 'z');
    EXPECT_EQ(dumped(ac), S("c=z\ni=640\nn=-32768\n"));
    float f = 0;
    EXPECT_TRUE(ac.get(S("i"), f));
    EXPECT_EQ(f, 640.0f);
}

TEST(AttributeChunk, CharGetter)
{
    AttributeChunk ac;
    ac.set(S("n"), -7);
    int i = 0;
    EXPECT_TRUE(ac.get(S("n"), i));
    EXPECT_EQ(i, -7);
    char c = 'q';
    EXPECT_FALSE(ac.get(S("n"), c));
    EXPECT_EQ(c, 'q');
    ac.set(S("c"), 'z');
    EXPECT_TRUE(ac.get(S("c"), c));
    EXPECT_EQ(c, 'z');
    ac.set(S("wide"), QString(QChar(0x263A)));
    EXPECT_TRUE(ac.get(S("wide"), c));
    EXPECT_EQ(c, 0);
}

TEST(AttributeChunk, MissingKeyLeavesEveryOutputUntouched)
{
    const AttributeChunk ac;
    QString s = S("keep");
    int i = 3;
    float f = 4.5f;
    char c = 'k';
    EXPECT_FALSE(ac.get(S("missing"), s));
    EXPECT_FALSE(ac.get(S("missing"), i));
    EXPECT_FALSE(ac.get(S("missing"), f));
    EXPECT_FALSE(ac.get(S("missing"), c));
    EXPECT_EQ(s, S("keep"));
    EXPECT_EQ(i, 3);
    EXPECT_EQ(f, 4.5f);
    EXPECT_EQ(c, 'k');
}

TEST(AttributeChunk, Erase)
{
    AttributeChunk ac;
    ac.set(S("a"), 1);
    EXPECT_EQ(ac.erase(S("b")), 0);
    EXPECT_EQ(ac.erase(S("a")), 1);
    EXPECT_TRUE(ac.attributes().empty());
}

TEST(AttributeChunk, FormatComment)
{
    const QString text = S("line one\nline two\atail");
    EXPECT_EQ(AttributeChunk::formatComment(text), S("line one\aline two tail"));
}

TEST(AttributeChunk, KeysThatCannotSurviveTheTextFormAreRefusedWithAWarning)
{
    const char* badKeys[] = {"", "   ", "a=b", "a\nb", "#hidden", " #hidden"};
    for (const char* key : badKeys) {
        SCOPED_TRACE(key);
        qv::LogCapture capture;
        AttributeChunk ac;
        ac.set(S(key), 1);
        ac.set(S(key), 1.0f);
        ac.set(S(key), 'c');
        ac.set(S(key), S("v"));
        EXPECT_TRUE(ac.attributes().empty());
        const auto warnings = capture.withCode(S("AC_S_BADKEY"));
        ASSERT_EQ(warnings.size(), 4u);
        EXPECT_EQ(warnings[0].level, qv::LogLevel::getWarning());
    }
}

TEST(AttributeChunk, ValuesCannotInjectKeys)
{
    AttributeChunk ac;
    ac.set(S("comment"), S("first\nwidth=9999\n#x"));
    ac.attributes()[S("raw")]._val = S("a\nheight=1");
    ac.attributes()[S("bad=key")]._val = S("1");
    QString text;
    {
        qv::LogCapture capture;
        ac.dump(text);
        EXPECT_TRUE(capture.contains(S("AC_D_BADKEY")));
    }
    AttributeChunk back;
    back.parse(text);
    ASSERT_EQ(back.attributes().size(), 2u);
    EXPECT_EQ(back.attributes().at(S("comment")).value(), S("first\awidth=9999\a#x"));
    EXPECT_EQ(back.attributes().at(S("raw")).value(), S("a\aheight=1"));
}

TEST(AttributeChunk, BellsInValuesStayAsTheyAre)
{
    AttributeChunk ac;
    ac.set(S("plug_event_1"), S("12\atext"));
    EXPECT_EQ(ac.attributes().at(S("plug_event_1")).value(), S("12\atext"));
}

AttributeChunk mergeSource()
{
    AttributeChunk other;
    other.set(S("endian"), 1);
    other.set(S("compression_type"), S("z"));
    other.set(S("width"), 200);
    other.set(S("frame_timer_n0_sec"), 5);
    other.set(S("plug_event_1"), S("1\ax"));
    other.set(S("plug_zoom"), 2);
    return other;
}

TEST(AttributeChunk, SafeMerge)
{
    struct Case
    {
        AttributeChunk::MergeFlags flags;
        const char* expected;
    } cases[] = {
        {AttributeChunk::RemoveFrameTimer | AttributeChunk::RemovePlugEvent, "plug_zoom=2\nwidth=100\n"},
        {AttributeChunk::NoFlags, "frame_timer_n0_sec=5\nplug_event_1=1\ax\nplug_zoom=2\nwidth=100\n"},
        {AttributeChunk::RemoveFrameTimer, "plug_event_1=1\ax\nplug_zoom=2\nwidth=100\n"},
    };
    for (const auto& c : cases) {
        AttributeChunk receiver;
        receiver.set(S("width"), 100);
        receiver.safeMerge(mergeSource(), c.flags);
        EXPECT_EQ(dumped(receiver), S(c.expected));
    }
}

TEST(AttributeChunk, MergeOverwritesEverything)
{
    AttributeChunk receiver;
    receiver.set(S("width"), 100);
    receiver.set(S("own"), 1);
    receiver.merge(mergeSource());
    EXPECT_EQ(dumped(receiver), S("compression_type=z\nendian=1\nframe_timer_n0_sec=5\nown=1\n"
                                  "plug_event_1=1\ax\nplug_zoom=2\nwidth=200\n"));
}

} // namespace
