/*
 * Runs the mosaic maker from end to end on small synthetic movies and checks its planning helpers
 * on plain numbers. The plan tests call static helpers and need no movie. The fixture's tests
 * write a movie, let ComputeMosaic go through its stages, and then read positions, speeds, stage
 * files and progress amounts back through PipelineProbe. The movie's spec and path live in the
 * fixture, so open() with keepMovie set must come after the movie has been written. Positions are
 * relative to a root frame, whose index is the number of used frames divided by two.
 */
#include "mosaicmakerpipelinetestutil.h"

#include <expectthrown.h>
#include <testenv.h>

#include <libbasics/baseexception.h>
#include <libimagecore/fftthreader.h>
#include <libutilkit/progressreporter.h>
#include <libutilkit/simpletaskmanager.h>

#include <itkMultiThreaderBase.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
namespace mmpipe {

using qv::test::PipelineProbe;
using qv::test::SceneFrameMotion;
using qv::test::SceneMovieSpec;

// Holds two different things: the first and last frame of a translation task, or the two frame
// numbers of a spatial pair.
typedef std::pair<unsigned, unsigned> Range;

// Progress callback safe for concurrent tasks; keeps every amount in call order.
struct Progress
{
    // Guards calls while tasks report concurrently. The tests read calls and sum() without it,
    // after ComputeMosaic has returned or thrown.
    std::mutex mutex;
    std::vector<double> calls;
    double limit = -1.0; // throws once the sum passes it (>= 0)

    // The callback captures this, so the Progress object must outlive the reporter and whatever
    // takes the callback over. Each test therefore declares it before the reporter.
    qv::ProgressReporter reporter(double total)
    {
        return qv::ProgressReporter(
            [this](double v) {
                // Held across both the append and the limit check, so that one task's amount
                // cannot slip between them. The guard also releases the mutex when the exception
                // below leaves the callback.
                std::lock_guard<std::mutex> lock(mutex);
                // Stored before the check, so the amount that passes the limit is part of the
                // record too.
                calls.push_back(v);
                if (limit >= 0.0 && sum() > limit)
                    throw qv::InterruptException(QStringLiteral("Cancelled by the user"), qv::USEREVENT,
                                                  QStringLiteral("INTERRUPT"));
            },
            total);
    }
    // Takes no lock because the callback calls it with the mutex already held, and a std::mutex
    // must not be locked twice by one thread.
    double sum() const
    {
        double s = 0.0;
        for (double v : calls)
            s += v;
        return s;
    }
};

class MosaicMakerPipelineTest : public ::testing::Test
{
protected:
    // Restarts the random sequence for each test, so the draws made during registration do not
    // depend on which tests ran before.
    void SetUp() override { std::srand(3); }

    // n frames moving by (12.5, -7.5) per frame at matching scan speeds: 96 x 96 over 240 x 240, bundle cut by the edge.
    std::unique_ptr<PipelineProbe> open(int n, const char* name, bool keepMovie = false)
    {
        // With keepMovie set, n and name are ignored: the maker opens the movie that truth.path
        // already names. This lets several makers work on one file, and so compare or share stage
        // files.
        if (!keepMovie) {
            spec = SceneMovieSpec();
            spec.frames = qv::test::sceneTranslations(n, 12.5, -7.5);
            for (auto& f : spec.frames) { // the scan speeds of that motion (scan distance 255)
                // A shift t matches the speed v = t / (d - ty). With d = 255 and ty = -7.5 the
                // divisor is 262.5, which gives vx = 0.0476 and vy = -0.0286.
                f.vx = 12.5 / (255.0 + 7.5);
                f.vy = -7.5 / (255.0 + 7.5);
            }
            spec.bundleRadius = 70.0;
            truth = qv::test::writeSceneMovie(spec, folders.root() + QLatin1Char('/') + QString::fromLatin1(name));
        }
        // The maker is returned without Initialize. Tests that touch per-frame parameters or stage
        // names before ComputeMosaic call it themselves.
        std::unique_ptr<PipelineProbe> maker(new PipelineProbe(truth.path, QStringLiteral("out"), QString()));
        maker->SetVerbosity(0);
        // One speed update and no linear loop give the total weight 1 + 5 + 11 = 17 that the
        // progress checks start from; tests needing other stages override these two settings.
        maker->SetNumberOfSpeedUpdates(1);
        maker->SetNumberOfFrameToMosaicLinearRegistrationLoops(0);
        return maker;
    }

