/*
 * Covers the way between XML files and registered records: loading a section, refusing bad input,
 * saving, and parsing a whole file into a tree. Most tests write a small file to a temporary
 * folder, run it through a local manager with one test record and inspect the members directly.
 * The failure tests also look at what is left behind, in the record after a bad load and in the
 * folder after a bad save.
 */
#include "testrecords.h"

#include <libsettings/configexception.h>
#include <libsettings/configmgr.h>
#include <libsettings/configparser.h>

#include "expectthrown.h"
#include "filesizelimit.h"
#include "readonlyfolder.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <type_traits>

namespace {

// Writes the text under the folder and returns its path. The file is closed when f goes out of
// scope, so the text is on disk before the caller uses the path. EXPECT is used because ASSERT
// needs a function that returns void.
QString writeFile(const qv::test::TempDir& dir, const QString& name, const QByteArray& text)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return path;
}

// A manager with one test section, built locally (not the process singleton).
struct Manager
{
    qv::ConfigMgr mgr;
    TestRecord record;
    Manager() { mgr.registerChildConfig(QStringLiteral("blockmatching"), &record); }
};

TEST(ConfigMgr, SectionSetsKeysByName)
{
    qv::test::TempDir dir;
    const QString path = writeFile(dir, QStringLiteral("cfg.xml"), R"(<?xml version="1.0"?>
<qvconfig>
  <other><anything>1</anything></other>
  <blockmatching>
    <block_size> 32 </block_size>
    <trans_thresh>2.5e-3</trans_thresh>
    <enabled>False</enabled>
    <label> two words &amp; more </label>
    <offinq>0x1F</offinq>
    <inner><level>-4</level></inner>
  </blockmatching>
</qvconfig>
)");
    Manager m;
    m.mgr.load(QStringLiteral("blockmatching"), path);
    // Blanks around a number are ignored, while those of the label below are part of its value.
    EXPECT_EQ(m.record._value_block_size, 32);
    EXPECT_FLOAT_EQ(m.record._value_trans_thresh, 2.5e-3f);
    EXPECT_FALSE(m.record._value_enabled);
    EXPECT_EQ(m.record._value_label, QStringLiteral(" two words & more "));
    // The 0x prefix is accepted and the digits are read in base 16: 0x1F is 31.
    EXPECT_EQ(m.record._value_offinq, 0x1Fu);
    EXPECT_TRUE(m.record.isSet(QStringLiteral("offinq")));
    EXPECT_EQ(m.record.inner._value_level, -4);
    // A key the file does not name and that has no default stays unset.
    EXPECT_FALSE(m.record.isSet(QStringLiteral("unset")));
}

