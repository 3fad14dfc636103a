#include <libdropzone/filemanip.h>

#include <libbasics/dirchecker.h>
#include <libbasics/locationinfo.h>
#include <libbasics/logorigin.h>
#include <libbasics/safesave.h>
#include <libcontrols/dialogservice.h>
#include <libcontrols/runningwork.h>
#include <libcontrols/wmsgboxinformative.h>
#include <libjournal/logger.h>
#include <libutilkit/stringmanip.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qv {

namespace {

Logger* const s_logger = Logger::logger("dropzone.filemanip");

const QDir::Filters kListFilter = QDir::Dirs | QDir::Files | QDir::Drives | QDir::Hidden;
const qint64 kBufferSize = 65535;
const qint64 kProgressUnit = 1000;

#define FM_LOG(code, message)                                                                                          \
    do {                                                                                                               \
        if (s_logger->isWarningEnabled())                                                                              \
            s_logger->forceLog(LogLevel::getWarning(), FILESYSTEM, QStringLiteral(code), (message),                    \
                               LocationInfo("libdropzone/filemanip", __PRETTY_FUNCTION__, __LINE__));                  \
    } while (false)

// A line of the log that is no failure (a cancel).
#define FM_NOTE(code, message)                                                                                         \
    s_logger->log(LogLevel::getInfo(), FILESYSTEM, QStringLiteral(code), (message),                                    \
                  LocationInfo("libdropzone/filemanip", __PRETTY_FUNCTION__, __LINE__))

QString tr(const char* text) { return QObject::tr(text); }
QString fp(const QString& path, bool elide) { return StringManip::formatPath(path, elide); }

QWidget* resolveParent(QWidget* parent) { return parent ? parent : QApplication::activeWindow(); }

// The entry a path names, without trailing separators: "link/" is the link itself, never the
// folder it leads to ("/" stays "/"). Every link test and every operation works on this form.
QString entryPath(const QString& path)
{
    int end = path.size();
    while (end > 1 && path.at(end - 1) == QLatin1Char('/'))
        --end;
    return path.left(end);
}

void warn(QWidget* parent, const QString& title, const QString& text)
{
    DialogService::instance()->warning(parent, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

bool askYes(QWidget* parent, const QString& title, const QString& text)
{
    return DialogService::instance()->warning(parent, title, text, QMessageBox::Yes | QMessageBox::Cancel,
                                              QMessageBox::Cancel) == QMessageBox::Yes;
}

using FileId = std::pair<dev_t, ino_t>;

// The entry a path leads to (links followed); false when there is none.
bool fileId(const QString& path, FileId& id)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

bool sameEntry(const QString& a, const QString& b)
{
    FileId ia, ib;
    return fileId(a, ia) && fileId(b, ib) && ia == ib;
}

// The entry a path names, judged on disk: links and ".." as the kernel follows them, so
// "link/.." is the folder above the link's target, never the folder that holds the link; the
// last name is kept so that a link stays the link (a last "." or ".." is resolved too).
QString physicalEntry(const QString& path)
{
    const QString entry = entryPath(path);
    return entry.isEmpty() ? entry : DirChecker::physicalPath(entry, DirChecker::KeepLastName);
}

// The name an entry of a list bears in the target, and in the confirmation: the last name of
// the entry on disk, so "link/.." and "folder/." are named by the folder they are.
QString entryName(const QString& path)
{
    const QString entry = physicalEntry(path);
    const QFileInfo info(entry);
    return info.isDir() && !info.isSymLink() ? QDir(entry).dirName() : info.fileName();
}

// Closes a descriptor when it goes.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : _fd(fd) {}
    ~Descriptor()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return _fd; }
    void reset(int fd)
    {
        if (_fd >= 0)
            ::close(_fd);
        _fd = fd;
    }

private:
    int _fd;
};

int openFolder(int at, const char* path) { return ::openat(at, path, O_PATH | O_DIRECTORY | O_CLOEXEC); }

// Whether `outer` is the folder `start` or one of the folders above it, up to the root; ".." is
// taken from the file system at every step, so a bind mount's root leads to the folder it is
// mounted in.
bool chainHolds(Descriptor& start, const FileId& outer)
{
    struct stat st;
    if (::fstat(start.get(), &st) != 0)
        return false;
    for (;;) {
        const FileId here {st.st_dev, st.st_ino};
        if (here == outer)
            return true;
        start.reset(openFolder(start.get(), ".."));
        if (start.get() < 0 || ::fstat(start.get(), &st) != 0)
            return false;
        if (FileId {st.st_dev, st.st_ino} == here)
            return false;
    }
}

// Whether `path` is the folder `folder` or lies below it, judged by device and inode along
// the chain of folders from `path` (or from the nearest folder of it that exists) up to the
// root: links, "..", bind mounts and every other spelling of one folder are that folder. A
// folder that does not exist holds nothing; the root holds everything.
bool holds(const QString& folder, const QString& path)
{
    FileId outer;
    if (!fileId(folder, outer))
        return false;
    QByteArray start = QFile::encodeName(path.isEmpty() ? QStringLiteral(".") : path);
    Descriptor fd(openFolder(AT_FDCWD, start.constData()));
    while (fd.get() < 0) {
        // The path, or a file it names, is not a folder yet: start from the folder it lies in.
        while (start.size() > 1 && start.endsWith('/'))
            start.chop(1);
        const int slash = start.lastIndexOf('/');
        if (start == "." || start == "/")
            return false;
        start = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : start.left(slash);
        fd.reset(openFolder(AT_FDCWD, start.constData()));
    }
    return chainHolds(fd, outer);
}

// Whether a folder lies inside itself, as a bind mount of a folder into its own tree makes it:
// a copy walking it would never end.
bool liesInItself(const QString& folder)
{
    FileId self;
    if (!fileId(folder, self))
        return false;
    const Descriptor inner(openFolder(AT_FDCWD, QFile::encodeName(folder).constData()));
    if (inner.get() < 0)
        return false;
    Descriptor parent(openFolder(inner.get(), ".."));
    struct stat st;
    if (parent.get() < 0 || ::fstat(parent.get(), &st) != 0 || FileId {st.st_dev, st.st_ino} == self)
        return false;
    return chainHolds(parent, self);
}

// A folder of a list that the target lies in (links are refused on their own later).
bool holdsTarget(const QString& item, const QString& target)
{
    const QFileInfo info(physicalEntry(item));
    return info.isDir() && !info.isSymLink() && holds(info.absoluteFilePath(), target);
}

// Logs and tells that the folder `source` holds `target`, so it cannot be copied or moved there.
void refuseIntoItself(QWidget* parent, const QString& source, const QString& target, bool move)
{
    const QString text =
        tr("Source directory: \n%1 \ncontains target directory: \n%2\n\n").arg(fp(source, false), fp(target, false));
    if (move) {
        FM_LOG("FILEMANIP_MOVEFAILED", QStringLiteral("Move failed. Source directory contains target directory"));
        warn(parent, tr("Move failed"), text + tr("Cannot move an object into itself!"));
    } else {
        FM_LOG("FILEMANIP_COPYFAILED", QStringLiteral("Copy failed. Source directory contains target directory"));
        warn(parent, tr("Copy failed"), text + tr("Cannot copy an object into itself!"));
    }
}

// Whether this process holds the file open. Other processes are not looked at: an open
// descriptor elsewhere keeps its data on Linux anyway.
bool isOpenInProcess(const QString& path)
{
    FileId id;
    if (!fileId(path, id))
        return false;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return false;
    bool open = false;
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string fdPath = std::string("/proc/self/fd/") + e->d_name;
        struct stat st;
        if (::stat(fdPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == id.first &&
            st.st_ino == id.second) {
            open = true;
            break;
        }
    }
    ::closedir(dir);
    return open;
}

// The regular files this process holds open.
std::set<FileId> filesOpenInProcess()
{
    std::set<FileId> open;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return open;
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string fdPath = std::string("/proc/self/fd/") + e->d_name;
        struct stat st;
        if (::stat(fdPath.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            open.insert({st.st_dev, st.st_ino});
    }
    ::closedir(dir);
    return open;
}

// A file of the folder tree (links not followed) that this process holds open, or empty.
QString openFileIn(const QString& folder)
{
    const std::set<FileId> open = filesOpenInProcess();
    if (open.empty())
        return QString();
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
            open.count({st.st_dev, st.st_ino}))
            return path;
    }
    return QString();
}

