#ifndef QV_SAFESAVE_H
#define QV_SAFESAVE_H

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class QFileDevice;
class QSettings;

namespace qv {

// Writes one file through a temporary or, where a new name must be made exclusively and the
// folder leaves no other way, at its name. Every write must take the whole buffer, the data is
// flushed and synced, and only commit() reports success. On any failure, or when the object
// dies uncommitted, what it made is removed and an existing file is left as it was. Never
// throws: callers report errorString() their own way.
//
// Replace: the content goes to a temporary in the same folder (a QSaveFile opened with
// QIODevice::Unbuffered, so that a short write shows at once), renamed over the file on
// commit(); the file keeps its permissions and is never seen partly written.
//
// CreateNew and CreateSecret: a new file that never replaces anything, a link to nothing
// included. The content is held in memory until commit() (these are small files), and the
// file gets mode 0600 where the file system keeps modes (elsewhere the mode the mount shows,
// which handle() lets the caller look at before anything is written). The way depends on the
// folder, and so does what a reader or a kill (SIGKILL, a stopped machine) can meet:
// - unnamed: an unnamed temporary (O_TMPFILE) linked to the name whole. Never seen partly
//   written; a kill leaves nothing.
// - named (CreateNew only, where the folder takes hard links but gives no O_TMPFILE, or one
//   that cannot be linked: without /proc, kernels before 6.10 link a descriptor only for a
//   process with CAP_DAC_READ_SEARCH): a temporary ".<name>.<16 hex digits>" linked to the
//   name whole. Never seen partly written; a kill may leave the temporary until
//   removeLeftovers() runs on the name.
// - at the name (where link(2) is refused: EPERM, ENOSYS, EOPNOTSUPP on vfat, exFAT and many
//   network and FUSE file systems, found before the content is written anywhere but in an
//   unnamed temporary; and for CreateSecret wherever there is no unnamed temporary to link,
//   so that the content never has another name): the name is created with O_CREAT | O_EXCL
//   and written there, then read back through a new descriptor. A reader may meet it empty
//   while it is made; a kill may leave it empty at its name, which removeLeftovers() on the
//   name removes, except after a kill at the one step between its creation and its record (an
//   empty file then stays at the name).
// The named ways keep a record ".<name>.<16 hex digits>.making" of what the run made, locked
// (flock) for the run's whole life; removeLeftovers() judges by those alone. A kill as a
// record is made may leave it empty, and an empty record is kept. A file made at the name is
// locked too while it is made. Where another process holds such a new file's lock for a
// moment (a clean-up or a reader looking at it), the run waits for it, at most 10 s, and
// fails after that; a file system that takes no locks (ENOLCK, EOPNOTSUPP) is written unlocked.
// The folder is synced once the name is published; a folder that cannot be opened for that
// counts as synced, and a published file is never removed again. cancel() and a failure
// remove each name only while it is still the file the run made there (device and inode).
//
// A lock proves that a run lives only to processes that meet the same locks: on one machine,
// and across machines on NFS with its lock manager (flock goes to the server as a whole-file
// lock). On NFS mounted nolock or local_lock=flock (or all), on sshfs and on other FUSE file
// systems that leave locks to the kernel, each machine sees its own locks alone: a live run
// on another machine looks dead there, and a clean-up there may remove its temporary or its
// file at the name. A record proves something only to the user it belongs to, and only when
// the files it names are that user's too (a folder others may write into, mode 1777, holds
// records anyone could write); on file systems that keep no owners (vfat, exFAT) every file
// shows the mount's owner, so there anyone who may write into the folder can write a record.
//
// ReplaceLarge: as Replace, for content too large to hold (a movie copied), written to the
// temporary as it comes. Where the folder has unnamed temporaries (O_TMPFILE) the content goes
// to one, which gets a recorded name ".<name>.<16 hex digits>" only for the rename over the
// file: a kill leaves nothing, but at that one step the temporary with its record. Elsewhere
// the temporary bears that recorded name from the start. A new file gets the mode the umask
// gives, a replaced one keeps its mode; removeLeftovers() removes what a dead run left.
class SafeSave
{
public:
    enum Mode
    {
        Replace,
        CreateNew,
        CreateSecret,
        ReplaceLarge
    };

    explicit SafeSave(const QString& path, Mode mode = Replace);
    ~SafeSave();
    SafeSave(const SafeSave&) = delete;
    SafeSave& operator=(const SafeSave&) = delete;

