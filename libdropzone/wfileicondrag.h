#ifndef QV_WFILEICONDRAG_H
#define QV_WFILEICONDRAG_H

#include <QList>
#include <QMimeData>
#include <QPointer>
#include <QRect>
#include <QStringList>

class QWidget;

namespace qv {

// A drag of icon items with one file URI each. Two formats:
// - "application/x-qiconlist": a QDataStream (version Qt_5_15, big-endian) of a quint32 item
//   count, then per item its pixmap rectangle (QRect), its text rectangle (QRect) and its
//   text (QString), in the order of appending;
// - "text/zrv-uri-list": the items' URIs joined by CR LF as Latin-1, with no final line
//   break and no zero byte (no bytes at all without items); an item whose path is relative
//   has an empty line.
class WFileIconDrag : public QMimeData
{
    Q_OBJECT
public:
    struct Item
    {
        QString text;
        QRect pixmapRect;
        QRect textRect;
    };

    explicit WFileIconDrag(QWidget* dragSource = nullptr);
    ~WFileIconDrag() override;

    QWidget* dragSource() const;

    void append(const Item& item, const QString& url);
    // 0: the icon list, 1: the URI list, else null.
    const char* format(int i) const;
    // Empty for any other MIME type (compared whole and case-sensitively).
    QByteArray encodedData(const char* mime) const;

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

    static bool canDecode(const QMimeData* e);
    // Reads an icon list; false (items untouched) when it is missing or malformed.
    static bool decodeItems(const QMimeData* e, QList<Item>& items);

protected:
    QVariant retrieveData(const QString& mimeType, QVariant::Type type) const override;

private:
    QPointer<QWidget> _dragSource;
    QList<Item> _items;
    QStringList urls;
};

} // namespace qv

#endif
