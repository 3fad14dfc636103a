#ifndef QV_WMOSAICINGAFTERWIZARDPAGES_H
#define QV_WMOSAICINGAFTERWIZARDPAGES_H

#include <libtilemergeui/scenepreviewprops.h>

#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QWizardPage>
#include <boost/shared_ptr.hpp>

#include <map>
#include <memory>
#include <vector>

class QProgressDialog;
class QRadioButton;

namespace qv {

class ConfigMosaicing;
class PlugDataStorage;
class RunningWork;
class ScenePreviewMgr;
class SimpleTaskManager;
class SuspensionProgressDialog;
class TaskFindScenes;
class TaskMosaicing;
class TaskShadowRemover;
class WAutoMosaicParam;
class WSceneSelection;
class WShadowRemoverResult;
class WSimplifiedMoviePlayer;

// The pages of WMosaicingAfterWizard. Every page runs on the GUI thread; the tasks run on
// the process-wide thread pool and report through queued signals. A page's
// stopAndWaitCompletion() blocks until its tasks have finished; its destructor deletes the
// tasks before their managers. While a run's progress window is up, the run is listed as
// work under way (RunningWork, in the wizard's window), which the program's end cancels as
// the window's Cancel does. Storage pointers may be null and must outlive the page.

// Page 0: automatic or interactive road; the choice is kept as "automatic_mode".
class IntroPage : public QWizardPage
{
    Q_OBJECT
public:
    explicit IntroPage(PlugDataStorage* store, QWidget* parent = nullptr);
    ~IntroPage() override;

    bool isAutomaticMode() const;
    bool isInteractiveMode() const;

public slots:
    void storeConfig(bool unused = false);

private:
    QRadioButton* _automaticBtn;
    QRadioButton* _manualBtn;
    PlugDataStorage* _store;
};

// Page 2: try or skip the shadow removal, beside the movie playing.
class ShadowRemoverPage1 : public QWizardPage
{
    Q_OBJECT
public:
    explicit ShadowRemoverPage1(const QFileInfo& movie, QWidget* parent = nullptr);
    ~ShadowRemoverPage1() override;

    void initializePage() override;
    bool validatePage() override;
    bool isSkipShadowRemoverSelected() const;

private:
    QRadioButton* _skipBtn;
    QRadioButton* _tryBtn;
    QFileInfo _inputFile;
    WSimplifiedMoviePlayer* _player;
};

// Page 3: removes the shadow into "<folder>/<base>_shadowremoved.zrv" on entering, then
// plays the initial and the corrected movie side by side for the user to choose.
class ShadowRemoverPage2 : public QWizardPage
{
    Q_OBJECT
public:
    explicit ShadowRemoverPage2(const QFileInfo& movie, QWidget* parent = nullptr);
    ~ShadowRemoverPage2() override;

    void initializePage() override;
    void cleanupPage() override;
    // Refused, with a box naming the corrected movie, until this entry's removal succeeded.
    bool validatePage() override;
    const QFileInfo& selectedFile() const;
    bool isRunning() const;
    void stopAndWaitCompletion();

public slots:
    void shadowRemoverComplete(int status, QString message, TaskShadowRemover* task);
    void shadowRemoverInProgress(float progress);
    void cancelClicked();

private:
    void _hideProgress();

    std::unique_ptr<SimpleTaskManager> _taskManager;
    TaskShadowRemover* _task;
    QProgressDialog* _progressDialog;
    bool _progressShown = false;
    std::unique_ptr<RunningWork> _running; // while the progress window is up
    bool _removalDone = false;             // the removal of the current entry wrote the corrected movie
    QFileInfo _inputFile;
    QFileInfo _shadowRemovedFile;
    WShadowRemoverResult* _resultWidget;
};

// Page 4: detects the scenes of its input movie (kept per movie for the page's life), lets
// the user pick scenes and parameters, and builds one mosaic per picked scene into
// "<folder>/<base>_mosaic/".
class SceneSelectionPage : public QWizardPage
{
    Q_OBJECT
public:
    SceneSelectionPage(const QFileInfo& movie, ConfigMosaicing& config, PlugDataStorage* store,
                       QWidget* parent = nullptr);
    ~SceneSelectionPage() override;

