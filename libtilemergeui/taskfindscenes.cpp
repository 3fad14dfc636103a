/*
 * Searches a movie for scenes and renders a preview of each one found, either for the whole movie
 * or around one centre frame. setArguments() must run first, because operator() picks the short or
 * unsigned short splitMovie() by the pixel type read there. The search bodies report through a
 * ProgressReporter to _report(), which adds up progress, emits it and throws when a stop was
 * requested. runGuarded() turns the outcome into the status sent with the completion signal. Each
 * task holds _mutex for its whole run, so its destructor can wait for the run to end.
 */
#include <libtilemergeui/taskfindscenes.h>

#include <libtilemergeui/taskrun.h>

#include <libbasics/qvpalette.h>
#include <libjournal/logger.h>
#include <libmediaout/qvqimageextractor.h>
#include <libmediaout/qvqimageextractorfactory.h>
#include <libmoviestore/imagereader.h>
#include <libtilemerge/moviesceneinfo.h>
#include <libtilemerge/sceneinfofilesorganizer.h>
#include <libtilemerge/zrvonescenefinder.h>
#include <libtilemerge/zrvscenefinder.h>
#include <libutilkit/autocontrasthelper.h>
#include <libutilkit/progressreporter.h>

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include <boost/bind/bind.hpp>

