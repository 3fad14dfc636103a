#ifndef QV_FREEZELISTVIEW_H
#define QV_FREEZELISTVIEW_H

#include <QListView>
#include <QPoint>

class QDrag;

namespace qv {

// The list of available snapshots: its selected snapshots are dragged out as copies;
// snapshots dropped on it are accepted as a move and not added, so dragging selected
// snapshots back takes them out of the selection.
class FreezeListView : public QListView
{
    Q_OBJECT
public:
    explicit FreezeListView(QWidget* parent = nullptr);
    ~FreezeListView() override;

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
};

} // namespace qv

#endif
