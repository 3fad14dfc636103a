#ifndef QV_WFILELISTVIEW_H
#define QV_WFILELISTVIEW_H

#include <QListView>

namespace qv {

// List view of files: entries are dragged as copies only, whatever the model offers, so a drag
// within the list never takes an entry away.
class WFileListView : public QListView
{
    Q_OBJECT
public:
    explicit WFileListView(QWidget* parent = nullptr);

protected:
    void startDrag(Qt::DropActions supportedActions) override;
};

} // namespace qv

#endif