namespace qv {

// Scales the longer side to 400 and the other in proportion: 1000 x 500 gives 400 x 200. The
// product is formed in 64 bits so it cannot overflow. A very thin image such as 2000 x 3 would
// round to height 0 and is raised to 1. Small images are enlarged, and 0 x 0 gives 400 x 1.
std::pair<unsigned, unsigned> scenePreviewOutputSize(unsigned w, unsigned h)
{
    const unsigned side = 400;
    if (w >= h)
        return {side, std::max(1u, static_cast<unsigned>(std::uint64_t(h) * side / std::max(1u, w)))};
    return {std::max(1u, static_cast<unsigned>(std::uint64_t(w) * side / h)), side};
}

namespace {

// Name of the movie up to its last point, so that "a.1.zrv" and "a.2.zrv" never share files.
QString findScenesMovieStem(const QString& movie) { return QFileInfo(movie).completeBaseName(); }

// Rounds to the nearest multiple of interval, so 0.237 with an interval of 0.01 gives 0.24. The
// interval must be above 0.
float findScenesRoundedProgress(float progress, float interval)
{
    return interval * std::floor(progress / interval + 0.5f);
}

} // namespace

// ---- TaskFindScenes

TaskFindScenes::TaskFindScenes(QObject* parent)
    : QObject(parent), _pixType(QV_UNKNOWN), _stopFindScenes(false), _workAmount(1.0f), _progress(0.0f),
      _reportingInterval(0.01f), _lastReporting(0), _sceneMaxNb(20), _isLaunched(false)
{
}

TaskFindScenes::~TaskFindScenes()
{
    // The flag makes a running search throw at its next report. Taking the mutex then blocks until
    // operator() has let go of it, so the members are not destroyed under a running search.
    _stopFindScenes = true;
    _mutex.lock();
    _mutex.unlock();
}

// Prepares one run and starts progress again at zero. When the pixel type is unknown it also emits
// the completion signal with a failure, so a caller that gets false has already been notified and
// should not start the run.
bool TaskFindScenes::setArguments(QString const& fileIn, unsigned sceneMaxNb, float workAmount)
{
    _isLaunched = false;
    _progress = 0.0f;
    _lastReporting = 0;
    _fileIn = fileIn;
    _sceneMaxNb = sceneMaxNb;
    _workAmount = workAmount;
    _pixType = taskrun::moviePixelType(_fileIn);
    if (_pixType == QV_UNKNOWN) {
        emit findScenesComplete(taskrun::statusFailed, QStringLiteral("Unknown pixel type"));
        return false;
    }
    return true;
}

void TaskFindScenes::resetProgress()
{
    _progress = 0.0f;
    _lastReporting = 0;
}

void TaskFindScenes::setReportingInterval(float interval) { _reportingInterval = interval; }

void TaskFindScenes::stopFindScenes() { _stopFindScenes = true; }

// Called for each progress increment of the search, with x as the share just done and not the
// total. Throwing from here is what unwinds a cancelled search, so a stop takes effect only when
// the search next reports.
void TaskFindScenes::_report(double x)
{
    QMutexLocker lock(&_progressMutex);
    if (_stopFindScenes)
        taskrun::throwInterrupt("Interrupt scene detection");
    const float progress = _progress + static_cast<float>(x);
    _progress = progress;
    if (taskrun::crossedReportingStep(progress, _reportingInterval, _lastReporting))
        emit findScenesInProgress(findScenesRoundedProgress(progress, _reportingInterval));
}

void TaskFindScenes::operator()()
{
    _isLaunched = true;
    QMutexLocker lock(&_mutex);
    // Cleared under the lock, so a stop meant for an earlier run does not end this one.
    _stopFindScenes = false;
    // The file doubles as a cache: splitMovie() reads it when it exists and writes it otherwise.
    // For "a.1.zrv" the name is ".scinfo_a.1_scfinder".
    _sceneInfoFileOut = SceneInfoFilesOrganizer::generateSceneInfoDirPath(_fileIn) + QStringLiteral("/.scinfo_") +
                        findScenesMovieStem(_fileIn) + QStringLiteral("_scfinder");
    FindScenesArguments args;
    args.inputFile = _fileIn;
    args.outputFile = _sceneInfoFileOut;
    args.numMaxOut = _sceneMaxNb;
    // splitMovie() is instantiated for these two sample types only, so any other type ends here
    // with a failure and no search.
    if (_pixType != QV_SHORT && _pixType != QV_USHORT) {
        emit findScenesComplete(taskrun::statusFailed, taskrun::pixelTypeFailure(_pixType));
        return;
    }
    const taskrun::Outcome out = taskrun::runGuarded([&] {
        ProgressReporter reporter(boost::bind(&TaskFindScenes::_report, this, boost::placeholders::_1), _workAmount);
        if (_pixType == QV_SHORT)
            splitMovie<short>(args, reporter, _previewProps);
        else
            splitMovie<unsigned short>(args, reporter, _previewProps);
    });
    // Emitted with _mutex still held, so the destructor also waits for directly connected slots to
    // return.
    emit findScenesComplete(out.status, out.message);
}

// ---- TaskFindOneScene

TaskFindOneScene::TaskFindOneScene(QObject* parent)
    : QObject(parent), _pixType(QV_UNKNOWN), _stopFindScene(false), _workAmount(1.0f), _progress(0.0f),
      _reportingInterval(0.01f), _lastReporting(0), _centerIndex(0), _isLaunched(false)
{
}

// Stops and waits in the same way as the destructor of TaskFindScenes.
TaskFindOneScene::~TaskFindOneScene()
{
    _stopFindScene = true;
    _mutex.lock();
    _mutex.unlock();
}

bool TaskFindOneScene::setArguments(QString const& fileIn, int centerIndex, float workAmount)
{
    _isLaunched = false;
    _progress = 0.0f;
    _lastReporting = 0;
    _fileIn = fileIn;
    // The index must not be negative: -1 would turn into 4294967295.
    _centerIndex = static_cast<std::uint32_t>(centerIndex);
    _workAmount = workAmount;
    _pixType = taskrun::moviePixelType(_fileIn);
    if (_pixType == QV_UNKNOWN) {
        // The signal carries the task itself, so a receiver serving several searches can tell
        // which one ended.
        emit findSceneComplete(taskrun::statusFailed, QStringLiteral("Unknown pixel type"), this);
        return false;
    }
    return true;
}

void TaskFindOneScene::resetProgress()
{
    _progress = 0.0f;
    _lastReporting = 0;
}

void TaskFindOneScene::setReportingInterval(float interval) { _reportingInterval = interval; }

void TaskFindOneScene::stopFindScene() { _stopFindScene = true; }

// Adds up increments under its own mutex, because _mutex is already held by operator() for the
// whole run.
void TaskFindOneScene::_report(double x)
{
    QMutexLocker lock(&_progressMutex);
    if (_stopFindScene)
        taskrun::throwInterrupt("Interrupt one-scene detection");
    const float progress = _progress + static_cast<float>(x);
    _progress = progress;
    if (taskrun::crossedReportingStep(progress, _reportingInterval, _lastReporting))
        emit findSceneInProgress(findScenesRoundedProgress(progress, _reportingInterval));
}

void TaskFindOneScene::operator()()
{
    _isLaunched = true;
    QMutexLocker lock(&_mutex);
    _stopFindScene = false;
    // The centre index is part of the name, so searches around different frames keep separate
    // files: "a.1.zrv" with centre 250 gives "scinfo_a.1_250_scfinder".
    _sceneInfoFileOut = SceneInfoFilesOrganizer::generateSceneInfoDirPath(_fileIn) + QStringLiteral("/scinfo_") +
                        findScenesMovieStem(_fileIn) + QStringLiteral("_%1_scfinder").arg(_centerIndex);
    FindSceneArguments args;
    args.inputFile = _fileIn;
    args.outputFile = _sceneInfoFileOut;
    args.centerIndex = _centerIndex;
    if (_pixType != QV_SHORT && _pixType != QV_USHORT) {
        emit findSceneComplete(taskrun::statusFailed, taskrun::pixelTypeFailure(_pixType), this);
        return;
    }
    bool noScene = false;
    const taskrun::Outcome out = taskrun::runGuarded([&] {
        // Finding no scene is an ordinary result here. Catching it inside the guarded body keeps
        // runGuarded() from seeing an exception, and noScene then changes the success into
        // statusNotNeeded.
        try {
            ProgressReporter reporter(boost::bind(&TaskFindOneScene::_report, this, boost::placeholders::_1),
                                      _workAmount);
            if (_pixType == QV_SHORT)
                splitMovie<short>(args, reporter, _sceneFoundProps);
            else
                splitMovie<unsigned short>(args, reporter, _sceneFoundProps);
        } catch (const NoSceneException&) {
            noScene = true;
        }
    });
    if (noScene && out.status == taskrun::statusSuccess)
        emit findSceneComplete(taskrun::statusNotNeeded, QString(), this);
    else
        emit findSceneComplete(out.status, out.message, this);
}

} // namespace qv

