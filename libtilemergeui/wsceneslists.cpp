/*
 * Shows detected scenes as a row of buttons and selected ones as an icon list, and moves scene ids
 * between them by drag and drop. Texts and thumbnails are fetched by id from the shared preview
 * manager. A detected scene is dragged as a copy and stays in its row. A selected scene is dragged
 * as a move, and its view removes the row once the target has confirmed the move. Both sources arm
 * a drag on mouse press and start it in the move handler after enough travel.
 */
#include <libtilemergeui/wsceneslists.h>

#include <libsettings/env.h>
#include <libtilemergeui/scenedrag.h>
#include <libtilemergeui/scenepreviewmgr.h>

#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {

// The scene's image scaled into a side x side black square, centred.
QPixmap sceneThumbnail(const ScenePreviewMgr& mgr, int sceneId, int side)
{
    QPixmap canvas(side, side);
    canvas.fill(Qt::black);
    const QImage& image = mgr.image(static_cast<unsigned>(sceneId));
    // A null image leaves the plain black square.
    if (!image.isNull()) {
        // The aspect ratio is kept: a 160 x 90 image with side 80 becomes 80 x 45 and is drawn at
        // (0, 17), the halved remainder being rounded down.
        const QPixmap scaled =
            QPixmap::fromImage(image).scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter painter(&canvas);
        painter.drawPixmap((side - scaled.width()) / 2, (side - scaled.height()) / 2, scaled);
    }
    return canvas;
}

// Drags over the scene lists: only scene payloads are taken.
void acceptSceneDrag(QDropEvent* event)
{
    // Enter and move events derive from QDropEvent, so one helper serves both. The action is not
    // checked until the drop.
    if (event->mimeData()->hasFormat(detail::sceneMimeType()))
        event->accept();
    else
        event->ignore();
}

// Beyond 20 pixels (Manhattan) from the press, a held press becomes a drag.
bool sceneDragStarts(bool pressEvent, const QPoint& pressPos, const QPoint& pos)
{
    // From (10, 10), a move to (22, 18) gives 12 + 8 = 20 and starts nothing; (22, 19) gives 21
    // and starts the drag.
    return pressEvent && (pos - pressPos).manhattanLength() > 20;
}

} // namespace

// ---------------------------------------------------------------------------------------------
ScenesListModel::ScenesListModel(boost::shared_ptr<ScenePreviewMgr> mgr, QObject* parent)
    : QAbstractListModel(parent), _scenePreviewMgr(std::move(mgr))
{
}

ScenesListModel::~ScenesListModel() = default;

int ScenesListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : _sceneList.size(); }

Qt::ItemFlags ScenesListModel::flags(const QModelIndex& index) const
{
    const Qt::ItemFlags base = QAbstractListModel::flags(index);
    if (index.isValid())
        return base | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    return base | Qt::ItemIsDropEnabled;
}

QVariant ScenesListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= _sceneList.size())
        return QVariant();
    const int id = _sceneList.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // Text and thumbnail are worked out at each request and not stored, which is why a plain
        // repaint is enough after the parameters change.
        return detail::sceneRangeText(*_scenePreviewMgr, id);
    case Qt::DecorationRole:
        return QIcon(sceneThumbnail(*_scenePreviewMgr, id, 80));
    case Qt::UserRole:
        return id;
    default:
        return QVariant();
    }
}

bool ScenesListModel::addScene(int id)
{
    // Refusing a listed id also means that a scene dropped back onto its own list is not added a
    // second time.
    if (_sceneList.contains(id) || !detail::sceneIsKnown(*_scenePreviewMgr, id))
        return false;
    beginInsertRows(QModelIndex(), _sceneList.size(), _sceneList.size());
    _sceneList.append(id);
    endInsertRows();
    return true;
}

// Hides the non-virtual base version. A call through a QAbstractItemModel pointer takes the base
// one, which also ends in removeRows.
bool ScenesListModel::removeRow(int row, const QModelIndex& parent) { return removeRows(row, 1, parent); }

bool ScenesListModel::removeRows(int row, int count, const QModelIndex& parent)
{
    // Comparing with size - count avoids the sum row + count, which could overflow. With 5 rows
    // and count 2, row 3 passes and row 4 is refused.
    if (parent.isValid() || row < 0 || count < 1 || row > _sceneList.size() - count)
        return false;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    _sceneList.erase(_sceneList.begin() + row, _sceneList.begin() + row + count);
    endRemoveRows();
    return true;
}

void ScenesListModel::clear()
{
    // Goes through removeRow so that views and persistent indexes are told of each removal.
    for (int n = _sceneList.size(); n > 0; --n)
        removeRow(0);
}

