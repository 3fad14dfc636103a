#include <libfilenav/wbrowser.h>

#include <libaddonapi/plugdatastorage.h>
#include <libbasics/dirchecker.h>
#include <libcontrols/dialogservice.h>
#include <libcontrols/programend.h>
#include <libdropzone/filemanip.h>
#include <libdropzone/qvuridrag.h>
#include <libdropzone/wfileicondrag.h>
#include <libfilenav/moviethumbnails.h>
#include <libjournal/logger.h>
#include <libmediaout/wfileconcatenation.h>
#include <libplayback/movieplayer.h>
#include <libsettings/env.h>
#include <libtilemergeui/wmosaicingbetweenwizard.h>

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileOpenEvent>
#include <QFileSystemWatcher>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeySequence>
#include <QMenuBar>
#include <QMutex>
#include <QRunnable>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <numeric>
#include <vector>

namespace qv {

namespace {

Logger* logger() { return Logger::logger("filenav.wbrowser"); }

const QString kMovieSuffix = QStringLiteral("zrv");
const int kPathRole = Qt::UserRole;
const int kIsDirRole = Qt::UserRole + 1;
// The "../" row, which navigates and is never an entry of the folder.
const int kIsUpRole = Qt::UserRole + 2;
const QSize kIconSize(48, 48);
const QString kZrvUriList = QStringLiteral("text/zrv-uri-list");
const QString kIconList = QStringLiteral("application/x-qiconlist");
// A change on disk is listed once nothing more changed for this long, but never later than
// kLongestWaitMs after the first change.
const int kQuietMs = 300;
const int kLongestWaitMs = 1000;
// A movie modified less than this long ago may still be being written.
const qint64 kSettleMs = 1500;
// Without a watch on the folder shown, it is listed again this often.
const int kPollMs = 3000;
// The program's end waits this long for the readings left.
const int kReadingsEndMs = 1000;

// The path as the kernel resolves it, as far as it exists.
QString resolved(const QString& path) { return DirChecker::physicalPath(path); }

// The name a movie renamed to `typed` bears: the movie's suffix is kept unless typed, as a
// joined movie saved under a bare name gets it. A dot alone is no suffix ("scan.2023-04-12"),
// and a movie under another suffix would leave the list and stay what it is.
QString movieName(const QString& typed, const QFileInfo& movie)
{
    const QString suffix = QLatin1Char('.') + movie.suffix();
    return typed.endsWith(suffix, Qt::CaseInsensitive) ? typed : typed + suffix;
}

// Since the epoch; 0 for a file that could not be looked at.
qint64 modifiedMs(const MovieThumbnails::Version& version)
{
    return version.mtimeNs < 0 ? 0 : version.mtimeNs / 1000000;
}

QString modifiedText(qint64 modifiedMs)
{
    return QDateTime::fromMSecsSinceEpoch(modifiedMs).toString(QStringLiteral("yyyy-MM-dd hh:mm"));
}

bool isUpRow(const QTreeWidgetItem* item) { return item && item->data(0, kIsUpRole).toBool(); }

bool isInside(const QString& path, const QString& folder)
{
    if (folder == QLatin1String("/"))
        return true;
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// The browser's list: starts its own drags and hands drops to the browser, never moving rows
// itself (the rows follow the folder's content).
class BrowserList : public QTreeWidget
{
public:
    std::function<QMimeData*()> makeDrag;
    std::function<void()> dragEnded;
    // Accepts or ignores the event; performs the drop when `drop` is true.
    std::function<void(QDropEvent*, bool drop)> dropHandler;

protected:
    void startDrag(Qt::DropActions) override
    {
        QMimeData* data = makeDrag ? makeDrag() : nullptr;
        if (!data)
            return;
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        if (const QTreeWidgetItem* item = currentItem())
            drag->setPixmap(item->icon(0).pixmap(iconSize()));
        drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
        if (dragEnded)
            dragEnded();
    }
    void dragEnterEvent(QDragEnterEvent* event) override { dropHandler(event, false); }
    void dragMoveEvent(QDragMoveEvent* event) override { dropHandler(event, false); }
    void dropEvent(QDropEvent* event) override { dropHandler(event, true); }
};

// The path without empty and "." components. ".." stays for the file system to resolve: after a
// link it is the folder above the link's target, not the folder that holds the link.
QString withoutDots(const QString& path)
{
    QStringList kept;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (part != QLatin1String("."))
            kept << part;
    const QString joined = kept.join(QLatin1Char('/'));
    if (path.startsWith(QLatin1Char('/')))
        return QLatin1Char('/') + joined;
    return joined.isEmpty() ? QStringLiteral(".") : joined;
}

// Local paths a drop names: the system's list first, else the standard one.
QStringList droppedPaths(const QMimeData* data)
{
    QStringList paths;
    if (data->hasFormat(kZrvUriList)) {
        QvUriDrag::decodeLocalFiles(data, paths);
    } else if (data->hasUrls()) {
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                paths << url.toLocalFile();
    }
    // QUrl decodes "%00" into the path, where the file system would see it end.
    QStringList clean;
    for (const QString& p : paths)
        if (!p.isEmpty() && !p.contains(QChar(0)))
            clean << withoutDots(p);
    return clean;
}

// Counts a file operation of the browser while it runs; the folder is listed as it ends.
class Operation
{
public:
    Operation(int& count, WBrowser& browser) : _count(count), _browser(browser) { ++_count; }
    ~Operation()
    {
        --_count;
        _browser.refresh();
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

private:
    int& _count;
    WBrowser& _browser;
};

// Readings of folders. A browser never waits for its own when it goes, so they run on a pool
// that outlives the browsers, and a reading never waits for a thread: the pool grows by the
// readings held in a share that no longer answers. The program's end waits a moment for what is
// left, each abandoned reading ending at its next entry; a reading held longer is left with the
// pool, which is then never deleted: a reading holds only its shared state, and the end of the
// process takes it.
class Readers
{
public:
    ~Readers()
    {
        if (pool->waitForDone(kReadingsEndMs))
            delete pool;
    }
    QThreadPool* const pool = new QThreadPool;
};

QThreadPool* readers()
{
    static Readers readers;
    return readers.pool;
}

// The nearest folder at or above `folder`, up to the root, that can be listed; empty when none.
// Looks at the disk: a worker's.
QString listableAtOrAbove(QString folder, const QString& root)
{
    for (QFileInfo info(folder); !(info.isDir() && info.isReadable()); info = QFileInfo(folder)) {
        if (folder == root || folder == QLatin1String("/"))
            return QString();
        folder = info.absolutePath();
    }
    return folder;
}

// The browsers' watches of folders are added and removed on a thread of their own: adding one
// looks at the folder (a stat, the kernel's lookup of its path), which a share that no longer
// answers holds for good. Never ended: the end of the process takes it, idle or held.
QThread* watchThread()
{
    static QThread* const thread = [] {
        auto* t = new QThread;
        t->setObjectName(QStringLiteral("folderWatch"));
        t->start();
        return t;
    }();
    return thread;
}

} // namespace

struct WBrowser::Reading
{
    std::atomic<bool> abandoned {false};
    QMutex mutex;
    // The browser to report to; null once the reading is abandoned. Under the mutex.
    WBrowser* browser = nullptr;
};

// What a browser shares with its watcher, on the watch thread.
struct WBrowser::Watching
{
    QMutex mutex;
    // Under the mutex: the browser to report to, null once it is gone; the folders it wants
    // watched, whether refusals are to be asked again, the request's number; whether a pass
    // of the watch thread is due to take them.
    WBrowser* browser = nullptr;
    QStringList wanted;
    bool retry = false;
    int serial = 0;
    bool due = false;
    // The watch thread's own: the folders the system refused at its last pass.
    QStringList refused;
};

WBrowser::WBrowser(QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags)
{
    setObjectName(QStringLiteral("browser"));
    auto* list = new BrowserList;
    _list = list;
    _list->setObjectName(QStringLiteral("browserList"));
    _list->setColumnCount(3);
    _list->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Modified")});
    _list->setRootIsDecorated(false);
    _list->setUniformRowHeights(true);
    _list->setSelectionMode(QAbstractItemView::SingleSelection);
    _list->setIconSize(kIconSize);
    _list->setDragDropMode(QAbstractItemView::DragDrop);
    _list->setDragEnabled(true);
    _list->setAcceptDrops(true);
    _list->viewport()->setAcceptDrops(true);
    list->makeDrag = [this]() { return selectionDrag(); };
    list->dragEnded = [this]() { refresh(); };
    list->dropHandler = [this](QDropEvent* event, bool drop) {
        QStringList paths;
        QString folder;
        Qt::DropAction action = Qt::IgnoreAction;
        if (!_dropTarget(*event, paths, folder, action)) {
            event->ignore();
            return;
        }
        event->setDropAction(action);
        event->accept();
        // Boxes and the work come once the drag is over.
        if (drop)
            QTimer::singleShot(0, this, [this, paths, folder, action]() { _drop(paths, folder, action); });
    };
    _thumbnails = new MovieThumbnails(kIconSize, this);
    connect(_thumbnails, &MovieThumbnails::thumbnailReady, this, [this](const QString& path) { _showThumbnail(path); });
    // Return and double click both activate.
    connect(_list, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) { _activated(item); });
    connect(_list->header(), &QHeaderView::sectionResized, this, [this](int section, int, int) {
        if (section == 0 && !_fittingNames)
            _nameWidthByUser = true;
    });
    // Without parent: it lives on the watch thread, and goes there after the browser.
    _watcher = new QFileSystemWatcher;
    _watcher->moveToThread(watchThread());
    _watching = std::make_shared<Watching>();
    _watching->browser = this;
    connect(_watcher, &QFileSystemWatcher::directoryChanged, this,
            [this](const QString& path) { _folderChanged(path); });
    _relistTimer = new QTimer(this);
    _relistTimer->setSingleShot(true);
    connect(_relistTimer, &QTimer::timeout, this, [this]() {
        // An operation under way lists the folder itself when it ends.
        if (_operations == 0)
            _listFolder(Listing::Changed);
    });
    _pollTimer = new QTimer(this);
    _pollTimer->setObjectName(QStringLiteral("folderPollTimer"));
    _pollTimer->setInterval(kPollMs);
    connect(_pollTimer, &QTimer::timeout, this, [this]() {
        // A watch the watch thread has not reported by now is held there.
        _watchLate = _watchAsked;
        if (_operations == 0)
            _listFolder(Listing::Changed);
    });
    _fileIcon = style()->standardIcon(QStyle::SP_FileIcon);
    _folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    setCentralWidget(_list);
    _openAction = new QAction(QStringLiteral("&Open..."), this);
    _quitAction = new QAction(QStringLiteral("&Quit"), this);
    _concatenateAction = new QAction(QStringLiteral("&Concatenate files..."), this);
    _snapshotMosaicsAction = new QAction(QStringLiteral("&Mosaics around snapshots..."), this);
    _copyAction = new QAction(QStringLiteral("&Copy"), this);
    _cutAction = new QAction(QStringLiteral("Cu&t"), this);
    _pasteAction = new QAction(QStringLiteral("&Paste"), this);
    _renameAction = new QAction(QStringLiteral("&Rename..."), this);
    _deleteAction = new QAction(QStringLiteral("&Delete"), this);
    resize(640, 480);
}

WBrowser::~WBrowser()
{
    _abandonReading();
    {
        const QMutexLocker lock(&_watching->mutex);
        _watching->browser = nullptr;
    }
    _watcher->deleteLater();
    // The wizards use the settings storage up to their end.
    for (WMosaicingBetweenWizard* wizard : findChildren<WMosaicingBetweenWizard*>())
        delete wizard;
}

void WBrowser::setTrashPath(const QString& path) { _trashPath = path; }

void WBrowser::createMenuBar()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(_openAction);
    file->addAction(_concatenateAction);
    file->addAction(_snapshotMosaicsAction);
    file->addSeparator();
    file->addAction(_quitAction);
    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->addAction(_copyAction);
    edit->addAction(_cutAction);
    edit->addAction(_pasteAction);
    edit->addSeparator();
    edit->addAction(_renameAction);
    edit->addAction(_deleteAction);
}

void WBrowser::initAction()
{
    _openAction->setShortcut(QKeySequence::Open);
    _quitAction->setShortcut(QKeySequence::Quit);
    connect(_openAction, &QAction::triggered, this, [this]() { _chooseAndOpen(); });
    connect(_concatenateAction, &QAction::triggered, this, [this]() { openConcatenation(); });
    connect(_snapshotMosaicsAction, &QAction::triggered, this, [this]() { openSnapshotMosaics(); });
    // The program ends with one Quit whatever is open, once the user has agreed to what that
    // loses; the windows go as the program's end destroys them (a player waiting for its work
    // to unwind included). Queued: never from inside a handler of the window that triggered it.
    connect(
        _quitAction, &QAction::triggered, this,
        [this] {
            if (ProgramEnd::ask(this))
                ProgramEnd::begin();
        },
        Qt::QueuedConnection);
    _copyAction->setShortcut(QKeySequence::Copy);
    _cutAction->setShortcut(QKeySequence::Cut);
    _pasteAction->setShortcut(QKeySequence::Paste);
    _renameAction->setShortcut(Qt::Key_F2);
    _deleteAction->setShortcut(QKeySequence::Delete);
    // The list keeps the keys while it has the focus.
    for (QAction* action : {_copyAction, _cutAction, _pasteAction, _renameAction, _deleteAction}) {
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
    connect(_copyAction, &QAction::triggered, this, [this]() { _takeSelection(false); });
    connect(_cutAction, &QAction::triggered, this, [this]() { _takeSelection(true); });
    connect(_pasteAction, &QAction::triggered, this, [this]() { _paste(); });
    connect(_renameAction, &QAction::triggered, this, [this]() { _renameSelected(); });
    connect(_deleteAction, &QAction::triggered, this, [this]() { _deleteSelected(); });
}

QString WBrowser::getCloserRootPath(const QString& path) const
{
    const QString data = Env::getQVar("QVLUMORA_DATAPATH");
    if (!data.isEmpty() && QFileInfo(data).isDir() && isInside(resolved(path), resolved(data)))
        return data;
    return QStringLiteral("/");
}

void WBrowser::setRoot(const QString& path)
{
    _root = path.isEmpty() ? QString() : resolved(path);
    logger()->log(LogLevel::getInfo(), USEREVENT, QStringLiteral("BROWSER_ROOT"),
                  QStringLiteral("Browser root [%1].").arg(_root), QV_LOCATION);
}

void WBrowser::openDirectory(const QString& path)
{
    const QString folder = path.isEmpty() ? QString() : resolved(path);
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.isDir() || !info.isReadable() || (!_root.isEmpty() && !isInside(folder, _root))) {
        logger()->log(LogLevel::getWarning(), FILESYSTEM, QStringLiteral("BROWSER_BADFOLDER"),
                      QStringLiteral("Folder [%1] cannot be listed under the root [%2].").arg(path, _root),
                      QV_LOCATION);
        return;
    }
    _showFolder(folder);
}

void WBrowser::_showFolder(const QString& folder)
{
    if (folder != _current)
        _nameWidthByUser = false;
    // The folder left is no longer read, nor its movies' thumbnails; its rows go at once.
    _abandonReading();
    _thumbnails->cancelPending();
    _selectOnFirst = selectedEntry();
    _list->clear();
    _rows.clear();
    _current = folder;
    setWindowTitle(
        QStringLiteral("%1 - %2").arg(QFileInfo(folder).fileName().isEmpty() ? folder : QFileInfo(folder).fileName(),
                                      QCoreApplication::applicationName()));
    logger()->log(LogLevel::getInfo(), USEREVENT, QStringLiteral("BROWSER_FOLDER"),
                  QStringLiteral("Browser folder [%1].").arg(_current), QV_LOCATION);
    statusBar()->showMessage(QStringLiteral("Reading %1 ...").arg(QDir::toNativeSeparators(folder)));
    _list->setCursor(Qt::BusyCursor);
    _listFolder(Listing::First);
}

void WBrowser::refresh() { _listFolder(Listing::Again); }

std::vector<WBrowser::Listed> WBrowser::_scan(const QString& folder, const Reading& reading)
{
    std::vector<Listed> entries;
    // Each kind by name whatever the case; names equal but for case keep the file system's
    // order, as QDir's sorting leaves them.
    const auto read = [&](QDirIterator&& it, bool isDir) {
        const std::size_t first = entries.size();
        while (!reading.abandoned && it.hasNext()) {
            it.next();
            const QFileInfo f = it.fileInfo();
            Listed entry;
            entry.path = f.absoluteFilePath();
            entry.name = f.fileName();
            entry.isDir = isDir;
            // Straight from the file system: QFileInfo's local dates cost a time zone
            // conversion each, too much for thousands of entries at every change.
            entry.version = MovieThumbnails::versionOf(entry.path);
            if (isDir)
                entry.version.size = 0;
            entries.push_back(entry);
        }
        std::vector<QString> keys;
        keys.reserve(entries.size() - first);
        for (std::size_t i = first; i < entries.size(); ++i)
            keys.push_back(entries[i].name.toLower());
        std::vector<std::size_t> order(keys.size());
        std::iota(order.begin(), order.end(), std::size_t(0));
        std::stable_sort(order.begin(), order.end(),
                         [&keys](std::size_t a, std::size_t b) { return keys[a].compare(keys[b]) < 0; });
        std::vector<Listed> sorted;
        sorted.reserve(order.size());
        for (std::size_t i : order)
            sorted.push_back(std::move(entries[first + i]));
        std::move(sorted.begin(), sorted.end(), entries.begin() + std::ptrdiff_t(first));
    };
    read(QDirIterator(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Readable), true);
    read(QDirIterator(folder, {QStringLiteral("*.") + kMovieSuffix}, QDir::Files), false);
    return entries;
}

void WBrowser::_listFolder(Listing how)
{
    if (_current.isEmpty())
        return;
    _changedSince.invalidate();
    _relistTimer->stop();
    // Whether the folder is still there is the reading's to tell.
    _watchFolder(how != Listing::Changed);
    // One reading at a time, and none during a file operation, which lists the folder as it
    // ends: what is asked meanwhile is one reading more, as strong as the strongest asked.
    if (_reading || _operations != 0) {
        _want(how);
        return;
    }
    if (_wanted)
        how = std::min(how, *_wanted);
    _wanted.reset();
    _startReading(how);
}

void WBrowser::_startReading(Listing how)
{
    auto reading = std::make_shared<Reading>();
    reading->browser = this;
    _reading = reading;
    _readingHow = how;
    const QString folder = _current;
    const QString root = _root;
    QThreadPool* const pool = readers();
    pool->setMaxThreadCount(std::max(pool->maxThreadCount(), pool->activeThreadCount() + 1));
    pool->start(QRunnable::create([reading, folder, root]() {
        auto entries = std::make_shared<const std::vector<Listed>>(_scan(folder, *reading));
        const bool present = QFileInfo(folder).isDir();
        const QString above = present || reading->abandoned ? QString() : listableAtOrAbove(folder, root);
        const QMutexLocker lock(&reading->mutex);
        if (WBrowser* browser = reading->browser)
            QMetaObject::invokeMethod(
                browser,
                [browser, reading, present, above, entries]() {
                    browser->_readingEnded(reading.get(), present, above, *entries);
                },
                Qt::QueuedConnection);
    }));
}

void WBrowser::_readingEnded(const Reading* reading, bool present, const QString& above,
                             const std::vector<Listed>& entries)
{
    if (reading != _reading.get())
        return;
    _reading.reset();
    // What an operation changes is read once it ends.
    if (_operations != 0) {
        _want(_readingHow);
        return;
    }
    if (!present) {
        _leaveVanishedFolder(above);
        return;
    }
    _showListing(_readingHow, entries);
    if (_wanted)
        _listFolder(*_wanted);
}

void WBrowser::_abandonReading()
{
    _wanted.reset();
    if (!_reading)
        return;
    _reading->abandoned = true;
    {
        const QMutexLocker lock(&_reading->mutex);
        _reading->browser = nullptr;
    }
    _reading.reset();
}

void WBrowser::_showListing(Listing how, const std::vector<Listed>& entries)
{
    const QString selected = how == Listing::First ? _selectOnFirst : selectedEntry();
    const int top = _list->verticalScrollBar()->value();
    const int left = _list->horizontalScrollBar()->value();
    _list->unsetCursor();
    const bool hasUp = _current != _root && _current != QLatin1String("/");

    // The rows of entries still there, of the same kind, are kept; the others go.
    QHash<QString, bool> wanted; // key -> is a folder
    wanted.reserve(int(entries.size()) + 1);
    if (hasUp)
        wanted.insert(QString(), true);
    for (const Listed& entry : entries)
        wanted.insert(entry.path, entry.isDir);
    bool changed = false;
    // An entry selected that goes takes the selection with it, as a listing afresh would.
    const QTreeWidgetItem* current = selected.isEmpty() ? nullptr : _list->currentItem();
    bool selectionGone = false;
    for (auto it = _rows.begin(); it != _rows.end();) {
        const auto want = wanted.constFind(it.key());
        if (want != wanted.constEnd() && *want == it->isDir) {
            ++it;
            continue;
        }
        selectionGone = selectionGone || it->item == current;
        delete it->item;
        it = _rows.erase(it);
        changed = true;
    }
    if (selectionGone) {
        _list->clearSelection();
        _list->setCurrentItem(nullptr);
    }

    // The rows in their order, made where there was none or its entry changed.
    std::vector<QTreeWidgetItem*> order;
    order.reserve(entries.size() + 1);
    if (hasUp) {
        Row& up = _rows[QString()];
        if (!up.item) {
            up.item = new QTreeWidgetItem({QStringLiteral("../")});
            up.item->setData(0, kPathRole, QFileInfo(_current).absolutePath());
            up.item->setData(0, kIsDirRole, true);
            up.item->setData(0, kIsUpRole, true);
            up.item->setIcon(0, _folderIcon);
            up.isDir = true;
        }
        order.push_back(up.item);
    }
    // Movies written lately may still grow: listed now, read for a thumbnail and listed again
    // once they have settled.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    qint64 settled = 0;
    bool unsettled = false;
    int folders = 0;
    std::vector<const Listed*> asked;
    for (const Listed& entry : entries) {
        Row& row = _rows[entry.path];
        const bool made = !row.item;
        if (made) {
            row.item = new QTreeWidgetItem;
            row.isDir = entry.isDir;
            row.item->setData(0, kPathRole, entry.path);
            row.item->setData(0, kIsDirRole, entry.isDir);
            if (entry.isDir) {
                row.item->setText(0, entry.name + QLatin1Char('/'));
                row.item->setIcon(0, _folderIcon);
            } else {
                row.item->setText(0, entry.name);
                row.item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
            }
        }
        if (made || row.version != entry.version) {
            changed = changed || !made;
            row.version = entry.version;
            row.item->setText(2, modifiedText(modifiedMs(entry.version)));
            if (!entry.isDir) {
                row.item->setText(1, QLocale::system().formattedDataSize(std::max<qint64>(entry.version.size, 0)));
                QImage thumbnail;
                if (_thumbnails->cached(entry.path, entry.version, thumbnail) && !thumbnail.isNull())
                    row.item->setIcon(0, QIcon(QPixmap::fromImage(thumbnail)));
                else
                    row.item->setIcon(0, _fileIcon);
                row.asked = false;
            }
        }
        order.push_back(row.item);
        if (entry.isDir) {
            ++folders;
            continue;
        }
        const qint64 modified = modifiedMs(entry.version);
        const bool settling = modified <= now && now - modified < kSettleMs;
        if (settling) {
            unsettled = true;
            settled = std::max(settled, modified + kSettleMs);
        }
        // A listing on request asks again for every movie: reads dropped for a file operation
        // are read then. request() passes over what is cached or waiting.
        if (how != Listing::Changed || (!settling && !row.asked)) {
            row.asked = true;
            asked.push_back(&entry);
        }
    }

    for (int i = 0; i < int(order.size()); ++i) {
        QTreeWidgetItem* item = order[std::size_t(i)];
        if (_list->topLevelItem(i) == item)
            continue;
        changed = true;
        if (item->treeWidget()) {
            // Kept, out of its place (names equal but for case may swap).
            _list->takeTopLevelItem(_list->indexOfTopLevelItem(item));
            _list->insertTopLevelItem(i, item);
            continue;
        }
        QList<QTreeWidgetItem*> run;
        for (int k = i; k < int(order.size()) && !order[std::size_t(k)]->treeWidget(); ++k)
            run << order[std::size_t(k)];
        _list->insertTopLevelItems(i, run);
        i += run.size() - 1;
    }
    // Names show whole, whatever width a saved layout gave the column, unless the user set it.
    if (!_nameWidthByUser && (how != Listing::Changed || changed)) {
        const QScopedValueRollback<bool> fitting(_fittingNames, true);
        _list->resizeColumnToContents(0);
    }
    for (const Listed* entry : asked)
        _thumbnails->request(entry->path, entry->version);
    if (how == Listing::First) {
        for (int i = 0; i < _list->topLevelItemCount(); ++i)
            if (_list->topLevelItem(i)->text(0) == selected)
                _list->setCurrentItem(_list->topLevelItem(i));
    } else if (changed) {
        _list->doItemsLayout();
        _list->verticalScrollBar()->setValue(top);
        _list->horizontalScrollBar()->setValue(left);
    }
    statusBar()->showMessage(
        QStringLiteral("%1 folder(s), %2 movie(s)").arg(folders).arg(int(entries.size()) - folders));
    if (unsettled)
        _relistTimer->start(int(std::max<qint64>(kQuietMs, settled - now)));
}

void WBrowser::_watchFolder(bool retry)
{
    QStringList wanted {_current};
    if (_current != QLatin1String("/"))
        wanted << QFileInfo(_current).absolutePath();
    bool post = false;
    {
        const QMutexLocker lock(&_watching->mutex);
        _watching->wanted = wanted;
        _watching->retry = _watching->retry || retry;
        _watching->serial = ++_watchSerial;
        post = !_watching->due;
        _watching->due = true;
    }
    // Until the watch thread reports, the slow timer runs.
    _watchAsked = true;
    if (!_pollTimer->isActive())
        _pollTimer->start();
    if (post) {
        QFileSystemWatcher* const watcher = _watcher;
        QMetaObject::invokeMethod(
            watcher, [watcher, watching = _watching]() { _watchAsWanted(*watcher, *watching); }, Qt::QueuedConnection);
    }
}

void WBrowser::_watchAsWanted(QFileSystemWatcher& watcher, Watching& watching)
{
    QStringList wanted;
    bool retry = false;
    int serial = 0;
    {
        const QMutexLocker lock(&watching.mutex);
        wanted = watching.wanted;
        retry = watching.retry;
        serial = watching.serial;
        watching.retry = false;
        watching.due = false;
    }
    const QStringList watched = watcher.directories();
    for (const QString& path : watched)
        if (!wanted.contains(path))
            watcher.removePath(path);
    // A refusal is asked again only on request: every refusal makes Qt warn once more. A folder
    // that is not there is no refusal: the reading that follows leaves it.
    QStringList refused;
    for (const QString& path : wanted) {
        if (watched.contains(path))
            continue;
        if (watching.refused.contains(path) && !retry)
            refused << path;
        else if ((!watcher.addPath(path) || !watcher.directories().contains(path)) && QFileInfo::exists(path))
            refused << path;
    }
    watching.refused = refused;
    const QMutexLocker lock(&watching.mutex);
    if (WBrowser* browser = watching.browser)
        QMetaObject::invokeMethod(
            browser, [browser, serial, wanted, refused]() { browser->_watchReported(serial, wanted, refused); },
            Qt::QueuedConnection);
}

void WBrowser::_watchReported(int serial, const QStringList& wanted, const QStringList& refused)
{
    // A later request reports in its turn.
    if (serial != _watchSerial || _current.isEmpty())
        return;
    _watchAsked = false;
    _watchLate = false;
    if (!refused.isEmpty() && _unwatched.isEmpty())
        logger()->log(LogLevel::getWarning(), FILESYSTEM, QStringLiteral("BROWSER_NOWATCH"),
                      QStringLiteral("The system does not watch [%1] for changes (no inotify watch left? see "
                                     "fs.inotify.max_user_watches); the browser lists the folder again every %2 s "
                                     "and when its window is activated.")
                          .arg(refused.join(QStringLiteral("], [")))
                          .arg(kPollMs / 1000),
                      QV_LOCATION);
    else if (refused.isEmpty() && !_unwatched.isEmpty())
        logger()->log(
            LogLevel::getInfo(), FILESYSTEM, QStringLiteral("BROWSER_WATCH"),
            QStringLiteral("The browser watches [%1] for changes again.").arg(wanted.join(QStringLiteral("], ["))),
            QV_LOCATION);
    _unwatched = refused;
    if (_unwatched.isEmpty())
        _pollTimer->stop();
    else if (!_pollTimer->isActive())
        _pollTimer->start();
}

void WBrowser::_folderChanged(const QString&)
{
    // Above the folder shown only its own removal or renaming matters, which the reading tells.
    if (!_changedSince.isValid())
        _changedSince.start();
    _relistTimer->start(int(std::clamp<qint64>(kLongestWaitMs - _changedSince.elapsed(), 0, kQuietMs)));
}

void WBrowser::_leaveVanishedFolder(const QString& above)
{
    logger()->log(LogLevel::getInfo(), FILESYSTEM, QStringLiteral("BROWSER_FOLDERGONE"),
                  QStringLiteral("Folder [%1] is gone; the browser shows [%2].").arg(_current, above), QV_LOCATION);
    if (!above.isEmpty()) {
        _showFolder(above);
        return;
    }
    _abandonReading();
    _list->clear();
    _rows.clear();
    _list->unsetCursor();
    // Nothing more is listed: what the watch thread still reports is past.
    ++_watchSerial;
    _watchAsked = false;
    _watchLate = false;
    _pollTimer->stop();
    statusBar()->showMessage(QStringLiteral("Folder %1 no longer exists.").arg(QDir::toNativeSeparators(_current)));
}

QStringList WBrowser::entries() const
{
    QStringList names;
    for (int i = 0; i < _list->topLevelItemCount(); ++i)
        names << _list->topLevelItem(i)->text(0);
    return names;
}

QString WBrowser::selectedEntry() const
{
    const QTreeWidgetItem* item = _list->currentItem();
    return item && item->isSelected() ? item->text(0) : QString();
}

WFileConcatenation* WBrowser::openConcatenation()
{
    auto* window = new WFileConcatenation(this, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setShownFolder([this] { return _current; });
    connect(window, &WFileConcatenation::viewFiles, this, [this](const QStringList& files) {
        for (const QString& f : files)
            openMovie(f);
    });
    const QString selected = _selectedPath();
    if (!selected.isEmpty())
        window->addFiles({selected});
    window->show();
    return window;
}

WMosaicingBetweenWizard* WBrowser::openSnapshotMosaics()
{
    QString list = _current.isEmpty() ? QString() : _current + QStringLiteral("/snapshots.csv");
    if (list.isEmpty() || !QFileInfo(list).isFile()) {
        QFileDialog dialog(this, QStringLiteral("Choose a snapshot list"), _current,
                           QStringLiteral("Snapshot lists (*.csv);;All files (*)"));
        dialog.setObjectName(QStringLiteral("snapshotListDialog"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        if (DialogService::instance()->execDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return nullptr;
        list = dialog.selectedFiles().first();
    }
    logger()->log(LogLevel::getInfo(), USEREVENT, QStringLiteral("BROWSER_SNAPSHOT_MOSAICS"),
                  QStringLiteral("Mosaics around the snapshots of [%1].").arg(list), QV_LOCATION);
    if (!_snapshotMosaicsStore)
        _snapshotMosaicsStore = std::make_unique<PlugDataStorage>(QStringLiteral("spanmerge"));
    _snapshotMosaicsStore->init();
    auto* wizard = new WMosaicingBetweenWizard(_snapshotMosaicsStore.get(), this, Qt::Window);
    wizard->setAttribute(Qt::WA_DeleteOnClose);
    wizard->setWindowTitle(QStringLiteral("Mosaics around Snapshots - %1").arg(QDir::toNativeSeparators(list)));
    connect(wizard, &WMosaicingBetweenWizard::mosaicComputed, this, [this](const QString& path) {
        openMovie(path);
        refresh();
    });
    connect(wizard, &WMosaicingBetweenWizard::notifyFileSystemModification, this, [this]() { refresh(); });
    connect(wizard, &QObject::destroyed, this, [this]() { _snapshotMosaicsStore->save(); });
    wizard->init(list);
    wizard->resize(1000, 700);
    wizard->show();
    return wizard;
}

QByteArray WBrowser::listState() const { return _list->header()->saveState(); }

void WBrowser::restoreListState(const QByteArray& state)
{
    // A saved width is no width the user set in this window: names still show whole.
    const QScopedValueRollback<bool> restoring(_fittingNames, true);
    _list->header()->restoreState(state);
}

void WBrowser::selectAndOpenFile(const QFileInfo& file)
{
    if (file.isDir()) {
        openDirectory(file.absoluteFilePath());
        return;
    }
    const QString path = resolved(file.absoluteFilePath());
    const auto row = _rows.constFind(path);
    if (row != _rows.constEnd()) {
        _list->setCurrentItem(row->item);
        row->item->setSelected(true);
    } else if (QFileInfo(path).absolutePath() == _current) {
        // Its folder not listed yet.
        _selectOnFirst = QFileInfo(path).fileName();
    }
    logger()->log(LogLevel::getInfo(), USEREVENT, QStringLiteral("BROWSER_OPEN"),
                  QStringLiteral("Browser opens [%1].").arg(file.absoluteFilePath()), QV_LOCATION);
    openMovie(file.absoluteFilePath());
}

void WBrowser::openMovie(const QString& path) { MoviePlayer::open(path, this); }

void WBrowser::_activated(QTreeWidgetItem* item)
{
    if (!item)
        return;
    const QString path = item->data(0, kPathRole).toString();
    if (item->data(0, kIsDirRole).toBool())
        openDirectory(path);
    else
        selectAndOpenFile(QFileInfo(path));
}

void WBrowser::_chooseAndOpen()
{
    QFileDialog dialog(this, QStringLiteral("Open a movie"), _current,
                       QStringLiteral("Movies (*.%1)").arg(kMovieSuffix));
    dialog.setObjectName(QStringLiteral("openMovieDialog"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (DialogService::instance()->execDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QFileInfo chosen(dialog.selectedFiles().first());
    if (isInside(resolved(chosen.absolutePath()), _root.isEmpty() ? QStringLiteral("/") : _root))
        openDirectory(chosen.absolutePath());
    selectAndOpenFile(chosen);
}

QString WBrowser::_selectedPath() const
{
    const QTreeWidgetItem* item = _list->currentItem();
    if (!item || !item->isSelected() || isUpRow(item))
        return QString();
    return item->data(0, kPathRole).toString();
}

void WBrowser::_takeSelection(bool moves)
{
    const QString path = _selectedPath();
    if (path.isEmpty())
        return;
    _clipboard = QStringList {path};
    _clipboardMoves = moves;
}

void WBrowser::_paste()
{
    if (_clipboard.isEmpty() || _current.isEmpty())
        return;
    const Operation operation(_operations, *this);
    _thumbnails->stopReads();
    if (_clipboardMoves) {
        // A cut moves once; what was moved is no longer where the clipboard says.
        if (FileManip::moveFileList(_clipboard, _current, this, true, false))
            _clipboard.clear();
    } else {
        FileManip::copyFileList(_clipboard, _current, this, true);
    }
}

void WBrowser::_renameSelected()
{
    const QString path = _selectedPath();
    if (path.isEmpty())
        return;
    const Operation operation(_operations, *this);
    _thumbnails->stopReads();
    const QFileInfo info(path);
    QInputDialog dialog(this);
    dialog.setObjectName(QStringLiteral("renameQuestion"));
    dialog.setWindowTitle(QStringLiteral("Rename"));
    dialog.setLabelText(QStringLiteral("New name:"));
    dialog.setTextValue(info.fileName());
    if (DialogService::instance()->execDialog(dialog) != QDialog::Accepted)
        return;
    const QString name = dialog.textValue();
    // A name, never a path: the entry stays in its folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
        name == QLatin1String("..")) {
        DialogService::instance()->warning(this, QObject::tr("Rename failed"),
                                           QObject::tr("%1 is not a valid name.").arg(name));
        return;
    }
    FileManip::rename(path, info.absolutePath() + QLatin1Char('/') + (info.isDir() ? name : movieName(name, info)),
                      this);
}

void WBrowser::_deleteSelected()
{
    const QString path = _selectedPath();
    if (path.isEmpty())
        return;
    const Operation operation(_operations, *this);
    _thumbnails->stopReads();
    const QFileInfo trash(_trashPath);
    if (!_trashPath.isEmpty() && trash.isDir() && !isInside(resolved(path), resolved(_trashPath))) {
        QStringList items {path};
        FileManip::moveFileList(items, _trashPath, this, true, true);
    } else if (DialogService::instance()->question(
                   this, QObject::tr("Remove confirmation!"),
                   QObject::tr("Do you want to remove %1 for good?").arg(QFileInfo(path).fileName()),
                   QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel) == QMessageBox::Yes) {
        FileManip::remove(path, this);
    }
}

QMimeData* WBrowser::selectionDrag() const
{
    QStringList paths;
    WFileIconDrag icons(_list);
    for (QTreeWidgetItem* item : _list->selectedItems()) {
        if (isUpRow(item))
            continue;
        const QString path = item->data(0, kPathRole).toString();
        const QRect rect = _list->visualItemRect(item);
        icons.append({item->text(0), QRect(rect.topLeft(), _list->iconSize()), rect}, path);
        paths << path;
    }
    if (paths.isEmpty())
        return nullptr;
    auto* drag = new QvUriDrag(_list);
    drag->setFileNames(paths);
    drag->setData(kIconList, icons.encodedData(kIconList.toLatin1().constData()));
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    drag->setUrls(urls);
    return drag;
}

bool WBrowser::_dropTarget(const QDropEvent& event, QStringList& paths, QString& folder, Qt::DropAction& action) const
{
    if (_current.isEmpty() || !event.mimeData())
        return false;
    paths = droppedPaths(event.mimeData());
    if (paths.isEmpty())
        return false;
    const QTreeWidgetItem* item = _list->itemAt(event.pos());
    folder = item && item->data(0, kIsDirRole).toBool() ? item->data(0, kPathRole).toString() : _current;
    // Our own drags offer a move; other programs' drops and drags that offer no move copy.
    const bool copies = (event.keyboardModifiers() & Qt::ControlModifier) ||
                        !event.mimeData()->hasFormat(kZrvUriList) || !(event.possibleActions() & Qt::MoveAction);
    action = copies ? Qt::CopyAction : Qt::MoveAction;
    return true;
}

void WBrowser::_drop(QStringList paths, const QString& folder, Qt::DropAction action)
{
    logger()->log(LogLevel::getInfo(), USEREVENT, QStringLiteral("BROWSER_DROP"),
                  QStringLiteral("Browser drop (%1) of [%2] into [%3].")
                      .arg(action == Qt::MoveAction ? QStringLiteral("move") : QStringLiteral("copy"),
                           paths.join(QStringLiteral("],[")), folder),
                  QV_LOCATION);
    const Operation operation(_operations, *this);
    _thumbnails->stopReads();
    if (action == Qt::MoveAction)
        FileManip::moveFileList(paths, folder, this, true, false);
    else
        FileManip::copyFileList(paths, folder, this, true);
}

void WBrowser::_showThumbnail(const QString& path)
{
    const auto row = _rows.constFind(path);
    QImage thumbnail;
    if (row != _rows.constEnd() && !row->isDir && _thumbnails->cached(path, row->version, thumbnail) &&
        !thumbnail.isNull())
        row->item->setIcon(0, QIcon(QPixmap::fromImage(thumbnail)));
}

bool WBrowser::event(QEvent* event)
{
    // Without a watch the user may be back from the program that changed the folder.
    if (event->type() == QEvent::WindowActivate && (_watchLate || !_unwatched.isEmpty()) && _operations == 0)
        _listFolder(Listing::Again);
    if (event->type() == QEvent::FileOpen) {
        const QString file = static_cast<QFileOpenEvent*>(event)->file();
        if (!file.isEmpty())
            selectAndOpenFile(QFileInfo(file));
        return true;
    }
    return QMainWindow::event(event);
}

} // namespace qv
