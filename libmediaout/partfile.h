#ifndef QV_PARTFILE_H
#define QV_PARTFILE_H

#include <QByteArray>
#include <QString>

#include <memory>

namespace qv {

class SafeSaveRecord;

// An output that may replace a user's file (a video, a movie cut, a TIFF frame, a joined movie):
// written beside its name and put there only by commit(), so that the file of that name is
// either the old one or the whole new one. Where the folder's file system has unnamed files
// (O_TMPFILE: ext4, xfs, btrfs, tmpfs) the output has no name until it is complete: a kill at
// any point leaves nothing. Elsewhere (exFAT, vfat, many network and FUSE file systems) it is
// written under the hidden name ".<name>.<16 hex digits>" with a record of the run beside it,
// locked while the run lives (SafeSaveRecord), and a note in the user's writable folder of where
// that is: a later run removes what the records prove was left by a run that died
// (removeLeftoversOfEndedRuns), never what a live run writes. One thread at a time.
class PartFile
{
public:
    explicit PartFile(const QString& fileName);
    // Removes the output unless committed.
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // Creates the output, empty, with the mode the umask gives; false with reason(). What ended
    // runs left in the folder goes first, unless the caller saw to it (a series of outputs).
    bool open(bool removeLeftovers = true);
    bool isOpen() const { return _fd >= 0; }
    // The descriptor to write through, read-write; -1 when not open.
    int handle() const { return _fd; }
    // A name that opens this very output, for writers that take one: /proc/self/fd/<n> for an
    // unnamed output (there is none without /proc: the output is then named).
    QString path() const { return _path; }
    // For writes the caller makes on handle(): the errno of one that failed, the reason of the
    // export's failure.
    void writeFailed(int code);
    // Writes all of data at the current offset of handle(); false (writeFailed) when it cannot.
    bool write(const char* data, qint64 size);

    // Syncs the output, gives it the mode of the file it replaces (a new file keeps its own), and
    // puts it at its name in one step. False, the old file as it was and the output removed,
    // when any of that fails.
    bool commit();
    // Removes the output; the file of that name is left as it was.
    void cancel();

    const QString& fileName() const { return _fileName; }
    // The system's reason of the last failure ("No space left on device"), empty when none.
    QString reason() const { return _reason; }
    // "Cannot write <fileName>: <reason>".
    QString errorString() const;

    // What runs that died (killed, hung up, their machine stopped) left in the folders the notes
    // of the user's writable folder name, as the records there prove it. Synchronous; the
    // variant for a program's start does it once per process on a thread of its own, so that a
    // share that stops answering holds no window.
    static void removeLeftoversOfEndedRuns();
    static void removeLeftoversOfEndedRunsOnce();
    // For a program that ends at once (a lost display): removes the named outputs not yet
    // committed, with their records and notes. Async-signal-safe, any thread.
    static void removeUnfinished();

private:
    bool _fail(int code);
    void _register();
    void _unregister();

    QString _fileName;
    int _fd = -1;
    QString _path;
    bool _unnamed = false;
    QByteArray _temporary; // a named output, until it is renamed
    std::unique_ptr<SafeSaveRecord> _record;
    int _noteFd = -1;
    QByteArray _note;
    int _slot = -1; // in the table that removeUnfinished reads
    QString _reason;
};

// For outputs of several files that a library writes by name (a volume's header and data): a
// unique name "<fileName>.part-<12 hex digits>" to write them under, and the rename of one of
// them over its final name, which keeps its mode when it exists; on failure tempName is
// removed, fileName is left as it was, and the result is false.
QString partFileName(const QString& fileName);
bool commitPartFile(const QString& tempName, const QString& fileName);

} // namespace qv

#endif
