#include <libdropzone/filemanip.h>

#include <libbasics/dirchecker.h>
#include <libbasics/locationinfo.h>
#include <libbasics/logorigin.h>
#include <libbasics/safesave.h>
#include <libcontrols/dialogservice.h>
#include <libcontrols/wmsgboxinformative.h>
#include <libjournal/logger.h>
#include <libutilkit/stringmanip.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QProgressDialog>

#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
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

// A free name for an entry put aside in `folder` while another takes its place.
QString asideName(const QString& folder, const QString& name)
{
    for (int n = 1;; ++n) {
        const QString candidate = folder + QStringLiteral("/.%1.aside-%2").arg(name).arg(n);
        if (!QFileInfo(candidate).exists() && !QFileInfo(candidate).isSymLink())
            return candidate;
    }
}

// The progress window of a folder-copy call: the caller's, or one of the call's own that is
// set to its maximum and deleted when the call ends.
class CallProgress
{
public:
    CallProgress(QProgressDialog* given, const QString& source, qint64 step, QWidget* parent) : _step(step)
    {
        _dialog = given ? given
                        : (_own = newProgress(tr("Copying %1").arg(fp(source, true)), step, parent, tr("Please Wait")));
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

bool FileManip::removeDirContent(const QString& dirPath, QWidget* dialogParent)
{
    if (!QFileInfo(dirPath).isDir())
        return false;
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
    if (!removeDirContent(entry, dialogParent))
        return false;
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

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        FM_LOG("FILEMANIP_COPYFAILED", QStringLiteral("Copy failed. Cannot open file %1 for reading.").arg(srcFileStr));
        warn(parent, tr("Copy failed"),
             tr("Cannot open file %1 for reading. Check permission.").arg(fp(srcFileStr, false)));
        return true;
    }
    // The destination stays as it was until the whole copy is in a temporary beside it.
    SafeSave out(destination);
    if (dest.isDir() || !out.open()) {
        in.close();
        FM_LOG("FILEMANIP_COPYFAILED",
               QStringLiteral("Copy failed. Cannot open file %1 for writing.").arg(destFileStr));
        warn(parent, tr("Copy failed"),
             tr("Cannot open file %1 for writing. Check permission.").arg(fp(destFileStr, false)));
        return true;
    }

    const qint64 step = size(srcFileStr);
    const QString label = tr("Copying %1\nin %2").arg(fp(srcFileStr, true), fp(dest.absolutePath(), true));
    QProgressDialog* ownDialog = nullptr;
    QProgressDialog* progress = dlg;
    if (dlg) {
        dlg->setLabelText(label);
        QCoreApplication::processEvents();
    } else if (progressBar) {
        ownDialog = newProgress(label, step, parent, tr("Please Wait"));
        progress = ownDialog;
    }

    std::vector<char> buffer(static_cast<size_t>(kBufferSize));
    bool cancelled = false;
    bool writeFailed = false;
    qint64 got = in.read(buffer.data(), kBufferSize);
    while (got > 0 && !cancelled) {
        if (progress)
            progress->setValue(progress->value() + static_cast<int>(got / kProgressUnit));
        QCoreApplication::processEvents();
        if (!out.write(buffer.data(), got)) {
            writeFailed = true;
            break;
        }
        got = in.read(buffer.data(), got);
        if (progress && progress->wasCanceled())
            cancelled = true;
    }
    const bool readFailed = got < 0;
    in.close();
    bool committed = false;
    if (cancelled || writeFailed || readFailed)
        out.cancel();
    else
        committed = out.commit();
    if (ownDialog) {
        ownDialog->setValue(static_cast<int>(step / kProgressUnit));
        delete ownDialog;
    }

    if (cancelled)
        return true;
    if (readFailed) {
        FM_LOG("FILEMANIP_COPYFAILED", QStringLiteral("Copy failed. Cannot read file %1.").arg(srcFileStr));
        warn(parent, tr("Copy failed"),
             tr("Cannot copy file %1.\n").arg(fp(srcFileStr, false)) + tr("Cannot read this file. Check permission."));
        return false;
    }
    if (!committed) {
        FM_LOG("FILEMANIP_COPYFAILED",
               QStringLiteral("Copy failed. Cannot write file %1. %2").arg(destFileStr, out.errorString()));
        warn(parent, tr("Copy failed"), tr("Cannot write file %1. Check disk space.").arg(fp(destFileStr, false)));
        return false;
    }
    return true;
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

bool FileManip::copyFileList(QStringList& lst, const QString& targetName, QWidget* dialogParent, bool warning)
{
    QWidget* parent = resolveParent(dialogParent);
    const QFileInfo target(targetName);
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

    QProgressDialog* dialog = newProgress(tr("Copying..."), total, parent, tr("Please wait"));
    for (const QString& entry : entries) {
        QCoreApplication::processEvents();
        const QFileInfo info(entry);
        const char* stopMessage = nullptr;
        if (!info.exists()) {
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
        if (dialog->wasCanceled())
            break;
    }
    dialog->setValue(static_cast<int>(total / kProgressUnit));
    delete dialog;
    return true;
}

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

    for (int i = 0; i < items.size(); ++i) {
        QCoreApplication::processEvents();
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
        // The old destination goes aside first and is removed only once the item is in place.
        QString aside;
        if (taken) {
            aside = asideName(QFileInfo(destEntry).absolutePath(), newFileName);
            if (::rename(QFile::encodeName(destEntry).constData(), QFile::encodeName(aside).constData()) != 0)
                aside.clear();
        }
        const bool moved = !(taken && aside.isEmpty()) && QDir().rename(item.absoluteFilePath(), destEntry);
        if (moved) {
            if (!aside.isEmpty())
                remove(aside, nullptr);
            continue;
        }
        if (!aside.isEmpty())
            ::rename(QFile::encodeName(aside).constData(), QFile::encodeName(destEntry).constData());
        FM_LOG("FILEMANIP_MOVEFAILED",
               QStringLiteral("Cannot move %1 %2. Check permission.").arg(fileType, item.absoluteFilePath()));
        WMsgBoxInformative::warning(parent, tr("Move failed"),
                                    tr("Cannot move %1 %2.").arg(fileType, fp(item.absoluteFilePath(), false)),
                                    QStringLiteral("Please check permissions of the %1 and its parents.").arg(fileType),
                                    QMessageBox::Ok, QMessageBox::NoButton);
    }
    return true;
}

} // namespace qv

#undef FM_LOG
