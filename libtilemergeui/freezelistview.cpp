/*
 * Turns mouse moves on a snapshot list into copy drags, and takes snapshots dropped on it without
 * storing them. The press, release and move handlers share _pressEvent and _pressEventPos through
 * the snapshotdrag helpers: a press arms the drag, a move far enough away starts it, a release
 * disarms it. Enter, move and drop events are judged by the MIME type alone.
 */
#include <libtilemergeui/freezelistview.h>

#include <libtilemergeui/snapshotdrag.h>

#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

namespace qv {

FreezeListView::FreezeListView(QWidget* parent) : QListView(parent) {}

FreezeListView::~FreezeListView() = default;

void FreezeListView::mousePressEvent(QMouseEvent* event)
{
    detail::snapshotPress(*this, *event, _pressEvent, _pressEventPos);
    QListView::mousePressEvent(event);
}

void FreezeListView::mouseReleaseEvent(QMouseEvent* event)
{
    detail::snapshotRelease(*this, *event, _pressEvent, _pressEventPos);
    QListView::mouseReleaseEvent(event);
}

void FreezeListView::mouseMoveEvent(QMouseEvent* event)
{
    bool handled = false;
    QDrag* drag = detail::snapshotDragOnMove(*this, *event, _pressEvent, _pressEventPos, handled);
    if (!handled) {
        QListView::mouseMoveEvent(event);
        return;
    }
    // The result of the drag is ignored, so rows stay here whatever the target did with them.
    if (drag)
        _execDrag(*drag, Qt::CopyAction);
}

void FreezeListView::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(detail::snapshotMimeType()))
        event->accept();
    else
        event->ignore();
}

void FreezeListView::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasFormat(detail::snapshotMimeType()))
        event->accept();
    else
        event->ignore();
}

void FreezeListView::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasFormat(detail::snapshotMimeType())) {
        event->ignore();
        return;
    }
    // Reporting a move tells the source to remove its rows; SelectedFreezeListView does so when
    // its drag returns Qt::MoveAction.
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

Qt::DropAction FreezeListView::_execDrag(QDrag& drag, Qt::DropActions actions) { return drag.exec(actions); }

} // namespace qv
