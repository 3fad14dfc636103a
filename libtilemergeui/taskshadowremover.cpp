/*
 * Runs the shading correction of one movie as a task that can be stopped, and decides whether the
 * correction is needed. setArguments must have returned true before operator() is started;
 * operator() holds _mutex for the whole run, calls removeShadow for the movie's pixel type and
 * turns its result or exception into one completion signal. The correction reports back through
 * _report, which adds up the progress and is also where a requested stop takes effect.
 * removeShadow settles the frame range, then reuses an output that fits it or computes and writes
 * a new one.
 */
#include <libtilemergeui/taskshadowremover.h>

#include <libtilemergeui/taskrun.h>

#include <libjournal/logthrow.h>
#include <libmoviestore/imagereader.h>
#include <libtilemerge/zrvshadowremover.h>
#include <libutilkit/progressreporter.h>

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <boost/bind/bind.hpp>

namespace qv {

namespace {

Logger* taskShadowRemoverLogger() { return Logger::logger("mosaicing.taskshadowremover"); }

} // namespace

TaskShadowRemover::TaskShadowRemover(QObject* parent, bool stopIfNotNecessary)
    : QObject(parent), _pixType(QV_UNKNOWN), _finish(false), _necessary(true), _stopShadowRemover(false),
      _workAmount(1.0f), _progress(0.0f), _reportingInterval(0.01f), _lastReporting(0),
      _stopIfNotNecessary(stopIfNotNecessary), _isLaunched(false)
{
}

TaskShadowRemover::~TaskShadowRemover()
{
    // The flag makes a running operator() throw at its next _report; taking the mutex then waits
    // for that run to let go of it before the members are destroyed.
    _stopShadowRemover = true;
    _mutex.lock();
    _mutex.unlock();
}

bool TaskShadowRemover::setArguments(QString const& fileIn, QString const& fileOut, float workAmount)
{
    _isLaunched = false;
    _progress = 0.0f;
    _lastReporting = 0;
    _fileIn = fileIn;
    _fileOut = fileOut;
    _workAmount = workAmount;
    _pixType = taskrun::moviePixelType(_fileIn);
    if (_pixType == QV_UNKNOWN) {
        emit shadowRemoverComplete(taskrun::statusFailed, QStringLiteral("Unknown pixel type"), this);
        return false;
    }
    return true;
}

void TaskShadowRemover::resetProgress()
{
    _progress = 0.0f;
    _lastReporting = 0;
}

// The interval must be above zero, since _report divides by it.
void TaskShadowRemover::setReportingInterval(float interval) { _reportingInterval = interval; }

void TaskShadowRemover::stopShadowRemover() { _stopShadowRemover = true; }

void TaskShadowRemover::_report(double x)
{
    QMutexLocker lock(&_progressMutex);
    // Throwing before the addition leaves the progress at its last value and unwinds the
    // correction from inside its own progress call.
    if (_stopShadowRemover)
        taskrun::throwInterrupt("Interrupt shadow remover");
    const float progress = _progress + static_cast<float>(x);
    _progress = progress;
    // The step is found by rounding down, but the value sent is rounded to the nearest step: with
    // interval 0.01, progress 0.256 reaches step 25 and is sent as 0.26.
    if (taskrun::crossedReportingStep(progress, _reportingInterval, _lastReporting))
        emit shadowRemoverInProgress(_reportingInterval * std::floor(progress / _reportingInterval + 0.5f));
}

void TaskShadowRemover::operator()()
{
    _isLaunched = true;
    QMutexLocker lock(&_mutex);
    // Cleared once the lock is held, so a stop asked before the run starts has no effect on it.
    _stopShadowRemover = false;
    // Each run ends with its own completion signal, also after an earlier pixel-type failure.
    _finish = false;
    _necessary = true;
    ShadowRemovedArguments args;
    args.fileIn = _fileIn;
    args.fileOut = _fileOut;
    if (_pixType != QV_SHORT && _pixType != QV_USHORT) {
        emit shadowRemoverComplete(taskrun::statusFailed, taskrun::pixelTypeFailure(_pixType), this);
        _finish = true;
        return;
    }
    // A stopped run removes the output only when this run created it: never an earlier result
    // or a user's file of that name.
    const bool outputExisted = QFile::exists(_fileOut);
    bool notNeeded = false;
    // The inner handlers must come first: ShadowRemoverNotNecessaryException is a BaseException,
    // which runGuarded would report as status -1, and an interruption needs its clean-up before it
    // is rethrown to become status 0.
    const taskrun::Outcome out = taskrun::runGuarded([&] {
        try {
            ProgressReporter reporter(boost::bind(&TaskShadowRemover::_report, this, boost::placeholders::_1),
                                      _workAmount);
            if (_pixType == QV_SHORT)
                removeShadow<short>(args, _necessary, reporter, _stopIfNotNecessary);
            else
                removeShadow<unsigned short>(args, _necessary, reporter, _stopIfNotNecessary);
        } catch (const ShadowRemoverNotNecessaryException&) {
            notNeeded = true;
        } catch (const InterruptException&) {
            if (!outputExisted && QFile::exists(_fileOut))
                QFile::remove(_fileOut);
            throw;
        }
    });
    // The swallowed exception leaves status 1 in out, so notNeeded is what tells status 2 from a
    // normal end.
    if (notNeeded && out.status == taskrun::statusSuccess)
        emit shadowRemoverComplete(taskrun::statusNotNeeded, QStringLiteral("Shadow Remover not necessary."), this);
    else
        emit shadowRemoverComplete(out.status, out.message, this);
}

} // namespace qv

