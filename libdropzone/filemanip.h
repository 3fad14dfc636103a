#ifndef QV_FILEMANIP_H
#define QV_FILEMANIP_H

#include <QString>
#include <QStringList>

class QProgressDialog;
class QWidget;

namespace qv {

// Confirmed file operations of the file browser: measure, remove, rename, copy and move files
// and folder trees. GUI thread only: boxes and progress windows go through the dialog service
// and the operations process events while they work; the bytes of a file are read and written
// by a worker thread, so the window never waits in the file system for them. Nothing throws;
// failures are logged on "dropzone.filemanip" (warning, FILESYSTEM) and shown in a box, with
// the system's reason. A copy or a move is listed in RunningWork while it runs (its window: the
// dialog parent's), and the end of the program cancels it as its Cancel does.
//
// No operation loses a file it was not asked to replace: a copy writes a temporary file in
// the destination folder and renames it over the destination only when every write took and
// the file is synced (a killed copy leaves no temporary for good: SafeSave::ReplaceLarge); a
// move is a rename where the item and the target share a mount, else a copy into a temporary
// beside the destination (with progress and Cancel) put in its place before the item is
// removed; an existing folder or entry of another kind is put aside and removed only after
// the item arrived (SafePlace). A folder holding a file this process has open is neither
// removed nor copied away. A destination that is the source itself (same device and inode) is never written. Paths are
// taken as the file system reads them ("link/.." is the folder above the link's target), and
// "this folder holds that one" compares device and inode along the real chain of folders, so
// a bind mount or a link is no way to copy or move a folder into itself.
class FileManip
{
public:
    FileManip() = delete;

    // Bytes of a file, or of every file of a folder tree (each real folder counted once); a
    // link given as the path counts as what it leads to, links inside a tree are not followed
    // (a copy refuses them). 0 for what is missing, unreadable or neither file nor folder.
    static qint64 size(const QString& path);
    static bool removeDirContent(const QString& dirPath, QWidget* dialogParent);
    static bool remove(const QString& path, QWidget* dialogParent);
    static bool rename(const QString& srcPath, const QString& destPath, QWidget* dialogParent);

    // False when refused before anything was written (source tests, identity, overwrite
    // declined, or a failed write: the old destination is then kept); true otherwise.
    static bool copyFileToFile(const QString& srcFileStr, const QString& destFileStr, QWidget* dialogParent,
                               QProgressDialog* dlg, bool progressBar, bool warning);
    static void copyFileIntoDir(const QString& srcFileStr, const QString& destDirStr, QWidget* dialogParent,
                                QProgressDialog* dlg);
    static void copyDirToDir(const QString& srcDirStr, const QString& destDirStr, QWidget* dialogParent,
                             QProgressDialog* dlg);
    static void copyDirIntoDir(const QString& srcDirStr, const QString& destDirStr, QWidget* dialogParent,
                               QProgressDialog* dlg);

    // The browser's paste and move. `lst` is not changed. A folder of the list that holds the
    // target (the root holds every folder) is refused before anything is measured or asked.
    static bool copyFileList(QStringList& lst, const QString& targetName, QWidget* dialogParent, bool warning);
    static bool moveFileList(QStringList& lst, const QString& targetName, QWidget* dialogParent, bool warning,
                             bool changeFileNameIfExists);
};

} // namespace qv

#endif
