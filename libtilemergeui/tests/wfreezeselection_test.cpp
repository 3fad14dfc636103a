/*
 * Checks the snapshot list model, the widget that pairs an available list with a selected one, and
 * the drags between two such lists. Mouse, drag-enter and drop events are built by hand and sent
 * straight to a view's viewport, so a gesture has run to its end when the helper returns. A view
 * that wants to run a drag is intercepted by DeliveringView, which passes the payload through
 * dropOn to its target, possibly the view itself. The checks then compare the models' path lists,
 * order included.
 */
#include <libtilemergeui/freezelistmodel.h>
#include <libtilemergeui/freezelistview.h>
#include <libtilemergeui/selectedfreezelistview.h>
#include <libtilemergeui/snapshotdrag.h>
#include <libtilemergeui/wfreezeselection.h>

#include "qstringprint.h"
#include "scripteddialogs.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDataStream>
#include <QDrag>
#include <QDropEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

namespace {

// Snapshot files of a test: PNG pictures of the given sizes and one file that is no picture.
class Snapshots
{
public:
    explicit Snapshots(const std::vector<QSize>& sizes)
    {
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            QImage image(sizes[i], QImage::Format_RGB32);
            image.fill(QColor::fromHsv(static_cast<int>(i * 50) % 360, 200, 200));
            paths.append(_dir.filePath(QStringLiteral("snap%1.png").arg(i)));
            EXPECT_TRUE(image.save(paths.last()));
        }
        broken = _dir.filePath(QStringLiteral("broken.png"));
        // The file object closes at the end of the constructor, so the bytes are on disk before a
        // model tries to load them.
        QFile f(broken);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }
    QStringList paths;
    QString broken;

private:
    // A member, so that the folder object lives as long as the paths that point into it.
    qv::test::TempDir _dir;
};

// Writes the paths one after another as streamed strings, with no count in front. The caller owns
// the returned object.
QMimeData* snapshotPayload(const QStringList& paths)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    for (const QString& p : paths)
        out << p;
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("application/snapshotmosaicdata"), bytes);
    return mime;
}

