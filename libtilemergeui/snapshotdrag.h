#ifndef QV_SNAPSHOTDRAG_H
#define QV_SNAPSHOTDRAG_H

// Private to the snapshot lists: the drag payload and the press, release and drag rules
// that both views share.

#include <QMouseEvent>
#include <QPoint>
#include <QString>
#include <QStringList>

class QDrag;
class QListView;
class QMimeData;

namespace qv {
namespace detail {

// Snapshots travel as a QDataStream of QString paths under this type.
QString snapshotMimeType();
QStringList readSnapshotPayload(const QMimeData& data);

// Press and release bookkeeping of a snapshot list. Returns whether the press lies on an
// item; a release on empty space close to the press clears the selection.
bool snapshotPress(QListView& view, const QMouseEvent& event, bool& pressEvent, QPoint& pressPos);
void snapshotRelease(QListView& view, const QMouseEvent& event, bool& pressEvent, const QPoint& pressPos);

// A drag of the selected rows when the move starts one (on an item, after a press on an
// item, more than 5 pixels away); null otherwise, and null with pressEvent cleared when no
// row is selected. The drag is a child of the view.
QDrag* snapshotDragOnMove(QListView& view, const QMouseEvent& event, bool& pressEvent, const QPoint& pressPos,
                          bool& handled);

// Removes the view's first selected row until none is selected.
void removeSelectedSnapshots(QListView& view);

} // namespace detail
} // namespace qv

#endif