qint64 sizeOf(const QFileInfo& info, std::set<FileId>& seenFolders)
{
    if (info.isFile())
        return info.size();
    if (!info.isDir() || !info.isReadable())
        return 0;
    FileId id;
    if (!fileId(info.absoluteFilePath(), id) || !seenFolders.insert(id).second)
        return 0;
    qint64 total = 0;
    const QFileInfoList entries = QDir(info.absoluteFilePath()).entryInfoList(kListFilter, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        // Links inside a tree are not followed: a copy refuses them, and one may lead anywhere on
        // disk, the root included.
        if (name == QLatin1String(".") || name == QLatin1String("..") || entry.isSymLink())
            continue;
        total += sizeOf(entry, seenFolders);
    }
    return total;
}

// A progress window of a copy, shown through the dialog service.
QProgressDialog* newProgress(const QString& label, qint64 step, QWidget* parent, const QString& title)
{
    auto* dialog =
        new QProgressDialog(label, tr("Cancel"), 0, static_cast<int>(step / kProgressUnit), parent, Qt::Tool);
    dialog->setMinimumSize(50, 50);
    dialog->setWindowTitle(title);
    DialogService::instance()->showProgress(*dialog);
    dialog->setValue(1);
    return dialog;
}

QString errnoText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// Why a path cannot be looked at; 0 when it can (QFileInfo calls every such path missing).
int lookError(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(entryPath(path)).constData(), &st) == 0 ? 0 : errno;
}

// Failures every later file of the same copy would meet too.
bool stopsEveryCopy(int code) { return code == ENOSPC || code == EDQUOT || code == EROFS; }

// The errno a safe save's reason names, for the few failures that decide what happens next; 0 for others.
int codeOf(const QString& reason)
{
    for (int code : {ENOSPC, EDQUOT, EROFS, EFBIG, EACCES, EPERM, EXDEV})
        if (reason == errnoText(code))
            return code;
    return 0;
}

// Whether the permission bits (or their absence) are the reason of a failure.
bool isPermission(int code) { return code == EACCES || code == EPERM || code == EROFS; }

// File systems that keep no modes (vfat, exFAT through FUSE) refuse to change them so.
bool keepsNoModes(int code) { return code == ENOSYS || code == EPERM || code == EOPNOTSUPP; }

