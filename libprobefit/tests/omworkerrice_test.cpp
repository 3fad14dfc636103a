/*
 * Drives OMWorkerRice with a scripted estimator and follows a frame from the raw strip to the
 * estimator and back into the correction. Each processed frame first collects what the previous
 * task left, then hands itself over, starts an estimation or installs a result, so an outcome
 * shows one frame after the task that caused it. The script shared with the fake factory holds the
 * answers, the results and the gates that keep a task waiting, and records what was received.
 * Synchronous mode makes the cycle countable frame by frame, while the asynchronous tests poll
 * with deadlines.
 */
#include <libfibregain/exrice.h>
#include <libjournal/logcapture.h>
#include <libmapbin/bcparser.h>
#include <libmapbin/bcserialize.h>
#include <libobjbind/universalmapper.h>
#include <libprobefit/omworkerrice.h>
#include <libprobefit/opticalmodel.h>

#include "fakerice.h"
#include "opticalmodelfixtures.h"

#include <testenv.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using qv::OMWorkerRice;
using qv::RiceInterface;
using qv::test::stripRaw;

// Three fibres of background 10 and correction 1; frames hold 110, 120, 130.
const std::vector<float> kCentres = {1, 1, 5, 1, 3, 4};
// One variance per fibre, without a slot 0; the centres above take two values per fibre.
const std::vector<float> kVariance = {4, 5, 6};
// The estimator receives raw values, without slot 0 and before background and correction are
// applied.
const std::vector<float> kHanded = {110, 120, 130};
// The same frame as shown to the caller: slot 0 is 0 and each fibre is less its background of 10.
const std::vector<float> kShown = {0, 100, 110, 120};

// Reads the gain file back from disk, so the tests see what the saver really wrote.
std::vector<float> stored(const QString& path)
{
    std::vector<float> values;
    qv::bc::parseMapperFile(path, qv::createUniversalMapper(values), nullptr, true);
    return values;
}

// Creates the gain file before a model starts, to give the saver known values to update. The
// vector is taken by value, so a brace list can be passed and the mapper works on a local vector.
void store(const QString& path, std::vector<float> values)
{
    qv::bc::serializeMapper(path, qv::createUniversalMapper(values));
}

// Holds one model with a fake estimator factory and the helpers that feed it the same frame over
// and over. Several tests call start() repeatedly on this one model, so the script's counters keep
// growing and are compared with values noted beforehand.
class OMWorkerRiceTest : public ::testing::Test
{
protected:
    // An online worker on the strip; gainCoefsPath empty: no saver.
    void start(bool synchronous, const QString& gainCoefsPath = QString(),
               const std::vector<std::uint32_t>& remapping = {0, 1, 2})
    {
        // Order matters: strip and estimator parameters go in before initialize(), which builds
        // the worker from them, and the synchronous mode can be set only once that worker exists.
        qv::test::setUniformStrip(om, 4);
        om.setRiceParams(kVariance, QString(), gainCoefsPath, remapping, kCentres);
        om.setOpticalModelMode(qv::OM_FLUO, qv::RICE_ENABLED);
        om.initialize();
        worker()->setSynchronousMode(synchronous);
    }

    // Looked up on each call, because initialize() may replace the worker; null if there is none
    // or it is of another type.
    OMWorkerRice* worker() { return dynamic_cast<OMWorkerRice*>(om.getWorker()); }

    // The shown vector is kept: a vector of the right size is not resized (with a warning).
    std::vector<float> frame()
    {
        om.processRawToVec(stripRaw({0, 110, 120, 130}), shown);
        return shown;
    }

    std::size_t handed()
    {
        // In asynchronous mode the task appends to the list from another thread.
        std::lock_guard<std::mutex> lock(rice.script->mutex);
        return rice.script->frames.size();
    }

    // Frames until the worker has handed over `count` frames (it skips them while a task
    // is still finishing).
    void frameUntilHanded(std::size_t count)
    {
        // The deadline turns a worker that never hands over into a failed check instead of an
        // endless loop.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (handed() < count && std::chrono::steady_clock::now() < end) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A fatal failure here leaves just this helper; the calling test goes on.
        ASSERT_EQ(handed(), count);
    }

