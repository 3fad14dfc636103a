#ifndef QV_SAFESAVE_H
#define QV_SAFESAVE_H

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QFileDevice;
class QSettings;

namespace qv {

// Writes one file so that it is never seen partly written. The content goes to a temporary
// in the same folder, opened unbuffered so that a short write shows at once; every write
// must take the whole buffer, the data is flushed and synced, and only then does commit()
// put it in place. Until commit() succeeds the file is untouched; on any failure, or when
// the object dies uncommitted, the temporary is removed. Never throws: callers report
// errorString() their own way.
//
// Replace: the temporary (a QSaveFile) is renamed over the file, which keeps its
// permissions.
// CreateNew: a new file that never replaces anything, a link to nothing included; its
// temporary has mode 0600 from its creation on. The temporary is unnamed (O_TMPFILE) where
// the file system has that, else named ".<name>.<pid>-XXXXXX"; commit() links it to the
// name, which fails when the name is taken. Where the folder takes no hard links (link(2)
// refused with EPERM, ENOSYS or EOPNOTSUPP: vfat, exFAT, many network and FUSE file
// systems) the name itself is created with O_CREAT | O_EXCL, the content copied into it and
// synced, and the new file removed again on failure; the named temporary stays until then,
// so that what a killed process left can be told apart (removeLeftovers). The folder is
// synced once the name is published. Processes that make one name take turns (a lock on
// its folder).
class SafeSave
{
public:
    enum Mode
    {
        Replace,
        CreateNew
    };

    explicit SafeSave(const QString& path, Mode mode = Replace);
    ~SafeSave();
    SafeSave(const SafeSave&) = delete;
    SafeSave& operator=(const SafeSave&) = delete;

    // Creates the temporary; false when the folder takes no new file. In CreateNew, first
    // removes the leftovers of processes that died making the same name.
    bool open();
    // False unless every byte was written; a failed write fails the commit too.
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    // The temporary's descriptor while open (for fchmod), else -1.
    int handle() const;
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

    // What CreateNew runs on `path` that died (killed, or the machine stopped) left: their
    // named temporaries, and where the folder takes no links the part of the file that one
    // of them had written at the name (a file at the name that is a shorter copy of the
    // start of such a temporary). A complete file, a file that is not such a copy and the
    // temporaries of running processes are kept.
    static void removeLeftovers(const QString& path);

private:
    bool _fail(const QString& reason);
    bool _publish();
    bool _createInPlace();

    QString _path;
    Mode _mode;
    std::unique_ptr<QFileDevice> _file;
    bool _failed = false;
    bool _nameTaken = false;
    QString _error;
    QString _reason;
    // CreateNew: the temporary's descriptor, its name when it has one, and the name made
    // with O_EXCL while it is not complete.
    int _fd = -1;
    QByteArray _temporary;
    QByteArray _created;
};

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