void ScenesListModel::replaceScene(int oldId, int newId) { std::replace(_sceneList.begin(), _sceneList.end(), oldId, newId); }

QModelIndex ScenesListModel::getModelIndex(int sceneId) const
{
    for (int row = 0; row < _sceneList.size(); ++row) {
        const QModelIndex i = index(row, 0);
        if (data(i, Qt::UserRole).toInt() == sceneId)
            return i;
    }
    return QModelIndex();
}

// ---------------------------------------------------------------------------------------------
WScenesListView::WScenesListView(QWidget* parent)
    : QListView(parent), _popupMenu(new QMenu(this)), _removeAction(_popupMenu->addAction(tr("Delete"))),
      _removeAllAction(_popupMenu->addAction(tr("Delete all")))
{
}

WScenesListView::~WScenesListView() = default;

void WScenesListView::selectScene(int sceneId)
{
    clearSelection();
    auto* scenes = qobject_cast<ScenesListModel*>(model());
    if (!scenes)
        return;
    const QModelIndex index = scenes->getModelIndex(sceneId);
    if (!index.isValid())
        return;
    selectionModel()->select(index, QItemSelectionModel::Select);
    // With the focus here, a Delete key press the view ignores goes up to the pane, which removes
    // the selection.
    setFocus();
}

void WScenesListView::mousePressEvent(QMouseEvent* event)
{
    QListView::mousePressEvent(event);
    const QModelIndex index = indexAt(event->pos());
    if (event->button() == Qt::RightButton && index.isValid() && model()) {
        // The row is looked up again after the menu: the model may change while it runs.
        const QPersistentModelIndex item(index);
        QAction* chosen = _popupMenu->exec(event->globalPos());
        if (chosen == _removeAction && item.isValid()) {
            model()->removeRow(item.row());
            clearSelection();
        } else if (chosen == _removeAllAction) {
            // The count is taken once, so the loop ends even if the model refuses a removal.
            for (int n = model()->rowCount(); n > 0; --n)
                model()->removeRow(0);
            viewport()->update();
        }
    } else if (event->button() == Qt::LeftButton) {
        _pressEvent = true;
        _pressEventPos = event->pos();
    }
}

void WScenesListView::mouseReleaseEvent(QMouseEvent* event)
{
    QListView::mouseReleaseEvent(event);
    _pressEvent = false;
}

void WScenesListView::mouseMoveEvent(QMouseEvent* event)
{
    // The base class is not called, so the view's own rubber band and drag do not start.
    if (!sceneDragStarts(_pressEvent, _pressEventPos, event->pos()))
        return;
    // Disarmed before the drag, which takes over the mouse, so the release may not arrive here.
    _pressEvent = false;
    // The dragged item is the one under the press; by now the pointer may be over a neighbour.
    const QModelIndex index = indexAt(_pressEventPos);
    if (!index.isValid())
        return;
    // The row follows any change the drop makes to the model.
    const QPersistentModelIndex item(index);
    // Qt deletes the QDrag once the drag is over, and the QDrag owns its mime data.
    auto* drag = new QDrag(this);
    drag->setMimeData(detail::sceneMimeData(index.data(Qt::UserRole).toInt()));
    drag->setPixmap(index.data(Qt::DecorationRole).value<QIcon>().pixmap(100, 100));
    // dropEvent can run inside _execDrag. It reads _dragging to recognise a drop from this view
    // and answers in _droppedOnItself, so both are set before the call.
    _droppedOnItself = false;
    _dragging = true;
    const Qt::DropAction result = _execDrag(*drag, Qt::MoveAction);
    _dragging = false;
    // A scene dropped back onto this list stays in it.
    if (result == Qt::MoveAction && !_droppedOnItself && model()) {
        // With scenes 4 and 7 listed, 4 dropped on the detected row leaves 7; dropped on this
        // view, both stay.
        if (item.isValid())
            model()->removeRow(item.row());
        clearSelection();
    }
    _droppedOnItself = false;
}

void WScenesListView::dragEnterEvent(QDragEnterEvent* event) { acceptSceneDrag(event); }

void WScenesListView::dragMoveEvent(QDragMoveEvent* event) { acceptSceneDrag(event); }

void WScenesListView::dropEvent(QDropEvent* event)
{
    int id = -1;
    auto* scenes = qobject_cast<ScenesListModel*>(model());
    if (!detail::readScenePayload(*event->mimeData(), id) || !scenes) {
        event->ignore();
        return;
    }
    // The result is not used, because false may also mean that the scene is already listed, which
    // is a valid drop. The lookup below fails for an id the manager does not know.
    scenes->addScene(id);
    if (!scenes->getModelIndex(id).isValid()) {
        event->ignore();
        return;
    }
    // Drags are modal: a drop here while this view drags comes from this view.
    _droppedOnItself = _dragging;
    // The pane passes this on as sigSceneSelected, so a dropped scene is previewed like a clicked
    // one.
    emit sigSceneDropped(id);
    event->accept();
    selectScene(id);
}

