#include <libbasics/dirchecker.h>

#include "testenv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

namespace {

TEST(DirChecker, CreatesNestedFoldersAndRefusesWhatCannotBeAFolder)
{
    qv::test::TempDir dir;
    QFile plain(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    struct Case
    {
        QString folder;
        bool created;
    };
    const Case cases[] = {
        {dir.filePath(QStringLiteral("a/b/c/")), true},
        {dir.filePath(QStringLiteral("a/b/c")), true}, // already there
        {dir.path(), true},
        {dir.filePath(QStringLiteral("plain")), false},
        {dir.filePath(QStringLiteral("plain/sub/")), false},
        {QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        EXPECT_EQ(qv::DirChecker::createDir(c.folder), c.created);
        EXPECT_EQ(QFileInfo(c.folder).isDir(), c.created);
    }
}

} // namespace
