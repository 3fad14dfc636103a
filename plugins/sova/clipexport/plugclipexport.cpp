#include "plugclipexport.h"

#include "exportprogress.h"
#include "ffmpegwaiterthread.h"
#include "inputfence.h"
#include "pluginguiclipexport.h"
#include "wclipexport.h"

#include <libbasics/baseexception.h>
#include <libcontrols/dialogservice.h>
#include <libcontrols/runningwork.h>
#include <libcontrols/safeimagesave.h>
#include <libcontrols/wmsgboxinformative.h>
#include <libjournal/logthrow.h>
#include <libmediaout/encoderffmpeg.h>
#include <libmediaout/partfile.h>
#include <libmediaout/qvqimageextractor.h>
#include <libutilkit/stringmanip.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QProgressDialog>

namespace qv {

namespace {

const Logger* const s_exportLogger = Logger::logger("clipexport.plugclipexport");

} // namespace

void setUpExportProgress(QProgressDialog& progress)
{
    progress.setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Escape is the window's shortcut for Cancel only while it has the keyboard; elsewhere its key
    // would just hide it, the export going on unseen.
    QObject::connect(&progress, &QDialog::rejected, &progress, &QProgressDialog::canceled);
    DialogService::instance()->showProgress(progress);
    progress.activateWindow();
}

PlugClipExport::PlugClipExport(PluginInterface* host) : PluginTmpl<PluginGuiClipExport>(host)
{
    PartFile::removeLeftoversOfEndedRunsOnce();
}

PlugClipExport::~PlugClipExport()
{
    if (_acquireFFmpegMutexThread)
        _acquireFFmpegMutexThread->abandon();
    _videoWork.reset();
    if (_gui)
        _gui->unsetPlugin(this);
    // A window without parent (no active window at creation) would outlive every owner.
    if (_wExport && !_wExport->parent())
        _wExport->deleteLater();
}

void PlugClipExport::_setTypedPlugin()
{
    if (_gui)
        _gui->setPlugin(this);
}

void PlugClipExport::init()
{
    activate(false);
    registerCallback(PCB_CLOSEMOVIE, false);
    registerCallback(PCB_LOADMOVIE, false);
}

void PlugClipExport::setDefault() { activate(false); }

void PlugClipExport::loadMovie() { ++_movieGeneration; }

void PlugClipExport::closeMovie()
{
    ++_movieGeneration;
    activate(false);
}

void PlugClipExport::activateImpl(bool on)
{
    if (on) {
        registerCallback(PCB_REDRAW, false);
        if (!_wExport) {
            // Its player's: a window closed goes with the windows it owns, the export running there
            // included, and never with another player's (the active window may be any).
            QWidget* owner = _parent->playerWidget() ? _parent->playerWidget() : QApplication::activeWindow();
            _wExport = new WClipExport(owner, this, Qt::Tool);
            _wExport->initWidget();
            addFloatWindow(_wExport);
            _waitingDlg =
                new QProgressDialog(tr("Waiting that current export ends..."), QString(), 0, 0, _wExport, Qt::Tool);
            _waitingDlg->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            DialogService::holdProgress(*_waitingDlg); // shown only while waiting
        }
        _wExport->show();
        _wExport->setFocus(Qt::OtherFocusReason);
    } else {
        removeCallback(PCB_REDRAW);
        if (_wExport)
            _wExport->hide();
    }
    if (_gui)
        _gui->updateGuiState();
    _parent->requireRedrawImage();
}

void PlugClipExport::displayFrame(int index)
{
    _parent->setCurrentFrame(index);
    _parent->refreshFrame();
}

void PlugClipExport::getTotalNumFrames(unsigned& count) { _parent->getNbFrames(count); }

void PlugClipExport::getCurrNumFrame(unsigned& index) { _parent->getCurrNumFrame(index); }

QString PlugClipExport::filename() { return _parent->movieFileName(false); }

void PlugClipExport::getApplicationType(QString& type) { _parent->getApplicationType(type); }

void PlugClipExport::notifyFileSystemModification(const QString& path) { _parent->notifyFileSystemModification(path); }

WClipExport* PlugClipExport::exportWidget() const { return _wExport; }

QWidget* PlugClipExport::playerWindow() const { return _parent ? _parent->playerWidget() : nullptr; }

QString PlugClipExport::describeExport(const QString& output)
{
    return QStringLiteral("Export of %1 to %2").arg(QFileInfo(filename()).fileName(), output);
}

void PlugClipExport::reportCancel(QWidget* parent, const QString& movie, int saved, int total, const QString& folder,
                                  const QString& keptFile)
{
    QString text = tr("Export cancelled: nothing was written.");
    QString logged = keptFile.isEmpty() ? QStringLiteral("nothing was written")
                                        : QStringLiteral("nothing was written, %1 is as it was").arg(keptFile);
    if (saved > 0) {
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        const QString shown = StringManip::formatPath(QDir(folder).absolutePath() + QLatin1Char('/'), false);
        text = tr("Export cancelled: %1 of %2 frames written to %3")
                   .arg(english.toString(saved), english.toString(total), shown);
        logged = QStringLiteral("%1 of %2 frames written to %3").arg(saved).arg(total).arg(shown);
    } else if (!folder.isEmpty()) {
        QDir().rmdir(folder); // only when empty
    }
    s_exportLogger->log(LogLevel::getInfo(), USEREVENT, QStringLiteral("EXPORT_CANCELLED"),
                        QStringLiteral("Export of %1 cancelled by the user: %2").arg(movie, logged), QV_LOCATION);
    DialogService::instance()->information(parent, tr("Export canceled"), text, QMessageBox::Ok);
}

bool PlugClipExport::isWaitingDlgVisible() const { return _waitingDlg && _waitingDlg->isVisible(); }

QImage PlugClipExport::_grabMarked()
{
    QImage image = _parent->grabViewerImage(GRAB_ROOT);
    if (!image.isNull())
        QvQImageExtractor::drawBrxLogo(image);
    return image;
}

bool PlugClipExport::exportToFrames(const QString& fileName, const QString& format, int first, int last,
                                    FramesWritten* written)
{
    FramesWritten local;
    FramesWritten& left = written ? *written : local;
    left = FramesWritten();
    _parent->stopPlaying();
    if (first == last) {
        _parent->setCurrentFrame(last);
        _parent->refreshFrame();
        const QImage image = _grabMarked();
        const bool saved = saveImageSafely(image, fileName, format.toLatin1().constData(), 100);
        left.saved = saved ? 1 : 0;
        return saved;
    }

    const int n = last - first + 1;
    const int width = QString::number(last).size();
    const ExportProgress<> progress(tr("Exporting file..."), tr("Cancel"), 0, n, _wExport, Qt::Tool);
    setUpExportProgress(*progress.get());
    if (first > last)
        return true;
    QPointer<PlugClipExport> self(this);
    // The end of the program and the player's close cancel it as its Cancel does.
    const RunningWork work(describeExport(QFileInfo(fileName).absolutePath() + QLatin1Char('/')), playerWindow(),
                           [&progress] { progress.cancel(); });
    const InputFence fence(playerWindow(), _wExport);
    bool ok = true;
    for (int i = first, k = 1; i <= last; ++i, ++k) {
        _parent->setCurrentFrame(i);
        _parent->refreshFrame();
        progress->setValue(k);
        progress->setLabelText(tr("Exporting frame #%1 of %2").arg(k).arg(n));
        QCoreApplication::processEvents();
        if (!self || !progress) // the player went away while events were processed
            return false;
        const QImage image = _grabMarked();
        const QString path =
            fileName + QStringLiteral("_f%1.%2").arg(i + 1, width, 10, QLatin1Char('0')).arg(format.toLower());
        if (QFileInfo(path).fileName().size() > 255)
            logAndThrow<IOFileException>(s_exportLogger, SOFTWARE, QStringLiteral("TOOLONGFILENAME"),
                                         QStringLiteral("destination file name exceeds 255 characters"), QString(),
                                         LocationInfo::locationUnavailable);
        if (saveImageSafely(image, path, format.toLatin1().constData(), 100))
            ++left.saved;
        else
            ok = false;
        if (progress->wasCanceled()) {
            left.canceled = true;
            return false;
        }
    }
    return ok;
}

void PlugClipExport::exportToMovieBegin(const QString& fileName, const QString& format)
{
    const QImage image = _parent->grabViewerImage(GRAB_ROOT);
    if (_acquireFFmpegMutexThread)
        _acquireFFmpegMutexThread->abandon();
    auto* thread = new FFmpegWaiterThread(fileName, format, image.width(), image.height());
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &FFmpegWaiterThread::lockAcquired, this, &PlugClipExport::exportToMovieEnd);
    _acquireFFmpegMutexThread = thread;
    _exportGeneration = _movieGeneration;
    _outputExisted = QFileInfo::exists(fileName);
    // From the wait for the video lock to the end of the encoding.
    _videoWork = std::make_unique<RunningWork>(describeExport(fileName), playerWindow(), [this] { _cancelVideo(); });
    thread->start(QThread::InheritPriority);
    _toggleWaitingMode(true);
}