    std::vector<float> coefficients(bool gains)
    {
        std::vector<float> bkg, f;
        om.getCorrectionCoefficients(bkg, f);
        return gains ? f : bkg;
    }

    // Members are destroyed in reverse order, so the model and its worker go before the fake
    // factory, the folders and the resources they use.
    qv::test::SourceResources resources;
    qv::test::WritableFolders folders;
    qv::test::FakeRiceFactory rice;
    qv::OpticalModel om;
    std::vector<float> shown = std::vector<float>(4);
};

TEST_F(OMWorkerRiceTest, HandOffCycleInSynchronousMode)
{
    // Either answer has to start the same cycle of hand-over, estimation and installation.
    for (RiceInterface::State possible :
         {RiceInterface::FastBkgEstimationPossible, RiceInterface::EstimationPossible}) {
        SCOPED_TRACE(int(possible));
        // A factory and model of its own for each pass, so the frame and estimation counts start
        // from 0.
        qv::test::FakeRiceFactory fake;
        qv::OpticalModel model;
        qv::test::setUniformStrip(model, 4);
        model.setRiceParams(kVariance, QString(), QString(), {0, 1, 2}, kCentres);
        model.setOpticalModelMode(qv::OM_RETRO, qv::RICE_ENABLED);
        // Both are set before initialize(), so the estimator starts from the background less the
        // black level, 10 - 3 = 7.
        model._illuminationFactor = 1.25f;
        model._blacklevel = 3;
        model.initialize();
        auto* w = dynamic_cast<OMWorkerRice*>(model.getWorker());
        ASSERT_NE(w, nullptr);
        w->setSynchronousMode(true);
        qv::test::RiceScript& s = *fake.script;
        EXPECT_EQ(s.centres, kCentres);
        EXPECT_EQ(s.initBkg, std::vector<float>(3, 7.0f));
        EXPECT_EQ(s.initGains, std::vector<float>(3, 1.0f));
        EXPECT_EQ(s.initVariance, kVariance);
        // Answers to the frames handed over, in order: the first asks for more, the second allows
        // an estimation.
        s.frameAnswers = {RiceInterface::NeedsMoreFrames, possible};
        s.mode = RiceInterface::GainAndBkg;
        s.newBkg = {5, 6, 7};
        s.newGains = {0.5f, 1, 2};

        std::vector<float> vec;
        // Sends one frame and returns the state the worker is in after it.
        const auto step = [&] {
            model.processRawToVec(stripRaw({0, 110, 120, 130}), vec);
            return w->riceState();
        };
        EXPECT_EQ(step(), OMWorkerRice::NeedsMoreFrames);
        ASSERT_EQ(s.frames.size(), 1u);
        // The frame arrives uncorrected, together with the illumination factor and the black level
        // that apply to it.
        EXPECT_EQ(s.frames[0], kHanded);
        EXPECT_EQ(s.gainFactors[0], 1.25f);
        EXPECT_EQ(s.blackLevels[0], 3.0f);
        // Frame 2 has been answered already, but the worker looks at the answer when the next
        // frame comes, so the state has not moved.
        EXPECT_EQ(step(), OMWorkerRice::NeedsMoreFrames);
        EXPECT_EQ(s.frames.size(), 2u);
        // The answer of frame 2 starts the estimation with frame 3, which is not handed over.
        EXPECT_EQ(step(), OMWorkerRice::EstimationInProgress);
        EXPECT_EQ(s.frames.size(), 2u);
        // The synchronous estimation is complete by now, yet the state stays at
        // EstimationInProgress until another frame collects the result.
        EXPECT_EQ(s.estimationsDone, 1);
        // Frame 4 installs the result; frame 5 goes to the estimator again.
        EXPECT_EQ(step(), OMWorkerRice::NeedsMoreFrames);
        EXPECT_EQ(s.frames.size(), 2u);
        std::vector<float> bkg, gains;
        model.getCorrectionCoefficients(bkg, gains);
        // Slot 0 keeps its 7 and 1; the estimator's three values go to slots 1 to 3.
        EXPECT_EQ(bkg, (std::vector<float> {7, 5, 6, 7}));
        EXPECT_EQ(gains, (std::vector<float> {1, 0.5f, 1, 2}));
        // Frame 4 is itself shown with the new coefficients. For fibre 1: (110 - 1.25 * 5 - 3) *
        // 0.5 = 50.375.
        EXPECT_EQ(vec, (std::vector<float> {0, (110 - 1.25f * 5 - 3) * 0.5f, 120 - 1.25f * 6 - 3,
                                            (130 - 1.25f * 7 - 3) * 2}));
        EXPECT_EQ(step(), OMWorkerRice::NeedsMoreFrames);
        EXPECT_EQ(s.frames.size(), 3u);
        EXPECT_EQ(s.estimationsDone, 1);
    }
}

