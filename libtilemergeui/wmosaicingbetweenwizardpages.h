#ifndef QV_WMOSAICINGBETWEENWIZARDPAGES_H
#define QV_WMOSAICINGBETWEENWIZARDPAGES_H

#include <libtilemergeui/scenepreviewprops.h>

#include <QMap>
#include <QString>
#include <QStringList>
#include <QWizardPage>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <vector>

class QProgressDialog;

namespace qv {

class ConfigMosaicing;
class PlugDataStorage;
class RunningWork;
class ScenePreviewMgr;
class SimpleTaskManager;
class SuspensionProgressDialog;
class TaskFindOneScene;
class TaskMosaicing;
class TaskShadowRemover;
class WFreezeSelection;
class WSceneSelection;

// One snapshot of the list file: the picture, the movie it was taken from and its frame
// there (from 0).
struct FreezeInfo
{
    QString freezeFileName;
    QString zrvFileName;
    std::uint32_t index = 0;
};

// First page: the user drags snapshots from the available list into the selected one.
class SelectFreezePage : public QWizardPage
{
    Q_OBJECT
public:
    explicit SelectFreezePage(QWidget* parent = nullptr);
    ~SelectFreezePage() override;

    void init(const QStringList& files);
    QStringList getSelectedList() const;

    void initializePage() override {}
    void cleanupPage() override {}
    // Refuses, with a box, while no snapshot is selected.
    bool validatePage() override;

    WFreezeSelection* widget() const { return _widget; }

private:
    WFreezeSelection* _widget;
};

// Second page: corrects the shading of the snapshots' movies where needed, finds the scene
// around each snapshot, lets the user choose among them and builds one mosaic per chosen
// scene. The three stages run as tasks on one "mosaicing" task manager; the page owns the
// tasks, follows them through queued signals and never lets a task outlive it. While a stage
// runs it is work under way (RunningWork, in its progress window), which Quit asks about and
// the program's end cancels as the window's Cancel does.
class MosaicingPage : public QWizardPage
{
    Q_OBJECT
public:
    MosaicingPage(const ConfigMosaicing& config, PlugDataStorage* storage, QWidget* parent = nullptr);
    // Clears the queue, stops the running tasks and waits for them before deleting them.
    ~MosaicingPage() override;

    void initFreezeInfoList(std::vector<FreezeInfo> list);

    void initializePage() override;
    void cleanupPage() override;
    // Starts a mosaicing run; never lets the wizard leave the page.
    bool validatePage() override;

    void quit();

    // For the wizard and tests.
    WSceneSelection* sceneSelection() const { return _widget; }
    QProgressDialog* findScenesProgressDialog() const { return _findScenesProgressDialog; }
    SuspensionProgressDialog* mosaicingProgressDialog() const { return _mosaicingProgressDialog; }
    const std::vector<FreezeInfo>& freezeList() const { return _freezeList; }
    const QStringList& zrvFileList() const { return _zrvFileList; }
    const QMap<QString, QString>& shadowRemoverMap() const { return _shadowRemoverMap; }
    const std::vector<std::unique_ptr<TaskShadowRemover>>& shadowRemoverTasks() const
    {
        return _shadowRemoverTaskVector;
    }
    const std::vector<std::unique_ptr<TaskFindOneScene>>& findSceneTasks() const { return _findSceneTaskVector; }
    const std::vector<std::unique_ptr<TaskMosaicing>>& mosaicingTasks() const { return _mosaicingTaskVector; }
    const std::vector<ScenePreviewProps>& detectedScenes() const { return _detectedScenes; }
    // True while a stage has tasks that did not all report.
    bool isRunning() const { return _stage != Stage::Idle; }

    // The corrected movie written for a movie: same folder, base name + "_shadowremoved.zrv".
    static QString correctedMoviePath(const QString& movie);
    // The mosaic folder of a movie: same folder, base name + "_mosaic".
    static QString mosaicFolder(const QString& movie);

signals:
    void mosaicComputed(QString zrvFileName);
    void notifyFileSystemModification(QString path);

public slots:
    void shadowRemoverComplete(int result, QString msg, qv::TaskShadowRemover* taskPtr);
    void shadowRemoverInProgress(float progress);
    void findSceneComplete(int result, QString msg, qv::TaskFindOneScene* task);
    void findSceneInProgress(float progress);
    void stopFindScenes();
    void stopMosaicing();
    void mosaicingComplete(int result, QString message, QString zrvMovieFileName, qv::TaskMosaicing* taskPtr);
    void mosaicingInProgress();
    void launchMosaicing();

private:
    enum class Stage
    {
        Idle,
        ShadowRemoval,
        SceneDetection,
        Mosaicing
    };

    void _allShadowRemoverComplete(bool interrupted);
    void _allFindOneSceneComplete(bool interrupted);
    void _allMosaicingComplete(bool interrupted);
    void _goBack();
    // The stage now running is work under way, shown in `window` (from now on until Idle).
    void _listStage(const QString& what, const QWidget* window);
    // Empties the queue, stops every task of the page and waits until none runs.
    void _stopAndWaitTasks();
    template <class Task>
    void _deleteTasks(std::vector<std::unique_ptr<Task>>& tasks);
    // Logs and shows a task failure with its stage's message and code word.
    void _reportFailure(const QString& message, const QString& code, const QString& details);

    WSceneSelection* _widget;
    boost::shared_ptr<ScenePreviewMgr> _scenePreviewMgr;
    std::vector<FreezeInfo> _freezeList;
    QStringList _zrvFileList;
    QMap<QString, QString> _shadowRemoverMap;
    std::vector<ScenePreviewProps> _detectedScenes;
    QStringList _zrvMosaicList;
    std::unique_ptr<SimpleTaskManager> _taskManager;
    std::vector<std::unique_ptr<TaskShadowRemover>> _shadowRemoverTaskVector;
    std::uint32_t _shadowRemoverCompletedNb = 0;
    std::vector<std::unique_ptr<TaskFindOneScene>> _findSceneTaskVector;
    std::uint32_t _findSceneCompleteNb = 0;
    std::vector<std::unique_ptr<TaskMosaicing>> _mosaicingTaskVector;
    std::uint32_t _mosaicingCompletedNb = 0;
    bool _mosaicingDone = false;
    QProgressDialog* _findScenesProgressDialog;
    SuspensionProgressDialog* _mosaicingProgressDialog;
    QStringList _mosaicDirList;
    // Queued tasks removed by the cancel requests of the current stage.
    int _taskClearedNb = 0;
    // Cancel was pressed in the correction or detection stage: the stage ends interrupted, also
    // when its tasks finished anyway.
    bool _cancelRequested = false;
    bool _mosaicingFailed = false;
    bool _mosaicingInterrupted = false; // a mosaicing task of the current run ended by the cancel
    // Completions of a stage that already ended (a cancel that found nothing running) are
    // ignored.
    Stage _stage = Stage::Idle;
    std::unique_ptr<RunningWork> _running; // while a stage runs
};

} // namespace qv

#endif