namespace {

constexpr std::uint32_t shadowRemoverAllFrames = 0xffffffffu;
constexpr std::uint32_t shadowRemoverMinFrames = 20;

[[noreturn]] void throwShadowRemoverNotNecessary()
{
    throw ShadowRemoverNotNecessaryException(QStringLiteral("Shadow Remover not necessary"), qv::SOFTWARE,
                                             QStringLiteral("TASKSHADOWREMOVER"));
}

} // namespace

// args is taken by value because the range is adjusted in place. Without stopIfNotNecessary a
// negative verdict is just recorded in necessary and the corrected movie is still written. The
// progress shares add up to 1 both when an output is reused (0.1 + 0.5 + 0.4) and when it is
// computed (0.1 + 0.4 + 0.5).
template <class T>
void removeShadow(ShadowRemovedArguments args, bool& necessary, qv::ProgressReporter& reporter,
                  bool stopIfNotNecessary)
{
    reporter.increment(0.1);
    necessary = true;

    int width = 0, height = 0;
    std::uint32_t kept = 0;
    {
        qv::ImageReader reader{boost::shared_ptr<qv::IReconstructionService>()};
        reader.open(args.fileIn);
        int skipEstimate = 0;
        if (reader.attribute(QStringLiteral("shadowrem_skipest"), skipEstimate)) {
            // Already a corrected movie.
            necessary = false;
            if (stopIfNotNecessary)
                throwShadowRemoverNotNecessary();
        }
        const std::uint32_t frames = reader.nbFrames();
        // An empty movie has to be refused here, because frames - 1 below would wrap around to the
        // largest unsigned value.
        if (frames == 0)
            QV_THROW(qv::BaseException, qv::taskShadowRemoverLogger(), qv::SOFTWARE, QStringLiteral("TASKSHADOWREM"),
                     QStringLiteral("The movie %1 holds no frame.").arg(QFileInfo(args.fileIn).fileName()), QString());
        if (args.first == shadowRemoverAllFrames)
            args.first = 0;
        // last is clamped before first, which is then held to it: with 100 frames, first 150 and
        // an open last become 99 and 99.
        if (args.last == shadowRemoverAllFrames || args.last > frames - 1)
            args.last = frames - 1;
        if (args.first > args.last)
            args.first = args.last;
        // Counts the frames that a step of skip + 1 visits: first 0, last 99 and skip 1 give 99 /
        // 2 + 1 = 50.
        kept = (args.last - args.first) / (args.skip + 1) + 1;
        reader.width(width);
        reader.height(height);
        reader.close();
    }

    // A range this short is judged not to need the correction unless skip_thresh is 8000 or more;
    // the default of -150 leaves the check on.
    if (kept < shadowRemoverMinFrames && args.skip_thresh < 8000.0f) {
        necessary = false;
        if (stopIfNotNecessary)
            throwShadowRemoverNotNecessary();
    }

    if (QFile::exists(args.fileOut)) {
        // An earlier run wrote it: reuse it when it still fits the range.
        qv::ImageReader reader{boost::shared_ptr<qv::IReconstructionService>()};
        reader.open(args.fileOut);
        int outWidth = -1, outHeight = -1, skipEstimate = 0;
        const bool marked = reader.attribute(QStringLiteral("shadowrem_skipest"), skipEstimate);
        reader.width(outWidth);
        reader.height(outHeight);
        const std::uint32_t outFrames = reader.nbFrames();
        if (!marked || outFrames != kept || outWidth != width || outHeight != height)
            QV_THROW(qv::BaseException, qv::taskShadowRemoverLogger(), qv::SOFTWARE, QStringLiteral("TASKSHADOWREM"),
                     QStringLiteral("File %1 exists but seems incorrect. Please remove the file.")
                         .arg(QFileInfo(args.fileOut).fileName()),
                     QString());
        reporter.increment(0.5);
        if (outFrames < shadowRemoverMinFrames || static_cast<float>(skipEstimate) > args.skip_thresh)
            necessary = false;
        reader.close();
        reporter.increment(0.4);
        return;
    }

    qv::ShadowRemover<T> remover(args.fileIn);
    remover.SetFirstFrameIdx(args.first);
    remover.SetLastFrameIdx(args.last);
    remover.SetSkippedFrames(args.skip);
    remover.SetSkipThresh(args.skip_thresh);
    if (args.mult_corr)
        remover.MultiplicativeModeOn();
    {
        qv::ProgressReporter sub = reporter.subtask(0.4);
        remover.ComputeTemporalMedianAndRobustMin(&sub);
    }
    // The verdict rests on the statistics just computed and comes before fileOut is handed to the
    // remover.
    if (!remover.GetShadowRemoverHint()) {
        necessary = false;
        if (stopIfNotNecessary)
            throwShadowRemoverNotNecessary();
    }
    qv::ProgressReporter sub = reporter.subtask(0.5);
    remover.WriteShadowRemovedMovie(args.fileOut, &sub);
}

// The header declares these two extern, so callers link to the code generated here; a further
// pixel type needs a line in both places.
template void removeShadow<short>(ShadowRemovedArguments, bool&, qv::ProgressReporter&, bool);
template void removeShadow<unsigned short>(ShadowRemovedArguments, bool&, qv::ProgressReporter&, bool);