    void setInputFile(const QFileInfo& movie);
    void initializePage() override;
    void cleanupPage() override;
    // Launches the mosaicing; always false, the wizard never finishes through this button.
    bool validatePage() override;
    bool isRunning() const;
    void stopAndWaitCompletion();
    void quit();
    void _allMosaicingComplete(bool cancelled);

signals:
    void mosaicComputed(QString zrvFileName);
    void notifyFileSystemModification(QString path);

public slots:
    void findScenesComplete(int status, QString message);
    void findScenesInProgress(float progress);
    void cancelFindScenesClicked();
    void mosaicingComplete(int result, QString message, QString zrvMovieFileName, TaskMosaicing* taskPtr);
    void mosaicingInProgress();
    void launchMosaicing();
    void stopMosaicing();

private:
    void _showDetectedScenes(const std::vector<ScenePreviewProps>& scenes);
    void _hideFindScenesProgress();
    void _deleteMosaicingTasks();

    std::unique_ptr<SimpleTaskManager> _sceneDetectionTaskManager;
    std::unique_ptr<SimpleTaskManager> _mosaicingTaskManager;
    TaskFindScenes* _findScenesTask;
    std::vector<TaskMosaicing*> _mosaicingTaskVector;
    QProgressDialog* _findScenesProgressDialog;
    bool _findScenesProgressShown = false;
    std::unique_ptr<RunningWork> _detecting; // while the detection's progress window is up
    QString _mosaicingProgressText;
    SuspensionProgressDialog* _mosaicingProgressDialog;
    bool _mosaicingProgressShown = false;
    std::unique_ptr<RunningWork> _mosaicing; // while the mosaicing's progress window is up
    QFileInfo _inputFile;
    WSceneSelection* _widget;
    unsigned _mosaicingCompletedNb = 0;
    boost::shared_ptr<ScenePreviewMgr> _scenePreviewMgr;
    bool _mosaicingDone = false;
    std::map<QString, std::vector<ScenePreviewProps>> _detectedScenes;
    QStringList _zrvMosaicList;
    PlugDataStorage* _store;
    QString _mosaicDir;
    int _taskClearedNb = 0;
    bool _mosaicingFailed = false;
    bool _mosaicingInterrupted = false; // a task of the current run ended by the cancel
};

// Page 5: the automatic road. "Start Mosaicing" removes the shadow when needed, detects at
// most 3 scenes (once per page) and builds a full mosaic of each, behind one progress
// dialog: 0-1 removal, 1-5 detection, 4-99 mosaicing.
class ExportFormatPage : public QWizardPage
{
    Q_OBJECT
public:
    ExportFormatPage(const QFileInfo& movie, ConfigMosaicing& config, PlugDataStorage* store,
                     QWidget* parent = nullptr);
    ~ExportFormatPage() override;

    void initializePage() override;
    void cleanupPage() override;
    // Launches the automatic road; always false.
    bool validatePage() override;
    bool isRunning() const;
    void stopAndWaitCompletion();
    void quit();
    void _allMosaicingComplete(bool cancelled);

signals:
    void mosaicComputed(QString zrvFileName);
    void notifyFileSystemModification(QString path);

public slots:
    void launchMosaicing();
    void stopMosaicing();
    void shadowRemoverComplete(int status, QString message, TaskShadowRemover* task);
    void shadowRemoverInProgress(float progress);
    void findScenesComplete(int status, QString message);
    void findScenesInProgress(float progress);
    void cancelClicked();
    void mosaicingComplete(int result, QString message, QString zrvMovieFileName, TaskMosaicing* taskPtr);
    void mosaicingInProgress();

private:
    void _endInterrupted();
    // A failed removal or detection ends the run: nothing more runs behind the window.
    void _endFailed(const QString& code, const QString& message, const QString& taskMessage);
    void _deleteMosaicingTasks();

    std::unique_ptr<SimpleTaskManager> _taskManager;
    TaskShadowRemover* _shadowRemoverTask;
    TaskFindScenes* _findScenesTask;
    bool _scenesDetected = false; // the detection task holds the list of an earlier run
    bool _mosaicingStage = false; // the current run has built its mosaicing tasks
    // Cancel was pressed in the current run: a task that finished anyway starts no next stage.
    bool _cancelRequested = false;
    std::vector<TaskMosaicing*> _mosaicingTaskVector;
    QString _mosaicingProgressText;
    SuspensionProgressDialog* _progressDialog;
    bool _progressShown = false;
    std::unique_ptr<RunningWork> _running; // while the progress window is up
    QFileInfo _inputFile;
    QFileInfo _shadowRemovedFile;
    QFileInfo _mosaicingInputFile;
    WAutoMosaicParam* _widget;
    bool _mosaicingDone = false;
    unsigned _mosaicingCompletedNb = 0;
    QStringList _zrvMosaicList;
    QString _mosaicDir;
    int _taskClearedNb = 0;
    bool _mosaicingFailed = false;
    bool _mosaicingInterrupted = false; // a task of the current run ended by the cancel
};

} // namespace qv

#endif