    // Reads a file whole for byte comparison; a file that cannot be opened yields an empty array.
    static QByteArray contents(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    qv::test::WritableFolders folders;
    SceneMovieSpec spec;
    qv::test::SceneMovieTruth truth;
};

// Checks the weights that turn stages into progress shares. The total is 1 for initialisation, wt
// for the translation stage, ws per speed loop and 8 per linear loop: two of each loop give 1 + 5
// + 2 * 11 + 2 * 8 = 44. Trusted scene information lowers wt from 5 to 0.1, and leaving out the
// spatial pairs lowers ws from 11 to 7.
TEST(MosaicMakerPipelinePlan, WeightsAndSpecialRuns)
{
    struct Case
    {
        std::int32_t s;
        bool trusted;
        unsigned l, f;
        unsigned loops;
        bool spatial, chained;
        double wt, ws, total;
    };
    // The third row has no speed loop, so its ws of 11 does not enter the total: 61 - 1 - 5 leaves
    // 55 for the one free-form loop. The row for -2 adds up to 1 + 5 + 7 + 8 = 21, and the row for
    // -1 to 1 + 5 + 2 * 8 = 22.
    const Case cases[] = {
        {2, false, 2, 0, 2, true, true, 5, 11, 44},
        {1, true, 0, 0, 1, true, true, 0.1, 11, 12.1},
        {0, false, 0, 1, 0, true, true, 5, 11, 61},
        {-1, false, 2, 0, 0, true, false, 5, 11, 22},
        {-2, false, 1, 0, 1, false, false, 5, 7, 21},
        {-3, true, 0, 0, 1, true, false, 0.1, 11, 12.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.s);
        // The special values -1, -2 and -3 travel as unsigned numbers, so -1 arrives as
        // 4294967295. The cast must stay 32 bits wide for the helper to recognise them.
        const PipelineProbe::PipelinePlan p = PipelineProbe::_pipelinePlan(std::uint32_t(c.s), c.trusted, c.l, c.f);
        EXPECT_EQ(p.speedLoops, c.loops);
        EXPECT_EQ(p.spatialPairs, c.spatial);
        EXPECT_EQ(p.chainedSpeeds, c.chained);
        EXPECT_DOUBLE_EQ(p.wt, c.wt);
        EXPECT_DOUBLE_EQ(p.ws, c.ws);
        EXPECT_DOUBLE_EQ(p.total, c.total);
    }
}

// Covers how frames are divided among tasks, including more tasks than frames and a single frame.
TEST(MosaicMakerPipelinePlan, TranslationChunksAndFreeFormOrder)
{
    struct ChunkCase
    {
        unsigned n, threads;
        std::vector<Range> want;
    };
    // A range (a, b) stands for the pairs a to b - 1, and each range reaches one pair into the
    // next. For 100 frames and 4 tasks the step is 25: (0, 26) ends with pair 25, with which (25,
    // 51) begins. With 3 frames the starts are held at 1, so four tasks all register pair 1, and
    // one frame gives empty ranges.
    const ChunkCase chunks[] = {
        {100, 4, {{0, 26}, {25, 51}, {50, 76}, {75, 99}}},
        {3, 4, {{0, 2}, {1, 2}, {1, 2}, {1, 2}}},
        {1, 4, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
        {2, 1, {{0, 1}}},
        {10, 3, {{0, 4}, {3, 7}, {6, 9}}},
    };
    for (const ChunkCase& c : chunks) {
        SCOPED_TRACE(testing::Message() << c.n << " frames, " << c.threads << " tasks");
        EXPECT_EQ(PipelineProbe::_translationChunks(c.n, c.threads), c.want);
    }
    struct OrderCase
    {
        unsigned n, threads;
        std::vector<unsigned> want;
    };
    // Frames are taken with a stride of n / threads, at least 1, and then again from the next
    // offset. Seven frames and two tasks give stride 3: 0, 3, 6, then 1, 4, then 2, 5.
    const OrderCase orders[] = {
        {10, 4, {0, 2, 4, 6, 8, 1, 3, 5, 7, 9}},
        {3, 4, {0, 1, 2}},
        {7, 2, {0, 3, 6, 1, 4, 2, 5}},
        {1, 8, {0}},
    };
    for (const OrderCase& c : orders) {
        SCOPED_TRACE(testing::Message() << c.n << " frames, " << c.threads << " tasks");
        EXPECT_EQ(PipelineProbe::_freeFormOrder(c.n, c.threads), c.want);
    }
}

// Feeds the batch helper with made-up pairs and counts what it opens. Without an end mark it goes
// on in whole batches until at least 20 pairs, twice its first argument, are open: five batches of
// 4 make 20, seven batches of 3 make 21. A (0, 0) pair ends the loop early.
TEST(MosaicMakerPipelinePlan, SpatialPairsAreCappedPerLoop)
{
    const double T = 44.0;
    struct Case
    {
        unsigned threads;
        int endAt; // position of the (0, 0) pair in the third batch, -1: none
        unsigned opened;
    };
    // In the third case two full batches and two pairs of the third are opened, 4 + 4 + 2 = 10. In
    // the last the mark comes first in its batch, so 5 + 5 + 0 = 10.
    const Case cases[] = {{4, -1, 20}, {3, -1, 21}, {4, 2, 10}, {5, 0, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " tasks, end at " << c.endAt);
        unsigned batch = 0, counter = 0, waits = 0;
        std::vector<double> shares;
        const unsigned opened = PipelineProbe::_spatialPairBatches(
            10, c.threads, T,
            [&](std::vector<Range>& list) {
                EXPECT_EQ(list.size(), c.threads);
                // The running counter gives first numbers from 1 to 9, so an ordinary pair cannot
                // be mistaken for the (0, 0) end mark.
                for (std::size_t k = 0; k < list.size(); ++k)
                    list[k] = (batch == 2 && int(k) >= c.endAt && c.endAt >= 0) ? Range(0, 0)
                                                                               : Range(counter++ % 9 + 1, 0);
                ++batch;
            },
            [&](unsigned, unsigned, double share) { shares.push_back(share); }, [&]() { ++waits; });
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(shares.size(), c.opened);
        // One wait per requested batch, including the one that holds the end mark.
        EXPECT_EQ(waits, batch);
        double spent = 0.0;
        for (std::size_t k = 0; k < shares.size(); ++k) {
            // The first ten pairs share the spatial weight of 4 evenly and later pairs report
            // nothing. Opening 20 pairs therefore cannot push the progress past 4 / T.
            EXPECT_NEAR(shares[k], k < 10 ? 4.0 / (10 * T) : 0.0, 1e-15) << k;
            spent += shares[k];
        }
        EXPECT_LE(spent, 4.0 / T + 1e-15);
    }
}

// Neighbouring tasks both register the pair at their common boundary, so two results compete for
// one slot. The higher confidence wins, and on equal confidence the result of the earlier task
// stays.
TEST_F(MosaicMakerPipelineTest, SharedBoundaryPairKeepsTheMoreConfidentResult)
{
    auto maker = open(3, "store.qvm");
    maker->Initialize(qv::ProgressReporter());
    // Builds the result of pair (u, u + 1), which is stored at index u + 1. The value x marks
    // which task it came from, and y is its negative, so a mix of two results would show.
    auto result = [](unsigned u, double x, double confidence) {
        PipelineProbe::PairwiseRegistrationParametersType r;
        r.fixedID = u;
        r.movingID = u + 1;
        r.rigidParameters(0) = 0.0;
        r.rigidParameters(1) = x;
        r.rigidParameters(2) = -x;
        r.confidence = confidence;
        r.graphCenterDist = 0.0;
        return r;
    };
    struct Case
    {
        const char* name;
        std::vector<std::vector<PipelineProbe::PairwiseRegistrationParametersType>> tasks;
        double want1, want2;
    };
    // In the last case the candidates for pair 1 have confidences 0.2, 0.7, 0.7 and 0.1. The
    // second replaces the first, the third only ties with it, and x = 3 remains.
    const Case cases[] = {
        {"tie: the earlier range", {{result(0, 1, 0.9), result(1, 2, 0.5)}, {result(1, 3, 0.5)}}, 1, 2},
        {"later range more confident", {{result(0, 1, 0.9), result(1, 2, 0.4)}, {result(1, 3, 0.6)}}, 1, 3},
        {"four tasks on one pair", {{result(0, 1, 0.9), result(1, 2, 0.2)}, {result(1, 3, 0.7)}, {result(1, 4, 0.7)},
                                    {result(1, 5, 0.1)}},
         1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        maker->_storeTranslationResults(c.tasks);
        EXPECT_EQ(maker->m_GlobalLinearParameters[1](1), c.want1);
        EXPECT_EQ(maker->m_GlobalLinearParameters[2](1), c.want2);
        EXPECT_EQ(maker->m_GlobalLinearParameters[2](2), -c.want2);
        EXPECT_EQ(maker->m_GlobalLinearParameters[0](1), 0.0);
    }
}

// Plants stage files with values that registration would not produce, then runs a second maker on
// the same movie. Finding exactly those values afterwards proves that the stages were loaded and
// not computed.
TEST_F(MosaicMakerPipelineTest, StoredStagesAreReloadedAndNotRewritten)
{
    auto maker = open(4, "stages.qvm");
    maker->Initialize(qv::ProgressReporter());
    const QString prefix = maker->_stageFilePrefix();
    // The stage files are written here by hand before any ComputeMosaic call, so the test makes
    // sure that their directory exists.
    QDir().mkpath(QFileInfo(prefix).absolutePath());
    // Stage files of another run with the same settings: distinct values per stage.
    auto plant = [&](const QString& tag, double base) {
        for (unsigned i = 0; i < 4; ++i) {
            maker->m_GlobalLinearParameters[i](0) = 0.001 * i;
            maker->m_GlobalLinearParameters[i](1) = base + i;
            maker->m_GlobalLinearParameters[i](2) = -base - i;
            maker->m_GlobalSpeedParameters[i][0] = 0.01 * base;
            maker->m_GlobalSpeedParameters[i][1] = -0.01 * i;
        }
        maker->WriteSceneInfo(prefix + tag);
        return contents(prefix + tag);
    };
    // The tags name the state after the translation stage (s0) and after one speed update (s1).
    // Bases 10 and 20 keep them apart, so the final x of 20 + i shows that the later stage was
    // loaded last.
    const QByteArray translation = plant(QStringLiteral("s0l0f0"), 10.0);
    const QByteArray speed = plant(QStringLiteral("s1l0f0"), 20.0);
    // The time is compared as well as the bytes, because rewriting the same contents would leave
    // the bytes equal.
    const QDateTime translationTime = QFileInfo(prefix + QStringLiteral("s0l0f0")).lastModified();

    auto again = open(4, "stages.qvm", true);
    again->UseTempFilesIfPossibleOn();
    Progress progress;
    qv::ProgressReporter reporter = progress.reporter(2.0);
    again->ComputeMosaic(&reporter);
    EXPECT_FALSE(reporter.isActive()); // the driver took the callback over

    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(again->m_GlobalLinearParameters[i](1), 20.0 + i) << i;
        EXPECT_EQ(again->m_GlobalSpeedParameters[i][0], 0.2) << i;
    }
    EXPECT_EQ(contents(prefix + QStringLiteral("s0l0f0")), translation);
    EXPECT_EQ(contents(prefix + QStringLiteral("s1l0f0")), speed);
    EXPECT_EQ(QFileInfo(prefix + QStringLiteral("s0l0f0")).lastModified(), translationTime);
    // T = 1 + 5 + 11: each loaded stage reports its whole weight at once.
    const double T = 17.0;
    // The amounts are searched for among all calls and are doubled because the reporter's total is
    // 2: 10 / 17 for translation and 22 / 17 for the speed loop.
    bool wt = false, ws = false;
    for (double v : progress.calls) {
        wt = wt || std::fabs(v - 2.0 * 5.0 / T) < 1e-12;
        ws = ws || std::fabs(v - 2.0 * 11.0 / T) < 1e-12;
    }
    EXPECT_TRUE(wt);
    EXPECT_TRUE(ws);
    EXPECT_NEAR(progress.sum(), 2.0, 1e-9);
}

TEST_F(MosaicMakerPipelineTest, TrustedSceneInformationReplacesTheTranslationStage)
{
    auto maker = open(4, "trusted.qvm");
    qv::MovieSceneInfo info(0, 3, 0);
    std::vector<qv::MosGlobalParam> params;
    // The common offset of (100, 30) must vanish once positions are taken about root frame 2:
    // frame 0 goes from x = 100 to -25, and y becomes 0 throughout.
    for (unsigned i = 0; i < 4; ++i)
        params.push_back(qv::MosGlobalParam {0.0, 0.0, 0.0, 12.5 * i + 100.0, 30.0});
    info.SetGlobalParameters(params);
    maker->SetInitMovieSceneInfo(info, true);
    maker->UseTempFilesIfPossibleOn();
    maker->Initialize(qv::ProgressReporter());
    // The speed loop comes from its stage file, so no registration runs at all.
    const QString prefix = maker->_stageFilePrefix();
    QDir().mkpath(QFileInfo(prefix).absolutePath());
    maker->WriteSceneInfo(prefix + QStringLiteral("s1l0f0"));

    Progress progress;
    qv::ProgressReporter reporter = progress.reporter(1.0);
    maker->ComputeMosaic(&reporter);
    // 1 / 12.1 for the initialisation (in two halves), 0.1 / 12.1 at once, 11 / 12.1 at once.
    ASSERT_GE(progress.calls.size(), 4u);
    EXPECT_NEAR(progress.calls[0] + progress.calls[1], 1.0 / 12.1, 1e-12);
    EXPECT_NEAR(progress.calls[2], 0.1 / 12.1, 1e-12);
    EXPECT_NEAR(progress.calls[3], 11.0 / 12.1, 1e-12);
    EXPECT_NEAR(progress.sum(), 1.0, 1e-9);
    // The translation stage file holds the scene information's positions about the root (2)
    // (a motion along x only, which the speed model leaves in place).
    qv::MovieSceneInfo record(0, 1, 0);
    ASSERT_TRUE(maker->LoadTempFileIfPossible(prefix + QStringLiteral("s0l0f0"), maker->_initSceneInfoText(),
                                              record));
    const auto stored = record.GetGlobalParameters();
    // The record was made for two frames, so a size of 4 shows that loading replaced its range
    // with the one in the file.
    ASSERT_EQ(stored.size(), 4u);
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_NEAR(stored[i].trans_x, 12.5 * (double(i) - 2.0), 1e-9) << i;
        EXPECT_NEAR(stored[i].trans_y, 0.0, 1e-9) << i;
    }
}

// With -1, -2 and -3 the speeds are not estimated. The translation stage is then filed under s-1
// instead of s0, -2 and -3 add one pair loop under their own number, and the linear loop raises
// the l part of the tag.
TEST_F(MosaicMakerPipelineTest, SpecialSpeedUpdateValuesNameTheirStagesAndKeepSpeedsZero)
{
    struct Case
    {
        std::int32_t s;
        std::vector<const char*> written, absent;
    };
    const Case cases[] = {
        {-1, {"s-1l0f0", "s-1l1f0"}, {"s0l0f0", "s1l0f0", "s-2l0f0"}},
        {-2, {"s-1l0f0", "s-2l0f0", "s-2l1f0"}, {"s0l0f0", "s1l0f0"}},
        {-3, {"s-1l0f0", "s-3l0f0", "s-3l1f0"}, {"s0l0f0", "s1l0f0"}},
    };
    // Called for its side effect of writing the movie, which the three makers below then share.
    open(5, "special.qvm");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.s);
        auto maker = open(5, "special.qvm", true);
        maker->SetNumberOfSpeedUpdates(std::uint32_t(c.s));
        maker->SetNumberOfFrameToMosaicLinearRegistrationLoops(1);
        maker->SetNumberOfFrameToMosaicFreeFormRegistrationLoops(c.s == -2 ? 1 : 0);
        maker->ComputeMosaic(nullptr); // no reporter at all
        const QString prefix = maker->_stageFilePrefix();
        for (const char* tag : c.written)
            EXPECT_TRUE(QFileInfo::exists(prefix + QLatin1String(tag))) << tag;
        for (const char* tag : c.absent)
            EXPECT_FALSE(QFileInfo::exists(prefix + QLatin1String(tag))) << tag;
        for (unsigned i = 0; i < 5; ++i) {
            EXPECT_EQ(maker->m_GlobalSpeedParameters[i][0], 0.0);
            EXPECT_EQ(maker->m_GlobalSpeedParameters[i][1], 0.0);
        }
        // Frame 2 is the root; its neighbours are 12.5, -7.5 away (within a pixel: the rigid
        // model leaves the scan speeds out).
        EXPECT_EQ(maker->m_GlobalLinearParameters[2](1), 0.0);
        EXPECT_NEAR(maker->m_GlobalLinearParameters[3](1), 12.5, 2.5);
        EXPECT_NEAR(maker->m_GlobalLinearParameters[1](2), 7.5, 2.5);
        EXPECT_EQ(maker->m_DeformationFieldParameters.size(), 5u);
        // The next case writes some of the same names, such as s-1l0f0; a file left over here
        // would pass its existence check without having been written by that run.
        for (const char* tag : c.written)
            QFile::remove(prefix + QLatin1String(tag));
    }
}

