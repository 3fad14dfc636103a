/*
 * Drives the scene list model, the selected-scenes list and the row of detected-scene buttons with
 * synthetic Qt events: mouse, key, drag-enter and drop. managerWith builds the scenes, and the
 * widgets refer to them by integer id, which is the scene's position in the spec list. Drags that
 * a view or button starts are caught by Delivering, which passes their data through dropOn to a
 * chosen widget and hands the accepted action back to the code under test. Popup menus block
 * inside the mouse press that opens them, so chooseInNextMenu must be called before that press is
 * sent.
 */
#include <libtilemergeui/scenepreviewmgr.h>
#include <libtilemergeui/wsceneslists.h>

#include "qstringprint.h"
#include "scripteddialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDataStream>
#include <QDrag>
#include <QDropEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <vector>

namespace {

// Must match the type the widgets use: payloadId reads their drags under it, and scenePayload
// offers drops under it.
const QString kMime = QStringLiteral("application/mosaicpreviewdata");

// Scene records of one movie: previews of the given sizes in distinct colours.
struct SceneSpec
{
    // Frame indices are zero-based and inclusive, while labels show each plus one: 14 and 239 read
    // "15-240".
    unsigned first, last, area;
    // An invalid size, as from QSize() or {}, gives a scene without a preview image.
    QSize image;
};

// Hue moves 70 degrees per scene (0, 70, 140, ...), and the modulo keeps it below 360, the limit
// for fromHsv.
QColor sceneColour(int i) { return QColor::fromHsv((i * 70) % 360, 220, 230); }

// The tests rely on scenes[i] getting id i, so the order of the specs matters.
boost::shared_ptr<qv::ScenePreviewMgr> managerWith(const std::vector<SceneSpec>& scenes,
                                                   const QString& movie = QStringLiteral("/data/seq_0412.zrv"))
{
    auto mgr = boost::shared_ptr<qv::ScenePreviewMgr>(new qv::ScenePreviewMgr);
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        qv::ScenePreviewProps p;
        p.first = scenes[i].first;
        p.last = scenes[i].last;
        p.mosaic_pixarea = scenes[i].area;
        p.filePath = movie;
        p.sceneInfoFilePath = movie + QStringLiteral(".sceneinfo");
        if (scenes[i].image.isValid()) {
            p.image = QImage(scenes[i].image, QImage::Format_RGB32);
            // A QImage created from a size has undefined pixels until it is filled.
            p.image.fill(sceneColour(int(i)));
        }
        mgr->addScene(p);
    }
    return mgr;
}

// The caller owns the result. QDataStream writes big-endian by default, so id 1 becomes the bytes
// 00 00 00 01.
QMimeData* scenePayload(int id)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << qint32(id);
    auto* mime = new QMimeData;
    mime->setData(kMime, bytes);
    return mime;
}

// Decodes the bytes by hand instead of with QDataStream, so that size and byte order are
// themselves checked.
int payloadId(const QMimeData& mime)
{
    const QByteArray bytes = mime.data(kMime);
    EXPECT_EQ(bytes.size(), 4);
    // EXPECT_EQ does not leave the function, so this return keeps the indexing below within
    // bounds. The value -999 matches no id used in the tests.
    if (bytes.size() != 4)
        return -999;
    // Big-endian signed 32-bit.
    return int(qint32((quint32(quint8(bytes[0])) << 24) | (quint32(quint8(bytes[1])) << 16) |
                      (quint32(quint8(bytes[2])) << 8) | quint32(quint8(bytes[3]))));
}

