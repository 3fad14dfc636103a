/*
 * Checks creating folders, telling whether two paths name one file, and resolving paths, all
 * against real files. Each test builds its own files, folders and links below a temporary folder,
 * then walks a table that pairs a path with the answer expected for it. The rows depend on what
 * the setup put on disk, so a changed setup can change the meaning of rows further down.
 */
#include <libbasics/dirchecker.h>

#include "testenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The rows run in order: the first makes a/b/c, and the second asks for the same folder again
// without the slash, so an existing folder must count as success. "plain" is a regular file, so
// neither it nor a path below it can become a folder.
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
        // Ties the answer to the disk: true has to mean that the folder is there, and false that
        // none was left behind.
        EXPECT_EQ(QFileInfo(c.folder).isDir(), c.created);
    }
}

// Identity is decided on disk, not by the text of the paths. Tidying the text alone would turn
// "/./sub/../a.zrv" into "/a.zrv" and report a match, but the row expects false because "sub" does
// not exist.
TEST(DirChecker, SameFileFollowsLinksAndOtherSpellingsOfAPath)
{
    qv::test::TempDir dir;
    const QString a = dir.filePath(QStringLiteral("a.zrv"));
    const QString b = dir.filePath(QStringLiteral("b.zrv"));
    // Both files are made empty, so a and b differ only in being two files; a comparison by size
    // or content would wrongly match them.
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

// Paths are resolved as the kernel resolves them, also where their end does not exist yet:
// "link/.." is the folder above the link's target, a link to nothing leads to what it would
// make, and a last name that is a link stays the link when it is kept.
TEST(DirChecker, PhysicalPathsFollowTheKernelAlsoWhereTheyDoNotExist)
{
    qv::test::TempDir dir;
    // The temporary folder may itself be reached through a link. The expected paths are built from
    // root, so root has to be free of links or correct results would compare unequal.
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    QDir().mkpath(root + QStringLiteral("/deep/inner"));
    QDir().mkpath(root + QStringLiteral("/hop"));
    // The link sits in "hop" but leads into "deep", so ".." after it gives "deep" when links are
    // followed and "hop" when only the text is shortened.
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/deep/inner"), root + QStringLiteral("/hop/jump")));
    // Nothing creates none.key, only its folder, so this link leads to a name that does not exist.
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/deep/none.key"), root + QStringLiteral("/dangling")));
    // The target is a relative path, which counts from the folder that holds the link:
    // "/relative/inner" is "/deep/inner".
    ASSERT_TRUE(QFile::link(QStringLiteral("deep"), root + QStringLiteral("/relative")));
    // About 2,000 missing names, under PATH_MAX: each costs no stack of its own.
    QString missingDeep = root + QStringLiteral("/missing");
    // Two characters are added per round, so the length ends at 4000 or 4001. The last row puts 12
    // more in front, at most 4013.
    while (missingDeep.size() < 4000)
        missingDeep += QStringLiteral("/a");
    using qv::DirChecker;
    // KeepLastName spares only a link that is the last name: "/hop/jump/" stays as it is, even
    // with its slash, while "/hop/jump/../x.enc" still goes through the link to "/deep/x.enc". A
    // closing ".." is no name to keep, so "/hop/jump/.." becomes "/deep".
    const struct
    {
        QString path;
        DirChecker::LastName last;
        QString expected;
    } cases[] = {
        {root + QStringLiteral("/deep/inner/"), DirChecker::FollowLastName, root + QStringLiteral("/deep/inner")},
        {root + QStringLiteral("/hop/jump/../x.enc"), DirChecker::FollowLastName, root + QStringLiteral("/deep/x.enc")},
        {root + QStringLiteral("/hop/jump/../x.enc"), DirChecker::KeepLastName, root + QStringLiteral("/deep/x.enc")},
        {root + QStringLiteral("/hop/jump"), DirChecker::FollowLastName, root + QStringLiteral("/deep/inner")},
        {root + QStringLiteral("/hop/jump/"), DirChecker::KeepLastName, root + QStringLiteral("/hop/jump")},
        {root + QStringLiteral("/hop/jump/.."), DirChecker::KeepLastName, root + QStringLiteral("/deep")},
        {root + QStringLiteral("/dangling"), DirChecker::FollowLastName, root + QStringLiteral("/deep/none.key")},
        {root + QStringLiteral("/dangling"), DirChecker::KeepLastName, root + QStringLiteral("/dangling")},
        {root + QStringLiteral("/relative/inner/a/../b"), DirChecker::FollowLastName, root + QStringLiteral("/deep/inner/b")},
        {root + QStringLiteral("/missing/./x/../y"), DirChecker::FollowLastName, root + QStringLiteral("/missing/y")},
        {QStringLiteral("/"), DirChecker::KeepLastName, QStringLiteral("/")},
        {missingDeep, DirChecker::FollowLastName, missingDeep},
        {root + QStringLiteral("/dangling/..") + missingDeep.mid(root.size()), DirChecker::KeepLastName,
         root + QStringLiteral("/deep") + missingDeep.mid(root.size())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(DirChecker::physicalPath(c.path, c.last).toStdString(), c.expected.toStdString());
    }
}

} // namespace