// ---- scene search bodies

namespace {

qv::Logger* taskFindScenesLogger() { return qv::Logger::logger("tilemergeui.taskfindscenes"); }

// Maps a sample type to its pixel type constant. The general template has no definition, so using
// another type fails to compile.
template <class T>
struct FindScenesPixType;
template <>
struct FindScenesPixType<short>
{
    static constexpr QVImagePixelType value = QV_SHORT;
};
template <>
struct FindScenesPixType<unsigned short>
{
    static constexpr QVImagePixelType value = QV_USHORT;
};

std::string findScenesLocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// How findScenesPreview() gets its image extractor: constructed directly, as the search for many
// scenes asks, or through the factory, as the search for one scene asks.
enum class FindScenesExtractor
{
    Direct,
    Factory
};

// Composes the scene into canvas and renders it through the movie's palette with one
// automatic LUT over the covered pixels.
template <class T>
QImage findScenesPreview(qv::SceneFinderBase<T>& finder, const typename qv::SceneFinderBase<T>::SceneProps& scene,
                         typename qv::SceneFinderBase<T>::ImageType* canvas, const QString& movie,
                         FindScenesExtractor how, bool alwaysMaskBackground)
{
    std::vector<unsigned int> offsets;
    finder.ConstructScene(scene, canvas, &offsets);
    // Read only after ConstructScene(), since the canvas gets its content there and the same
    // canvas may have held another scene before.
    const auto size = canvas->GetLargestPossibleRegion().GetSize();
    const unsigned w = static_cast<unsigned>(size[0]);
    const unsigned h = static_cast<unsigned>(size[1]);
    const QVImagePixelType pixType = FindScenesPixType<T>::value;
    std::unique_ptr<qv::QvQImageExtractor> extractor(how == FindScenesExtractor::Factory
                                                         ? qv::QvQImageExtractorFactory::create(w, h, pixType)
                                                         : new qv::QvQImageExtractor(w, h, pixType));
    const std::pair<unsigned, unsigned> out = qv::scenePreviewOutputSize(w, h);
    extractor->setOutputSize(out.first, out.second, true);

    qv::QvPalette palette;
    {
        // Opened only to fetch the palette, so it gets an empty reconstruction service and is
        // closed at once.
        qv::ImageReader reader{boost::shared_ptr<qv::IReconstructionService>()};
        reader.open(movie);
        reader.palette(palette);
        reader.close();
    }
    extractor->_palette = palette;
    extractor->_autoLutHelper = std::make_shared<qv::AutoContrastHelper<short>>(palette);
    const T background = finder.GetBackgroundValue();
    // With a background of 0 the mask level is set only when the caller insists. The search for
    // one scene does, so 0 is masked there; the search for many scenes leaves it unmasked.
    if (alwaysMaskBackground || background != 0) {
        extractor->_useSpecificMaskLevel = true;
        extractor->_maskLevel = static_cast<int>(background);
    }
    // The offsets come from ConstructScene(), which ties the contrast to the scene's own pixels
    // and not to the empty surroundings.
    extractor->useAutoLutOn(offsets, true);
    const void* data = canvas->GetBufferPointer();
    return extractor->getNextImage(data);
}

} // namespace

