/*
 * Saves the shown frame as an image and records it in a list beside the image. takeSnapshot()
 * grabs the picture, frame index and movie name first, then stops playing and asks for a file
 * name, so the list entry belongs to the grabbed picture however long the dialog stays open. After
 * a successful save it adds a line with snapshot path, movie path and frame index. The last format
 * used is kept in the settings and becomes the next proposal.
 */
#include "plugsnapshot.h"

#include "pluginguisnapshot.h"

#include <libbasics/dirchecker.h>
#include <libbasics/safesave.h>
#include <libcontrols/dialogservice.h>
#include <libcontrols/safeimagesave.h>
#include <libcontrols/savefiledialog.h>
#include <libjournal/logger.h>
#include <libmediaout/qvqimageextractor.h>
#include <libutilkit/stringmanip.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTextCodec>
#include <QToolButton>

namespace qv {

namespace {

Logger* snapshotLogger() { return Logger::logger("plugins.snapshot"); }

} // namespace

// The list lies in the snapshot's own folder, so snapshots saved to different folders go to
// different lists.
QString PlugSnapshot::snapshotListPath(const QString& snapshot)
{
    return QFileInfo(snapshot).absolutePath() + QStringLiteral("/snapshots.csv");
}

// Rewrites the whole list with this snapshot's line at the end. On false, error holds the reason.
// The index is written as given, from 0, unlike the number in the proposed file name, which is
// from 1.
bool PlugSnapshot::appendToSnapshotList(const QString& snapshot, const QString& movie, int index, QString& error)
{
    const QString snapshotPath = QFileInfo(snapshot).absoluteFilePath();
    const QString moviePath = QFileInfo(movie).absoluteFilePath();
    // The list has no quoting: such a path would make another line, or none.
    for (const QString& p : {snapshotPath, moviePath}) {
        if (p.contains(QLatin1Char(',')) || p.contains(QLatin1Char('\n')) || p.contains(QLatin1Char('\r'))) {
            error = tr("the path %1 holds a comma or a line break").arg(p);
            return false;
        }
    }
    // Read back line by line in the locale's encoding.
    QTextCodec* codec = QTextCodec::codecForLocale();
    const QString path = snapshotListPath(snapshot);
    QByteArray content;
    QFile old(path);
    if (old.exists()) {
        if (!old.open(QIODevice::ReadOnly)) {
            error = old.errorString();
            return false;
        }
        const QByteArray before = old.readAll();
        // readAll() returns what it got even when reading fails. Stopping here keeps a partly read
        // list from replacing the full one.
        if (old.error() != QFileDevice::NoError) {
            error = old.errorString();
            return false;
        }
        old.close();
        // A snapshot saved again over its file holds the new frame only: its earlier lines go.
        const QByteArray named = codec->fromUnicode(snapshotPath) + ',';
        for (const QByteArray& kept : before.split('\n')) {
            // Skipping empty pieces also removes the one split() yields after the final line
            // break. Each kept line gets its break back, so a list whose last line had none does
            // not run into the new entry.
            if (kept.isEmpty() || kept.startsWith(named))
                continue;
            content += kept + '\n';
        }
    }
    content += codec->fromUnicode(QStringLiteral("%1,%2,%3\n").arg(snapshotPath, moviePath).arg(index));
    return saveFileSafely(path, content, &error);
}

PlugSnapshot::PlugSnapshot(PluginInterface* host)
    : PluginTmpl<PluginGuiSnapshot>(host), _store(QStringLiteral("snapshot"))
{}

// The GUI calls the plug-in through a pointer, so it is told to let go before this object is gone.
PlugSnapshot::~PlugSnapshot()
{
    if (_gui)
        _gui->unsetPlugin(this);
}

void PlugSnapshot::_setTypedPlugin()
{
    if (_gui)
        _gui->setPlugin(this);
}

// Loads the last format, or PNG when none is stored, and writes it back at once so that the
// setting exists from then on.
void PlugSnapshot::init()
{
    if (!_store.get(QStringLiteral("fileType"), _fileType))
        _fileType = QStringLiteral("PNG");
    store();
}

void PlugSnapshot::store()
{
    _store.set(QStringLiteral("fileType"), _fileType);
    _store.save();
}

void PlugSnapshot::takeSnapshot()
{
    // Taken first: what is saved is the frame shown at the click.
    QImage image = _parent->grabViewerImage(GRAB_ROOT);
    // Stays -1 if the host sets no index; the snapshot is then saved without a list entry.
    int index = -1;
    _parent->getCurrentFrame(index);
    const QString movie = _parent->movieFileName(false);
    if (!image.isNull())
        QvQImageExtractor::drawBrxLogo(image);
    const QStringList types {QStringLiteral("BMP"), QStringLiteral("JPEG"), QStringLiteral("PNG")};
    _parent->stopPlaying();

    QString fileName, fileType;
    // Cancelling leaves the remembered format as it was, but playing has already been stopped.
    if (!_getSaveFileName(fileName, fileType, types))
        return;
    QWidget* parent = _gui ? _gui->button() : nullptr;
    const QString shown = StringManip::formatPath(QFileInfo(fileName).fileName(), false);
    QString error;
    if (saveImageSafely(image, fileName, fileType.toLatin1().constData(), 100, &error)) {
        // Without a movie name or a frame index there is nothing to list, and the save alone
        // counts as success. Otherwise appendToSnapshotList() runs, and its failure leads to the
        // warning below while the image stays on disk.
        if (movie.isEmpty() || index < 0 || appendToSnapshotList(fileName, movie, index, error)) {
            DialogService::instance()->information(parent, QStringLiteral("Saving done"),
                                                   tr("File %1 saved.").arg(shown), QMessageBox::Ok);
        } else {
            const QString list = snapshotListPath(fileName);
            QV_LOG_WARNING(snapshotLogger(), FILESYSTEM, QStringLiteral("SNAPSHOT_LIST_FAILED"),
                           QStringLiteral("Snapshot %1 saved but not added to %2: %3").arg(fileName, list, error));
            DialogService::instance()->warning(parent, tr("Snapshot not listed"),
                                               tr("File %1 saved, but it cannot be added to the snapshot list %2: %3.")
                                                   .arg(shown, StringManip::formatPath(list, false), error),
                                               QMessageBox::Ok);
        }
        // Reached with or without a list entry, since the image file exists in both cases.
        _parent->notifyFileSystemModification(fileName);
    } else {
        // The specified text, then the file that could not be written and the system's reason.
        QV_LOG_ERROR(snapshotLogger(), FILESYSTEM, QStringLiteral("SNAPSHOT_FAILED"),
                     QStringLiteral("Snapshot not saved: %1").arg(error));
        DialogService::instance()->warning(
            parent, tr("Saving failed"),
            tr("Cannot create file %1: check permission.").arg(shown) + QLatin1Char('\n') + error, QMessageBox::Ok);
    }
    // The chosen format is remembered even when the save failed.
    _fileType = fileType;
    store();
}

// Asks until the user cancels (false) or picks a file other than the movie (true). On true,
// fileType is one of types or the remembered format.
bool PlugSnapshot::_getSaveFileName(QString& fileName, QString& fileType, QStringList types)
{
    int index = 0;
    _parent->getCurrentFrame(index);
    unsigned count = 0;
    _parent->getNbFrames(count);
    const QString current = QString::number(index + 1);
    // Pads the number to the width of the frame count so that names sort in frame order: index 6
    // of 250 frames gives "7" and the fill "00". qMax() covers a count with fewer digits than the
    // current number.
    const QString fill(qMax(0, QString::number(count).size() - current.size()), QLatin1Char('0'));
    const QString movie = _parent->movieFileName(false);

    QString proposal;
    if (QFileInfo(movie).fileName().contains(QLatin1Char('\\'))) {
        // A file name holding a backslash is not used for the proposal; only its folder is
        // offered.
        proposal = QFileInfo(movie).path();
    } else {
        proposal = movie;
        // With that frame and PNG, "/m/clip.zrv" becomes "/m/clip_f007.png". A name without ".zrv"
        // stays unchanged, which the check after the dialog deals with.
        proposal.replace(QStringLiteral(".zrv"), QStringLiteral("_f%1%2.%3").arg(fill, current, _fileType.toLower()),
                         Qt::CaseInsensitive);
    }

    QWidget* parent = _gui ? _gui->button() : nullptr;
    for (;;) {
        SaveFileDialog dialog(parent, QStringLiteral("Export Snapshot of Current Frame. Choose File Name."), proposal,
                              types.join(QStringLiteral(";;")), QString(), QFileDialog::AnyFile,
                              QFileDialog::AcceptSave);
        dialog.selectNameFilter(_fileType);
        QString extension;
        fileType = _fileType;
        if (!dialog.run(fileName, extension, fileType))
            return false;
        if (!types.contains(fileType))
            fileType = _fileType;
        // A movie not named ".zrv" is proposed as its own snapshot: never write onto it.
        if (!movie.isEmpty() &&
            (fileName.compare(movie, Qt::CaseInsensitive) == 0 || DirChecker::isSameFile(fileName, movie))) {
            DialogService::instance()->warning(parent, tr("Bad file name"),
                                               tr("Please choose a destination file name different from the source "
                                                  "file name."),
                                               QMessageBox::Ok);
            // Opens a new dialog with the same proposal.
            continue;
        }
        return true;
    }
}

} // namespace qv