TEST(ConfigMgr, FailuresRaiseConfigExceptionAndChangeNothing)
{
    // A bad input with the error code it must raise. Since empty text stands for a missing file,
    // the empty file case holds a single blank instead.
    struct Case
    {
        const char* name;
        const char* section;
        QByteArray text; // empty: no file
        const char* code;
    };
    // Elements opened, never closed: the reader must stop long before the end.
    const QByteArray deep = "<c><blockmatching>" + QByteArray("<a>").repeated(1000000);
    // In the 65-level case, c and blockmatching take two levels and the 63 a elements the rest.
    // That file is well formed and a is no known key, so the parse code shows that the depth is
    // refused before keys are looked up. Other cases put a valid block_size of 8 ahead of the
    // error, to show whether a load is applied in part.
    const Case cases[] = {
        {"1,000,000 nested elements", "blockmatching", deep, "CONFIG_FILE_PARSE"},
        {"65 nested elements", "blockmatching",
         "<c><blockmatching>" + QByteArray("<a>").repeated(63) + QByteArray("</a>").repeated(63) +
             "</blockmatching></c>",
         "CONFIG_FILE_PARSE"},
        {"unknown key", "blockmatching",
         "<c><blockmatching><block_size>8</block_size><bogus>1</bogus></blockmatching></c>", "CONFIG_UNKNOWN_KEY"},
        {"unknown nested key", "blockmatching", "<c><blockmatching><inner><bogus>1</bogus></inner></blockmatching></c>",
         "CONFIG_UNKNOWN_KEY"},
        {"bad integer", "blockmatching", "<c><blockmatching><block_size>12abc</block_size></blockmatching></c>",
         "CONFIG_BAD_VALUE"},
        {"bad float", "blockmatching",
         "<c><blockmatching><block_size>8</block_size><trans_thresh>0,5</trans_thresh></blockmatching></c>",
         "CONFIG_BAD_VALUE"},
        {"bad boolean", "blockmatching", "<c><blockmatching><enabled>yes</enabled></blockmatching></c>",
         "CONFIG_BAD_VALUE"},
        {"bad hexadecimal", "blockmatching", "<c><blockmatching><offinq>0xZZ</offinq></blockmatching></c>",
         "CONFIG_BAD_VALUE"},
        {"key holding elements", "blockmatching",
         "<c><blockmatching><block_size><x>1</x></block_size></blockmatching></c>", "CONFIG_BAD_VALUE"},
        {"text in a group", "blockmatching", "<c><blockmatching><inner>5</inner></blockmatching></c>",
         "CONFIG_BAD_VALUE"},
        {"malformed", "blockmatching", "<c><blockmatching><block_size>8</blockmatching></c>", "CONFIG_FILE_PARSE"},
        {"empty file", "blockmatching", " ", "CONFIG_FILE_PARSE"},
        {"missing file", "blockmatching", "", "CONFIG_FILE_OPEN"},
        {"section not in file", "blockmatching", "<c><other/></c>", "CONFIG_SECTION_MISSING"},
        {"unknown section", "nosuchsection", "<c><nosuchsection/></c>", "CONFIG_UNKNOWN_SECTION"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::test::TempDir dir;
        // The folder is new for each case, so absent.xml cannot exist in it.
        const QString path = c.text.isEmpty() ? dir.filePath(QStringLiteral("absent.xml"))
                                              : writeFile(dir, QStringLiteral("c.xml"), c.text);
        Manager m;
        // Checked at compile time: handlers for CriticalException also receive configuration
        // failures.
        static_assert(std::is_base_of<qv::CriticalException, qv::ConfigException>::value,
                      "a configuration failure is critical");
        qv::test::expectThrown<qv::ConfigException>([&] { m.mgr.load(QString::fromLatin1(c.section), path); },
                                                    {c.code, nullptr, qv::CONFIG, qv::test::kAnyLogger, std::nullopt});
        // Still the default 64, even where the file gave 8 before the faulty key; a load therefore
        // has to check the whole section before it changes the record.
        EXPECT_EQ(m.record._value_block_size, 64);
        EXPECT_TRUE(m.record._value_enabled);
    }
}

TEST(ConfigMgr, SavedSectionReadsBackWithItsValues)
{
    qv::test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("pref.xml"));
    Manager a;
    // Compared for exact equality after the round trip, so the saved text must carry enough digits
    // to give back the same float.
    a.record.set(QStringLiteral("trans_thresh"), 1.2345678e-7f);
    // Markup characters must be escaped on saving, or the file would not parse again.
    a.record.set(QStringLiteral("label"), QStringLiteral("<a & b>"));
    // Hexadecimal text is accepted without a prefix too, and must come back as the same number.
    a.record.setFromString(QStringLiteral("offinq"), QStringLiteral("beef"));
    a.record.inner.set(QStringLiteral("level"), 11);
    a.mgr.save(QStringLiteral("blockmatching"), path);

    // A second manager starts from defaults, so the values found in it can have come from the file
    // alone.
    Manager b;
    b.mgr.load(QStringLiteral("blockmatching"), path);
    EXPECT_EQ(b.record._value_trans_thresh, 1.2345678e-7f);
    EXPECT_EQ(b.record._value_label, QStringLiteral("<a & b>"));
    EXPECT_EQ(b.record._value_offinq, 0xbeefu);
    EXPECT_EQ(b.record.inner._value_level, 11);
    EXPECT_FALSE(b.record.isSet(QStringLiteral("unset"))); // never set, never written

    // The parent folder no does not exist, so the file cannot be created and the save must report
    // it.
    qv::test::expectThrown<qv::ConfigException>(
        [&] { a.mgr.save(QStringLiteral("blockmatching"), dir.filePath(QStringLiteral("no/such/folder.xml"))); },
        {"CONFIG_FILE_WRITE", nullptr, std::nullopt, qv::test::kAnyLogger, std::nullopt});
}

