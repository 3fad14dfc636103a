/*
 * Tests the JSON writer by exact bytes, by what it refuses, and by reading its files back. Single
 * commands are checked on a memory buffer; the other tests save whole mappers with serializeMapper
 * and look at the file, or parse it into a second record and compare. Several tests make a save
 * fail on purpose and then check that the old file still holds its text.
 */
#include <libmapjson/exjson.h>
#include <libmapjson/jsonparser.h>
#include <libmapjson/jsonserialize.h>

#include <libobjbind/objectmapper.h>
#include <libobjbind/universalmapper.h>

#include "expectthrown.h"
#include "mapperfixtures.h"
#include "readonlyfolder.h"
#include "testenv.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>

#include <functional>
#include <limits>
#include <vector>

namespace {

using qv::test::expectThrown;
using qv::test::readFile;
using qv::test::writeFile;

// Text written for the commands that `issue` sends to a fresh writer.
QByteArray writerText(const std::function<void(qv::MapperCmdInterface&)>& issue)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The writer goes out of scope before the buffer is read, so nothing is left behind in its
        // stream.
        qv::MapperJSonWriter writer(&buffer);
        issue(writer);
        EXPECT_TRUE(writer.flush());
    }
    return buffer.data();
}

TEST(JsonWriter, WritesEachCommandAsItsText)
{
    struct Case
    {
        const char* what;
        std::function<void(qv::MapperCmdInterface&)> issue;
        QByteArray text;
    };
    // Brackets bring a line end with them, names and values do not, which is why two bools in a
    // row run together as falsetrue. Doubles keep six decimals: 6.02214076e123 is rounded to
    // 6.022141e+123. A float goes through double, and 0.1f, a little above 0.1, still prints as
    // 1.000000e-01.
    const Case cases[] = {
        {"structure",
         [](qv::MapperCmdInterface& w) {
             w.beginObj();
             w.beginArray();
             w.endArray();
             w.endObj();
         },
         "{\n[\n]\n}\n"},
        {"name and separator",
         [](qv::MapperCmdInterface& w) {
             w.name("key");
             w.separate();
         },
         "\"key\" : ,"},
        {"reserve writes nothing", [](qv::MapperCmdInterface& w) { w.reserve(12); }, ""},
        {"double", [](qv::MapperCmdInterface& w) { w.value(1.5); }, "1.500000e+00"},
        {"small negative double", [](qv::MapperCmdInterface& w) { w.value(-0.00025); }, "-2.500000e-04"},
        {"large double", [](qv::MapperCmdInterface& w) { w.value(6.02214076e123); }, "6.022141e+123"},
        {"float widened", [](qv::MapperCmdInterface& w) { w.value(0.1f); }, "1.000000e-01"},
        {"zero int", [](qv::MapperCmdInterface& w) { w.value(0); }, "0"},
        {"negative int", [](qv::MapperCmdInterface& w) { w.value(-2147483647 - 1); }, "-2147483648"},
        {"unsigned", [](qv::MapperCmdInterface& w) { w.value(2147483647u); }, "2147483647"},
        {"bools",
         [](qv::MapperCmdInterface& w) {
             w.value(false);
             w.value(true);
         },
         "falsetrue"},
        {"plain string", [](qv::MapperCmdInterface& w) { w.value(QString("Lsmr")); }, "\"Lsmr\""},
        {"quote and backslash", [](qv::MapperCmdInterface& w) { w.value(QString("a\"b\\c")); }, "\"a\\\"b\\\\c\""},
        {"escaped key", [](qv::MapperCmdInterface& w) { w.name(QString("k\"")); }, "\"k\\\"\" : "},
        {"Latin-1 text", [](qv::MapperCmdInterface& w) { w.value(QString(QChar(0xE9))); }, "\"\xe9\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(writerText(c.issue), c.text) << c.what;
}

TEST(JsonWriter, RefusesWhatItsReaderCannotTakeBack)
{
    struct Case
    {
        const char* what;
        std::function<void(qv::MapperCmdInterface&)> issue;
        const char* code;
    };
    // 2147483648 is one above the largest int; 2147483647 is accepted in the test above. The NaN
    // is a float, so the row also covers the float overload, which forwards to the double one.
    const Case cases[] = {
        {"infinity", [](qv::MapperCmdInterface& w) { w.value(std::numeric_limits<double>::infinity()); },
         "JS_NONFINITE"},
        {"not a number", [](qv::MapperCmdInterface& w) { w.value(std::numeric_limits<float>::quiet_NaN()); },
         "JS_NONFINITE"},
        {"unsigned above the int range", [](qv::MapperCmdInterface& w) { w.value(2147483648u); }, "JS_RANGE"},
        {"character above Latin-1", [](qv::MapperCmdInterface& w) { w.value(QString(QChar(0x20AC))); }, "JS_CHARSET"},
        {"key above Latin-1", [](qv::MapperCmdInterface& w) { w.name(QString(QChar(0x3A9))); }, "JS_CHARSET"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        qv::MapperJSonWriter writer(&buffer);
        expectThrown<qv::ExJSon>([&] { c.issue(writer); }, {c.code, nullptr, std::nullopt, "jsonserializer"});
    }
}

struct Child
{
    bool x = true;
};

TEST(JsonWriter, WritesTheDocumentedLayout)
{
    qv::test::TempDir dir;
    int a = 1;
    Child child;
    auto root = boost::make_shared<qv::ObjectMapper>("root");
    root->addVar("a", a);
    auto c = boost::make_shared<qv::ObjectMapper>("child");
    c->addVar("x", child.x);
    root->addMapper("c", c);

    const QString path = dir.filePath("out.json");
    qv::json::serializeMapper(path, root);
    // The separator brings no line end, so "c" starts on the line of "a"; the closing brace
    // follows true directly, and its own line end comes after it.
    EXPECT_EQ(readFile(path), QByteArray("{\n\"a\" : 1,\"c\" : {\n\"x\" : true}\n}\n"));

    qv::json::serializeMapper(path, boost::make_shared<qv::ObjectMapper>("empty"));
    EXPECT_EQ(readFile(path), QByteArray("{\n}\n"));

    std::vector<float> none, two = {1, 2};
    // A sequence as the root gives an array at top level, which the reader accepts as well.
    qv::json::serializeMapper(path, qv::createUniversalMapper<float>(none));
    EXPECT_EQ(readFile(path), QByteArray("[\n]\n"));
    qv::json::serializeMapper(path, qv::createUniversalMapper<float>(two));
    EXPECT_EQ(readFile(path), QByteArray("[\n1.000000e+00,2.000000e+00]\n"));
}

TEST(JsonWriter, UnopenableFileIsLoggedAndRaised)
{
    qv::test::TempDir dir;
    // The folders do not exist, so there is no place for a temporary or for the file itself.
    const QString path = dir.filePath("no/such/folder/out.json");
    expectThrown<qv::ExJSon>(
        [&] { qv::json::serializeMapper(path, boost::make_shared<qv::ObjectMapper>("empty")); },
        {"JS_OPENFILE", "Serialisation error: cannot open file " + path + " for writing.", qv::SOFTWARE});
    EXPECT_FALSE(QFile::exists(path));
}

TEST(JsonWriter, FailedWriteLeavesAnExistingFileAsItWas)
{
    qv::test::TempDir dir;
    const QString path = dir.filePath("out.json");
    writeFile(path, "{\"old\":1}\n");

    // The writer refuses NaN while the text is still being built in memory, before the file is
    // touched.
    double bad = std::numeric_limits<double>::quiet_NaN();
    int good = 4;
    auto m = boost::make_shared<qv::ObjectMapper>("rec");
    m->addVar("a", good);
    m->addVar("b", bad);
    EXPECT_THROW(qv::json::serializeMapper(path, m), qv::ExJSon);
    EXPECT_EQ(readFile(path), QByteArray("{\"old\":1}\n"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"out.json"}));
}

TEST(JsonWriter, WriteErrorAfterOpeningIsReported)
{
    qv::test::TempDir dir;
    const QString path = dir.filePath("big.json");
    writeFile(path, "{}\n");
    // Each element takes 12 characters, 5.000000e-01, and all but the last a comma: with the
    // brackets 260003 bytes, far above the limit of 4096, so the failure comes while writing and
    // not on opening.
    std::vector<float> values(20000, 0.5f);
    {
        qv::test::FileSizeLimit limit(4096);
        expectThrown<qv::ExJSon>(
            [&] { qv::json::serializeMapper(path, qv::createUniversalMapper<float>(values)); },
            {"JS_WRITEFILE", qv::test::MessageMatch::startingWith("Serialisation error: cannot write file " + path),
             std::nullopt, qv::test::kAnyLogger, std::nullopt});
    }
    EXPECT_EQ(readFile(path), QByteArray("{}\n"));
}

// A rewrite in place touches the old file itself, so after a failure its former bytes must be
// there again, and a save that succeeds must be readable from the same file.
TEST(JsonWriter, RewriteInAReadOnlyFolderKeepsTheOldTextOnFailure)
{
    qv::test::TempDir dir;
    const QString path = dir.filePath("settings.json");
    qv::test::NestedRecord stored = qv::test::sampleRecord();
    qv::json::serializeMapper(path, qv::test::mapperOf(stored));
    const QByteArray before = readFile(path);
    std::vector<float> values(20000, 0.5f);
    {
        // No temporary can be made next to the file: it is rewritten in place.
        qv::test::ReadOnlyFolder locked(dir.path());
        // Permissions do not bind every user, root for one; without a real lock the rewrite in
        // place would not be tried.
        if (!locked.isEffective())
            GTEST_SKIP() << "cannot take write permission away";
        {
            qv::test::FileSizeLimit limit(4096);
            expectThrown<qv::ExJSon>([&] { qv::json::serializeMapper(path, qv::createUniversalMapper<float>(values)); },
                                     {"JS_WRITEFILE", qv::test::MessageMatch::startingWith(
                                                          "Serialisation error: cannot write file " + path)});
        }
        EXPECT_EQ(readFile(path), before);

        // The size limit ended with its block, so this save must succeed although the folder is
        // still locked.
        qv::test::NestedRecord changed = qv::test::sampleRecord();
        changed.count = 7;
        changed.inner.gains.resize(2);
        qv::json::serializeMapper(path, qv::test::mapperOf(changed));
        qv::test::NestedRecord in;
        qv::json::parseMapperFile(path, qv::test::mapperOf(in), true);
        qv::test::expectSameRecord(in, changed);
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"settings.json"}));
}

