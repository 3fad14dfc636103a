#ifndef QV_EDITRECORD_H
#define QV_EDITRECORD_H

// Edits in place of a movie file's end (its INFO chunk and the trailing chunks before it),
// serialised between programs and made recoverable. Private to the movie library.
//
// Locks. An edit holds an exclusive flock(2) on the movie from before it reads the end until
// what it wrote is synced; a reader holds a shared one while it reads the end. Each waits at
// most kLockWaitMs for the other, then gives up (an edit lasts milliseconds). flock(2) locks
// hold between the processes of one machine, whatever the file system. Across machines they
// hold only where the file system passes them to its server: NFS does (Linux takes them as
// whole-file POSIX locks, shared by the server's clients unless the mount says "nolock", where
// they are local again); SMB mounts pass them on as the server's own locks only when the server
// and the mount's options allow it, elsewhere they are local; many FUSE file systems keep them
// local. Where they stay local, two workstations can still edit one movie at the same instant
// and the later edit wins. A file system that takes no locks at all (ENOLCK, EOPNOTSUPP) is
// edited and read unlocked.
//
// Records. Before an edit cuts or overwrites anything, it saves beside the movie a record
// ".<name>.<16 hex digits>.edit" (mode 0600, synced, with the folder) of the bytes it will
// overwrite, from the cut to the end of the file, and of what it will write there; the record
// is locked by the edit for as long as it lives and goes once the edited file is synced. A
// record proves an edit interrupted (a kill, a stopped machine) only when it is this user's, it
// is complete (its own digest says so), nobody holds its lock and it fits the movie: the bytes
// before the cut are those the edit found and every chunk the old index lists before the cut is
// in the file. Then the movie is put back as the edit found it, or kept when it holds the edit's
// whole result, and the record goes. A record of this user's that a kill left incomplete (the
// movie was not touched yet) goes too, and so does one that no longer fits the file at its name
// (another movie was put there since); anything else is left alone, and the caller is told.
//
// What a reader meets: it waits while an edit runs (at most kLockWaitMs, then it is told the
// movie is being edited), then reads the old end or the new one, never a mix; a reader that
// finds no end where a record lies puts the edit back first (it needs write permission for it).
// Readers that opened the movie before keep the header they read; the frames never move.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace qv {
namespace editrecord {

constexpr long kLockWaitMs = 10000;

enum class Lock
{
    Shared,
    Exclusive
};

// Locks `fd`, waiting at most kLockWaitMs: 0, also where the file system takes no locks, else
// the errno (EWOULDBLOCK: another program held it all the while).
int lock(int fd, Lock kind);
void unlock(int fd);

// A chunk's bytes as the chunk writer writes them: start header, payload, end header.
QByteArray chunkBytes(unsigned type, const char* payload, std::size_t size);

// The record of one edit.
class Record
{
public:
    Record() = default;
    // A record not dropped stays on disk for a later repair.
    ~Record();
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    // Saves, beside `path`, that the movie open as `fd` (locked exclusively by the caller) holds
    // `oldTail` from `cut` to its end and will hold `newTail` there (empty: not known ahead);
    // synced. Empty, or why it could not be saved (then nothing is left of it).
    QString save(const QString& path, int fd, std::uint32_t cut, const QByteArray& oldTail, const QByteArray& newTail);
    // The edit is complete and synced, or put back and synced: the record goes.
    void drop();
    bool saved() const { return _fd >= 0; }

private:
    int _fd = -1;
    QByteArray _path;
};

// Puts back what interrupted edits of `path` left, `fd` being the movie open for reading and
// writing and locked exclusively by the caller. Empty, or why a record proving an interrupted
// edit could not be put back (the record stays). *unproven (when given) says which files named
// like records were left because they prove nothing (another user's, one an edit still holds,
// one of another kind, a damaged one), empty when none.
QString repair(const QString& path, int fd, QString* unproven = nullptr);
// The same on a movie that the caller does not hold open.
QString repairFile(const QString& path, QString* unproven = nullptr);
// Whether a file named like a record of an edit of `path` lies beside it.
bool hasRecords(const QString& path);

} // namespace editrecord
} // namespace qv

#endif
