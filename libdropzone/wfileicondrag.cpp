/*
 * Packs icon items and their file URIs into drag data, and unpacks the icon list on the receiving
 * side. Items and URIs sit in parallel lists filled together, and are serialised anew at each
 * request: Qt's data() reaches encodedData() through retrieveData(). The decoder must mirror the
 * encoder's stream version and field order.
 */
#include <libdropzone/wfileicondrag.h>

#include <libdropzone/qvuridrag.h>

#include <QDataStream>
#include <QWidget>

namespace qv {

namespace {

const char kIconList[] = "application/x-qiconlist";
const char kFileIconDragUriList[] = "text/zrv-uri-list";
// Two rectangles of four qint32 and an empty string's length.
const int kMinItemBytes = 2 * 16 + 4;

} // namespace

WFileIconDrag::WFileIconDrag(QWidget* dragSource) : _dragSource(dragSource) {}

WFileIconDrag::~WFileIconDrag() = default;

// Null once the widget has been destroyed, since the QPointer clears itself.
QWidget* WFileIconDrag::dragSource() const { return _dragSource; }

void WFileIconDrag::append(const Item& item, const QString& url)
{
    _items << item;
    urls << QString::fromLatin1(QvUriDrag::localFileToUri(url));
}

const char* WFileIconDrag::format(int i) const
{
    switch (i) {
    case 0: return kIconList;
    case 1: return kFileIconDragUriList;
    default: return nullptr;
    }
}

QByteArray WFileIconDrag::encodedData(const char* mime) const
{
    if (!mime)
        return QByteArray();
    if (qstrcmp(mime, kIconList) == 0) {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_15);
        out << quint32(_items.size());
        for (const Item& item : _items)
            out << item.pixmapRect << item.textRect << item.text;
        return bytes;
    }
    if (qstrcmp(mime, kFileIconDragUriList) == 0)
        return urls.join(QStringLiteral("\r\n")).toLatin1();
    return QByteArray();
}

// Both formats are listed even with no items appended, so canDecode() accepts an empty drag too.
QStringList WFileIconDrag::formats() const { return {QString::fromLatin1(kIconList), QString::fromLatin1(kFileIconDragUriList)}; }

bool WFileIconDrag::hasFormat(const QString& mimeType) const { return formats().contains(mimeType); }

QVariant WFileIconDrag::retrieveData(const QString& mimeType, QVariant::Type) const
{
    return encodedData(mimeType.toLatin1().constData());
}

bool WFileIconDrag::canDecode(const QMimeData* e)
{
    return e && (e->hasFormat(QString::fromLatin1(kIconList)) || e->hasFormat(QString::fromLatin1(kFileIconDragUriList)));
}

bool WFileIconDrag::decodeItems(const QMimeData* e, QList<Item>& items)
{
    if (!e || !e->hasFormat(QString::fromLatin1(kIconList)))
        return false;
    const QByteArray bytes = e->data(QString::fromLatin1(kIconList));
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_15);
    quint32 count = 0;
    in >> count;
    // Bounds the loop by what the bytes could hold: 76 bytes allow at most 76 / 36 = 2 items. An
    // empty list is 4 bytes, giving 0, so a count of 0 passes.
    if (in.status() != QDataStream::Ok || count > quint32(bytes.size() / kMinItemBytes))
        return false;
    QList<Item> read;
    for (quint32 i = 0; i < count; ++i) {
        Item item;
        in >> item.pixmapRect >> item.textRect >> item.text;
        if (in.status() != QDataStream::Ok)
            return false;
        read << item;
    }
    // Leftover bytes mean the count and the payload disagree.
    if (!in.atEnd())
        return false;
    // Assigned only after full success; it replaces the caller's earlier contents.
    items = read;
    return true;
}

} // namespace qv