TEST(JsonWriter, NestedRecordWithAFloatArrayRoundTrips)
{
    qv::test::TempDir dir;
    const QString path = dir.filePath("settings.json");
    qv::test::NestedRecord out = qv::test::sampleRecord();
    qv::json::serializeMapper(path, qv::test::mapperOf(out));

    qv::test::NestedRecord in;
    // A value that clearing must remove: otherwise 99 would stay in front of the gains read from
    // the file.
    in.inner.gains = {99.0f};
    qv::json::parseMapperFile(path, qv::test::mapperOf(in), true);
    qv::test::expectSameRecord(in, out);
}

// Text values, escapes and Latin-1 included, read back unchanged.
class TextMapper : public qv::ObjectMapper
{
public:
    // text is not owned and must outlive the mapper.
    explicit TextMapper(QString* text) : ObjectMapper("text"), _text(text) {}
    // The key is say "hi\", ending in a backslash and a quote, so the file holds \\\" at that
    // place; the check runs on the decoded key.
    void selectVariable(const QString& key) override { EXPECT_EQ(key, "say \"hi\\\""); }
    void setValue(const QString& v) override { *_text = v; }
    void serialize(qv::MapperCmdInterface& cmd) override
    {
        cmd.beginObj();
        cmd.name("say \"hi\\\"");
        cmd.value(*_text);
        cmd.endObj();
    }

private:
    QString* _text;
};

TEST(JsonWriter, StringsWithQuotesAndBackslashesRoundTrip)
{
    qv::test::TempDir dir;
    const QString path = dir.filePath("text.json");
    // Each part tries one difficulty: backslashes and quotes need escapes, # inside a string must
    // not start a comment, U+00E9 is a single byte above ASCII, and the tab and line end are
    // written raw.
    QString out = QString("C:\\data\\\"quoted\" # not a comment ") + QChar(0xE9) + "\t\n";
    qv::json::serializeMapper(path, boost::make_shared<TextMapper>(&out));
    QString in;
    qv::json::parseMapperFile(path, boost::make_shared<TextMapper>(&in), false);
    EXPECT_EQ(in, out);
}

} // namespace