// Whether a process of this user may add and remove entries of the folder, as the kernel
// judges it for the effective user and capabilities.
int folderWritable(const QString& folder)
{
    return ::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

// Whether a rename can take an entry from one path to the other: the same mount, not only the
// same file system (a bind mount of it refuses renames with EXDEV).
bool sameMount(const QString& a, const QString& b)
{
    struct statx sa, sb;
    if (::statx(AT_FDCWD, QFile::encodeName(a).constData(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sa) != 0 ||
        ::statx(AT_FDCWD, QFile::encodeName(b).constData(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sb) != 0)
        return false;
    if ((sa.stx_mask & STATX_MNT_ID) && (sb.stx_mask & STATX_MNT_ID))
        return sa.stx_mnt_id == sb.stx_mnt_id;
    return sa.stx_dev_major == sb.stx_dev_major && sa.stx_dev_minor == sb.stx_dev_minor;
}

// What a copy of one file's bytes came to.
struct Copied
{
    enum Kind
    {
        Done,
        Cancelled,
        ReadFailed,
        WriteFailed
    };
    Kind kind = Done;
    int code = 0;   // the errno of the failure, where known
    QString reason; // the system's message
};

// Copies every byte of the descriptor `in` into `out` (open) and commits it. A worker thread
// reads and writes, so the GUI thread never waits in the file system; it processes events
// meanwhile and keeps in step with the worker, chunk by chunk as a copy on the GUI thread
// would: the worker reads a chunk (65,535 bytes, then at most what the last read gave) and
// tells it; while it writes that chunk, the GUI thread advances `progress` by the chunk's
// thousands of bytes, processes events and then looks at `stop`, which keeps the next chunk
// (and the end of the copy) from being written. `finish` runs in the worker on the temporary's
// descriptor once every byte is written (0, or the errno of its failure). A stopped or failed
// copy cancels `out`, which leaves nothing.
Copied copyBytes(int in, SafeSave& out, QProgressDialog* progress, const std::function<bool()>& stop,
                 const std::function<int(int)>& finish = {})
{
    std::mutex mutex;
    std::condition_variable answered;
    qint64 told = 0;  // a chunk told, waiting for the GUI thread's word; 0 when none
    bool goOn = true; // the word on the last chunk told
    bool finished = false;
    QObject* const gui = QCoreApplication::instance();
    const auto wake = [gui] {
        if (gui)
            QMetaObject::invokeMethod(
                gui, [] {}, Qt::QueuedConnection);
    };
    Copied result;
    const auto work = [&] {
        // The GUI thread's word on the chunk told last.
        const auto word = [&] {
            std::unique_lock<std::mutex> lock(mutex);
            answered.wait(lock, [&] { return told == 0; });
            return goOn;
        };
        try {
            std::vector<char> buffer(static_cast<size_t>(kBufferSize));
            qint64 want = kBufferSize;
            for (;;) {
                ssize_t got;
                do {
                    got = ::read(in, buffer.data(), static_cast<size_t>(want));
                } while (got < 0 && errno == EINTR);
                if (got < 0) {
                    const int code = errno;
                    result = {Copied::ReadFailed, code, errnoText(code)};
                    break;
                }
                if (!word()) {
                    result.kind = Copied::Cancelled;
                    break;
                }
                if (got == 0)
                    break;
                {
                    const std::lock_guard<std::mutex> lock(mutex);
                    told = got;
                }
                wake();
                if (!out.write(buffer.data(), got)) {
                    result = {Copied::WriteFailed, codeOf(out.reason()), out.reason()};
                    break;
                }
                want = got;
            }
            if (result.kind == Copied::Done) {
                const int code = finish ? finish(out.handle()) : 0;
                if (code)
                    result = {Copied::WriteFailed, code, errnoText(code)};
                else if (!out.commit())
                    result = {Copied::WriteFailed, codeOf(out.reason()), out.reason()};
            }
        } catch (...) {
            result = {Copied::WriteFailed, ENOMEM, errnoText(ENOMEM)};
        }
        if (result.kind != Copied::Done)
            out.cancel();
        {
            const std::lock_guard<std::mutex> lock(mutex);
            finished = true;
        }
        wake();
    };
    std::thread worker;
    try {
        worker = std::thread(work);
    } catch (const std::system_error& e) {
        out.cancel();
        return {Copied::WriteFailed, e.code().value(), QString::fromLocal8Bit(e.what())};
    }
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex);
        if (told > 0) {
            const qint64 got = told;
            lock.unlock();
            if (progress)
                progress->setValue(progress->value() + static_cast<int>(got / kProgressUnit));
            QCoreApplication::processEvents();
            const bool writes = !(stop && stop());
            lock.lock();
            told = 0;
            goOn = writes;
            lock.unlock();
            answered.notify_one();
            continue;
        }
        if (finished)
            break;
        lock.unlock();
        // The worker's word (a posted call) ends the wait, as does any other event.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    worker.join();
    return result;
}

// A file operation under way, listed for the end of the program and for its window's close,
// whose cancel does what the operation's Cancel does.
class Registered
{
public:
    Registered(const QString& what, QWidget* parent)
        : _work(what, parent ? parent->window() : nullptr, [this] {
              _cancelled = true;
              if (_dialog)
                  _dialog->cancel();
          })
    {}
    Registered(const Registered&) = delete;
    Registered& operator=(const Registered&) = delete;
    // The operation's progress window from now on.
    void follow(QProgressDialog* dialog)
    {
        _dialog = dialog;
        if (_cancelled && dialog)
            dialog->cancel();
    }
    bool cancelled() const { return _cancelled || (_dialog && _dialog->wasCanceled()); }

private:
    bool _cancelled = false;
    QPointer<QProgressDialog> _dialog;
    RunningWork _work;
};

// One line naming what a list operation takes.
QString listed(const QStringList& names)
{
    return names.size() == 1 ? names.front() : QStringLiteral("%1 items").arg(names.size());
}

// The progress window of a folder-copy call: the caller's, or one of the call's own that is
// set to its maximum and deleted when the call ends.
class CallProgress
{
public:
    CallProgress(QProgressDialog* given, const QString& source, qint64 step, QWidget* parent) : _step(step)
    {
        if (!given) {
            // A copy called on its own is an operation of its own.
            _work = std::make_unique<Registered>(QStringLiteral("Copy of %1").arg(source), parent);
            _own = newProgress(tr("Copying %1").arg(fp(source, true)), step, parent, tr("Please Wait"));
            _work->follow(_own);
        }
        _dialog = given ? given : _own;
    }
    ~CallProgress()
    {
        if (_own) {
            _own->setValue(static_cast<int>(_step / kProgressUnit));
            delete _own;
        }
    }
    CallProgress(const CallProgress&) = delete;
    CallProgress& operator=(const CallProgress&) = delete;
    QProgressDialog* dialog() const { return _dialog; }

private:
    qint64 _step;
    std::unique_ptr<Registered> _work;
    QProgressDialog* _own = nullptr;
    QProgressDialog* _dialog;
};

} // namespace

qint64 FileManip::size(const QString& path)
{
    std::set<FileId> seen;
    return sizeOf(QFileInfo(physicalEntry(path)), seen);
}

namespace {

// What a copy of `path` writes: nothing for a link, which the copy refuses.
qint64 copiedSize(const QString& path) { return QFileInfo(entryPath(path)).isSymLink() ? 0 : FileManip::size(path); }

} // namespace

namespace {

// A movie open in a player keeps its whole folder: refused before anything is removed.
bool refuseOpenFileIn(const QString& folder, const QString& path, QWidget* parent)
{
    const QString open = openFileIn(folder);
    if (open.isEmpty())
        return false;
    FM_LOG("FILEMANIP_REMOVEFAILED",
           QStringLiteral("Cannot remove an opened file %1. Directory %2 is not removed.").arg(open, path));
    warn(parent, tr("Remove failed"),
         tr("Cannot remove an opened file %1.").arg(fp(open, false)) + QLatin1Char('\n') +
             tr("Nothing of directory %1 is removed.").arg(fp(path, false)));
    return true;
}

// Removals under way, outermost first: only the outermost looks for open files in its tree.
// GUI thread only.
int s_removing = 0;

class Removing
{
public:
    Removing() { ++s_removing; }
    ~Removing() { --s_removing; }
    Removing(const Removing&) = delete;
    Removing& operator=(const Removing&) = delete;
};

} // namespace

bool FileManip::removeDirContent(const QString& dirPath, QWidget* dialogParent)
{
    if (!QFileInfo(dirPath).isDir())
        return false;
    if (s_removing == 0 && refuseOpenFileIn(physicalEntry(dirPath), dirPath, resolveParent(dialogParent)))
        return false;
    const Removing removing;
    // Qt files dangling links under System: taken too, else their folder could never go.
    const QFileInfoList entries = QDir(physicalEntry(dirPath)).entryInfoList(kListFilter | QDir::System, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        if (!entry.isFile() && !entry.isDir() && !entry.isSymLink())
            continue;
        if (!remove(entry.absoluteFilePath(), dialogParent))
            return false;
    }
    return true;
}

bool FileManip::remove(const QString& path, QWidget* dialogParent)
{
    QWidget* parent = resolveParent(dialogParent);
    const QString entry = physicalEntry(path);
    const QFileInfo info(entry);
    // A dangling link is an entry too: left in place it would keep its folder from going.
    if (!info.exists() && !info.isSymLink())
        return false;
    if (info.isFile() || info.isSymLink()) {
        if (!info.isSymLink() && isOpenInProcess(entry)) {
            FM_LOG("FILEMANIP_REMOVEFAILED", QStringLiteral("Cannot remove an opened file %1.").arg(path));
            warn(parent, tr("Remove failed"), tr("Cannot remove an opened file %1.").arg(fp(path, false)));
            return false;
        }
        if (QFile::remove(entry))
            return true;
        FM_LOG("FILEMANIP_REMOVEFAILED", QStringLiteral("Cannot remove file %1. Check permission.").arg(path));
        warn(parent, tr("Remove failed"), tr("Cannot remove file %1.\nCheck permission.").arg(fp(path, false)));
        return false;
    }
    if (info.isDir() && s_removing == 0 && refuseOpenFileIn(entry, path, parent))
        return false;
    {
        const Removing removing;
        if (!removeDirContent(entry, dialogParent))
            return false;
    }
    if (QDir(entry).rmdir(entry))
        return true;
    FM_LOG("FILEMANIP_REMOVEFAILED", QStringLiteral("Cannot remove directory %1. Check permission.").arg(path));
    warn(parent, tr("Remove failed"), tr("Cannot remove directory %1.\nCheck permission.").arg(fp(path, false)));
    return false;
}

bool FileManip::rename(const QString& srcPath, const QString& destPath, QWidget* dialogParent)
{
    const QString srcEntry = entryPath(srcPath);
    const QString destEntry = entryPath(destPath);
    if (srcEntry == destEntry)
        return false;
    const QFileInfo src(srcEntry);
    const QFileInfo dest(destEntry);
    if (!src.exists())
        return false;
    const bool inPlace = src.path() == dest.path();
    const QString srcName = inPlace ? src.fileName() : srcPath;
    const QString destName = inPlace ? dest.fileName() : destPath;
    const QFileInfo resolvedSrc(src.canonicalFilePath());
    const QFileInfo resolvedDest(dest.canonicalFilePath());
    const bool isFolder = resolvedSrc.isDir();
    if (resolvedDest.exists() && !(resolvedDest == resolvedSrc)) {
        warn(dialogParent, tr("Rename failed"),
             (isFolder ? tr("Directory %1 already exists.") : tr("File %1 already exists.")).arg(destName));
        return false;
    }
    if (::rename(QFile::encodeName(srcEntry).constData(), QFile::encodeName(destEntry).constData()) == 0)
        return true;
    FM_LOG("FILEMANIP_RENAMEFAILED", QStringLiteral("srcPath=[%1],destPath=[%2]").arg(srcPath, destPath));
    warn(dialogParent, tr("Rename failed"),
         (isFolder ? tr("Cannot rename directory %1.") : tr("Cannot rename file %1.")).arg(srcName));
    return false;
}

bool FileManip::copyFileToFile(const QString& srcFileStr, const QString& destFileStr, QWidget* dialogParent,
                               QProgressDialog* dlg, bool progressBar, bool warning)
{
    QWidget* parent = resolveParent(dialogParent);
    const QString source = physicalEntry(srcFileStr);
    const QString destination = physicalEntry(destFileStr);
    const QFileInfo src(source);
    const QFileInfo dest(destination);
    if (src.isSymLink()) {
        FM_LOG("FILEMANIP_COPYFAILED", QStringLiteral("Copy failed. Cannot copy a symbolic link."));
        warn(parent, tr("Copy failed"),
             tr("Object %1 is a symbolic link. ").arg(fp(src.absoluteFilePath(), false)) +
                 tr("Cannot copy a symbolic link."));
        return false;
    }
    if (!src.exists() || !src.isFile()) {
        FM_LOG("FILEMANIP_COPYFAILED", QStringLiteral("Copy failed. Cannot copy file %1.").arg(srcFileStr));
        warn(parent, tr("Copy failed"),
             tr("Cannot copy file %1.\n").arg(fp(srcFileStr, false)) + tr("This file doesn't exist."));
        return false;
    }
    if (!src.isReadable()) {
        FM_LOG("FILEMANIP_COPYFAILED", QStringLiteral("Copy failed. Cannot read file %1.").arg(srcFileStr));
        warn(parent, tr("Copy failed"),
             tr("Cannot copy file %1.\n").arg(fp(srcFileStr, false)) + tr("Cannot read this file. Check permission."));
        return false;
    }
    // Same text, or the same file under another path (a link in the folder part, "//",
    // "./", a hard link): writing would replace the source.
    if (src.absoluteFilePath() == dest.absoluteFilePath() || sameEntry(source, destination)) {
        warn(parent, tr("Paste warning"),
             tr("Source %1\nand destination %2\nare identical. \nItem not pasted.")
                 .arg(fp(src.absoluteFilePath(), false), fp(dest.absoluteFilePath(), false)));
        return false;
    }
    if ((dest.exists() || dest.isSymLink()) && warning) {
        const QString question = tr("A file %1 already exists in directory %2.\n")
                                     .arg(fp(dest.fileName(), false), fp(dest.absolutePath(), false)) +
                                 tr("Do you want to overwrite it?");
        if (!askYes(parent, tr("Copy warning!"), question))
            return false;
    }
    if (isOpenInProcess(source)) {
        FM_LOG("FILEMANIP_COPYFAILED", QStringLiteral("Copy failed. Cannot copy file %1.").arg(srcFileStr));
        warn(parent, tr("Copy failed"), tr("Cannot copy file %1.").arg(fp(srcFileStr, false)));
        return false;
    }

    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        const QString reason = errnoText(errno);
        FM_LOG("FILEMANIP_COPYFAILED",
               QStringLiteral("Copy failed. Cannot open file %1 for reading. %2").arg(srcFileStr, reason));
        warn(parent, tr("Copy failed"),
             tr("Cannot open file %1 for reading. Check permission.").arg(fp(srcFileStr, false)) + QLatin1Char('\n') +
                 reason);
        return true;
    }
    const Descriptor input(in);
    // A whole file at the name, or the old one: the copy goes to a temporary beside it, which a
    // killed run leaves to the next copy into that folder to remove.
    SafeSave::removeLeftovers(destination);
    SafeSave out(destination, SafeSave::ReplaceLarge);
    const bool opened = !dest.isDir() && out.open();
    if (!opened) {
        const QString reason = dest.isDir() ? errnoText(EISDIR) : out.reason();
        FM_LOG("FILEMANIP_COPYFAILED",
               QStringLiteral("Copy failed. Cannot open file %1 for writing. %2").arg(destFileStr, reason));
        QString text = tr("Cannot open file %1 for writing. Check permission.").arg(fp(destFileStr, false)) +
                       QLatin1Char('\n') + reason;
        if (dlg && stopsEveryCopy(codeOf(reason)))
            text += QLatin1Char('\n') + tr("The copy stops here.");
        warn(parent, tr("Copy failed"), text);
        if (dlg && stopsEveryCopy(codeOf(reason)))
            dlg->cancel();
        return true;
    }

    const qint64 step = size(srcFileStr);
    const QString label = tr("Copying %1\nin %2").arg(fp(srcFileStr, true), fp(dest.absolutePath(), true));
    QProgressDialog* ownDialog = nullptr;
    QProgressDialog* progress = dlg;
    std::unique_ptr<Registered> work;
    if (!dlg)
        work = std::make_unique<Registered>(QStringLiteral("Copy of %1 to %2").arg(srcFileStr, destFileStr), parent);
    if (dlg) {
        dlg->setLabelText(label);
        QCoreApplication::processEvents();
    } else if (progressBar) {
        ownDialog = newProgress(label, step, parent, tr("Please Wait"));
        progress = ownDialog;
        work->follow(ownDialog);
    }
    const Copied copied = copyBytes(
        in, out, progress, [&] { return (progress && progress->wasCanceled()) || (work && work->cancelled()); });
    if (ownDialog) {
        ownDialog->setValue(static_cast<int>(step / kProgressUnit));
        delete ownDialog;
    }

    switch (copied.kind) {
    case Copied::Done: return true;
    case Copied::Cancelled:
        if (work)
            FM_NOTE("FILEMANIP_COPYCANCELLED",
                    QStringLiteral("Copy of %1 to %2 cancelled: nothing written.").arg(srcFileStr, destFileStr));
        return true;
    case Copied::ReadFailed:
        FM_LOG("FILEMANIP_COPYFAILED",
               QStringLiteral("Copy failed. Cannot read file %1. %2").arg(srcFileStr, copied.reason));
        warn(parent, tr("Copy failed"),
             tr("Cannot copy file %1.\n").arg(fp(srcFileStr, false)) + tr("Cannot read this file. Check permission.") +
                 QLatin1Char('\n') + copied.reason);
        return false;
    case Copied::WriteFailed: break;
    }
    FM_LOG("FILEMANIP_COPYFAILED",
           QStringLiteral("Copy failed. Cannot write file %1. %2").arg(destFileStr, copied.reason));
    QString text =
        tr("Cannot write file %1. Check disk space.").arg(fp(destFileStr, false)) + QLatin1Char('\n') + copied.reason;
    // A full or read-only disk fails every file after this one too.
    const bool stops = dlg && stopsEveryCopy(copied.code);
    if (stops)
        text += QLatin1Char('\n') + tr("The copy stops here.");
    warn(parent, tr("Copy failed"), text);
    if (stops)
        dlg->cancel();
    return false;
}

