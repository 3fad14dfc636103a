/*
 * Tests the JSON reader from bare events up to filled records. parseText runs the grammar against
 * an EventRecorder and turns a syntax error into a position, so one table row can state both the
 * events sent and the place of failure. Later tests send the events through SajMapper, mostly into
 * a tree built by mapperOf, and check the values stored in a Gains and the count of afterParsing
 * calls.
 */
#include <libmapjson/exjson.h>
#include <libmapjson/jsonparser.h>
#include <libmapjson/sajinterface.h>
#include <libmapjson/sajmapper.h>

#include <libobjbind/objectmapper.h>
#include <libobjbind/universalmapper.h>

#include "cmdrecorder.h"
#include "expectthrown.h"
#include "mapperfixtures.h"
#include "testenv.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <QFile>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

// Writes every reader event as one short word.
class EventRecorder : public qv::SajInterface
{
public:
    std::vector<std::string> events;

    void handleBeginObject() override { events.push_back("{"); }
    void handleEndObject() override { events.push_back("}"); }
    void handleBeginArray() override { events.push_back("["); }
    void handleEndArray() override { events.push_back("]"); }
    void handleKey(const std::string& k) override { events.push_back("key:" + k); }
    void handleString(const std::string& s) override { events.push_back("str:" + s); }
    void handleInt(int v) override { events.push_back("int:" + std::to_string(v)); }
    void handleDouble(double v) override
    {
        // Infinity gets a fixed word. Other values print with 17 significant digits, enough to
        // tell neighbouring doubles apart, so double:0.01 matches just the double nearest to 0.01.
        if (std::isinf(v))
            events.push_back(v > 0 ? "double:inf" : "double:-inf");
        else
            events.push_back("double:" + QString::number(v, 'g', 17).toStdString());
    }
    void handleBool(bool v) override { events.push_back(v ? "bool:true" : "bool:false"); }
    void handleNull() override { events.push_back("null"); }
};

using Events = std::vector<std::string>;
using qv::test::expectThrown;

// Parses text; returns the failure position, or -1 when the text was accepted.
long parseText(const std::string& text, EventRecorder& rec)
{
    try {
        qv::json::parse(text.cbegin(), text.cend(), rec);
    } catch (const qv::ExJSon& e) {
        EXPECT_EQ(e.getCode(), "JSONGRAMMAR_SYNTAX");
        const QString prefix = "Error while parsing json string: failed at position ";
        EXPECT_TRUE(e.getMessage().startsWith(prefix)) << e.getMessage().toStdString();
        // The position is cut out of the message: what follows the prefix is, say, "7.", and
        // chopped(1) drops the full stop.
        return e.getMessage().mid(prefix.size()).chopped(1).toLong();
    }
    return -1;
}

struct SyntaxCase
{
    const char* what;
    std::string text;
    // Byte offset counted from 0, or -1 for text that must be accepted.
    long failPos;
    // For a failing text, the events sent before the scanner gave up.
    Events events;
};

TEST(JsonReader, AcceptsTheDialectAndReportsEventsInOrder)
{
    const SyntaxCase cases[] = {
        {"empty array", "[]", -1, {"[", "]"}},
        {"nested",
         "{\"a\":{\"b\":[1,2]},\"c\":\"x\"}",
         -1,
         {"{", "key:a", "{", "key:b", "[", "int:1", "int:2", "]", "}", "key:c", "str:x", "}"}},
        {"null member", "{ \"k\" : null }", -1, {"{", "key:k", "null", "}"}},
        {"booleans", "[true,false]", -1, {"[", "bool:true", "bool:false", "]"}},
        {"comment before", "# settings\n{\"a\":1}", -1, {"{", "key:a", "int:1", "}"}},
        {"comment after, no line end", "{} # end", -1, {"{", "}"}},
        {"comment ended by CR", "# c\r{}", -1, {"{", "}"}},
        {"hash inside a string", "[\"#b\"]", -1, {"[", "str:#b", "]"}},
        {"white space everywhere", " \t\r\n[ 1 ,\v2\f]\n", -1, {"[", "int:1", "int:2", "]"}},
        {"escapes", "[\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"]", -1, {"[", "str:a\"b\\c/d\b\f\n\r\t", "]"}},
        {"raw bytes in a string", "[\"\xff\n\x01\"]", -1, {"[", "str:\xff\n\x01", "]"}},
        {"u escape, two bytes", "[\"\\u00e9\"]", -1, {"[", "str:\xc3\xa9", "]"}},
        {"u escape, three bytes", "[\"\\u20AC\"]", -1, {"[", "str:\xe2\x82\xac", "]"}},
        {"u escape, one byte", "[\"\\u0041\"]", -1, {"[", "str:A", "]"}},
    };
    for (const SyntaxCase& c : cases) {
        EventRecorder rec;
        EXPECT_EQ(parseText(c.text, rec), c.failPos) << c.what;
        EXPECT_EQ(rec.events, c.events) << c.what;
    }
}

