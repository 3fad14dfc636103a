/*
 * Drives a complete RiceWorker and checks what can be observed from outside: return values, state,
 * exceptions, log records and dump files. Most tests use GridWorker, which bundles a worker with
 * its inputs and output buffers for sixteen fibres; the last two use synthetic bundles of 150. The
 * order of calls is init once, then frames, then an estimation, and it is the estimation that
 * moves the worker on to its next state. Stored frames are read back through the worker's own
 * history dump. Tests on log messages raise the logger's level first and keep a LogCapture alive
 * during the calls they examine.
 */
#include <libfibregain/exrice.h>
#include <libfibregain/riceworker.h>
#include <libjournal/logcapture.h>

#include <expectthrown.h>
#include <fibrebundleframes.h>
#include <qstringprint.h>
#include <testenv.h>

#include <gtest/gtest.h>

#include <boost/filesystem/fstream.hpp>

#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

typedef qv::RiceWorker::WorkerState WorkerState;
typedef qv::RiceInterface::ConstFloatRange ConstRange;
typedef qv::RiceInterface::FloatRange Range;

const float fnan = std::numeric_limits<float>::quiet_NaN();
const std::size_t nGrid = 16;

// A temporary may be passed, as in processFrame(crange(gridFrame(k)), ...): it lives until the end
// of the full expression, and so through the call.
ConstRange crange(const std::vector<float>& v) { return ConstRange(v.data(), v.data() + v.size()); }
Range range(std::vector<float>& v) { return Range(v.data(), v.data() + v.size()); }

// Sets a logger's level while it lives.
class ScopedLevel
{
public:
    ScopedLevel(const char* name, const qv::LogLevel& level)
        : _logger(qv::Logger::logger(name)), _old(_logger->effectiveLevel())
    {
        _logger->setLevel(level);
    }
    // Puts back the effective level read in the constructor, before setLevel changed it.
    ~ScopedLevel() { _logger->setLevel(_old); }

private:
    // Must stay declared before _old, whose initialiser calls effectiveLevel() through this
    // pointer.
    qv::Logger* _logger;
    qv::LogLevel _old;
};

// Sixteen fibres on a slightly jittered 4 × 4 grid of pitch 10.
std::vector<float> gridCentres()
{
    std::vector<float> xy;
    // The remainder gives the column and the integer division the row. Fibre 6 has column 2 and
    // row 1, and with the jitter lies at about (19.92, 10.29).
    for (std::size_t k = 0; k < nGrid; ++k) {
        xy.push_back(float(10.0 * double(k % 4) + 0.3 * std::sin(double(k))));
        xy.push_back(float(10.0 * double(k / 4) + 0.3 * std::cos(double(k))));
    }
    return xy;
}

// A frame of the grid that changes from frame to frame, 100 to 300 above a background of 100.
std::vector<float> gridFrame(int k)
{
    std::vector<float> f(nGrid);
    for (std::size_t v = 0; v < nGrid; ++v)
        f[v] = float(300.0 + 100.0 * std::sin(2.0 * k + 0.3 * double(v)));
    return f;
}

// Sets the four enabled flags and nothing else; thresholds, flush flags and solver settings keep
// the defaults of RiceConfig.
qv::RiceConfig configWith(bool first, bool second, bool continuous, bool probe)
{
    qv::RiceConfig c;
    c.firstShotConfig.enabled = first;
    c.secondShotConfig.enabled = second;
    c.continuousConfig.enabled = continuous;
    c.probeMotionConfig.enabled = probe;
    return c;
}

// The grid worker, initialised with backgrounds of 100, gains of 1 and noise variances of 25.
struct GridWorker
{
    // Leaves init to the test, which can first change the vectors, as the test of wrong lengths
    // does, or check the state before it.
    explicit GridWorker(const qv::RiceConfig& config) : worker(config) {}

    void init() { worker.init(crange(centres), crange(bkg), crange(gains), crange(variance)); }
    // Writes into outBkg and outGains, which start at -1. A test can thus tell an estimation that
    // wrote nothing from one that copied the backgrounds of 100 and gains of 1.
    qv::RiceInterface::EstimationMode estimate() { return worker.estimateCalibration(range(outBkg), range(outGains)); }