void FileManip::copyFileIntoDir(const QString& srcFileStr, const QString& destDirStr, QWidget* dialogParent,
                                QProgressDialog* dlg)
{
    QWidget* parent = resolveParent(dialogParent);
    const QString source = physicalEntry(srcFileStr);
    const QFileInfo src(source);
    QDir destDir(physicalEntry(destDirStr));
    if (!destDir.exists() && !destDir.mkdir(destDir.absolutePath())) {
        FM_LOG("FILEMANIP_COPYFAILED", QStringLiteral("Copy failed. Cannot create directory %1.").arg(destDirStr));
        warn(parent, tr("Copy failed"),
             tr("Cannot copy file:\n%1 \ninto directory: %2\n").arg(fp(srcFileStr, false), fp(destDirStr, false)) +
                 tr("Cannot create directory %1.").arg(fp(destDirStr, false)));
        return;
    }
    const CallProgress progress(dlg, srcFileStr, copiedSize(srcFileStr), parent);
    dlg = progress.dialog();
    copyFileToFile(source, destDir.absolutePath() + QLatin1Char('/') + src.fileName(), dialogParent, dlg, true, true);
}

void FileManip::copyDirIntoDir(const QString& srcDirStr, const QString& destDirStr, QWidget* dialogParent,
                               QProgressDialog* dlg)
{
    QWidget* parent = resolveParent(dialogParent);
    QDir destDir(physicalEntry(destDirStr));
    const QString source = physicalEntry(srcDirStr);
    const QFileInfo src(source);
    // Before anything is made or measured: the source may be the whole file system.
    if (src.isDir() && !src.isSymLink() && holds(source, destDir.absolutePath() + QLatin1Char('/') + src.fileName())) {
        refuseIntoItself(parent, srcDirStr, destDirStr, false);
        return;
    }
    if (!destDir.exists() && !destDir.mkdir(destDir.absolutePath())) {
        FM_LOG("FILEMANIP_COPYFAILED",
               QStringLiteral("Cannot copy directory: %1 into directory: %2. ").arg(srcDirStr, destDirStr) +
                   QStringLiteral("Cannot create directory %1. Check permission.").arg(destDirStr));
        warn(parent, tr("Copy failed"),
             tr("Cannot copy directory:\n%1\ninto directory:\n%2.\n").arg(fp(srcDirStr, false), fp(destDirStr, false)) +
                 tr("Cannot create directory %1\n. Check permission.").arg(fp(destDirStr, false)));
        return;
    }
    if (!QFileInfo(destDir.absolutePath()).isWritable()) {
        FM_LOG("FILEMANIP_COPYFAILED",
               QStringLiteral("Cannot write in directory %1. Check permission.").arg(destDirStr));
        warn(parent, tr("Copy failed"),
             tr("Cannot write in directory %1.\n").arg(fp(destDirStr, false)) + tr("Check permission."));
        return;
    }
    const CallProgress progress(dlg, srcDirStr, copiedSize(srcDirStr), parent);
    dlg = progress.dialog();
    copyDirToDir(source, destDir.absolutePath() + QLatin1Char('/') + src.fileName(), dialogParent, dlg);
}