// Drops the data on the widget as a drag would; the action the widget accepted, or IgnoreAction.
Qt::DropAction dropOn(QWidget& target, const QMimeData& mime, Qt::DropActions actions,
                      Qt::DropAction proposed = Qt::IgnoreAction)
{
    const QPoint pos(3, 3);
    // Qt creates drop events in the ignored state, so a widget that does nothing with them counts
    // as refusing.
    QDragEnterEvent enter(pos, actions, &mime, Qt::LeftButton, Qt::NoModifier);
    // Without a proposed action the event keeps the default that Qt picks from the offered
    // actions.
    if (proposed != Qt::IgnoreAction)
        enter.setDropAction(proposed);
    QApplication::sendEvent(&target, &enter);
    // A refused enter ends the sequence, just as Qt sends no drop to a widget that turned the drag
    // away.
    if (!enter.isAccepted())
        return Qt::IgnoreAction;
    QDropEvent drop(pos, actions, &mime, Qt::LeftButton, Qt::NoModifier);
    if (proposed != Qt::IgnoreAction)
        drop.setDropAction(proposed);
    QApplication::sendEvent(&target, &drop);
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

// The position is in the coordinates of w. For a view, pass its viewport, since visualRect also
// uses viewport coordinates.
void sendMouse(QWidget& w, QEvent::Type type, Qt::MouseButton button, const QPoint& pos)
{
    // A release reports no button as held any more. A move names no button as its cause but still
    // reports the held one, which is how a widget can tell a drag from plain hovering.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, pos, w.mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                  Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

// Chooses the menu entry `entry` (-1: closes the menu) of the next popup that opens.
void chooseInNextMenu(int entry, QStringList* texts = nullptr)
{
    // The zero timer fires as soon as an event loop runs, which is meant to be the loop of the
    // menu itself. Any processEvents() between this call and the press would fire it too early,
    // with no popup to find. The texts list must outlive the callback.
    QTimer::singleShot(0, [entry, texts] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // On failure this leaves just the lambda, and the calling test goes on.
        ASSERT_TRUE(menu);
        if (texts) {
            texts->clear();
            for (QAction* a : menu->actions())
                texts->append(a->text());
        }
        if (entry < 0) {
            menu->close();
            return;
        }
        // Return triggers the active entry, so the entry has to be made active first.
        menu->setActiveAction(menu->actions().at(entry));
        QTest::keyClick(menu, Qt::Key_Return);
    });
}

// Drags are delivered at once to `target` (null: nowhere), as a user's drop would be.
template <class Base>
class Delivering : public Base
{
public:
    using Base::Base;
    // Not owned. While it is null a drag ends with IgnoreAction, as if dropped outside any widget.
    QWidget* target = nullptr;
    Qt::DropAction proposed = Qt::IgnoreAction;
    // Grows in step with offered, one entry per drag, so its size also tells whether a drag took
    // place.
    std::vector<int> ids;
    std::vector<Qt::DropActions> offered;

protected:
    // Takes the place of the interactive drag. The returned action is what the dragging widget
    // acts on, for example to remove a scene that was moved away.
    Qt::DropAction _execDrag(QDrag& drag, Qt::DropActions actions) override
    {
        // Recorded before delivery, so a refused or undelivered drag counts too.
        ids.push_back(payloadId(*drag.mimeData()));
        offered.push_back(actions);
        const Qt::DropAction r = target ? dropOn(*target, *drag.mimeData(), actions, proposed) : Qt::IgnoreAction;
        // Deferred because the caller may still use its reference to the drag after this returns.
        drag.deleteLater();
        return r;
    }
};

// Returns a copy, so a list taken before a change can be compared with the one after it.
QList<int> idsOf(const qv::ScenesListModel& m) { return *m.getScenesList(); }

// QIcon does not enlarge pixmaps, so side should not exceed the icon's own size, or x and y may
// lie outside the image. The tests use 80 for the list and 100 for the buttons.
QRgb pixelOf(const QIcon& icon, int side, int x, int y) { return icon.pixmap(side, side).toImage().pixel(x, y); }

class ScenesLists : public ::testing::Test
{
protected:
    // Widgets and pixmaps need an application object to exist before they are created.
    void SetUp() override { qv::test::ensureGuiApplication(); }
};

// ------------------------------------------------------------------------------- model

TEST_F(ScenesLists, ModelRowsShowRangeThumbnailAndId)
{
    auto mgr = managerWith({{0, 99, 500, QSize(40, 20)}, {14, 239, 800, QSize(10, 30)}, {5, 6, 9, QSize()}});
    qv::ScenesListModel model(mgr);
    // The order of adding, 1, 0, 2, differs from the id order, so a mix-up of row and id shows in
    // the checks below. The repeated 1 is refused and leaves the rows as they are.
    EXPECT_TRUE(model.addScene(1));
    EXPECT_TRUE(model.addScene(0));
    EXPECT_TRUE(model.addScene(2));
    EXPECT_FALSE(model.addScene(1));
    // Ids the manager lacks never enter the list.
    EXPECT_FALSE(model.addScene(3));
    EXPECT_FALSE(model.addScene(-1));
    EXPECT_EQ(idsOf(model), (QList<int> {1, 0, 2}));

    const QModelIndex row0 = model.index(0, 0), row1 = model.index(1, 0);
    EXPECT_EQ(model.data(row0, Qt::DisplayRole).toString(), QStringLiteral("15-240 ") + mgr->computationTime(1));
    EXPECT_EQ(model.data(row0, Qt::ToolTipRole).toString(), model.data(row0, Qt::DisplayRole).toString());
    EXPECT_TRUE(model.data(row1, Qt::DisplayRole).toString().startsWith(QStringLiteral("1-100 ~")));
    EXPECT_EQ(model.data(row0, Qt::UserRole).toInt(), 1);
    EXPECT_FALSE(model.data(row0, Qt::EditRole).isValid());
    EXPECT_FALSE(model.data(QModelIndex(), Qt::DisplayRole).isValid());
    // The list is flat: an item has no rows beneath it.
    EXPECT_EQ(model.rowCount(row0), 0);

    // 40 x 20 scaled to 80 x 40, centred in black: rows 20 to 59 coloured.
    const QIcon wide = model.data(row1, Qt::DecorationRole).value<QIcon>();
    EXPECT_EQ(pixelOf(wide, 80, 40, 10), qRgb(0, 0, 0));
    EXPECT_EQ(pixelOf(wide, 80, 40, 40), sceneColour(0).rgb());
    EXPECT_EQ(pixelOf(wide, 80, 40, 70), qRgb(0, 0, 0));
    // 10 x 30 to about 26 x 80, centred: columns 27 to 52.
    const QIcon tall = model.data(row0, Qt::DecorationRole).value<QIcon>();
    EXPECT_EQ(pixelOf(tall, 80, 5, 40), qRgb(0, 0, 0));
    EXPECT_EQ(pixelOf(tall, 80, 40, 40), sceneColour(1).rgb());
    // No image: all black.
    EXPECT_EQ(pixelOf(model.data(model.index(2, 0), Qt::DecorationRole).value<QIcon>(), 80, 40, 40), qRgb(0, 0, 0));

    EXPECT_TRUE(model.flags(row0) & Qt::ItemIsDragEnabled);
    EXPECT_TRUE(model.flags(row0) & Qt::ItemIsDropEnabled);
    // An invalid index stands for the space outside the items. It cannot be dragged, but it takes
    // drops, so a scene can be released beside the existing ones.
    EXPECT_FALSE(model.flags(QModelIndex()) & Qt::ItemIsDragEnabled);
    EXPECT_TRUE(model.flags(QModelIndex()) & Qt::ItemIsDropEnabled);
}

TEST_F(ScenesLists, ModelRemovesReplacesAndFinds)
{
    auto mgr = managerWith({{0, 9, 1, {}}, {10, 19, 1, {}}, {20, 29, 1, {}}, {30, 39, 1, {}}});
    qv::ScenesListModel model(mgr);
    for (int id : {2, 0, 3})
        model.addScene(id);
    struct Case
    {
        int row;
        bool validParent;
        bool removed;
    };
    // The order matters: the refused cases run first against three rows (2, 0, 3). Row 3 is one
    // past the end, row 0 is refused because its parent is an item, and the last case removes id 0
    // at row 1.
    const Case cases[] = {{-1, false, false}, {3, false, false}, {0, true, false}, {1, false, true}};
    for (const Case& c : cases) {
        const QList<int> before = idsOf(model);
        EXPECT_EQ(model.removeRow(c.row, c.validParent ? model.index(0, 0) : QModelIndex()), c.removed) << c.row;
        if (!c.removed) {
            EXPECT_EQ(idsOf(model), before);
        }
    }
    EXPECT_EQ(idsOf(model), (QList<int> {2, 3}));
    EXPECT_EQ(model.getModelIndex(3).row(), 1);
    EXPECT_FALSE(model.getModelIndex(0).isValid());

    // The new id takes over the row of the old one: 1 stands where 3 was.
    model.replaceScene(3, 1);
    EXPECT_EQ(idsOf(model), (QList<int> {2, 1}));
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
    // Expects one rowsRemoved signal per row, so two here. Clearing with a model reset or with one
    // range of rows would fail.
    EXPECT_EQ(removed.count(), 2);
}

// ------------------------------------------------------------------------------- selected scenes

class SelectedScenes : public ScenesLists
{
protected:
    void SetUp() override
    {
        ScenesLists::SetUp();
        // Frame spans 10, 30 and 20, then one more.
        mgr = managerWith({{0, 10, 1, QSize(30, 30)},
                           {100, 130, 1, QSize(30, 30)},
                           {200, 220, 1, QSize(30, 30)},
                           {300, 305, 1, QSize(30, 30)}});
        // The widget is given a size and shown because the tests aim mouse events at row
        // positions.
        list.reset(new qv::WSelectedScenesList(mgr));
        list->resize(420, 260);
        list->show();
        view = list->findChild<qv::WScenesListView*>();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use view and
        // model without checks.
        ASSERT_TRUE(view);
        model = qobject_cast<qv::ScenesListModel*>(view->model());
        ASSERT_TRUE(model);
    }

    QPoint centre(int row) { return view->visualRect(model->index(row, 0)).center(); }
    // Takes rows, not ids. Each select call adds to the selection, hence the clearing first.
    void select(std::initializer_list<int> rows)
    {
        view->clearSelection();
        for (int r : rows)
            view->selectionModel()->select(model->index(r, 0), QItemSelectionModel::Select);
    }

    boost::shared_ptr<qv::ScenePreviewMgr> mgr;
    std::unique_ptr<qv::WSelectedScenesList> list;
    // Points into list and is valid while list lives.
    qv::WScenesListView* view = nullptr;
    qv::ScenesListModel* model = nullptr;
};

TEST_F(SelectedScenes, SortedByComputationTimeAndInOrderOfAdding)
{
    for (int id : {0, 1, 2})
        list->addScene(id);
    // Adding a listed scene again changes nothing.
    list->addScene(1);
    EXPECT_EQ(*list->getScenes(), (QList<int> {0, 1, 2}));
    // Longest first: the spans 30, 20 and 10 belong to ids 1, 2 and 0. The order of adding is
    // reported separately by getScenes.
    EXPECT_EQ(*list->getSortedScenes(), (QList<int> {1, 2, 0}));
}

TEST_F(SelectedScenes, DeleteKeyButtonAndSelectionRules)
{
    for (int id : {0, 1, 2, 3})
        list->addScene(id);
    // Two rows that are not adjacent: once row 1 is gone, the scene of row 3 sits at row 2.
    // Deleting by stale row numbers would miss id 3.
    select({1, 3});
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    // Sent to the list widget itself and not to the view inside it, so the list has to handle the
    // key.
    QApplication::sendEvent(list.get(), &del);
    EXPECT_TRUE(del.isAccepted());
    EXPECT_EQ(*list->getScenes(), (QList<int> {0, 2}));
    // The selection must not pass on to a neighbouring row, or a second Delete would remove a
    // scene the user did not pick.
    EXPECT_TRUE(view->selectionModel()->selectedRows().isEmpty());

    select({0});
    list->delButton->click();
    EXPECT_EQ(*list->getScenes(), (QList<int> {2}));

    // replaceScene touches a row only while it is selected.
    list->replaceScene(2, 3);
    EXPECT_EQ(*list->getScenes(), (QList<int> {2}));
    select({0});
    list->replaceScene(2, 3);
    EXPECT_EQ(*list->getScenes(), (QList<int> {3}));

    // The argument 7 is not in the list, and the selection is still cleared.
    list->clearSelection(7);
    EXPECT_TRUE(view->selectionModel()->selectedRows().isEmpty());

    QSignalSpy selected(list.get(), &qv::WSelectedScenesList::sigSceneSelected);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, centre(0));
    // Stops the test on a wrong count, because at(0) on an empty spy would be out of range.
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toInt(), 3);
}

