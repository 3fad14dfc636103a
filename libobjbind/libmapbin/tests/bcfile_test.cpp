/*
 * Writes mappers as byte code to files and devices, reads them back, and pins down the exact
 * bytes, the warnings and the errors. Data goes from bound variables through a mapper into a
 * length-prefixed sequence, and comes back by a replay into a second mapper bound to other
 * variables. Those targets often start with stale contents, so that the last argument of the parse
 * calls, which clears the target first, has something to act on. The failure tests also look at
 * the stored file and its folder afterwards, since a failed write must not change either.
 */
#include <libmapbin/bcparser.h>
#include <libmapbin/bcserialize.h>
#include <libmapbin/bytecodeseq.h>
#include <libmapbin/exmappervm.h>

#include <libjournal/logcapture.h>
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

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

QByteArray fromHex(const char* text) { return QByteArray::fromHex(text); }

using qv::test::expectThrown;
using qv::test::readFile;
using qv::test::writeFile;

TEST(BcFile, NestedRecordWithAFloatArrayRoundTrips)
{
    qv::test::TempDir dir;
    const QString path = dir.filePath("calib.bc");
    qv::test::NestedRecord out = qv::test::sampleRecord();
    // Byte code keeps every bit, unlike six-digit text.
    out.scale = 1.0 / 3.0;
    // The largest 32-bit unsigned value shows up any detour through a signed int, which cannot
    // hold it.
    out.flags = 4294967295u;
    out.inner.gains.push_back(0.333333343f);
    // Close to the smallest normal float (about 1.18e-38), so a detour through fixed-point text
    // would turn it into 0.
    out.inner.gains.push_back(-2.5e-38f);
    qv::bc::serializeMapper(path, qv::test::mapperOf(out));

    qv::test::NestedRecord in;
    // Two stale gains: if the replay appended to them instead of replacing them, the comparison
    // below would find two elements too many.
    in.inner.gains = {5.0f, 6.0f};
    qv::bc::parseMapperFile(path, qv::test::mapperOf(in), nullptr, true);
    qv::test::expectSameRecord(in, out);
}

TEST(BcFile, GainArrayFileHasItsDocumentedSize)
{
    qv::test::TempDir dir;
    const QString path = dir.filePath("gains.bc");
    std::vector<float> two = {1.0f, 2.0f};
    qv::bc::serializeMapper(path, qv::createUniversalMapper<float>(two));
    // The length 0x11 counts the sequence alone: 1 byte for 03, 5 for the reserve, 5 for each of
    // the two floats and 1 for 04 make 17. The file itself is 4 bytes longer.
    EXPECT_EQ(readFile(path), fromHex("00000011"
                                      "03"
                                      "1000000002"
                                      "0a3f800000"
                                      "0a40000000"
                                      "04"));

    std::vector<float> many(100, 0.5f);
    qv::bc::serializeMapper(path, qv::createUniversalMapper<float>(many));
    // Each float costs an opcode and 4 bytes; the fixed 11 are the length (4), beginArray (1),
    // reserve (5) and endArray (1). For 100 floats that makes 511 bytes.
    EXPECT_EQ(readFile(path).size(), 5 * 100 + 11);

    std::vector<float> back = {9.0f};
    qv::bc::parseMapperFile(path, qv::createUniversalMapper<float>(back), nullptr, true);
    EXPECT_EQ(back, many);
}

