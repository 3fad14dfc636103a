/*
 * Runs a three-stage pipeline from a wizard page: movies are corrected, a scene is searched around
 * each snapshot, and mosaics are built for the scenes the user picks. initializePage() starts the
 * first stage, whose end starts the second; the third waits for the Finish button. Each stage
 * fills a task vector, queues the tasks and counts their reports, and ends when reports plus tasks
 * removed by a cancel equal the vector's size. _stage decides which reports still count, so it
 * must be set before tasks are queued and left before the page shows its closing boxes.
 */
#include <libtilemergeui/wmosaicingbetweenwizardpages.h>

#include <libtilemergeui/configmosaicing.h>
#include <libtilemergeui/scenepreviewmgr.h>
#include <libtilemergeui/taskfindscenes.h>
#include <libtilemergeui/taskmosaicing.h>
#include <libtilemergeui/taskshadowremover.h>
#include <libtilemergeui/wfreezeselection.h>
#include <libtilemergeui/wsceneselection.h>

#include <libbasics/baseexception.h>
#include <libbasics/dirchecker.h>
#include <libcontrols/dialogservice.h>
#include <libcontrols/runningwork.h>
#include <libcontrols/suspensionprogressdialog.h>
#include <libjournal/logger.h>
#include <libutilkit/hotlinetools.h>
#include <libutilkit/simpletaskmanager.h>
#include <libutilkit/threadpool.h>

#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>
#include <QVBoxLayout>
#include <QWizard>

#include <boost/ref.hpp>

#include <cmath>
#include <exception>

