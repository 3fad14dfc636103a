/*
 * Checks that a plug-in's settings survive from one storage object to the next through a file
 * named after the plug-in. Each test redirects the writable folders first, then sets values,
 * saves, and reads them through a new storage or after init(). Values count as stored only once
 * save() has returned true.
 */
#include <libaddonapi/plugdatastorage.h>

#include <filesizelimit.h>
#include <readonlyfolder.h>
#include <testenv.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

using qv::PlugDataStorage;

TEST(PlugDataStorage, SavedSettingsComeBackInALaterStorage)
{
    qv::test::WritableFolders folders;
    {
        // The first storage is destroyed at the end of this block, so the values read afterwards
        // can only come from the file.
        PlugDataStorage storage(std::string("glthumnailrender"));
        int rows = 0;
        // A key that was never set answers false, which also shows that the storage starts out
        // empty.
        EXPECT_FALSE(storage.attributeChunk().get(QStringLiteral("rows"), rows));
        storage.attributeChunk().set(QStringLiteral("rows"), 3);
        storage.set(QStringLiteral("colour"), QColor(10, 20, 30, 40));
        ASSERT_TRUE(storage.save());
    }
    // The constructor alone loads the saved file; no init() call is needed.
    PlugDataStorage again(std::string("glthumnailrender"));
    int rows = 0;
    EXPECT_TRUE(again.get(QStringLiteral("rows"), rows));
    EXPECT_EQ(rows, 3);
    QColor colour;
    EXPECT_TRUE(again.get(QStringLiteral("colour"), colour));
    EXPECT_EQ(colour, QColor(10, 20, 30, 40));
    EXPECT_TRUE(again.filePath().startsWith(folders.write()));
    // Only the settings file remains in the folder: the save went through a temporary file.
    EXPECT_EQ(QDir(again.filePath()).entryList(QDir::Files), QStringList {QStringLiteral("glthumnailrender.cfg")});
}

TEST(PlugDataStorage, NamesAreKeptApart)
{
    qv::test::WritableFolders folders;
    PlugDataStorage a(std::string("glline2drender"));
    a.set(QStringLiteral("k"), 1);
    ASSERT_TRUE(a.save());
    // The same key under another plug-in name is not found, since each name has a file of its own.
    PlugDataStorage b(std::string("glline3drender"));
    int v = 0;
    EXPECT_FALSE(b.get(QStringLiteral("k"), v));
}

TEST(PlugDataStorage, InitDropsUnsavedChanges)
{
    qv::test::WritableFolders folders;
    PlugDataStorage s(std::string("glheightfieldrender"));
    s.set(QStringLiteral("k"), 1);
    ASSERT_TRUE(s.save());
    s.set(QStringLiteral("k"), 2);
    // init() reads the file again and replaces the values in memory: 1 was saved, 2 was only set,
    // so 1 comes back.
    EXPECT_TRUE(s.init());
    int v = 0;
    EXPECT_TRUE(s.get(QStringLiteral("k"), v));
    EXPECT_EQ(v, 1);
}

TEST(PlugDataStorage, UnsafeNamesStoreNothing)
{
    qv::test::WritableFolders folders;
    for (const char* name : {"", "../escape", "a/b", ".hidden", "sp ace"}) {
        SCOPED_TRACE(name);
        PlugDataStorage s {QString::fromLatin1(name)};
        EXPECT_TRUE(s.filePath().isEmpty());
        // Setting a value is still allowed without a file path; it is save() that reports the
        // refusal.
        s.set(QStringLiteral("k"), 1);
        EXPECT_FALSE(s.save());
    }
    EXPECT_FALSE(QFileInfo::exists(QDir(folders.write()).filePath(QStringLiteral("../escape.cfg"))));
}

TEST(PlugDataStorage, FailedSaveKeepsThePreviousFile)
{
    // Makes the save fail in two ways: first because the folder cannot be written, then because
    // the new content does not fit within a size limit.
    for (const bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "read-only folder" : "file-size limit");
        qv::test::WritableFolders folders;
        PlugDataStorage s(std::string("glthumnailrender"));
        s.set(QStringLiteral("k"), 1);
        ASSERT_TRUE(s.save());
        QFile f(QDir(s.filePath()).filePath(s.fileName()));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray old = f.readAll();
        f.close();
        s.set(QStringLiteral("k"), 2);
        // Makes the new content over 3000 characters longer than the old, so a limit equal to the
        // old file's size must stop it part way.
        s.set(QStringLiteral("long"), QString(3000, QLatin1Char('x')));
        {
            // Only one guard bites in each pass: the first has no size limit, and the second
            // points the folder guard at a "none" folder instead of the settings folder.
            qv::test::FileSizeLimit limit(readOnly ? RLIM_INFINITY : rlim_t(old.size()));
            qv::test::ReadOnlyFolder folder(readOnly ? s.filePath() : folders.root() + QStringLiteral("/none"));
            EXPECT_FALSE(s.save());
        }
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), old);
        // Beyond the equal bytes, a new storage must still read the former value 1, not the 2 that
        // failed to save.
        PlugDataStorage again(std::string("glthumnailrender"));
        int v = 0;
        EXPECT_TRUE(again.get(QStringLiteral("k"), v));
        EXPECT_EQ(v, 1);
    }
}

} // namespace
