#ifndef QV_SELECTEDFREEZELISTVIEW_H
#define QV_SELECTEDFREEZELISTVIEW_H

#include <QListView>
#include <QPoint>

class QAction;
class QDrag;
class QMenu;

namespace qv {

// The list of selected snapshots: snapshots dropped on it are added (those already
// listed are skipped); its selected snapshots are dragged out as a move and removed once
// the move is accepted. A right click on an item offers "Delete" (that item and the
// selected ones) and "Delete all".
class SelectedFreezeListView : public QListView
{
    Q_OBJECT
public:
    explicit SelectedFreezeListView(QWidget* parent = nullptr);
    ~SelectedFreezeListView() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    // Runs the drag (QDrag::exec); a seam for tests.
    virtual Qt::DropAction _execDrag(QDrag& drag, Qt::DropActions actions);

private:
    bool _pressEvent = false;
    QPoint _pressEventPos;
    bool _dragging = false; // a drag of its own snapshots is running
    QMenu* _popupMenu;
    QAction* _removeAction;
    QAction* _removeAllAction;
};

} // namespace qv

#endif
