/*
 * Estimates a gain and a background coefficient per fibre from a stream of frames, driven by a
 * small state machine. init() builds the fibre graph and resetCalibration() installs the starting
 * coefficients and enters the first enabled state; processFrame() then normalises frames for the
 * launch arbiter, whose verdict tells the caller when to call estimateCalibration(). A full
 * estimation fits one regression per graph edge, solves gains and offsets from the fits and moves
 * to the next state, while the fast path only rescales the background. The steps share the current
 * coefficients, the background factor and the arbiter's history without locking; background dumps
 * work on copies.
 */
#include <libfibregain/riceworker.h>

#include <libfibregain/calibrationquality.h>
#include <libfibregain/estimationlauncharbiter.h>
#include <libfibregain/exrice.h>
#include <libfibregain/gainsolver.h>
#include <libfibregain/neighborfiberssignalregression.h>
#include <libfibregain/offsetsolver.h>
#include <libfibregain/ricedumpstorage.h>
#include <libfibregain/ricedumpwriters.h>
#include <libfibregain/statutils.h>
#include <libjournal/logger.h>
#include <libjournal/logthrow.h>
#include <libutilkit/timer.h>

#include <boost/throw_exception.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace qv {

namespace {

Logger* const workerLogger = Logger::logger("rice.riceworker");

// Builds the record only when the level admits it.
#define QV_RICE_LOG(level, message)                                                                                    \
    do {                                                                                                               \
        if (workerLogger->isEnabledFor(level))                                                                         \
            workerLogger->forceLog((level), IMPROCESS, QString(), (message), QV_LOCATION);                             \
    } while (0)

// Marks a value that cannot be used, such as a saturated pixel or an unsolved fibre. NaN never
// compares equal, so it has to be looked for with isNan() or std::isnan().
const float fnan = std::numeric_limits<float>::quiet_NaN();

// Regressions above this goodness of fit give the data statistics of an estimation.
constexpr double dataStatsGoodnessOfFit = 0.6;

QString riceWorkerFixed(double v, int decimals) { return QString::number(v, 'f', decimals); }
QString general(double v) { return QString::number(v, 'g', 6); }

// Elapsed milliseconds as the estimator logs them: seconds rounded to single precision.
QString milliseconds(const timer& t)
{
    // For example 1234567 microseconds become 1.234567 s and are printed as 1234.57, since
    // general() keeps six significant digits.
    const float seconds = float(double(t.elapsed().total_microseconds()) * 1e-6);
    return general(double(seconds * 1000.f));
}

// Being [[noreturn]], it lets the precondition checks below go without a return or an else branch
// after the call.
[[noreturn]] void throwRice(const QString& message)
{
    QV_THROW(ExRice, workerLogger, IMPROCESS, QString(), message, QString());
}

// Relies on NaN being the only float that differs from itself, so options that let the compiler
// assume finite math would break it.
bool isNan(float v) { return v != v; }

} // namespace

EnumClassNames RiceWorker::WorkerState::enumNames()
{
    return {{Unactive, "Unactive"},
            {FirstShot, "FirstShot"},
            {SecondShot, "SecondShot"},
            {Continuous, "Continuous"},
            {ProbeMotion, "ProbeMotion"}};
}

// Starts without arbiter or active config, so init() has to come first. m_currentConfig will later
// point into this object's own m_config, so a member-wise copy of a worker would point into the
// source's configuration.
RiceWorker::RiceWorker(const RiceConfig& config)
    : m_bkgNoiseStd0(std::numeric_limits<double>::quiet_NaN()), m_bkgFactor(1.0), m_bkgEstimationOnly(false),
      m_config(config), m_currentConfig(nullptr), m_previousState(WorkerState::Unactive),
      m_currentState(WorkerState::Unactive), m_initialised(false)
{}

RiceWorker::~RiceWorker()
{
    // Lets dump files be completed before the worker goes away. wait() is used rather than get()
    // because get() would rethrow a failed dump's exception inside a destructor.
    for (std::future<void>& dump : m_pendingDumps)
        if (dump.valid())
            dump.wait();
}

// Works once per object. The order inside matters: the noise levels and the triangulation must be
// ready before resetCalibration(), whose transition builds an arbiter from both.
void RiceWorker::init(const ConstFloatRange& fiberCenters, const ConstFloatRange& bkgCoefs,
                      const ConstFloatRange& gainCoefs, const ConstFloatRange& bkgVariance)
{
    if (m_initialised)
        throwRice(QStringLiteral("RiceWorker is already initialized; a new worker is needed to initialize again."));
    // Centres come as two floats per fibre, so 14 values describe 7 fibres and each coefficient
    // range must then hold 7.
    const std::size_t n = std::size_t(fiberCenters.size()) / 2;
    // An empty variance is allowed (the calibrator's default): every fibre then gets the
    // arbiter's default noise.
    if (std::size_t(bkgCoefs.size()) != n || std::size_t(gainCoefs.size()) != n ||
        (!bkgVariance.empty() && std::size_t(bkgVariance.size()) != n))
        throwRice(QStringLiteral("RiceWorker initialization with %1 fiber centers, %2 bkg coefs, %3 gain coefs and "
                                 "%4 bkg variances: one value per fiber is needed.")
                      .arg(n)
                      .arg(bkgCoefs.size())
                      .arg(gainCoefs.size())
                      .arg(bkgVariance.size()));
    // From here on a failure leaves a half-built worker, which must not be initialised again.
    m_initialised = true;

    // Decided once, here: raising the log level to debug after init() does not start dumping.
    if (workerLogger->isDebugEnabled()) {
        std::unique_ptr<RiceDumpStorage> storage(new RiceDumpStorage(m_config.maxDataDumps));
        m_dumpStorage.swap(storage);
    } else {
        m_dumpStorage.reset();
    }

    const std::size_t nv = std::size_t(bkgVariance.size());
    m_bkgNoiseStd.resize(nv);
    long double sum = 0.0L;
    for (std::size_t i = 0; i < nv; ++i) {
        m_bkgNoiseStd[i] = float(std::sqrt(double(bkgVariance[i])));
        sum += bkgVariance[i];
    }
    // This is the root of the mean variance, not the mean deviation: variances 1 and 9 give
    // sqrt(5), about 2.24, instead of 2. Without variances it is 0/0, a NaN, which makes the
    // comparisons in mEstimateRegressions() and mEstimateBackground() come out false, so neither
    // proposes a new background.
    m_bkgNoiseStd0 = double(std::sqrt(sum / (long double)nv));
    m_bkgFactor = 1.0;
    m_bkgEstimationOnly = false;

    buildDelaunayTriangulationFromPointList(fiberCenters, m_triangulation);
    erodeTriangulationBorder(m_triangulation, int(m_config.bundleBorderErodeRadius));

    resetCalibration(bkgCoefs, gainCoefs);

    if (_dumping()) {
        const boost::filesystem::path& session = m_dumpStorage->currentSessionDumpPath();
        dumpTriangulation(session / "fibers.dat", session / "edges.dat");
        writeVector(session / "bkg_noise_std.dat", m_bkgNoiseStd);
    }
}

