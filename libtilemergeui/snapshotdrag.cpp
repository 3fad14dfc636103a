/*
 * Holds the drag rules that both snapshot views call from their mouse handlers, with the press
 * state kept in the views and passed by reference. snapshotPress() arms a drag,
 * snapshotDragOnMove() consumes that state and packs the selected paths, and snapshotRelease()
 * disarms it. readSnapshotPayload() undoes the packing on the drop side.
 */
#include <libtilemergeui/snapshotdrag.h>

#include <QDataStream>
#include <QDrag>
#include <QIODevice>
#include <QIcon>
#include <QItemSelectionModel>
#include <QListView>
#include <QMimeData>

namespace qv {
namespace detail {

QString snapshotMimeType() { return QStringLiteral("application/snapshotmosaicdata"); }

QStringList readSnapshotPayload(const QMimeData& data)
{
    QByteArray bytes = data.data(snapshotMimeType());
    QDataStream in(&bytes, QIODevice::ReadOnly);
    QStringList paths;
    // The stream carries no count, so strings are read until the data ends. A truncated last
    // string is dropped, while the paths before it are kept.
    while (!in.atEnd()) {
        QString path;
        in >> path;
        if (in.status() != QDataStream::Ok)
            break;
        paths.append(path);
    }
    return paths;
}

bool snapshotPress(QListView& view, const QMouseEvent& event, bool& pressEvent, QPoint& pressPos)
{
    // Stored for presses on empty space too, because snapshotRelease() measures from it.
    pressPos = event.pos();
    const bool onItem = view.indexAt(event.pos()).isValid();
    if (onItem)
        pressEvent = true;
    return onItem;
}

void snapshotRelease(QListView& view, const QMouseEvent& event, bool& pressEvent, const QPoint& pressPos)
{
    if (!view.indexAt(event.pos()).isValid() && (event.pos() - pressPos).manhattanLength() <= 4)
        view.clearSelection();
    pressEvent = false;
}

QDrag* snapshotDragOnMove(QListView& view, const QMouseEvent& event, bool& pressEvent, const QPoint& pressPos,
                          bool& handled)
{
    const QModelIndex under = view.indexAt(event.pos());
    // The distance is horizontal plus vertical: 3 and 2 pixels make 5 and start nothing, 3 and 3
    // make 6 and do. handled stays true even if no drag results, which keeps the move from the
    // base class.
    handled = under.isValid() && pressEvent && (event.pos() - pressPos).manhattanLength() > 5;
    if (!handled)
        return nullptr;
    // Cleared before the selection is checked, so one press leads to at most one drag.
    pressEvent = false;
    const QModelIndexList rows = view.selectionModel()->selectedRows(0);
    if (rows.isEmpty())
        return nullptr;
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        for (const QModelIndex& row : rows)
            out << row.data(Qt::UserRole).toString();
    }
    auto* mime = new QMimeData;
    mime->setData(snapshotMimeType(), bytes);
    auto* drag = new QDrag(&view);
    drag->setMimeData(mime);
    // The picture shows the item under the cursor, even when several rows are dragged.
    drag->setPixmap(under.data(Qt::DecorationRole).value<QIcon>().pixmap(100, 100));
    return drag;
}

void removeSelectedSnapshots(QListView& view)
{
    for (;;) {
        // Fetched anew in each pass, since a removal shifts the rows below it.
        const QModelIndexList rows = view.selectionModel()->selectedRows(0);
        if (rows.isEmpty())
            return;
        // Leaving on a refused removal prevents an endless loop over the same row.
        if (!view.model()->removeRow(rows.first().row()))
            return;
    }
}

} // namespace detail
} // namespace qv