    qv::RiceWorker worker;
    std::vector<float> centres = gridCentres();
    std::vector<float> bkg = std::vector<float>(nGrid, 100.f);
    std::vector<float> gains = std::vector<float>(nGrid, 1.f);
    std::vector<float> variance = std::vector<float>(nGrid, 25.f);
    std::vector<float> outBkg = std::vector<float>(nGrid, -1.f);
    std::vector<float> outGains = std::vector<float>(nGrid, -1.f);
};

// The stored frames of the history dump: one row of values per frame, its tag last.
std::vector<std::vector<double>> historyRows(const qv::RiceWorker& worker)
{
    // The folder lives just for this call, since the rows are returned by value. If the file
    // cannot be read, frames stays 0 and the result is empty.
    qv::test::TempDir dir;
    const boost::filesystem::path file(dir.filePath(QStringLiteral("history.dat")).toStdString());
    worker.dumpDataHistory(file);
    boost::filesystem::ifstream is(file);
    // The header gives the number of frames and the width with the tag included, so sixteen fibres
    // make 17 columns.
    std::size_t frames = 0, width = 0;
    is >> frames >> width;
    std::vector<std::vector<double>> rows(frames, std::vector<double>(width));
    for (auto& row : rows)
        for (double& v : row) {
            // Read as text first, because stream extraction into a double does not accept "nan".
            std::string token;
            is >> token;
            v = token == "nan" ? std::nan("") : std::stod(token);
        }
    return rows;
}

// Counts exact matches of the whole message; messages with a varying part, such as a measured
// time, are matched by prefix in the tests themselves.
std::size_t countMessages(const qv::LogCapture& capture, const QString& message)
{
    const auto records = capture.records();
    return std::size_t(
        std::count_if(records.begin(), records.end(), [&](const qv::LogRecord& r) { return r.message == message; }));
}

// An estimation moves the worker to the next enabled state in the order FirstShot, SecondShot,
// Continuous. Continuous follows itself, and where nothing enabled is left the worker becomes
// Unactive. Probe motion, if enabled, interrupts this: the estimation after it returns to the
// state that was interrupted, or to Continuous if that was it.
TEST(RiceWorker, StateMachine)
{
    enum Event
    {
        Init,
        Estimate,
        Probe
    };
    struct Case
    {
        const char* what;
        bool first, second, continuous, probe;
        std::vector<Event> events;
        std::vector<WorkerState::Enum> states; // after each event
    };
    // In "probe motion back to the first shot", the probe event interrupts FirstShot, the next
    // estimation returns to it, and the one after skips the disabled SecondShot and reaches
    // Continuous. With probe motion disabled, the same event moves FirstShot straight to
    // SecondShot.
    const Case cases[] = {
        {"all disabled", false, false, false, false, {Init, Probe}, {WorkerState::Unactive, WorkerState::Unactive}},
        {"continuous only",
         false,
         false,
         true,
         false,
         {Init, Estimate, Probe},
         {WorkerState::Continuous, WorkerState::Continuous, WorkerState::Continuous}},
        {"probe motion from continuous, twice, then back",
         false,
         false,
         true,
         true,
         {Init, Probe, Probe, Estimate},
         {WorkerState::Continuous, WorkerState::ProbeMotion, WorkerState::ProbeMotion, WorkerState::Continuous}},
        {"both shots, then nothing",
         true,
         true,
         false,
         false,
         {Init, Estimate, Estimate},
         {WorkerState::FirstShot, WorkerState::SecondShot, WorkerState::Unactive}},
        {"every state",
         true,
         true,
         true,
         true,
         {Init, Estimate, Estimate, Estimate, Probe, Estimate},
         {WorkerState::FirstShot, WorkerState::SecondShot, WorkerState::Continuous, WorkerState::Continuous,
          WorkerState::ProbeMotion, WorkerState::Continuous}},
        {"probe motion disabled: as an estimation",
         true,
         true,
         false,
         false,
         {Init, Probe},
         {WorkerState::FirstShot, WorkerState::SecondShot}},
        {"probe motion back to the first shot",
         true,
         false,
         true,
         true,
         {Init, Probe, Estimate, Estimate},
         {WorkerState::FirstShot, WorkerState::ProbeMotion, WorkerState::FirstShot, WorkerState::Continuous}},
        {"second shot only",
         false,
         true,
         false,
         false,
         {Init, Estimate},
         {WorkerState::SecondShot, WorkerState::Unactive}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new worker for each case, since a second init on the same one is refused.
        GridWorker w(configWith(c.first, c.second, c.continuous, c.probe));
        EXPECT_EQ(w.worker.currentState(), WorkerState::Unactive);
        for (std::size_t k = 0; k < c.events.size(); ++k) {
            switch (c.events[k]) {
            case Init: w.init(); break;
            // No frame has been handed over, so the estimation changes nothing and returns None,
            // yet the state still advances as listed.
            case Estimate: EXPECT_EQ(w.estimate(), qv::RiceInterface::None); break;
            case Probe: w.worker.notifyProbeMotion(); break;
            }
            EXPECT_EQ(w.worker.currentState(), c.states[k]) << "event " << k;
        }
    }
}

TEST(RiceWorker, TransitionsAreLogged)
{
    // Transitions are logged at info level, so the level is set before the first init.
    const ScopedLevel level("rice.riceworker", qv::LogLevel::getInfo());
    qv::LogCapture capture;
    GridWorker continuous(configWith(false, false, true, false));
    continuous.init();
    EXPECT_EQ(countMessages(capture, QStringLiteral("Transiting from state Unactive to state Continuous.")), 1u);

    GridWorker none(configWith(false, false, false, false));
    none.init();
    // Init logs its transition even when no state is enabled and the worker ends where it began.
    EXPECT_EQ(countMessages(capture, QStringLiteral("Transiting from state Unactive to state Unactive.")), 1u);
    capture.clear();
    none.worker.notifyProbeMotion();
    // Exactly one record: the notification itself is logged, but an Unactive worker makes no
    // transition because of it.
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].message, QStringLiteral("Probe motion notified."));
}