// Sets the reference calibration, restarts the current one from it and takes one ordinary
// transition from the present state. An empty range keeps the reference set earlier, so two empty
// ranges go back to the last reference calibration.
void RiceWorker::resetCalibration(const ConstFloatRange& bkgCoefs, const ConstFloatRange& gainCoefs)
{
    if (!m_initialised)
        throwRice(QStringLiteral("RiceWorker is not initialized, cannot reset its calibration."));
    const std::size_t n = _nbFibers();
    if ((!bkgCoefs.empty() && std::size_t(bkgCoefs.size()) != n) ||
        (!gainCoefs.empty() && std::size_t(gainCoefs.size()) != n))
        throwRice(QStringLiteral("Calibration reset with %1 bkg coefs and %2 gain coefs for %3 fibers.")
                      .arg(bkgCoefs.size())
                      .arg(gainCoefs.size())
                      .arg(n));

    QV_RICE_LOG(LogLevel::getInfo(), QStringLiteral("Resetting calibration."));
    // The initial coefficients stay fixed between resets. Background factors, virtual frames and a
    // priori offsets are all expressed relative to them, so they must not follow the estimates.
    if (!bkgCoefs.empty())
        m_initBkgCoefs.assign(bkgCoefs.begin(), bkgCoefs.end());
    if (!gainCoefs.empty())
        m_initGainCoefs.assign(gainCoefs.begin(), gainCoefs.end());
    m_curBkgCoefs = m_initBkgCoefs;
    m_curGainCoefs = m_initGainCoefs;

    const auto& edges = m_triangulation.edges;
    const double ch = computeCH(m_curGainCoefs, edges);
    const double gainGradStd = robustGainsGradientDeviation(m_curGainCoefs, edges);
    const double bkgGradStd = robustOffsetGradientDeviation(m_curBkgCoefs, edges);
    QV_RICE_LOG(LogLevel::getInfo(), QStringLiteral("Initial calibration CH=%1, gainGradStd=%2, bkgGradStd=%3")
                                         .arg(riceWorkerFixed(ch, 2), riceWorkerFixed(gainGradStd, 2), riceWorkerFixed(bkgGradStd, 2)));

    if (_dumping()) {
        const boost::filesystem::path& session = m_dumpStorage->currentSessionDumpPath();
        writeVector(session / "init_gaincoefs.dat", m_initGainCoefs);
        writeVector(session / "init_bkgcoefs.dat", m_initBkgCoefs);
    }

    mTransitToNextState(false);
}

// Converts raw values to signal with the black level and gain factor removed, then lets the
// arbiter decide. While unactive, frames are ignored before their size is even checked, because no
// config or arbiter exists then.
RiceInterface::State RiceWorker::processFrame(const ConstFloatRange& vectoData, float gainFactor, float blackLevel)
{
    if (m_currentState == WorkerState::Unactive)
        return NeedsMoreFrames;
    const std::size_t n = _nbFibers();
    if (std::size_t(vectoData.size()) != n)
        throwRice(
            QStringLiteral("Frame of %1 values given to an estimator of %2 fibers.").arg(vectoData.size()).arg(n));

    const double black = double(blackLevel);
    // Brings the saturation threshold down to the scale of the vectorised values, scaling only the
    // part above black. With black 100, threshold 4100 and factor 2, the limit is 100 + 4000 / 2 =
    // 2100.
    const float limit =
        float(black + (m_currentConfig->saturationThreshold - black) / m_currentConfig->vecValueToRawMaxFactor);
    m_frame.resize(n);
    const float* const v = vectoData.begin();
    // With black 100 and gain factor 4, a value of 500 becomes 100. Values between 0 and black are
    // kept as negative signal; negative or saturated values become NaN, and so does a NaN input,
    // which fails both comparisons.
    for (std::size_t i = 0; i < n; ++i)
        m_frame[i] = (v[i] >= 0.f && v[i] < limit) ? (v[i] - blackLevel) / gainFactor : fnan;

    State result = NeedsMoreFrames;
    QString resultName = QStringLiteral("NeedsMoreFrames");
    // The verdict is also stored in m_bkgEstimationOnly, which picks the path of the next
    // estimateCalibration(). A NeedsMoreFrames verdict leaves the flag as it was.
    switch (m_estimationLaunchArbiter->processFrame(m_frame, double(gainFactor))) {
    case EstimationLaunchArbiter::BkgUpdatePossible:
        m_bkgEstimationOnly = true;
        result = FastBkgEstimationPossible;
        resultName = QStringLiteral("BkgOnlyEstimationPossible");
        break;
    case EstimationLaunchArbiter::EstimationPossible:
        m_bkgEstimationOnly = false;
        result = EstimationPossible;
        resultName = QStringLiteral("EstimationPossible");
        break;
    case EstimationLaunchArbiter::NeedsMoreFrames: break;
    }
    QV_RICE_LOG(LogLevel::getTrace(), QStringLiteral("Processing frame, gainFactor=%1, blackLevel=%2, result=%3")
                                          .arg(general(double(gainFactor)), general(double(blackLevel)), resultName));
    return result;
}

// Ignored while unactive, since there is no running sequence to interrupt.
void RiceWorker::notifyProbeMotion()
{
    QV_RICE_LOG(LogLevel::getInfo(), QStringLiteral("Probe motion notified."));
    if (m_currentState != WorkerState::Unactive)
        mTransitToNextState(true);
}

