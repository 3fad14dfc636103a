#ifndef QV_REPLACEFILE_H
#define QV_REPLACEFILE_H

// File replacement shared by the JSON and byte-code writers; include it from sources only.

#include <libbasics/safesave.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

enum class ReplaceFileResult
{
    Replaced,
    OpenFailed,
    WriteFailed
};

namespace detail {

inline QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Writes size bytes at offset; false with errno set.
inline bool pwriteAll(int fd, const char* data, qint64 size, off_t offset)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, std::size_t(size), offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
        offset += n;
    }
    return true;
}

// Reads size bytes at offset; false with errno set (EIO when the file is shorter).
inline bool preadAll(int fd, char* data, qint64 size, off_t offset)
{
    while (size > 0) {
        const ssize_t n = ::pread(fd, data, std::size_t(size), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        size -= n;
        offset += n;
    }
    return true;
}

// Rewrites an existing file in place. Nothing is overwritten before the new size fits the
// file-size limit and is allocated on disk; a failure after that writes the old bytes back.
inline ReplaceFileResult overwriteInPlace(const QString& path, const QByteArray& bytes, QString& error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error = errnoText(errno);
        return ReplaceFileResult::OpenFailed;
    }
    const auto fail = [&](int code) {
        error = errnoText(code);
        ::close(fd);
        return ReplaceFileResult::WriteFailed;
    };
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return fail(errno);
    if (!S_ISREG(st.st_mode))
        return fail(EINVAL);
    const qint64 oldSize = st.st_size;
    const qint64 newSize = bytes.size();
    // The old bytes are kept in memory for the way back.
    if (oldSize >= qint64(std::numeric_limits<int>::max()))
        return fail(EFBIG);

    rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && rlim_t(newSize) > limit.rlim_cur)
        return fail(EFBIG);

    QByteArray old(int(oldSize), Qt::Uninitialized);
    if (!preadAll(fd, old.data(), oldSize, 0))
        return fail(errno);
    if (newSize > oldSize) {
        const int code = ::posix_fallocate(fd, oldSize, newSize - oldSize);
        if (code != 0) {
            // An emulated reservation may have grown the file.
            (void)::ftruncate(fd, oldSize);
            return fail(code);
        }
    }
    if (!pwriteAll(fd, bytes.constData(), newSize, 0) || ::ftruncate(fd, newSize) != 0 || ::fsync(fd) != 0) {
        const int code = errno;
        // Best effort: the space is reserved, so the old bytes normally fit back.
        if (pwriteAll(fd, old.constData(), oldSize, 0))
            (void)::ftruncate(fd, oldSize);
        return fail(code);
    }
    if (::close(fd) != 0) {
        error = errnoText(errno);
        return ReplaceFileResult::WriteFailed;
    }
    return ReplaceFileResult::Replaced;
}

} // namespace detail

// Replaces the content of the file at path by bytes; on failure an existing file keeps its
// content. The bytes go to a temporary next to the file that is then renamed over it. Where
// no temporary can be made (a folder the user cannot write to) an existing file is rewritten
// in place instead, only after its new size was checked and reserved. error receives the
// reason of a failure: OpenFailed when the file could not be opened for writing at all,
// WriteFailed when writing or committing failed.
inline ReplaceFileResult replaceFile(const QString& path, const QByteArray& bytes, QString& error)
{
    SafeSave file(path);
    if (file.open()) {
        if (file.write(bytes) && file.commit())
            return ReplaceFileResult::Replaced;
        error = file.errorString();
        return ReplaceFileResult::WriteFailed;
    }
    if (QFileInfo(path).isFile())
        return detail::overwriteInPlace(path, bytes, error);
    error = file.errorString();
    return ReplaceFileResult::OpenFailed;
}

} // namespace qv

#endif
