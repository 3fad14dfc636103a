#ifndef QV_WFREEZESELECTION_H
#define QV_WFREEZESELECTION_H

#include <QStringList>
#include <QWidget>

namespace qv {

class FreezeListModel;
class FreezeListView;
class SelectedFreezeListView;

// Snapshot selection: "Available snapshots" above "Selected snapshots", both lists of
// thumbnails. Snapshots are selected by dragging them from the first list into the second
// and unselected by dragging them back or through the second list's menu.
class WFreezeSelection : public QWidget
{
    Q_OBJECT
public:
    explicit WFreezeSelection(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~WFreezeSelection() override;

    // Fills the available list; repeated paths show once.
    void init(const QStringList& files);
    // The selected snapshots' paths, in the order they were added.
    QStringList getSelectedList() const;

private:
    FreezeListView* _freezeView;
    SelectedFreezeListView* _selectedFreezeView;
    FreezeListModel* _freezeModel;
    FreezeListModel* _selectedFreezeModel;
};

} // namespace qv

#endif
