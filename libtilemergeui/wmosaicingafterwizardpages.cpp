/*
 * Runs the wizard's steps: the working pages queue tasks on a SimpleTaskManager, show a progress
 * dialog and react to the tasks' signals. Completion slots take a status: positive for success,
 * zero for interrupted, negative for failure. A setArguments that throws is passed to the same
 * slot as -1. SceneSelectionPage detects scenes and then mosaics the chosen ones, while
 * ExportFormatPage chains removal, detection and mosaicing in one run. A cancel clears the queue
 * first, then ends the run itself if nothing is running, or else stops the tasks and lets their
 * completions end it.
 */
#include <libtilemergeui/wmosaicingafterwizardpages.h>

#include <libaddonapi/plugdatastorage.h>
#include <libbasics/baseexception.h>
#include <libbasics/dirchecker.h>
#include <libcontrols/dialogservice.h>
#include <libcontrols/runningwork.h>
#include <libcontrols/suspensionprogressdialog.h>
#include <libjournal/logger.h>
#include <libplayback/wsimplifiedmovieplayer.h>
#include <libtilemergeui/configmosaicing.h>
#include <libtilemergeui/scenepreviewmgr.h>
#include <libtilemergeui/taskfindscenes.h>
#include <libtilemergeui/taskmosaicing.h>
#include <libtilemergeui/taskshadowremover.h>
#include <libtilemergeui/wautomosaicparam.h>
#include <libtilemergeui/wsceneselection.h>
#include <libtilemergeui/wshadowremoverresult.h>
#include <libutilkit/hotlinetools.h>
#include <libutilkit/simpletaskmanager.h>
#include <libutilkit/threadpool.h>

#include <QButtonGroup>
#include <QDir>
#include <QProgressDialog>
#include <QRadioButton>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWizard>

#include <boost/ref.hpp>

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>

