/*
 * Turns lists of file paths or URIs into one drag payload and back. On the way out, setFileNames
 * and setUnicodeUris escape their entries and hand them to setUris, which builds the payload. On
 * the way in, decode splits the payload into raw lines, and decodeLocalFiles and
 * decodeToUnicodeUris convert what it returns. Escaping and unescaping work on UTF-8 bytes, not on
 * characters. A null result marks a path or URI that cannot be converted, and the methods that
 * deal in file names leave it out.
 */
#include <libdropzone/qvuridrag.h>

#include <QDir>
#include <QWidget>

namespace qv {

namespace {

const QString kUriList = QStringLiteral("text/zrv-uri-list");

QByteArray upToZero(const QByteArray& bytes)
{
    const int zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.left(zero);
}

// A "%" is not in the list, so text that is already escaped is escaped once more. Bytes from 0x80
// up fail each test, which keeps the result pure ASCII.
bool keptAsIs(unsigned char c, bool fileUri)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // In a file URI a "#" belongs to the name and must be escaped; elsewhere it starts the
    // fragment and has to stay as it is.
    if (c == '#')
        return !fileUri;
    static const char kept[] = "/-_.!~*()';?:@&=+$,";
    for (const char* k = kept; *k; ++k)
        if (c == static_cast<unsigned char>(*k))
            return true;
    return false;
}

// Any byte yields a digit value; the sum is taken modulo 256.
int hexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'Z')
        c = static_cast<unsigned char>(c - 'A' + 'a');
    return int(c) - 'a' + 10;
}

// The bytes a URI stands for, up to its first zero byte; a "%00" gives a zero byte.
QByteArray unescaped(const QByteArray& uri)
{
    const QByteArray text = upToZero(uri);
    const int n = text.size();
    QByteArray out;
    out.reserve(n);
    for (int i = 0; i < n;) {
        const char c = text[i];
        if (c != '%') {
            out += c;
            ++i;
        } else if (i + 2 < n) {
            const int v = 16 * hexValue(static_cast<unsigned char>(text[i + 1])) +
                          hexValue(static_cast<unsigned char>(text[i + 2]));
            // "%zz" gives 16 * 35 + 35 = 595, and 595 & 0xff is 83, the letter "S"; the mask also
            // brings negative sums into range.
            out += static_cast<char>(v & 0xff);
            i += 3;
        } else {
            ++i; // a "%" without two bytes after it is dropped
        }
    }
    return out;
}

} // namespace

QvUriDrag::QvUriDrag(QWidget* dragSource) : _dragSource(dragSource) {}

QvUriDrag::QvUriDrag(const QList<QByteArray>& uris, QWidget* dragSource) : _dragSource(dragSource)
{
    // Qualified, because a virtual call in a constructor would not reach an override in a derived
    // class anyway.
    QvUriDrag::setUris(uris);
}

QvUriDrag::~QvUriDrag() = default;

QWidget* QvUriDrag::dragSource() const { return _dragSource; }

void QvUriDrag::setUris(const QList<QByteArray>& uris)
{
    QByteArray payload;
    for (const QByteArray& uri : uris)
        payload += upToZero(uri) + "\r\n";
    // Written even for an empty list: decode can then tell a drag without URIs (true, no lines)
    // from a missing payload (false).
    payload += '\0';
    setData(kUriList, payload);
}

void QvUriDrag::setFileNames(const QStringList& fnames)
{
    QList<QByteArray> uris;
    for (const QString& name : fnames) {
        const QByteArray uri = localFileToUri(name);
        if (!uri.isEmpty())
            uris << uri;
    }
    setUris(uris);
}

void QvUriDrag::setUnicodeUris(const QStringList& uuris)
{
    QList<QByteArray> uris;
    for (const QString& u : uuris)
        uris << unicodeUriToUri(u);
    setUris(uris);
}

// Tests for the format alone; with an empty payload decode can still return false.
bool QvUriDrag::canDecode(const QMimeData* e) { return e && e->hasFormat(kUriList); }

bool QvUriDrag::decode(const QMimeData* e, QList<QByteArray>& l)
{
    if (!e)
        return false;
    const QByteArray payload = e->data(kUriList);
    if (payload.isEmpty())
        return false;
    l.clear();
    const char* d = payload.constData();
    const int n = payload.size();
    int pos = 0;
    while (pos < n && d[pos] != '\0') {
        const int start = pos;
        while (pos < n && d[pos] != '\r' && d[pos] != '\n' && d[pos] != '\0')
            ++pos;
        const QByteArray line(d + start, pos - start);
        if (!line.startsWith('#'))
            l << line;
        // A run of line ends counts as one separator, so blank lines between entries vanish, while
        // a break at the very start still yields one empty line.
        while (pos < n && (d[pos] == '\r' || d[pos] == '\n'))
            ++pos;
    }
    return true;
}

bool QvUriDrag::decodeLocalFiles(const QMimeData* e, QStringList& l)
{
    QList<QByteArray> uris;
    if (!decode(e, uris))
        return false;
    l.clear();
    for (const QByteArray& uri : uris) {
        const QString file = uriToLocalFile(uri);
        if (!file.isNull())
            l << file;
    }
    return true;
}

bool QvUriDrag::decodeToUnicodeUris(const QMimeData* e, QStringList& l)
{
    QList<QByteArray> uris;
    if (!decode(e, uris))
        return false;
    l.clear();
    for (const QByteArray& uri : uris)
        l << uriToUnicodeUri(uri);
    return true;
}

QByteArray QvUriDrag::localFileToUri(const QString& filename)
{
    if (QDir::isRelativePath(filename))
        return QByteArray();
    return unicodeUriToUri(QStringLiteral("file://") + filename);
}

QByteArray QvUriDrag::unicodeUriToUri(const QString& uuri)
{
    const bool fileUri = uuri.startsWith(QLatin1String("file://"));
    const QByteArray utf8 = uuri.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    static const char hex[] = "0123456789abcdef";
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (keptAsIs(c, fileUri)) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
    }
    return out;
}

// The second cut is for a zero byte that unescaping itself produced: "ab%00cd" gives "ab".
QString QvUriDrag::uriToUnicodeUri(const QByteArray& uri) { return QString::fromUtf8(upToZero(unescaped(uri))); }

QString QvUriDrag::uriToLocalFile(const QByteArray& uri)
{
    if (uri.isNull())
        return QString();
    const QByteArray text = upToZero(uri);
    QByteArray rest;
    if (text.size() >= 6 && qstrnicmp(text.constData(), "file:/", 6) == 0)
        rest = text.mid(6);
    else if (QString::fromLatin1(text).contains(QLatin1String(":/")))
        return QString();
    else
        rest = text;
    if (rest.isEmpty())
        return QString();
    const bool secondIsSlash = rest.size() >= 2 && rest[1] == '/';
    if (rest[0] == '/' && !secondIsSlash)
        return QString();
    // A name that unescapes to nothing would be read as "/", one with a zero byte as the path
    // before it: neither names what was dropped.
    const QByteArray name = unescaped(rest);
    if (name.isEmpty() || name.contains('\0'))
        return QString();
    // Decoded after unescaping, since one letter may be spread over several escapes, as in
    // "%c3%a9".
    QString result = QString::fromUtf8(name);
    if (secondIsSlash)
        result.remove(0, 1);
    else
        result.prepend(QLatin1Char('/'));
    return result;
}

} // namespace qv
