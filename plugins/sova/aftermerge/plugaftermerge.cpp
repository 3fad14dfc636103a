/*
 * Runs the mosaicing wizard on the movie of the viewer. Activation first checks the path, the
 * folder and the movie content, and opens the wizard only if these pass; a failed check shows one
 * warning and switches the tool off again. _wizard tells whether a wizard is open, and both
 * activation and deactivation branch on it. Closing the wizard destroys it, which leads through
 * uiClosed() to activate(false), so the tool goes off with its window.
 */
#include "plugaftermerge.h"

#include "pluginguiaftermerge.h"

#include <libaddonapi/plugininterface.h>
#include <libbasics/baseexception.h>
#include <libcontrols/dialogservice.h>
#include <libcontrols/wmsgboxinformative.h>
#include <libmoviestore/imagereader.h>
#include <libtilemergeui/wmosaicingafterwizard.h>
#include <libutilkit/stringmanip.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryFile>

#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

namespace qv {

// Tests by really creating a file, which also catches cases that permission bits do not show, such
// as a read-only mount.
bool afterMergeFolderIsWritable(const QString& folder)
{
    const QByteArray probe = QFile::encodeName(folder + QStringLiteral("/.checkPermission"));
    // O_EXCL makes the call fail if the name exists, so a file already there is neither opened nor
    // unlinked below.
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.constData());
        return true;
    }
    // EEXIST says nothing about write permission, so that case goes on to a second try under a
    // unique name; other errors mean no.
    if (errno != EEXIST)
        return false;
    // Someone else's probe (or a link by that name) stays as it is.
    QTemporaryFile other(folder + QStringLiteral("/.checkPermission-XXXXXX"));
    // The temporary file is removed again when the object goes out of scope.
    return other.open();
}

PlugAfterMerge::PlugAfterMerge(PluginInterface* host)
    : PluginTmpl<PluginGuiAfterMerge>(host), _store(QStringLiteral("aftermerge"))
{
}

PlugAfterMerge::~PlugAfterMerge()
{
    removeCallback(PCB_CLOSEMOVIE);
    if (_gui)
        _gui->unsetPlugin(this);
}

void PlugAfterMerge::_setTypedPlugin()
{
    if (_gui)
        _gui->setPlugin(this);
}

void PlugAfterMerge::init() { registerCallback(PCB_CLOSEMOVIE, false); }

void PlugAfterMerge::closeMovie()
{
    if (_wizard)
        _wizard->close();
}

// Refuses closing only while a computation is running; an idle wizard does not hold the viewer
// back.
bool PlugAfterMerge::isViewerClosable() { return !(_wizard && _wizard->isMosaicingRunning()); }

void PlugAfterMerge::uiClosed()
{
    // A widget sends destroyed() before its guarded pointers are cleared.
    _wizard = nullptr;
    // With _wizard already null, activateImpl(false) skips its question and goes straight to
    // saving the store.
    activate(false);
}

void PlugAfterMerge::openMovie(QString path)
{
    _parent->openMovieFile(path);
    _parent->notifyFileSystemModification(path);
}

void PlugAfterMerge::notifyFileSystemModification(QString path) { _parent->notifyFileSystemModification(path); }