// Picks the next state, then points m_currentConfig at its settings and renews or retunes the
// arbiter. With the second shot disabled and the other two enabled, successive calls go from
// Unactive to FirstShot, then Continuous, and stay there.
void RiceWorker::mTransitToNextState(bool probeMotion)
{
    const WorkerState curState = m_currentState;
    WorkerState next = WorkerState::Unactive;
    // When the probe motion state is disabled, a motion notice takes the ordinary transition of
    // the other branch.
    if (probeMotion && m_config.probeMotionConfig.enabled) {
        next = WorkerState::ProbeMotion;
    } else {
        // Each state falls through to the successor of a disabled one.
        switch (int(curState)) {
        case WorkerState::Unactive:
            if (m_config.firstShotConfig.enabled) {
                next = WorkerState::FirstShot;
                break;
            }
            [[fallthrough]];
        case WorkerState::FirstShot:
            if (m_config.secondShotConfig.enabled) {
                next = WorkerState::SecondShot;
                break;
            }
            [[fallthrough]];
        case WorkerState::SecondShot:
        case WorkerState::Continuous:
            // Continuous is its own successor. If it is disabled the sequence ends in Unactive.
            next = m_config.continuousConfig.enabled ? WorkerState::Continuous : WorkerState::Unactive;
            break;
        // Goes back to the state that the motion interrupted, not to that state's successor.
        case WorkerState::ProbeMotion: next = m_previousState; break;
        default: next = WorkerState::Unactive; break;
        }
    }

    // ProbeMotion is not recorded, so repeated notices keep the way back: from Continuous, two
    // notices in a row and then one ordinary transition still return to Continuous.
    if (curState != WorkerState::ProbeMotion)
        m_previousState = curState;
    m_currentState = next;
    QV_RICE_LOG(LogLevel::getInfo(),
                QStringLiteral("Transiting from state %1 to state %2.").arg(curState.toString(), next.toString()));

    // Dropping the arbiter drops its frame history too. resetCalibration() is the way out of this
    // state, and it then finds a null arbiter and builds a new one.
    if (next == WorkerState::Unactive) {
        m_currentConfig = nullptr;
        m_estimationLaunchArbiter.reset();
        return;
    }

    // Null when coming from Unactive. When Continuous follows itself, old and new config are the
    // same object, so either of its two flush flags renews the arbiter on each round.
    RiceWorkerConfig* const oldConfig = m_currentConfig;
    switch (int(next)) {
    case WorkerState::FirstShot: m_currentConfig = &m_config.firstShotConfig; break;
    case WorkerState::SecondShot: m_currentConfig = &m_config.secondShotConfig; break;
    case WorkerState::Continuous: m_currentConfig = &m_config.continuousConfig; break;
    default: m_currentConfig = &m_config.probeMotionConfig; break;
    }

    // The history is flushed by replacing the arbiter, on request of the state being left or of
    // the one being entered. Otherwise the same arbiter goes on with the new state's settings and
    // the latest background.
    if ((oldConfig && oldConfig->flushHistoryOnTransitionToNextState) ||
        m_currentConfig->flushHistoryOnTransitionToThisState || !m_estimationLaunchArbiter) {
        std::unique_ptr<EstimationLaunchArbiter> arbiter(
            m_bkgNoiseStd.empty()
                ? new EstimationLaunchArbiter(m_triangulation, m_curBkgCoefs, m_currentConfig->estimationArbiterConfig)
                : new EstimationLaunchArbiter(m_triangulation, m_curBkgCoefs, m_bkgNoiseStd,
                                              m_currentConfig->estimationArbiterConfig));
        m_estimationLaunchArbiter.swap(arbiter);
    } else {
        m_estimationLaunchArbiter->updateConfig(m_currentConfig->estimationArbiterConfig);
        m_estimationLaunchArbiter->resetBackground(m_curBkgCoefs);
    }
    // A verdict given under the former state must not send the new state's first estimation down
    // the fast path.
    m_bkgEstimationOnly = false;
}

// Runs an estimation and copies the current coefficients out, whatever the mode, so the ranges are
// filled even when the answer is None. Sizes are checked before the try block, so a range that is
// too short throws without causing a transition. Ranges may be longer than needed; the excess is
// left untouched.
RiceInterface::EstimationMode RiceWorker::estimateCalibration(const FloatRange& bkgCoefs, const FloatRange& gainCoefs)
{
    if (std::size_t(bkgCoefs.size()) < m_curBkgCoefs.size() || std::size_t(gainCoefs.size()) < m_curGainCoefs.size())
        throwRice(QStringLiteral("Calibration estimation into ranges of %1 bkg coefs and %2 gain coefs for %3 fibers.")
                      .arg(bkgCoefs.size())
                      .arg(gainCoefs.size())
                      .arg(m_curGainCoefs.size()));

    const timer elapsed;
    try {
        const EstimationMode mode = mEstimateCalibration();
        std::copy(m_curBkgCoefs.begin(), m_curBkgCoefs.end(), bkgCoefs.begin());
        std::copy(m_curGainCoefs.begin(), m_curGainCoefs.end(), gainCoefs.begin());
        QV_RICE_LOG(LogLevel::getInfo(),
                    QStringLiteral("Total calibration estimation time: %1 ms").arg(milliseconds(elapsed)));
        return mode;
    } catch (const BaseException& e) {
        // No config means the worker was unactive and there is nothing to move. Otherwise the
        // config chooses between going on to the next state and staying in this one with the
        // arbiter's counters reset.
        if (m_currentConfig) {
            if (m_currentConfig->transitToNextStateOnFailure)
                mTransitToNextState(false);
            else if (m_estimationLaunchArbiter)
                m_estimationLaunchArbiter->resetCounters();
        }
        QV_RICE_LOG(LogLevel::getInfo(),
                    QStringLiteral("Total calibration estimation time: %1 ms").arg(milliseconds(elapsed)));
        // The error is thrown again as ExRice with its message, origin and code, so callers need
        // to handle one type for these failures. Exceptions not derived from BaseException pass
        // through without the transition above.
        boost::throw_exception(
            ExRice(e.getMessage(), e.getOrigin(), e.getCode(), QString(), LocationInfo::locationUnavailable));
    }
}