// Records the steps ComputeMosaic reports to its diagnostics hook.
class StepRecorder : public PipelineProbe
{
public:
    using PipelineProbe::PipelineProbe;
    std::vector<std::string> steps;

protected:
    void _stepDone(const char* step, std::uint32_t loop, const MeanRigid2DTransformsType* averaging) override
    {
        steps.push_back(std::string(step) + std::to_string(loop) + (averaging ? "+" : ""));
    }
};

TEST_F(MosaicMakerPipelineTest, StepsAreReportedInPipelineOrder)
{
    struct Case
    {
        std::int32_t s;
        std::uint32_t linear;
        std::vector<std::string> steps; // "+": with the averaging object
    };
    // Speeds are updated before the pairs of each loop. The first update follows the translation
    // stage, when there is no averaging object yet, hence speeds0 without "+". With -2 both the
    // speed and the spatial steps drop out.
    const Case cases[] = {
        {2, 1, {"translation0", "speeds0", "temporal0+", "spatial0+", "speeds1+", "temporal1+", "spatial1+", "linear0"}},
        {-2, 0, {"translation0", "temporal0+"}},
    };
    open(5, "steps.qvm");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.s);
        StepRecorder maker(truth.path, QStringLiteral("out"), QString());
        maker.SetVerbosity(0);
        maker.SetNumberOfSpeedUpdates(std::uint32_t(c.s));
        maker.SetNumberOfFrameToMosaicLinearRegistrationLoops(c.linear);
        maker.ComputeMosaic(nullptr);
        EXPECT_EQ(maker.steps, c.steps);
    }
}