// An Unactive worker reads nothing, and its estimation is refused.
TEST(RiceWorker, UnactiveWorker)
{
    GridWorker w(configWith(false, false, false, false));
    w.init();
    // Three values for sixteen fibres would be refused in an active state; here the call returns
    // normally because the frame is not looked at.
    const std::vector<float> wrongLength(3, 1.f);
    EXPECT_EQ(w.worker.processFrame(crange(wrongLength), 1.f, 0.f), qv::RiceInterface::NeedsMoreFrames);
    qv::test::expectThrown<qv::ExRice>(
        [&] { w.estimate(); },
        {QString(), "RiceWorker is unactive, cannot estimate calibration.", qv::IMPROCESS, "rice.riceworker"});
    // The refusal comes before anything is written to the output.
    EXPECT_EQ(w.outBkg, std::vector<float>(nGrid, -1.f));
}

// Saturation limit: 100 + (1000 - 100) / 1.25 = 820.
TEST(RiceWorker, FrameValuesBecomeNormalisedOrNaN)
{
    qv::RiceConfig config = configWith(true, false, false, false);
    config.firstShotConfig.saturationThreshold = 1000.0;
    config.firstShotConfig.vecValueToRawMaxFactor = 1.25;
    GridWorker w(config);
    w.init();
    // An ordinary frame whose first six values are replaced by the cases below; the other ten do
    // not matter here.
    std::vector<float> frame = gridFrame(0);
    struct Case
    {
        float value;
        double stored;
    };
    // The stored value is (value - 100) / 2, the 2 being the second argument of processFrame: 0
    // gives -50 and 100 gives 0. The saturation limit itself already counts as saturated, so 820
    // becomes NaN where 819.5 does not. At the low end 0 is kept and -1 becomes NaN.
    const Case cases[] = {{819.5f, (819.5 - 100.0) / 2.0},
                          {820.f, std::nan("")},
                          {0.f, -50.0},
                          {-1.f, std::nan("")},
                          {fnan, std::nan("")},
                          {100.f, 0.0}};
    for (std::size_t k = 0; k < std::size(cases); ++k)
        frame[k] = cases[k].value;
    EXPECT_EQ(w.worker.processFrame(crange(frame), 2.f, 100.f), qv::RiceInterface::NeedsMoreFrames);

    const auto rows = historyRows(w.worker);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), nGrid + 1);
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        // NaN never compares equal, so it needs a check of its own.
        if (std::isnan(cases[k].stored)) {
            EXPECT_TRUE(std::isnan(rows[0][k])) << "value " << cases[k].value;
        } else {
            EXPECT_DOUBLE_EQ(rows[0][k], cases[k].stored) << "value " << cases[k].value;
        }
    }
}