TEST(BcFile, ShortOrEmptyInputReplaysNothingWithAWarning)
{
    qv::test::TempDir dir;
    struct Case
    {
        const char* what;
        QByteArray bytes;
        bool warned;
    };
    // The first three inputs end too early; in the third the length announces 17 bytes but only 6
    // follow, and those 6 must not be replayed either. A length of ffffffff stands for a null byte
    // array, which is complete input and so gives no warning.
    const Case cases[] = {
        {"empty file", QByteArray(), true},
        {"cut length", fromHex("0000"), true},
        {"length beyond the file",
         fromHex("00000011"
                 "03"
                 "1000000002"),
         true},
        {"null sequence", fromHex("ffffffff"), false},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath("short.bc");
        writeFile(path, c.bytes);
        // The same file is read into two vectors: without the clearing flag the old element
        // survives, with it the vector is emptied although no command arrives.
        std::vector<float> kept = {1.0f}, cleared = {2.0f};
        qv::LogCapture capture;
        qv::bc::parseMapperFile(path, qv::createUniversalMapper<float>(kept), nullptr, false);
        EXPECT_EQ(kept, std::vector<float>({1.0f})) << c.what;
        qv::bc::parseMapperFile(path, qv::createUniversalMapper<float>(cleared), nullptr, true);
        EXPECT_TRUE(cleared.empty()) << c.what;

        const auto warnings = capture.withCode("BC_TRUNCATED");
        // Both reads of a bad file warn, hence two warnings for each such case.
        EXPECT_EQ(warnings.size(), c.warned ? 2u : 0u) << c.what;
        if (c.warned) {
            EXPECT_EQ(warnings[0].logger, "bcparser");
            EXPECT_EQ(warnings[0].level, qv::LogLevel::getWarning());
            EXPECT_TRUE(warnings[0].message.contains(path)) << warnings[0].message.toStdString();
        }
    }
}

TEST(BcFile, BytesAfterTheSequenceAreNeverRead)
{
    qv::test::TempDir dir;
    const QString path = dir.filePath("tail.bc");
    writeFile(path, fromHex("00000006"
                            "03"
                            "0a3f800000"
                            "04"
                            "ffffffffdeadbeef"));
    std::vector<float> v;
    // A replay running on through the tail would meet the byte ff, which is no valid opcode, and
    // raise BCS_PARSE instead of returning.
    qv::bc::parseMapperFile(path, qv::createUniversalMapper<float>(v), nullptr, true);
    EXPECT_EQ(v, std::vector<float>({1.0f}));
}

