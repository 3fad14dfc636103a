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

TEST(DirChecker, SameFileFollowsLinksAndOtherSpellingsOfAPath)
{
    qv::test::TempDir dir;
    const QString a = dir.filePath(QStringLiteral("a.zrv"));
    const QString b = dir.filePath(QStringLiteral("b.zrv"));
    for (const QString& f : {a, b}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(a, dir.filePath(QStringLiteral("link.zrv"))));
    const struct
    {
        QString x, y;
        bool same;
    } cases[] = {
        {a, a, true},
        {a, dir.path() + QStringLiteral("/./sub/../a.zrv"), false}, // no folder "sub"
        {a, dir.path() + QStringLiteral("//a.zrv"), true},
        {a, dir.filePath(QStringLiteral("link.zrv")), true},
        {a, b, false},
        {a, dir.filePath(QStringLiteral("missing.zrv")), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qv::DirChecker::isSameFile(c.x, c.y), c.same) << c.y.toStdString();
}

} // namespace