Qt::DropAction WScenesListView::_execDrag(QDrag& drag, Qt::DropActions actions) { return drag.exec(actions); }

// ---------------------------------------------------------------------------------------------
WSelectedScenesList::WSelectedScenesList(boost::shared_ptr<ScenePreviewMgr> mgr, QWidget* parent,
                                         Qt::WindowFlags flags)
    : QWidget(parent, flags), _scenePreviewMgr(mgr), _listModel(nullptr), _listView(nullptr)
{
    setupUi(this);
    delButton->setIcon(
        QIcon(Env::getQVar("VOVOVUVU_VIVO") + QStringLiteral("/share/icon/actions/") + QStringLiteral("edit_remove.png")));
    connect(delButton, &QToolButton::clicked, this, &WSelectedScenesList::removeSelectedScene);
    setAcceptDrops(true);

    _listView = new WScenesListView(frameList);
    _listView->setFocusPolicy(Qt::StrongFocus);
    _listView->setAcceptDrops(true);
    _listView->setDropIndicatorShown(true);
    _listView->setViewMode(QListView::IconMode);
    _listView->setIconSize(QSize(80, 80));
    _listView->setGridSize(QSize(95, 95));
    _listView->setResizeMode(QListView::Adjust);
    QFont font = _listView->font();
    font.setPointSize(10);
    _listView->setFont(font);
    auto* layout = new QVBoxLayout(frameList);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_listView);

    // The pane has its own copy of the manager pointer, so the parameter can be moved away here.
    // The model gets no parent, so the destructor has to delete it.
    _listModel = new ScenesListModel(std::move(mgr));
    _listView->setModel(_listModel);
    connect(_listView, &QListView::clicked, this, &WSelectedScenesList::slotSceneSelected);
    connect(_listView, &WScenesListView::sigSceneDropped, this, &WSelectedScenesList::sigSceneSelected);
}

WSelectedScenesList::~WSelectedScenesList()
{
    // The view is a child and is destroyed after this body, so it is detached before its model
    // goes.
    _listView->setModel(nullptr);
    delete _listModel;
}

void WSelectedScenesList::addScene(int id) { _listModel->addScene(id); }

void WSelectedScenesList::clear()
{
    _listModel->clear();
    _listView->viewport()->update();
}

const QList<int>* WSelectedScenesList::getScenes() const { return _listModel->getScenesList(); }

const QList<int>* WSelectedScenesList::getSortedScenes()
{
    // Refills a member at each call, so a pointer returned earlier shows the new order.
    _scenePreviewMgr->sortByComputationTime(*_listModel->getScenesList(), _sortedSceneList);
    return &_sortedSceneList;
}

void WSelectedScenesList::updateComputationTime() { _listView->viewport()->update(); }

void WSelectedScenesList::slotSceneSelected(const QModelIndex& index)
{
    emit sigSceneSelected(_listModel->data(index, Qt::UserRole).toInt());
}

void WSelectedScenesList::removeSelectedScene()
{
    // Row numbers are collected first, because a removal changes the selection. Of rows 1 and 3,
    // row 3 goes first and 1 still names the right scene.
    QList<int> rows;
    for (const QModelIndex& index : _listView->selectionModel()->selectedRows(0))
        rows.append(index.row());
    // From the last row, so earlier removals do not shift the rows still to remove.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : rows)
        _listModel->removeRow(row);
    _listView->clearSelection();
}

void WSelectedScenesList::clearSelection(int) { _listView->clearSelection(); }

void WSelectedScenesList::replaceScene(int oldSceneId, int newSceneId)
{
    // The ids change in place and the number of rows stays the same, so the indexes remain valid
    // during the loop.
    for (const QModelIndex& index : _listView->selectionModel()->selectedRows(0)) {
        if (index.data(Qt::UserRole).toInt() == oldSceneId)
            _listModel->replaceScene(oldSceneId, newSceneId);
    }
    _listView->viewport()->update();
}

