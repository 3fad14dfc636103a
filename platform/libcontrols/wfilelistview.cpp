/*
 * Narrows a drag's actions to copy before QListView runs it; a move-only set becomes empty.
 */
#include <libcontrols/wfilelistview.h>

namespace qv {

WFileListView::WFileListView(QWidget* parent) : QListView(parent) {}

void WFileListView::startDrag(Qt::DropActions supportedActions)
{
    QListView::startDrag(supportedActions & Qt::CopyAction);
}

} // namespace qv
