#ifndef QV_WBROWSER_H
#define QV_WBROWSER_H

#include <libfilenav/moviethumbnails.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QMainWindow>
#include <QString>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QDropEvent;
class QFileSystemWatcher;
class QMimeData;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace qv {

class PlugDataStorage;
class WFileConcatenation;
class WMosaicingBetweenWizard;

// The file browser window: one folder at a time below a root folder, listing its
// sub-folders and movie files (".zrv"), folders first, each group by name. Activating
// an entry (double click, Return) opens a folder, ".." its parent (never above the
// root), or a movie in a player window of its own. A File menu offers Open (a movie
// chosen in a file dialog), Concatenate (the concatenation window), Mosaics around
// snapshots (the wizard on a snapshot list) and Quit. Documents
// the desktop asks the application to open (QFileOpenEvent) are opened the same way. An
// Edit menu copies, cuts and pastes the selected entry into the current folder, renames
// it and deletes it (into the trash folder when there is one), through the confirmed file
// operations. Entries are dragged out as "text/zrv-uri-list", "application/x-qiconlist" and
// "text/uri-list". A drop on a folder row, or elsewhere on the list (the folder shown), moves
// the items there; it copies them with Ctrl held, from other programs (no "text/zrv-uri-list")
// and when the drag offers no move. The Edit menu's confirmations and refusals apply. Movies
// show their thumbnail as icon once a worker has read it. A folder's entries are read in a
// worker, never on the GUI thread (a network share answers each look at a file slowly): while
// a folder opened is read, the window names it and the list is empty and busy; one reading
// runs at a time, what is asked meanwhile makes one more reading once it ends, and each
// reading is shown as it ends. The folder shown is watched: what other programs write into it is listed after
// a short quiet delay (a burst of changes lists once), with the selection and the scroll
// position kept; only the rows that changed are made again; a movie still being written is
// listed at once and read for its thumbnail once it has settled; a folder shown that is
// removed or renamed gives way to the nearest folder above it, found by the reading. Watches
// are added on a thread of their own. Where the system refuses a watch (no inotify watch left),
// that is logged once and the folder is listed again on a slow timer and whenever the window is
// activated, until a watch is had again; a watch held on that thread past the slow timer (a
// share that no longer answers) counts as refused, unlogged. On the GUI thread only the opening
// of a folder looks at the disk, never a listing again, a change, the timer or an activation.
// The "../" row only
// navigates: no file operation takes it. No exception leaves the window: a movie that cannot
// be played gives a warning through the dialog service. GUI thread.
class WBrowser : public QMainWindow
{
    Q_OBJECT
public:
    explicit WBrowser(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~WBrowser() override;

    void setTrashPath(const QString& path);
    const QString& trashPath() const { return _trashPath; }
    // The File menu with its actions (built by initAction's actions, connected there).
    void createMenuBar();
    void initAction();

    // The root folder to use for a path: the data root (QVLUMORA_DATAPATH) for a path
    // inside it or equal to it, else "/". Paths are compared once resolved.
    QString getCloserRootPath(const QString& path) const;
    void setRoot(const QString& path);
    const QString& root() const { return _root; }
    // Shows the folder, listed once it is read; a folder outside the root, or that cannot be
    // read, lists nothing and is logged.
    void openDirectory(const QString& path);
    const QString& currentDirectory() const { return _current; }
    // Selects the file in the list when its folder is listed, then opens it.
    void selectAndOpenFile(const QFileInfo& file);
    // Lists the current folder again once it is read, keeping the selection and the scroll
    // position. The Name column is fitted to the names listed at a folder's first listing, and
    // at every listing while the user has not resized it.
    void refresh();
    // True while the folder shown is being read, or is to be read once more: its list follows.
    bool isReading() const { return _reading || _wanted; }

    // The names listed, as shown (folders end with "/"), in order.
    QStringList entries() const;
    // The selected entry's name, empty when none.
    QString selectedEntry() const;
    // The list's column layout, for the layout handler.
    QByteArray listState() const;
    void restoreListState(const QByteArray& state);
    QAction* openAction() const { return _openAction; }
    QAction* quitAction() const { return _quitAction; }
    QAction* concatenateAction() const { return _concatenateAction; }
    // A new concatenation window (deleted when closed) holding the selected entry, a movie or
    // a folder, if any; the movies it asks to view are opened by openMovie. A movie it saves
    // outside the folder shown is reported with its path.
    WFileConcatenation* openConcatenation();
    QAction* snapshotMosaicsAction() const { return _snapshotMosaicsAction; }
    // A new mosaics-around-snapshots wizard (deleted when closed) on the snapshot list of
    // the folder shown ("snapshots.csv"), or on a list chosen in a file dialog when the folder
    // has none; the mosaics it reports are opened by openMovie. Null when no list is chosen.
    WMosaicingBetweenWizard* openSnapshotMosaics();
    QAction* copyAction() const { return _copyAction; }
    QAction* cutAction() const { return _cutAction; }
    QAction* pasteAction() const { return _pasteAction; }
    QAction* renameAction() const { return _renameAction; }
    QAction* deleteAction() const { return _deleteAction; }
    // The drag the list starts for its selected entries ("../" left out); null when none. The
    // caller owns it.
    QMimeData* selectionDrag() const;
    MovieThumbnails* thumbnails() const { return _thumbnails; }

protected:
    bool event(QEvent* event) override;
    // Opens a movie file; the default plays it in a player window owned by the browser.
    virtual void openMovie(const QString& path);

private:
    // A folder's first listing; a listing again (asked for); a listing after a change on disk.
    // In this order of strength: listings asked for together make one, the strongest.
    enum class Listing
    {
        First,
        Again,
        Changed
    };
    // An entry of the folder shown as a listing finds it.
    struct Listed
    {
        QString path;
        QString name;
        bool isDir = false;
        // As the file system gave it; a folder's size is 0.
        MovieThumbnails::Version version;
    };
    // What a row shows of its entry; the key is the entry's path, empty for "../".
    struct Row
    {
        QTreeWidgetItem* item = nullptr;
        bool isDir = false;
        MovieThumbnails::Version version;
        // The movie's thumbnail was asked for since the row showed this version.
        bool asked = false;
    };
    // A reading of a folder in a worker, shared with it.
    struct Reading;
    // The watches a browser wants, shared with the watch thread.
    struct Watching;
    // The folder's sub-folders, then its movies, each by name whatever the case; what was read
    // when the reading is abandoned. Any thread.
    static std::vector<Listed> _scan(const QString& folder, const Reading& reading);
    // Reads the folder shown in a worker, or once more after the reading under way.
    void _listFolder(Listing how);
    void _startReading(Listing how);
    // `present`: the folder was still there as the worker ended its reading; else `above` is the
    // nearest folder above it that can be listed, empty when none.
    void _readingEnded(const Reading* reading, bool present, const QString& above, const std::vector<Listed>& entries);
    // One listing more once the present one or the file operations end, as strong as the
    // strongest asked.
    void _want(Listing how) { _wanted = _wanted ? std::min(how, *_wanted) : how; }
    // The reading under way no longer reports, and ends at its next entry.
    void _abandonReading();
    // Makes again only the rows whose entry changed, came or went.
    void _showListing(Listing how, const std::vector<Listed>& entries);
    // Shows a folder resolved and found listable, read in a worker.
    void _showFolder(const QString& folder);
    // Asks the watch thread for watches of the folder shown and the folder above it; retry: ask
    // again for watches the system refused before.
    void _watchFolder(bool retry);
    // On the watch thread: watches what the browser wants, and reports.
    static void _watchAsWanted(QFileSystemWatcher& watcher, Watching& watching);
    // The folders of request `serial` the system refused to watch.
    void _watchReported(int serial, const QStringList& wanted, const QStringList& refused);
    void _folderChanged(const QString& path);
    void _leaveVanishedFolder(const QString& above);
    void _activated(QTreeWidgetItem* item);
    void _chooseAndOpen();
    // The selected entry's path; empty for none and for "..".
    QString _selectedPath() const;
    void _takeSelection(bool moves);
    void _paste();
    void _renameSelected();
    void _deleteSelected();
    // Where a drop at a point of the list's viewport goes, and how; false when it is refused.
    bool _dropTarget(const QDropEvent& event, QStringList& paths, QString& folder, Qt::DropAction& action) const;
    void _drop(QStringList paths, const QString& folder, Qt::DropAction action);
    void _showThumbnail(const QString& path);

    QTreeWidget* _list = nullptr;
    MovieThumbnails* _thumbnails = nullptr;
    // The style's icons, fetched once: a style decodes its pictures again at every request.
    QIcon _fileIcon;
    QIcon _folderIcon;
    // The rows listed, by key.
    QHash<QString, Row> _rows;
    // The reading under way and how it lists; then at most one more, as strong as those asked.
    std::shared_ptr<Reading> _reading;
    Listing _readingHow = Listing::First;
    std::optional<Listing> _wanted;
    // The entry selected at the first listing of the folder opened, by its name as shown.
    QString _selectOnFirst;
    QAction* _openAction = nullptr;
    QAction* _quitAction = nullptr;
    QAction* _concatenateAction = nullptr;
    QAction* _snapshotMosaicsAction = nullptr;
    std::unique_ptr<PlugDataStorage> _snapshotMosaicsStore; // the wizards' settings
    QAction* _copyAction = nullptr;
    QAction* _cutAction = nullptr;
    QAction* _pasteAction = nullptr;
    QAction* _renameAction = nullptr;
    QAction* _deleteAction = nullptr;
    QStringList _clipboard;
    bool _clipboardMoves = false;
    QString _trashPath;
    QString _root;
    QString _current;
    // Watches the folder shown and the folder above it (a rename of the one shown shows there);
    // it lives on the watch thread, which alone calls it.
    QFileSystemWatcher* _watcher = nullptr;
    std::shared_ptr<Watching> _watching;
    // The last request for watches; whether it is still to report, and was so when the slow
    // timer came due (held on the watch thread: the folder counts as unwatched).
    int _watchSerial = 0;
    bool _watchAsked = false;
    bool _watchLate = false;
    QTimer* _relistTimer = nullptr;
    // Folders the system would not watch; while there is any, or a request for watches has not
    // reported, _pollTimer lists the folder again.
    QStringList _unwatched;
    QTimer* _pollTimer = nullptr;
    // Since the first change not listed yet; invalid when none waits.
    QElapsedTimer _changedSince;
    // File operations under way: no listing is shown meanwhile, each lists the folder as it
    // ends, and no thumbnail read may hold a movie open meanwhile.
    int _operations = 0;
    bool _nameWidthByUser = false;
    bool _fittingNames = false;
};

} // namespace qv

#endif
