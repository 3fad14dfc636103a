/*
 * Tests DataTablesLoader on tables from DataTablesWriter, which must come back unchanged with the
 * same delimiters, and on text written by hand for what the writer does not produce, such as rows
 * of unequal length. A load replaces the caller's rows, even when it fails.
 */
#include <libutilkit/datatablesloader.h>
#include <libutilkit/datatableswriter.h>

#include <testenv.h>

#include <QFile>
#include <gtest/gtest.h>

namespace {

// ASSERT macros need a function returning void; a failure here leaves only this helper, and the
// calling test goes on.
void writeText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(text), text.size());
}

TEST(DataTablesLoader, ReadsBackWhatTheWriterWrote)
{
    const std::vector<QStringList> table = {
        {QStringLiteral("Frame #"), QStringLiteral("Time(seconds)"), QStringLiteral("Mean_of_ROI1")},
        {QStringLiteral("1"), QStringLiteral("0.000"), QStringLiteral("-12.5")},
        {QStringLiteral("2"), QString(), QStringLiteral("a;b \"c\"\nd")},
    };
    qv::test::TempDir dir;
    // With a decimal comma, -12.5 stands in the file as -12,5 and must come back with its point.
    // The last cell holds a semicolon, quotes and a line break, so it survives only if quoting
    // works on both sides.
    for (const auto& delims : {std::make_pair(',', '.'), std::make_pair(';', ','), std::make_pair('\t', ',')}) {
        const QString path = dir.filePath(QStringLiteral("t.csv"));
        qv::DataTablesWriter w(delims.first, delims.second);
        ASSERT_TRUE(w.open(path));
        for (const QStringList& row : table)
            ASSERT_TRUE(w.writeRow(row));
        ASSERT_TRUE(w.close());
        std::vector<QStringList> rows;
        qv::DataTablesLoader loader(path, delims.first, delims.second);
        ASSERT_TRUE(loader.load(rows, 0));
        EXPECT_EQ(rows, table) << delims.first;
    }
}

TEST(DataTablesLoader, StartsAtTheGivenLineAndFillsRaggedRows)
{
    qv::test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("t.roi"));
    writeText(path, "# header\nroi line\n\n# marker\nA,B,C\n1,2\n3,4,5,6\n\n7\r\n");
    std::vector<QStringList> rows;
    // Lines count from 0: the four before "A,B,C" are skipped, the empty one included.
    ASSERT_TRUE(qv::DataTablesLoader(path).load(rows, 4));
    // The widest row has four fields, so the others are filled up to four, even the empty line.
    // The carriage return after 7 is dropped, and the final line break adds no row.
    const std::vector<QStringList> expected = {
        {"A", "B", "C", ""}, {"1", "2", "", ""}, {"3", "4", "5", "6"}, {"", "", "", ""}, {"7", "", "", ""}};
    EXPECT_EQ(rows, expected);

    // A start beyond the end is no error; the rows of the load before are gone.
    ASSERT_TRUE(qv::DataTablesLoader(path).load(rows, 100));
    EXPECT_TRUE(rows.empty());
    // An unterminated quote runs to the end of the file and still gives a row.
    EXPECT_EQ(qv::DataTablesLoader(path).parse(QStringLiteral("x,\"open\nrest")),
              (std::vector<QStringList> {{"x", "open\nrest"}}));
}

TEST(DataTablesLoader, MissingFileIsAnError)
{
    qv::test::TempDir dir;
    // Old content, to show that a failed load does not leave it to be taken for the file's.
    std::vector<QStringList> rows {{QStringLiteral("old")}};
    qv::DataTablesLoader loader(dir.filePath(QStringLiteral("none.csv")));
    EXPECT_FALSE(loader.load(rows, 0));
    EXPECT_TRUE(rows.empty());
    EXPECT_FALSE(loader.errorString().isEmpty());
}

} // namespace