TEST(RiceWorker, Refusals)
{
    // Captured by reference in the cases, so both vectors must be declared before them.
    const std::vector<float> short3(3, 1.f), long17(17, 1.f);
    struct Case
    {
        const char* what;
        std::function<void(GridWorker&)> call;
        qv::test::MessageMatch message;
    };
    // Each call gets one argument wrong, and the message must name the length given and the length
    // expected. An empty range is reported as 0 coefficients.
    const Case cases[] = {
        {"second init", [](GridWorker& w) { w.init(); },
         "RiceWorker is already initialized; a new worker is needed to initialize again."},
        {"short frame", [&](GridWorker& w) { w.worker.processFrame(crange(short3), 1.f, 0.f); },
         "Frame of 3 values given to an estimator of 16 fibers."},
        {"long frame", [&](GridWorker& w) { w.worker.processFrame(crange(long17), 1.f, 0.f); },
         "Frame of 17 values given to an estimator of 16 fibers."},
        {"short output",
         [](GridWorker& w) {
             std::vector<float> out(15);
             w.worker.estimateCalibration(range(out), range(w.outGains));
         },
         "Calibration estimation into ranges of 15 bkg coefs and 16 gain coefs for 16 fibers."},
        {"reset of another length", [&](GridWorker& w) { w.worker.resetCalibration(crange(short3), ConstRange()); },
         "Calibration reset with 3 bkg coefs and 0 gain coefs for 16 fibers."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Continuous is enabled because an Unactive worker would ignore the wrong frames instead
        // of refusing them.
        GridWorker w(configWith(false, false, true, false));
        w.init();
        const std::vector<float> frame = gridFrame(1);
        // One good frame goes in first, so the checks below can tell that a refused call neither
        // added to the history nor emptied it.
        w.worker.processFrame(crange(frame), 1.f, 0.f);
        qv::test::expectThrown<qv::ExRice>([&] { c.call(w); },
                                           {QString(), c.message, qv::IMPROCESS, "rice.riceworker"});
        EXPECT_EQ(w.worker.currentState(), WorkerState::Continuous);
        EXPECT_EQ(historyRows(w.worker).size(), 1u);
        // In the short output case the gain range had the right length, and it too must stay
        // unwritten when the other range is refused.
        EXPECT_EQ(w.outGains, std::vector<float>(nGrid, -1.f));
    }
}

TEST(RiceWorker, InitRefusesRangesOfAnotherLength)
{
    struct Case
    {
        const char* what;
        std::size_t bkg, gains, variance;
    };
    // One length is wrong at a time: one too few, none at all, one too many. An empty gain range
    // is refused, unlike an empty variance range, which init accepts as the last test of the file
    // shows.
    const Case cases[] = {{"background", 15, 16, 16}, {"gains", 16, 0, 16}, {"variance", 16, 16, 17}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GridWorker w(configWith(false, false, true, false));
        w.bkg.resize(c.bkg, 100.f);
        w.gains.resize(c.gains, 1.f);
        w.variance.resize(c.variance, 25.f);
        qv::test::expectThrown<qv::ExRice>(
            [&] { w.init(); },
            {QString(),
             QStringLiteral("RiceWorker initialization with 16 fiber centers, %1 bkg coefs, %2 gain coefs and %3 bkg "
                            "variances: one value per fiber is needed.")
                 .arg(c.bkg)
                 .arg(c.gains)
                 .arg(c.variance),
             qv::IMPROCESS, "rice.riceworker"});
        // A failed init must not count as the one init a worker allows; otherwise the second call
        // below would be refused as a repeat.
        EXPECT_EQ(w.worker.currentState(), WorkerState::Unactive);
        // Nothing was built: a correct init still works.
        w.bkg.assign(nGrid, 100.f);
        w.gains.assign(nGrid, 1.f);
        w.variance.assign(nGrid, 25.f);
        w.init();
        EXPECT_EQ(w.worker.currentState(), WorkerState::Continuous);
    }
}

// A failing estimation in Continuous: the regression cannot run on no thread.
TEST(RiceWorker, FailedEstimation)
{
    const ScopedLevel level("rice.riceworker", qv::LogLevel::getInfo());
    for (const bool transit : {false, true}) {
        SCOPED_TRACE(transit ? "transit on failure" : "no transit on failure");
        qv::RiceConfig config = configWith(false, false, true, false);
        // Zero threads is the way this test makes the regression throw during the estimation.
        config.continuousConfig.regressionConfig.numberOfThreads = 0;
        config.continuousConfig.transitToNextStateOnFailure = transit;
        // Both flush flags are off, because a transition from Continuous to itself would empty the
        // history if either were set.
        config.continuousConfig.flushHistoryOnTransitionToThisState = false;
        config.continuousConfig.flushHistoryOnTransitionToNextState = false;
        GridWorker w(config);
        w.init();
        for (int k = 0; k < 3; ++k)
            w.worker.processFrame(crange(gridFrame(k)), 1.f, 0.f);

        // Created after init, so the first transition, from Unactive to Continuous, is not among
        // the records.
        qv::LogCapture capture;
        // Without this flag the test would pass when nothing is thrown, as the checks in the
        // handler would simply not run.
        bool thrown = false;
        try {
            w.estimate();
        } catch (const qv::ExRice& e) {
            thrown = true;
            EXPECT_TRUE(e.getMessage().contains(QStringLiteral("thread")));
            EXPECT_EQ(e.getOrigin(), qv::IMPROCESS);
            EXPECT_TRUE(e.getDetails().isEmpty());
            EXPECT_FALSE(e.getLocation().isAvailable());
        }
        EXPECT_TRUE(thrown);
        EXPECT_EQ(w.worker.currentState(), WorkerState::Continuous);
        EXPECT_EQ(w.outBkg, std::vector<float>(nGrid, -1.f));
        const auto records = capture.records();
        // The time is logged once even though the estimation ends in an exception.
        EXPECT_EQ(std::count_if(records.begin(), records.end(),
                                [](const qv::LogRecord& r) {
                                    return r.message.startsWith(QStringLiteral("Total calibration estimation time: "));
                                }),
                  1);
        // The state is Continuous in both runs, so it cannot show whether a transition took place;
        // the log record can.
        EXPECT_EQ(countMessages(capture, QStringLiteral("Transiting from state Continuous to state Continuous.")),
                  transit ? 1u : 0u);
        // The history survives either way: no flush flag is set.
        EXPECT_EQ(historyRows(w.worker).size(), 3u);
    }
}

TEST(RiceWorker, SuccessfulEstimationLogsItsTimeAndCopiesTheCoefficients)
{
    const ScopedLevel level("rice.riceworker", qv::LogLevel::getInfo());
    GridWorker w(configWith(false, false, true, false));
    w.init();
    qv::LogCapture capture;
    // No frames were given, so there is nothing to estimate and the mode is None. The output
    // ranges are filled all the same, with the coefficients from init.
    EXPECT_EQ(w.estimate(), qv::RiceInterface::None);
    EXPECT_EQ(w.outBkg, w.bkg);
    EXPECT_EQ(w.outGains, w.gains);
    const auto records = capture.records();
    // records.back() on an empty container is undefined, so the test stops here if nothing was
    // logged.
    ASSERT_FALSE(records.empty());
    EXPECT_TRUE(records.back().message.startsWith(QStringLiteral("Total calibration estimation time: ")));
    EXPECT_TRUE(records.back().message.endsWith(QStringLiteral(" ms")));
}

// Continuous to Continuous keeps the frame history unless a flush flag asks otherwise.
TEST(RiceWorker, HistoryAcrossTransitions)
{
    struct Case
    {
        bool flushToThis, flushToNext;
        std::size_t frames;
    };
    // Continuous is both the state left and the state entered, so either flag alone is enough to
    // empty the history. The three frames survive just when both are off.
    const Case cases[] = {{false, false, 3}, {true, false, 0}, {false, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flush to this " << c.flushToThis << ", to next " << c.flushToNext);
        qv::RiceConfig config = configWith(false, false, true, false);
        config.continuousConfig.flushHistoryOnTransitionToThisState = c.flushToThis;
        config.continuousConfig.flushHistoryOnTransitionToNextState = c.flushToNext;
        GridWorker w(config);
        w.init();
        for (int k = 0; k < 3; ++k)
            w.worker.processFrame(crange(gridFrame(k)), 1.f, 0.f);
        // Checked before the estimation too, so that a count of 0 afterwards comes from the flush
        // and not from frames that were never stored.
        ASSERT_EQ(historyRows(w.worker).size(), 3u);
        w.estimate();
        EXPECT_EQ(historyRows(w.worker).size(), c.frames);
    }
}

// At debug level the worker keeps its initialisation and each estimation under QVKQ4_WRITE.
TEST(RiceWorker, DumpsAtDebugLevel)
{
    qv::test::TempDir dir;
    // Set before the worker is built, so its dumps go to this temporary folder.
    const qv::test::ScopedEnv env("QVKQ4_WRITE", dir.path());
    const ScopedLevel level("rice.riceworker", qv::LogLevel::getDebug());
    {
        GridWorker w(configWith(false, false, true, false));
        w.init();
        for (int k = 0; k < 3; ++k)
            w.worker.processFrame(crange(gridFrame(k)), 1.f, 0.f);
        // Three frames are enough here for the gains to be estimated, while the same configuration
        // without frames returns None.
        EXPECT_EQ(w.estimate(), qv::RiceInterface::GainOnly);
    } // the destructor waits for the files written in the background

    const QDir root(dir.filePath(QStringLiteral("rice")));
    const QStringList sessions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // The session folder is named after its time of creation, so the test finds it by listing the
    // root instead of by name.
    ASSERT_EQ(sessions.size(), 1);
    const QDir session(root.filePath(sessions[0]));
    EXPECT_EQ(session.entryList(QDir::Files, QDir::Name),
              QStringList({"bkg_noise_std.dat", "edges.dat", "fibers.dat", "init_bkgcoefs.dat", "init_gaincoefs.dat"}));
    // One estimation in Continuous gives one numbered folder, starting from 0. Files from init lie
    // directly in the session folder, files of the estimation in this one.
    EXPECT_EQ(session.entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList({"Continuous0"}));
    const QDir estimation(session.filePath(QStringLiteral("Continuous0")));
    EXPECT_EQ(estimation.entryList(QDir::Files, QDir::Name),
              QStringList({"data_history.dat", "estimated_gains.dat", "regressions.dat", "updated_gaincoefs.dat"}));
    QFile history(estimation.filePath(QStringLiteral("data_history.dat")));
    ASSERT_TRUE(history.open(QIODevice::ReadOnly));
    // Three frames of sixteen values and a tag. readLine keeps the line end, hence the \n.
    EXPECT_EQ(history.readLine(), QByteArray("3 17\n"));
}

// No edge fits well enough for a background factor (the gate lies above any goodness of
// fit): the background estimation is impossible, not a success with NaN backgrounds.
TEST(RiceWorker, BackgroundFactorWithoutWellFittedEdges)
{
    qv::test::FibreBundleSpec spec;
    spec.fibreCount = 150;
    spec.backgroundMin = 300;
    spec.backgroundMax = 500;
    const std::vector<qv::test::SyntheticFibre> fibres = qv::test::makeFibreLayout(spec);
    const std::size_t n = fibres.size();
    qv::test::MovingTextureSpec frameSpec;
    frameSpec.backgroundFactor = 0.8;
    qv::test::MovingTextureFrames frames(fibres, frameSpec);

    qv::RiceConfig config = configWith(false, false, true, false);
    qv::RiceWorkerConfig& c = config.continuousConfig;
    // Leaves the background estimation through the common factor as the one step to run, so the
    // returned mode depends on it alone.
    c.estimateGains = false;
    c.estimateBkg = true;
    c.estimateBkgFast = false;
    c.gainSolverConfig.keepGofThreshold = 2.0;
    qv::RiceWorker worker(config);
    const std::vector<float> centres = qv::test::fibreCentres(fibres);
    std::vector<float> bkg(n), gains(n, 1.f), variance(n, 25.f);
    for (std::size_t i = 0; i < n; ++i)
        bkg[i] = float(fibres[i].background);
    worker.init(crange(centres), crange(bkg), crange(gains), crange(variance));
    // Each call to next() gives a further frame of the moving texture, so the worker sees values
    // that vary over time.
    for (int k = 0; k < 60; ++k)
        worker.processFrame(crange(frames.next()), 1.f, 0.f);

    const ScopedLevel level("rice.riceworker", qv::LogLevel::getInfo());
    qv::LogCapture capture;
    std::vector<float> outBkg(n), outGains(n);
    const qv::RiceInterface::EstimationMode mode = worker.estimateCalibration(range(outBkg), range(outGains));
    EXPECT_EQ(mode, qv::RiceInterface::None);
    // The ranges are filled with the current coefficients, so without a new background they must
    // equal those given to init. Had the NaN factor been applied, the backgrounds computed with it
    // would be NaN.
    EXPECT_EQ(outBkg, bkg);
    // The first message shows that the estimation was started, the second that it was given up
    // because of the factor; None alone would not tell this from an estimation that was never
    // tried.
    EXPECT_EQ(countMessages(capture, QStringLiteral("Proceeding with bkg coefs estimation")), 1u);
    EXPECT_EQ(countMessages(capture, QStringLiteral("Bkg factor nan is not finite, bkg estimation impossible.")), 1u);

    // Later estimations still start from finite backgrounds.
    for (int k = 0; k < 10; ++k)
        worker.processFrame(crange(frames.next()), 1.f, 0.f);
    // The returned mode is not checked: what matters is that the failed attempt left nothing
    // non-finite in the worker.
    worker.estimateCalibration(range(outBkg), range(outGains));
    EXPECT_TRUE(std::all_of(outBkg.begin(), outBkg.end(), [](float b) { return std::isfinite(b); }));
}

// The calibrator hands over no variance by default: every fibre then gets the arbiter's
// default noise, and the regressions read a noise for every fibre.
TEST(RiceWorker, EmptyVarianceTakesTheDefaultNoise)
{
    qv::test::FibreBundleSpec spec;
    spec.fibreCount = 150;
    const std::vector<qv::test::SyntheticFibre> fibres = qv::test::makeFibreLayout(spec);
    const std::size_t n = fibres.size();
    qv::test::MovingTextureFrames frames(fibres, qv::test::MovingTextureSpec());

    qv::RiceConfig config = configWith(false, false, true, false);
    config.continuousConfig.estimateGains = true;
    qv::RiceWorker worker(config);
    const std::vector<float> centres = qv::test::fibreCentres(fibres);
    std::vector<float> bkg(n), gains(n, 1.f);
    for (std::size_t i = 0; i < n; ++i)
        bkg[i] = float(fibres[i].background);
    // A default-constructed range holds no values. Init takes this for the variances, whereas in
    // InitRefusesRangesOfAnotherLength a range of 17 is refused for 16 fibres.
    worker.init(crange(centres), crange(bkg), crange(gains), qv::RiceInterface::ConstFloatRange());
    EXPECT_EQ(worker.currentState(), WorkerState::Continuous);
    for (int k = 0; k < 60; ++k)
        worker.processFrame(crange(frames.next()), 1.f, 0.f);
    std::vector<float> outBkg(n), outGains(n);
    worker.estimateCalibration(range(outBkg), range(outGains));
    // Checks finiteness and not particular values: a noise missing for some fibre could reach the
    // regressions and spread into the gains as NaN or infinity.
    EXPECT_TRUE(std::all_of(outGains.begin(), outGains.end(), [](float g) { return std::isfinite(g); }));
    EXPECT_TRUE(std::all_of(outBkg.begin(), outBkg.end(), [](float b) { return std::isfinite(b); }));
}

} // namespace