TEST_F(SelectedScenes, MenuDeletesTheClickedSceneOrAll)
{
    for (int id : {0, 1, 2})
        list->addScene(id);
    // Lets pending layout finish so that centre() finds the rows. It has to come before
    // chooseInNextMenu, whose timer it would otherwise use up.
    QApplication::processEvents();
    QStringList texts;
    chooseInNextMenu(-1, &texts);
    // Returns after the menu has closed, so texts is filled by the next line.
    sendMouse(*view->viewport(), QEvent::MouseButtonPress, Qt::RightButton, centre(1));
    EXPECT_EQ(texts, (QStringList {QStringLiteral("Delete"), QStringLiteral("Delete all")}));
    EXPECT_EQ(*list->getScenes(), (QList<int> {0, 1, 2}));

    chooseInNextMenu(0);
    sendMouse(*view->viewport(), QEvent::MouseButtonPress, Qt::RightButton, centre(1));
    // After the deletion another scene lies at this place; the release must not affect it.
    sendMouse(*view->viewport(), QEvent::MouseButtonRelease, Qt::RightButton, centre(1));
    EXPECT_EQ(*list->getScenes(), (QList<int> {0, 2}));

    // Empty space: no menu (a menu would fail the test by running without a choice).
    const QPoint empty(view->viewport()->width() - 3, view->viewport()->height() - 3);
    // Confirms that the chosen corner is free of items, since the check below means nothing
    // otherwise.
    ASSERT_FALSE(view->indexAt(empty).isValid());
    sendMouse(*view->viewport(), QEvent::MouseButtonPress, Qt::RightButton, empty);
    sendMouse(*view->viewport(), QEvent::MouseButtonRelease, Qt::RightButton, empty);
    EXPECT_EQ(*list->getScenes(), (QList<int> {0, 2}));

    QApplication::processEvents();
    // Entry 1 deletes all scenes, whichever row was clicked.
    chooseInNextMenu(1);
    sendMouse(*view->viewport(), QEvent::MouseButtonPress, Qt::RightButton, centre(0));
    EXPECT_TRUE(list->getScenes()->isEmpty());
}