    // Creates the temporary; false when the folder takes no new file. In the create modes it
    // creates the name itself where the folder has no unnamed temporaries and the content
    // will be written at the name (always for CreateSecret, for CreateNew where the folder
    // takes no hard links). What dead runs left is the caller's to remove first
    // (removeLeftovers), before it looks at the name itself.
    bool open();
    // False unless every byte was written; a failed write fails the commit too.
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    // The descriptor of the file written while open (for fchmod and fstat), else -1.
    int handle() const;
    // Create modes, while open: the content will be written at the name itself, which exists
    // already.
    bool writesAtName() const { return _way == Way::AtName; }
    // Syncs the temporary and puts it in place.
    bool commit();
    // Removes the temporary; the file is left as it was.
    void cancel();

    QString fileName() const { return _path; }
    QString errorString() const { return _error; }
    // The reason of the last failure alone (the system's message), without the file name.
    QString reason() const { return _reason; }
    // CreateNew: the last failure was that the name is taken.
    bool nameTaken() const { return _nameTaken; }

    // A record that removeLeftovers() left as it is, with what it names, because it proves
    // nothing to this run.
    struct Unproven
    {
        QString record; // its path
        QString why;    // "its owner is uid 1000, not uid 0 that this run runs as", ...
    };

    // What create-mode runs on `path` that died (killed, or the machine stopped) left, as
    // their records prove it: the record, its temporary, and the file at the name when the
    // record shows that run made it and it is shorter than the content (empty, as a kill
    // leaves it). A record that a live run holds locked, wherever that run is (another PID
    // namespace, another machine whose locks this one sees: above), is never touched;
    // nothing is judged by its name or by a process number, and a whole file at the name is
    // kept. Only regular files of the user this process runs as count, the record and each
    // file it names, and none is followed through a link: the records that do not count are
    // returned, and stay.
    static std::vector<Unproven> removeLeftovers(const QString& path);
    // The same for every name of `folder` that has records there (SafePlace's records too:
    // the entry it was making, and the old entry it put aside, which goes back to an empty name).
    static std::vector<Unproven> removeLeftoversIn(const QString& folder);

private:
    enum class Way
    {
        None,
        Unnamed,
        Named,
        AtName
    };

    bool _fail(const QString& reason);
    bool _startRecord();
    bool _appendRecord(const QByteArray& line);
    // Names the temporary ".<name>.<16 hex digits>" (the record's digits) in the record, made
    // first where there is none: its path, or empty after a failure.
    QByteArray _recordTemporary();
    // Creates the recorded temporary `name` exclusively with `mode`.
    bool _createTemporary(const QByteArray& name, int mode);
    bool _beginLarge();
    bool _commitLarge();
    bool _beginNamed();
    bool _beginAtName();
    bool _createAtName();
    bool _commitUnnamed();
    bool _commitNamed();
    bool _commitAtName();
    bool _published();
    void _clearContent();

    // A file the run made, as fstat saw it: what cancel() checks a name against.
    struct FileId
    {
        quint64 dev = 0;
        quint64 ino = 0;
    };
    bool _identify(int fd, FileId& id);

    QString _path;
    Mode _mode;
    std::unique_ptr<QFileDevice> _file;
    bool _failed = false;
    bool _nameTaken = false;
    QString _error;
    QString _reason;
    // Create modes: the folder (opened once, for the removals), the descriptor written, the
    // record (its descriptor, path and token), the named temporary, the name made with O_EXCL
    // while it is not complete, the content.
    Way _way = Way::None;
    int _folderFd = -1;
    int _fd = -1;
    int _recordFd = -1;
    QByteArray _record;
    QByteArray _token;
    QByteArray _temporary;
    QByteArray _created;
    FileId _temporaryId;
    FileId _createdId;
    QByteArray _content;
};

// Puts a file or a folder tree at `path` where a rename alone cannot replace what is there (a
// folder, or an entry of another kind), or where the new tree must be built beside it first.
// The old entry goes aside under a recorded name ".<name>.<16 hex digits>.old", the new one
// takes the name, and only then is the old one removed; a folder made beside the path is named
// in the record before it is made. A later removeLeftovers() after a kill (SIGKILL, a stopped
// machine) leaves the path holding the old entry or the whole new one: it puts the old entry
// back where the name is empty, removes it where the new one arrived, and removes a folder
// left unfinished. The record is locked for the run's life, as SafeSave's. Never throws.
class SafePlace
{
public:
    explicit SafePlace(const QString& path);
    ~SafePlace();
    SafePlace(const SafePlace&) = delete;
    SafePlace& operator=(const SafePlace&) = delete;

