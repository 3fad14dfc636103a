/*
 * Sends drag events to the browser's list, and in one test to the concatenation window's, then
 * checks the questions asked, the drop action reported and the files on disk. The fixture builds a
 * small folder tree in a temporary directory and shows a live browser on it. A test takes mime
 * data from the browser's own selection or builds it as another program would, scripts the answers
 * to the dialogs, and passes both through deliver(). Answers and probes have to be set up before
 * deliver(), because the drop's questions and copies run inside that call. Tests that change the
 * folder shown check that its listing has ended before they look for a row.
 */
#include <libfilenav/wbrowser.h>

#include "browsertest.h"

#include <libbasics/qvpalette.h>
#include <libcontrols/runningwork.h>
#include <libdropzone/qvuridrag.h>
#include <libdropzone/wfileicondrag.h>
#include <libmediaout/wfileconcatenation.h>

#include <filesizelimit.h>
#include <fulldisk.h>
#include <probeframe.h>
#include <progressprobe.h>
#include <qstringprint.h>
#include <scripteddialogs.h>
#include <testenv.h>
#include <testmovie.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QProgressDialog>
#include <QTreeWidget>
#include <QUrl>
#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace browserdragdrop {

using qv::test::ScriptedDialogs;
using qv::test::TempDir;

// Replaces any content the file had, which the loops below use to put a moved file back. The
// folder must exist already. A failed ASSERT leaves only this helper: the calling test records the
// failure and runs on.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(content);
}

// Found by object name, so a renamed list gives null here, and the callers use the pointer without
// a check.
QTreeWidget* listOf(qv::WBrowser& browser) { return browser.findChild<QTreeWidget*>(QStringLiteral("browserList")); }

// Folders are listed with a final slash, so the row is "b/", not "b". Null when no row or more
// than one has the name, so a doubled entry fails a test as a lost one does.
QTreeWidgetItem* itemNamed(qv::WBrowser& browser, const QString& name)
{
    const auto found = listOf(browser)->findItems(name, Qt::MatchExactly);
    return found.size() == 1 ? found.first() : nullptr;
}

// What setCurrentItem() does to the selection depends on the list's selection mode, so the row is
// also selected outright. When the row is not found, the earlier selection stays, since the ASSERT
// returns from this helper alone.
void select(qv::WBrowser& browser, const QString& name)
{
    QTreeWidgetItem* item = itemNamed(browser, name);
    ASSERT_TRUE(item) << name.toStdString();
    listOf(browser)->setCurrentItem(item);
    item->setSelected(true);
}

// The centre of a row, or a point of the list below every row.
QPoint pointOf(qv::WBrowser& browser, const QString& row)
{
    // Both results are in the viewport's coordinates, as deliver() needs when its target is the
    // viewport. With a viewport 400 high the background point is (10, 396): it lies below the rows
    // only while the list is short enough not to reach the bottom.
    QTreeWidget* list = listOf(browser);
    if (row.isEmpty())
        return QPoint(10, list->viewport()->height() - 4);
    QTreeWidgetItem* item = itemNamed(browser, row);
    EXPECT_TRUE(item) << row.toStdString();
    return item ? list->visualItemRect(item).center() : QPoint();
}