// Does the full estimation: regressions first, then gains, then offsets, each kept aside until it
// is accepted, so the old statistics and both solvers see the same starting calibration. An
// exception before the installation step leaves the current coefficients unchanged.
RiceInterface::EstimationMode RiceWorker::mEstimateCalibration()
{
    if (m_currentState == WorkerState::Unactive)
        throwRice(QStringLiteral("RiceWorker is unactive, cannot estimate calibration."));
    // Both conditions are needed: with estimateBkgFast off, a background-only verdict leads to the
    // full estimation. The fast path returns before the transition at the end, so the state stays
    // the same.
    if (m_currentConfig->estimateBkgFast && m_bkgEstimationOnly)
        return mEstimateBackgroundOnly();

    // Not const, because the dump folder is written into the solver settings further down.
    RiceWorkerConfig& config = *m_currentConfig;
    const auto& edges = m_triangulation.edges;
    const auto& markers = m_triangulation.boundaryPointsMarkers;
    const std::size_t n = _nbFibers();

    // Frame selection and the dump folder of this estimation.
    m_estimationLaunchArbiter->selectFrames();
    // Refers into the arbiter, so it must not be used after the closing transition, which may
    // replace or drop the arbiter. Discarded frames are counted now because the regression step
    // may turn some of them into virtual background frames.
    const auto& history = m_estimationLaunchArbiter->dataHistory();
    const auto tags = history.attributeHistory();
    const long nDiscardedFrames = long(std::count(boost::begin(tags), boost::end(tags), DiscardedFrame));
    QV_RICE_LOG(LogLevel::getInfo(),
                QStringLiteral("Starting calibration estimation with %1 frames (%2 of which discarded).")
                    .arg(history.historySize())
                    .arg(nDiscardedFrames));
    boost::filesystem::path dumpPath;
    if (_dumping())
        dumpPath = m_dumpStorage->newStateDumpPath(m_currentState.toString());

    // Regressions, and the statistics of the data and of the current calibration.
    timer phase;
    bool bkgEstimationPossible = false;
    // Fills m_regressions, which the statistics and both solvers read, so it has to run before
    // them.
    const double regBkgFactor = mEstimateRegressions(bkgEstimationPossible);

    std::vector<double> gofs;
    gofs.reserve(m_regressions.size());
    for (const RegressionResult& r : m_regressions)
        gofs.push_back(r.goodnessOfFit);
    const double probabilities[4] = {0.1, 0.25, 0.5, 0.75};
    double q[4];
    quantiles(gofs, probabilities, q);
    // The fourth value fills "%5", the lowest placeholder left after %3.
    QV_RICE_LOG(LogLevel::getInfo(),
                QStringLiteral("Regression gof stats: q(0.1)=%1, q(0.25)=%2, q(0.5)=%3, q(0.75)=%5")
                    .arg(riceWorkerFixed(q[0], 2), riceWorkerFixed(q[1], 2), riceWorkerFixed(q[2], 2), riceWorkerFixed(q[3], 2)));

    std::vector<double> reliableSlopes, reliableOffsets;
    // The comparison is strict, so a fit of exactly 0.6 is left out, and so is a NaN fit.
    for (const RegressionResult& r : m_regressions)
        if (r.goodnessOfFit > dataStatsGoodnessOfFit) {
            reliableSlopes.push_back(r.slope());
            reliableOffsets.push_back(r.c);
        }
    const double dataCH = computeCH(reliableSlopes);
    const double dataGainGradStd = robustGainsGradientDeviation(reliableSlopes);
    const double dataBkgGradStd = robustOffsetGradientDeviation(reliableOffsets);

    const double calibCH = computeCH(m_curGainCoefs, edges);
    const double calibGainGradStd = robustGainsGradientDeviation(m_curGainCoefs, edges);
    const double calibBkgGradStd = robustOffsetGradientDeviation(m_curBkgCoefs, edges);
    const double curCQ = computeCQ(m_curGainCoefs, edges, m_regressions);
    // The two residual deviations are the baseline for what follows: they decide whether solving
    // is worthwhile, and the gain one is also a limit that new gains may not exceed.
    const double curResGainGradStd = robustGainsGradientDeviation(m_curGainCoefs, edges, m_regressions);
    const double curResBkgGradStd = robustOffsetGradientDeviation(m_curBkgCoefs, edges, m_regressions);

    QV_RICE_LOG(LogLevel::getInfo(), QStringLiteral("Regression estimation time: %1 ms.").arg(milliseconds(phase)));
    phase.restart();

    // Dumps of the regressions and of the history (with its virtual background frames).
    if (_dumping()) {
        _dumpInBackground(dumpPath / "regressions.dat", false);
        _dumpInBackground(dumpPath / "data_history.dat", true);
        // Has to be set before the solvers are constructed from these settings.
        config.gainSolverConfig.dumpPath = dumpPath;
        config.offsetSolverConfig.dumpPath = dumpPath;
    }

    // Gains, unless the current ones reproduce the regressions well enough.
    std::optional<std::vector<float>> newGains;
    if (config.estimateGains) {
        // A deviation of 0.03 under a threshold of 0.05 skips the solver. NaN also counts as good
        // enough, as it gives no measure that new gains could be compared with.
        if (curResGainGradStd <= config.gainGradientStdThreshold || std::isnan(curResGainGradStd)) {
            QV_RICE_LOG(LogLevel::getInfo(),
                        QStringLiteral("Old gains seem good enough, do not proceed with new estimation"));
        } else {
            QV_RICE_LOG(LogLevel::getInfo(), QStringLiteral("Proceeding with gain coefs estimation"));
            std::vector<float> gains(m_curBkgCoefs.size(), 0.f);
            std::vector<double> initialGains(n);
            // The solver works on reciprocals of the coefficients: a coefficient of 1.25 starts it
            // at 0.8. mUpdateGainCoefs() makes the way back by dividing by the solved value.
            for (std::size_t i = 0; i < n; ++i)
                initialGains[i] = 1.0 / double(m_curGainCoefs[i]);
            const GainSolver solver(config.gainSolverConfig);
            solver.estimateGains(edges, markers, m_regressions, initialGains, gains);
            if (_dumping())
                writeVector(dumpPath / "estimated_gains.dat", gains);
            // Converts in place, so from here on the vector holds coefficients and can be compared
            // with the current ones.
            mUpdateGainCoefs(gains, gains);
            const double r = robustGainsGradientDeviation(gains, edges, m_regressions);
            // New gains have to pass both tests. With a current deviation of 0.20 and an
            // acceptability threshold of 0.15, a new value of 0.18 is an improvement but is still
            // discarded.
            if (r > curResGainGradStd || r > config.gainGradientStdAcceptabilityThreshold)
                QV_RICE_LOG(LogLevel::getInfo(),
                            QStringLiteral("Residualvoid gain gradient improvement is too low (new:%1 vs cur:%2), "
                                           "discarding this gain estimation.")
                                .arg(riceWorkerFixed(r, 3), riceWorkerFixed(curResGainGradStd, 3)));
            else
                newGains = std::move(gains);
        }
    }

    // Background, when the history allows it and the current one is not good enough.
    std::optional<std::vector<float>> newOffsets;
    if (config.estimateBkg && bkgEstimationPossible) {
        if (curResBkgGradStd <= config.bkgGradientStdThreshold || std::isnan(curResBkgGradStd)) {
            QV_RICE_LOG(LogLevel::getInfo(),
                        QStringLiteral("Old bkg seems good enough, do not proceed with new estimation"));
        } else {
            QV_RICE_LOG(LogLevel::getInfo(), QStringLiteral("Proceeding with bkg coefs estimation"));
            // Geometric mean of the regression's factor and the current one.
            const float k = float(std::sqrt(regBkgFactor * m_bkgFactor));
            // For instance a regression factor of 0.64 and a current factor of 1.0 give k = 0.8,
            // halfway on a logarithmic scale.
            if (!std::isfinite(k)) {
                // No well-fitted edge gave a factor: offsets solved around it would be NaN.
                QV_RICE_LOG(
                    LogLevel::getInfo(),
                    QStringLiteral("Bkg factor %1 is not finite, bkg estimation impossible.").arg(general(double(k))));
            } else {
                std::vector<float> offsets(m_curBkgCoefs.size(), 0.f);
                std::vector<float> aprioriOffsets(n);
                // The factor is relative to the initial background, so that is what gets scaled:
                // with k = 0.8 an initial value of 50 gives a prior of 40. Scaling the current
                // background would apply earlier reductions twice.
                for (std::size_t i = 0; i < n; ++i)
                    aprioriOffsets[i] = m_initBkgCoefs[i] * k;
                const OffsetSolver solver(config.offsetSolverConfig);
                solver.estimateOffsets(edges, markers, m_regressions, aprioriOffsets, offsets);
                if (_dumping())
                    writeVector(dumpPath / "estimated_offsets.dat", offsets);
                // These are still raw solver results, possibly with NaN for unsolved fibres. They
                // are completed by mUpdateBkgCoefs() at installation.
                newOffsets = std::move(offsets);
            }
        }
    }

    // Installation of what was accepted.
    if (newGains) {
        // After the swap newGains holds the old coefficients. It is kept because its being set
        // decides the returned mode.
        m_curGainCoefs.swap(*newGains);
        if (_dumping())
            writeVector(dumpPath / "updated_gaincoefs.dat", m_curGainCoefs);
    }
    if (newOffsets) {
        // Works on a copy, so the current background survives if the resulting factor has to be
        // refused.
        std::vector<float> updatedBkg(m_curBkgCoefs);
        mUpdateBkgCoefs(*newOffsets, updatedBkg);
        std::vector<float> ratios(n);
        // The overall factor is the median ratio to the initial background: 40, 45 and 30 over 50
        // give 0.8, 0.9 and 0.6, hence 0.8. A median keeps a few odd fibres from moving it.
        for (std::size_t i = 0; i < n; ++i)
            ratios[i] = updatedBkg[i] / m_initBkgCoefs[i];
        const float factor = quantile_inplace(ratios, 0.5);
        if (!std::isfinite(factor)) {
            QV_RICE_LOG(LogLevel::getInfo(), QStringLiteral("New bkg factor %1 is not finite, keeping the current bkg.")
                                                 .arg(general(double(factor))));
            // Also changes the answer to the caller, who then gets GainOnly or None instead of a
            // mode that includes the background.
            newOffsets.reset();
        } else {
            m_curBkgCoefs.swap(updatedBkg);
            m_bkgFactor = double(factor);
            QV_RICE_LOG(LogLevel::getInfo(),
                        QStringLiteral("New bkg factor after bkg estimation: %1").arg(general(m_bkgFactor)));
            if (_dumping())
                writeVector(dumpPath / "updated_bkgcoefs.dat", m_curBkgCoefs);
        }
    }

    // Statistics of the result.
    if (workerLogger->isInfoEnabled()) {
        // Measured against the same regressions as the old figures, so a difference between the
        // two log lines comes from the coefficients alone. The values serve the log only, hence
        // the level test around them.
        const double newCalibCH = computeCH(m_curGainCoefs, edges);
        const double newCalibGainGradStd = robustGainsGradientDeviation(m_curGainCoefs, edges);
        const double newCalibBkgGradStd = robustOffsetGradientDeviation(m_curBkgCoefs, edges);
        const double newCQ = computeCQ(m_curGainCoefs, edges, m_regressions);
        const double newResGainGradStd = robustGainsGradientDeviation(m_curGainCoefs, edges, m_regressions);
        const double newResBkgGradStd = robustOffsetGradientDeviation(m_curBkgCoefs, edges, m_regressions);
        QV_RICE_LOG(LogLevel::getInfo(),
                    QStringLiteral("Data stats:            CH=%1, gainGradStd=%2, bkgGradStd=%3")
                        .arg(riceWorkerFixed(dataCH, 2), riceWorkerFixed(dataGainGradStd, 3), riceWorkerFixed(dataBkgGradStd, 3)));
        QV_RICE_LOG(LogLevel::getInfo(),
                    QStringLiteral("Old calibration stats: CH=%1, gainGradStd=%2, bkgGradStd=%3, CQ=%4, "
                                   "residualGainGradStd=%5, residualBkgGradStd=%6")
                        .arg(riceWorkerFixed(calibCH, 2), riceWorkerFixed(calibGainGradStd, 3), riceWorkerFixed(calibBkgGradStd, 3), riceWorkerFixed(curCQ, 2),
                             riceWorkerFixed(curResGainGradStd, 3), riceWorkerFixed(curResBkgGradStd, 3)));
        QV_RICE_LOG(LogLevel::getInfo(),
                    QStringLiteral("New calibration stats: CH=%1, gainGradStd=%2, bkgGradStd=%3, CQ=%4, "
                                   "residualGainGradStd=%5, residualBkgGradStd=%6")
                        .arg(riceWorkerFixed(newCalibCH, 2), riceWorkerFixed(newCalibGainGradStd, 3), riceWorkerFixed(newCalibBkgGradStd, 3),
                             riceWorkerFixed(newCQ, 2), riceWorkerFixed(newResGainGradStd, 3), riceWorkerFixed(newResBkgGradStd, 3)));
    }
    QV_RICE_LOG(LogLevel::getInfo(), QStringLiteral("Solve time: %1 ms.").arg(milliseconds(phase)));

    // Every full estimation moves the worker on, whatever it found.
    mTransitToNextState(false);
    if (newGains)
        return newOffsets ? GainAndBkg : GainOnly;
    return newOffsets ? BkgOnly : None;
}