TEST_F(SelectedScenes, DropsAddOnceSelectAndAnnounce)
{
    list->addScene(2);
    QSignalSpy dropped(view, &qv::WScenesListView::sigSceneDropped);
    QSignalSpy selected(list.get(), &qv::WSelectedScenesList::sigSceneSelected);
    struct Case
    {
        const char* name;
        QMimeData* mime;
        bool accepted;
        QList<int> after;
        int selectedRow;
    };
    auto* foreign = new QMimeData;
    foreign->setText(QStringLiteral("1"));
    // The cases share one list and build on each other: the first adds id 1, so the later ones
    // expect {2, 1}. Dropping id 2 again adds no second entry but selects its existing row 0.
    const Case cases[] = {
        {"new scene", scenePayload(1), true, {2, 1}, 1},
        {"already listed", scenePayload(2), true, {2, 1}, 0},
        {"unknown id", scenePayload(9), false, {2, 1}, -1},
        {"other type", foreign, false, {2, 1}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes over the payload created in the table and frees it at the end of the case.
        std::unique_ptr<QMimeData> owned(c.mime);
        // Any row found selected further down must then come from this drop.
        view->clearSelection();
        const int before = dropped.count();
        const Qt::DropAction r = dropOn(*view->viewport(), *c.mime, Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
        EXPECT_EQ(r != Qt::IgnoreAction, c.accepted);
        EXPECT_EQ(*list->getScenes(), c.after);
        // A refused drop announces nothing.
        EXPECT_EQ(dropped.count(), before + (c.accepted ? 1 : 0));
        const QModelIndexList rows = view->selectionModel()->selectedRows();
        if (c.selectedRow < 0) {
            EXPECT_TRUE(rows.isEmpty());
        } else {
            ASSERT_EQ(rows.size(), 1);
            EXPECT_EQ(rows.first().row(), c.selectedRow);
        }
    }
    EXPECT_EQ(selected.count(), dropped.count());
    // The second accepted drop was the scene already in the list, and it is announced all the
    // same.
    EXPECT_EQ(selected.at(1).at(0).toInt(), 2);
}

TEST_F(SelectedScenes, DraggedOutSceneLeavesOnAMoveOnly)
{
    // A view set up by hand, because the one inside WSelectedScenesList does not have the
    // overridden _execDrag.
    Delivering<qv::WScenesListView> dragging;
    dragging.setAcceptDrops(true);
    dragging.setViewMode(QListView::IconMode);
    dragging.setIconSize(QSize(80, 80));
    dragging.setGridSize(QSize(95, 95));
    qv::ScenesListModel m(mgr);
    for (int id : {0, 1, 2})
        m.addScene(id);
    dragging.setModel(&m);
    dragging.resize(400, 200);
    dragging.show();
    // The item positions must be laid out before visualRect is asked for the start point.
    QApplication::processEvents();
    // Computed once for all cases. It stays on id 1 because that scene leaves only in the last
    // case.
    const QPoint start = dragging.visualRect(m.index(1, 0)).center();

    qv::WDetectedScenesList detected(mgr);
    QWidget elsewhere;
    // A plain QWidget ignores drag-enter events even with drops enabled, so this one refuses every
    // drag.
    elsewhere.setAcceptDrops(true);
    struct Case
    {
        const char* name;
        QWidget* target;
        QPoint move;
        bool drags;
        QList<int> after;
    };
    // The drag distance is the sum of the horizontal and vertical parts: 12 + 8 = 20 starts
    // nothing, 14 + 7 = 21 does. The last case removes id 1 and so has to stay last.
    const Case cases[] = {
        {"20 pixels: no drag", &detected, QPoint(12, 8), false, {0, 1, 2}},
        {"onto a widget that refuses", &elsewhere, QPoint(14, 7), true, {0, 1, 2}},
        {"back onto itself", dragging.viewport(), QPoint(21, 0), true, {0, 1, 2}},
        {"onto the detected scenes", &detected, QPoint(0, 21), true, {0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dragging.target = c.target;
        dragging.proposed = Qt::MoveAction;
        const std::size_t before = dragging.ids.size();
        sendMouse(*dragging.viewport(), QEvent::MouseButtonPress, Qt::LeftButton, start);
        sendMouse(*dragging.viewport(), QEvent::MouseMove, Qt::LeftButton, start + c.move);
        sendMouse(*dragging.viewport(), QEvent::MouseButtonRelease, Qt::LeftButton, start + c.move);
        ASSERT_EQ(dragging.ids.size(), before + (c.drags ? 1 : 0));
        if (c.drags) {
            EXPECT_EQ(dragging.ids.back(), 1);
            // The view offers a move alone, which is what the detected row accepts.
            EXPECT_EQ(dragging.offered.back(), Qt::DropActions(Qt::MoveAction));
        }
        EXPECT_EQ(idsOf(m), c.after);
    }

    // A press on empty space starts no drag.
    const QPoint empty(dragging.viewport()->width() - 3, dragging.viewport()->height() - 3);
    // This target would accept a scene, so a drag begun by mistake would also show as a missing
    // row.
    dragging.target = &detected;
    const std::size_t before = dragging.ids.size();
    sendMouse(*dragging.viewport(), QEvent::MouseButtonPress, Qt::LeftButton, empty);
    // Moves 80 pixels by the same sum, far beyond the 20 that hold a drag back, so distance is not
    // what prevents it.
    sendMouse(*dragging.viewport(), QEvent::MouseMove, Qt::LeftButton, empty - QPoint(40, 40));
    EXPECT_EQ(dragging.ids.size(), before);
    EXPECT_EQ(idsOf(m), (QList<int> {0, 2}));
}

// ------------------------------------------------------------------------------- detected scenes

TEST_F(ScenesLists, DetectedButtonsShowTheSceneAndAskForSorts)
{
    auto mgr = managerWith({{0, 99, 10, QSize(50, 25)}, {120, 139, 30, QSize(25, 50)}});
    qv::WDetectedScenesList row(mgr);
    // Added in reverse, so buttons[0] shows scene 1 and buttons[1] scene 0: findChildren returns
    // children in the order they were created.
    row.addButton(1);
    row.addButton(0);
    row.show();
    const auto buttons = row.findChildren<qv::WScenePreviewButton*>();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->sceneId(), 1);
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("121-140 ") + mgr->computationTime(1));
    EXPECT_EQ(buttons[0]->iconSize(), QSize(100, 100));
    EXPECT_EQ(buttons[0]->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    // 50 x 25 into 100 x 100: rows 25 to 74.
    EXPECT_EQ(pixelOf(buttons[1]->icon(), 100, 50, 10), qRgb(0, 0, 0));
    EXPECT_EQ(pixelOf(buttons[1]->icon(), 100, 50, 50), sceneColour(0).rgb());

    QSignalSpy clicked(&row, &qv::WDetectedScenesList::sigSceneClicked);
    buttons[1]->click();
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toInt(), 0);

    QSignalSpy byArea(&row, &qv::WDetectedScenesList::sigSortByDecreasingReconstructionArea);
    QSignalSpy byFirst(&row, &qv::WDetectedScenesList::sigSortByIncreasingFirstIndex);
    QStringList texts;
    chooseInNextMenu(0, &texts);
    sendMouse(*buttons[0], QEvent::MouseButtonPress, Qt::RightButton, QPoint(5, 5));
    EXPECT_EQ(texts, (QStringList {QStringLiteral("Sort by decreasing mosaic area"),
                                   QStringLiteral("Sort by increasing frame index")}));
    chooseInNextMenu(1);
    sendMouse(*buttons[1], QEvent::MouseButtonPress, Qt::RightButton, QPoint(5, 5));
    EXPECT_EQ(byArea.count(), 1);
    EXPECT_EQ(byFirst.count(), 1);
    // Still the one left click from above: pressing the right button does not count as clicking a
    // scene.
    EXPECT_EQ(clicked.count(), 1);

    // Buttons added after the menu is disabled offer none.
    row.disableSortMenu();
    // Scene 0 gets a second button; unlike the list model, the row does not refuse a repeated id.
    // The newest button is the last child.
    row.addButton(0);
    auto* plain = row.findChildren<qv::WScenePreviewButton*>().last();
    // If a menu does open, this runs inside its loop, reports the failure and closes it, so the
    // test cannot hang.
    QTimer::singleShot(0, [] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            ADD_FAILURE() << "a menu opened";
            popup->close();
        }
    });
    sendMouse(*plain, QEvent::MouseButtonPress, Qt::RightButton, QPoint(5, 5));
    // Runs the timer callback when no menu has done so, before the test moves on.
    QApplication::processEvents();
    // The total is still the two choices made earlier.
    EXPECT_EQ(byArea.count() + byFirst.count(), 2);

    // The estimates follow the manager's parameters.
    mgr->setMosaicingParam(1, 0);
    // The buttons stay the same objects and get new text, so buttons[0] can be read again.
    row.updateComputationTime();
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("121-140 ") + mgr->computationTime(1));
}

