/*
 * Tests DataTablesWriter by the bytes of the finished file and by what an unfinished table leaves
 * behind. Rows go in as text with a decimal point, the writer puts in its own decimal separator
 * and quotes where the delimiter requires it, and only close() puts the new file in the place of
 * the old one.
 */
#include <libutilkit/datatableswriter.h>

#include <readonlyfolder.h>
#include <testenv.h>

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

TEST(DataTablesWriter, DelimitersDecimalSeparatorAndQuoting)
{
    const struct Case
    {
        // The field delimiter and the decimal separator. With a semicolon and a comma, 100.0
        // becomes 100,0 and needs no quotes; the text a,b is quoted only where the comma is the
        // delimiter.
        char data, decimal;
        const char* expected;
    } cases[] = {
        {',', '.', "Id,Length (\xc2\xb5m),End 1(x)\n1,100.0,0.100\n2,-3.5,\"a,b\"\n"},
        {';', ',', "Id;Length (\xc2\xb5m);End 1(x)\n1;100,0;0,100\n2;-3,5;a,b\n"},
        {'\t', ',', "Id\tLength (\xc2\xb5m)\tEnd 1(x)\n1\t100,0\t0,100\n2\t-3,5\ta,b\n"},
    };
    qv::test::TempDir dir;
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("t.csv"));
        qv::DataTablesWriter w(c.data, c.decimal);
        ASSERT_TRUE(w.open(path));
        EXPECT_TRUE(
            w.writeRow({QStringLiteral("Id"), QString::fromUtf8("Length (\xc2\xb5m)"), QStringLiteral("End 1(x)")}));
        EXPECT_TRUE(w.writeRow({QStringLiteral("1"), QStringLiteral("100.0"), QStringLiteral("0.100")}));
        EXPECT_TRUE(w.writeRow({QStringLiteral("2"), QStringLiteral("-3.5"), QStringLiteral("a,b")}));
        EXPECT_TRUE(w.close());
        // The delimiter is printed as a number, since a tab would not be visible in the failure
        // text.
        EXPECT_EQ(qv::test::fileBytes(path), QByteArray(c.expected)) << int(c.data);
    }
}

TEST(DataTablesWriter, TheOldTableStaysUntilACompleteNewOneIsClosed)
{
    qv::test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("t.csv"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old\n");
    }
    {
        qv::DataTablesWriter w(';', ',');
        ASSERT_TRUE(w.open(path));
        w.writeRow({QStringLiteral("new")});
        // Read while the writer is still open: a reader at this moment must see the whole old
        // table.
        EXPECT_EQ(qv::test::fileBytes(path), QByteArray("old\n"));
        // Dropped without close: no trace of the new table.
    }
    EXPECT_EQ(qv::test::fileBytes(path), QByteArray("old\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList {QStringLiteral("t.csv")});
}

TEST(DataTablesWriter, AFolderThatTakesNoFileFailsTheOpen)
{
    qv::test::TempDir dir;
    // Declared after dir and so destroyed before it.
    qv::test::ReadOnlyFolder locked(dir.path());
    qv::DataTablesWriter w(',', '.');
    EXPECT_FALSE(w.open(dir.filePath(QStringLiteral("t.csv"))));
    EXPECT_FALSE(w.writeRow({QStringLiteral("x")}));
    // A close after a failed open reports failure too, so a caller that checks only the close
    // still learns that there is no table.
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

} // namespace