// Lowers the background by one common factor without touching the gains or the state. A refused
// candidate leaves the coefficients and m_bkgFactor as they were.
RiceInterface::EstimationMode RiceWorker::mEstimateBackgroundOnly()
{
    std::vector<float> bkgCoefs;
    const double f = mEstimateBackground(bkgCoefs);
    // mEstimateBackground() signals a refusal with -1, and bkgCoefs is then left empty.
    const bool accepted = f > 0.0 && std::isfinite(f);
    if (accepted) {
        m_bkgFactor = f;
        // The target is the very vector that the update reads as current background. This works
        // because mUpdateBkgCoefs() finishes its ratios before writing and reads entry i before
        // replacing it.
        mUpdateBkgCoefs(bkgCoefs, m_curBkgCoefs);
        QV_RICE_LOG(LogLevel::getInfo(),
                    QStringLiteral("Fast bkg estimation success, new bkg factor: %1").arg(general(m_bkgFactor)));
        if (_dumping()) {
            const boost::filesystem::path dumpPath = m_dumpStorage->newStateDumpPath(QStringLiteral("FastBkgOnly"));
            writeVector(dumpPath / "updated_bkgcoefs.dat", m_curBkgCoefs);
            _dumpInBackground(dumpPath / "data_history.dat", true);
        }
    }
    // Done after a refusal as well, so the arbiter is given the background in force in both cases.
    m_estimationLaunchArbiter->resetBackground(m_curBkgCoefs);
    QV_RICE_LOG(LogLevel::getInfo(), QStringLiteral("Bkg estimation only finished."));
    // The verdict is used up; the fast path is taken again only after the arbiter asks for it
    // anew.
    m_bkgEstimationOnly = false;
    return accepted ? FastBkgOnly : None;
}