TEST_F(ScenesLists, DetectedButtonDragsItsSceneAsACopy)
{
    auto mgr = managerWith({{0, 99, 10, QSize(50, 25)}, {120, 139, 30, QSize(25, 50)}});
    qv::WDetectedScenesList row(mgr);
    // The button is a child of row but lives on the stack. Being declared after row, it is
    // destroyed first and leaves its parent, so row does not delete it again. Its target stays
    // null, so the drag is recorded and goes nowhere.
    Delivering<qv::WScenePreviewButton> button(1, &row);
    button.resize(100, 120);
    QSignalSpy clicked(&button, &qv::WScenePreviewButton::sigSceneClicked);
    const QPoint start(50, 50);
    // The move is (dx - 5, -5), which adds up to dx: 20 stays a press and 21 becomes a drag. One
    // recorded id therefore proves where the limit lies.
    for (int dx : {20, 21}) {
        sendMouse(button, QEvent::MouseButtonPress, Qt::LeftButton, start);
        sendMouse(button, QEvent::MouseMove, Qt::LeftButton, start + QPoint(dx - 5, -5));
    }
    ASSERT_EQ(button.ids.size(), 1u);
    EXPECT_EQ(button.ids[0], 1);
    // A copy, so dragging a scene out does not take it from the detected ones.
    EXPECT_EQ(button.offered[0], Qt::DropActions(Qt::CopyAction));
}

TEST_F(ScenesLists, DetectedRowTakesSceneMovesOnly)
{
    auto mgr = managerWith({{0, 9, 1, {}}});
    qv::WDetectedScenesList row(mgr);
    std::unique_ptr<QMimeData> scene(scenePayload(0));
    QMimeData text;
    text.setText(QStringLiteral("0"));
    // The same data is accepted as a move and refused as a copy. Detected buttons offer copies, so
    // their own drags cannot land on the row, while scenes moved out of the selected list can.
    EXPECT_EQ(dropOn(row, *scene, Qt::MoveAction, Qt::MoveAction), Qt::MoveAction);
    EXPECT_EQ(dropOn(row, *scene, Qt::CopyAction, Qt::CopyAction), Qt::IgnoreAction);
    EXPECT_EQ(dropOn(row, text, Qt::MoveAction, Qt::MoveAction), Qt::IgnoreAction);
    // The accepted move creates no button: the row merely takes the scene, and the source view
    // removes it.
    EXPECT_TRUE(row.findChildren<qv::WScenePreviewButton*>().isEmpty());
}

} // namespace