    // A new empty folder beside the path (the mode the umask gives), for the caller to fill;
    // empty when it cannot be made.
    QString makeFolder();
    // Puts `entry` at the path: makeFolder()'s folder, or an entry of the path's file system.
    // False, with both left as they were, when it cannot; once true, the path holds `entry`
    // (an old entry that could not be removed whole is left for removeLeftovers).
    bool commit(const QString& entry);
    // Removes makeFolder()'s folder with what it holds, and the record.
    void cancel();

    QString errorString() const { return _error; }
    QString reason() const { return _reason; }

private:
    bool _fail(const QString& reason);
    bool _startRecord();
    bool _appendRecord(const QByteArray& line);
    void _closeRecord(bool remove);
    // The path holds the new entry: the folder is synced, the old entry at `old` (if any)
    // removed, and the record with it once it all went. True; a failed sync is told.
    bool _placed(const QByteArray& old);

    QString _path;
    QString _error;
    QString _reason;
    int _recordFd = -1;
    QByteArray _record;
    QByteArray _token;
    QByteArray _folder; // made by makeFolder(), until it took the name
};

// A record, as the named ways above keep one, of a temporary that a writer of the caller's own
// makes beside `path` (an encoder or a movie writer that takes a file name or writes for long):
// ".<name>.<16 hex digits>" (temporary()), which the caller creates exclusively or links there
// itself, then renames over `path` or removes. The record is locked for the run's whole life,
// so that SafeSave::removeLeftovers() (or removeLeftoversIn()) of a later run, in any process,
// removes that temporary once this run is dead and never while it lives; it goes with the
// object. A kill as it is made may leave it empty, and an empty record is kept.
class SafeSaveRecord
{
public:
    explicit SafeSaveRecord(const QString& path);
    ~SafeSaveRecord();
    SafeSaveRecord(const SafeSaveRecord&) = delete;
    SafeSaveRecord& operator=(const SafeSaveRecord&) = delete;

    // Makes the record (synced); false with reason() when the folder takes none.
    bool open();
    // While open: the temporary's path and the record's own, as the system names them.
    QByteArray temporary() const { return _temporary; }
    QByteArray record() const { return _record; }
    QString reason() const { return _reason; }

private:
    QString _path;
    int _fd = -1;
    QByteArray _record;
    QByteArray _temporary;
    QString _reason;
};

// Writes all `size` bytes to `fd`, again after EINTR and short writes; 0 or the errno of the
// failure (EIO for a write that took nothing). Async-signal-safe.
int writeAll(int fd, const char* data, std::size_t size);

// Syncs the folder at `folder` (an encoded path): 0 or the errno; a folder that cannot be opened
// for syncing (one without read permission), or whose file system does not sync folders, counts
// as synced.
int syncFolder(const QByteArray& folder);

// Locks `fd` with flock(2) (`operation` LOCK_SH or LOCK_EX), waiting at most `waitMs` for others
// who hold it: 0 once locked, also where the file system takes no locks (ENOLCK, EOPNOTSUPP),
// else the errno (EWOULDBLOCK: it was held all the while).
int lockWaiting(int fd, int operation, long waitMs);

// The whole content in one call; on failure *error (when given) receives the reason.
bool saveFileSafely(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Files that belong together: each is written by its own writer to a temporary in its
// target's folder, and all are renamed over their targets in the order they were added,
// only once every one is complete. Temporaries not renamed are removed when the group dies.
class SafeSaveGroup
{
public:
    SafeSaveGroup() = default;
    ~SafeSaveGroup();
    SafeSaveGroup(const SafeSaveGroup&) = delete;
    SafeSaveGroup& operator=(const SafeSaveGroup&) = delete;

    // A new empty file next to target with target's suffix (for writers that pick their
    // format by it), for the caller to write; empty when none can be made (*error set).
    QString temporaryFor(const QString& target, QString* error = nullptr);
    // Renames every temporary over its target; stops at the first failure.
    bool commit(QString* error = nullptr);

private:
    struct Entry
    {
        QString temporary;
        QString target;
        bool renamed;
    };
    std::vector<Entry> _entries;
};

// Rewrites the INI file at path: fill() sets values on settings backed by a temporary copy
// of the file, which is read back and compared before it replaces the file (QSettings' own
// writer can commit a short file and report no error when the disk fills up). The folder
// is created when missing. An old file that QSettings reads with a format error is not
// carried over: fill() starts from empty settings and *warning (when given) says so.
bool saveSettingsSafely(const QString& path, const std::function<void(QSettings&)>& fill, QString* error = nullptr,
                        QString* warning = nullptr);

} // namespace qv

#endif