// Fits one line per edge into m_regressions and returns the background factor relative to the
// initial coefficients. Where too few background frames were seen, synthetic ones are put into the
// history, and fit and factor are then refined in turn. The caller therefore gets back a modified
// history.
double RiceWorker::mEstimateRegressions(bool& bkgEstimationPossible)
{
    const RiceWorkerConfig& config = *m_currentConfig;
    const auto& edges = m_triangulation.edges;
    // Entry e belongs to edges[e]. The factor computation below depends on this pairing, so the
    // edge list must not be reordered between a fit and its use.
    m_regressions.resize(edges.size());

    const NeighborFibersSignalRegression regression(config.regressionConfig);
    const double gofThresh = config.gainSolverConfig.keepGofThreshold;
    EstimationLaunchArbiter::DataHistory& history = m_estimationLaunchArbiter->dataHistory();
    // Read before virtual frames are appended, so the mean and the counts below do not include the
    // ones added by this call.
    const unsigned long size = history.historySize();
    const unsigned long width = history.vectorizedDataSize();

    // Mean signal: NaN values are left out of the sums, not of the counts.
    double historyMean = 0.0;
    for (unsigned long k = 0; k < size; ++k) {
        double sum = 0.0;
        for (float v : history.vectorData(k))
            if (!isNan(v))
                sum += double(v);
        // With a width of 3, the values 10, NaN and 20 therefore average 10, not 15.
        historyMean += sum / double(width);
    }
    historyMean /= double(size);

    double bkgMean = 0.0;
    for (float b : m_curBkgCoefs)
        bkgMean += double(b);
    bkgMean /= double(m_curBkgCoefs.size());
    // A strong signal lowers the ratio, as the background then matters less: background 20, signal
    // 100 and noise 2 give 400 / 200 = 2, while a signal of 400 gives 0.5.
    const double bkgToNoiseRatio = bkgMean * bkgMean / (historyMean * m_bkgNoiseStd0);

    long nBkgFrames = 0, nDiscardedFrames = 0;
    for (unsigned long k = 0; k < size; ++k) {
        nBkgFrames += history.attribute(k) == BkgFrame ? 1 : 0;
        nDiscardedFrames += history.attribute(k) == DiscardedFrame ? 1 : 0;
    }
    // Discarded frames do not count towards the total from which the wanted share of background
    // frames is taken.
    const long nValidFrames = long(size) - nDiscardedFrames;
    // Halves round up for the counts used here: 50 valid frames and a fraction of 0.25 give 12.5,
    // hence 13.
    const auto roundedCount = [](double x) { return long(std::floor(x + 0.5)); };
    const long nWantedBkgFrames = roundedCount(double(nValidFrames) * config.minBkgFramesFraction);

    // A NaN ratio compares false and makes the background estimation impossible.
    bkgEstimationPossible = bkgToNoiseRatio > config.minBkgToNoiseRatio && nBkgFrames >= nWantedBkgFrames;
    QV_RICE_LOG(
        LogLevel::getInfo(),
        QStringLiteral("Bkg to noise ratio: %1 (history mean: %2, bkg mean: %3),n bkg frames: %4 (wanted: %5)-> "
                       "bkg estimation %6.")
            .arg(general(bkgToNoiseRatio), general(historyMean), general(bkgMean), QString::number(nBkgFrames),
                 QString::number(nWantedBkgFrames),
                 bkgEstimationPossible ? QStringLiteral("possible") : QStringLiteral("impossible")));

    // The cap on synthetic frames has its own fraction when the background cannot be estimated
    // from this history.
    const long maxVirtualBkgFrames = roundedCount(
        double(nValidFrames) * (bkgEstimationPossible ? config.maxVirtualBkgFramesFraction
                                                      : config.maxVirtualBkgFramesFractionWithHighSignals));
    std::uint32_t nBkgEvalIter = config.nBkgEstimationIterations;
    // Only the shortfall is made up, and only to the cap: with 13 wanted, 4 present and a cap of
    // 5, the shortfall of 9 is cut to 5. With 13 or more present the result is 0.
    const long nVirtualBkgFrames =
        nBkgFrames > nWantedBkgFrames ? 0 : std::max(0l, std::min(nWantedBkgFrames - nBkgFrames, maxVirtualBkgFrames));

    // Positions of the virtual background frames: appended while there is room, otherwise
    // discarded frames first, then the oldest others.
    std::vector<unsigned long> virtualBkgFramesIndices;
    if (nVirtualBkgFrames <= long(history.maximumHistoryDepth()) - long(history.historySize())) {
        for (long k = 0; k < nVirtualBkgFrames; ++k) {
            // Values and tag are placeholders that reserve the slot; fillVirtualFrames()
            // overwrites both before the first fit.
            history.push_back(m_initBkgCoefs, DiscardedFrame);
            virtualBkgFramesIndices.push_back(history.historySize() - 1);
        }
    } else {
        // Two passes give the order of sacrifice. If 3 slots are needed and only frames 2 and 5
        // are discarded, the choice is 2, 5 and then 0. Measured values in the chosen slots are
        // lost, which is why discarded frames go first.
        const unsigned long stored = history.historySize();
        for (unsigned long k = 0; k < stored && long(virtualBkgFramesIndices.size()) < nVirtualBkgFrames; ++k)
            if (history.attribute(k) == DiscardedFrame)
                virtualBkgFramesIndices.push_back(k);
        for (unsigned long k = 0; k < stored && long(virtualBkgFramesIndices.size()) < nVirtualBkgFrames; ++k)
            if (history.attribute(k) != DiscardedFrame)
                virtualBkgFramesIndices.push_back(k);
    }

    // Scales from the initial background each time, not from what the slot holds, so repeated
    // calls do not compound: an initial value of 50 gives 40 at 0.8 and then 35 at 0.7.
    const auto fillVirtualFrames = [&](double factor) {
        for (unsigned long k : virtualBkgFramesIndices) {
            const auto values = history.vectorData(k);
            const std::size_t count = std::min<std::size_t>(std::size_t(values.size()), m_initBkgCoefs.size());
            for (std::size_t i = 0; i < count; ++i)
                values[i] = float(double(m_initBkgCoefs[i]) * factor);
            history.attribute(k) = VirtualBkgFrame;
        }
    };

    // Repeating the fit pays off only if the virtual frames change between passes and the
    // background can be estimated. Without virtual frames, each pass would see the same data.
    if (virtualBkgFramesIndices.empty() || !bkgEstimationPossible)
        nBkgEvalIter = 1;
    double factor = m_bkgFactor;
    fillVirtualFrames(factor);
    QV_RICE_LOG(LogLevel::getTrace(), QStringLiteral("Bkg factor at iteration -1: %1").arg(general(factor)));

    std::vector<double> edgeFactors;
    edgeFactors.reserve(edges.size());
    // Stays empty when measured noise levels exist, so the reference below picks one of the two
    // vectors without a copy. It must live as long as that reference.
    const std::vector<float> defaultNoise(m_bkgNoiseStd.empty() ? m_curBkgCoefs.size() : 0,
                                          float(m_currentConfig->estimationArbiterConfig.defaultStdNoise0));
    const std::vector<float>& noiseStd = m_bkgNoiseStd.empty() ? defaultNoise : m_bkgNoiseStd;
    for (std::uint32_t iter = 0; iter < nBkgEvalIter; ++iter) {
        // Overwrites the previous pass, so m_regressions holds the results of the last fit made.
        regression.estimate(history, noiseStd, edges, m_regressions);
        // The factor that puts each well-fitted line through the two initial backgrounds.
        edgeFactors.clear();
        for (std::size_t e = 0; e < edges.size(); ++e) {
            const RegressionResult& r = m_regressions[e];
            // The line a*x + b*y + c = 0 should pass through f times the two initial backgrounds,
            // which gives f = -c / (a*x0 + b*y0). With a = 1, b = -0.5, c = -24 and backgrounds 50
            // and 40, f = 24 / 30 = 0.8.
            if (r.goodnessOfFit > gofThresh)
                edgeFactors.push_back(-r.c / (r.a * double(m_initBkgCoefs[edges[e].first]) +
                                              r.b * double(m_initBkgCoefs[edges[e].second])));
        }
        factor = quantile_inplace(edgeFactors, 0.5);
        // The factor may not rise above the current one: against a current 0.8, a median of 0.85
        // ends the loop and returns 0.8, while 0.7 is accepted and used for the next pass.
        if (factor > m_bkgFactor) {
            factor = m_bkgFactor;
            break;
        }
        QV_RICE_LOG(LogLevel::getTrace(),
                    QStringLiteral("Bkg factor at iteration %1: %2").arg(iter).arg(general(factor)));
        // Also runs after the last pass. When the loop ends without the break, the history thus
        // matches the returned factor, while m_regressions comes from the fit made just before
        // this refill.
        fillVirtualFrames(factor);
    }
    QV_RICE_LOG(LogLevel::getDebug(), QStringLiteral("Bkg factor after regression iteration: %1").arg(general(factor)));
    return factor;
}