// Fills previewProps with up to numMaxOut scenes, starting from the stored scene information if it
// can be used and from a full detection otherwise. The list is cleared first, so a failed or
// cancelled run leaves no records of an earlier one.
template <class T>
void splitMovie(const FindScenesArguments& args, qv::ProgressReporter& reporter,
                std::vector<qv::ScenePreviewProps>& previewProps)
{
    typedef qv::SceneFinder<T> Finder;
    previewProps.clear();
    reporter.increment(0.1);
    boost::shared_ptr<Finder> finder(new Finder(args.inputFile));

    bool found = false;
    if (QFile::exists(args.outputFile)) {
        try {
            const qv::MovieSceneInfo info = qv::MovieSceneInfo::LoadFromFile(findScenesLocalPath(args.outputFile));
            qv::ProgressReporter sub = reporter.subtask(0.6);
            finder->FindScenesFromInitSceneInfo(info, &sub);
            // Set last, so anything thrown while loading or applying the file leaves it false and
            // leads to a full detection.
            found = true;
        } catch (const qv::InterruptException&) {
            throw; // a cancel, not a file to detect afresh
        } catch (const std::exception& e) {
            // Detection starts afresh.
            const auto* known = dynamic_cast<const qv::BaseException*>(&e);
            QV_LOG_ERROR(taskFindScenesLogger(), qv::SOFTWARE, QStringLiteral("MOSAICFINDSCENES_FAILED"),
                         known ? known->getMessage() : QString::fromLocal8Bit(e.what()));
        } catch (...) {
        }
    }
    if (!found) {
        // These settings matter for a fresh detection only; a finder fed from the file does not
        // get them.
        finder->UseMaskOn();
        finder->SetMaskingErosionRadius(4.0);
        finder->UseESMOff();
        finder->UseDownsampleNormXCorr2On();
        {
            qv::ProgressReporter sub = reporter.subtask(0.6);
            finder->FindScenes(&sub);
        }
        // Saved before the previews are rendered, so a cancel during rendering still leaves the
        // detection for the next run.
        finder->GetMovieSceneInfo().SaveToFile(findScenesLocalPath(args.outputFile));
    }

    const std::vector<typename Finder::SceneProps>& scenes = finder->GetSortedScenesVect();
    const std::size_t n = std::min<std::size_t>(scenes.size(), args.numMaxOut);
    if (n > 0) {
        const float step = 0.3f / static_cast<float>(n);
        // One canvas serves all scenes. That works because each preview is rendered to its own
        // QImage before the next scene is composed.
        typename Finder::ImageType::Pointer canvas = Finder::ImageType::New();
        for (std::size_t i = 0; i < n; ++i) {
            const typename Finder::SceneProps& scene = scenes[i];
            // A scene of a single frame ends the loop and is not merely skipped, so scenes sorted
            // after it get no preview either.
            if (scene.first == scene.last)
                break;
            qv::ScenePreviewProps props;
            props.image = findScenesPreview<T>(*finder, scene, canvas.GetPointer(), args.inputFile,
                                               FindScenesExtractor::Direct, false);
            props.first = scene.first;
            props.last = scene.last;
            props.mosaic_pixarea = scene.pixarea;
            props.filePath = args.inputFile;
            props.sceneInfoFilePath = args.outputFile;
            // Every record shares the one finder, which therefore lives until the last record
            // holding it is gone.
            props.sceneFinder = finder;
            previewProps.push_back(std::move(props));
            reporter.increment(step);
        }
    }
    reporter.increment(0.3);
}