void PlugClipExport::_cancelVideo()
{
    if (_videoProgress) {
        emit _videoProgress->canceled(); // encoding: as its Cancel does
        return;
    }
    // Still waiting for the lock: the waiting window has no Cancel; the export ends here.
    FFmpegWaiterThread* thread = _acquireFFmpegMutexThread;
    if (!thread)
        return;
    const QString output = thread->outputName();
    thread->abandon(false);
    _acquireFFmpegMutexThread = nullptr;
    // Called from that very entry of the list: it goes once its cancel has returned.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [work = _videoWork.release()] { delete work; }, Qt::QueuedConnection);
    _toggleWaitingMode(false);
    reportCancel(_wExport, filename(), 0, 0, QString(), _outputExisted ? output : QString());
}

void PlugClipExport::_toggleWaitingMode(bool on)
{
    // The waiting dialog is a busy indicator without buttons, not modal: shown directly.
    if (on) {
        if (_waitingDlg)
            _waitingDlg->show();
        activate(false);
    } else {
        if (_waitingDlg)
            _waitingDlg->hide();
        activate(true);
    }
    if (_gui)
        _gui->updateGuiState();
}

void PlugClipExport::exportToMovieEnd(bool outputCreated)
{
    auto* thread = qobject_cast<FFmpegWaiterThread*>(sender());
    if (!thread)
        thread = _acquireFFmpegMutexThread;
    if (!thread || !thread->claim())
        return;
    // Ended here in every outcome, so that nothing outlives the export in the list of work.
    std::unique_ptr<RunningWork> work = std::move(_videoWork);

    if (_exportGeneration != _movieGeneration) {
        // The movie closed or changed while the export waited: nothing of it is written.
        thread->deleteOutput();
        thread->quit();
        if (_waitingDlg)
            _waitingDlg->hide();
        if (_gui)
            _gui->updateGuiState();
        DialogService::instance()->warning(_wExport, tr("Export failed"), tr("Frames selection not exported."),
                                           QMessageBox::Ok);
        return;
    }

    _toggleWaitingMode(false);
    if (!outputCreated) {
        WMsgBoxInformative::warning(_wExport, tr("Export failed"), tr("Cannot create output file"),
                                    tr("Please check permissions of output folder."), QMessageBox::Ok);
        thread->quit();
        return;
    }

    _parent->stopPlaying();
    const int lower = _wExport ? _wExport->_spanSlider->lowerValue() : 0;
    const int upper = _wExport ? _wExport->_spanSlider->upperValue() : -1;
    const int n = upper - lower + 1;
    std::shared_ptr<EncoderFFMpeg> encoder = thread->getEncoder();
    const QPointer<FFmpegWaiterThread> waiter(thread);
    const QString output = thread->outputName();
    const unsigned generation = _movieGeneration;
    QPointer<PlugClipExport> self(this);

    bool failed = lower > upper;
    bool canceled = false;
    {
        const ExportProgress<> progress(tr("Exporting file..."), tr("Cancel"), 0, qMax(n, 0), _wExport, Qt::Tool);
        setUpExportProgress(*progress.get());
        _videoProgress = progress.get();
        const InputFence fence(playerWindow(), _wExport);
        for (int i = lower, k = 1; !failed && i <= upper; ++i, ++k) {
            _parent->setCurrentFrame(i);
            _parent->refreshFrame();
            progress->setValue(k);
            progress->setLabelText(tr("Exporting frame #%1 of %2...").arg(k).arg(n));
            QCoreApplication::processEvents();
            if (!self || !progress || _movieGeneration != generation) {
                failed = true;
                break;
            }
            if (progress->wasCanceled() || !encoder->addImage(_grabMarked())) {
                canceled = progress->wasCanceled();
                failed = true;
            }
        }
        if (self && progress)
            progress->setValue(qMax(n, 0));
    }
    // Only a whole video takes the output's name; anything else leaves the file there as it was.
    QString why;
    if (failed) {
        why = encoder->lastError();
        encoder->abortOutput();
    } else if (!encoder->closeOutput()) {
        failed = true;
        why = encoder->lastError();
    }
    if (waiter)
        waiter->quit();
    work.reset();
    if (failed && !canceled && !why.isEmpty())
        s_exportLogger->log(LogLevel::getError(), FILESYSTEM, QStringLiteral("EXPORT_FAILED"),
                            QStringLiteral("Export of %1 failed: %2").arg(output, why), QV_LOCATION);
    const QString notExported =
        tr("Frames selection not exported.") + (why.isEmpty() ? QString() : QLatin1Char('\n') + why);
    if (!self) {
        DialogService::instance()->warning(nullptr, tr("Export failed"), notExported, QMessageBox::Ok);
        return;
    }
    if (failed && canceled) {
        reportCancel(_wExport, filename(), 0, qMax(n, 0), QString(), _outputExisted ? output : QString());
        return;
    }
    if (failed) {
        DialogService::instance()->warning(_wExport, tr("Export failed"), notExported, QMessageBox::Ok);
        return;
    }
    const QFileInfo info(output);
    DialogService::instance()->information(_wExport, QString(),
                                           tr("Frames selection successfully exported to ") +
                                               StringManip::formatPath(info.fileName(), false),
                                           QMessageBox::Ok);
    _parent->notifyFileSystemModification(info.absolutePath());
}

} // namespace qv