// Returns the accepted factor relative to the initial background, or -1 when there is no candidate
// or its decrease is too small. bkgCoefs is written only on success.
double RiceWorker::mEstimateBackground(std::vector<float>& bkgCoefs)
{
    const std::optional<double> bkgFactor = m_estimationLaunchArbiter->estimateBkgReductionFactor(m_initBkgCoefs);
    double bkgMean = 0.0;
    for (float b : m_initBkgCoefs)
        bkgMean += double(b);
    bkgMean /= double(m_initBkgCoefs.size());
    if (!bkgFactor)
        return -1.0;

    const double relBkgFactor = *bkgFactor / m_bkgFactor;
    // The implied decrease of the background, in units of the noise level.
    const double decrease = (1.0 - relBkgFactor) * bkgMean / m_bkgNoiseStd0;
    QV_RICE_LOG(
        LogLevel::getInfo(),
        QStringLiteral("Fast background estimation candidate, bkg factor=%1,  decrease relative to noise level=%2")
            .arg(general(*bkgFactor), general(decrease)));
    // Written as a negation so that a NaN decrease is refused too; the plain opposite comparison
    // would let it through.
    if (!(decrease > m_currentConfig->bkgDecreaseOnNoiseThreshold))
        return -1.0;
    bkgCoefs.resize(m_initBkgCoefs.size());
    for (std::size_t i = 0; i < m_initBkgCoefs.size(); ++i)
        bkgCoefs[i] = float(double(m_initBkgCoefs[i]) * *bkgFactor);
    return *bkgFactor;
}

