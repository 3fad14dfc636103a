/*
 * Checks the two drag classes byte by byte, without a window or a real drag: payloads are put into
 * a plain QMimeData or read straight from a drag object, then decoded by the static readers.
 * Tables pair an input with its exact result, so the layout, the escaping and the refusals are all
 * pinned down. One test goes through QUrl and QMimeData::urls() in both directions, to show that
 * Qt reads the same paths as our own code.
 */
#include <libdropzone/qvuridrag.h>
#include <libdropzone/wfileicondrag.h>

#include <qstringprint.h>

#include <gtest/gtest.h>

#include <QUrl>

namespace {

using qv::QvUriDrag;
using qv::WFileIconDrag;

// The list starts with a marker entry, so a result that still holds "untouched" proves that decode
// left its output alone, and one without it proves that the list was cleared first.
QList<QByteArray> decoded(const QByteArray& payload, bool* ok = nullptr)
{
    QMimeData mime;
    mime.setData("text/zrv-uri-list", payload);
    QList<QByteArray> l {"untouched"};
    const bool r = QvUriDrag::decode(&mime, l);
    if (ok)
        *ok = r;
    return l;
}

TEST(QvUriDrag, PayloadLayout)
{
    QvUriDrag drag;
    drag.setFileNames({"/data/a", "relative", "/data/b"});
    // The length is given because the payload ends in a zero byte: two lines of 14 characters with
    // CR LF make 32 bytes, and the zero byte makes 33. The relative name leaves no line behind.
    const QByteArray expected("file:///data/a\r\nfile:///data/b\r\n\0", 33);
    EXPECT_EQ(drag.data("text/zrv-uri-list"), expected);

    drag.setUris({});
    // An empty drag still carries its final zero byte, which is why decoding it succeeds with no
    // lines instead of failing.
    EXPECT_EQ(drag.data("text/zrv-uri-list"), QByteArray(1, '\0'));
    bool ok = false;
    EXPECT_TRUE(decoded(drag.data("text/zrv-uri-list"), &ok).isEmpty());
    EXPECT_TRUE(ok);

    // Unlike setFileNames, this path does not drop empty entries: a null string becomes an empty
    // line.
    drag.setUnicodeUris({QString()});
    EXPECT_EQ(drag.data("text/zrv-uri-list"), QByteArray("\r\n\0", 3));
}

TEST(QvUriDrag, DecodeTable)
{
    struct Case
    {
        QByteArray payload;
        QList<QByteArray> lines;
    };
    // In turn: a comment and a blank line between entries disappear; a line break at the start
    // gives an empty entry; what follows the zero byte is ignored; blanks inside and after a line
    // are kept.
    const Case cases[] = {
        {"#comment\r\nfile:///x\n\nfile:///y", {"file:///x", "file:///y"}},
        {"\r\nfile:///x", {"", "file:///x"}},
        {QByteArray("file:///x\r\n\0file:///y", 21), {"file:///x"}},
        {"a b ", {"a b "}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decoded(c.payload), c.lines) << c.payload.constData();
    bool ok = true;
    EXPECT_EQ(decoded(QByteArray(), &ok), QList<QByteArray> {"untouched"});
    EXPECT_FALSE(ok);
}

TEST(QvUriDrag, UnescapingTable)
{
    struct Case
    {
        QByteArray uri;
        QString text;
    };
    // "abc%4" loses its "%" but keeps the "4", because two bytes must follow the sign. "%zz" sums
    // to 595, which modulo 256 is 83, the code of "S".
    const Case cases[] = {
        {"a%41b", "aAb"}, {"abc%", "abc"},   {"abc%4", "abc4"}, {"%c3%a9", QString::fromUtf8("\xc3\xa9")},
        {"%zz", "S"},     {"ab%00cd", "ab"}, {"x%%", "x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QvUriDrag::uriToUnicodeUri(c.uri), c.text) << c.uri.constData();
}

TEST(QvUriDrag, EscapingTable)
{
    struct Case
    {
        QString text;
        QByteArray uri;
    };
    const Case cases[] = {
        {"file:///a#b", "file:///a%23b"},
        {"http://h/a#b", "http://h/a#b"},
        {"a%20b", "a%2520b"},
        {QString::fromUtf8("/\xc3\xa9 \"<>[]\\^`{|}"), "/%c3%a9%20%22%3c%3e%5b%5d%5c%5e%60%7b%7c%7d"},
        {"a-_.!~*()';?:@&=+$,z", "a-_.!~*()';?:@&=+$,z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QvUriDrag::unicodeUriToUri(c.text), c.uri) << c.text.toStdString();
    EXPECT_EQ(QvUriDrag::localFileToUri("/data/scan 1/a#b.txt"), "file:///data/scan%201/a%23b.txt");
    EXPECT_TRUE(QvUriDrag::localFileToUri("data/x").isNull());
}

TEST(QvUriDrag, UriToLocalFileTable)
{
    struct Case
    {
        QByteArray uri;
        QString file; // null: no local file
    };
    const Case cases[] = {
        {"file:///data/a%20b.txt", "/data/a b.txt"},
        {"FILE:///data/x", "/data/x"},
        {"file:/data/x", "/data/x"},
        {"file://server/data/x", QString()},
        {"smb://server/x", QString()},
        {"/data/x", QString()},
        {"data/x", "/data/x"},
        {"//data/x", "/data/x"},
        {"x", "/x"},
        {"file:///", "/"},
        {".", "/."},
        {"%41", "/A"},
        // Names that unescape to nothing, or that a zero byte would cut short.
        {"file:/", QString()},
        {"", QString()},
        {"%", QString()},
        {"%%", QString()},
        {"file:///%00", QString()},
        {"file:///data%00/x", QString()},
        {"data/x%00", QString()},
        {QByteArray(), QString()},
    };
    for (const Case& c : cases) {
        const QString got = QvUriDrag::uriToLocalFile(c.uri);
        EXPECT_EQ(got, c.file) << c.uri.constData();
        // Qt compares a null string and an empty one as equal, so the refusal needs this separate
        // test.
        EXPECT_EQ(got.isNull(), c.file.isNull()) << c.uri.constData();
    }
}

TEST(QvUriDrag, LocalFilesSkipOtherSchemesAndNamesThatAreNoPath)
{
    QMimeData mime;
    // Four entries, one usable as a path. The second conversion keeps all four, with "%" as an
    // empty string and the last cut at its zero byte.
    mime.setData("text/zrv-uri-list", "file:///a/b\r\nftp://host/c\r\n%\r\nfile:///a%00/b\r\n");
    QStringList files;
    EXPECT_TRUE(QvUriDrag::decodeLocalFiles(&mime, files));
    EXPECT_EQ(files, QStringList {"/a/b"});
    QStringList uris;
    EXPECT_TRUE(QvUriDrag::decodeToUnicodeUris(&mime, uris));
    EXPECT_EQ(uris, (QStringList {"file:///a/b", "ftp://host/c", "", "file:///a"}));
}

// The file list model's drags are percent-encoded QUrls, one a line with CR LF, and it
// reads drops as a "text/uri-list": both directions give back the same paths.
TEST(QvUriDrag, AgreesWithQtFileUrls)
{
    // Names with a "#", a "%", a blank and non-ASCII letters: characters on which two escaping
    // schemes could easily disagree.
    const QStringList paths {"/d/a#b.mkt", "/d/100%.mkt", "/d/scan 1.mkt",
                             QString::fromUtf8("/d/\xc3\xa9t\xc3\xa9.mkt")};
    QByteArray modelPayload;
    for (const QString& p : paths)
        modelPayload += QUrl::fromLocalFile(p).toEncoded() + "\r\n";
    QMimeData fromModel;
    fromModel.setData("text/zrv-uri-list", modelPayload);
    QStringList files;
    EXPECT_TRUE(QvUriDrag::decodeLocalFiles(&fromModel, files));
    EXPECT_EQ(files, paths);

    QvUriDrag ours;
    ours.setFileNames(paths);
    QMimeData asUriList;
    asUriList.setData("text/uri-list", ours.data("text/zrv-uri-list"));
    QStringList dropped;
    for (const QUrl& url : asUriList.urls())
        if (!url.toLocalFile().isEmpty())
            dropped << url.toLocalFile();
    EXPECT_EQ(dropped, paths);
}

TEST(WFileIconDrag, FormatsAndPayloads)
{
    WFileIconDrag drag;
    EXPECT_STREQ(drag.format(0), "application/x-qiconlist");
    EXPECT_STREQ(drag.format(1), "text/zrv-uri-list");
    EXPECT_EQ(drag.format(2), nullptr);
    EXPECT_TRUE(drag.encodedData("text/zrv-uri-list").isEmpty());
    QStringList files;
    EXPECT_FALSE(QvUriDrag::decodeLocalFiles(&drag, files));

    drag.append({"a b", QRect(1, 2, 32, 32), QRect(0, 34, 40, 12)}, "/d/a b");
    drag.append({"rel", QRect(), QRect()}, "rel");
    drag.append({QString::fromUtf8("\xc3\xa9"), QRect(50, 2, 32, 32), QRect(48, 34, 40, 12)}, "/d/x");
    // The relative entry leaves an empty line, so its place in the list is kept. The reader takes
    // both line breaks as one separator and returns just the two absolute paths.
    EXPECT_EQ(drag.encodedData("text/zrv-uri-list"), "file:///d/a%20b\r\n\r\nfile:///d/x");
    // The format name is compared with its case.
    EXPECT_TRUE(drag.encodedData("TEXT/zrv-uri-list").isEmpty());
    EXPECT_TRUE(QvUriDrag::decodeLocalFiles(&drag, files));
    EXPECT_EQ(files, (QStringList {"/d/a b", "/d/x"}));

    QList<WFileIconDrag::Item> items;
    ASSERT_TRUE(WFileIconDrag::decodeItems(&drag, items));
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].text, "a b");
    EXPECT_EQ(items[0].pixmapRect, QRect(1, 2, 32, 32));
    EXPECT_EQ(items[2].textRect, QRect(48, 34, 40, 12));

    QMimeData onlyUris;
    onlyUris.setData("text/zrv-uri-list", "file:///x");
    EXPECT_TRUE(WFileIconDrag::canDecode(&onlyUris));
    EXPECT_FALSE(WFileIconDrag::canDecode(nullptr));
}

TEST(WFileIconDrag, MalformedIconListsAreRefused)
{
    // The lengths are explicit because a C string would end at the first zero byte; for the same
    // reason the failure message prints the bytes in hex.
    const QByteArray cases[] = {QByteArray(), QByteArray("\xff\xff\xff\xff", 4), QByteArray("\0\0\0\1\0\0", 6)};
    for (const QByteArray& bytes : cases) {
        QMimeData mime;
        mime.setData("application/x-qiconlist", bytes);
        QList<WFileIconDrag::Item> items;
        EXPECT_FALSE(WFileIconDrag::decodeItems(&mime, items)) << bytes.toHex().constData();
    }
}

} // namespace