void FileManip::copyDirToDir(const QString& srcDirStr, const QString& destDirStr, QWidget* dialogParent,
                             QProgressDialog* dlg)
{
    QWidget* parent = resolveParent(dialogParent);
    const QString source = physicalEntry(srcDirStr);
    QDir srcDir(source);
    QDir destDir(physicalEntry(destDirStr));
    const QFileInfo src(source);
    if (src.isSymLink()) {
        FM_LOG("FILEMANIP_COPYFAILED", QStringLiteral("Directory %1 is a symbolic link. Cannot copy a symbolic link.")
                                           .arg(src.absoluteFilePath()));
        warn(parent, tr("Copy failed"),
             tr("Directory %1 is a symbolic link. ").arg(fp(src.absoluteFilePath(), false)) +
                 tr("Cannot copy a symbolic link."));
        return;
    }
    // A folder mounted inside its own tree holds itself: its copy would never end.
    if (holds(source, destDir.absolutePath()) || liesInItself(source)) {
        refuseIntoItself(parent, srcDirStr, destDirStr, false);
        return;
    }
    if (!srcDir.exists()) {
        FM_LOG("FILEMANIP_COPYFAILED",
               QStringLiteral("Cannot copy directory %1. This directory doesn't exist.").arg(srcDirStr));
        warn(parent, tr("Copy failed"),
             tr("Cannot copy directory %1.\n").arg(fp(srcDirStr, false)) + tr("This directory doesn't exist."));
        return;
    }
    if (!src.isReadable()) {
        FM_LOG("FILEMANIP_COPYFAILED",
               QStringLiteral("Cannot copy directory %1. Cannot read this directory").arg(srcDirStr));
        warn(parent, tr("Copy failed"),
             tr("Cannot copy directory %1.\n").arg(fp(srcDirStr, false)) +
                 tr("Cannot read this directory. Check permission."));
        return;
    }
    if (!destDir.exists() && !destDir.mkdir(destDir.absolutePath())) {
        FM_LOG("FILEMANIP_COPYFAILED", QStringLiteral("Cannot create directory %1.Check permission.").arg(destDirStr));
        warn(parent, tr("Copy failed"),
             tr("Cannot create directory %1\n.Check permission.").arg(fp(destDirStr, false)));
        return;
    }
    if (!QFileInfo(destDir.absolutePath()).isWritable()) {
        FM_LOG("FILEMANIP_COPYFAILED",
               QStringLiteral("Cannot copy in directory %1. Check permission.").arg(destDirStr));
        warn(parent, tr("Copy failed"),
             tr("Cannot copy in directory %1.\n").arg(fp(destDirStr, false)) +
                 tr("Cannot write in this directory. Check permission."));
        return;
    }
    const CallProgress progress(dlg, srcDirStr, size(srcDirStr), parent);
    dlg = progress.dialog();

    const QString target = destDir.absolutePath();
    const QFileInfoList srcList = srcDir.entryInfoList(QDir::AllEntries | QDir::Hidden, QDir::NoSort);
    bool cancel = false;
    for (const QFileInfo& entry : srcList) {
        if (cancel)
            break;
        const QString name = entry.fileName();
        if (name != QLatin1String(".") && name != QLatin1String("..")) {
            if (entry.isDir())
                copyDirIntoDir(entry.absoluteFilePath(), target, dialogParent, dlg);
            else if (entry.isFile() || entry.isSymLink())
                copyFileIntoDir(entry.absoluteFilePath(), target, dialogParent, dlg);
        }
        cancel = dlg->wasCanceled();
    }
}

namespace {

// The confirmation of a list operation: one name, up to 19 names, or a count.
QString listText(const QStringList& names, const char* one, const char* first, const char* many)
{
    const int n = names.size();
    if (n == 1)
        return QObject::tr(one).arg(fp(names.front(), false));
    if (n >= 20)
        return QObject::tr(many).arg(n);
    QString text = QObject::tr(first).arg(fp(names.front(), true));
    for (int i = 1; i < n - 1; ++i)
        text += QObject::tr("%1,\n").arg(fp(names[i], true));
    return text + QObject::tr("and %1,\n\n").arg(fp(names.back(), true));
}

} // namespace

namespace {

// A path the system refuses to look at for its length (ENAMETOOLONG: longer than PATH_MAX, or a
// name longer than NAME_MAX) is reported so, not as missing. True when it was.
bool refuseTooLong(QWidget* parent, const QString& path, bool move, bool target)
{
    const int code = lookError(path);
    if (code != ENAMETOOLONG)
        return false;
    const QString what = target ? QStringLiteral("target directory") : QStringLiteral("item");
    if (move)
        FM_LOG("FILEMANIP_MOVEFAILED",
               QStringLiteral("Move failed. The path of the %1 %2 is too long: %3").arg(what, path, errnoText(code)));
    else
        FM_LOG("FILEMANIP_COPYFAILED",
               QStringLiteral("Copy failed. The path of the %1 %2 is too long: %3").arg(what, path, errnoText(code)));
    // Its whole length in a box would hide everything else.
    const QString text = (target ? tr("The path of the target directory %1 is too long (%2 characters).")
                                 : tr("The path of %1 is too long (%2 characters)."))
                             .arg(fp(path, true))
                             .arg(path.size()) +
                         QLatin1Char('\n') + errnoText(code);
    warn(parent, move ? tr("Move impossible") : tr("Copy impossible"), text);
    return true;
}

} // namespace

