#ifndef QV_SAFESAVE_H
#define QV_SAFESAVE_H

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QSaveFile;
class QSettings;

namespace qv {

// Rewrites one file so that it holds either its old content or the complete new one. The
// content goes to a temporary in the same folder (a QSaveFile opened QIODevice::Unbuffered,
// so that a short write shows at once), every write must take the whole buffer, the data is flushed and synced, and
// only then renamed over the file, which keeps its permissions. Until commit() succeeds the
// file is untouched; on any failure, or when the object dies uncommitted, the temporary is
// removed. Never throws: callers report errorString() their own way.
class SafeSave
{
public:
    explicit SafeSave(const QString& path);
    ~SafeSave();
    SafeSave(const SafeSave&) = delete;
    SafeSave& operator=(const SafeSave&) = delete;

    // Creates the temporary; false when the folder takes no new file.
    bool open();
    // False unless every byte was written; a failed write fails the commit too.
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    // The temporary's descriptor while open (for fchmod), else -1.
    int handle() const;
    // Syncs the temporary and renames it over the file.
    bool commit();
    // Removes the temporary; the file is left as it was.
    void cancel();

    QString fileName() const { return _path; }
    QString errorString() const { return _error; }

private:
    bool _fail(const QString& reason);

    QString _path;
    std::unique_ptr<QSaveFile> _file;
    bool _failed = false;
    QString _error;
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