// Fewer pairs than tasks must neither lose a frame nor leave the progress short of its total.
TEST_F(MosaicMakerPipelineTest, OneFrameAndFewFramesWithManyTasks)
{
    struct Case
    {
        int frames;
        int threads;
    };
    // One used frame: three movie frames, two skipped between used ones.
    for (const Case c : {Case {3, 4}, Case {1, 4}}) {
        SCOPED_TRACE(c.frames);
        auto maker = open(3, "three.qvm", c.frames == 1);
        // Skipping two frames of a three-frame movie leaves frame 0 as the only used one. It is
        // its own root, so its expected position is (0, 0).
        if (c.frames == 1)
            maker->SetSkippedFrames(2);
        ASSERT_EQ(maker->GetNumFrames(), unsigned(c.frames));
        maker->GetTaskManager()->setThreadLimit(c.threads);
        maker->SetNumberOfFrameToMosaicLinearRegistrationLoops(c.frames > 1 ? 1 : 0);
        Progress progress;
        qv::ProgressReporter reporter = progress.reporter(1.0);
        maker->ComputeMosaic(&reporter);
        EXPECT_NEAR(progress.sum(), 1.0, 1e-9);
        ASSERT_EQ(maker->m_GlobalLinearParameters.size(), std::size_t(c.frames));
        const unsigned root = unsigned(c.frames) / 2;
        for (int i = 0; i < c.frames; ++i) {
            EXPECT_NEAR(maker->m_GlobalLinearParameters[i](1), 12.5 * (i - int(root)), 1.0) << i;
            EXPECT_NEAR(maker->m_GlobalLinearParameters[i](2), -7.5 * (i - int(root)), 1.0) << i;
        }
    }
}