bool FileManip::copyFileList(QStringList& lst, const QString& targetName, QWidget* dialogParent, bool warning)
{
    QWidget* parent = resolveParent(dialogParent);
    const QFileInfo target(targetName);
    if (!target.exists() && refuseTooLong(parent, targetName, false, true))
        return false;
    if (!target.exists()) {
        FM_LOG("FILEMANIP_COPYFAILED",
               QStringLiteral("Copy failed. Target directory does not exist. Some files might have been deleted "
                              "outside the application. Refresh the icon pane."));
        warn(parent, tr("Copy impossible"),
             tr("Target directory does not exist. Some files might have been deleted outside the application.\n "
                "Refresh the icon pane."));
        return false;
    }
    if (!target.isDir()) {
        FM_LOG("FILEMANIP_COPYFAILED", QStringLiteral("Copy failed. Target %1 is not a directory.").arg(targetName));
        warn(parent, tr("Copy file error !"), tr("Target %1 is not a directory.").arg(fp(targetName, false)));
        return false;
    }
    if (!target.isWritable()) {
        FM_LOG("FILEMANIP_COPYFAILED", QStringLiteral("Copy failed. Cannot write in directory %1.").arg(targetName));
        warn(parent, tr("Copy failed"),
             tr("Cannot write in directory %1.\n").arg(fp(targetName, false)) + tr("Check permission."));
        return false;
    }
    if (lst.isEmpty())
        return false;

    const QStringList entries = lst;
    // Before the sizes and the question: the root as an entry would have the whole file
    // system measured for a copy that cannot be made.
    for (const QString& entry : entries) {
        if (holdsTarget(entry, targetName)) {
            refuseIntoItself(parent, entry, targetName, false);
            return false;
        }
    }
    QStringList names;
    qint64 total = 0;
    for (const QString& entry : entries) {
        const QString name = QFileInfo(entry).fileName();
        names << (name == QLatin1String(".") || name == QLatin1String("..") ? entryName(entry) : name);
        if (entries.size() < 20)
            total += copiedSize(entry);
    }
    const QDir targetDir(targetName);
    const QString targetPath = physicalEntry(targetName);
    const QString text = listText(names, "You are about to copy %1 ", "You are about to copy:\n\n%1,\n",
                                  "You are about to copy %1 files ") +
                         tr("in %1, are you sure?").arg(fp(targetDir.path(), false));
    if (warning && !askYes(parent, tr("Copy confirmation !"), text))
        return false;

    // What dead runs left in the target, as their records prove it, goes first.
    SafeSave::removeLeftoversIn(targetPath);
    Registered work(QStringLiteral("Copy of %1 into %2").arg(listed(names), targetName), parent);
    QProgressDialog* dialog = newProgress(tr("Copying..."), total, parent, tr("Please wait"));
    work.follow(dialog);
    int done = 0;
    for (const QString& entry : entries) {
        QCoreApplication::processEvents();
        const QFileInfo info(entry);
        const char* stopMessage = nullptr;
        if (!info.exists() && !info.isSymLink() && refuseTooLong(parent, entry, false, false)) {
            stopMessage = "too long";
        } else if (!info.exists()) {
            FM_LOG("FILEMANIP_COPYFAILED",
                   QStringLiteral("Copy failed. Some files may have been deleted outside the application. Refresh "
                                  "the icon pane."));
            warn(parent, tr("Copy impossible"),
                 tr("Some files may have been deleted outside the application.\n Refresh the icon pane."));
            stopMessage = "vanished";
        } else if (info.path() == targetName) {
            FM_LOG("FILEMANIP_COPYFAILED", QStringLiteral("Source and destination are identical. Items not pasted."));
            warn(parent, tr("Paste warning"), tr("Source and destination are identical. Items not pasted."));
            stopMessage = "same";
        }
        if (stopMessage) {
            delete dialog;
            if (parent)
                parent->setFocus(Qt::OtherFocusReason);
            return false;
        }
        const QFileInfo item(physicalEntry(entry));
        if (item.isFile() || item.isSymLink())
            copyFileIntoDir(item.absoluteFilePath(), targetPath, dialogParent, dialog);
        else if (item.isDir())
            copyDirIntoDir(item.absoluteFilePath(), targetPath, dialogParent, dialog);
        if (work.cancelled()) {
            FM_NOTE("FILEMANIP_COPYCANCELLED",
                    QStringLiteral("Copy into %1 stopped at %2, of which only whole files are kept; %3 of %4 items "
                                   "copied before it.")
                        .arg(targetName, entry)
                        .arg(done)
                        .arg(entries.size()));
            break;
        }
        ++done;
    }
    dialog->setValue(static_cast<int>(total / kProgressUnit));
    delete dialog;
    return true;
}

namespace {

// How the move of one item ended.
struct Moved
{
    enum Kind
    {
        Done,
        Cancelled,
        OpenInside, // a folder to be copied holds a file open in this process
        Failed
    };
    Kind kind = Done;
    int code = 0;   // the errno of the failure, where known
    QString detail; // the failure with the system's reason and the path it concerns
};

Moved movedFailed(int code, const QString& detail) { return {Moved::Failed, code, detail}; }

Moved movedFailed(int code, const char* what, const QString& path)
{
    return movedFailed(code, QStringLiteral("%1 %2: %3").arg(QString::fromLatin1(what), path, errnoText(code)));
}

// Gives a copy the mode and times of what it copies, as a rename would keep them. 0 or the errno.
int keepAttributes(int fd, const struct stat& st)
{
    if (::fchmod(fd, st.st_mode & 07777) != 0 && !keepsNoModes(errno))
        return errno;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(fd, times) != 0 && !keepsNoModes(errno))
        return errno;
    return 0;
}

int removeWalked(const char* path, const struct stat*, int kind, struct FTW*)
{
    return kind == FTW_DP ? ::rmdir(path) : ::unlink(path);
}