// The tests run from cheap to costly, and the movie is opened only once its path and folder have
// passed.
bool PlugAfterMerge::_checkMovie(const QString& path)
{
    QWidget* active = QApplication::activeWindow();
    DialogService& dialogs = *DialogService::instance();
    const QString impossible = QStringLiteral("Mosaicing Impossible");
    // Counts QString characters, not encoded bytes; a path of exactly maxPathLength is accepted.
    if (path.length() > maxPathLength) {
        dialogs.warning(active, impossible,
                        QStringLiteral("Cannot compute mosaic on movie %1.\n\n").arg(StringManip::formatPath(path, false)) +
                            QStringLiteral("The file name is too long. Please rename the file."),
                        QMessageBox::Ok);
        return false;
    }
    const QString folder = QFileInfo(path).path();
    if (!afterMergeFolderIsWritable(folder)) {
        dialogs.warning(active, impossible,
                        QStringLiteral("Cannot write mosaic in directory %1.\n").arg(folder) +
                            QStringLiteral("Check permission.\nIf you can't change directory permission, copy the "
                                           "zrv file in your home."),
                        QMessageBox::Ok);
        return false;
    }

    const QString name = QFileInfo(path).fileName();
    unsigned frames = 0;
    int fibres = 0;
    QString error;
    // Failures are turned into text here and shown after the block, when the reader is already
    // destroyed. Each handler yields a non-empty text even if the exception's own message is
    // empty, so error.isEmpty() means success.
    try {
        ImageReader reader;
        reader.open(path);
        frames = reader.nbFrames();
        fibres = reader.nbFibers(ImageReader::BundleBoundingBoxFiberFiltering);
        reader.close();
    } catch (const BaseException& e) {
        // Passing both values to one arg() call fills them in a single pass, so a "%2" within the
        // file name is not taken for a placeholder.
        error = QStringLiteral("Mosaicing failed. Cannot read movie %1. Error: %2").arg(name, e.getMessage());
    } catch (const std::exception& e) {
        error = QStringLiteral("Mosaicing failed. Cannot read movie %1. Error: %2")
                    .arg(name, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        error = QStringLiteral("Mosaicing failed. Cannot read movie %1. Error: unknown exception.").arg(name);
    }
    if (!error.isEmpty()) {
        dialogs.warning(active, QStringLiteral("Mosaicing Failed"), error, QMessageBox::Ok);
        return false;
    }

    QString reason;
    // The first failing test gives the reason: a movie with 1 frame and 0 fibres is reported for
    // its frames alone. At least 2 frames and 1 fibre are needed.
    if (frames < 2)
        reason = QStringLiteral("The movie does not contain enough frame.");
    else if (fibres < 1)
        reason = QStringLiteral("The movie does not contain any fiber position information.");
    else if (!_parent->isMosaicingEnabled())
        reason = QStringLiteral("The miniprobe is not adapted to mosaicing.");
    if (!reason.isEmpty()) {
        WMsgBoxInformative::warning(active, impossible, QStringLiteral("Cannot compute mosaic on movie %1.").arg(name),
                                    reason, QMessageBox::Ok);
        return false;
    }
    return true;
}

void PlugAfterMerge::_openWizard(const QString& path)
{
    _parent->stopPlaying();
    // Done before the wizard receives the address of the store.
    _store.init();
    QWidget* player = _parent->playerWidget();
    _wizard = new WMosaicingAfterWizard(QFileInfo(path), &_store, player, Qt::Tool);
    // Without this, close() would merely hide the wizard: destroyed() would not be sent and the
    // tool would stay active.
    _wizard->setAttribute(Qt::WA_DeleteOnClose);
    _wizard->setWindowTitle(QStringLiteral("Mosaicing Tool - Movie: %1").arg(QFileInfo(path).fileName()));
    if (player)
        _wizard->setWindowIcon(player->windowIcon());
    connect(_wizard.data(), &QObject::destroyed, this, &PlugAfterMerge::uiClosed);
    connect(_wizard.data(), &WMosaicingAfterWizard::mosaicComputed, this, &PlugAfterMerge::openMovie);
    connect(_wizard.data(), &WMosaicingAfterWizard::notifyFileSystemModification, this,
            &PlugAfterMerge::notifyFileSystemModification);
    _wizard->show();
    _wizard->resize(1000, 700);
    QRect available;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        available = screen->availableGeometry();
    // Centres a box of 1100 by 800, 100 pixels larger each way than the requested size. An
    // available area of 1920 by 1080 gives x = 410 and y = 140.
    _wizard->move((available.width() - 1100) / 2, (available.height() - 800) / 2);
    // Opened for the user's input: a window manager need not give a tool window the keyboard.
    _wizard->raise();
    _wizard->activateWindow();
}

void PlugAfterMerge::activateImpl(bool on)
{
    if (on) {
        // Also covers the answer No below: activate(true) is called with the wizard still open,
        // and no second one may be created.
        if (_wizard)
            return;
        const QString path = _parent->movieFileName(false);
        if (!_checkMovie(path)) {
            activate(false);
            return;
        }
        _openWizard(path);
        if (_gui)
            _gui->updateGuiState();
        return;
    }

    if (_wizard) {
        const QMessageBox::StandardButton answer = DialogService::instance()->question(
            _parent->playerWidget(), QStringLiteral("Mosaicing is running"),
            QStringLiteral("Mosaicing is running. Do you really want to cancel mosaicing?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        // Anything but Yes keeps the wizard and switches the tool back on, since it was being
        // deactivated.
        if (answer != QMessageBox::Yes) {
            activate(true);
            return;
        }
        // Qt defers the deletion to the event loop, so uiClosed() comes after this method has gone
        // on to save the store.
        _wizard->close();
    }
    _store.save();
    if (_gui)
        _gui->updateGuiState();
}

} // namespace qv