// The pairs of a step run as concurrent tasks and end in any order; the placements and speeds
// do not depend on that order, nor do the random draws of the translation tasks.
TEST_F(MosaicMakerPipelineTest, ConcurrentPairTasksGiveTheSameResultsEveryRun)
{
    // Out along a row and back along a row overlapping it, turning slightly: temporal pairs
    // and spatial pairs between the rows.
    spec = SceneMovieSpec();
    spec.bundleRadius = 70.0;
    spec.coreRadius = 0.35;
    for (int k = 0; k < 14; ++k) {
        SceneFrameMotion m;
        const int along = k < 7 ? k : 13 - k;
        m.tx = 14.0 * along;
        m.ty = k < 7 ? 0.0 : 30.0;
        m.angle = 0.01 * std::sin(0.5 * k);
        spec.frames.push_back(m);
    }
    truth = qv::test::writeSceneMovie(spec, folders.root() + QStringLiteral("/rows.qvm"));
    std::vector<std::vector<double>> runs;
    for (int run = 0; run < 4; ++run) {
        // Seeded again for each run, since the draws of the previous run have moved the generator
        // on.
        std::srand(3);
        auto maker = open(0, "rows.qvm", true);
        maker->ComputeAndUseMask();
        maker->GetTaskManager()->setThreadLimit(4);
        maker->ComputeMosaic(nullptr);
        std::vector<double> values;
        for (unsigned i = 0; i < maker->GetNumFrames(); ++i) {
            for (unsigned c = 0; c < 3; ++c)
                values.push_back(maker->m_GlobalLinearParameters[i](c));
            values.push_back(maker->m_GlobalSpeedParameters[i][0]);
            values.push_back(maker->m_GlobalSpeedParameters[i][1]);
        }
        runs.push_back(values);
    }
    ASSERT_EQ(runs[0].size(), 14u * 5u);
    // Compared for exact equality, not within a tolerance: a sum formed in the order in which
    // tasks finish could already differ in its last bits.
    for (std::size_t r = 1; r < runs.size(); ++r)
        for (std::size_t v = 0; v < runs[0].size(); ++v)
            EXPECT_EQ(runs[r][v], runs[0][v]) << "run " << r << ", frame " << v / 5 << ", value " << v % 5;
}