// Drops the data on the view's viewport as a drag would; the action the view accepted, or
// IgnoreAction.
Qt::DropAction dropOn(QAbstractItemView& view, const QMimeData& mime, Qt::DropActions actions)
{
    const QPoint pos(2, 2);
    QDragEnterEvent enter(pos, actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &enter);
    // A refused enter ends the attempt: no drop event is sent, so IgnoreAction can come from
    // either stage.
    if (!enter.isAccepted())
        return Qt::IgnoreAction;
    QDropEvent drop(pos, actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &drop);
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

void sendMouse(QAbstractItemView& view, QEvent::Type type, Qt::MouseButton button, const QPoint& pos)
{
    // Follows Qt's convention: a release reports no button as still held, while a move names no
    // button of its own and carries the pressed one only in the held set. A view that tests the
    // held buttons during a move therefore sees the drag.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, pos, view.viewport()->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                  Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &e);
}

// A snapshot list whose drags are delivered to `target` at once, keeping their payload.
template <class View>
class DeliveringView : public View
{
public:
    QAbstractItemView* target = nullptr;
    std::vector<QStringList> payloads;

protected:
    Qt::DropAction _execDrag(QDrag& drag, Qt::DropActions actions) override
    {
        // Recorded before delivery, so an empty list of payloads proves that no drag was started,
        // whatever the target would have done with it.
        payloads.push_back(qv::detail::readSnapshotPayload(*drag.mimeData()));
        const Qt::DropAction result = target ? dropOn(*target, *drag.mimeData(), actions) : Qt::IgnoreAction;
        // The drag never goes through Qt's own exec here, so it is disposed of by hand; deferred,
        // because the caller still holds a reference to it.
        drag.deleteLater();
        return result;
    }
};

// The views do not take ownership of the model, so it has to outlive them. Extended selection is
// what lets one drag carry several rows.
void setUpLikeTheWidget(QListView& view, qv::FreezeListModel& model)
{
    view.setDragEnabled(true);
    view.setAcceptDrops(true);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.setViewMode(QListView::IconMode);
    view.setIconSize(QSize(120, 120));
    view.setModel(&model);
}

QStringList pathsOf(const qv::FreezeListModel& m) { return m.getFreezeList(); }

TEST(FreezeListModel, RowsHoldPathAndThumbnailOnce)
{
    qv::test::ensureGuiApplication();
    Snapshots files({{240, 120}, {50, 100}});
    qv::FreezeListModel model;
    // Four paths with one repeated give three rows: the first occurrence keeps its place, and the
    // broken picture still gets a row.
    model.initFiles({files.paths[0], files.broken, files.paths[0], files.paths[1]});
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(pathsOf(model), (QStringList {files.paths[0], files.broken, files.paths[1]}));
    EXPECT_FALSE(model.addFile(files.paths[1]));
    // Duplicates are recognised by exact, case-sensitive comparison, so the upper-case spelling
    // becomes a fourth row.
    EXPECT_TRUE(model.addFile(files.paths[1].toUpper()));

    struct Case
    {
        int row;
        QSize thumbnail;
    };
    // Thumbnails are scaled to fit 120 x 120 with their proportions kept, upwards too: 240 x 120
    // is halved to 120 x 60, and 50 x 100 grows by 1.2 to 60 x 120. The broken file has an icon
    // without sizes.
    for (const Case& c : {Case {0, {120, 60}}, Case {1, {}}, Case {2, {60, 120}}}) {
        const QModelIndex i = model.index(c.row, 0);
        EXPECT_EQ(i.data(Qt::UserRole).toString(), model.getFreezeList().at(c.row));
        const QIcon icon = i.data(Qt::DecorationRole).value<QIcon>();
        const QList<QSize> sizes = icon.availableSizes();
        EXPECT_EQ(sizes.isEmpty() ? QSize() : sizes.first(), c.thumbnail) << c.row;
        EXPECT_FALSE(i.data(Qt::DisplayRole).isValid());
        EXPECT_TRUE(model.flags(i) & Qt::ItemIsDragEnabled);
        EXPECT_EQ(model.rowCount(i), 0);
    }
    // The invalid index stands for the space between and below the items; it has to accept drops,
    // or only existing rows could be dropped on.
    EXPECT_EQ(model.flags(QModelIndex()), Qt::ItemIsDropEnabled);
    EXPECT_FALSE(model.data(model.index(9, 0), Qt::UserRole).isValid());

    // Four rows are present, so 4 is the first row past the end. Refused removals must leave the
    // list as it is, which the path comparison below confirms.
    EXPECT_FALSE(model.removeRow(4));
    EXPECT_FALSE(model.removeRow(-1));
    EXPECT_FALSE(model.removeRow(0, model.index(0, 0)));
    EXPECT_TRUE(model.removeRow(1));
    EXPECT_EQ(pathsOf(model), (QStringList {files.paths[0], files.paths[1], files.paths[1].toUpper()}));
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(WFreezeSelection, DropsAddNewSnapshotsInPayloadOrder)
{
    qv::test::ensureGuiApplication();
    Snapshots files({{64, 48}, {64, 48}, {64, 48}});
    qv::WFreezeSelection w;
    w.init({files.paths[1], files.paths[0], files.paths[1], files.paths[2]});
    auto* available = w.findChild<qv::FreezeListView*>();
    auto* selected = w.findChild<qv::SelectedFreezeListView*>();
    ASSERT_TRUE(available && selected);
    EXPECT_EQ(available->model()->rowCount(), 3);
    EXPECT_TRUE(w.getSelectedList().isEmpty());

    std::unique_ptr<QMimeData> first(snapshotPayload({files.paths[2], files.paths[0]}));
    EXPECT_NE(dropOn(*selected, *first, Qt::CopyAction), Qt::IgnoreAction);
    // Only the middle path is new: the list 2, 0 becomes 2, 0, 1. Known snapshots are skipped
    // without being moved, and the drop still counts as accepted.
    std::unique_ptr<QMimeData> again(snapshotPayload({files.paths[0], files.paths[1], files.paths[2]}));
    EXPECT_NE(dropOn(*selected, *again, Qt::CopyAction), Qt::IgnoreAction);
    EXPECT_EQ(w.getSelectedList(), (QStringList {files.paths[2], files.paths[0], files.paths[1]}));

    // Snapshots dropped on the available list are taken as moved there, and not added.
    EXPECT_EQ(dropOn(*available, *first, Qt::MoveAction), Qt::MoveAction);
    EXPECT_EQ(available->model()->rowCount(), 3);

    QMimeData other;
    other.setText(QStringLiteral("x"));
    EXPECT_EQ(dropOn(*available, other, Qt::CopyAction), Qt::IgnoreAction);
    EXPECT_EQ(dropOn(*selected, other, Qt::CopyAction), Qt::IgnoreAction);
    EXPECT_EQ(w.getSelectedList().size(), 3);

    // Filling the available list again leaves the selection alone.
    w.init({files.paths[0]});
    // One row, not four: init replaces the available list instead of adding to it.
    EXPECT_EQ(available->model()->rowCount(), 1);
    EXPECT_EQ(w.getSelectedList().size(), 3);
}

// Two live views, each the delivery target of the other, in a shown window so that items have real
// positions to click on.
class SnapshotDrags : public testing::Test
{
protected:
    void SetUp() override
    {
        setUpLikeTheWidget(available, availableModel);
        setUpLikeTheWidget(selected, selectedModel);
        // Adding the views makes the window their parent although they are members of the fixture.
        // They are destroyed first and leave its child list, so the window does not try to delete
        // them.
        auto* layout = new QHBoxLayout(&window);
        layout->addWidget(&available);
        layout->addWidget(&selected);
        window.resize(900, 400);
        window.show();
        availableModel.initFiles(files.paths);
        available.target = &selected;
        selected.target = &available;
        // Lets the window and the item layout settle; the centres used for clicking are computed
        // from it.
        QApplication::processEvents();
    }
    static QPoint centre(QAbstractItemView& view, int row)
    {
        return view.visualRect(view.model()->index(row, 0)).center();
    }
    // Rows are selected one by one in the given order, since the payload order is expected to
    // follow it.
    static void select(QAbstractItemView& view, std::initializer_list<int> rows)
    {
        view.clearSelection();
        for (int r : rows)
            view.selectionModel()->select(view.model()->index(r, 0), QItemSelectionModel::Select);
    }
    // Press on the row, move by dx, release.
    static void dragRow(QAbstractItemView& view, int row, int dx)
    {
        const QPoint p = centre(view, row);
        sendMouse(view, QEvent::MouseButtonPress, Qt::LeftButton, p);
        sendMouse(view, QEvent::MouseMove, Qt::LeftButton, p + QPoint(dx, 0));
        sendMouse(view, QEvent::MouseButtonRelease, Qt::LeftButton, p + QPoint(dx, 0));
    }

    // Widgets need the application first.
    bool applicationReady = (qv::test::ensureGuiApplication(), true);
    Snapshots files {{{80, 60}, {80, 60}, {80, 60}, {80, 60}}};
    QWidget window; // destroyed after the views it lays out
    // Declared before the views, hence destroyed after them: a view never outlives its model.
    qv::FreezeListModel availableModel, selectedModel;
    DeliveringView<qv::FreezeListView> available;
    DeliveringView<qv::SelectedFreezeListView> selected;
};

TEST_F(SnapshotDrags, SelectedRowsTravelInSelectionOrderAndBack)
{
    select(available, {2, 0});
    dragRow(available, 0, 5);
    EXPECT_TRUE(available.payloads.empty()) << "5 pixels start no drag";
    // Selected afresh, as the press and release of the attempt that was too short may have changed
    // the selection.
    select(available, {2, 0});
    dragRow(available, 0, 6);
    ASSERT_EQ(available.payloads.size(), 1u);
    // The drag was started on row 0, yet snapshot 2 comes first: selection order counts, not row
    // order or the row pressed.
    EXPECT_EQ(available.payloads[0], (QStringList {files.paths[2], files.paths[0]}));
    EXPECT_EQ(pathsOf(selectedModel), (QStringList {files.paths[2], files.paths[0]}));
    EXPECT_EQ(pathsOf(availableModel), files.paths);

    // Dropped on itself, the selection keeps its snapshots.
    selected.target = &selected;
    // The dragged snapshot is already in the list, so the drop adds nothing; removing the source
    // rows afterwards would lose it.
    select(selected, {0});
    dragRow(selected, 0, 8);
    EXPECT_EQ(pathsOf(selectedModel), (QStringList {files.paths[2], files.paths[0]}));

    // Dragged back to the available list, they leave the selection only.
    selected.target = &available;
    select(selected, {1});
    dragRow(selected, 1, 8);
    EXPECT_EQ(selected.payloads.back(), QStringList {files.paths[0]});
    EXPECT_EQ(pathsOf(selectedModel), QStringList {files.paths[2]});
    EXPECT_EQ(pathsOf(availableModel), files.paths);
}

TEST_F(SnapshotDrags, ClickOnEmptySpaceClearsTheSelection)
{
    const QPoint empty(available.viewport()->width() - 3, available.viewport()->height() - 3);
    ASSERT_FALSE(available.indexAt(empty).isValid());
    // A release 4 pixels away from the press still counts as a click.
    for (int dx : {0, 4}) {
        select(available, {1, 3});
        sendMouse(available, QEvent::MouseButtonPress, Qt::LeftButton, empty);
        // The press may clear the selection by itself, so it is restored here; an empty selection
        // at the end is then the work of the release.
        select(available, {1, 3});
        sendMouse(available, QEvent::MouseButtonRelease, Qt::LeftButton, empty - QPoint(dx, 0));
        EXPECT_TRUE(available.selectionModel()->selectedRows().isEmpty()) << dx;
    }
}

TEST_F(SnapshotDrags, MenuDeletesTheItemUnderTheCursorAndTheSelection)
{
    for (const QString& p : files.paths)
        selectedModel.addFile(p);
    QApplication::processEvents();
    auto choose = [this](int action) {
        // Must be queued before the right click: the menu runs its own event loop inside the mouse
        // event, and the timer fires there while the menu is open.
        QTimer::singleShot(0, [this, action] {
            QMenu* menu = selected.findChild<QMenu*>();
            ASSERT_TRUE(menu);
            ASSERT_EQ(menu->actions().size(), 2);
            EXPECT_EQ(menu->actions().at(0)->text(), QStringLiteral("Delete"));
            EXPECT_EQ(menu->actions().at(1)->text(), QStringLiteral("Delete all"));
            if (action < 0) {
                menu->close();
                return;
            }
            menu->setActiveAction(menu->actions().at(action));
            QTest::keyClick(menu, Qt::Key_Return);
        });
    };

    select(selected, {1, 3});
    choose(-1);
    sendMouse(selected, QEvent::MouseButtonPress, Qt::RightButton, centre(selected, 2));
    sendMouse(selected, QEvent::MouseButtonRelease, Qt::RightButton, centre(selected, 2));
    EXPECT_EQ(pathsOf(selectedModel), files.paths);

    // The selection of rows 1 and 3 has to survive the dismissed menu. With row 2 under the
    // cursor, Delete then removes 1, 2 and 3 and leaves row 0.
    choose(0);
    sendMouse(selected, QEvent::MouseButtonPress, Qt::RightButton, centre(selected, 2));
    sendMouse(selected, QEvent::MouseButtonRelease, Qt::RightButton, centre(selected, 2));
    EXPECT_EQ(pathsOf(selectedModel), QStringList {files.paths[0]});

    // A second row, so that "Delete all" is seen to remove more than the item under the cursor.
    selectedModel.addFile(files.paths[3]);
    QApplication::processEvents();
    choose(1);
    sendMouse(selected, QEvent::MouseButtonPress, Qt::RightButton, centre(selected, 0));
    sendMouse(selected, QEvent::MouseButtonRelease, Qt::RightButton, centre(selected, 0));
    EXPECT_EQ(selectedModel.rowCount(), 0);
}

} // namespace
