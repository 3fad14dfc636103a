/*
 * Vectorises each frame as the base worker does and, one step per vectorizeShift call, passes data
 * between the acquisition thread and an estimator running on detached threads. The two futures and
 * m_riceState record which step is pending; the tasks get raw pointers into the worker's own
 * vectors, so those vectors stay untouched until the matching future is ready. initialization()
 * has to succeed before frames reach the estimator. In synchronous mode, with one frame being
 * enough, call 1 runs the frame task, call 2 the estimation, call 3 installs the result and call 4
 * hands over a frame again.
 */
#include <libprobefit/omworkerrice.h>

#include <libfibregain/exrice.h>
#include <libfibregain/ricecalibrationsaver.h>
#include <libfibregain/riceconfig.h>
#include <libfibregain/riceconfigloader.h>
#include <libfibregain/riceworker.h>
#include <libjournal/logger.h>
#include <libprobefit/opticalmodel.h>

#include <boost/make_shared.hpp>

#include <chrono>
#include <exception>
#include <thread>

namespace qv {

namespace {

Logger* omWorkerRiceLogger()
{
    static Logger* const log = Logger::logger("calibration.omworkerrice");
    return log;
}

OMWorkerRice::EstimatorFactory& estimatorFactory()
{
    static OMWorkerRice::EstimatorFactory factory;
    return factory;
}

// The range is a pair of pointers into v, not a copy: v must outlive its use and must not be
// resized meanwhile.
RiceInterface::ConstFloatRange constRange(const std::vector<float>& v)
{
    return RiceInterface::ConstFloatRange(v.data(), v.data() + v.size());
}

RiceInterface::FloatRange range(std::vector<float>& v)
{
    return RiceInterface::FloatRange(v.data(), v.data() + v.size());
}

// The zero timeout makes this a poll that never blocks. An empty future counts as not running, and
// the validity test comes first because wait_for needs a shared state.
template <class T>
bool running(const std::future<T>& task)
{
    return task.valid() && task.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

// Runs body(estimator) on a detached thread. The thread drops its reference to the
// estimator before it reports, so that once the future is ready the task holds nothing of
// the worker's.
template <class T, class Body>
std::future<T> runDetached(boost::shared_ptr<RiceInterface> rice, Body body)
{
    std::promise<T> promise;
    std::future<T> result = promise.get_future();
    // The lambda is mutable because it resets its estimator reference and fulfils the promise. A
    // future obtained from a promise does not wait in its destructor, unlike one from std::async,
    // so the owner of the data has to wait explicitly.
    std::thread([rice, body, promise = std::move(promise)]() mutable {
        try {
            const T value = body(*rice);
            rice.reset();
            promise.set_value(value);
        } catch (...) {
            // An exception leaving a thread function would terminate the process; here it travels
            // through the future and is rethrown by get().
            rice.reset();
            promise.set_exception(std::current_exception());
        }
    }).detach();
    return result;
}

void warn(const QString& what, const QString& why)
{
    if (omWorkerRiceLogger()->isWarningEnabled())
        omWorkerRiceLogger()->forceLog(LogLevel::getWarning(), IMPROCESS, QString(), what.arg(why), QV_LOCATION);
}

} // namespace

OMWorkerRice::OMWorkerRice(OpticalModel* myParent, ConfigOpticalModel* config, const std::vector<float>& bkgVariance,
                           const QString& probeType, const std::vector<float>& fibers,
                           const boost::shared_ptr<RiceCalibrationSaver>& saver)
    : OMWorkerFluo(myParent, config), m_bkgVariance(bkgVariance), m_probeType(probeType), m_fibers(fibers),
      m_calibrationSaver(saver), m_riceState(NeedsMoreFrames), m_motionDetectedSinceStart(false),
      m_synchronousMode(false)
{}

// The wait comes before the members are destroyed, since a running task may still use pointers
// into them.
OMWorkerRice::~OMWorkerRice() { _waitForTasks(); }

void OMWorkerRice::setEstimatorFactory(const EstimatorFactory& factory) { estimatorFactory() = factory; }

// wait() blocks without rethrowing a task's exception, which keeps this usable from the
// destructor. The validity tests are needed because waiting on an empty future is undefined.
void OMWorkerRice::_waitForTasks()
{
    if (m_processFrameResult.valid())
        m_processFrameResult.wait();
    if (m_estimationResult.valid())
        m_estimationResult.wait();
}

void OMWorkerRice::initialization()
{
    // A running task still reads and writes the vectors replaced below.
    _waitForTasks();
    // Results of the previous estimator are dropped here; a finished frame task left in place
    // would otherwise be picked up as an answer of the new one.
    m_processFrameResult = std::future<RiceInterface::State>();
    m_estimationResult = std::future<RiceInterface::EstimationMode>();
    m_rice.reset();

    // The base call has to come first: it fills the background and the corrections copied below.
    // Slot 0 is left out, so with n = 4 the lists hold three values and index 0 is fibre 1.
    OMWorkerFluo::initialization();
    const std::vector<float>& ib = _myParent->_Ib;
    m_bkgCoefs.assign(ib.begin() + 1, ib.end());
    m_gainCoefs.assign(_flowCorrection.begin() + 1, _flowCorrection.end());

    RiceConfig record;
    RiceConfigLoader::loadRiceConfig(record, m_probeType);
    const EstimatorFactory& factory = estimatorFactory();
    boost::shared_ptr<RiceInterface> rice =
        factory ? factory(record) : boost::shared_ptr<RiceInterface>(boost::make_shared<RiceWorker>(record));
    rice->init(constRange(m_fibers), constRange(m_bkgCoefs), constRange(m_gainCoefs), constRange(m_bkgVariance));
    // Stored only after init succeeded. If loading, construction or init throws, m_rice stays null
    // and vectorizeShift merely vectorises.
    m_rice = rice;
    m_riceState = NeedsMoreFrames;
    m_motionDetectedSinceStart = false;
}

void OMWorkerRice::vectorizeShift(const RawImage2DType* rawImage, std::vector<float>& vec, int x, int y)
{
    OMWorkerFluo::vectorizeShift(rawImage, vec, x, y);
    if (!m_rice)
        return;
    if (running(m_estimationResult) || running(m_processFrameResult)) {
        if (omWorkerRiceLogger()->isTraceEnabled())
            omWorkerRiceLogger()->forceLog(LogLevel::getTrace(), IMPROCESS, QString(),
                               QStringLiteral("Rice working, skipping frame"), QV_LOCATION);
        return;
    }

    // The result is taken before the switch, so the current call already acts on it: an estimation
    // starts at once, or this frame is handed over. After a failure the state is unchanged and
    // this frame goes to a new frame task.
    if (m_riceState == NeedsMoreFrames && m_processFrameResult.valid()) {
        // get() leaves the future empty, also when it rethrows the task's failure.
        try {
            if (m_processFrameResult.get() != RiceInterface::NeedsMoreFrames)
                m_riceState = EstimationPossible;
        } catch (const ExRice& e) {
            warn(QStringLiteral("Rice frame processing failed: %1"), e.msg());
        } catch (const std::exception& e) {
            warn(QStringLiteral("Rice frame processing failed: %1"), QString::fromLocal8Bit(e.what()));
        } catch (...) {
            warn(QStringLiteral("Rice frame processing failed: %1"), QStringLiteral("unknow exception"));
        }
    }

    switch (m_riceState) {
    // The frame that arrives with this step, or with the start of an estimation, is vectorised but
    // not given to the estimator.
    case EstimationInProgress: _pickUpEstimation(); break;
    case EstimationPossible: _startEstimation(); break;
    case NeedsMoreFrames: _startFrameTask(vec); break;
    default: break;
    }
}

void OMWorkerRice::_pickUpEstimation()
{
    try {
        const RiceInterface::EstimationMode mode = m_estimationResult.get();
        if (mode != RiceInterface::None) {
            // The lists have n - 1 values, so slots 1 to n - 1 are replaced and slot 0 keeps its
            // value.
            setCorrectionCoefficients(m_bkgCoefs, m_gainCoefs);
            if (m_calibrationSaver && (mode == RiceInterface::GainOnly || mode == RiceInterface::GainAndBkg) &&
                !m_motionDetectedSinceStart) {
                if (omWorkerRiceLogger()->isInfoEnabled())
                    omWorkerRiceLogger()->forceLog(LogLevel::getInfo(), IMPROCESS, QString(),
                                       QStringLiteral("Saving Rice calibration"), QV_LOCATION);
                // A save that throws ends in the handlers below, after the new coefficients have
                // been installed.
                m_calibrationSaver->saveCalibration(m_gainCoefs);
            }
        }
    } catch (const ExRice& e) {
        warn(QStringLiteral("Rice estimation failed: %1"), e.msg());
    } catch (...) {
        warn(QStringLiteral("Rice estimation failed: %1"), QStringLiteral("unknow exception"));
    }
    // Reached after success and after a logged failure alike, so a failed estimation does not stop
    // the hand-off.
    m_riceState = NeedsMoreFrames;
    m_estimationResult = std::future<RiceInterface::EstimationMode>();
}

void OMWorkerRice::_startEstimation()
{
    // The estimator gets writable ranges over the member lists; its output appears there and takes
    // effect only when _pickUpEstimation installs it.
    const RiceInterface::FloatRange bkg = range(m_bkgCoefs);
    const RiceInterface::FloatRange gain = range(m_gainCoefs);
    m_estimationResult = runDetached<RiceInterface::EstimationMode>(
        m_rice, [bkg, gain](RiceInterface& rice) { return rice.estimateCalibration(bkg, gain); });
    m_riceState = EstimationInProgress;
    if (m_synchronousMode)
        m_estimationResult.wait();
}

// The frame must be copied: the caller's buffer is normalised in place as soon as vectorizeShift
// returns, while the task may still be reading.
void OMWorkerRice::_startFrameTask(const std::vector<float>& vec)
{
    if (vec.empty())
        m_lastFrameData.clear();
    else
        m_lastFrameData.assign(vec.begin() + 1, vec.end());
    const RiceInterface::ConstFloatRange frame = constRange(m_lastFrameData);
    // Both values are read here and captured by value, because the model's illumination factor
    // changes from frame to frame while the task runs.
    const float gainFactor = _myParent->_illuminationFactor;
    const float blackLevel = static_cast<float>(_myParent->_blacklevel);
    m_processFrameResult =
        runDetached<RiceInterface::State>(m_rice, [frame, gainFactor, blackLevel](RiceInterface& rice) {
            return rice.processFrame(frame, gainFactor, blackLevel);
        });
    if (m_synchronousMode)
        m_processFrameResult.wait();
}

} // namespace qv
