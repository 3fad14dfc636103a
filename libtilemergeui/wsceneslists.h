#ifndef QV_WSCENESLISTS_H
#define QV_WSCENESLISTS_H

#include "ui_wselectedsceneslist.h"

#include <QAbstractListModel>
#include <QList>
#include <QListView>
#include <QPoint>
#include <QToolButton>
#include <QWidget>
#include <boost/shared_ptr.hpp>

class QDrag;
class QHBoxLayout;
class QMenu;

namespace qv {

class ScenePreviewMgr;

// The selected scenes, one scene id per row, no id twice. Rows show the range text and an
// 80 x 80 thumbnail; the user role holds the id.
class ScenesListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit ScenesListModel(boost::shared_ptr<ScenePreviewMgr> mgr, QObject* parent = nullptr);
    ~ScenesListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // False when id is already listed or not a scene of the manager.
    bool addScene(int id);
    // False for a valid parent or a row out of range.
    bool removeRow(int row, const QModelIndex& parent = QModelIndex());
    // The same for count rows from row, all in range; what views call.
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    void clear();
    // Every oldId becomes newId; no change notification (the caller repaints).
    void replaceScene(int oldId, int newId);
    // The first row holding sceneId, else the invalid index.
    QModelIndex getModelIndex(int sceneId) const;
    const QList<int>* getScenesList() const { return &_sceneList; }

private:
    QList<int> _sceneList;
    boost::shared_ptr<ScenePreviewMgr> _scenePreviewMgr;
};

// The view of the selected scenes: items dragged out as a move (the row leaves the list
// when the drop took it as a move), scenes dropped on it added and selected, and a menu with
// "Delete" and "Delete all" over an item.
class WScenesListView : public QListView
{
    Q_OBJECT
public:
    explicit WScenesListView(QWidget* parent = nullptr);
    ~WScenesListView() override;

    // Selects the scene's row and takes the keyboard focus; clears the selection only when
    // the scene is not listed.
    void selectScene(int sceneId);

signals:
    void sigSceneDropped(int sceneId);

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
    bool _dragging = false;
    bool _droppedOnItself = false;
    QMenu* _popupMenu;        // child
    QAction* _removeAction;    // "Delete"
    QAction* _removeAllAction; // "Delete all"
};

// The "Selected Scenes" pane: the view on its model, with the "-" button.
class WSelectedScenesList : public QWidget, public Ui::WSelectedScenesList
{
    Q_OBJECT
public:
    explicit WSelectedScenesList(boost::shared_ptr<ScenePreviewMgr> mgr, QWidget* parent = nullptr,
                                 Qt::WindowFlags flags = Qt::WindowFlags());
    ~WSelectedScenesList() override;

    void addScene(int id);
    void clear();
    // In the order of adding.
    const QList<int>* getScenes() const;
    // Longest frame span first.
    const QList<int>* getSortedScenes();
    void updateComputationTime();

signals:
    void sigSceneSelected(int id);

public slots:
    void removeSelectedScene();
    void slotSceneSelected(const QModelIndex& index);
    // Clears the view's selection; the id is not used.
    void clearSelection(int unused = -1);
    // Only a selected row holding oldSceneId changes.
    void replaceScene(int oldSceneId, int newSceneId);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    boost::shared_ptr<ScenePreviewMgr> _scenePreviewMgr;
    ScenesListModel* _listModel; // owned
    WScenesListView* _listView;  // child
    QList<int> _sortedSceneList;
};

// One detected scene in the row: a 100 x 100 thumbnail above its range text; clicked, it
// asks for the scene's preview; dragged, it carries the scene id (copy); its right-button
// menu offers the two sort orders of the row.
class WScenePreviewButton : public QToolButton
{
    Q_OBJECT
public:
    WScenePreviewButton(int sceneId, QWidget* parent);
    ~WScenePreviewButton() override;

    int sceneId() const { return _sceneId; }
    void disableSortMenu();

signals:
    void sigSceneClicked(int sceneId);

public slots:
    void slotClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

    // Runs the drag (QDrag::exec); a seam for tests.
    virtual Qt::DropAction _execDrag(QDrag& drag, Qt::DropActions actions);

private:
    int _sceneId;
    bool _pressEvent = false;
    QPoint _pressEventPos;
    QMenu* _popupMenu; // child
    bool _showSortMenu = true;
};

// The row of detected-scene buttons. Accepts scene drops only as moves and adds nothing, so a
// selected scene dragged onto it leaves the selection.
class WDetectedScenesList : public QWidget
{
    Q_OBJECT
public:
    explicit WDetectedScenesList(boost::shared_ptr<ScenePreviewMgr> mgr, QWidget* parent = nullptr);
    ~WDetectedScenesList() override;

    // Appends the button of scene id (an id the manager holds).
    void addButton(int id);
    void updateComputationTime();
    // Buttons added later offer no sort menu.
    void disableSortMenu();

signals:
    void sigSceneClicked(int scenePropsId);
    void sigSortByDecreasingReconstructionArea();
    void sigSortByIncreasingFirstIndex();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    boost::shared_ptr<ScenePreviewMgr> _scenePreviewMgr;
    QHBoxLayout* _layout;
    bool _showSortMenu = true;
};

} // namespace qv

#endif