TEST_F(MosaicMakerPipelineTest, NoTaskManagerIsRefusedBeforeAnyStage)
{
    auto maker = open(2, "notasks.qvm");
    maker->SetTaskManager(boost::shared_ptr<qv::SimpleTaskManager>());
    Progress progress;
    qv::ProgressReporter reporter = progress.reporter(1.0);
    qv::test::expectThrown<qv::RecoverableException>(
        [&] { maker->ComputeMosaic(&reporter); },
        qv::test::Thrown {QStringLiteral("MOSMAKER"), "A task manager is needed", qv::IMPROCESS, "mosaicing.mosaicmaker"});
    EXPECT_TRUE(progress.calls.empty());
    EXPECT_TRUE(reporter.isActive()); // not taken over
    EXPECT_TRUE(maker->m_GlobalLinearParameters.empty());
}

TEST_F(MosaicMakerPipelineTest, ThrowingCallbackCancelsAndRestoresThreadCounts)
{
    auto maker = open(5, "cancel.qvm");
    maker->UseTempFilesIfPossibleOn();
    maker->GetTaskManager()->setThreadLimit(2);
    maker->SetNumberOfFrameToMosaicLinearRegistrationLoops(1);
    // Both thread counts are process-wide, so they are read before the run and must come back even
    // though ComputeMosaic is left by an exception.
    const itk::ThreadIdType itkThreads = itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads();
    const unsigned fftThreads = qv::FFTThreader::getNumberOfThreads();

    // T = 1 + 5 + 11 + 8 = 25: cancel during the speed-update loop.
    Progress progress;
    // Initialisation and translation bring the sum to 6 / 25, and the speed loop would take it to
    // 17 / 25. A limit of 8 / 25 therefore falls inside that loop, after the translation stage
    // file exists.
    progress.limit = 8.0 / 25.0;
    qv::ProgressReporter reporter = progress.reporter(1.0);
    EXPECT_THROW(maker->ComputeMosaic(&reporter), qv::InterruptException);
    EXPECT_EQ(itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads(), itkThreads);
    EXPECT_EQ(qv::FFTThreader::getNumberOfThreads(), fftThreads);

    // The translation stage was written and serves a later run; the cancelled stage was not.
    const QString prefix = maker->_stageFilePrefix();
    qv::MovieSceneInfo record(0, 1, 0);
    EXPECT_TRUE(maker->LoadTempFileIfPossible(prefix + QStringLiteral("s0l0f0"), std::string(), record));
    EXPECT_FALSE(QFileInfo::exists(prefix + QStringLiteral("s1l0f0")));
    EXPECT_EQ(record.GetGlobalParameters().size(), 5u);
}

} // namespace mmpipe
} // namespace