// Removes a file or folder tree without a box, links as links; 0 or the errno of the first
// entry that stayed.
int removeQuietly(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::lstat(name.constData(), &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(name.constData()) == 0 ? 0 : errno;
    return ::nftw(name.constData(), removeWalked, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT) == 0 ? 0 : errno;
}

// Moves the items of one list. A rename where the item and the target share a mount; elsewhere
// the item is copied into a temporary beside its destination (off the GUI thread, with one
// progress window for the list), synced, put in the destination's place, and only then is the
// item removed: whatever stops the move, the destination is the old one or the whole new one,
// and the item stays until its copy is in place.
class Mover
{
public:
    Mover(QWidget* parent, Registered& work, const QStringList& items, const QString& target)
        : _parent(parent), _work(work), _items(items), _target(target)
    {}
    ~Mover()
    {
        if (_dialog) {
            _dialog->setValue(_dialog->maximum());
            delete _dialog;
        }
    }
    Mover(const Mover&) = delete;
    Mover& operator=(const Mover&) = delete;

    // Item `index` of the list, at `item`, to `dest`; `taken` when something is there.
    Moved move(int index, const QString& item, const QString& dest, bool taken)
    {
        const QFileInfo info(item);
        const QFileInfo there(dest);
        const bool bothFiles = !info.isDir() && !(there.isDir() && !there.isSymLink());
        // Any move takes the item from its folder.
        if (const int code = folderWritable(info.absolutePath()))
            return movedFailed(code, "Cannot remove it from", info.absolutePath());
        if (sameMount(item, QFileInfo(dest).absolutePath())) {
            if (!taken || bothFiles) {
                if (::rename(QFile::encodeName(item).constData(), QFile::encodeName(dest).constData()) == 0)
                    return {};
                const int code = errno;
                if (code != EXDEV)
                    return movedFailed(code, "Cannot rename it to", dest);
            } else {
                // A folder, or entries of two kinds: the old one goes only once the item is there.
                SafePlace place(dest);
                if (place.commit(item))
                    return {};
                return movedFailed(codeOf(place.reason()), place.errorString());
            }
        }
        struct stat st;
        if (::lstat(QFile::encodeName(item).constData(), &st) != 0) {
            const int code = errno;
            return movedFailed(code, "Cannot read", item);
        }
        _progress(index);
        return S_ISDIR(st.st_mode) ? _folderAcross(item, dest, st) : _fileAcross(item, dest, bothFiles, st);
    }

private:
    bool _stopped() const { return _work.cancelled(); }

    // One window for the items from `index` on that are copied, made at the first of them.
    void _progress(int index)
    {
        if (_dialog)
            return;
        qint64 total = 0;
        for (int i = index; i < _items.size(); ++i)
            if (!sameMount(physicalEntry(_items[i]), _target))
                total += FileManip::size(_items[i]);
        _dialog = newProgress(tr("Moving..."), total, _parent, tr("Please wait"));
        _work.follow(_dialog);
    }

    // Copies the file `from` (described by `st`) to `to` through a temporary beside it, with
    // its mode and times.
    Moved _copy(const QString& from, const QString& to, const struct stat& st)
    {
        const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (in < 0) {
            const int code = errno;
            return movedFailed(code, "Cannot read", from);
        }
        const Descriptor input(in);
        SafeSave out(to, SafeSave::ReplaceLarge);
        if (!out.open())
            return movedFailed(codeOf(out.reason()), out.errorString());
        _dialog->setLabelText(tr("Moving %1\ninto %2").arg(fp(from, true), fp(QFileInfo(to).absolutePath(), true)));
        const Copied copied = copyBytes(
            in, out, _dialog, [this] { return _stopped(); }, [&st](int fd) { return keepAttributes(fd, st); });
        switch (copied.kind) {
        case Copied::Done: return {};
        case Copied::Cancelled: return {Moved::Cancelled, 0, QString()};
        case Copied::ReadFailed:
            return movedFailed(copied.code, QStringLiteral("Cannot read %1: %2").arg(from, copied.reason));
        case Copied::WriteFailed: break;
        }
        return movedFailed(copied.code, QStringLiteral("Cannot write %1: %2").arg(to, copied.reason));
    }

    Moved _fileAcross(const QString& item, const QString& dest, bool overFile, const struct stat& st)
    {
        if (overFile) {
            const Moved copied = _copy(item, dest, st);
            if (copied.kind != Moved::Done)
                return copied;
        } else {
            // A folder (or another kind) of that name goes only once the file took its place.
            SafePlace place(dest);
            const QString folder = place.makeFolder();
            if (folder.isEmpty())
                return movedFailed(codeOf(place.reason()), place.errorString());
            const QString copy = folder + QLatin1Char('/') + QFileInfo(dest).fileName();
            const Moved copied = _copy(item, copy, st);
            if (copied.kind != Moved::Done)
                return copied;
            if (!place.commit(copy))
                return movedFailed(codeOf(place.reason()), place.errorString());
        }
        if (::unlink(QFile::encodeName(item).constData()) != 0) {
            const int code = errno;
            return movedFailed(
                code, QStringLiteral("It is copied to %1, but cannot be removed: %2").arg(dest, errnoText(code)));
        }
        return {};
    }

    Moved _folderAcross(const QString& item, const QString& dest, const struct stat& top)
    {
        struct Entry
        {
            QString relative;
            struct stat st;
        };
        // The whole tree is looked at before anything is written: what would keep the copy or
        // the removal of the item from ending stops the move now.
        std::vector<Entry> entries;
        const std::set<FileId> open = filesOpenInProcess();
        std::vector<QString> folders {QString()};
        if (const int code = folderWritable(item))
            return movedFailed(code, "Cannot remove the content of", item);
        while (!folders.empty()) {
            const QString relative = folders.back();
            folders.pop_back();
            const QString folder = relative.isEmpty() ? item : item + QLatin1Char('/') + relative;
            const QStringList names = QDir(folder).entryList(
                QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
            for (const QString& name : names) {
                Entry e {relative.isEmpty() ? name : relative + QLatin1Char('/') + name, {}};
                const QString path = item + QLatin1Char('/') + e.relative;
                if (::lstat(QFile::encodeName(path).constData(), &e.st) != 0) {
                    const int code = errno;
                    return movedFailed(code, "Cannot read", path);
                }
                if (S_ISREG(e.st.st_mode) && open.count({e.st.st_dev, e.st.st_ino}))
                    return {Moved::OpenInside, 0, path};
                if (S_ISDIR(e.st.st_mode)) {
                    if (const int code = folderWritable(path))
                        return movedFailed(code, "Cannot remove the content of", path);
                    folders.push_back(e.relative);
                } else if (!S_ISREG(e.st.st_mode) && !S_ISLNK(e.st.st_mode)) {
                    return movedFailed(0, QStringLiteral("%1 is neither a file, a directory nor a link: it cannot be "
                                                         "copied to another file system")
                                              .arg(path));
                }
                entries.push_back(e);
            }
        }

        SafePlace place(dest);
        const QString copy = place.makeFolder();
        if (copy.isEmpty())
            return movedFailed(codeOf(place.reason()), place.errorString());
        // Folders are filled first and get their own mode and times last, deepest first.
        std::vector<std::pair<QString, struct stat>> made {{copy, top}};
        for (const Entry& e : entries) {
            if (_stopped())
                return {Moved::Cancelled, 0, QString()};
            const QString from = item + QLatin1Char('/') + e.relative;
            const QString to = copy + QLatin1Char('/') + e.relative;
            const QByteArray toName = QFile::encodeName(to);
            if (S_ISDIR(e.st.st_mode)) {
                if (::mkdir(toName.constData(), 0700) != 0) {
                    const int code = errno;
                    return movedFailed(code, QStringLiteral("Cannot create directory %1: %2")
                                                 .arg(dest + QLatin1Char('/') + e.relative, errnoText(code)));
                }
                made.emplace_back(to, e.st);
            } else if (S_ISLNK(e.st.st_mode)) {
                QByteArray link(static_cast<int>(e.st.st_size) + 1, '\0');
                const ssize_t n = ::readlink(QFile::encodeName(from).constData(), link.data(), size_t(link.size()));
                if (n < 0 || n >= link.size()) {
                    const int code = n < 0 ? errno : EIO;
                    return movedFailed(code, "Cannot read", from);
                }
                link.resize(int(n));
                if (::symlink(link.constData(), toName.constData()) != 0) {
                    const int code = errno;
                    return movedFailed(code, QStringLiteral("Cannot make the link %1: %2")
                                                 .arg(dest + QLatin1Char('/') + e.relative, errnoText(code)));
                }
            } else {
                const Moved copied = _copy(from, to, e.st);
                if (copied.kind != Moved::Done)
                    return copied;
            }
        }
        for (auto f = made.rbegin(); f != made.rend(); ++f) {
            const QByteArray name = QFile::encodeName(f->first);
            const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) {
                const int code = errno;
                return movedFailed(code, "Cannot read", f->first);
            }
            const Descriptor folder(fd);
            const int code = keepAttributes(fd, f->second);
            if (code)
                return movedFailed(code, "Cannot write", f->first);
            const int synced = ::fsync(fd) == 0 ? 0 : errno;
            if (synced && synced != EINVAL && synced != ENOSYS && synced != EOPNOTSUPP)
                return movedFailed(synced, "Cannot write", f->first);
        }
        if (!place.commit(copy))
            return movedFailed(codeOf(place.reason()), place.errorString());
        if (const int code = removeQuietly(item))
            return movedFailed(
                code,
                QStringLiteral("It is copied to %1, but it cannot all be removed: %2").arg(dest, errnoText(code)));
        return {};
    }

    QWidget* const _parent;
    Registered& _work;
    const QStringList& _items;
    const QString _target;
    QProgressDialog* _dialog = nullptr;
};

} // namespace