// A point or an exponent makes a number a double even when its value is whole: 15. and 1.5e1 both
// give double:15. A leading plus is dropped, leading zeros do not mean octal (007 is 7), and 1e400
// overflows to infinity without an error.
TEST(JsonReader, NumbersAreIntsUnlessTheyHaveAPointOrAnExponent)
{
    EventRecorder rec;
    ASSERT_EQ(parseText("[15, 15.0, 15., 1.5e1, .5, -2147483648, 2147483647, +3, 007, 1e400, -0.25, 1E-2]", rec), -1);
    const Events expected = {"[",          "int:15",          "double:15",      "double:15", "double:15",
                             "double:0.5", "int:-2147483648", "int:2147483647", "int:3",     "int:7",
                             "double:inf", "double:-0.25",    "double:0.01",    "]"};
    EXPECT_EQ(rec.events, expected);
}

// Events sent before the failure stay in the recorder, even those of an object the scanner then
// backs out of. An integer outside the int range is a syntax error: it neither wraps nor turns
// into a double.
TEST(JsonReader, SyntaxErrorsReportWhereTheBacktrackingScannerStopped)
{
    // An object that fails is given up as a whole, so the offset is that of its opening brace: 7
    // in "  # c\n {", after six characters of comment line and one blank. A top-level array keeps
    // the elements already matched and stops after them: in "[1, ]" at the comma, offset 2, and in
    // "[1 x]" at x, offset 3.
    const SyntaxCase cases[] = {
        {"empty text", "", 0, {}},
        {"only blanks and comments", "  # c\n\t", 7, {}},
        {"top-level number", "5", 0, {}},
        {"top-level string", "\"s\"", 0, {}},
        {"top-level true", "true", 0, {}},
        {"comma before the brace", "{\"a\":1,}", 0, {"{", "key:a", "int:1"}},
        {"error in an object after blanks", "  # c\n {\"a\" 1}", 7, {"{", "key:a"}},
        {"malformed object in an array", "[1,{\"a\"]", 2, {"[", "int:1", "{", "key:a"}},
        {"letter after an element", "[1 x]", 3, {"[", "int:1"}},
        {"comma before the bracket", "[1, ]", 2, {"[", "int:1"}},
        {"nothing read in the array", "[ ,1]", 2, {"["}},
        {"int out of range", "[2147483648]", 1, {"["}},
        {"below the int range", "[1,-2147483649]", 2, {"[", "int:1"}},
        {"prefix of true", "[tru]", 1, {"["}},
        {"true followed by a letter", "[truex]", 5, {"[", "bool:true"}},
        {"upper-case literal", "[True]", 1, {"["}},
        {"sign apart from its digits", "[- 1]", 1, {"["}},
        {"unknown escape", "[\"a\\x\"]", 1, {"["}},
        {"short u escape", "[\"\\u12\"]", 1, {"["}},
        {"unclosed string", "[\"abc", 1, {"["}},
        {"leftovers after the value", "{} x", 3, {"{", "}"}},
        {"second top-level value", "[1]\n[2]", 4, {"[", "int:1", "]"}},
    };
    for (const SyntaxCase& c : cases) {
        EventRecorder rec;
        EXPECT_EQ(parseText(c.text, rec), c.failPos) << c.what;
        EXPECT_EQ(rec.events, c.events) << c.what;
    }
}

TEST(JsonReader, SyntaxErrorIsLoggedThenRaised)
{
    EventRecorder rec;
    const std::string text = "{]";
    // A string that is not const, to run the std::string::iterator instance of parse; parseText
    // uses the constant one.
    std::string mutableText = text;
    expectThrown<qv::ExJSon>(
        [&] { qv::json::parse(mutableText.begin(), mutableText.end(), rec); },
        {"JSONGRAMMAR_SYNTAX", "Error while parsing json string: failed at position 0.", std::nullopt, "json.parse"});
}