TEST_F(OMWorkerRiceTest, EstimationResultsInstallAndSave)
{
    // The mode the estimator reports decides whether a result is installed and whether it is
    // saved: modes with a gain write the file if there is a saver, those for the background alone
    // are installed but not written.
    struct Case
    {
        const char* what;
        RiceInterface::EstimationMode mode;
        bool withSaver;
        std::function<void()> failure;
        bool installs, saves;
        const char* warning; // nullptr: none
    };
    const auto exRice = [] {
        throw qv::ExRice(QStringLiteral("solver diverged"), qv::IMPROCESS, QString(), QString(), QV_LOCATION);
    };
    const auto other = [] { throw std::runtime_error("disk"); };
    const Case cases[] = {
        {"None", RiceInterface::None, true, nullptr, false, false, nullptr},
        {"FastBkgOnly", RiceInterface::FastBkgOnly, true, nullptr, true, false, nullptr},
        {"BkgOnly", RiceInterface::BkgOnly, true, nullptr, true, false, nullptr},
        {"GainOnly", RiceInterface::GainOnly, true, nullptr, true, true, nullptr},
        {"GainAndBkg", RiceInterface::GainAndBkg, true, nullptr, true, true, nullptr},
        {"GainOnly without a saver", RiceInterface::GainOnly, false, nullptr, true, false, nullptr},
        {"estimator failure", RiceInterface::GainOnly, true, exRice, false, false,
         "Rice estimation failed: solver diverged"},
        {"other failure", RiceInterface::GainOnly, true, other, false, false,
         "Rice estimation failed: unknow exception"},
    };
    const QString path = folders.write() + QStringLiteral("/gaincoefs.bc");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Resets the file to ones, so values saved by an earlier case cannot satisfy this one.
        store(path, {1, 1, 1});
        start(true, c.withSaver ? path : QString());
        ASSERT_EQ(worker()->calibrationSaver() != nullptr, c.withSaver);
        qv::test::RiceScript& s = *rice.script;
        s.frameAnswers = {RiceInterface::EstimationPossible};
        s.mode = c.mode;
        s.newBkg = {5, 6, 7};
        s.newGains = {0.5f, 1, 2};
        s.estimationFailure = c.failure;
        // The script outlives the cases, so frames are counted from here.
        const std::size_t before = s.frames.size();

        // The first frame is handed over and answered, the second runs the estimation; its result
        // or failure is still waiting when the capture starts.
        frame();
        frame();
        qv::LogCapture capture;
        // The third frame collects the outcome. After an installation it shows (110 - 5) * 0.5 =
        // 52.5, 120 - 6 = 114 and (130 - 7) * 2 = 246; otherwise the old coefficients stay in use.
        EXPECT_EQ(frame(), (c.installs ? std::vector<float> {0, 52.5f, 114, 246} : kShown));
        EXPECT_EQ(worker()->riceState(), OMWorkerRice::NeedsMoreFrames);
        // Backgrounds and gains are installed together, whichever of the installing modes is
        // reported.
        EXPECT_EQ(coefficients(false), (c.installs ? std::vector<float> {10, 5, 6, 7} : std::vector<float>(4, 10)));
        EXPECT_EQ(coefficients(true), (c.installs ? std::vector<float> {1, 0.5f, 1, 2} : std::vector<float>(4, 1)));
        // Stored coefficients go as the inverse gains, scaled by the medians (both 1).
        EXPECT_EQ(stored(path), (c.saves ? std::vector<float> {2, 1, 0.5f} : std::vector<float>(3, 1)));
        std::vector<QString> warnings;
        // Other levels are left out, so the comparison allows for messages that are not warnings.
        for (const qv::LogRecord& r : capture.records())
            if (r.level == qv::LogLevel::getWarning())
                warnings.push_back(r.message);
        EXPECT_EQ(warnings, c.warning ? std::vector<QString> {QString::fromLatin1(c.warning)} : std::vector<QString>());
        // The next frame is handed over again.
        frame();
        // Two of the four frames were handed over, the first and the last; the ones that started
        // and finished the estimation were not. A failed estimation keeps to the same count.
        EXPECT_EQ(s.frames.size(), before + 2);
        s.estimationFailure = nullptr;
    }
}