// The defaults are what a drag refused at enter or move gives back: not accepted, no action.
struct Delivered
{
    bool accepted = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

// What a drag does to a widget: enter, move, drop at one point; then the event loop runs what
// the drop queued.
Delivered deliver(QWidget* target, const QMimeData* data, const QPoint& at, Qt::KeyboardModifiers modifiers,
                  Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction)
{
    Delivered out;
    // The three events are built and sent by hand, so no real mouse or drag loop is needed;
    // sendEvent() returns once the target has handled the event.
    QDragEnterEvent enter(at, offered, data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(target, &enter);
    // As in a real drag, a widget that refuses the enter sees no move, and one that refuses the
    // move sees no drop.
    if (!enter.isAccepted())
        return out;
    QDragMoveEvent move(at, offered, data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(target, &move);
    if (!move.isAccepted())
        return out;
    QDropEvent drop(at, offered, data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(target, &drop);
    out.accepted = drop.isAccepted();
    // The action the target settled on, which is what the source of a real drag would be told.
    out.action = drop.dropAction();
    // Several passes, so that a step queued by another queued step gets its turn too. The number
    // is fixed, so a steady flow of events cannot hold the test here by repeating.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    return out;
}

// Each test gets a fresh fixture, so files moved or left by one test do not reach the next. The
// tree is a/inner/deep.zrv, an empty b and x.zrv: b serves as a target and a, having a sub-folder,
// as a source that can be dropped into itself.
class BrowserDragDrop : public ::testing::Test
{
protected:
    // The browser is a member and a widget, which cannot be constructed before the application
    // exists. This runs ahead of the first fixture object; SetUp() alone would come after the
    // member's construction.
    static void SetUpTestSuite() { qv::test::ensureGuiApplication(); }
    void SetUp() override
    {
        qv::test::ensureGuiApplication();
        // Links in the temporary path are resolved once here, because the tests compare paths as
        // strings with those the browser gives back.
        root = QDir(tmp.path()).canonicalPath();
        // The folders come first: opening a file for writing does not create the folder it lies
        // in.
        QDir(root).mkpath(QStringLiteral("a/inner"));
        QDir(root).mkpath(QStringLiteral("b"));
        writeFile(root + QStringLiteral("/a/inner/deep.zrv"), "deep");
        writeFile(root + QStringLiteral("/x.zrv"), "movie x");
        browser.createMenuBar();
        browser.initAction();
        browser.setRoot(root);
        browser.openDirectory(root);
        // A fatal failure in SetUp() keeps the test's body from running on a list that is not
        // filled.
        ASSERT_TRUE(qv::test::listed(browser));
        // The rows need a laid-out viewport before pointOf() can ask for their places, hence the
        // size, the show and a pass of the event loop.
        browser.resize(640, 480);
        browser.show();
        QApplication::processEvents();
    }
    void TearDown() override { browser.close(); }

    // The drag the list starts for one of its entries.
    std::unique_ptr<QMimeData> dragOf(const QString& name)
    {
        // The caller owns the data, as no QDrag is there to take it. It is null when the selection
        // has nothing to drag, so the tests check it before use. It is held apart from the list,
        // and the tests go on using it after the browser has moved to another folder.
        select(browser, name);
        return std::unique_ptr<QMimeData>(browser.selectionDrag());
    }
    QWidget* viewport() { return listOf(browser)->viewport(); }

    // Members are destroyed in reverse order: the browser goes before the temporary folder it
    // shows.
    TempDir tmp;
    QString root;
    qv::WBrowser browser;
};

// The same selection has to be readable from our own URI list, from the icon list and from the
// standard URI list that other programs understand, so each is decoded and compared, not only
// looked for by its format.
TEST_F(BrowserDragDrop, ADragCarriesTheSelectionInThreeLists)
{
    const std::unique_ptr<QMimeData> drag = dragOf(QStringLiteral("x.zrv"));
    ASSERT_TRUE(drag);
    EXPECT_TRUE(drag->hasFormat("text/zrv-uri-list"));
    EXPECT_TRUE(drag->hasFormat("application/x-qiconlist"));
    EXPECT_TRUE(drag->hasFormat("text/uri-list"));
    QStringList files;
    ASSERT_TRUE(qv::QvUriDrag::decodeLocalFiles(drag.get(), files));
    EXPECT_EQ(files, QStringList {root + QStringLiteral("/x.zrv")});
    EXPECT_EQ(drag->urls(), QList<QUrl> {QUrl::fromLocalFile(root + QStringLiteral("/x.zrv"))});
    QList<qv::WFileIconDrag::Item> items;
    ASSERT_TRUE(qv::WFileIconDrag::decodeItems(drag.get(), items));
    // Stops the test before items[0] is read from an empty list.
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].text, QStringLiteral("x.zrv"));

    // The way up is no entry to drag.
    browser.openDirectory(root + QStringLiteral("/a"));
    ASSERT_TRUE(qv::test::listed(browser));
    select(browser, QStringLiteral("../"));
    EXPECT_EQ(browser.selectionDrag(), nullptr);
}

// Our own drag moves unless Ctrl is held. A folder's row is the target itself, the background and
// a movie's row stand for the folder shown, and "../" for its parent: with a/inner shown, a drop
// on "../" puts the file at a/x.zrv.
TEST_F(BrowserDragDrop, ADropMovesOrWithCtrlCopiesIntoTheFolderUnderIt)
{
    struct Case
    {
        const char* what;
        QString shown; // folder listed when the drop arrives
        QString row;   // row dropped on; empty: the list's background
        bool ctrl;
        QString arrives; // where x.zrv is afterwards
        bool stays;      // x.zrv still in the root
        // Title of the confirmation box, compared to the letter: the copy's title has a space
        // before its exclamation mark and the move's has none.
        const char* question;
    };
    const Case cases[] = {
        {"on a folder", root, QStringLiteral("b/"), false, QStringLiteral("b/x.zrv"), false, "Move confirmation!"},
        {"on a folder, Ctrl", root, QStringLiteral("b/"), true, QStringLiteral("b/x.zrv"), true, "Copy confirmation !"},
        {"on the background", root + QStringLiteral("/b"), QString(), false, QStringLiteral("b/x.zrv"), false,
         "Move confirmation!"},
        {"on a movie's row", root + QStringLiteral("/a/inner"), QStringLiteral("deep.zrv"), true,
         QStringLiteral("a/inner/x.zrv"), true, "Copy confirmation !"},
        {"on the way up", root + QStringLiteral("/a/inner"), QStringLiteral("../"), false, QStringLiteral("a/x.zrv"),
         false, "Move confirmation!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one tree. A copy left by an earlier case would turn the drop into a
        // replacement, which asks a second question and breaks the count of one box below.
        // Removing a file that is not there does no harm.
        QFile::remove(root + QStringLiteral("/b/x.zrv"));
        QFile::remove(root + QStringLiteral("/a/x.zrv"));
        QFile::remove(root + QStringLiteral("/a/inner/x.zrv"));
        // A move takes x.zrv out of the root, so it is written again, before the folder is listed,
        // for its row to be there to drag.
        writeFile(root + QStringLiteral("/x.zrv"), "movie x");
        browser.openDirectory(root);
        ASSERT_TRUE(qv::test::listed(browser));
        // Taken while the root is listed, then kept while the browser goes to the case's folder:
        // the drag has to stand for the file in the root whatever is shown when it lands.
        const std::unique_ptr<QMimeData> drag = dragOf(QStringLiteral("x.zrv"));
        ASSERT_TRUE(drag);
        browser.openDirectory(c.shown);
        ASSERT_TRUE(qv::test::listed(browser));

        // New for each case, so that the boxes counted are those of this drop. The answer is
        // queued first because the question is put while deliver() runs.
        ScriptedDialogs dialogs;
        dialogs.answerBox(QMessageBox::Yes);
        const Delivered d =
            deliver(viewport(), drag.get(), pointOf(browser, c.row), c.ctrl ? Qt::ControlModifier : Qt::NoModifier);
        EXPECT_TRUE(d.accepted);
        EXPECT_EQ(d.action, c.ctrl ? Qt::CopyAction : Qt::MoveAction);
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].title, QString::fromLatin1(c.question));
        EXPECT_EQ(qv::test::fileBytes(root + QLatin1Char('/') + c.arrives), "movie x");
        // A move must not leave its source behind, and a copy must not take it.
        EXPECT_EQ(QFileInfo::exists(root + QStringLiteral("/x.zrv")), c.stays);
        // The drop does not lead the browser into the target folder.
        EXPECT_EQ(browser.currentDirectory(), c.shown);
    }
}

// The drop offers both copy and move and no key is held, as in the moves above; here the missing
// list of our own makes it a copy, so another program's files stay where they are.
TEST_F(BrowserDragDrop, DropsFromOtherProgramsCopy)
{
    // A file manager's list: standard URIs only, a folder's with its final slash.
    QMimeData outside;
    outside.setUrls(
        {QUrl::fromLocalFile(root + QStringLiteral("/x.zrv")), QUrl::fromLocalFile(root + QStringLiteral("/a/"))});
    // Guards the test itself: were the final slash lost in QUrl, the folder case would pass
    // without trying that form.
    ASSERT_TRUE(outside.urls()[1].toString().endsWith(QLatin1Char('/')));
    ScriptedDialogs dialogs;
    dialogs.answerBox(QMessageBox::Yes);
    const Delivered d = deliver(viewport(), &outside, pointOf(browser, QStringLiteral("b/")), Qt::NoModifier);
    EXPECT_TRUE(d.accepted);
    EXPECT_EQ(d.action, Qt::CopyAction);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Copy confirmation !"));
    EXPECT_TRUE(dialogs.boxes()[0].text.contains(QStringLiteral("x.zrv")));
    EXPECT_EQ(qv::test::fileBytes(root + QStringLiteral("/b/x.zrv")), "movie x");
    // The folder arrives as b/a with its content below it. The final slash does not mean "the
    // content of a", which would have given b/inner.
    EXPECT_EQ(qv::test::fileBytes(root + QStringLiteral("/b/a/inner/deep.zrv")), "deep");
    EXPECT_EQ(qv::test::fileBytes(root + QStringLiteral("/x.zrv")), "movie x");
    EXPECT_EQ(qv::test::fileBytes(root + QStringLiteral("/a/inner/deep.zrv")), "deep");

    // Nothing local, nothing taken.
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.org/x.zrv"))});
    EXPECT_FALSE(deliver(viewport(), &web, pointOf(browser, QStringLiteral("b/")), Qt::NoModifier).accepted);
    // A path as plain text is not a list of files, even though the file it names exists.
    QMimeData text;
    text.setText(root + QStringLiteral("/x.zrv"));
    EXPECT_FALSE(deliver(viewport(), &text, pointOf(browser, QStringLiteral("b/")), Qt::NoModifier).accepted);
}

// The menu's refusal is recorded first, as the reference, and the drops are then held against it.
// The drag is taken once and serves each case, since a refused drop leaves the folder in place.
TEST_F(BrowserDragDrop, AFolderDroppedOnItselfOrItsSubFolderIsRefusedAsByTheEditMenu)
{
    // The Edit menu's answer: cut a, paste into a/inner. The refusal comes before any question.
    QString menuMove;
    {
        ScriptedDialogs dialogs;
        select(browser, QStringLiteral("a/"));
        browser.cutAction()->trigger();
        browser.openDirectory(root + QStringLiteral("/a/inner"));
        ASSERT_TRUE(qv::test::listed(browser));
        dialogs.answerBox();
        browser.pasteAction()->trigger();
        ASSERT_TRUE(qv::test::listed(browser));
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        // Kept beyond this block to be compared as a whole with the message of the matching drop.
        menuMove = dialogs.boxes()[0].text;
        EXPECT_TRUE(menuMove.endsWith(QStringLiteral("Cannot move an object into itself!")));
    }
    browser.openDirectory(root);
    ASSERT_TRUE(qv::test::listed(browser));
    const std::unique_ptr<QMimeData> drag = dragOf(QStringLiteral("a/"));
    ASSERT_TRUE(drag);
    struct Case
    {
        const char* what;
        QString shown;
        QString row;
        bool ctrl;
        // Only the end of the message is compared for each case, as it tells a refused move from a
        // refused copy.
        const char* ending;
    };
    const Case cases[] = {
        {"onto itself", root, QStringLiteral("a/"), false, "Cannot move an object into itself!"},
        {"onto itself, Ctrl", root, QStringLiteral("a/"), true, "Cannot copy an object into itself!"},
        {"into its sub-folder", root + QStringLiteral("/a"), QStringLiteral("inner/"), false,
         "Cannot move an object into itself!"},
        {"into its sub-folder's background", root + QStringLiteral("/a/inner"), QString(), false,
         "Cannot move an object into itself!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        browser.openDirectory(c.shown);
        ASSERT_TRUE(qv::test::listed(browser));
        ScriptedDialogs dialogs;
        dialogs.answerBox();
        // What deliver() returns is not looked at: the one box and the untouched folder are the
        // test of a refusal.
        deliver(viewport(), drag.get(), pointOf(browser, c.row), c.ctrl ? Qt::ControlModifier : Qt::NoModifier);
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_TRUE(dialogs.boxes()[0].text.endsWith(QString::fromLatin1(c.ending)))
            << dialogs.boxes()[0].text.toStdString();
        // This drop has the same source and target as the menu's cut and paste, a into a/inner,
        // and is a move too, so here the whole message has to be the same, not just its end.
        if (!c.ctrl && c.row == QStringLiteral("inner/")) {
            EXPECT_EQ(dialogs.boxes()[0].text, menuMove);
        }
        // A copy of a begun inside itself would show here as a second entry beside inner.
        EXPECT_EQ(QDir(root + QStringLiteral("/a")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList {"inner"});
        EXPECT_EQ(qv::test::fileBytes(root + QStringLiteral("/a/inner/deep.zrv")), "deep");
    }
}

// Cancels each progress window as it opens, so that a copy which should have been refused
// stops at its first file. The copy's window itself, shown by the real service and cancelled
// by a click, is checked with the copies' own tests.
class CancellingDialogs : public ScriptedDialogs
{
public:
    // Stays 0 when the drop is refused before any copying starts.
    int progressWindows = 0;
    // Takes the place of the inherited handling: the window is counted and cancelled, and the base
    // class is not called.
    void showProgress(QProgressDialog& dialog) override
    {
        ++progressWindows;
        dialog.cancel();
    }
};

// The root dropped from a file manager, or named by a line of our own list, is refused with
// the Edit menu's message; a line that unescapes to nothing or holds a zero byte names no file
// and the drop is not taken. Writes are bounded in case the root is copied after all.
TEST_F(BrowserDragDrop, TheRootIsRefusedAndNamesThatAreNoPathAreNotTaken)
{
    // 1 << 20 is 1048576, far above the few bytes in each of the fixture's files.
    qv::test::FileSizeLimit bound(1 << 20);
    // Unescaped, the line is the path of a, a zero byte, then "junk". Read as a C string it would
    // end at the zero byte and name the folder a, which exists, so a reader that cuts there would
    // copy a folder nobody named.
    const QByteArray cutAtZero = QUrl::fromLocalFile(root + QStringLiteral("/a")).toEncoded() + "%00junk\r\n";
    struct Case
    {
        const char* what;
        // Which list the line comes in decides the default: without Ctrl the standard list is
        // copied and our own is moved, as the titles of the first and third cases show.
        const char* format;
        QByteArray payload;
        bool ctrl;
        const char* title; // of the one box; null: the drop is not taken
        // Null together with the title, when no box is expected.
        const char* ending;
    };
    // A lone dot in our own list is expected to be refused like the root: the check below wants
    // "/" as its source directory too.
    const Case cases[] = {
        {"a file manager's root", "text/uri-list", "file:///\r\n", false, "Copy failed",
         "Cannot copy an object into itself!"},
        {"the root, Ctrl", "text/zrv-uri-list", "file:///\r\n", true, "Copy failed",
         "Cannot copy an object into itself!"},
        {"the root", "text/zrv-uri-list", "file:///\r\n", false, "Move failed", "Cannot move an object into itself!"},
        {"a dot, Ctrl", "text/zrv-uri-list", ".\r\n", true, "Copy failed", "Cannot copy an object into itself!"},
        {"a percent sign, Ctrl", "text/zrv-uri-list", "%\r\n", true, nullptr, nullptr},
        {"two percent signs, Ctrl", "text/zrv-uri-list", "%%\r\n", true, nullptr, nullptr},
        {"the root before a zero byte, Ctrl", "text/zrv-uri-list", "file:///%00\r\n", true, nullptr, nullptr},
        {"a folder before a zero byte, Ctrl", "text/zrv-uri-list", cutAtZero, true, nullptr, nullptr},
        {"a file manager's folder before a zero byte", "text/uri-list", cutAtZero, false, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QMimeData data;
        // Set as raw bytes, since setUrls() would encode the lines itself and the malformed ones
        // could not be written as they stand.
        data.setData(QString::fromLatin1(c.format), c.payload);
        CancellingDialogs dialogs;
        // An answer is queued only where a box is expected; in the other cases no dialog may open
        // at all.
        if (c.title)
            dialogs.answerBox();
        const Delivered d = deliver(viewport(), &data, pointOf(browser, QStringLiteral("b/")),
                                    c.ctrl ? Qt::ControlModifier : Qt::NoModifier);
        EXPECT_EQ(d.accepted, c.title != nullptr);
        if (c.title) {
            ASSERT_EQ(dialogs.boxes().size(), 1u);
            EXPECT_EQ(dialogs.boxes()[0].title, QString::fromLatin1(c.title));
            EXPECT_TRUE(dialogs.boxes()[0].text.startsWith(QStringLiteral("Source directory: \n/ \n")))
                << dialogs.boxes()[0].text.toStdString();
            EXPECT_TRUE(dialogs.boxes()[0].text.endsWith(QString::fromLatin1(c.ending)));
        } else {
            EXPECT_TRUE(dialogs.shown().empty());
        }
        EXPECT_EQ(dialogs.progressWindows, 0);
        // Nothing may arrive in b in any case, which is also why the loop needs no cleaning
        // between cases.
        EXPECT_TRUE(QDir(root + QStringLiteral("/b")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        EXPECT_EQ(qv::test::fileBytes(root + QStringLiteral("/a/inner/deep.zrv")), "deep");
        EXPECT_EQ(qv::test::fileBytes(root + QStringLiteral("/x.zrv")), "movie x");
    }
}

// A file manager's drop of "link/..": the folder above the link's target, as the file system
// reads it, not the folder that holds the link (here the folder shown, which would be refused).
TEST_F(BrowserDragDrop, ALinkFollowedByDotDotIsDroppedAsTheFolderAboveItsTarget)
{
    // The link leads to a/inner, so "to-inner/.." is a. Shortening the text alone would give the
    // root, which holds the target b.
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/a/inner"), root + QStringLiteral("/to-inner")));
    qv::test::FileSizeLimit bound(1 << 20);
    QMimeData outside;
    // The line is written by hand so that its dots reach the browser as they are.
    outside.setData(QStringLiteral("text/uri-list"), "file://" + QFile::encodeName(root) + "/to-inner/..\r\n");
    ScriptedDialogs dialogs;
    dialogs.answerBox(QMessageBox::Yes);
    const Delivered d = deliver(viewport(), &outside, pointOf(browser, QStringLiteral("b/")), Qt::NoModifier);
    EXPECT_TRUE(d.accepted);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Copy confirmation !"));
    // The copy is named after the folder reached, a, and not after the link or the dots.
    EXPECT_EQ(QDir(root + QStringLiteral("/b")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList {"a"});
    EXPECT_EQ(qv::test::fileBytes(root + QStringLiteral("/b/a/inner/deep.zrv")), "deep");
    EXPECT_EQ(qv::test::fileBytes(root + QStringLiteral("/a/inner/deep.zrv")), "deep");
}

// Goes both ways: a movie from the browser's list into the window, then the window's entry back to
// a folder in the browser.
TEST_F(BrowserDragDrop, TheConcatenationWindowTakesMoviesDraggedFromTheList)
{
    qv::QvPalette palette;
    palette.initDefault();
    // In a URI an unescaped "?" starts the query and "#" the fragment, so a name not escaped on
    // the way would be cut after "scan ".
    const QString movie = root + QStringLiteral("/scan ?1;#.zrv");
    // One frame of 8 by 6 pixels, hence the 48 values.
    qv::test::TestMovie(8, 6)
        .pixType(QV_USHORT)
        .palette(palette)
        .frame(std::vector<std::uint16_t>(48, 300))
        .write(movie);
    // The movie was written after SetUp() listed the folder, so it has no row to drag until the
    // list is read again.
    browser.refresh();
    ASSERT_TRUE(qv::test::listed(browser));
    qv::WFileConcatenation* window = browser.openConcatenation();
    ASSERT_TRUE(window);
    ASSERT_EQ(window->fileListModel()->rowCount(), 0);
    const std::unique_ptr<QMimeData> drag = dragOf(QStringLiteral("scan ?1;#.zrv"));
    ASSERT_TRUE(drag);
    const Delivered d = deliver(window->fileListView->viewport(), drag.get(), QPoint(10, 10), Qt::NoModifier);
    EXPECT_TRUE(d.accepted);
    // The window keeps the folder once and the movies as names within it, so both parts are
    // checked.
    EXPECT_EQ(window->fileListModel()->basedir(), root);
    EXPECT_EQ(window->fileListModel()->stringList(), (QStringList {"scan ?1;#.zrv"}));
    // No Ctrl was held, yet the movie stays: dropping it in this window adds it to a list and
    // moves no file.
    EXPECT_TRUE(QFileInfo::exists(movie));

    // What the window's list drags out (a copy only) is copied by the browser.
    std::unique_ptr<QMimeData> back(window->fileListModel()->mimeData({window->fileListModel()->index(0, 0)}));
    ScriptedDialogs dialogs;
    dialogs.answerBox(QMessageBox::Yes);
    // Only a copy is offered, so the browser has to copy without Ctrl, where its own drag would
    // have moved the movie.
    const Delivered home =
        deliver(viewport(), back.get(), pointOf(browser, QStringLiteral("b/")), Qt::NoModifier, Qt::CopyAction);
    EXPECT_EQ(home.action, Qt::CopyAction);
    EXPECT_TRUE(QFileInfo::exists(movie));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/b/scan ?1;#.zrv")));
    window->close();
}

// A user at the screen copies movies by a drop and clicks Cancel in the copy's progress window,
// at once or once a movie has arrived whole. The copy stops, leaves only whole movies (and the
// folders it made), keeps its sources, and the list shows the folder shown as it is on disk.
TEST_F(BrowserDragDrop, CancelInTheProgressWindowOfACopyByDropLeavesOnlyWholeMovies)
{
    // Movies of several 64 KiB chunks each, as an acquisition folder holds them.
    const QString acquisitions = root + QStringLiteral("/acquisitions");
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("acquisitions")));
    // Ordered by name, as entryList() sorts by default, so the lists of names taken from the two
    // can be compared directly below.
    std::map<QString, QByteArray> movies;
    QList<QUrl> urls;
    for (unsigned m = 0; m < 6; ++m) {
        qv::test::TestMovie movie(160, 120);
        movie.pixType(QV_SHORT);
        // 100 * m + f differs for each frame, for instance 203 for frame 3 of movie 2, so the
        // frames are not all made from the same arguments.
        for (unsigned f = 0; f < 8; ++f)
            movie.frame(qv::test::probeFrame(160, 120, 100 * m + f, 5.5, 0.55));
        const QString path = movie.write(acquisitions + QStringLiteral("/run%1.zrv").arg(m));
        movies[QFileInfo(path).fileName()] = qv::test::fileBytes(path);
        // 8 frames of 160 by 120 two-byte pixels hold 307200 bytes, above the 262140 asked for
        // here. A movie of a single chunk could not be caught half copied.
        ASSERT_GT(movies[QFileInfo(path).fileName()].size(), 4 * 65535);
        urls << QUrl::fromLocalFile(path);
    }
    browser.openDirectory(root);
    ASSERT_TRUE(qv::test::listed(browser));
    const std::unique_ptr<QMimeData> ownFolder = dragOf(QStringLiteral("acquisitions/"));
    ASSERT_TRUE(ownFolder);
    QMimeData fileManager;
    fileManager.setUrls(urls);

    const QString b = root + QStringLiteral("/b");
    struct Case
    {
        const char* what;
        // Not owned: the two sets of data above live until the test ends.
        const QMimeData* drag;
        QString shown;
        QString row; // empty: the list's background
        QString arrives;
        bool afterAWholeMovie; // else Cancel is clicked as soon as the window shows
    };
    const Case cases[] = {
        {"our folder with Ctrl on a folder's row, cancelled at once", ownFolder.get(), root, QStringLiteral("b/"),
         b + QStringLiteral("/acquisitions"), false},
        {"a file manager's movies on the folder shown, cancelled after a whole movie", &fileManager, b, QString(), b,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied before the folder is opened, because the second case shows b itself and must not
        // find the first case's folder there.
        ASSERT_TRUE(QDir(b).removeRecursively() && QDir(root).mkdir(QStringLiteral("b")));
        browser.openDirectory(c.shown);
        ASSERT_TRUE(qv::test::listed(browser));
        // A movie counts as whole once its size is right; one not there yet has size 0 and does
        // not count. The content is compared only at the end, as this runs again and again during
        // the copy.
        const auto wholeMovies = [&] {
            QStringList whole;
            for (const auto& movie : movies)
                if (QFileInfo(c.arrives + QLatin1Char('/') + movie.first).size() == movie.second.size())
                    whole << movie.first;
            return whole;
        };

        ScriptedDialogs service; // answers the question; progress goes to the service itself
        service.answerBox(QMessageBox::Yes);
        // Set up before the drop, because the copy and its window come and go inside deliver().
        qv::test::ProgressProbe user;
        if (c.afterAWholeMovie)
            user.clickWhen([&] { return !wholeMovies().isEmpty(); });
        const Delivered d = deliver(viewport(), c.drag, pointOf(browser, c.row), Qt::ControlModifier);
        user.stop();
        // Cancel ends the copying, not the drop: it still counts as taken, with the copy action.
        EXPECT_TRUE(d.accepted);
        EXPECT_EQ(d.action, Qt::CopyAction);
        ASSERT_TRUE(user.seen()) << user.describe();
        EXPECT_LE(user.msToSeen(), 1000) << user.describe();
        EXPECT_TRUE(user.label().startsWith(QStringLiteral("Copying"))) << user.describe();
        EXPECT_GE(user.labelInk(), 20) << user.describe();
        EXPECT_TRUE(user.cancelClicked()) << user.describe();
        ASSERT_EQ(service.boxes().size(), 1u);
        EXPECT_EQ(service.boxes()[0].title, QStringLiteral("Copy confirmation !"));
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_FALSE(qobject_cast<QProgressDialog*>(w)) << "a progress window outlived its copy";

        // Only whole copies, and the copy stopped where the click came.
        QStringList left = QDir(b).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        // The first case makes a folder of its own in b, so b may hold only that and the movies
        // are looked for inside it; in the second they lie in b directly. Hidden and system
        // entries are listed as well, so that a working file left behind is seen.
        if (c.arrives != b) {
            EXPECT_EQ(left, QStringList {QFileInfo(c.arrives).fileName()});
            left = QDir(c.arrives).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        }
        const QStringList whole = wholeMovies();
        // A half-written movie or a leftover under another name would be in the first list and not
        // in the second.
        EXPECT_EQ(left, whole);
        for (const QString& name : whole)
            EXPECT_EQ(qv::test::fileBytes(c.arrives + QLatin1Char('/') + name), movies[name]) << name.toStdString();
        // Cancelled after a whole movie, between one and five of the six may be there; cancelled
        // at once, none.
        if (c.afterAWholeMovie) {
            EXPECT_FALSE(whole.isEmpty());
            EXPECT_LT(whole.size(), int(movies.size())) << "the copy went on after Cancel";
        } else {
            EXPECT_TRUE(whole.isEmpty()) << "the copy went on after Cancel";
        }
        for (const auto& movie : movies)
            EXPECT_EQ(qv::test::fileBytes(acquisitions + QLatin1Char('/') + movie.first), movie.second)
                << movie.first.toStdString();

        // The list, read again after the drop, shows the folder shown as it is now.
        ASSERT_TRUE(qv::test::listed(browser));
        EXPECT_EQ(browser.currentDirectory(), c.shown);
        QStringList onDisk;
        // The expected names are built the way the list shows them: folders with a final slash,
        // and of the files only the movies.
        for (const QString& folder : QDir(c.shown).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            onDisk << folder + QLatin1Char('/');
        onDisk << QDir(c.shown).entryList({QStringLiteral("*.zrv")}, QDir::Files);
        QStringList listedNames = browser.entries();
        // The way up is left out on the disk's side by NoDotAndDotDot, so it goes here too. Both
        // lists are then sorted, as only the names matter, not the order shown.
        listedNames.removeAll(QStringLiteral("../"));
        onDisk.sort();
        listedNames.sort();
        EXPECT_EQ(listedNames, onDisk);
    }
}

// A movie moved onto a movie of the same name on another file system (a memory card), by Edit >
// Cut and Paste and by a drag onto the card's row, both questions answered Yes: the move shows
// its progress window, is one work of the browser's window while it runs, and a click on
// Cancel keeps the old movie and the source byte for byte; done again unhindered, the movie
// arrives whole and only then leaves its folder.
TEST_F(BrowserDragDrop, AMovieMovedOntoAnotherFileSystemCanBeCancelledAndArrivesWhole)
{
    const QString card = root + QStringLiteral("/card");
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("card")));
    // The mount point has to exist first. A rename cannot cross file systems, so the move has to
    // copy the data, which gives it a length that can be cancelled. 32 MiB leaves room for the old
    // movie and the new one side by side.
    qv::test::FullDisk tmpfs(card, "size=32m");
    if (!tmpfs.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here (needs root): no other file system for the card";
    const QString source = root + QStringLiteral("/big.zrv");
    const QString old = card + QStringLiteral("/big.zrv");
    // 6 << 20 is 6291456 bytes.
    QByteArray movie(6 << 20, '\0');
    // The first term alone repeats every 256 bytes, so blocks of 65536 would be alike and a
    // swapped or repeated one would go unseen. The second shifts the pattern as it goes: byte 0 is
    // 0 and byte 65536, which the first term would make 0 as well, is 1.
    for (int i = 0; i < movie.size(); ++i)
        movie[i] = char((i * 37 + i / 65535) & 0xff);
    // Differs from the new movie in both size and content, so a mixture of the two cannot pass for
    // either.
    const QByteArray oldMovie(200000, 'o');

    const struct
    {
        const char* what;
        bool drag;
    } cases[] = {{"Edit > Cut, Edit > Paste", false}, {"a drag onto the card's row", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written for each way of moving, since the finished move before it took the source away
        // and replaced the old movie.
        writeFile(source, movie);
        writeFile(old, oldMovie);
        // The cancelled run has to come first: it must leave both files as they were, and the
        // second run starts from them without writing them again.
        for (const bool cancel : {true, false}) {
            SCOPED_TRACE(cancel ? "cancelled" : "done");
            browser.openDirectory(root);
            ASSERT_TRUE(qv::test::listed(browser));
            ScriptedDialogs service; // answers both questions; progress goes to the service itself
            // Two answers: one for the move, one for replacing the movie of the same name.
            service.answerBox(QMessageBox::Yes);
            service.answerBox(QMessageBox::Yes);
            QStringList whileRunning;
            std::unique_ptr<qv::test::ProgressProbe> user;
            if (cancel) {
                user = std::make_unique<qv::test::ProgressProbe>();
                // Clicks at the first chance, but first notes what the browser's window has
                // running, which can only be seen while the move is under way. The list filled
                // here is declared before the probe and so outlives it.
                user->clickWhen([&] {
                    whileRunning = qv::RunningWork::runningIn(&browser);
                    return true;
                });
            }
            if (c.drag) {
                const std::unique_ptr<QMimeData> drag = dragOf(QStringLiteral("big.zrv"));
                const Delivered d =
                    deliver(viewport(), drag.get(), pointOf(browser, QStringLiteral("card/")), Qt::NoModifier);
                EXPECT_TRUE(d.accepted);
                EXPECT_EQ(d.action, Qt::MoveAction);
            } else {
                // Cut takes the selection of the folder shown and paste puts it into the folder
                // shown then, so the browser has to change folders between the two.
                select(browser, QStringLiteral("big.zrv"));
                browser.cutAction()->trigger();
                browser.openDirectory(card);
                ASSERT_TRUE(qv::test::listed(browser));
                browser.pasteAction()->trigger();
            }
            ASSERT_TRUE(qv::test::listed(browser));
            EXPECT_EQ(service.boxes().size(), 2u);
            // The work has to be signed off after a cancelled move as after a finished one.
            EXPECT_TRUE(qv::RunningWork::running().isEmpty());
            const QStringList onCard =
                QDir(card).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            // One entry after either run: neither a working file nor a second movie stays on the
            // card.
            EXPECT_EQ(onCard, QStringList {QStringLiteral("big.zrv")});
            if (cancel) {
                user->stop();
                ASSERT_TRUE(user->seen()) << user->describe();
                EXPECT_TRUE(user->label().startsWith(QStringLiteral("Moving"))) << user->describe();
                EXPECT_TRUE(user->cancelClicked()) << user->describe();
                EXPECT_EQ(whileRunning.size(), 1) << whileRunning.join(' ').toStdString();
                EXPECT_EQ(qv::test::fileBytes(old), oldMovie);
                EXPECT_EQ(qv::test::fileBytes(source), movie);
            } else {
                // The source may go only once its data are on the card, so the two are checked
                // together.
                EXPECT_EQ(qv::test::fileBytes(old), movie);
                EXPECT_FALSE(QFileInfo::exists(source));
                // After the paste the browser shows the card, so the root is opened again to see
                // that the moved movie has left its list.
                browser.openDirectory(root);
                ASSERT_TRUE(qv::test::listed(browser));
                EXPECT_FALSE(browser.entries().contains(QStringLiteral("big.zrv")));
            }
        }
    }
}

} // namespace browserdragdrop