// Finds the scene around one centre frame and always searches afresh: unlike the search for many
// scenes, it writes the output file but never reads it.
template <class T>
void splitMovie(const FindSceneArguments& args, qv::ProgressReporter& reporter, qv::ScenePreviewProps& scenePropsResult)
{
    typedef qv::OneSceneFinder<T> Finder;
    reporter.increment(0.1);
    Finder finder(args.inputFile);
    finder.SetVerbose(0);
    finder.SetLeftMargin(40);
    finder.SetRightMargin(10);
    finder.UseMaskOn();
    finder.SetMaskingErosionRadius(4.0);
    finder.UseESMOff();
    finder.UseDownsampleNormXCorr2On();

    // The search reports nothing; its share is reported when sub is released.
    qv::ProgressReporter sub = reporter.subtask(0.6);
    // As nothing is reported during this call, a stop requested meanwhile takes effect only at a
    // later report.
    const typename Finder::SceneProps scene = finder.FindScene(args.centerIndex, nullptr);
    // Frames 10 to 11 are rejected and 10 to 12 accepted. Throwing before the save leaves no file
    // for a rejected scene, and TaskFindOneScene reports it as not needed.
    if (scene.last <= scene.first + 1)
        throw NoSceneException(QStringLiteral("Only one frame in scene"), qv::SOFTWARE,
                               QStringLiteral("TASKFINDONESCENE_ONEFRAME"));
    finder.GetMovieSceneInfo(scene).SaveToFile(findScenesLocalPath(args.outputFile));

    typename Finder::ImageType::Pointer canvas = Finder::ImageType::New();
    scenePropsResult.image = findScenesPreview<T>(finder, scene, canvas.GetPointer(), args.inputFile,
                                                  FindScenesExtractor::Factory, true);
    // The finder is local and ends with this call, so the record is given no sceneFinder;
    // mosaic_pixarea is not set either.
    scenePropsResult.first = scene.first;
    scenePropsResult.last = scene.last;
    scenePropsResult.sceneInfoFilePath = args.outputFile;
    scenePropsResult.filePath = args.inputFile;
    reporter.increment(0.3);
}

// The bodies live in this source file, so these instantiations make them available to callers
// elsewhere. A further sample type needs an entry here, one in FindScenesPixType and a branch in
// each operator().
template void splitMovie<short>(const FindScenesArguments&, qv::ProgressReporter&, std::vector<qv::ScenePreviewProps>&);
template void splitMovie<unsigned short>(const FindScenesArguments&, qv::ProgressReporter&,
                                         std::vector<qv::ScenePreviewProps>&);
template void splitMovie<short>(const FindSceneArguments&, qv::ProgressReporter&, qv::ScenePreviewProps&);
template void splitMovie<unsigned short>(const FindSceneArguments&, qv::ProgressReporter&, qv::ScenePreviewProps&);
