/*
 * Tests the open, write and close sequence of CSVWriter by the bytes that end up on disk. The new
 * file takes its place only at a successful close, so an abandoned or failed table must leave the
 * folder as it was, which the tests check by listing a temporary folder.
 */
#include <libutilkit/csvwriter.h>

#include <filesizelimit.h>
#include <testenv.h>

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// CSVWriter takes the path as bytes, in the encoding Qt uses for file names.
std::string local(const QString& path) { return QFile::encodeName(path).toStdString(); }

TEST(CSVWriter, RowsSeparatorsAndQuoting)
{
    // The field a;b needs quotes only when the separator is a semicolon. A row without fields
    // gives an empty line, and an empty first field leaves just the separator before x.
    const std::vector<std::vector<std::string>> rows = {
        {"from", "to", "tx"}, {"0", "1", "-3"}, {"a;b", "say \"hi\"", "two\nlines"}, {}, {"", "x"}};
    const struct Case
    {
        char separator;
        const char* expected;
    } cases[] = {
        {',', "from,to,tx\n0,1,-3\na;b,\"say \"\"hi\"\"\",\"two\nlines\"\n\n,x\n"},
        {';', "from;to;tx\n0;1;-3\n\"a;b\";\"say \"\"hi\"\"\";\"two\nlines\"\n\n;x\n"},
    };
    qv::test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.separator);
        const QString path = dir.filePath(QStringLiteral("t.csv"));
        qv::CSVWriter w;
        ASSERT_TRUE(w.open(local(path)));
        EXPECT_TRUE(w.write(rows, c.separator));
        EXPECT_TRUE(w.close());
        EXPECT_EQ(qv::test::fileBytes(path), QByteArray(c.expected));
    }
}

TEST(CSVWriter, NothingAppearsWithoutASuccessfulClose)
{
    qv::test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("t.csv"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old\n");
    }
    {
        qv::CSVWriter w;
        ASSERT_TRUE(w.open(local(path)));
        ASSERT_TRUE(w.write({{"new"}}, ','));
    }
    EXPECT_EQ(qv::test::fileBytes(path), QByteArray("old\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList {QStringLiteral("t.csv")});
}

TEST(CSVWriter, FailuresAreReportedAndLeaveNoFile)
{
    qv::test::TempDir dir;
    {
        qv::CSVWriter w;
        EXPECT_FALSE(w.open(local(dir.filePath(QStringLiteral("missing/t.csv")))));
        EXPECT_FALSE(w.write({{"x"}}, ','));
        // Nothing was opened, so the close has nothing to lose and succeeds, while the write is
        // refused.
        EXPECT_TRUE(w.close());
    }
    {
        // A full disk: the write falls short, and so does the close.
        const std::vector<std::vector<std::string>> rows(200, std::vector<std::string>(8, "0.10000000000000001"));
        // A row takes 8 * 19 + 7 + 1 = 160 bytes, so 200 rows need 32000, far beyond the limit of
        // 1024.
        qv::CSVWriter w;
        ASSERT_TRUE(w.open(local(dir.filePath(QStringLiteral("big.csv")))));
        qv::test::FileSizeLimit limit(1024);
        EXPECT_FALSE(w.write(rows, ','));
        // Even a row of two bytes is refused after the failure.
        EXPECT_FALSE(w.write({{"x"}}, ','));
        EXPECT_FALSE(w.close());
    }
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

} // namespace
