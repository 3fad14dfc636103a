#ifndef QV_TASKFINDSCENES_H
#define QV_TASKFINDSCENES_H

#include <libbasics/baseexception.h>
#include <libmoviestore/dataiocommon.h>
#include <libtilemergeui/scenepreviewprops.h>

#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

namespace qv {
class ProgressReporter;
}

struct FindScenesArguments
{
    QString inputFile;
    QString outputFile;          // scene-information file
    std::uint32_t numMaxOut = 0; // most previews to build
};

struct FindSceneArguments
{
    QString inputFile;
    QString outputFile;            // scene-information file
    std::uint32_t centerIndex = 0; // frame around which the scene is sought
};

// No usable scene holds the requested frame.
class NoSceneException : public qv::BaseException
{
public:
    using qv::BaseException::BaseException;
};

// All scenes of the movie (T short or unsigned short): reuses the scene-information file when
// it exists and fits, otherwise detects afresh and writes it; previews of at most numMaxOut
// scenes, largest first, 400 pixels on their longer side.
template <class T>
void splitMovie(const FindScenesArguments& args, qv::ProgressReporter& reporter,
                std::vector<qv::ScenePreviewProps>& previewProps);

// The one scene around centerIndex, written as a scene-information file, with its preview.
// Throws NoSceneException when the scene spans fewer than three frames.
template <class T>
void splitMovie(const FindSceneArguments& args, qv::ProgressReporter& reporter,
                qv::ScenePreviewProps& scenePropsResult);

extern template void splitMovie<short>(const FindScenesArguments&, qv::ProgressReporter&,
                                       std::vector<qv::ScenePreviewProps>&);
extern template void splitMovie<unsigned short>(const FindScenesArguments&, qv::ProgressReporter&,
                                                std::vector<qv::ScenePreviewProps>&);
extern template void splitMovie<short>(const FindSceneArguments&, qv::ProgressReporter&, qv::ScenePreviewProps&);
extern template void splitMovie<unsigned short>(const FindSceneArguments&, qv::ProgressReporter&,
                                                qv::ScenePreviewProps&);

namespace qv {

// Size of a scene preview of a w x h canvas: the longer side 400 pixels, the other in
// proportion (integer arithmetic), at least 1.
std::pair<unsigned, unsigned> scenePreviewOutputSize(unsigned w, unsigned h);

// Detects all scenes of a movie on a pool thread (same pattern as TaskMosaicing): at most
// one findScenesInProgress per reporting step, exactly one findScenesComplete per run
// (1 success, 0 stopped, -1 failure). Results stay until the next run.
class TaskFindScenes : public QObject
{
    Q_OBJECT

public:
    explicit TaskFindScenes(QObject* parent = nullptr);
    ~TaskFindScenes() override;

    bool setArguments(QString const& fileIn, unsigned sceneMaxNb, float workAmount);
    void resetProgress();
    void setReportingInterval(float interval);
    bool isLaunched() const { return _isLaunched; }

    // Scenes of the last run, largest first; read after the completion signal.
    std::vector<ScenePreviewProps>& previewProps() { return _previewProps; }
    QString getSceneInfoFileName() const { return _sceneInfoFileOut; }

    void operator()();

public slots:
    void stopFindScenes();

signals:
    void findScenesInProgress(float progress);
    void findScenesComplete(int result, QString msg);

private:
    void _report(double x);

    QString _fileIn;
    QString _sceneInfoFileOut;
    QVImagePixelType _pixType;
    std::atomic<bool> _stopFindScenes; // written by the stop slot and the destructor without a lock
    float _workAmount;
    std::atomic<float> _progress; // written under _progressMutex, read without it
    float _reportingInterval;
    int _lastReporting;
    QMutex _progressMutex;
    QMutex _mutex;
    std::uint32_t _sceneMaxNb;
    std::vector<ScenePreviewProps> _previewProps;
    std::atomic<bool> _isLaunched;
};

// Finds the scene around one frame on a pool thread; status 2 when that frame belongs to no
// scene of three frames or more.
class TaskFindOneScene : public QObject
{
    Q_OBJECT

public:
    explicit TaskFindOneScene(QObject* parent = nullptr);
    ~TaskFindOneScene() override;

    bool setArguments(QString const& fileIn, int centerIndex, float workAmount);
    void resetProgress();
    void setReportingInterval(float interval);
    float getProgressValue() const { return _progress; }
    bool isLaunched() const { return _isLaunched; }

    ScenePreviewProps getFoundScene() const { return _sceneFoundProps; }

    void operator()();

public slots:
    void stopFindScene();

signals:
    void findSceneInProgress(float progress);
    void findSceneComplete(int result, QString msg, qv::TaskFindOneScene* task);

private:
    void _report(double x);

    QString _fileIn;
    QString _sceneInfoFileOut;
    QVImagePixelType _pixType;
    std::atomic<bool> _stopFindScene; // written by the stop slot and the destructor without a lock
    float _workAmount;
    std::atomic<float> _progress; // written under _progressMutex, read without it
    float _reportingInterval;
    int _lastReporting;
    QMutex _progressMutex;
    QMutex _mutex;
    std::uint32_t _centerIndex;
    ScenePreviewProps _sceneFoundProps;
    std::atomic<bool> _isLaunched;
};

} // namespace qv

#endif
