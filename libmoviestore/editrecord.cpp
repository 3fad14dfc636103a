/*
 * Lets a movie file be put back when an edit of its end is interrupted. Record::save stores the
 * bytes from the cut on in a hidden file beside the movie and holds a lock on it; drop removes
 * that file. If the process dies instead, the record stays but its lock goes, and repair finds it
 * by name, checks that it fits the movie and writes the old end back. Records that prove nothing
 * are left in place and reported. The movie's own lock must be held around repair, as repairFile
 * does.
 */
#include "editrecord.h"

#include <libmoviestore/chunkheader.h>
#include <libmoviestore/chunkindex.h>

#include <libbasics/safesave.h>
#include <libjournal/logger.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRandomGenerator>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {
namespace editrecord {

namespace {

const Logger* const s_editRecordLogger = Logger::logger("dataio.editrecord");

const QByteArray kMagic = "qv movie edit record 1\n";
const QByteArray kSuffix = ".edit";
// Far above any movie's end (an INFO chunk lists 12 bytes per chunk of a file below 2 GiB).
constexpr qint64 kMaxRecordBytes = qint64(1) << 30;
// The bytes before the cut that tie a record to its movie: the end header of the chunk there.
constexpr std::uint32_t kBeforeBytes = 16;

QString errnoText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// These errors mean that locks are unavailable, which says nothing about a running edit; settle
// words its note by this.
bool takesNoLocks(int code) { return code == ENOLCK || code == EOPNOTSUPP; }

QByteArray folderOf(const QString& path) { return QFile::encodeName(QFileInfo(path).absolutePath()); }

QByteArray nameOf(const QString& path) { return QFile::encodeName(QFileInfo(path).fileName()); }

QByteArray digest(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

void putBigEndian32(char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}

std::uint32_t bigEndian32(const char* p)
{
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    return (std::uint32_t(u[0]) << 24) | (std::uint32_t(u[1]) << 16) | (std::uint32_t(u[2]) << 8) | std::uint32_t(u[3]);
}

// Whether `header` is a chunk start header of that type and payload size.
bool isStartHeader(const QByteArray& header, std::uint32_t type, std::uint32_t size)
{
    // Bytes 6 to 9 hold the type and 10 to 13 the size, both big-endian as in ChunkHeaderBase.
    return header.size() == 16 && header.startsWith("\n<CSTA") && header.endsWith(">\n") &&
           bigEndian32(header.constData() + 6) == type && bigEndian32(header.constData() + 10) == size;
}

// Reads exactly size bytes at offset; false on a short or failed read.
bool readAt(int fd, qint64 offset, qint64 size, QByteArray& out)
{
    out.resize(int(size));
    qint64 done = 0;
    while (done < size) {
        // pread leaves the descriptor's file position alone, so callers may pass the movie's
        // descriptor at any time.
        const ssize_t n = ::pread(fd, out.data() + done, std::size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Returns 0 or an error number; a write that moves nothing sets no errno and counts as EIO.
int writeAllAt(int fd, qint64 offset, const QByteArray& bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.constData() + done, std::size_t(bytes.size() - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        done += n;
    }
    return 0;
}

// A record's content as saved.
struct Content
{
    // The movie's file name without its folder.
    QByteArray target;
    // Offset in the movie from which the edit replaces everything.
    std::uint32_t cut = 0;
    QByteArray before;
    // The movie's bytes from the cut to its end, as they were before the edit.
    QByteArray oldTail;
    qint64 newSize = -1; // -1: not known ahead
    // SHA-256 of the new tail in hex; empty while newSize is -1.
    QByteArray newDigest;
};

// Writes one keyed line per field, except that the old tail follows its length line as raw bytes.
// The digest in the end line covers everything before that line, so parse can tell a whole record
// from a changed one.
QByteArray serialise(const Content& c)
{
    QByteArray text = kMagic;
    text += "target " + c.target + "\n";
    text += "cut " + QByteArray::number(c.cut) + "\n";
    text += "before " + c.before.toHex() + "\n";
    text += "old " + QByteArray::number(c.oldTail.size()) + "\n" + c.oldTail + "\n";
    text += c.newSize < 0 ? QByteArray("new -\n") : "new " + QByteArray::number(c.newSize) + " " + c.newDigest + "\n";
    return text + "end " + digest(text) + "\n";
}

enum class Kind
{
    Foreign,    // not a record of this kind
    Incomplete, // a record a kill left partly written: its edit had not changed the movie yet
    Damaged,    // written whole once, but its digest no longer agrees
    Complete
};

// Takes the line starting at `at` with `key` and a space; its value, at moved past it.
bool takeLine(const QByteArray& text, int& at, const char* key, QByteArray& value)
{
    const QByteArray start = QByteArray(key) + ' ';
    if (text.mid(at, start.size()) != start)
        return false;
    const int end = text.indexOf('\n', at);
    if (end < 0)
        return false;
    value = text.mid(at + start.size(), end - at - start.size());
    at = end + 1;
    return true;
}

Kind parse(const QByteArray& text, Content& c)
{
    // Even an empty file counts as a record cut short, since the kill may have come right after
    // its creation.
    if (text.size() < kMagic.size())
        return kMagic.startsWith(text) ? Kind::Incomplete : Kind::Foreign;
    if (!text.startsWith(kMagic))
        return Kind::Foreign;
    // The end line is written last, with everything else in one write: without it the record
    // is one a kill cut short.
    const int endLine = text.lastIndexOf("\nend ") + 1;
    // The end line has 4 + 64 + 1 = 69 bytes: key and space, hex digest, newline. The last match
    // is taken because the old tail may hold the same characters.
    if (endLine <= 0 || !text.endsWith('\n') || text.size() - endLine != 4 + 64 + 1)
        return Kind::Incomplete;
    if (text.mid(endLine + 4, 64) != digest(text.left(endLine)))
        return Kind::Damaged;
    int at = kMagic.size();
    QByteArray value;
    bool ok = takeLine(text, at, "target", c.target);
    ok = ok && takeLine(text, at, "cut", value);
    c.cut = ok ? value.toUInt(&ok) : 0;
    ok = ok && takeLine(text, at, "before", value);
    c.before = QByteArray::fromHex(value);
    ok = ok && takeLine(text, at, "old", value);
    const int oldSize = ok ? value.toInt(&ok) : -1;
    // The old tail may contain newlines, so it is taken by count; the newline behind it must lie
    // before the end line.
    ok = ok && oldSize >= 0 && at + oldSize < endLine && text[at + oldSize] == '\n';
    if (ok) {
        c.oldTail = text.mid(at, oldSize);
        at += oldSize + 1;
    }
    ok = ok && takeLine(text, at, "new", value);
    // A dash leaves newSize at -1, and settle then skips its comparison with the finished result.
    if (ok && value != "-") {
        const QList<QByteArray> fields = value.split(' ');
        ok = fields.size() == 2;
        c.newSize = ok ? fields[0].toLongLong(&ok) : -1;
        c.newDigest = ok ? fields[1] : QByteArray();
    }
    // The fields must end exactly where the end line starts; leftover bytes make the record
    // Damaged.
    return ok && at == endLine ? Kind::Complete : Kind::Damaged;
}

// Whether the chunks the old tail's index lists lie in the file as it lists them: before the cut
// in the file itself, from the cut on in the old tail that goes back there.
bool oldIndexFits(int fd, const Content& c)
{
    const QByteArray& tail = c.oldTail;
    // The smallest chunk is two 16-byte headers around an empty payload.
    if (tail.size() < 32)
        return false;
    // The tail must end with the chunk that holds the index, whose end header has the size 6 bytes
    // before the end. In a tail of 432 bytes it is read at 426; a size of 400 puts the payload at
    // 16.
    const std::uint32_t size = bigEndian32(tail.constData() + tail.size() - 6);
    if (qint64(size) + 32 > tail.size())
        return false;
    ChunkIndex index;
    try {
        // load throws when the count asks for more entries than the payload holds; such a tail
        // does not fit.
        index.load(tail.constData() + tail.size() - 16 - size, size);
    } catch (...) {
        return false;
    }
    const qint64 limit = qint64(c.cut) + tail.size();
    for (const auto& kv : index.recordMap()) {
        for (const ChunkRecord& r : kv.second) {
            const qint64 end = qint64(r.offset) + 32 + r.length;
            QByteArray header;
            if (end > limit)
                return false;
            // From the cut on the file may already hold new bytes, so the old tail is asked
            // instead: with a cut at 1000, a chunk at 1100 is looked up at byte 100 of the tail. A
            // chunk before the cut must also end before it.
            if (r.offset >= c.cut)
                header = tail.mid(int(r.offset - c.cut), 16);
            else if (end > c.cut || !readAt(fd, r.offset, 16, header))
                return false;
            if (!isStartHeader(header, kv.first, r.length))
                return false;
        }
    }
    return true;
}

void logRecord(bool warning, const QString& message)
{
    QV_LOG(s_editRecordLogger, warning ? LogLevel::getWarning() : LogLevel::getInfo(), FILESYSTEM,
           QStringLiteral("ER_REPAIR"), message);
}

// Settles one record, `recordPath`, of the movie `fd`; empty or why it could not be put back.
// A record that proves nothing is left, and *unproven says why.
QString settle(const QString& path, int fd, const QByteArray& recordPath, QStringList& unproven)
{
    const QString recordName = QFile::decodeName(recordPath);
    // O_NOFOLLOW refuses a symbolic link under the record's name, and O_NONBLOCK keeps the open
    // from waiting on a special file.
    const int rfd = ::open(recordPath.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (rfd < 0) {
        // A record that vanished since the folder was listed needs no note.
        if (errno != ENOENT)
            unproven << QStringLiteral("%1 cannot be opened: %2").arg(recordName, errnoText(errno));
        return QString();
    }
    struct stat rs;
    // Only this user's records, that no live edit holds, prove anything.
    QString why;
    // The size limit also keeps the int conversion in readAt within range.
    if (::fstat(rfd, &rs) != 0 || !S_ISREG(rs.st_mode) || rs.st_size > kMaxRecordBytes) {
        why = QStringLiteral("%1 is not a record of an edit").arg(recordName);
    } else if (rs.st_uid != ::geteuid()) {
        why = QStringLiteral("%1 belongs to another user").arg(recordName);
    } else if (::flock(rfd, LOCK_EX | LOCK_NB) != 0) {
        why = takesNoLocks(errno)
                  ? QStringLiteral("%1 cannot be proven ended: the file system takes no locks").arg(recordName)
                  : QStringLiteral("%1 is held by an edit still running").arg(recordName);
    } else if (::fstat(rfd, &rs) != 0 || rs.st_nlink == 0) {
        ::close(rfd);
        // The record was unlinked between the open and the lock, so whoever held it has finished
        // with it.
        return QString();
    }
    if (!why.isEmpty()) {
        unproven << why;
        ::close(rfd);
        return QString();
    }
    QByteArray text;
    // A record that cannot be read is treated as Foreign: it stays and is noted.
    const bool read = readAt(rfd, 0, rs.st_size, text);
    Content c;
    const Kind kind = read ? parse(text, c) : Kind::Foreign;
    QString error;
    bool drop = false;
    if (kind == Kind::Foreign || (kind == Kind::Complete && c.target != nameOf(path))) {
        unproven << QStringLiteral("%1 is not a record of an edit of this movie").arg(recordName);
    } else if (kind == Kind::Incomplete) {
        drop = true;
    } else if (kind == Kind::Damaged) {
        // It proves nothing either: a movie whose end still reads is edited on.
        unproven << QStringLiteral("the record %1 of an interrupted edit is damaged").arg(recordName);
    } else {
        // A complete record is used up by each outcome below except a system error, which keeps it
        // for another try.
        drop = true;
        struct stat ms;
        QByteArray before;
        QByteArray tail;
        const qint64 beforeStart = c.cut >= kBeforeBytes ? c.cut - kBeforeBytes : 0;
        if (::fstat(fd, &ms) != 0) {
            error = errnoText(errno);
            drop = false;
        } else if (ms.st_size < c.cut || !readAt(fd, beforeStart, c.cut - beforeStart, before) || before != c.before ||
                   !oldIndexFits(fd, c)) {
            // The movie is shorter than the cut, differs just before it or lacks chunks the old
            // index lists; the old tail would not belong there.
            logRecord(false, QStringLiteral("Movie %1: the record %2 of an edit describes another file; it is removed.")
                                 .arg(path, recordName));
        } else if (ms.st_size == c.cut + c.oldTail.size() && readAt(fd, c.cut, c.oldTail.size(), tail) &&
                   tail == c.oldTail) {
            // Killed before it changed anything, or put back already.
        } else if (c.newSize >= 0 && ms.st_size == c.cut + c.newSize && readAt(fd, c.cut, c.newSize, tail) &&
                   digest(tail) == c.newDigest) {
            // Killed once its whole result was written.
        } else {
            // With a cut at 1000, an old tail of 200 bytes and a movie grown to 1300, bytes 1000
            // to 1199 are rewritten and the file is cut to 1200. The record goes only after fsync
            // succeeded, so a kill during these steps leaves it for the next repair.
            int code = writeAllAt(fd, c.cut, c.oldTail);
            if (!code && ::ftruncate(fd, off_t(c.cut) + c.oldTail.size()) != 0)
                code = errno;
            if (!code && ::fsync(fd) != 0)
                code = errno;
            if (code) {
                error = errnoText(code);
                drop = false;
            } else {
                logRecord(true, QStringLiteral("Movie %1: an interrupted edit of its end was put back from %2.")
                                    .arg(path, recordName));
            }
        }
    }
    // Unlinked while still locked: another repair that already has the file open gets the lock
    // later, finds no link left and stops.
    if (drop)
        ::unlink(recordPath.constData());
    ::close(rfd);
    return error;
}

QList<QByteArray> recordsOf(const QString& path)
{
    const QByteArray folder = folderOf(path);
    // For a.mov this matches ".a.mov.", 16 characters and ".edit", 28 in all. The exact length
    // keeps out the records of a movie named a.mov.x, which start the same way.
    const QByteArray prefix = "." + nameOf(path) + ".";
    QList<QByteArray> found;
    if (DIR* dir = ::opendir(folder.constData())) {
        while (const dirent* e = ::readdir(dir)) {
            const QByteArray entry(e->d_name);
            if (entry.size() == prefix.size() + 16 + kSuffix.size() && entry.startsWith(prefix) &&
                entry.endsWith(kSuffix))
                found << folder + "/" + entry;
        }
        ::closedir(dir);
    }
    // A folder that cannot be opened gives an empty list, the same as one without records.
    return found;
}

} // namespace

int lock(int fd, Lock kind) { return lockWaiting(fd, kind == Lock::Shared ? LOCK_SH : LOCK_EX, kLockWaitMs); }

void unlock(int fd) { ::flock(fd, LOCK_UN); }

// Builds a whole chunk in memory, start header, payload and end header: a payload of 100 bytes
// gives 132.
QByteArray chunkBytes(unsigned type, const char* payload, std::size_t size)
{
    QByteArray bytes(int(size) + 32, '\0');
    char* p = bytes.data();
    std::memcpy(p, "\n<CSTA", 6);
    putBigEndian32(p + 6, type);
    putBigEndian32(p + 10, std::uint32_t(size));
    std::memcpy(p + 14, ">\n", 2);
    if (size > 0)
        std::memcpy(p + 16, payload, size);
    // The end header repeats type and size, so the start header is copied and only its four
    // letters are changed.
    std::memcpy(p + 16 + size, p, 16);
    std::memcpy(p + 16 + size + 2, "CEND", 4);
    return bytes;
}

// Closes without unlinking: a record not dropped before stays in the folder, now unlocked, for
// repair to settle.
Record::~Record()
{
    if (_fd >= 0)
        ::close(_fd);
}

// Returns an empty string once the record is written and synced, otherwise the reason. The movie
// may be changed only after success, because repair takes a partly written record as proof that
// the edit had not begun.
QString Record::save(const QString& path, int fd, std::uint32_t cut, const QByteArray& oldTail,
                     const QByteArray& newTail)
{
    Content c;
    c.target = nameOf(path);
    c.cut = cut;
    // A cut below 16 has fewer bytes before it: at 10, all ten are kept.
    const qint64 beforeStart = cut >= kBeforeBytes ? cut - kBeforeBytes : 0;
    if (!readAt(fd, beforeStart, cut - beforeStart, c.before))
        return QStringLiteral("the movie cannot be read before its end: %1").arg(errnoText(errno ? errno : EIO));
    c.oldTail = oldTail;
    // An empty newTail means the result is not known ahead; repair then cannot recognise a
    // finished edit and puts the old end back.
    if (!newTail.isEmpty()) {
        c.newSize = newTail.size();
        c.newDigest = digest(newTail);
    }
    const QByteArray content = serialise(c);
    const QByteArray folder = folderOf(path);
    const QByteArray start = folder + "/." + c.target + ".";
    // Starting from EEXIST lets the loop run; a taken name draws a new token up to 100 times, and
    // other errors end it at once.
    int code = EEXIST;
    for (int attempt = 0; attempt < 100 && code == EEXIST; ++attempt) {
        // Padded to 16 digits because recordsOf accepts only names of that exact length.
        const QByteArray token =
            QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, '0');
        _path = start + token + kSuffix;
        // O_EXCL ensures a new file, so an older record still waiting for repair is not
        // overwritten.
        _fd = ::open(_path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        code = _fd >= 0 ? 0 : errno;
    }
    if (code) {
        _path.clear();
        return errnoText(code);
    }
    // Locked before anything is written: a record found unlocked is one whose edit ended.
    code = lock(_fd, Lock::Exclusive);
    if (!code)
        code = writeAll(_fd, content.constData(), std::size_t(content.size()));
    if (!code && ::fsync(_fd) != 0)
        code = errno;
    // Syncing the file does not cover its entry in the folder; without that entry a crash could
    // leave repair nothing to find.
    if (!code)
        code = syncFolder(folder);
    if (code) {
        // Removes the partly written record along with its lock.
        drop();
        return errnoText(code);
    }
    return QString();
}

// Removes the record once it is no longer needed. The name goes before the lock does, so no repair
// can take the finished edit for an interrupted one; a second call does nothing.
void Record::drop()
{
    if (_fd < 0)
        return;
    ::unlink(_path.constData());
    ::close(_fd);
    _fd = -1;
    _path.clear();
}

// Settles the records found for the movie one by one; a failure does not stop the others. The
// result joins the errors with "; " and is empty when none occurred. fd must be open for writing,
// since old tails are written through it.
QString repair(const QString& path, int fd, QString* unproven)
{
    QStringList errors;
    QStringList notes;
    for (const QByteArray& record : recordsOf(path)) {
        const QString error = settle(path, fd, record, notes);
        if (!error.isEmpty())
            errors << error;
    }
    if (unproven)
        *unproven = notes.join(QStringLiteral("; "));
    return errors.join(QStringLiteral("; "));
}

// Opens and locks the movie by itself, then repairs it. When either step fails, *unproven is left
// as it was.
QString repairFile(const QString& path, QString* unproven)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return errnoText(errno);
    // Held until the close below, so cooperating programs stay out while the end is rewritten.
    const int code = lock(fd, Lock::Exclusive);
    const QString error =
        code ? QStringLiteral("another program is editing it (%1)").arg(errnoText(code)) : repair(path, fd, unproven);
    ::close(fd);
    return error;
}

// Judges by file name alone, so the record of an edit still running counts too.
bool hasRecords(const QString& path) { return !recordsOf(path).isEmpty(); }

} // namespace editrecord
} // namespace qv
