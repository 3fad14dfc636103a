/*
 * Manages a list whose rows leave it by a move drag or the context menu and enter it by a drop.
 * The mouse handlers share the press state with the snapshotdrag helpers, as FreezeListView does.
 * _dragging links mouseMoveEvent() to dropEvent(), because the drop can arrive while the drag is
 * still being executed. Removal after a drag depends on the action the target reports.
 */
#include <libtilemergeui/selectedfreezelistview.h>

#include <libtilemergeui/freezelistmodel.h>
#include <libtilemergeui/snapshotdrag.h>

#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>

namespace qv {

// The actions are created from _popupMenu, so that member must stay declared before them. The menu
// is a child of the view and owns both actions.
SelectedFreezeListView::SelectedFreezeListView(QWidget* parent)
    : QListView(parent), _popupMenu(new QMenu(this)), _removeAction(_popupMenu->addAction(tr("Delete"))),
      _removeAllAction(_popupMenu->addAction(tr("Delete all")))
{}

SelectedFreezeListView::~SelectedFreezeListView() = default;

void SelectedFreezeListView::mousePressEvent(QMouseEvent* event)
{
    const bool onItem = detail::snapshotPress(*this, *event, _pressEvent, _pressEventPos);
    // A right press on an item skips the base class, so opening the menu leaves the selection as
    // it was.
    if (!onItem || event->button() != Qt::RightButton) {
        QListView::mousePressEvent(event);
        return;
    }
    const QModelIndex under = indexAt(event->pos());
    // Blocks until the menu closes and returns null when it is dismissed, in which case neither
    // branch runs.
    QAction* chosen = _popupMenu->exec(event->globalPos());
    if (chosen == _removeAction) {
        // The clicked item need not be selected, so it is removed on its own first. If it was
        // selected, it leaves the selection with its row, and the next call removes the others.
        model()->removeRow(under.row());
        detail::removeSelectedSnapshots(*this);
    } else if (chosen == _removeAllAction) {
        for (int n = model()->rowCount(); n > 0; --n)
            model()->removeRow(0);
        viewport()->update();
    }
}

void SelectedFreezeListView::mouseReleaseEvent(QMouseEvent* event)
{
    detail::snapshotRelease(*this, *event, _pressEvent, _pressEventPos);
    QListView::mouseReleaseEvent(event);
}

void SelectedFreezeListView::mouseMoveEvent(QMouseEvent* event)
{
    bool handled = false;
    QDrag* drag = detail::snapshotDragOnMove(*this, *event, _pressEvent, _pressEventPos, handled);
    if (!handled) {
        QListView::mouseMoveEvent(event);
        return;
    }
    if (!drag)
        return;
    // Set around the whole blocking call, so a drop on this same view is recognised in dropEvent()
    // and refused.
    _dragging = true;
    const Qt::DropAction result = _execDrag(*drag, Qt::MoveAction);
    _dragging = false;
    // A copy or a refused drop returns another action, and the rows stay.
    if (result == Qt::MoveAction)
        detail::removeSelectedSnapshots(*this);
}

void SelectedFreezeListView::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(detail::snapshotMimeType()))
        event->accept();
    else
        event->ignore();
}

void SelectedFreezeListView::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasFormat(detail::snapshotMimeType()))
        event->accept();
    else
        event->ignore();
}

void SelectedFreezeListView::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasFormat(detail::snapshotMimeType())) {
        QListView::dropEvent(event);
        return;
    }
    // Null when the view has some other model, which has no addFile(); the drop is then ignored.
    auto* snapshots = qobject_cast<FreezeListModel*>(model());
    // Its own snapshots dropped back on it stay where they are: accepting the move would
    // remove them.
    if (!snapshots || _dragging) {
        event->ignore();
        return;
    }
    for (const QString& path : detail::readSnapshotPayload(*event->mimeData()))
        snapshots->addFile(path);
    // FreezeListView offers only Qt::CopyAction, so a drop from there is accepted as a copy.
    event->acceptProposedAction();
}

Qt::DropAction SelectedFreezeListView::_execDrag(QDrag& drag, Qt::DropActions actions) { return drag.exec(actions); }

} // namespace qv