TEST_F(OMWorkerRiceTest, FramesWhileATaskRunsAreShownButNotHandedOver)
{
    qv::Logger* log = qv::Logger::logger("calibration.omworkerrice");
    const qv::LogLevel level = log->effectiveLevel();
    // Skipped frames are reported at trace level, so the level is lowered for this test and put
    // back at its end.
    log->setLevel(qv::LogLevel::getTrace());
    start(false);
    qv::test::RiceScript& s = *rice.script;
    // Closed gates keep the frame task, and later the estimation, waiting inside the fake, which
    // makes the overlap certain instead of a matter of timing.
    s.holdFrames = true;
    s.frameAnswers = {RiceInterface::EstimationPossible};
    s.holdEstimation = true;

    qv::LogCapture capture;
    EXPECT_EQ(frame(), kShown);
    // The frame task has taken the frame and waits.
    const auto reached = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits without sending frames, since each one would be skipped and add to the count of three
    // checked below.
    while (handed() == 0 && std::chrono::steady_clock::now() < reached)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(frame(), kShown);
    EXPECT_EQ(handed(), 1u);
    std::size_t skipped = 0;
    for (const qv::LogRecord& r : capture.records())
        skipped += r.level == qv::LogLevel::getTrace() && r.message == QStringLiteral("Rice working, skipping frame");
    EXPECT_EQ(skipped, 3u);

    // The estimation runs next; frames meanwhile are skipped as well.
    s.open(s.holdFrames);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Here frames have to be sent: the answer of the first one is collected by a later frame, and
    // that frame starts the estimation.
    while (s.estimationsStarted == 0 && std::chrono::steady_clock::now() < end) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(s.estimationsStarted, 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(frame(), kShown);
    EXPECT_EQ(worker()->riceState(), OMWorkerRice::EstimationInProgress);
    // Still the very first frame; none of those sent during the two tasks has reached the
    // estimator.
    EXPECT_EQ(handed(), 1u);
    s.open(s.holdEstimation);
    // Once the estimation ends, one frame collects the result and a later one is handed over as
    // the second.
    frameUntilHanded(2);
    log->setLevel(level);
}

TEST_F(OMWorkerRiceTest, FrameTaskFailureIsLoggedAndTheNextFrameGoesOn)
{
    // An ExRice and a standard exception are logged with their own text, a thrown int with a fixed
    // one.
    const struct
    {
        std::function<void()> failure;
        const char* warning;
    } cases[] = {
        {[] { throw qv::ExRice(QStringLiteral("bad frame"), qv::IMPROCESS, QString(), QString(), QV_LOCATION); },
         "Rice frame processing failed: bad frame"},
        {[] { throw std::runtime_error("no memory"); }, "Rice frame processing failed: no memory"},
        {[] { throw 7; }, "Rice frame processing failed: unknow exception"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.warning);
        start(true);
        qv::test::RiceScript& s = *rice.script;
        const std::size_t before = s.frames.size();
        s.frameFailure = c.failure;
        // Two answers are needed, because the failed frame uses up the first.
        s.frameAnswers = {RiceInterface::EstimationPossible, RiceInterface::EstimationPossible};
        const int estimations = s.estimationsDone;

        // The failure happens inside this call but leaves the shown vector untouched; it is logged
        // when the next frame arrives, so the capture starts between the two.
        EXPECT_EQ(frame(), kShown);
        qv::LogCapture capture;
        EXPECT_EQ(frame(), kShown);
        const auto records = capture.records();
        // Exactly one record of whatever level: the failure is reported once and nothing else is
        // logged.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].level, qv::LogLevel::getWarning());
        EXPECT_EQ(records[0].message, QString::fromLatin1(c.warning));
        // The failed frame's answer is lost; the next frame's starts the estimation.
        EXPECT_EQ(s.frames.size(), before + 2);
        EXPECT_EQ(worker()->riceState(), OMWorkerRice::NeedsMoreFrames);
        frame();
        EXPECT_EQ(worker()->riceState(), OMWorkerRice::EstimationInProgress);
        EXPECT_EQ(s.estimationsDone, estimations + 1);
    }
}

// Destroying the worker (reset) or replacing its estimator (initialize) while an
// estimation writes into its coefficients waits for the estimation to end.
TEST_F(OMWorkerRiceTest, WorkerWaitsForARunningEstimation)
{
    for (bool destroy : {true, false}) {
        SCOPED_TRACE(destroy ? "destroyed" : "initialised again");
        start(false);
        qv::test::RiceScript& s = *rice.script;
        s.frameAnswers = {RiceInterface::EstimationPossible};
        s.mode = RiceInterface::GainOnly;
        s.newBkg = {5, 6, 7};
        s.newGains = {0.5f, 1, 2};
        s.holdEstimation = true;
        const int done = s.estimationsDone;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Frames are sent until one of them starts the estimation, which then waits at its gate.
        // No estimation is running at the start, so started and done are equal until then.
        while (s.estimationsStarted == done && std::chrono::steady_clock::now() < end) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(s.estimationsStarted, done + 1);

        // The main thread blocks in reset() or initialize(), so another one has to open the gate.
        // It is created after the last fatal check, because leaving the test with a joinable
        // thread would end the program.
        std::thread releaser([&s] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            s.open(s.holdEstimation);
        });
        if (destroy)
            om.reset();
        else
            om.initialize();
        // Had the call returned early, the estimation would still be at its gate and the count
        // unchanged.
        EXPECT_EQ(s.estimationsDone, done + 1);
        releaser.join();
        if (!destroy) {
            EXPECT_EQ(worker()->riceState(), OMWorkerRice::NeedsMoreFrames);
            // The finished estimation is dropped with the old state: the gains are those from the
            // images, not 0.5, 1 and 2.
            EXPECT_EQ(coefficients(true), std::vector<float>(4, 1.0f));
        }
    }
}

