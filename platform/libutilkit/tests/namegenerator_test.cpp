/*
 * Checks that generated names belong to files really created in the given folder, and that paths
 * are made printable and, on request, shortened.
 */
#include <libutilkit/namegenerator.h>
#include <libutilkit/stringmanip.h>

#include <libbasics/baseexception.h>

#include "testenv.h"

#include <QFileInfo>
#include <gtest/gtest.h>

TEST(NameGenerator, CreatesDistinctFilesWithThePrefix)
{
    qv::test::TempDir dir;
    const qv::NameGenerator gen(dir.path(), QStringLiteral("tmp_concat_"));
    const QString a = gen.generate();
    const QString b = gen.generate();
    EXPECT_NE(a, b);
    for (const QString& p : {a, b}) {
        const QFileInfo info(p);
        EXPECT_TRUE(info.isFile()) << p.toStdString();
        EXPECT_EQ(info.absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
        EXPECT_TRUE(info.fileName().startsWith(QStringLiteral("tmp_concat_")));
    }
    // The folder does not exist. The constructor and generate() share one statement, so the
    // exception may come from either.
    EXPECT_THROW(qv::NameGenerator(dir.filePath(QStringLiteral("missing")), QStringLiteral("x")).generate(),
                 qv::IOFileException);
}

TEST(StringManip, FormatPath)
{
    EXPECT_EQ(qv::StringManip::formatPath(QStringLiteral("a/b c.zrv"), false), QStringLiteral("a/b c.zrv"));
    EXPECT_EQ(qv::StringManip::formatPath(QStringLiteral("a\nb"), false), QStringLiteral("a?b"));
    const QString longPath = QStringLiteral("/") + QString(100, QLatin1Char('x'));
    // The input is 101 characters long: with true it comes back as 60, with false it keeps its
    // full length.
    EXPECT_EQ(qv::StringManip::formatPath(longPath, true).size(), 60);
    EXPECT_EQ(qv::StringManip::formatPath(longPath, false), longPath);
}