// GoogleTest runs suites whose names end in DeathTest before the others, so the child process is
// started early. The address-space limit is set inside the child and ends with it; the remaining
// tests are not affected.
TEST(BcFileDeathTest, HugeReserveIsCappedByTheRestOfTheStream)
{
    qv::test::TempDir dir;
    const QString path = dir.filePath("huge-reserve.bc");
    // 45 bytes: {"fiberValues": [1.5]} with a reserve of 2^32 - 1 floats (17 GB).
    const QByteArray bytes = fromHex("00000029"
                                     "01"
                                     "05"
                                     "00000016"
                                     "0066006900620065007200560061006c007500650073"
                                     "03"
                                     "10ffffffff"
                                     "0a3fc00000"
                                     "04"
                                     "02");
    // QByteArray::fromHex skips characters that are not hex digits, so a typing slip above would
    // silently shorten the input; the size check catches it.
    ASSERT_EQ(bytes.size(), 45);
    // After the reserve operand 7 bytes are left: 5 for the float, 04 and 02. At two bytes for
    // each item the count is cut from 4294967295 to 3, far below the 64 that the exit condition
    // allows.
    writeFile(path, bytes);
    // In a child under an 8 GB address-space limit, so that an uncapped reserve fails
    // instead of being granted by overcommit.
    EXPECT_EXIT(
        {
            rlimit limit;
            getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = rlim_t(8) << 30;
            if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < limit.rlim_cur)
                limit.rlim_cur = limit.rlim_max;
            setrlimit(RLIMIT_AS, &limit);
            std::vector<float> values;
            auto root = boost::make_shared<qv::ObjectMapper>("root");
            root->addMapper("fiberValues", qv::createUniversalMapper<float>(values));
            qv::bc::parseMapperFile(path, root, nullptr, true);
            std::fprintf(stderr, "size %zu capacity %zu\n", values.size(), values.capacity());
            std::exit(values == std::vector<float>({1.5f}) && values.capacity() <= 64 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "size 1 capacity ");
}

// Counts reuse() calls.
class CountingMapper : public qv::ObjectMapper
{
public:
    CountingMapper() : ObjectMapper("counting") {}
    int reuses = 0;
    // Does not call the base class, so the counter is the only effect. No member mappers are
    // added, which matches the empty object in the inputs.
    void reuse() override { ++reuses; }
};

TEST(BcFile, ClearingFlagReusesTheMapperOncePerCall)
{
    qv::test::TempDir dir;
    const QString path = dir.filePath("empty-object.bc");
    qv::bc::serializeMapper(path, boost::make_shared<qv::ObjectMapper>("empty"));

    // The same empty object three times: recorded by hand, written to a buffer and written to a
    // file, one for each way of parsing.
    qv::BytecodeSeq seq;
    seq.beginObj();
    seq.endObj();
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    qv::bc::serialize(buffer, boost::make_shared<qv::ObjectMapper>("empty"));

    // Gives the three parse functions one signature, so that a single loop can check the flag for
    // sequence, stream and file alike.
    const std::function<void(boost::shared_ptr<qv::MapperBase>, bool)> calls[] = {
        [&](boost::shared_ptr<qv::MapperBase> m, bool clear) { qv::bc::parse(seq, m, nullptr, clear); },
        [&](boost::shared_ptr<qv::MapperBase> m, bool clear) {
            // The stream is read from its current position, which is the end after writing and
            // after an earlier parse; without the rewind there would be no input left.
            buffer.seek(0);
            qv::bc::parseMapperStream(buffer, m, nullptr, clear);
        },
        [&](boost::shared_ptr<qv::MapperBase> m, bool clear) { qv::bc::parseMapperFile(path, m, nullptr, clear); },
    };
    for (const auto& call : calls) {
        // A fresh mapper for each function: after both calls the counter stands at 1 only if the
        // call with false added nothing and the call with true reused the mapper once.
        auto m = boost::make_shared<CountingMapper>();
        call(m, false);
        EXPECT_EQ(m->reuses, 0);
        call(m, true);
        EXPECT_EQ(m->reuses, 1);
    }
}

TEST(BcFile, ReplayErrorsReachTheCaller)
{
    qv::test::TempDir dir;
    struct Case
    {
        const char* what;
        QByteArray bytes;
        const char* code;
    };
    // The first error comes from the replay itself, as 0c is no opcode. In the other two the byte
    // code is well formed but does not suit a float array: the text "1" is refused although it
    // looks like a number, and so is an object as an element.
    const Case cases[] = {
        {"invalid opcode",
         fromHex("00000002"
                 "03"
                 "0c"),
         "BCS_PARSE"},
        {"string for a float",
         fromHex("00000009"
                 "03"
                 "06"
                 "00000002"
                 "0031"
                 "04"),
         "OB_SETVAL"},
        {"object in a float array",
         fromHex("00000003"
                 "03"
                 "01"
                 "02"),
         "UM_MISMATCH2"},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath("bad.bc");
        writeFile(path, c.bytes);
        std::vector<float> v;
        try {
            qv::bc::parseMapperFile(path, qv::createUniversalMapper<float>(v), nullptr, true);
            ADD_FAILURE() << c.what;
        } catch (const qv::BaseException& e) {
            EXPECT_EQ(e.getCode(), c.code) << c.what;
        }
    }
}

TEST(BcFile, MissingFileForReadingIsNamed)
{
    qv::test::TempDir dir;
    const QString path = dir.filePath("missing.bc");
    std::vector<float> v;
    const auto e = expectThrown<qv::ExMapperVM>(
        [&] { qv::bc::parseMapperFile(path, qv::createUniversalMapper<float>(v), nullptr, true); },
        {"PMF_OPENFILE", nullptr, qv::SOFTWARE, qv::test::kNotLogged, std::nullopt});
    if (e) {
        EXPECT_TRUE(e->getMessage().contains(path));
        // Unlike the error for an unopenable output file, this one carries no source location.
        EXPECT_FALSE(e->getLocation().isAvailable());
    }
    // A failed read must not leave an empty file behind, as opening in a writing mode could.
    EXPECT_FALSE(QFile::exists(path));
}

TEST(BcFile, UnopenableFileForWritingIsLoggedAndRaised)
{
    qv::test::TempDir dir;
    // The parent folders do not exist, and writing does not create them.
    const QString path = dir.filePath("no/such/folder/out.bc");
    std::vector<float> v = {1.0f};
    const auto e = expectThrown<qv::ExMapperVM>(
        [&] { qv::bc::serializeMapper(path, qv::createUniversalMapper<float>(v)); },
        {"BC_OPENSTREAM", "Serialisation error: bad ostream for writing.", std::nullopt, "bcserializer", std::nullopt});
    if (e) {
        EXPECT_TRUE(e->getLocation().isAvailable());
    }
    EXPECT_FALSE(QFile::exists(path));
}

TEST(BcFile, FailedWritesLeaveTheStoredFileAsItWas)
{
    qv::test::TempDir dir;
    const QString path = dir.filePath("gains.bc");
    std::vector<float> stored = {1.0f, 2.0f};
    qv::bc::serializeMapper(path, qv::createUniversalMapper<float>(stored));
    const QByteArray before = readFile(path);

    // Takes 5 * 10000 + 11 = 50011 bytes, far more than the limit of 4096 set below, so the write
    // fails part of the way. The two-element record needs only 21.
    std::vector<float> big(10000, 0.5f);
    {
        qv::test::FileSizeLimit limit(4096);
        const auto e =
            expectThrown<qv::ExMapperVM>([&] { qv::bc::serializeMapper(path, qv::createUniversalMapper<float>(big)); },
                                         {"BC_WRITE", nullptr, std::nullopt, qv::test::kAnyLogger, std::nullopt});
        if (e) {
            EXPECT_TRUE(e->getMessage().contains(path));
        }
    }
    EXPECT_EQ(readFile(path), before);

    // A mapper that fails while walking leaves the file untouched too.
    struct Failing : qv::ObjectMapper
    {
        Failing() : ObjectMapper("failing") {}
        // Fails during the walk rather than during the write, which shows that the old file is not
        // touched before the walk has succeeded.
        void beforeSerialization() override { throw qv::ExObjMapper("walk failed", qv::SOFTWARE, "TEST"); }
    };
    EXPECT_THROW(qv::bc::serializeMapper(path, boost::make_shared<Failing>()), qv::ExObjMapper);
    EXPECT_EQ(readFile(path), before);
    // Neither failure leaves another file in the listing; hidden files would not appear in it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"gains.bc"}));
}

TEST(BcFile, RewriteInAReadOnlyFolderKeepsTheOldRecordOnFailure)
{
    qv::test::TempDir dir;
    const QString path = dir.filePath("calib.bc");
    qv::test::NestedRecord stored = qv::test::sampleRecord();
    qv::bc::serializeMapper(path, qv::test::mapperOf(stored));
    std::vector<float> big(10000, 0.5f);
    {
        // No temporary can be made next to the file: it is rewritten in place.
        qv::test::ReadOnlyFolder locked(dir.path());
        // Where taking the permission away has no effect, the in-place path would not be reached
        // and the test would prove nothing.
        if (!locked.isEffective())
            GTEST_SKIP() << "cannot take write permission away";
        {
            qv::test::FileSizeLimit limit(4096);
            expectThrown<qv::ExMapperVM>([&] { qv::bc::serializeMapper(path, qv::createUniversalMapper<float>(big)); },
                                         {"BC_WRITE", qv::test::MessageMatch::startingWith(
                                                          "Serialisation error: cannot write file " + path + ": ")});
        }
        // Read while the folder is still locked: the first record must be whole again right after
        // the failed rewrite, not just once the permissions are back.
        qv::test::NestedRecord in;
        qv::bc::parseMapperFile(path, qv::test::mapperOf(in), nullptr, true);
        qv::test::expectSameRecord(in, stored);

        // The locked folder must not prevent a rewrite that fits; the file size limit has ended
        // with its scope.
        qv::test::NestedRecord changed = qv::test::sampleRecord();
        changed.count = 7;
        changed.inner.gains.resize(2);
        qv::bc::serializeMapper(path, qv::test::mapperOf(changed));
        // The target still holds the first record, so the comparison passes only if this read
        // replaces the changed count and gains.
        qv::bc::parseMapperFile(path, qv::test::mapperOf(in), nullptr, true);
        qv::test::expectSameRecord(in, changed);
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"calib.bc"}));
}

TEST(BcFile, WriteErrorOnADeviceIsReported)
{
    // A buffer opened for reading refuses every write, which gives a device error without any file
    // system.
    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    std::vector<float> v = {1.0f};
    EXPECT_THROW(qv::bc::serialize(readOnly, qv::createUniversalMapper<float>(v)), qv::ExMapperVM);
}

} // namespace