bool FileManip::moveFileList(QStringList& lst, const QString& targetName, QWidget* dialogParent, bool warning,
                             bool changeFileNameIfExists)
{
    QWidget* parent = resolveParent(dialogParent);
    if (lst.isEmpty())
        return false;
    const QStringList items = lst;
    for (const QString& item : items) {
        if (holdsTarget(item, targetName)) {
            refuseIntoItself(parent, physicalEntry(item), targetName, true);
            return false;
        }
    }
    QStringList names;
    for (const QString& item : items)
        names << entryName(item);
    const QFileInfo target(targetName);
    const QString text = listText(names, "You are about to move %1 ", "You are about to move:\n\n%1,\n",
                                  "You are about to move %1 files ") +
                         tr("in %1, are you sure?").arg(fp(QDir(targetName).path(), false));
    if (warning && !askYes(parent, tr("Move confirmation!"), text))
        return false;

    if (!target.exists() && refuseTooLong(parent, targetName, true, true))
        return false;
    if (!target.exists()) {
        FM_LOG("FILEMANIP_MOVEFAILED", QStringLiteral("Move impossible. Target directory does not exist."));
        warn(parent, tr("Move impossible"),
             tr("Target directory does not exist. Some files might have been deleted outside the application.\n "
                "Refresh the icon pane"));
        return false;
    }
    if (!target.isDir()) {
        FM_LOG("FILEMANIP_MOVEFAILED",
               QStringLiteral("Move file error. Target %1 is not a directory.").arg(targetName));
        DialogService::instance()->warning(parent, tr("Move file error !"),
                                           tr("Target %1 is not a directory.").arg(fp(targetName, false)),
                                           QMessageBox::Ok, QMessageBox::Ok);
        return false;
    }
    if (!target.isWritable()) {
        FM_LOG("FILEMANIP_MOVEFAILED", QStringLiteral("Move failed. Cannot write in directory %1.").arg(targetName));
        warn(parent, tr("Move failed"),
             tr("Cannot write in directory %1.\n").arg(fp(targetName, false)) + tr("Check permission."));
        return false;
    }

    // What dead runs left in the target, as their records prove it, goes first.
    SafeSave::removeLeftoversIn(physicalEntry(targetName));
    Registered work(QStringLiteral("Move of %1 into %2").arg(listed(names), targetName), parent);
    Mover mover(parent, work, items, physicalEntry(targetName));
    for (int i = 0; i < items.size(); ++i) {
        QCoreApplication::processEvents();
        if (work.cancelled()) {
            FM_NOTE("FILEMANIP_MOVECANCELLED",
                    QStringLiteral("Move into %1 cancelled before %2: %3 of %4 items moved before it.")
                        .arg(targetName, items[i])
                        .arg(i)
                        .arg(items.size()));
            return false;
        }
        const QFileInfo item(physicalEntry(items[i]));
        QString newFileName = names[i];
        if (changeFileNameIfExists) {
            for (int n = 2; QFileInfo::exists(targetName + QLatin1Char('/') + newFileName) ||
                            QFileInfo(targetName + QLatin1Char('/') + newFileName).isSymLink();
                 ++n) {
                const QString suffix = item.completeSuffix();
                newFileName = suffix.isEmpty() ? item.fileName() + QStringLiteral("_%1").arg(n)
                                               : item.baseName() + QStringLiteral("_%1.").arg(n) + suffix;
            }
        }
        const QString destPath = targetName + QLatin1Char('/') + newFileName;
        const QFileInfo dest(destPath);
        // Where the item goes on disk; the checks below compare the destination as written.
        const QString destEntry = physicalEntry(destPath);
        if (!item.exists() && !item.isSymLink() && refuseTooLong(parent, items[i], true, false))
            return false;
        if (!item.exists()) {
            FM_LOG("FILEMANIP_MOVEFAILED",
                   QStringLiteral("Move failed. Some files may have been deleted outside the application. Refresh the "
                                  "icon pane."));
            warn(parent, tr("Move impossible"),
                 tr("Some files may have been deleted outside the application.\n Refresh the icon pane."));
            return false;
        }
        if (target.absoluteFilePath().startsWith(dest.absoluteFilePath(), Qt::CaseSensitive)) {
            FM_LOG("FILEMANIP_MOVEFAILED",
                   QStringLiteral("Move failed. Destination %1 is the target directory or holds it.").arg(destPath));
            warn(parent, tr("Move failed"),
                 tr("Cannot move %1 to %2: it is the target directory or holds it.")
                     .arg(fp(item.absoluteFilePath(), false), fp(destPath, false)));
            return false;
        }
        if (item.isDir() && holds(item.absoluteFilePath(), targetName)) {
            refuseIntoItself(parent, item.absoluteFilePath(), targetName, true);
            return false;
        }
        if (item.isSymLink()) {
            FM_LOG("FILEMANIP_MOVEFAILED", QStringLiteral("Cannot move a symbolic link."));
            warn(parent, tr("Move failed"),
                 tr("Object %1 is a symbolic link. ").arg(fp(item.absoluteFilePath(), false)) +
                     tr("Cannot move a symbolic link."));
            return false;
        }
        // Same place by text or by identity ("/a/" as target, a linked folder): the
        // destination is the item itself and must never be removed.
        if (item.absoluteFilePath() == dest.absoluteFilePath() || sameEntry(item.absoluteFilePath(), destEntry)) {
            FM_LOG("FILEMANIP_MOVEFAILED",
                   QStringLiteral("Move failed. Source and destination are identical. Items not moved."));
            warn(parent, tr("Move warning"), tr("Source and destination are identical. Items not moved."));
            return false;
        }
        const bool taken = dest.exists() || dest.isSymLink();
        if (taken && warning) {
            const QString question =
                tr("An object %1 already exists in directory %2.").arg(fp(newFileName, false), fp(targetName, false)) +
                tr(" Do you want to overwrite it?");
            if (!askYes(parent, tr("Move warning!"), question))
                return false;
        }
        const QString fileType = item.isDir() ? QStringLiteral("directory") : QStringLiteral("file");
        if (!item.isDir() && isOpenInProcess(item.absoluteFilePath())) {
            FM_LOG("FILEMANIP_MOVEFAILED", QStringLiteral("Cannot move an already opened file."));
            warn(parent, tr("Move warning!"), tr("Cannot move an already opened file."));
            continue;
        }
        const Moved moved = mover.move(i, item.absoluteFilePath(), destEntry, taken);
        if (moved.kind == Moved::Done)
            continue;
        if (moved.kind == Moved::Cancelled) {
            FM_NOTE("FILEMANIP_MOVECANCELLED",
                    QStringLiteral("Move into %1 cancelled: %2 stays where it was, nothing of its copy is left; %3 of "
                                   "%4 items moved before it.")
                        .arg(targetName, item.absoluteFilePath())
                        .arg(i)
                        .arg(items.size()));
            return false;
        }
        if (moved.kind == Moved::OpenInside) {
            FM_LOG("FILEMANIP_MOVEFAILED",
                   QStringLiteral("Cannot move an already opened file. %1 is open.").arg(moved.detail));
            warn(parent, tr("Move warning!"),
                 tr("Cannot move an already opened file.") + QLatin1Char('\n') +
                     tr("%1 is open.").arg(fp(moved.detail, false)));
            continue;
        }
        // The permissions' hint only where they are the reason.
        const bool permission = isPermission(moved.code);
        FM_LOG("FILEMANIP_MOVEFAILED", (permission ? QStringLiteral("Cannot move %1 %2. Check permission. %3")
                                                   : QStringLiteral("Cannot move %1 %2. %3"))
                                           .arg(fileType, item.absoluteFilePath(), moved.detail));
        WMsgBoxInformative::warning(
            parent, tr("Move failed"), tr("Cannot move %1 %2.").arg(fileType, fp(item.absoluteFilePath(), false)),
            permission ? moved.detail + QLatin1Char('\n') +
                             QStringLiteral("Please check permissions of the %1 and its parents.").arg(fileType)
                       : moved.detail,
            QMessageBox::Ok, QMessageBox::NoButton);
    }
    return true;
}

} // namespace qv

#undef FM_LOG