namespace qv {

namespace {

Logger* betweenPagesLogger() { return Logger::logger("tilemergeui.wmosaicingbetweenwizardpages"); }

// The thread limit and the task manager must use the same category name, or the configured limit
// would not apply to this page's tasks.
const char* const kBetweenPagesCategory = "mosaicing";

// A task's setArguments: true when the task was configured. What the reader throws is
// turned into the failure text, so nothing leaves a GUI slot.
template <class Configure>
bool betweenPagesConfigure(Configure configure, QString& failure)
{
    try {
        return configure();
    } catch (const BaseException& e) {
        failure = e.getMessage();
    } catch (const std::exception& e) {
        failure = QString::fromLocal8Bit(e.what());
    } catch (...) {
        failure = QStringLiteral("Unknown exception");
    }
    // Reached after an exception, with its text in failure. When configure() itself returns false,
    // failure stays empty; callers use this difference to report only exceptions, and the stage's
    // count does not advance here for the other case.
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------
// SelectFreezePage

SelectFreezePage::SelectFreezePage(QWidget* parent) : QWizardPage(parent), _widget(new WFreezeSelection)
{
    // A click or a double click only selects a snapshot: the page says how to choose one.
    setTitle(tr("Snapshot Selection"));
    setSubTitle(tr("Choose the snapshots by dragging them from \"Available snapshots\" into \"Selected snapshots\", "
                   "then click on 'Next'."));
    auto* layout = new QVBoxLayout(this);
    // addWidget() makes the page the parent of the selection widget, which was created without
    // one, so the page deletes it.
    layout->addWidget(_widget);
}

SelectFreezePage::~SelectFreezePage() = default;

void SelectFreezePage::init(const QStringList& files) { _widget->init(files); }

QStringList SelectFreezePage::getSelectedList() const { return _widget->getSelectedList(); }

bool SelectFreezePage::validatePage()
{
    // QWizard stays on the page when this returns false, so the mosaicing page is not entered with
    // an empty selection through 'Next'.
    if (!getSelectedList().isEmpty())
        return true;
    DialogService::instance()->information(this, QStringLiteral("No snapshot selected"),
                                           QStringLiteral("Please drag and drop snapshots first."), QMessageBox::Ok);
    return false;
}

// ---------------------------------------------------------------------------------------
// MosaicingPage

MosaicingPage::MosaicingPage(const ConfigMosaicing& config, PlugDataStorage* storage, QWidget* parent)
    : QWizardPage(parent)
{
    setTitle(tr("Scene Selection"));
    setSubTitle(tr("Select the scenes for which you want to build mosaic, then click on 'Start Mosaicing' button."));
    setFinalPage(true);

    _scenePreviewMgr.reset(new ScenePreviewMgr);
    _widget = new WSceneSelection(_scenePreviewMgr, storage);
    _widget->disableSortMenuOfDetectedScene();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(_widget);

    // One window serves both correction and detection. With auto close and auto reset off,
    // reaching 100 or calling reset() between the two stages does not hide it.
    _findScenesProgressDialog = new QProgressDialog(QStringLiteral("Scene detection in progress"),
                                                    QStringLiteral("Cancel"), 0, 100, this);
    _findScenesProgressDialog->setMinimumSize(50, 50);
    _findScenesProgressDialog->setWindowModality(Qt::WindowModal);
    _findScenesProgressDialog->setAutoClose(false);
    _findScenesProgressDialog->setAutoReset(false);
    DialogService::holdProgress(*_findScenesProgressDialog);
    // QProgressDialog connects canceled to its own cancel(), which would hide the window at once.
    // Dropping that keeps it open with the "Processing cancel request" text until the running
    // tasks have ended. The disconnect removes every receiver of the signal, so it must precede
    // the connect.
    disconnect(_findScenesProgressDialog, &QProgressDialog::canceled, nullptr, nullptr);
    connect(_findScenesProgressDialog, &QProgressDialog::canceled, this, &MosaicingPage::stopFindScenes);

    _mosaicingProgressDialog = new SuspensionProgressDialog(QStringLiteral("Mosaicing in progress"),
                                                            QStringLiteral("Cancel"), 0, 100, this, Qt::Tool);
    _mosaicingProgressDialog->setMinimumSize(50, 50);
    _mosaicingProgressDialog->setAutoClose(false);
    _mosaicingProgressDialog->setAutoReset(false);
    disconnect(_mosaicingProgressDialog, &QProgressDialog::canceled, nullptr, nullptr);
    connect(_mosaicingProgressDialog, &QProgressDialog::canceled, this, &MosaicingPage::stopMosaicing);

    // The limit is set on the shared thread pool, so it holds for everything that runs under this
    // category, not just for this page.
    SimpleSingleton<ThreadPool>::instance()->setCategoryLimit(kBetweenPagesCategory,
                                                              config._value_thread_pool_category_limit_mosaicing);
    _taskManager.reset(new SimpleTaskManager(kBetweenPagesCategory));
}

MosaicingPage::~MosaicingPage()
{
    // The order matters. The RunningWork entry goes first because its cancel callback uses this
    // page; then the tasks are stopped and waited for, as pool threads work on the objects
    // themselves; only then may the vectors be emptied and the manager released.
    _running.reset();
    _stopAndWaitTasks();
    _shadowRemoverTaskVector.clear();
    _findSceneTaskVector.clear();
    _mosaicingTaskVector.clear();
    _taskManager.reset();
}

QString MosaicingPage::correctedMoviePath(const QString& movie)
{
    const QFileInfo info(movie);
    // baseName() ends at the first dot, so both /data/film.zrv and /data/film.a.zrv give
    // /data/film_shadowremoved.zrv.
    return info.absolutePath() + QLatin1Char('/') + info.baseName() + QStringLiteral("_shadowremoved.zrv");
}

QString MosaicingPage::mosaicFolder(const QString& movie)
{
    const QFileInfo info(movie);
    return info.absolutePath() + QLatin1Char('/') + info.baseName() + QStringLiteral("_mosaic");
}

void MosaicingPage::initFreezeInfoList(std::vector<FreezeInfo> list)
{
    // Several snapshots may come from one movie. The movie list holds each path once, in order of
    // first appearance, so that a movie is corrected once however many snapshots it has.
    _freezeList = std::move(list);
    _zrvFileList.clear();
    for (const FreezeInfo& info : _freezeList)
        if (!_zrvFileList.contains(info.zrvFileName, Qt::CaseSensitive))
            _zrvFileList.append(info.zrvFileName);
}

void MosaicingPage::_stopAndWaitTasks()
{
    // The queue is emptied before the running tasks are told to stop; otherwise a freed thread
    // could take up the next queued task while this waits. All three vectors are asked, so the
    // caller need not know which stage is active.
    _taskManager->clearTasks();
    if (_taskManager->isCompleted())
        return;
    for (auto& t : _shadowRemoverTaskVector)
        t->stopShadowRemover();
    for (auto& t : _findSceneTaskVector)
        t->stopFindScene();
    for (auto& t : _mosaicingTaskVector)
        t->stopMosaicing();
    _taskManager->waitCompletion();
}

template <class Task>
void MosaicingPage::_deleteTasks(std::vector<std::unique_ptr<Task>>& tasks)
{
    // Stages follow one another, so nothing should be queued or running here; if something
    // is, no pool thread may be left holding a deleted task.
    if (!_taskManager->isCompleted())
        _stopAndWaitTasks();
    tasks.clear();
}

void MosaicingPage::_reportFailure(const QString& message, const QString& code, const QString& details)
{
    QV_LOG_ERROR(betweenPagesLogger(), SOFTWARE, code, details);
    HotlineTools::warningDialog(message, code, details, HotlineTools::NoOptions, -1);
}

void MosaicingPage::_listStage(const QString& what, const QWidget* window)
{
    // The stage's own Cancel: a cancel that finds nothing running ends the stage at once.
    _running = std::make_unique<RunningWork>(what, window, [this] {
        // The stage is looked up when the cancel comes, not when the entry is made. Both stop
        // methods return at once if their stage is over.
        if (_stage == Stage::Mosaicing)
            stopMosaicing();
        else
            stopFindScenes();
    });
}

void MosaicingPage::_goBack()
{
    if (QWizard* w = wizard())
        w->back();
}

void MosaicingPage::initializePage()
{
    // The option puts "Quit" into the wizard's button row.
    if (QWizard* w = wizard())
        w->setOption(QWizard::HaveCustomButton1, true);

    // Tasks of an earlier visit are kept until here, and the counters restart with the new vector.
    // _shadowRemoverMap is not cleared: movies corrected on an earlier visit are not processed
    // again.
    _deleteTasks(_shadowRemoverTaskVector);
    _shadowRemoverCompletedNb = 0;
    _taskClearedNb = 0;
    _cancelRequested = false;

    QStringList movies;
    for (const QString& movie : _zrvFileList)
        if (!_shadowRemoverMap.contains(movie))
            movies.append(movie);
    // With nothing left to correct, no task would ever report, so the end of the stage is called
    // directly and detection follows.
    if (movies.isEmpty()) {
        _stage = Stage::ShadowRemoval;
        _allShadowRemoverComplete(false);
        return;
    }

    _stage = Stage::ShadowRemoval;
    _listStage(QStringLiteral("Shadow removal of %1").arg(movies.join(QStringLiteral(", "))),
               _findScenesProgressDialog);
    _findScenesProgressDialog->reset();
    _findScenesProgressDialog->setLabelText(QStringLiteral("Shadow remover in progress"));
    DialogService::instance()->showTaskProgress(*_findScenesProgressDialog);

    // Every task is in the vector before the first is configured: a failure reported while
    // queuing must not find the stage complete.
    for (int i = 0; i < movies.size(); ++i) {
        auto* task = new TaskShadowRemover(this, true);
        // The task is the context: a completion still queued when the task is deleted is dropped.
        connect(task, &TaskShadowRemover::shadowRemoverComplete, task,
                [this](int result, QString msg, TaskShadowRemover* t) { shadowRemoverComplete(result, msg, t); });
        connect(task, &TaskShadowRemover::shadowRemoverInProgress, task,
                [this](float progress) { shadowRemoverInProgress(progress); });
        _shadowRemoverTaskVector.emplace_back(task);
    }
    // movies is not empty here, so the division is valid. Four movies give each task a share of
    // 0.25 of the stage's progress.
    const float share = 1.0f / float(movies.size());
    for (int i = 0; i < movies.size(); ++i) {
        TaskShadowRemover* task = _shadowRemoverTaskVector[std::size_t(i)].get();
        QString failure;
        const QString movie = movies[i];
        // boost::ref queues the task object itself instead of a copy. The object in the vector
        // must therefore stay alive until the manager has finished with it.
        if (betweenPagesConfigure(
                [&] { return task->setArguments(movie, correctedMoviePath(movie), share); }, failure))
            _taskManager->queueTask(boost::ref(*task));
        else if (!failure.isEmpty())
            shadowRemoverComplete(-1, failure, task);
    }
}

void MosaicingPage::shadowRemoverComplete(int result, QString msg, TaskShadowRemover* taskPtr)
{
    // The result is stored before the stage is checked: a correction that finishes after a cancel
    // is still valid and spares the work on the next visit. A movie that needed no correction maps
    // to itself, so later code can look up every usable movie in the same way.
    if (result > 0)
        _shadowRemoverMap[taskPtr->getFileIn()] =
            taskPtr->isShadowRemoverNecessary() ? taskPtr->getFileOut() : taskPtr->getFileIn();
    if (_stage != Stage::ShadowRemoval)
        return;
    // Zero means the task was interrupted and a negative result that it failed. A failure counts
    // as a report but does not interrupt the stage, so the other movies still go on to detection.
    ++_shadowRemoverCompletedNb;
    const bool interrupted = result == 0 || _cancelRequested;
    if (result < 0)
        _reportFailure(QStringLiteral("Shadow remover failed."), QStringLiteral("MOSAICSHADOWREMOVER_FAILED"), msg);
    // Tasks removed from the queue never report, so they are added to the count. Of 5 tasks, 2
    // done, 2 removed and 1 running, the last report gives 3 + 2 = 5 and ends the stage as
    // interrupted. The stage is tested again because events handled during the failure box may
    // already have ended it.
    if (_stage == Stage::ShadowRemoval &&
        _shadowRemoverCompletedNb + std::uint32_t(_taskClearedNb) == _shadowRemoverTaskVector.size())
        _allShadowRemoverComplete(interrupted || _taskClearedNb > 0);
}

void MosaicingPage::_allShadowRemoverComplete(bool interrupted)
{
    if (interrupted) {
        _stage = Stage::Idle;
        _running.reset();
        _findScenesProgressDialog->hide();
        _findScenesProgressDialog->reset();
        _goBack();
        return;
    }
    _taskClearedNb = 0;
    _findScenesProgressDialog->reset();
    _findScenesProgressDialog->setLabelText(QStringLiteral("Scene detection in progress"));
    // Only the old detection tasks are deleted. This method can be running inside a correction
    // task's completion signal, so the correction tasks must survive until the next
    // initializePage().
    _deleteTasks(_findSceneTaskVector);
    _detectedScenes.clear();
    _findSceneCompleteNb = 0;
    _stage = Stage::SceneDetection;
    {
        QStringList movies;
        for (const FreezeInfo& info : _freezeList)
            if (_shadowRemoverMap.contains(info.zrvFileName) && !movies.contains(info.zrvFileName))
                movies.append(info.zrvFileName);
        _listStage(QStringLiteral("Scene detection in %1").arg(movies.join(QStringLiteral(", "))),
                   _findScenesProgressDialog);
    }

    // Snapshots of a movie whose correction failed are left out: that failure was shown.
    std::vector<const FreezeInfo*> searched;
    for (const FreezeInfo& info : _freezeList)
        if (_shadowRemoverMap.contains(info.zrvFileName))
            searched.push_back(&info);
    // Every correction may have failed. Without tasks no completion would arrive, so the stage is
    // closed here; this also keeps the share below from dividing by zero.
    if (searched.empty()) {
        _stage = Stage::Idle;
        _running.reset();
        _findScenesProgressDialog->hide();
        _findScenesProgressDialog->reset();
        _goBack();
        return;
    }

    // There is one task per snapshot, not per movie: three snapshots of one movie start three
    // searches in it. All tasks enter the vector first, so that an early failure is compared with
    // the full count.
    for (std::size_t i = 0; i < searched.size(); ++i) {
        auto* task = new TaskFindOneScene(this);
        connect(task, &TaskFindOneScene::findSceneComplete, task,
                [this](int result, QString msg, TaskFindOneScene* t) { findSceneComplete(result, msg, t); });
        connect(task, &TaskFindOneScene::findSceneInProgress, task,
                [this](float progress) { findSceneInProgress(progress); });
        _findSceneTaskVector.emplace_back(task);
    }
    const float share = 1.0f / float(searched.size());
    for (std::size_t i = 0; i < searched.size(); ++i) {
        TaskFindOneScene* task = _findSceneTaskVector[i].get();
        // The search runs in the corrected movie, or in the original where no correction was
        // needed, with the frame index taken from the list file.
        const QString movie = _shadowRemoverMap.value(searched[i]->zrvFileName);
        const int index = int(searched[i]->index);
        QString failure;
        if (betweenPagesConfigure([&] { return task->setArguments(movie, index, share); }, failure))
            _taskManager->queueTask(boost::ref(*task));
        else if (!failure.isEmpty())
            findSceneComplete(-1, failure, task);
    }
}

void MosaicingPage::findSceneComplete(int result, QString msg, TaskFindOneScene* task)
{
    if (_stage != Stage::SceneDetection)
        return;
    ++_findSceneCompleteNb;
    const bool interrupted = result == 0 || _cancelRequested;
    // Only a result of 1 brings a scene. Other positive results count as finished but add nothing,
    // so the list can end up empty without any failure. Scenes are stored in the order the tasks
    // finish, which need not be the order of the snapshots.
    if (result == 1)
        _detectedScenes.push_back(task->getFoundScene());
    else if (result < 0)
        _reportFailure(QStringLiteral("Scene detection failed."), QStringLiteral("MOSAICFINDONESCENE_FAILED"), msg);
    if (_stage == Stage::SceneDetection &&
        _findSceneCompleteNb + std::uint32_t(_taskClearedNb) == _findSceneTaskVector.size())
        _allFindOneSceneComplete(interrupted || _taskClearedNb > 0);
}

void MosaicingPage::_allFindOneSceneComplete(bool interrupted)
{
    // The stage is left before any box is shown or the wizard goes back, so reports that come in
    // meanwhile are ignored and isRunning() is already false.
    _stage = Stage::Idle;
    _running.reset();
    _findScenesProgressDialog->hide();
    _findScenesProgressDialog->reset();
    if (interrupted) {
        _goBack();
        return;
    }
    if (_detectedScenes.empty()) {
        DialogService::instance()->information(this, QStringLiteral("No mosaic"),
                                               QStringLiteral("No mosaic was found. Try with other snapshots."),
                                               QMessageBox::Ok);
        _goBack();
    }
    _widget->initSceneListPreview(_detectedScenes);
}

void MosaicingPage::shadowRemoverInProgress(float)
{
    // The sum is recomputed over all tasks at each signal, so the argument is not needed and tasks
    // may report in any order. A sum of 0.375 shows as 37.
    double sum = 0.0;
    for (const auto& t : _shadowRemoverTaskVector)
        sum += double(t->getProgressValue());
    if (_findScenesProgressDialog->isVisible())
        _findScenesProgressDialog->setValue(int(std::floor(100.0 * sum)));
}

void MosaicingPage::findSceneInProgress(float)
{
    double sum = 0.0;
    for (const auto& t : _findSceneTaskVector)
        sum += double(t->getProgressValue());
    // After reset(), setValue() could make QProgressDialog show itself again. The visibility test
    // keeps a late progress signal from bringing back a closed window.
    if (_findScenesProgressDialog->isVisible())
        _findScenesProgressDialog->setValue(int(std::floor(100.0 * sum)));
}

void MosaicingPage::mosaicingInProgress()
{
    double sum = 0.0;
    for (const auto& t : _mosaicingTaskVector)
        sum += t->getProgressValue();
    if (_mosaicingProgressDialog->isVisible())
        _mosaicingProgressDialog->setValue(int(std::floor(100.0 * sum)));
}

bool MosaicingPage::validatePage()
{
    // Finish calls this. Returning false keeps QWizard from accepting and closing, so the user can
    // pick other scenes and start another run from the same page.
    launchMosaicing();
    return false;
}

void MosaicingPage::launchMosaicing()
{
    // Only one stage may run at a time, since the stages share the task manager and the count of
    // removed tasks.
    if (_stage != Stage::Idle)
        return;
    const QList<int> ids = *_widget->getSortedSelectedScenes();
    // Beyond the message to the user, this ensures at least one task: without any, no report would
    // end the run, and the share below would divide by zero.
    if (ids.isEmpty()) {
        DialogService::instance()->information(this, QStringLiteral("Scene list is empty"),
                                               QStringLiteral("Please select some scenes first."), QMessageBox::Ok);
        return;
    }
    _taskClearedNb = 0;
    _mosaicingFailed = false;
    _mosaicingInterrupted = false;

    // One argument object serves all scenes. What is set here is common to the run; the loop below
    // overwrites the movie, info file, frame range and output prefix for each scene before passing
    // it on.
    MosaicingArguments arguments;
    arguments.fileOutPrefix = QStringLiteral("mosaic");
    arguments.skip = 0;
    arguments.outtype = std::uint32_t(_widget->getExportType());
    arguments.exportvideoformat = _widget->getVideoExportFormat().toLatin1();
    arguments.exportimageformat = _widget->getImageExportFormat().toLatin1();
    arguments.mask = true;
    arguments.maskingerosionradius = 4.0;
    arguments.strictft = true;
    int speedUpdates = 0, linearIterations = 0, freeFormIterations = 0;
    _widget->getParameters(speedUpdates, linearIterations, freeFormIterations);
    arguments.numspeedupdates = std::uint32_t(speedUpdates);
    arguments.numlineariter = std::uint32_t(linearIterations);
    arguments.numfreeformiter = std::uint32_t(freeFormIterations);

    _mosaicingProgressDialog->reset();
    _mosaicingProgressDialog->setLabelText(QStringLiteral("Mosaicing in progress"));
    // The wizard goes first: the window manager hands the keyboard on from the wizard before
    // the progress window asks for it, not after.
    if (QWizard* w = wizard())
        w->hide();
    DialogService::instance()->showTaskProgress(*_mosaicingProgressDialog);

    // The last run's tasks are deleted here and not when that run ends, because its end can be
    // called from within the completion signal of one of them.
    _deleteTasks(_mosaicingTaskVector);
    _mosaicingCompletedNb = 0;
    _zrvMosaicList.clear();
    _mosaicDirList.clear();
    _stage = Stage::Mosaicing;
    {
        QStringList movies;
        for (int id : ids) {
            const QString movie = _scenePreviewMgr->filePath(unsigned(id));
            if (!movies.contains(movie))
                movies.append(movie);
        }
        _listStage(QStringLiteral("Mosaicing of %1").arg(movies.join(QStringLiteral(", "))), _mosaicingProgressDialog);
    }

    for (int i = 0; i < ids.size(); ++i) {
        auto* task = new TaskMosaicing(this);
        connect(task, &TaskMosaicing::mosaicingComplete, task,
                [this](int result, QString message, QString path, TaskMosaicing* t) {
                    mosaicingComplete(result, message, path, t);
                });
        connect(task, &TaskMosaicing::mosaicingInProgress, task, [this] { mosaicingInProgress(); });
        _mosaicingTaskVector.emplace_back(task);
    }
    // Three scenes give each task a third of the progress, so the bar covers the whole run and not
    // a single mosaic.
    const double share = 1.0 / double(ids.size());
    for (int i = 0; i < ids.size(); ++i) {
        const unsigned id = unsigned(ids[i]);
        const QString movie = _scenePreviewMgr->filePath(id);
        arguments.fileIn = movie;
        arguments.infoFile = _scenePreviewMgr->sceneInfoFilePath(id);
        arguments.first = _scenePreviewMgr->first(id);
        arguments.last = _scenePreviewMgr->last(id);
        const QString folder = mosaicFolder(movie);
        // Two scenes of one movie enter its folder twice. The cleanup copes with that: a second
        // rmdir() on a removed folder merely returns false.
        _mosaicDirList.append(folder);
        DirChecker::createDir(folder);
        // For /data/film.zrv the prefix is /data/film_mosaic/film. The folder is created before
        // the task is queued, as the output goes into it.
        arguments.fileOutPrefix = folder + QLatin1Char('/') + QFileInfo(movie).baseName();
        TaskMosaicing* task = _mosaicingTaskVector[std::size_t(i)].get();
        QString failure;
        if (betweenPagesConfigure([&] { return task->setArguments(arguments, share); }, failure))
            _taskManager->queueTask(boost::ref(*task));
        else if (!failure.isEmpty())
            mosaicingComplete(-1, failure, QString(), task);
    }
}

void MosaicingPage::mosaicingComplete(int result, QString message, QString zrvMovieFileName, TaskMosaicing*)
{
    // Any report counts for "Quit", also one that arrives after a cancel ended the run.
    _mosaicingDone = true;
    if (_stage != Stage::Mosaicing)
        return;
    ++_mosaicingCompletedNb;
    if (result > 0) {
        _zrvMosaicList.append(zrvMovieFileName);
    } else if (result == 0) {
        _mosaicingInterrupted = true;
    } else {
        _mosaicingFailed = true;
        _reportFailure(QStringLiteral("Mosaicing failed."), QStringLiteral("MOSAICING_FAILED"), message);
    }
    // Whichever task ends last, a run the cancel reached ends as cancelled.
    if (_stage == Stage::Mosaicing &&
        _mosaicingCompletedNb + std::uint32_t(_taskClearedNb) == _mosaicingTaskVector.size())
        _allMosaicingComplete(_mosaicingInterrupted || _taskClearedNb > 0);
}

void MosaicingPage::_allMosaicingComplete(bool interrupted)
{
    // The run is closed before the wizard returns and before any box opens. Late reports then find
    // the stage idle and cannot end the run a second time.
    _stage = Stage::Idle;
    _running.reset();
    _mosaicingProgressDialog->closeDialog();
    _mosaicingProgressDialog->reset();
    if (QWizard* w = wizard())
        w->show();
    if (interrupted)
        logMosaicingCancelled(*betweenPagesLogger(), _zrvFileList.join(QStringLiteral(", ")), _zrvMosaicList);
    // Only an empty folder goes: finished mosaics stay. A failed run, whose failures were
    // reported, leaves no empty folder either.
    if (_mosaicingFailed || interrupted)
        for (const QString& folder : _mosaicDirList)
            QDir().rmdir(folder);
    if (_mosaicingFailed)
        return;
    if (interrupted) {
        for (const QString& folder : _mosaicDirList)
            emit notifyFileSystemModification(folder);
        DialogService::instance()->information(this, QStringLiteral("Mosaicing Cancelled"),
                                               mosaicingCancelledText(_zrvMosaicList), QMessageBox::Ok);
        return;
    }
    // Neither a failure nor a cancel gets this far, so the number of reports is also the number of
    // mosaics: 1 gives "1 mosaic", 3 gives "3 mosaics".
    const QString text = QStringLiteral("Mosaicing done: %1 mosaic%2 computed.\n")
                             .arg(_mosaicingCompletedNb)
                             .arg(_mosaicingCompletedNb > 1 ? QStringLiteral("s") : QString()) +
                         QStringLiteral("Do you want to open mosaics in workspace?");
    if (DialogService::instance()->question(this, QStringLiteral("Mosaicing Done"), text,
                                            QMessageBox::No | QMessageBox::Yes, QMessageBox::Yes) == QMessageBox::Yes)
        for (const QString& path : _zrvMosaicList)
            emit mosaicComputed(path);
    // The parent folder is announced, since that is where the mosaic folder appears:
    // /data/film_mosaic gives /data.
    if (!_mosaicDirList.isEmpty())
        emit notifyFileSystemModification(QFileInfo(_mosaicDirList.first()).path());
}

void MosaicingPage::stopFindScenes()
{
    if (_stage != Stage::ShadowRemoval && _stage != Stage::SceneDetection)
        return;
    _cancelRequested = true;
    _findScenesProgressDialog->setLabelText(QStringLiteral("Processing cancel request. Please wait..."));
    // Added, not assigned: a second press of Cancel must not lose the number removed by the first,
    // or the stage's count would never reach the vector's size.
    _taskClearedNb += _taskManager->clearTasks();
    if (_taskManager->isCompleted()) {
        // Nothing runs any more, so no completion would end the stage.
        if (_stage == Stage::ShadowRemoval)
            _allShadowRemoverComplete(true);
        else
            _allFindOneSceneComplete(true);
        return;
    }
    // Tasks still running end the stage through their own completion reports, so the window stays
    // open until the last one arrives.
    for (auto& t : _shadowRemoverTaskVector)
        t->stopShadowRemover();
    for (auto& t : _findSceneTaskVector)
        t->stopFindScene();
}

void MosaicingPage::stopMosaicing()
{
    if (_stage != Stage::Mosaicing)
        return;
    _mosaicingProgressDialog->setLabelText(QStringLiteral("Processing cancel request. Please wait..."));
    _taskClearedNb += _taskManager->clearTasks();
    // If every task has already left the manager, the run ends here. Completion signals still on
    // their way are then ignored by mosaicingComplete(), apart from marking that "Quit" need not
    // ask.
    if (_taskManager->isCompleted()) {
        _allMosaicingComplete(true);
        return;
    }
    for (auto& t : _mosaicingTaskVector)
        t->stopMosaicing();
}

void MosaicingPage::cleanupPage()
{
    // QWizard calls this on the way back. The snapshot page has no use for "Quit", and the scene
    // list is emptied because the next visit detects scenes anew.
    if (QWizard* w = wizard())
        w->setOption(QWizard::HaveCustomButton1, false);
    _widget->reset();
}

void MosaicingPage::quit()
{
    // The question appears only while no mosaicing task has reported, whatever its result. No is
    // the default button, so an accidental Enter keeps the wizard open.
    if (!_mosaicingDone &&
        DialogService::instance()->question(this, QStringLiteral("No mosaic computed"),
                                            QStringLiteral("No mosaic has been computed. Do you really want to quit?"),
                                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    if (QWizard* w = wizard())
        w->close();
}

} // namespace qv