void WSelectedScenesList::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete) {
        removeSelectedScene();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------
WScenePreviewButton::WScenePreviewButton(int sceneId, QWidget* parent)
    : QToolButton(parent), _sceneId(sceneId), _popupMenu(new QMenu(this))
{
    connect(this, &QToolButton::clicked, this, &WScenePreviewButton::slotClicked);
    // The order counts: mousePressEvent tells the entries apart by position.
    _popupMenu->addAction(tr("Sort by decreasing mosaic area"));
    _popupMenu->addAction(tr("Sort by increasing frame index"));
}

WScenePreviewButton::~WScenePreviewButton() = default;

void WScenePreviewButton::disableSortMenu() { _showSortMenu = false; }

void WScenePreviewButton::slotClicked() { emit sigSceneClicked(_sceneId); }

void WScenePreviewButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        // A right press does not reach the base class, so it neither pushes the button down nor
        // clicks it.
        if (!_showSortMenu)
            return;
        QAction* chosen = _popupMenu->exec(event->globalPos());
        // A sort rebuilds the row, this button included: it is asked for only once the menu
        // has closed, and the row deletes the old buttons later.
        auto* row = qobject_cast<WDetectedScenesList*>(parentWidget());
        const QList<QAction*> entries = _popupMenu->actions();
        if (!chosen || !row)
            return;
        if (chosen == entries.value(0))
            emit row->sigSortByDecreasingReconstructionArea();
        else if (chosen == entries.value(1))
            emit row->sigSortByIncreasingFirstIndex();
        return;
    }
    QToolButton::mousePressEvent(event);
    _pressEvent = true;
    _pressEventPos = event->pos();
}

void WScenePreviewButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class emits clicked from here if the button is still down; after a drag it no
    // longer is.
    QToolButton::mouseReleaseEvent(event);
    _pressEvent = false;
}

void WScenePreviewButton::mouseMoveEvent(QMouseEvent* event)
{
    if (!sceneDragStarts(_pressEvent, _pressEventPos, event->pos()))
        return;
    _pressEvent = false;
    // The press put the button down; the drag replaces the click.
    setDown(false);
    auto* drag = new QDrag(this);
    drag->setMimeData(detail::sceneMimeData(_sceneId));
    drag->setPixmap(icon().pixmap(100, 100));
    // Offering copy alone keeps the scene in the row and makes drop handlers that insist on a move
    // refuse it.
    _execDrag(*drag, Qt::CopyAction);
}

Qt::DropAction WScenePreviewButton::_execDrag(QDrag& drag, Qt::DropActions actions) { return drag.exec(actions); }

// ---------------------------------------------------------------------------------------------
WDetectedScenesList::WDetectedScenesList(boost::shared_ptr<ScenePreviewMgr> mgr, QWidget* parent)
    : QWidget(parent), _scenePreviewMgr(std::move(mgr)), _layout(new QHBoxLayout(this))
{
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    setAcceptDrops(true);
}

WDetectedScenesList::~WDetectedScenesList() = default;

void WDetectedScenesList::addButton(int id)
{
    // The row must be the parent: the button's menu finds the row through parentWidget(), and
    // updateComputationTime finds the buttons as direct children.
    auto* button = new WScenePreviewButton(id, this);
    if (!_showSortMenu)
        button->disableSortMenu();
    button->setStyleSheet(QStringLiteral(
        "QToolButton {background-color: black; border: 2px solid #8f8f91; border-radius: 6px; color: white; font: "
        "11px;}QToolButton:pressed {background-color: black; border: 2px solid #000000; border-radius: 6px; color: "
        "white; font: 11px;}"));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setCheckable(false);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    connect(button, &WScenePreviewButton::sigSceneClicked, this, &WDetectedScenesList::sigSceneClicked);
    button->setText(detail::sceneRangeText(*_scenePreviewMgr, id));
    button->setIcon(QIcon(sceneThumbnail(*_scenePreviewMgr, id, 100)));
    button->setIconSize(QSize(100, 100));
    _layout->addWidget(button);
}

void WDetectedScenesList::updateComputationTime()
{
    // The texts alone are renewed; the icons keep the thumbnails made in addButton.
    for (WScenePreviewButton* button : findChildren<WScenePreviewButton*>(QString(), Qt::FindDirectChildrenOnly))
        button->setText(detail::sceneRangeText(*_scenePreviewMgr, button->sceneId()));
}

void WDetectedScenesList::disableSortMenu() { _showSortMenu = false; }

void WDetectedScenesList::dragEnterEvent(QDragEnterEvent* event) { acceptSceneDrag(event); }

void WDetectedScenesList::dragMoveEvent(QDragMoveEvent* event) { acceptSceneDrag(event); }

void WDetectedScenesList::dropEvent(QDropEvent* event)
{
    // The confirmed move is what tells the source view to remove its row. A button of this row
    // offers copy, so dropping it here is refused and changes nothing.
    if (event->mimeData()->hasFormat(detail::sceneMimeType()) && event->proposedAction() == Qt::MoveAction) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace qv