// The save must never leave pref.xml cut: the old bytes stay when it fails.
TEST(ConfigMgr, AFailedSaveKeepsThePreviousFile)
{
    // Two causes of failure: a folder that takes no new file, and a write that stops part of the
    // way through.
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only folder" : "file-size limit");
        qv::test::TempDir dir;
        const QString path = dir.filePath(QStringLiteral("pref.xml"));
        Manager a;
        // The first save succeeds and gives the bytes that must survive.
        a.mgr.save(QStringLiteral("blockmatching"), path);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray old = f.readAll();
        f.close();
        // Makes the next save longer than the old file, so it runs into a limit set at the old
        // size.
        a.record.set(QStringLiteral("label"), QString(2000, QLatin1Char('x')));
        {
            // The limit applies in one round and the folder guard in the other: the read-only
            // round passes an infinite limit, and the size round names a folder that does not
            // exist. Both objects live in this inner block, so they are gone before the file is
            // read again and the temporary folder is removed.
            qv::test::FileSizeLimit limit(readOnly ? RLIM_INFINITY : rlim_t(old.size()));
            qv::test::ReadOnlyFolder folder(readOnly ? dir.path() : dir.filePath(QStringLiteral("none")));
            qv::test::expectThrown<qv::ConfigException>(
                [&] { a.mgr.save(QStringLiteral("blockmatching"), path); },
                {"CONFIG_FILE_WRITE", nullptr, qv::CONFIG, qv::test::kAnyLogger, std::nullopt});
        }
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), old);
        // Hidden files are listed as well, so a temporary file left by the failed save would be
        // found.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("pref.xml")});
    }
}

TEST(ConfigParser, WholeFileFillsTheRegisteredTree)
{
    qv::test::TempDir dir;
    const QString path =
        writeFile(dir, QStringLiteral("unit.xml"),
                  "<doc><mosaicing><block_size>5</block_size><inner><level>2</level></inner></mosaicing></doc>");
    // A plain BaseConfig serves as the root, so the parser needs no manager; the children's names
    // are matched with the elements below the file's outer element.
    qv::BaseConfig root;
    TestRecord record;
    root.registerChildConfig(QStringLiteral("mosaicing"), &record);
    qv::ConfigParser(&root).parse(path);
    EXPECT_EQ(record._value_block_size, 5);
    EXPECT_EQ(record.inner._value_level, 2);
}

TEST(ConfigMgr, IsAProcessSingleton)
{
    qv::ConfigMgr* mgr = qv::SimpleSingleton<qv::ConfigMgr>::instance();
    // Both ways of asking must give the same object, or settings loaded through one would be
    // missing from the other.
    EXPECT_EQ(mgr, qv::ConfigMgr::instance());
    EXPECT_TRUE(qv::SimpleSingleton<qv::ConfigMgr>::exists());
    // The section is not registered and the path does not exist; either is enough to raise, so
    // only the exception type is checked.
    EXPECT_THROW(mgr->load(QStringLiteral("nosuchsection"), QStringLiteral("/nonexistent.xml")), qv::ConfigException);
}

} // namespace