TEST_F(OMWorkerRiceTest, EstimatorSettingsComeFromTheResourceFiles)
{
    qv::test::TempDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("etc/config")));
    // The file is closed, and so flushed, when f goes out of scope at the end of the call. A fatal
    // check in here ends the lambda, not the test.
    const auto write = [&](const char* name, const char* text) {
        QFile f(dir.path() + QStringLiteral("/etc/config/") + QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    // Settings for every probe; the second file adds to them for probe P42 alone.
    write("rice.conf", "{ \"max_data_dumps\": 7, \"first_shot_config\": { \"enabled\": true } }");
    write("riceP42.conf", "{ \"bundle_border_erode_radius\": 3 }");
    // Points the settings lookup at the temporary folder until the test ends, so it has to be in
    // place before initialize().
    qv::test::ScopedEnv vivo("VOVOVUVU_VIVO", dir.path());

    // No probe name, a probe with a file of its own, and a probe without one, which falls back to
    // the common file.
    for (const char* probe : {"", "P42", "P7"}) {
        SCOPED_TRACE(probe);
        qv::test::setUniformStrip(om, 4);
        om.setRiceParams(kVariance, QString::fromLatin1(probe), QString(), {0, 1, 2}, kCentres);
        om.setOpticalModelMode(qv::OM_FLUO, qv::RICE_ENABLED);
        om.initialize();
        const qv::RiceConfig& config = rice.script->config;
        EXPECT_EQ(config.maxDataDumps, 7);
        EXPECT_TRUE(config.firstShotConfig.enabled);
        // These keys stand in neither file. The checks show that a partial file leaves other keys
        // alone, even inside first_shot_config, where just one key is given.
        EXPECT_TRUE(config.secondShotConfig.enabled);
        EXPECT_TRUE(config.continuousConfig.enabled);
        EXPECT_EQ(config.bundleBorderErodeRadius, std::string(probe) == "P42" ? 3u : 0u);
        EXPECT_FALSE(config.skipRemainingWarmupTime);
        EXPECT_EQ(config.firstShotConfig.estimationArbiterConfig.minimumNumberOfValidFrames, 200u);
    }
}

// A remapping gives, for each stored fibre, the current fibre mapped to it: (5, 2) gives
// (-1, -1, 1, -1, -1, 0), so only stored fibres 2 and 5 change, 5 taking current fibre 0.
TEST_F(OMWorkerRiceTest, RemappingDecidesWhichStoredGainsChange)
{
    const QString path = folders.write() + QStringLiteral("/gaincoefs.bc");
    // Six stored fibres against two current ones; equal values make a change easy to see.
    store(path, {3, 3, 3, 3, 3, 3});
    qv::test::setUniformStrip(om, 3);
    om.setRiceParams({4, 5}, QString(), path, {5, 2}, {1, 1, 5, 1});
    om.setOpticalModelMode(qv::OM_FLUO, qv::RICE_ENABLED);
    om.initialize();
    worker()->setSynchronousMode(true);
    qv::test::RiceScript& s = *rice.script;
    s.frameAnswers = {RiceInterface::EstimationPossible};
    s.mode = RiceInterface::GainOnly;
    s.newBkg = {10, 10};
    s.newGains = {0.5f, 2.0f};
    std::vector<float> vec;
    // One frame to hand over, one to estimate, one to install and save.
    for (int i = 0; i < 3; ++i)
        om.processRawToVec(stripRaw({0, 110, 120}), vec);
    const std::vector<float> after = stored(path);
    ASSERT_EQ(after.size(), 6u);
    for (std::size_t k : {0, 1, 3, 4})
        EXPECT_EQ(after[k], 3.0f) << k;
    // Current fibre 0 is stored as 5 and fibre 1 as 2, with inverse gains 1 / 0.5 = 2 and 1 / 2 =
    // 0.5. The ratio 2 / 0.5 = 4 is checked because the common scaling by the medians cancels out
    // in it.
    EXPECT_FLOAT_EQ(after[5] / after[2], 4.0f);
}

TEST_F(OMWorkerRiceTest, NoSaverWithoutAPathOrARemapping)
{
    const QString path = folders.write() + QStringLiteral("/gaincoefs.bc");
    store(path, {3, 3, 3});
    // Saving needs both a path and a remapping. Without a path nothing is logged; a path that
    // cannot be used for want of a remapping brings a warning.
    const struct
    {
        const char* what;
        QString path;
        std::vector<std::uint32_t> remapping;
        bool saver, warned;
    } cases[] = {
        {"path and remapping", path, {0, 1, 2}, true, false},
        {"no path", QString(), {0, 1, 2}, false, false},
        {"path without remapping", path, {}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts before start(), because the message comes while the worker is set up.
        qv::LogCapture capture;
        start(true, c.path, c.remapping);
        EXPECT_EQ(worker()->calibrationSaver() != nullptr, c.saver);
        EXPECT_EQ(capture.contains(QStringLiteral("OM_NO_FIBER_REMAPPING")), c.warned);
    }
}

// Without a factory the real estimator is built from the shipped settings, whose states
// are all disabled: it needs frames for ever.
TEST(OMWorkerRice, RealEstimatorFromTheShippedSettings)
{
    // The fixture is not used here, since its fake factory would take the place of the real
    // estimator.
    qv::test::SourceResources resources;
    qv::test::WritableFolders folders;
    qv::OpticalModel om;
    qv::test::setUniformStrip(om, 4);
    om.setRiceParams(kVariance, QString(), QString(), {0, 1, 2}, kCentres);
    om.setOpticalModelMode(qv::OM_FLUO, qv::RICE_ENABLED);
    om.initialize();
    auto* worker = dynamic_cast<OMWorkerRice*>(om.getWorker());
    ASSERT_NE(worker, nullptr);
    worker->setSynchronousMode(true);
    std::vector<float> vec;
    // More frames than the scripted cycle needs to reach an estimation, so a state that stays put
    // means that none was started.
    for (int i = 0; i < 4; ++i) {
        om.processRawToVec(stripRaw({0, 110, 120, 130}), vec);
        EXPECT_EQ(vec, kShown);
        EXPECT_EQ(worker->riceState(), OMWorkerRice::NeedsMoreFrames);
    }
}

} // namespace