namespace qv {

namespace {

Logger* afterWizardPagesLogger()
{
    static Logger* const logger = Logger::logger("tilemergeui.wmosaicingafterwizardpages");
    return logger;
}

const char* const afterWizardMosaicingCategory = "mosaicing";

// Work shares of the automatic road's one progress bar.
constexpr float afterWizardRemovalShare = 0.01f;
// The three shares add up to 1 (0.01 + 0.04 + 0.95), and each stage passes its own to
// setArguments. The mosaicing share is divided further among the scenes.
constexpr float afterWizardDetectionShare = 0.04f;
constexpr double afterWizardMosaicingShare = 0.95;
constexpr unsigned afterWizardAutoSceneMaxNb = 3;
constexpr unsigned afterWizardInteractiveSceneMaxNb = 20;

QString afterWizardCancelText() { return QStringLiteral("Processing cancel request. Please wait..."); }

// "<folder>/<base>_shadowremoved.zrv"
QFileInfo afterWizardShadowRemovedFile(const QFileInfo& movie)
{
    // baseName ends at the first dot: /data/scan.01.mkt gives /data/scan_shadowremoved.zrv.
    return QFileInfo(movie.path() + QLatin1Char('/') + movie.baseName() + QStringLiteral("_shadowremoved.zrv"));
}

QString afterWizardMosaicDir(const QFileInfo& movie)
{
    // A movie /data/scan_shadowremoved.zrv gets the folder /data/scan_shadowremoved_mosaic, apart
    // from the folder /data/scan_mosaic of the movie it was made from.
    return movie.path() + QLatin1Char('/') + movie.baseName() + QStringLiteral("_mosaic");
}

// Logged, then shown in the warning box; the task's message is the details.
void afterWizardReportFailure(const QString& code, const QString& message, const QString& taskMessage)
{
    Logger* logger = afterWizardPagesLogger();
    // The log level only governs the log entry; the warning box below is shown in either case.
    if (logger->isErrorEnabled())
        logger->forceLog(LogLevel::getError(), SOFTWARE, code, taskMessage, QV_LOCATION);
    HotlineTools::warningDialog(message, code, taskMessage, HotlineTools::NoOptions, -1);
}

// A task's setArguments; what it throws (an unreadable movie) comes back as its message.
template <class Call>
bool afterWizardSetArguments(Call&& call, QString& thrownMessage)
{
    // Callers tell the two kinds of false apart by the text. An empty one means that the call
    // itself returned false, and they then call no completion slot. A filled one is passed to the
    // completion slot with status -1.
    try {
        return call();
    } catch (const BaseException& e) {
        thrownMessage = e.getMessage();
    } catch (const std::exception& e) {
        thrownMessage = QString::fromLocal8Bit(e.what());
    } catch (...) {
        thrownMessage = QStringLiteral("Caught unknown exception.");
    }
    return false;
}

// The dialog no longer cancels itself on canceled(), and no timer or setValue shows it:
// the page shows it through the dialog service and answers canceled().
void afterWizardDetachProgress(QProgressDialog& dialog)
{
    dialog.setMinimumSize(50, 50);
    // With both off, the dialog neither hides nor resets itself when the value reaches 100: the
    // page decides when the run is over.
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    DialogService::holdProgress(dialog);
    // Removes every receiver of canceled(), including the dialog's own cancel(). The pages must
    // therefore connect their cancel slots after this function, or they would lose them here.
    QObject::disconnect(&dialog, &QProgressDialog::canceled, nullptr, nullptr);
    QObject::disconnect(&dialog, SIGNAL(canceled()), nullptr, nullptr);
}

// The run is work under way from now on, until closeAfterWizardProgress: `cancel` does what
// the window's Cancel does.
void showAfterWizardProgress(QProgressDialog& dialog, bool& shown, std::unique_ptr<RunningWork>& running,
                             const QString& what, std::function<void()> cancel)
{
    // Set before the dialog appears, since progress values are dropped while the flag is false.
    shown = true;
    // A RunningWork that already exists is kept, so a repeated call does not register the run
    // twice.
    if (!running)
        running = std::make_unique<RunningWork>(what, &dialog, std::move(cancel));
    DialogService::instance()->showTaskProgress(dialog);
    // The run's only window while the wizard hides, and the only way to cancel (Escape too): it
    // takes the keyboard, which a window manager need not give a tool window. Callers hide the
    // wizard first: the window manager hands the keyboard on from the wizard it hides, and did
    // so after this request, to the player, when the wizard went second.
    if (dialog.isVisible()) {
        dialog.raise();
        dialog.activateWindow();
    }
}

void setAfterWizardProgress(QProgressDialog& dialog, bool shown, double percent)
{
    // A progress signal that arrives after the run was closed is dropped. The value is cut, not
    // rounded, and never below 0: 37.9 shows as 37.
    if (shown)
        dialog.setValue(std::max(0, static_cast<int>(percent)));
}

void closeAfterWizardProgress(SuspensionProgressDialog& dialog, bool& shown, std::unique_ptr<RunningWork>& running)
{
    // Cleared first, so that a progress signal delivered while the dialog closes finds the run
    // already over.
    shown = false;
    running.reset();
    dialog.closeDialog();
    dialog.reset();
}

// wizard() gives null for a page that belongs to no wizard, hence the checks in these helpers.
void afterWizardShow(QWizard* w)
{
    if (w)
        w->show();
}

void afterWizardHide(QWizard* w)
{
    if (w)
        w->hide();
}

void afterWizardClose(QWizard* w)
{
    if (w)
        w->close();
}

// Clears what is queued, stops what runs and waits: afterwards no task of the vector is
// referenced by the pool, so they can be deleted.
void deleteAfterWizardMosaicingTasks(SimpleTaskManager& manager, std::vector<TaskMosaicing*>& tasks)
{
    // With no mosaicing tasks the manager is left alone. That matters to ExportFormatPage, whose
    // manager also carries the removal and detection tasks.
    if (tasks.empty())
        return;
    // Clearing comes first so that no queued task starts while the running ones are being stopped.
    manager.clearTasks();
    for (TaskMosaicing* task : tasks)
        task->stopMosaicing();
    manager.waitCompletion();
    for (TaskMosaicing* task : tasks)
        delete task;
    tasks.clear();
}

float afterWizardMosaicingProgress(const std::vector<TaskMosaicing*>& tasks)
{
    // No division by the number of tasks: the sum counts as a fraction because each task was given
    // its share in setArguments. Of four tasks with share 0.25, two finished and two not begun
    // make 0.5.
    float sum = 0.0f;
    for (const TaskMosaicing* task : tasks)
        sum += static_cast<float>(task->getProgressValue());
    return sum;
}

QString afterWizardSummary(unsigned computed)
{
    return QStringLiteral("Mosaicing done: %1 mosaic%2 computed.\n")
               .arg(computed)
               .arg(computed >= 2 ? QStringLiteral("s") : QString()) +
           QStringLiteral("Do you want to open mosaics in workspace?");
}

// Ends a run of either working page: dialog closed, wizard back, then the cancel or the
// summary; the mosaics are offered to the wizard's creator on Yes. A cancelled or failed run
// keeps the mosaics its tasks finished (a cancel says which) and no empty mosaic folder.
template <class Page>
void endAfterWizardRun(Page& page, QWizard* wizard, SuspensionProgressDialog& dialog, bool& shown,
                       std::unique_ptr<RunningWork>& running, bool failed, bool cancelled, const QString& movie,
                       const QString& mosaicDir, unsigned completed, const QStringList& mosaics)
{
    // The run is closed before any box opens. Signals or a second cancel that arrive while a box
    // is open then find the shown flag already cleared.
    closeAfterWizardProgress(dialog, shown, running);
    afterWizardShow(wizard);
    if (cancelled)
        logMosaicingCancelled(*afterWizardPagesLogger(), movie, mosaics);
    if ((failed || cancelled) && !mosaicDir.isEmpty())
        QDir().rmdir(mosaicDir); // only when empty: finished mosaics stay
    // Each mosaicing failure has had its own warning box, so a failed run ends without a summary,
    // even if it was cancelled too.
    if (failed)
        return;
    if (cancelled) {
        emit page.notifyFileSystemModification(mosaicDir);
        DialogService::instance()->information(&page, QStringLiteral("Mosaicing Cancelled"),
                                               mosaicingCancelledText(mosaics));
        return;
    }
    // Reached only when no task failed, was interrupted or was cleared, so the number of
    // completions equals the number of mosaics in the list.
    const QMessageBox::StandardButton answer =
        DialogService::instance()->question(&page, QStringLiteral("Mosaicing Done"), afterWizardSummary(completed),
                                            QMessageBox::No | QMessageBox::Yes, QMessageBox::Yes);
    if (answer == QMessageBox::Yes) {
        for (const QString& path : mosaics)
            emit page.mosaicComputed(path);
    }
    emit page.notifyFileSystemModification(mosaicDir);
}

// Counts one mosaicing completion of either working page: keeps the mosaic, or reports the
// failure. True when it was the run's last one; `cancelled` then tells how the run ends: as
// cancelled when the cancel interrupted or cleared any of its tasks, whichever ended last.
bool countAfterWizardMosaicing(int result, const QString& message, const QString& mosaic, std::size_t taskCount,
                               int cleared, unsigned& completed, QStringList& mosaics, bool& failed,
                               bool& interrupted, bool& cancelled)
{
    completed += 1;
    // Tasks cleared from the queue send no completion, so they are taken off the total: with 5
    // tasks and 2 cleared, the third completion is the last. The casts keep the subtraction
    // signed.
    const bool last = static_cast<int>(completed) == static_cast<int>(taskCount) - cleared;
    if (result > 0) {
        mosaics.append(mosaic);
    } else if (result == 0) {
        interrupted = true;
    } else {
        // Set before the warning box opens, so a completion handled while the box is up already
        // sees the failure.
        failed = true;
        afterWizardReportFailure(QStringLiteral("MOSAICING_FAILED"), QStringLiteral("Mosaicing failed."), message);
    }
    // interrupted is a member of the page and survives from one completion to the next: results 0,
    // 1, 1 still end the run as cancelled.
    cancelled = interrupted || cleared > 0;
    return last;
}

void quitAfterWizardPage(QWizardPage& page, QWizard* wizard, bool mosaicingDone)
{
    // Any answer but Yes leaves the wizard open, and No is the default button.
    if (!mosaicingDone &&
        DialogService::instance()->question(&page, QStringLiteral("No mosaic computed"),
                                            QStringLiteral("No mosaic has been computed. Do you really want to quit?"),
                                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    afterWizardClose(wizard);
}

void afterWizardQuitButton(QWizard* w, bool on)
{
    if (w)
        w->setOption(QWizard::HaveCustomButton1, on);
}

} // namespace

// ---------------------------------------------------------------------------------------
// IntroPage

IntroPage::IntroPage(PlugDataStorage* store, QWidget* parent)
    : QWizardPage(parent), _automaticBtn(new QRadioButton(tr("Automatic"), this)),
      _manualBtn(new QRadioButton(tr("Manual"), this)), _store(store)
{
    setTitle(tr("Mosaicing Mode"));
    setSubTitle(tr("Please select the mode:"));
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    group->addButton(_automaticBtn);
    group->addButton(_manualBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(_automaticBtn);
    layout->addWidget(_manualBtn);

    // Manual is the default and stays when there is no storage or no stored mode. Any stored
    // number but 0 selects automatic.
    _manualBtn->setChecked(true);
    int automatic = 0;
    if (_store && _store->get(QStringLiteral("automatic_mode"), automatic))
        (automatic != 0 ? _automaticBtn : _manualBtn)->setChecked(true);
    // Connected after the restore, so reading the mode does not write it back. One button is
    // enough: the group is exclusive, so a change of mode always toggles the automatic button.
    connect(_automaticBtn, &QRadioButton::toggled, this, &IntroPage::storeConfig);
}

IntroPage::~IntroPage() = default;

bool IntroPage::isAutomaticMode() const { return _automaticBtn->isChecked(); }

bool IntroPage::isInteractiveMode() const { return _manualBtn->isChecked(); }

void IntroPage::storeConfig(bool)
{
    if (!_store)
        return;
    _store->set(QStringLiteral("automatic_mode"), _automaticBtn->isChecked() ? 1 : 0);
    _store->save();
}

// ---------------------------------------------------------------------------------------
// ShadowRemoverPage1

ShadowRemoverPage1::ShadowRemoverPage1(const QFileInfo& movie, QWidget* parent)
    : QWizardPage(parent), _skipBtn(new QRadioButton(QStringLiteral("Skip shadow remover"), this)),
      _tryBtn(new QRadioButton(QStringLiteral("Try shadow remover"), this)), _inputFile(movie),
      _player(new WSimplifiedMoviePlayer())
{
    setTitle(tr("Shadow Remover"));
    setSubTitle(
        QStringLiteral("If there is a visible shadow on the movie, use this tool to improve the image quality."));
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    group->addButton(_skipBtn);
    group->addButton(_tryBtn);
    // Preselected, so Next leads to the shadow removal unless the user chooses to skip it.
    _tryBtn->setChecked(true);

    _player->activateAutoContrast(true);
    _player->statusBar()->setSizeGripEnabled(false);
    _player->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    _player->setMinimumSize(500, 400);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(_tryBtn);
    layout->addWidget(_skipBtn);
    layout->addWidget(_player, 0, Qt::AlignCenter);
}

ShadowRemoverPage1::~ShadowRemoverPage1() = default;

// QWizard calls this when the page is entered with Next, so the movie is opened only if this road
// is taken.
void ShadowRemoverPage1::initializePage() { _player->playMovie(_inputFile.absoluteFilePath()); }

bool ShadowRemoverPage1::validatePage() { return true; }

bool ShadowRemoverPage1::isSkipShadowRemoverSelected() const { return _skipBtn->isChecked(); }

// ---------------------------------------------------------------------------------------
// ShadowRemoverPage2

ShadowRemoverPage2::ShadowRemoverPage2(const QFileInfo& movie, QWidget* parent)
    : QWizardPage(parent), _taskManager(new SimpleTaskManager()), _task(new TaskShadowRemover(this, false)),
      _progressDialog(
          new QProgressDialog(QStringLiteral("Shadow removing in progress"), QStringLiteral("Cancel"), 0, 100, this)),
      _inputFile(movie), _resultWidget(new WShadowRemoverResult())
{
    setSubTitle(QStringLiteral(" "));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(_resultWidget);

    connect(_task, &TaskShadowRemover::shadowRemoverInProgress, this, &ShadowRemoverPage2::shadowRemoverInProgress);
    connect(_task, &TaskShadowRemover::shadowRemoverComplete, this, &ShadowRemoverPage2::shadowRemoverComplete);

    _progressDialog->setWindowModality(Qt::WindowModal);
    afterWizardDetachProgress(*_progressDialog);
    connect(_progressDialog, &QProgressDialog::canceled, this, &ShadowRemoverPage2::cancelClicked);
}

ShadowRemoverPage2::~ShadowRemoverPage2()
{
    // The manager holds a reference to the task, not a copy. A queued task is dropped, a running
    // one stopped and waited for, and only then may it be deleted.
    _taskManager->clearTasks();
    _task->stopShadowRemover();
    _taskManager->waitCompletion();
    delete _task;
    _task = nullptr;
    _taskManager.reset();
}

void ShadowRemoverPage2::initializePage()
{
    // Entering the page starts the removal over. Until a success sets the flag again, validatePage
    // refuses Next, even if an earlier visit had succeeded.
    _removalDone = false;
    _resultWidget->reset();
    _progressDialog->setLabelText(QStringLiteral("Shadow removing in progress"));
    showAfterWizardProgress(*_progressDialog, _progressShown, _running,
                            QStringLiteral("Shadow removal of %1").arg(_inputFile.absoluteFilePath()),
                            [this] { cancelClicked(); });
    _shadowRemovedFile = afterWizardShadowRemovedFile(_inputFile);
    QString thrown;
    // The share is 1.0 because the removal has this dialog to itself; the automatic road gives the
    // same kind of task only 0.01.
    const bool ok = afterWizardSetArguments(
        [&] { return _task->setArguments(_inputFile.absoluteFilePath(), _shadowRemovedFile.absoluteFilePath(), 1.0f); },
        thrown);
    // What setArguments throws goes through the normal completion slot, which closes the dialog
    // and reports the failure. Without that the dialog would stay open with no task behind it.
    if (ok)
        _taskManager->queueTask(boost::ref(*_task));
    else if (!thrown.isEmpty())
        shadowRemoverComplete(-1, thrown, _task);
}

// QWizard calls this when Back leaves the page. validatePage stops the movies on the way forward,
// so they do not play on behind another page.
void ShadowRemoverPage2::cleanupPage() { _resultWidget->stopMovies(); }

bool ShadowRemoverPage2::validatePage()
{
    // nextId passes on the result widget's selected file, and the widget gets its movies only
    // after a successful removal, so Next is blocked until then.
    if (!_removalDone) {
        DialogService::instance()->warning(
            this, QStringLiteral("Shadow Remover"),
            QStringLiteral("The movie %1 was not written. Go back or try the shadow remover again.")
                .arg(QDir::toNativeSeparators(_shadowRemovedFile.absoluteFilePath())));
        return false;
    }
    _resultWidget->stopMovies();
    return true;
}

const QFileInfo& ShadowRemoverPage2::selectedFile() const { return _resultWidget->selectedFile(); }

bool ShadowRemoverPage2::isRunning() const { return !_taskManager->isCompleted(); }

void ShadowRemoverPage2::stopAndWaitCompletion()
{
    // Needed for more than speed: with nothing running, cancelClicked would send the wizard back
    // one page.
    if (!isRunning())
        return;
    cancelClicked();
    _taskManager->waitCompletion();
}

// Does for the plain QProgressDialog what closeAfterWizardProgress does for a
// SuspensionProgressDialog, again with the flag cleared first.
void ShadowRemoverPage2::_hideProgress()
{
    _progressShown = false;
    _running.reset();
    _progressDialog->hide();
    _progressDialog->reset();
}

void ShadowRemoverPage2::shadowRemoverInProgress(float progress)
{
    setAfterWizardProgress(*_progressDialog, _progressShown, 100.0f * progress);
}

void ShadowRemoverPage2::shadowRemoverComplete(int status, QString message, TaskShadowRemover*)
{
    _hideProgress();
    if (status > 0) {
        _removalDone = true;
        // The movies are handed over before one of them is selected and before playback starts,
        // since both steps refer to them.
        _resultWidget->setMovies(_inputFile, _shadowRemovedFile);
        // The task's verdict only sets the preselection; both movies are passed to the widget
        // either way.
        if (_task->isShadowRemoverNecessary())
            _resultWidget->selectShadowRemovedFile();
        else
            _resultWidget->selectInputFile();
        _resultWidget->startMovies();
    } else if (status == 0) {
        // An interrupted removal leaves nothing to compare, so the wizard returns to the page
        // where the removal can be skipped or tried again.
        if (QWizard* w = wizard())
            w->back();
    } else {
        // The wizard stays on this page after a failure. _removalDone is still false, so Next
        // shows a warning until a new try succeeds.
        afterWizardReportFailure(QStringLiteral("MOSAICSHADOWREMOVER_FAILED"), QStringLiteral("Shadow remover failed."),
                                 message);
    }
}

void ShadowRemoverPage2::cancelClicked()
{
    _progressDialog->setLabelText(afterWizardCancelText());
    // A removal that was still queued is dropped here and sends no completion, so the page closes
    // the dialog and goes back itself. A running one is only asked to stop; its completion with
    // status 0 then does the same in shadowRemoverComplete.
    _taskManager->clearTasks();
    if (_taskManager->isCompleted()) {
        _hideProgress();
        if (QWizard* w = wizard())
            w->back();
    } else {
        _task->stopShadowRemover();
    }
}

// ---------------------------------------------------------------------------------------
// SceneSelectionPage

SceneSelectionPage::SceneSelectionPage(const QFileInfo& movie, ConfigMosaicing& config, PlugDataStorage* store,
                                       QWidget* parent)
    : QWizardPage(parent), _scenePreviewMgr(new ScenePreviewMgr()), _store(store)
{
    setTitle(tr("Scene Selection"));
    setSubTitle(QStringLiteral(
        "Select the scenes for which you want to build mosaic, then click on 'Start Mosaicing' button."));
    // Makes the Finish button, labelled "Start Mosaicing" by the wizard, available on this page.
    // validatePage catches the click.
    setFinalPage(true);

    // The page and the widget share one preview manager: launchMosaicing later asks it for the
    // file and the frame range of each scene chosen in the widget.
    _widget = new WSceneSelection(_scenePreviewMgr, _store);
    _widget->setAcceptDrops(true);
    _widget->initAdjustWindow();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(_widget);

    _findScenesTask = new TaskFindScenes(this);
    connect(_findScenesTask, &TaskFindScenes::findScenesInProgress, this, &SceneSelectionPage::findScenesInProgress);
    connect(_findScenesTask, &TaskFindScenes::findScenesComplete, this, &SceneSelectionPage::findScenesComplete);

    _findScenesProgressDialog =
        new QProgressDialog(QStringLiteral("Scene detection in progress"), QStringLiteral("Cancel"), 0, 100, this);
    _findScenesProgressDialog->setWindowModality(Qt::WindowModal);
    afterWizardDetachProgress(*_findScenesProgressDialog);
    connect(_findScenesProgressDialog, &QProgressDialog::canceled, this, &SceneSelectionPage::cancelFindScenesClicked);

    _mosaicingProgressText = QStringLiteral("Mosaicing of movie %1 in progress").arg(movie.fileName());
    _mosaicingProgressDialog =
        new SuspensionProgressDialog(_mosaicingProgressText, QStringLiteral("Cancel"), 0, 100, this, Qt::Tool);
    // Not modal, unlike the detection dialog, so other windows stay usable while the mosaics are
    // computed.
    _mosaicingProgressDialog->setModal(false);
    afterWizardDetachProgress(*_mosaicingProgressDialog);
    connect(_mosaicingProgressDialog, &QProgressDialog::canceled, this, &SceneSelectionPage::stopMosaicing);

    // The limit is set on the shared thread pool for the whole category. ExportFormatPage uses the
    // same category, so the limit covers the tasks of both pages together.
    ThreadPool::instance()->setCategoryLimit(afterWizardMosaicingCategory,
                                             config._value_thread_pool_category_limit_mosaicing);
    // Detection and mosaicing have separate managers, so one can be cleared or waited for without
    // touching the other.
    _mosaicingTaskManager.reset(new SimpleTaskManager(afterWizardMosaicingCategory));
    _sceneDetectionTaskManager.reset(new SimpleTaskManager());
}

SceneSelectionPage::~SceneSelectionPage()
{
    // The order is clear, stop, wait, delete, as for the mosaicing tasks. The managers go last
    // because _deleteMosaicingTasks still needs one of them.
    _sceneDetectionTaskManager->clearTasks();
    _findScenesTask->stopFindScenes();
    _sceneDetectionTaskManager->waitCompletion();
    delete _findScenesTask;
    _findScenesTask = nullptr;
    _deleteMosaicingTasks();
    _sceneDetectionTaskManager.reset();
    _mosaicingTaskManager.reset();
}

void SceneSelectionPage::_deleteMosaicingTasks()
{
    deleteAfterWizardMosaicingTasks(*_mosaicingTaskManager, _mosaicingTaskVector);
}

void SceneSelectionPage::setInputFile(const QFileInfo& movie) { _inputFile = movie; }

void SceneSelectionPage::initializePage()
{
    afterWizardQuitButton(wizard(), true);
    const QString key = _inputFile.absoluteFilePath();
    // Results are kept by absolute path for the life of the page. Coming back with the same movie
    // shows them without a new detection, while another file, such as the shadow-removed movie, is
    // detected on its own.
    const auto known = _detectedScenes.find(key);
    if (known != _detectedScenes.end()) {
        _showDetectedScenes(known->second);
        return;
    }
    _findScenesProgressDialog->setLabelText(QStringLiteral("Scene detection in progress"));
    showAfterWizardProgress(*_findScenesProgressDialog, _findScenesProgressShown, _detecting,
                            QStringLiteral("Scene detection in %1").arg(key), [this] { cancelFindScenesClicked(); });
    QString thrown;
    const bool ok = afterWizardSetArguments(
        [&] { return _findScenesTask->setArguments(key, afterWizardInteractiveSceneMaxNb, 1.0f); }, thrown);
    // A throw must reach findScenesComplete, because the detection dialog is already open and that
    // slot closes it.
    if (ok)
        _sceneDetectionTaskManager->queueTask(boost::ref(*_findScenesTask));
    else if (!thrown.isEmpty())
        findScenesComplete(-1, thrown);
}

void SceneSelectionPage::_showDetectedScenes(const std::vector<ScenePreviewProps>& scenes)
{
    _widget->initSceneListPreview(scenes);
    // Without scenes there is nothing to select, so the wizard closes once the message is
    // dismissed.
    if (scenes.empty()) {
        DialogService::instance()->information(this, QStringLiteral("No mosaic"),
                                               QStringLiteral("No mosaic was found."));
        afterWizardClose(wizard());
    }
}

void SceneSelectionPage::cleanupPage()
{
    afterWizardQuitButton(wizard(), false);
    // Only the widget is emptied. The scenes in _detectedScenes stay for the next visit.
    _widget->reset();
}

bool SceneSelectionPage::validatePage()
{
    launchMosaicing();
    // False keeps the wizard from finishing: the button only launches a run, and the page must
    // live on to receive the completions. The user can start another run from here afterwards.
    return false;
}

bool SceneSelectionPage::isRunning() const
{
    return !_sceneDetectionTaskManager->isCompleted() || !_mosaicingTaskManager->isCompleted();
}

void SceneSelectionPage::stopAndWaitCompletion()
{
    // Each manager is checked on its own. Calling cancelFindScenesClicked with no detection
    // running would send the wizard back one page.
    if (!_sceneDetectionTaskManager->isCompleted()) {
        cancelFindScenesClicked();
        _sceneDetectionTaskManager->waitCompletion();
    }
    if (!_mosaicingTaskManager->isCompleted()) {
        stopMosaicing();
        _mosaicingTaskManager->waitCompletion();
    }
}

void SceneSelectionPage::quit() { quitAfterWizardPage(*this, wizard(), _mosaicingDone); }

void SceneSelectionPage::_hideFindScenesProgress()
{
    _findScenesProgressShown = false;
    _detecting.reset();
    _findScenesProgressDialog->hide();
    _findScenesProgressDialog->reset();
}

void SceneSelectionPage::findScenesInProgress(float progress)
{
    setAfterWizardProgress(*_findScenesProgressDialog, _findScenesProgressShown, 100.0f * progress);
}

void SceneSelectionPage::findScenesComplete(int status, QString message)
{
    _hideFindScenesProgress();
    if (status > 0) {
        // The key is built from _inputFile as it is now, not as it was when the detection began,
        // so setInputFile must not name another movie in between.
        const QString key = _inputFile.absoluteFilePath();
        _detectedScenes[key] = _findScenesTask->previewProps();
        _showDetectedScenes(_detectedScenes[key]);
    } else if (status == 0) {
        if (QWizard* w = wizard())
            w->back();
    } else {
        afterWizardReportFailure(QStringLiteral("MOSAICFINDSCENES_FAILED"), QStringLiteral("Scene detection failed."),
                                 message);
    }
}

void SceneSelectionPage::cancelFindScenesClicked()
{
    _findScenesProgressDialog->setLabelText(afterWizardCancelText());
    _sceneDetectionTaskManager->clearTasks();
    // As on ShadowRemoverPage2, a detection dropped from the queue sends no completion, so the
    // page goes back itself. A running one is stopped and comes back through findScenesComplete
    // with status 0.
    if (_sceneDetectionTaskManager->isCompleted()) {
        _hideFindScenesProgress();
        if (QWizard* w = wizard())
            w->back();
    } else {
        _findScenesTask->stopFindScenes();
    }
}

void SceneSelectionPage::launchMosaicing()
{
    // A copy, so the loop and the share below work on a selection that cannot change under them.
    const QList<int> ids = *_widget->getSortedSelectedScenes();
    // Checked before anything is reset or hidden, so the wizard simply stays open for a new
    // selection.
    if (ids.isEmpty()) {
        DialogService::instance()->information(this, QStringLiteral("Scene list is empty"),
                                               QStringLiteral("Please select some scenes first."));
        return;
    }
    // The page can run more than once, so what the last run left must go. A leftover cleared count
    // of 1 would end a run of 3 tasks at its second completion.
    _taskClearedNb = 0;
    _mosaicingFailed = false;
    _mosaicingInterrupted = false;

    MosaicingArguments args;
    args.outtype = static_cast<std::uint32_t>(_widget->getExportType());
    args.exportvideoformat = _widget->getVideoExportFormat().toLatin1();
    args.exportimageformat = _widget->getImageExportFormat().toLatin1();
    args.mask = true;
    int speedUpdates = 0, linearIterations = 0, freeFormIterations = 0;
    _widget->getParameters(speedUpdates, linearIterations, freeFormIterations);
    // Negative values are raised to 0 before the conversion to unsigned, which would turn -1 into
    // 4294967295.
    args.numspeedupdates = static_cast<std::uint32_t>(std::max(0, speedUpdates));
    args.numlineariter = static_cast<std::uint32_t>(std::max(0, linearIterations));
    args.numfreeformiter = static_cast<std::uint32_t>(std::max(0, freeFormIterations));

    _mosaicingProgressDialog->setLabelText(_mosaicingProgressText);
    // Hidden before the progress dialog is shown; showAfterWizardProgress relies on this order for
    // the keyboard focus.
    afterWizardHide(wizard());
    showAfterWizardProgress(*_mosaicingProgressDialog, _mosaicingProgressShown, _mosaicing,
                            QStringLiteral("Mosaicing of %1").arg(_inputFile.absoluteFilePath()),
                            [this] { stopMosaicing(); });

    // Tasks of the previous run live until here or until the page is destroyed. The completion
    // slot does not delete them, as it may be running on a signal from one of them.
    _deleteMosaicingTasks();
    _mosaicingCompletedNb = 0;
    _zrvMosaicList.clear();

    // Every task is in the vector before the first one may fail at once, so a run never
    // ends before all its tasks are counted.
    std::vector<MosaicingArguments> jobs;
    for (int id : ids) {
        const unsigned sceneId = static_cast<unsigned>(id);
        const QFileInfo movie(_scenePreviewMgr->filePath(sceneId));
        // Overwritten in each pass, so the folder of the last scene is the one that the end of the
        // run tidies up and announces.
        _mosaicDir = afterWizardMosaicDir(movie);
        DirChecker::createDir(_mosaicDir);
        MosaicingArguments job = args;
        job.fileIn = _scenePreviewMgr->filePath(sceneId);
        // For /data/scan.mkt the prefix is /data/scan_mosaic/scan.
        job.fileOutPrefix = _mosaicDir + QLatin1Char('/') + movie.baseName();
        job.infoFile = _scenePreviewMgr->sceneInfoFilePath(sceneId);
        job.first = _scenePreviewMgr->first(sceneId);
        job.last = _scenePreviewMgr->last(sceneId);
        jobs.push_back(job);
        auto* task = new TaskMosaicing(this);
        connect(task, &TaskMosaicing::mosaicingComplete, this, &SceneSelectionPage::mosaicingComplete);
        connect(task, &TaskMosaicing::mosaicingInProgress, this, &SceneSelectionPage::mosaicingInProgress);
        _mosaicingTaskVector.push_back(task);
    }
    // Four scenes get 0.25 each. The list cannot be empty here, so the division is defined.
    const double share = 1.0 / static_cast<double>(ids.size());
    // The loop goes over a copy because mosaicingComplete may be called from inside it. The
    // iteration then does not depend on what that does to the member vector.
    const std::vector<TaskMosaicing*> tasks = _mosaicingTaskVector;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        TaskMosaicing* task = tasks[i];
        QString thrown;
        // A task whose arguments throw is counted as failed at once. It sends no completion of its
        // own, and without this call the run would wait for it and not reach its last completion.
        if (afterWizardSetArguments([&] { return task->setArguments(jobs[i], share); }, thrown))
            _mosaicingTaskManager->queueTask(boost::ref(*task));
        else if (!thrown.isEmpty())
            mosaicingComplete(-1, thrown, QString(), task);
    }
}

void SceneSelectionPage::mosaicingInProgress()
{
    setAfterWizardProgress(*_mosaicingProgressDialog, _mosaicingProgressShown,
                           100.0f * afterWizardMosaicingProgress(_mosaicingTaskVector));
}

void SceneSelectionPage::mosaicingComplete(int result, QString message, QString zrvMovieFileName, TaskMosaicing*)
{
    _mosaicingDone = true;
    // A completion still on its way when a cancel already ended the run changes nothing.
    const bool open = _mosaicingProgressShown;
    bool cancelled = false;
    if (countAfterWizardMosaicing(result, message, zrvMovieFileName, _mosaicingTaskVector.size(), _taskClearedNb,
                                  _mosaicingCompletedNb, _zrvMosaicList, _mosaicingFailed, _mosaicingInterrupted,
                                  cancelled) &&
        open)
        _allMosaicingComplete(cancelled);
}

// Both ways to the end of a run lead here: the last completion, and a cancel that finds nothing
// running.
void SceneSelectionPage::_allMosaicingComplete(bool cancelled)
{
    endAfterWizardRun(*this, wizard(), *_mosaicingProgressDialog, _mosaicingProgressShown, _mosaicing, _mosaicingFailed,
                      cancelled, _inputFile.absoluteFilePath(), _mosaicDir, _mosaicingCompletedNb, _zrvMosaicList);
}

void SceneSelectionPage::stopMosaicing()
{
    _mosaicingProgressDialog->setLabelText(afterWizardCancelText());
    // Adds up over repeated cancels: each call clears only what is still queued.
    _taskClearedNb += _mosaicingTaskManager->clearTasks();
    // Nothing is left that could end the run, so it ends here. The flag keeps a second cancel from
    // ending it twice.
    if (_mosaicingTaskManager->isCompleted()) {
        if (_mosaicingProgressShown)
            _allMosaicingComplete(true);
        return;
    }
    // The completions of the stopped tasks end the run. With 5 tasks of which 2 are running, the
    // cancel clears 3, and the second completion is the last because 5 - 3 = 2.
    for (TaskMosaicing* task : _mosaicingTaskVector)
        task->stopMosaicing();
}

// ---------------------------------------------------------------------------------------
// ExportFormatPage

ExportFormatPage::ExportFormatPage(const QFileInfo& movie, ConfigMosaicing& config, PlugDataStorage* store,
                                   QWidget* parent)
    : QWizardPage(parent), _inputFile(movie)
{
    setTitle(tr("Automatic Mosaicing"));
    setSubTitle(
        QStringLiteral("Select the export formats, then click on 'Start Mosaicing' button to launch mosaicing."));
    setFinalPage(true);
    // Set once here, while ShadowRemoverPage2 sets it at each start: both the input movie and this
    // path stay the same for the life of the page.
    _shadowRemovedFile = afterWizardShadowRemovedFile(_inputFile);
    _widget = new WAutoMosaicParam(store);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(_widget);

    _shadowRemoverTask = new TaskShadowRemover(this, true);
    _findScenesTask = new TaskFindScenes(this);
    connect(_shadowRemoverTask, &TaskShadowRemover::shadowRemoverInProgress, this,
            &ExportFormatPage::shadowRemoverInProgress);
    connect(_shadowRemoverTask, &TaskShadowRemover::shadowRemoverComplete, this,
            &ExportFormatPage::shadowRemoverComplete);
    connect(_findScenesTask, &TaskFindScenes::findScenesInProgress, this, &ExportFormatPage::findScenesInProgress);
    connect(_findScenesTask, &TaskFindScenes::findScenesComplete, this, &ExportFormatPage::findScenesComplete);

    _mosaicingProgressText = QStringLiteral("Mosaicing of movie %1 in progress").arg(movie.fileName());
    _progressDialog =
        new SuspensionProgressDialog(_mosaicingProgressText, QStringLiteral("Cancel"), 0, 100, this, Qt::Tool);
    _progressDialog->setModal(false);
    afterWizardDetachProgress(*_progressDialog);
    connect(_progressDialog, &QProgressDialog::canceled, this, &ExportFormatPage::cancelClicked);

    // The same category and setting as on SceneSelectionPage. Here the removal and detection tasks
    // fall under the limit too, since the one manager below queues them all.
    ThreadPool::instance()->setCategoryLimit(afterWizardMosaicingCategory,
                                             config._value_thread_pool_category_limit_mosaicing);
    // One manager serves all three stages, so isRunning, cancel and wait work without knowing
    // which stage is active.
    _taskManager.reset(new SimpleTaskManager(afterWizardMosaicingCategory));
}

ExportFormatPage::~ExportFormatPage()
{
    // Any of the three stages may be active, so the queue is cleared and every kind of task
    // stopped before the one wait. The deletes must follow it, because the manager refers to these
    // very objects.
    _taskManager->clearTasks();
    _shadowRemoverTask->stopShadowRemover();
    _findScenesTask->stopFindScenes();
    for (TaskMosaicing* task : _mosaicingTaskVector)
        task->stopMosaicing();
    _taskManager->waitCompletion();
    delete _shadowRemoverTask;
    delete _findScenesTask;
    _shadowRemoverTask = nullptr;
    _findScenesTask = nullptr;
    // Nothing runs any more at this point, so this only deletes the mosaicing tasks. It needs the
    // manager, which is therefore reset afterwards.
    _deleteMosaicingTasks();
    _taskManager.reset();
}

void ExportFormatPage::_deleteMosaicingTasks() { deleteAfterWizardMosaicingTasks(*_taskManager, _mosaicingTaskVector); }

// Entering the page starts no work, unlike on the scene selection page; the run begins with "Start
// Mosaicing".
void ExportFormatPage::initializePage() { afterWizardQuitButton(wizard(), true); }

void ExportFormatPage::cleanupPage() { afterWizardQuitButton(wizard(), false); }

bool ExportFormatPage::validatePage()
{
    launchMosaicing();
    return false;
}

bool ExportFormatPage::isRunning() const { return !_taskManager->isCompleted(); }

void ExportFormatPage::stopAndWaitCompletion()
{
    if (!isRunning())
        return;
    cancelClicked();
    _taskManager->waitCompletion();
}

void ExportFormatPage::quit() { quitAfterWizardPage(*this, wizard(), _mosaicingDone); }

// Starts the chain with the shadow removal. shadowRemoverComplete then starts the detection, and
// findScenesComplete the mosaicing. A later launch repeats the removal but takes the scenes from
// the first successful detection.
void ExportFormatPage::launchMosaicing()
{
    _taskClearedNb = 0;
    _mosaicingFailed = false;
    _mosaicingInterrupted = false;
    // The stage flag tells cancelClicked how to end the run. The cancel flag must be cleared, or
    // the first successful stage of the new run would be treated as interrupted.
    _mosaicingStage = false;
    _cancelRequested = false;
    _progressDialog->setLabelText(_mosaicingProgressText);
    afterWizardHide(wizard());
    showAfterWizardProgress(*_progressDialog, _progressShown, _running,
                            QStringLiteral("Mosaicing of %1").arg(_inputFile.absoluteFilePath()),
                            [this] { cancelClicked(); });
    QString thrown;
    const bool ok = afterWizardSetArguments(
        [&] {
            return _shadowRemoverTask->setArguments(_inputFile.absoluteFilePath(),
                                                    _shadowRemovedFile.absoluteFilePath(), afterWizardRemovalShare);
        },
        thrown);
    if (ok)
        _taskManager->queueTask(boost::ref(*_shadowRemoverTask));
    else if (!thrown.isEmpty())
        shadowRemoverComplete(-1, thrown, _shadowRemoverTask);
}

// Ends a run that was cancelled before the mosaicing stage. Such a run has made no mosaic and no
// folder, so the lists are empty and nothing is removed.
void ExportFormatPage::_endInterrupted()
{
    closeAfterWizardProgress(*_progressDialog, _progressShown, _running);
    afterWizardShow(wizard());
    logMosaicingCancelled(*afterWizardPagesLogger(), _inputFile.absoluteFilePath(), QStringList());
    DialogService::instance()->information(this, QStringLiteral("Mosaicing Cancelled"),
                                           mosaicingCancelledText(QStringList()));
}

// Ends a run whose removal or detection failed. The wizard is back before the warning appears,
// ready for another try.
void ExportFormatPage::_endFailed(const QString& code, const QString& message, const QString& taskMessage)
{
    closeAfterWizardProgress(*_progressDialog, _progressShown, _running);
    afterWizardShow(wizard());
    afterWizardReportFailure(code, message, taskMessage);
}

void ExportFormatPage::shadowRemoverInProgress(float progress)
{
    // The removal's share is 0.01, so this stage moves the bar from 0 to 1 percent.
    setAfterWizardProgress(*_progressDialog, _progressShown, 100.0f * progress);
}

void ExportFormatPage::shadowRemoverComplete(int status, QString message, TaskShadowRemover*)
{
    // A run that already ended (failed, or a cancel found nothing running) starts nothing more.
    if (!_progressShown)
        return;
    // A removal can finish before the stop reaches it and report success. The recorded cancel
    // turns that into an interruption, so the next stage does not start.
    if (status > 0 && _cancelRequested)
        status = 0;
    if (status > 0) {
        // The corrected movie is used only if the task found the correction necessary. Detection,
        // and through its scenes the mosaicing, then work on the file chosen here.
        _mosaicingInputFile = _shadowRemoverTask->isShadowRemoverNecessary() ? _shadowRemovedFile : _inputFile;
        // The detection task still holds the scenes of an earlier run, so its completion slot is
        // called directly with success and reads them again.
        if (_scenesDetected) {
            findScenesComplete(1, QString());
            return;
        }
        QString thrown;
        const bool ok = afterWizardSetArguments(
            [&] {
                return _findScenesTask->setArguments(_mosaicingInputFile.absoluteFilePath(), afterWizardAutoSceneMaxNb,
                                                     afterWizardDetectionShare);
            },
            thrown);
        if (ok)
            _taskManager->queueTask(boost::ref(*_findScenesTask));
        else if (!thrown.isEmpty())
            findScenesComplete(-1, thrown);
    } else if (status == 0) {
        _endInterrupted();
    } else {
        _endFailed(QStringLiteral("MOSAICSHADOWREMOVER_FAILED"), QStringLiteral("Shadow remover failed."), message);
    }
}

void ExportFormatPage::findScenesInProgress(float progress)
{
    // The removal has already taken 1 percent and the detection share is 0.04: a progress of 0.02,
    // half way, shows as 3 percent.
    setAfterWizardProgress(*_progressDialog, _progressShown, 100.0f * progress + 1.0f);
}

void ExportFormatPage::findScenesComplete(int status, QString message)
{
    if (!_progressShown)
        return;
    // The same rule as after the removal: a recorded cancel outranks a success, so no mosaicing
    // task is created.
    if (status > 0 && _cancelRequested)
        status = 0;
    if (status == 0) {
        _endInterrupted();
        return;
    }
    if (status < 0) {
        _endFailed(QStringLiteral("MOSAICFINDSCENES_FAILED"), QStringLiteral("Scene detection failed."), message);
        return;
    }
    // Set for an empty result too, so a new launch skips the detection and ends with the same
    // message.
    _scenesDetected = true;
    const std::vector<ScenePreviewProps> scenes = _findScenesTask->previewProps();
    if (scenes.empty()) {
        DialogService::instance()->information(this, QStringLiteral("No mosaic"),
                                               QStringLiteral("No mosaic was found."));
        closeAfterWizardProgress(*_progressDialog, _progressShown, _running);
        afterWizardShow(wizard());
        return;
    }

    MosaicingArguments args;
    args.outtype = static_cast<std::uint32_t>(_widget->getExportType());
    args.exportvideoformat = _widget->getVideoExportFormat().toLatin1();
    args.exportimageformat = _widget->getImageExportFormat().toLatin1();
    args.mask = true;
    // Fixed values on the automatic road; the interactive page reads these three from its widget.
    args.numspeedupdates = 2;
    args.numlineariter = 0;
    args.numfreeformiter = 10;

    _deleteMosaicingTasks();
    _mosaicingCompletedNb = 0;
    _zrvMosaicList.clear();
    // From here on a cancel ends through _allMosaicingComplete, which knows the folder and the
    // mosaics already finished.
    _mosaicingStage = true;

    std::vector<MosaicingArguments> jobs;
    // As on SceneSelectionPage, this loop only creates the tasks and the next one starts them. The
    // last completion is recognised by the size of the vector, which must be final before any task
    // can complete.
    for (const ScenePreviewProps& scene : scenes) {
        const QFileInfo movie(scene.filePath);
        _mosaicDir = afterWizardMosaicDir(movie);
        DirChecker::createDir(_mosaicDir);
        MosaicingArguments job = args;
        job.fileIn = scene.filePath;
        job.fileOutPrefix = _mosaicDir + QLatin1Char('/') + movie.baseName();
        job.infoFile = scene.sceneInfoFilePath;
        job.first = scene.first;
        job.last = scene.last;
        jobs.push_back(job);
        auto* task = new TaskMosaicing(this);
        connect(task, &TaskMosaicing::mosaicingComplete, this, &ExportFormatPage::mosaicingComplete);
        connect(task, &TaskMosaicing::mosaicingInProgress, this, &ExportFormatPage::mosaicingInProgress);
        _mosaicingTaskVector.push_back(task);
    }
    // Three scenes get about 0.317 each. An empty scene list has already returned above, so the
    // division is defined.
    const double share = afterWizardMosaicingShare / static_cast<double>(scenes.size());
    const std::vector<TaskMosaicing*> tasks = _mosaicingTaskVector;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        TaskMosaicing* task = tasks[i];
        QString thrown;
        if (afterWizardSetArguments([&] { return task->setArguments(jobs[i], share); }, thrown))
            _taskManager->queueTask(boost::ref(*task));
        else if (!thrown.isEmpty())
            mosaicingComplete(-1, thrown, QString(), task);
    }
}

void ExportFormatPage::cancelClicked()
{
    // Recorded even when no task is running any more: the success of a finished stage may still be
    // on its way, and its slot must not start the next stage.
    _cancelRequested = true;
    _progressDialog->setLabelText(afterWizardCancelText());
    _taskClearedNb += _taskManager->clearTasks();
    if (_taskManager->isCompleted()) {
        if (!_progressShown)
            return;
        // Nothing runs any more: the run ends here, as interrupted.
        if (_mosaicingStage)
            _allMosaicingComplete(true);
        else
            _endInterrupted();
        return;
    }
    // All tasks are told to stop, whichever stage is active. The completion of the running one
    // then ends the run.
    _shadowRemoverTask->stopShadowRemover();
    _findScenesTask->stopFindScenes();
    stopMosaicing();
}

// Unlike SceneSelectionPage::stopMosaicing this only asks the tasks to stop. Clearing the queue
// and ending the run are left to cancelClicked.
void ExportFormatPage::stopMosaicing()
{
    for (TaskMosaicing* task : _mosaicingTaskVector)
        task->stopMosaicing();
}

void ExportFormatPage::mosaicingInProgress()
{
    setAfterWizardProgress(*_progressDialog, _progressShown,
                           100.0f * afterWizardMosaicingProgress(_mosaicingTaskVector) + 4.0f);
}

void ExportFormatPage::mosaicingComplete(int result, QString message, QString zrvMovieFileName, TaskMosaicing*)
{
    _mosaicingDone = true;
    // A completion still on its way when a cancel already ended the run changes nothing.
    const bool open = _progressShown;
    bool cancelled = false;
    if (countAfterWizardMosaicing(result, message, zrvMovieFileName, _mosaicingTaskVector.size(), _taskClearedNb,
                                  _mosaicingCompletedNb, _zrvMosaicList, _mosaicingFailed, _mosaicingInterrupted,
                                  cancelled) &&
        open)
        _allMosaicingComplete(cancelled);
}

// Called for the last completion or by a cancel in the mosaicing stage that finds nothing running.
// The count and the list cover this run only, because findScenesComplete resets them before it
// creates the tasks.
void ExportFormatPage::_allMosaicingComplete(bool cancelled)
{
    endAfterWizardRun(*this, wizard(), *_progressDialog, _progressShown, _running, _mosaicingFailed, cancelled,
                      _inputFile.absoluteFilePath(), _mosaicDir, _mosaicingCompletedNb, _zrvMosaicList);
}

} // namespace qv
