#include <libaddonapi/plugdatastorage.h>

#include <testenv.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <unistd.h>

namespace {

using qv::PlugDataStorage;

TEST(PlugDataStorage, SavedSettingsComeBackInALaterStorage)
{
    qv::test::WritableFolders folders;
    {
        PlugDataStorage storage(std::string("glthumnailrender"));
        int rows = 0;
        EXPECT_FALSE(storage.attributeChunk().get(QStringLiteral("rows"), rows));
        storage.attributeChunk().set(QStringLiteral("rows"), 3);
        storage.set(QStringLiteral("colour"), QColor(10, 20, 30, 40));
        ASSERT_TRUE(storage.save());
    }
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
        s.set(QStringLiteral("k"), 1);
        EXPECT_FALSE(s.save());
    }
    EXPECT_FALSE(QFileInfo::exists(QDir(folders.write()).filePath(QStringLiteral("../escape.cfg"))));
}

TEST(PlugDataStorage, FailedSaveKeepsThePreviousFile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permission checks do not hold for root";
    qv::test::WritableFolders folders;
    PlugDataStorage s(std::string("glthumnailrender"));
    s.set(QStringLiteral("k"), 1);
    ASSERT_TRUE(s.save());
    QFile::setPermissions(s.filePath(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    s.set(QStringLiteral("k"), 2);
    EXPECT_FALSE(s.save());
    QFile::setPermissions(s.filePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    PlugDataStorage again(std::string("glthumnailrender"));
    int v = 0;
    EXPECT_TRUE(again.get(QStringLiteral("k"), v));
    EXPECT_EQ(v, 1);
}

} // namespace