// Turns solved gains into coefficients by taking reciprocals, rescaled so that the median solved
// gain maps to the current median coefficient. The solved values leave the overall scale open to
// this choice, so the calibration does not drift in level from one estimation to the next.
void RiceWorker::mUpdateGainCoefs(const std::vector<float>& newGains, std::vector<float>& updatedGains) const
{
    const RiceWorkerConfig& config = *m_currentConfig;
    const float targetMedian = quantile(m_curGainCoefs, 0.5);
    std::vector<float> solved;
    solved.reserve(newGains.size());
    // Unsolved fibres must not take part in the median that sets the scale.
    for (float v : newGains)
        if (!isNan(v))
            solved.push_back(v);
    const float q = quantile_inplace(solved, 0.5);
    // With a current median of 1.2 and solved gains 0.5, 1 and 2, q is 1 and k is 1.2, so the
    // candidates are 2.4, 1.2 and 0.6. Bounds of 0.6 and 1.5 mean limits of 0.72 and 1.8, and the
    // results are 1.8, 1.2 and 0.72.
    const float k = q * targetMedian;
    const float gainMin = targetMedian * float(config.gainSolverConfig.gainLowerBound);
    const float gainMax = targetMedian * float(config.gainSolverConfig.gainUpperBound);

    // In place is allowed: entry i is read before it is written.
    const bool keepOld =
        int(config.nonEstimableFibersPolicy) == RiceWorkerConfig::NonEstimableFibersPolicy::KeepOldValue;
    for (std::size_t i = 0; i < newGains.size(); ++i) {
        const float v = newGains[i];
        if (isNan(v)) {
            updatedGains[i] = keepOld ? m_curGainCoefs[i] : fnan;
            continue;
        }
        // For a positive k, a solved gain of 0 gives infinity, which the upper limit below brings
        // back to gainMax.
        const float candidate = k / v;
        if (gainMin > candidate)
            updatedGains[i] = gainMin;
        else if (candidate > gainMax)
            updatedGains[i] = gainMax;
        else
            updatedGains[i] = candidate;
    }
    // Has to follow the loop, so that the gaps are filled from finished coefficients and not from
    // raw solved gains.
    if (!keepOld)
        replaceNanWithNearestNonNanValue(updatedGains, m_triangulation.edges);
}

// Completes solved offsets into a full background. Except under KeepOldValue, gaps are filled from
// neighbouring fibres and updatedBkg is simply assigned; under KeepOldValue it must already have
// one entry per offset.
void RiceWorker::mUpdateBkgCoefs(const std::vector<float>& newOffsets, std::vector<float>& updatedBkg) const
{
    if (int(m_currentConfig->nonEstimableFibersPolicy) != RiceWorkerConfig::NonEstimableFibersPolicy::KeepOldValue) {
        updatedBkg = newOffsets;
        replaceNanWithNearestNonNanValue(updatedBkg, m_triangulation.edges);
        return;
    }
    // Unsolved fibres keep their background, scaled by the typical change of the others.
    std::vector<float> ratios;
    ratios.reserve(newOffsets.size());
    // With current values 50, 40 and 60 and offsets 45, NaN and 54, both ratios are 0.9, so the
    // unsolved fibre gets 40 * 0.9 = 36.
    for (std::size_t i = 0; i < newOffsets.size(); ++i)
        if (!isNan(newOffsets[i]))
            ratios.push_back(newOffsets[i] / m_curBkgCoefs[i]);
    // Must be known before the first write below, since updatedBkg may be m_curBkgCoefs itself.
    const float bkgFactor = quantile_inplace(ratios, 0.5);
    for (std::size_t i = 0; i < newOffsets.size(); ++i)
        updatedBkg[i] = isNan(newOffsets[i]) ? m_curBkgCoefs[i] * bkgFactor : newOffsets[i];
}

// Writes nothing while there is no arbiter, as in the unactive state. The qv:: prefix is required
// because the member hides the free function of the same name.
void RiceWorker::dumpDataHistory(const boost::filesystem::path& filename) const
{
    if (m_estimationLaunchArbiter)
        qv::dumpDataHistory(m_estimationLaunchArbiter->dataHistory(), filename);
}

void RiceWorker::dumpTriangulation(const boost::filesystem::path& pointsFilename,
                                   const boost::filesystem::path& edgesFilename) const
{
    qv::dumpTriangulation(m_triangulation, pointsFilename, edgesFilename);
}

void RiceWorker::dumpRegressions(const boost::filesystem::path& filename) const
{
    qv::dumpRegressions(m_regressions, filename);
}

bool RiceWorker::_dumping() const
{
    // An inactive storage (no dump root) hands out empty paths: nothing is written then.
    return m_dumpStorage && !m_dumpStorage->currentSessionDumpPath().empty();
}

// Writes a snapshot on another thread, so the estimation can go on changing the regressions or the
// history meanwhile. The copy is made here, on the calling thread, and costs the memory of a whole
// history until the dump ends.
void RiceWorker::_dumpInBackground(const boost::filesystem::path& filename, bool history)
{
    // Pruning on each new dump keeps the list from growing over a long session.
    _forgetFinishedDumps();
    if (history) {
        auto copy = std::make_shared<EstimationLaunchArbiter::DataHistory>(m_estimationLaunchArbiter->dataHistory());
        // std::launch::async is needed: a deferred task would not start until waited for, and the
        // zero-second poll in _forgetFinishedDumps() would never report it ready.
        m_pendingDumps.push_back(
            std::async(std::launch::async, [copy, filename] { qv::dumpDataHistory(*copy, filename); }));
    } else {
        auto copy = std::make_shared<std::vector<RegressionResult>>(m_regressions);
        m_pendingDumps.push_back(
            std::async(std::launch::async, [copy, filename] { qv::dumpRegressions(*copy, filename); }));
    }
}

void RiceWorker::_forgetFinishedDumps()
{
    m_pendingDumps.erase(std::remove_if(m_pendingDumps.begin(), m_pendingDumps.end(),
                                        [](const std::future<void>& f) {
                                            // A wait of zero seconds only polls, so running dumps
                                            // are kept without blocking. The futures must be
                                            // valid, which holds as they come straight from
                                            // std::async. An exception stored by a finished dump
                                            // is dropped along with its future.
                                            return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
                                        }),
                         m_pendingDumps.end());
}

} // namespace qv

#undef QV_RICE_LOG