using qv::test::writeFile;

TEST(JsonReader, FileErrorsNameTheFileAndAreLogged)
{
    qv::test::TempDir dir;
    const QString missing = dir.filePath("missing.conf");
    const QString bad = dir.filePath("bad.conf");
    // The comment line takes offsets 0 to 8, so the failing object, and with it the reported
    // position, is at 9.
    writeFile(bad, "# header\n{\"a\":1,}\n");

    struct Case
    {
        QString path;
        QString code;
        QString message;
    };
    // A folder exists but cannot be opened as a file, so it gives the same error as a path that
    // does not exist.
    const Case cases[] = {
        {missing, "JSONGRAMMAR_PARSE", "Error, cannot open file " + missing},
        {dir.path(), "JSONGRAMMAR_PARSE", "Error, cannot open file " + dir.path()},
        {bad, "JSONGRAMMAR_SYNTAX2",
         "Error while parsing json file " + bad + " : Error while parsing json string: failed at position 9."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EventRecorder rec;
        const auto e =
            expectThrown<qv::ExJSon>([&] { qv::json::parse(c.path, rec); }, {c.code, c.message, qv::SOFTWARE});
        if (e) {
            EXPECT_TRUE(e->getLocation().isAvailable());
        }
    }
}

TEST(JsonReader, AdapterHandsBytesOnAsLatin1Characters)
{
    qv::test::CmdRecorder rec;
    qv::SajMapper saj(&rec);
    const std::string text = "{\"k\\u00e9\":[\"\\u00e9\",1,2.5,true,null]}";
    qv::json::parse(text.cbegin(), text.cend(), saj);
    // U+00E9 is C3 A9 in UTF-8, and each byte arrives as a character of its own, in the key as in
    // the value. The null leaves no entry between bool:true and endArray.
    const QString e2 = QString(QChar(0xC3)) + QChar(0xA9);
    EXPECT_EQ(rec.cmds, QStringList({"beginObj", "name:k" + e2, "beginArray", "str:" + e2, "int:1", "double:2.5",
                                     "bool:true", "endArray", "endObj"}));
}

// A record with a child and a sequence, its mapper tree, and a log of its hooks.
struct Gains
{
    int count = 0;
    double scale = 0;
    float offset = 0;
    bool enabled = false;
    unsigned flags = 0;
    std::vector<float> values;
};

class RootMapper : public qv::ObjectMapper
{
public:
    RootMapper() : ObjectMapper("root") {}
    // Counts completed reads of the root; it stays 0 when an error stops the parser.
    int finalized = 0;
    void afterParsing() override { ++finalized; }
};

// The tree refers to the fields of g and writes into them as the text is read, so g must outlive
// the mapper.
boost::shared_ptr<RootMapper> mapperOf(Gains& g)
{
    auto m = boost::make_shared<RootMapper>();
    m->addVar("count", g.count);
    m->addVar("scale", g.scale);
    m->addVar("enabled", g.enabled);
    m->addVar("flags", g.flags);
    auto child = boost::make_shared<qv::ObjectMapper>("child");
    child->addVar("offset", g.offset);
    child->addMapper("values", qv::createUniversalMapper<float>(g.values));
    m->addMapper("child", child);
    return m;
}

void parseInto(const std::string& text, boost::shared_ptr<qv::MapperBase> m, bool reuse = false)
{
    qv::json::parseMapperIters(text.cbegin(), text.cend(), m, reuse);
}

TEST(JsonReader, FillsAMapperTreeWithTypedValues)
{
    Gains g;
    auto m = mapperOf(g);
    // Values are converted to the type of the variable: the integer 15 fills a double, 2 becomes
    // true, and -1 wraps to 4294967295 in the unsigned flags. The key unknown raises nothing here,
    // since a null sends no value after the name.
    parseInto("# gains\n{ \"count\": 15, \"scale\": 15, \"enabled\": 2, \"flags\": -1, \"unknown\": null,\n"
              "  \"child\": { \"offset\": 1.5e1, \"values\": [1, 2.5, -0.125] } }",
              m);
    EXPECT_EQ(g.count, 15);
    EXPECT_EQ(g.scale, 15.0);
    EXPECT_TRUE(g.enabled);
    EXPECT_EQ(g.flags, 4294967295u);
    EXPECT_EQ(g.offset, 15.0f);
    EXPECT_EQ(g.values, std::vector<float>({1.0f, 2.5f, -0.125f}));
    EXPECT_EQ(m->finalized, 1);

    // Without reuse, 4 is appended to the three stored floats; with it, the next read leaves 5
    // alone.
    parseInto("{\"child\":{\"values\":[4]}}", m, false);
    EXPECT_EQ(g.values, std::vector<float>({1.0f, 2.5f, -0.125f, 4.0f}));
    parseInto("{\"child\":{\"values\":[5]}}", m, true);
    EXPECT_EQ(g.values, std::vector<float>({5.0f}));
}

// Each text sets scale first, so finding 2 there afterwards shows that values stored before the
// error remain. Errors of the mapper keep their own type and code and are not turned into ExJSon.
// A double is refused for an int even when it is whole, as 15.0 is.
TEST(JsonReader, MapperErrorsStopTheReadAndKeepEarlierValues)
{
    struct Case
    {
        const char* what;
        std::string text;
        QString code;
        QString message;
    };
    const Case cases[] = {
        {"double for an int", "{\"scale\":2,\"count\":15.0}", "OB_SETVAL",
         "Error on variable count: Error, type/value mismatch: cannot accept value from a double: probably missing "
         "template specialisation for constness and instantiating default implementation.\n"},
        {"string for a bool", "{\"scale\":2,\"enabled\":\"yes\"}", "OB_SETVAL",
         "Error on variable enabled: Error, type/value mismatch: cannot accept value from a qstring: probably "
         "missing template specialisation for constness and instantiating default implementation.\n"},
        {"unknown key", "{\"scale\":2,\"sclae\":3}", "OM_SELVAR", "Error, cannot select variable [sclae]."},
        {"unknown object", "{\"scale\":2,\"kid\":{}}", "OM_GETOBJ",
         "Error, could not find object kid in ObjectMapper."},
        {"object in a float array", "{\"scale\":2,\"child\":{\"values\":[{}]}}", "UM_MISMATCH2",
         "error while setting value (object/integral type mismatch)."},
    };
    for (const Case& c : cases) {
        Gains g;
        auto m = mapperOf(g);
        SCOPED_TRACE(c.what);
        expectThrown<qv::ExObjMapper>([&] { parseInto(c.text, m); },
                                      {c.code, c.message, std::nullopt, qv::test::kNotLogged, std::nullopt});
        EXPECT_EQ(g.scale, 2.0);
        EXPECT_EQ(m->finalized, 0);
    }
}

TEST(JsonReader, SyntaxErrorAfterValuesLeavesThemStoredAndTheRootOpen)
{
    Gains g;
    auto m = mapperOf(g);
    // The member is complete when the stray comma is met, so count has already been stored. The
    // grammar gives the object up, but the mapper is not told to undo anything.
    EXPECT_THROW(parseInto("{\"count\":3,}", m), qv::ExJSon);
    EXPECT_EQ(g.count, 3);
    EXPECT_EQ(m->finalized, 0);
}

TEST(JsonReader, ParsesAMapperFile)
{
    qv::test::TempDir dir;
    const QString path = dir.filePath("gains.conf");
    writeFile(path, "{\n  # the scale\n  \"scale\" : 0.5,\n  \"child\" : { \"values\" : [ 3 ] }\n}\n");
    Gains g;
    // Old elements that the clearing must remove: the result is 3 alone, not 9, 9, 3.
    g.values = {9, 9};
    qv::json::parseMapperFile(path, mapperOf(g), true);
    EXPECT_EQ(g.scale, 0.5);
    EXPECT_EQ(g.values, std::vector<float>({3.0f}));
}

} // namespace

namespace {

// The threads share the text, which they just read; each pass has its own record and mapper tree,
// so what is tried here is state inside the reader and the mapper library. 4 threads times 200
// passes give 800.
TEST(JsonReader, ThreadsParseAtTheSameTime)
{
    const std::string text = "{\"count\":7,\"scale\":0.5,\"child\":{\"offset\":2,\"values\":[1,2,3]}}";
    std::atomic<int> good(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                Gains g;
                parseInto(text, mapperOf(g));
                if (g.count == 7 && g.values.size() == 3)
                    ++good;
            }
        });
    }
    // The threads refer to text and good, locals of this test, so they must end before it does.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(good.load(), 800);
}

} // namespace
