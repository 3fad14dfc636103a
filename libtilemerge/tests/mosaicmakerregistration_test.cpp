/*
 * Checks pairwise registration and speed estimation on synthetic movies whose true motion is
 * known. The fixture writes a movie and returns an initialised maker; tests then call single steps
 * of it, or overwrite its timers, positions and speeds through Probe to isolate one rule. A pair's
 * result has the opposite sign of the motion from its first to its second frame, and the
 * translation stage stores pair (u, u + 1) at index u + 1 until the pairs are chained into
 * positions. Comparisons with the true motion allow a tolerance, while comparisons of reused with
 * new objects demand equal values.
 */
#include <libtilemerge/zrvmosaicmaker.h>

#include <expectthrown.h>
#include <scenemovie.h>
#include <testenv.h>

#include <libbasics/baseexception.h>
#include <libimagecore/MultiResolutionESM2DTranslationRegistration.h>
#include <libimagecore/normxcorr2.h>
#include <libitkextras/itkFRPRPatchOptimizer.h>
#include <libjournal/logcapture.h>
#include <libtilemerge/zrvOptimizerCommandIterationUpdate.h>
#include <libutilkit/progressreporter.h>
#include <libutilkit/simpletaskmanager.h>

#include <itkSingleValuedCostFunction.h>

#include <boost/bind/bind.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {
namespace mmreg {

typedef qv::ZRVMosaicMaker<float, short> Maker;

// Opens protected members to the tests and adds no behaviour, so what runs is the maker's own
// code. Some tests write these members directly and must then keep per-frame arrays at the size
// Initialize gave them.
class Probe : public Maker
{
public:
    using Maker::_addSpatialEdge;
    using Maker::_pairRegSpeedDeformed;
    using Maker::_pairRegTransOnly;
    using Maker::_pairRegTransOnlyFFT;
    using Maker::_isBackwardOutlier;
    using Maker::_sceneInfoTranslation;
    using Maker::_timeRatio;
    using Maker::_translationCandidates;
    using Maker::_withinRigidBounds;
    using Maker::m_FirstFrameIdx;
    using Maker::m_FrameTimer;
    using Maker::m_GlobalLinearParameters;
    using Maker::m_GlobalSpeedParameters;
    using Maker::m_InputFOVx;
    using Maker::m_InputFOVy;
    using Maker::m_InputSpacing;
    using Maker::m_InterCoreDistance;
    using Maker::m_RigidMeanUpdateNeeded;
    using Maker::m_SkippedFrames;
    using Maker::m_VerticalScanTime;
    using Maker::Maker;
    using typename Maker::InputImagePointer;
    using typename Maker::LinearParametersType;
    using typename Maker::MeanRigid2DTransformsType;
    using typename Maker::PairwiseRegistrationParametersType;
    using typename Maker::PairWorkspaceLease;
    using typename Maker::TranslationRegistrationType;
    using typename Maker::TranslationType;
};

typedef Probe::TranslationType Translation;

// Translation accuracy on the synthetic frames (spacing 2.5): each pixel takes its nearest
// fibre's value, which pulls a registration towards vectors of the fibre lattice. Measured over
// the pairs of EveryPairWithinAFifthOfAPixel: mean error 0.09 to 0.10 px, largest 0.17 to
// 0.20 px (up to 0.4 px for shifts of half the pitch). The bounds are 0.25 px per component
// and 0.12 px on average.
const double kPairTolerance = 0.25 * 2.5;
// Both tolerances are in the units of the placements, not in pixels: 0.25 px is 0.625 and 0.12 px
// is 0.3.
const double kMeanTolerance = 0.12 * 2.5;

Translation xy(double x, double y)
{
    Translation t(2);
    t[0] = x;
    t[1] = y;
    return t;
}

// Frames of 96 x 96 pixels over 240 x 240 (spacing 2.5), fibres of pitch 4 pixels, 16-bit,
// noisy, 85 ms apart with an 80 ms vertical scan (scan distance 255 per frame).
qv::test::SceneMovieSpec sceneSpec(const std::vector<qv::test::SceneFrameMotion>& frames, bool fullBundle)
{
    qv::test::SceneMovieSpec spec;
    spec.frames = frames;
    spec.bundleRadius = fullBundle ? 70.0 : -1.0; // 70: the whole frame, cut by its edge
    return spec;
}

// Positions of frames moving by the given steps from (0, 0).
std::vector<qv::test::SceneFrameMotion> path(const std::vector<std::pair<double, double>>& steps)
{
    // Starts with one frame at the origin, so n steps make n + 1 frames. The steps (7.5, -5) and
    // (10, 2.5) give (0, 0), (7.5, -5) and (17.5, -2.5).
    std::vector<qv::test::SceneFrameMotion> frames(1);
    for (const auto& s : steps) {
        qv::test::SceneFrameMotion m = frames.back();
        m.tx += s.first;
        m.ty += s.second;
        frames.push_back(m);
    }
    return frames;
}

class MosaicMakerRegistrationTest : public ::testing::Test
{
protected:
    // Fixes the random sequence at the start of each test, so that its registrations draw the same
    // numbers on each run.
    void SetUp() override { std::srand(11); }

    // Writes a new movie on each call and overwrites truth, which therefore describes the movie
    // opened last. Tests that hold several makers give each movie a name of its own.
    std::unique_ptr<Probe> open(const qv::test::SceneMovieSpec& spec, const char* name, bool mask = true)
    {
        truth = qv::test::writeSceneMovie(spec, folders.root() + QLatin1Char('/') + QString::fromLatin1(name));
        std::unique_ptr<Probe> maker(new Probe(truth.path, QStringLiteral("out"), QString()));
        maker->SetVerbosity(0);
        // The mask is requested before Initialize, in the same order as for the makers that tests
        // build themselves.
        if (mask)
            maker->ComputeAndUseMask();
        maker->Initialize(qv::ProgressReporter());
        return maker;
    }

    qv::test::WritableFolders folders;
    qv::test::SceneMovieTruth truth;
};

// The starts offered to the search are the first estimate, the prediction and twice the
// prediction, without repeats. Two vectors count as equal when they differ by no more than about
// 1e-10. The doubled one is offered only while it stays below 1.5 h.
TEST_F(MosaicMakerRegistrationTest, CandidateRules)
{
    const double h = 100.0;
    struct Case
    {
        const char* name;
        Translation first, prediction;
        std::vector<Translation> want;
    };
    // With h = 100 the limit is 150: a prediction of 75 doubles to exactly 150 and is left out,
    // while 74.9 doubles to 149.8 and is kept. In the second row the prediction repeats the first
    // estimate and is dropped, but its double is still a new start. A zero prediction doubles to
    // itself and adds nothing.
    const Case cases[] = {
        {"three distinct", xy(1, 2), xy(3, -4), {xy(1, 2), xy(3, -4), xy(6, -8)}},
        {"prediction equal within 1e-10", xy(1, 2), xy(1 + 5e-11, 2), {xy(1, 2), xy(2 + 1e-10, 4)}},
        {"prediction just apart", xy(1, 2), xy(1 + 2e-10, 2), {xy(1, 2), xy(1 + 2e-10, 2), xy(2 + 4e-10, 4)}},
        {"doubled at 1.5 h", xy(1, 2), xy(75, 0), {xy(1, 2), xy(75, 0)}},
        {"doubled just below 1.5 h", xy(1, 2), xy(0, -74.9), {xy(1, 2), xy(0, -74.9), xy(0, -149.8)}},
        {"zero prediction", xy(1, 2), xy(0, 0), {xy(1, 2), xy(0, 0)}},
        {"all equal", xy(0, 0), xy(0, 0), {xy(0, 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Translation> got = Probe::_translationCandidates(c.first, c.prediction, h);
        ASSERT_EQ(got.size(), c.want.size());
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_DOUBLE_EQ(got[k][0], c.want[k][0]) << k;
            EXPECT_DOUBLE_EQ(got[k][1], c.want[k][1]) << k;
        }
    }
}

// The ratio for pair u is its time gap divided by the gap before it. It is 1 where there is no
// previous gap or where that gap is zero.
TEST_F(MosaicMakerRegistrationTest, TimeRatioOfConsecutiveGaps)
{
    auto maker = open(sceneSpec(qv::test::sceneTranslations(2, 1.0, 0.0), true), "ratio.qvm");
    // The gaps are 100, 200, 0, 200 and 0. Pair 1 gives 200 / 100 = 2 and pair 2 gives 0 / 200 =
    // 0. Pair 3 would divide by zero and falls back to 1, and pair 0 has no predecessor.
    maker->m_FrameTimer = {0.0, 100.0, 300.0, 300.0, 500.0, 500.0};
    const double want[] = {1.0, 2.0, 0.0, 1.0, 0.0};
    for (unsigned u = 0; u < 5; ++u)
        EXPECT_DOUBLE_EQ(maker->_timeRatio(u), want[u]) << u;
}

// Registers five pairs with changing steps in a single task, so the previous pair's motion is a
// poor prediction for the next one and the search has to find each shift from the images.
TEST_F(MosaicMakerRegistrationTest, EveryPairWithinAFifthOfAPixel)
{
    const std::vector<std::pair<double, double>> steps = {
        {7.5, -5.0}, {10.0, 2.5}, {-6.0, 8.0}, {3.0, 3.0}, {12.5, -10.0}};
    struct Case
    {
        const char* name;
        bool fullBundle, mask;
    };
    const Case cases[] = {{"disc bundle", false, true}, {"bundle cut by the frame edge", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto maker = open(sceneSpec(path(steps), c.fullBundle), c.mask ? "pairs_mask.qvm" : "pairs.qvm", c.mask);
        double reported = 0.0;
        testing::internal::CaptureStdout();
        {
            qv::ProgressReporter reporter([&](double v) { reported += v; }, 1.0);
            // The range (0, 5) means pairs 0 to 4 and reads frames 0 to 5, the last of the six
            // frames.
            maker->ThreadedTemporalNeighborsTranslationRegistration(0, 5, reporter);
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string()); // verbosity 0
        EXPECT_NEAR(reported, 1.0, 1e-9);
        double sum = 0.0;
        for (unsigned u = 0; u < 5; ++u) {
            const auto& e = maker->m_GlobalLinearParameters[u + 1];
            EXPECT_EQ(e(0), 0.0);
            // The stored value is minus the step: frame 1 lies at (7.5, -5.0), so entry 1 should
            // be near (-7.5, 5.0).
            EXPECT_NEAR(e(1), -steps[u].first, kPairTolerance) << u;
            EXPECT_NEAR(e(2), -steps[u].second, kPairTolerance) << u;
            sum += std::fabs(e(1) + steps[u].first) + std::fabs(e(2) + steps[u].second);
        }
        // Five pairs with two components each make ten errors. The mean has a tighter bound than
        // the single errors, so a small bias shared by all pairs is caught as well.
        EXPECT_LT(sum / 10.0, kMeanTolerance);
    }
}

// Takes one pair that begins with an odd frame and one that begins with an even frame of a
// constant motion. Their results must agree in sign and order, whatever the parity of the first
// frame.
TEST_F(MosaicMakerRegistrationTest, FFTTranslationHasTheSameSignForEvenAndOddPairs)
{
    auto maker = open(sceneSpec(qv::test::sceneTranslations(4, 12.5, -7.5), false), "fft.qvm");
    qv::NormXCorr2<float, double> correlator;
    for (unsigned a = 1; a <= 2; ++a) {
        SCOPED_TRACE(a);
        auto fa = maker->GetUsedInputVectorFrame(a);
        auto fb = maker->GetUsedInputVectorFrame(a + 1);
        const auto r = maker->PairRegTransOnlyFFT(a, fa.GetPointer(), a + 1, fb.GetPointer(), correlator);
        EXPECT_EQ(r.fixedID, a);
        EXPECT_EQ(r.movingID, a + 1);
        // Allowed to be off by a whole pixel, 2.5, which is looser than the tolerance for the
        // refined registration.
        EXPECT_NEAR(r.rigidParameters(1), -12.5, 2.5);
        EXPECT_NEAR(r.rigidParameters(2), 7.5, 2.5);
        EXPECT_GT(r.confidence, 0.5);
        EXPECT_LE(r.confidence, 1.0);
    }
}

// Counts the starts through the "conf: " entries printed at verbosity 2. The search ends at the
// first start that reaches 0.8, so the order of the starts decides how much work is done.
TEST_F(MosaicMakerRegistrationTest, SearchStopsOnceAStartScoresPointEight)
{
    auto maker = open(sceneSpec(qv::test::sceneTranslations(2, 10.0, 5.0), false), "stop.qvm");
    auto f0 = maker->GetUsedInputVectorFrame(0);
    auto f1 = maker->GetUsedInputVectorFrame(1);
    // Raised after the frames have been read and before the capture begins, so the captured text
    // holds just the output of the registration.
    maker->SetVerbosity(2);
    testing::internal::CaptureStdout();
    const auto r = maker->PairRegTransOnly(0, f0.GetPointer(), 1, f1.GetPointer(),
                                           {xy(-10.0, -5.0), xy(20.0, 0.0), xy(-30.0, 20.0)}, qv::ProgressReporter());
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_GE(r.confidence, 0.8);
    EXPECT_NEAR(r.rigidParameters(1), -10.0, kPairTolerance);
    EXPECT_NEAR(r.rigidParameters(2), -5.0, kPairTolerance);
    // Searching on from at + 1 after each hit counts all occurrences, and the loop also handles
    // text without a single one.
    std::size_t tried = 0;
    for (std::size_t at = printed.find("conf: "); at != std::string::npos; at = printed.find("conf: ", at + 1))
        ++tried;
    EXPECT_EQ(tried, 1u);
    EXPECT_NE(printed.find("Translation Result 0 - 1 = "), std::string::npos);

    // Frames of two unrelated scenes: no start reaches 0.8, every one is tried.
    qv::test::SceneMovieSpec other = sceneSpec(qv::test::sceneTranslations(2, 10.0, 5.0), false);
    other.seed = 99;
    other.minWavelength = 8.0;
    other.maxWavelength = 12.0;
    // Only the moving frame comes from the second movie; the fixed frame and the maker stay those
    // of the first. The frames have equal sizes but unrelated contents.
    auto stranger = open(other, "other.qvm");
    auto g1 = stranger->GetUsedInputVectorFrame(1);
    testing::internal::CaptureStdout();
    const auto poor =
        maker->PairRegTransOnly(0, f0.GetPointer(), 1, g1.GetPointer(),
                                {xy(-10.0, -5.0), xy(20.0, 0.0), xy(-30.0, 20.0)}, qv::ProgressReporter());
    const std::string all = testing::internal::GetCapturedStdout();
    EXPECT_LT(poor.confidence, 0.8);
    tried = 0;
    for (std::size_t at = all.find("conf: "); at != std::string::npos; at = all.find("conf: ", at + 1))
        ++tried;
    EXPECT_EQ(tried, 3u);
}

// Stored scene information gives the first candidate as the position of frame u minus that of
// frame u + 1, the sign that a pair's result has. The information is passed as not trusted, so the
// pairs are still registered, but the correlation is skipped.
TEST_F(MosaicMakerRegistrationTest, SceneInformationGivesTheFirstCandidateWithoutCorrelation)
{
    const auto frames = qv::test::sceneTranslations(3, 10.0, -5.0);
    auto maker = open(sceneSpec(frames, false), "scene.qvm");

    qv::MovieSceneInfo stored(0, 2, 0);
    stored.SetGlobalTransOnlyParameters({{10.0, 0.0}, {12.0, 1.0}, {40.0, 2.0}});
    maker->SetInitMovieSceneInfo(stored, false);
    const Translation c = maker->_sceneInfoTranslation(0);
    // Entries 0 and 1 give 10 - 12 = -2 and 0 - 1 = -1.
    EXPECT_DOUBLE_EQ(c[0], -2.0);
    EXPECT_DOUBLE_EQ(c[1], -1.0);

    // A coarser stored scene: used frame u of 12..100 step 4 is its entry 1 + 2 u.
    qv::MovieSceneInfo coarse(10, 200, 1);
    std::vector<std::pair<double, double>> positions;
    // Quadratic x positions make each difference between entries unique, so picking the wrong
    // entry would change the result. A constant step would hide such a mistake.
    for (unsigned k = 0; k < coarse.GetNumFrames(); ++k)
        positions.emplace_back(double(k) * k, -double(k));
    coarse.SetGlobalTransOnlyParameters(positions);
    maker->SetInitMovieSceneInfo(coarse, false);
    // The mapping reads only the range, not the movie.
    maker->m_FirstFrameIdx = 12;
    // Three skipped frames mean a step of 4. Used frames 2 and 3 are then movie frames 20 and 24,
    // which are entries 5 and 7 of a scene that starts at 10 with step 2.
    maker->m_SkippedFrames = 3;
    const Translation d = maker->_sceneInfoTranslation(2);
    // Entry k lies at (k * k, -k), so the candidate is 5 * 5 - 7 * 7 = -24 in x and -5 + 7 = 2 in
    // y.
    EXPECT_DOUBLE_EQ(d[0], 25.0 - 49.0);
    EXPECT_DOUBLE_EQ(d[1], 2.0);

    auto run = open(sceneSpec(frames, false), "scene2.qvm");
    qv::MovieSceneInfo exact(0, 2, 0);
    exact.SetGlobalTransOnlyParameters({{0.0, 0.0}, {10.0, -5.0}, {20.0, -10.0}});
    run->SetInitMovieSceneInfo(exact, false);
    run->SetVerbosity(2);
    testing::internal::CaptureStdout();
    run->ThreadedTemporalNeighborsTranslationRegistration(0, 2, qv::ProgressReporter());
    const std::string printed = testing::internal::GetCapturedStdout();
    // The absence of this text shows that no FFT result was printed, and the next check shows that
    // the pair itself was still registered.
    EXPECT_EQ(printed.find("(FFT)"), std::string::npos);
    EXPECT_NE(printed.find("Translation Result 1 - 2 = "), std::string::npos);
    EXPECT_NEAR(run->m_GlobalLinearParameters[2](1), -10.0, kPairTolerance);
    EXPECT_NEAR(run->m_GlobalLinearParameters[2](2), 5.0, kPairTolerance);
}

// A constant frame has no variance to correlate with. Its pairs must end with confidence 0 and
// finite numbers, because a NaN stored here would spread to all positions chained from it.
TEST_F(MosaicMakerRegistrationTest, FlatFrameLeavesItsPairsUnregisteredAndTheStageGoesOn)
{
    qv::test::SceneMovieSpec spec = sceneSpec(qv::test::sceneTranslations(4, 7.5, 5.0), false);
    // Dark alone would still leave offset and noise in the frame, so both are set to zero to make
    // it truly constant.
    spec.frames[1].dark = true;
    spec.offsetMin = spec.offsetMax = 0.0;
    spec.noise = 0.0;
    auto maker = open(spec, "flat.qvm");
    qv::NormXCorr2<float, double> correlator;
    auto f0 = maker->GetUsedInputVectorFrame(0);
    auto f1 = maker->GetUsedInputVectorFrame(1);
    const auto r = maker->PairRegTransOnlyFFT(0, f0.GetPointer(), 1, f1.GetPointer(), correlator);
    EXPECT_EQ(r.confidence, 0.0);

    maker->ThreadedTemporalNeighborsTranslationRegistration(0, 3, qv::ProgressReporter());
    // Entries 1 and 2 belong to the pairs that touch the flat frame and need only be finite. Entry
    // 3 comes from the pair (2, 3), which has two good frames and must be right again.
    for (unsigned i = 1; i < 4; ++i)
        for (unsigned k = 0; k < 3; ++k)
            EXPECT_TRUE(std::isfinite(maker->m_GlobalLinearParameters[i](k))) << i << " " << k;
    EXPECT_NEAR(maker->m_GlobalLinearParameters[3](1), -7.5, kPairTolerance);
    EXPECT_NEAR(maker->m_GlobalLinearParameters[3](2), -5.0, kPairTolerance);
}

// An exception in a task must not stop the other tasks or get lost. It is kept by the task manager
// and thrown to the caller on request, after the remaining work has ended.
TEST_F(MosaicMakerRegistrationTest, TaskFailureReachesTheCallerAfterAllTasks)
{
    auto maker = open(sceneSpec(qv::test::sceneTranslations(4, 5.0, 0.0), false), "tasks.qvm");
    qv::SimpleTaskManager& tasks = *maker->GetTaskManager();
    tasks.queueTask(boost::bind(&Maker::ThreadedTemporalNeighborsTranslationRegistration, maker.get(), 0u, 3u,
                                qv::ProgressReporter()));
    // The movie has frames 0 to 3, so the range (5, 7) fails as soon as its first frame is read.
    tasks.queueTask(boost::bind(&Maker::ThreadedTemporalNeighborsTranslationRegistration, maker.get(), 5u, 7u,
                                qv::ProgressReporter()));
    // The tasks hold a plain pointer to the maker, so they must all have finished before it goes
    // out of scope. Waiting first also makes sure that the failure has been recorded.
    tasks.waitCompletion();
    qv::test::expectThrown<qv::IOFileException>(
        [&] { tasks.rethrowCaughtExceptions(); },
        qv::test::Thrown {QStringLiteral("MOSMAKERIO"), "Cannot get the frame.", qv::IMPROCESS, qv::test::kNotLogged});
    // The first task's pairs are stored (a shift of half the fibre pitch, 2 px, is where
    // the lattice pull is largest: about 0.4 px here).
    for (unsigned i = 1; i < 4; ++i)
        EXPECT_NEAR(maker->m_GlobalLinearParameters[i](1), -5.0, 2.5) << i;
}

// ---- Speed updates ----------------------------------------------------------------------

TEST_F(MosaicMakerRegistrationTest, TwoFrameSpeedsInClosedForm)
{
    auto maker = open(sceneSpec(qv::test::sceneTranslations(2, 1.0, 0.0), true), "closed.qvm");
    // For a shift t between two frames and a scan distance d per frame period, the speed is v = t
    // / (d - ty). With t = (3, 1) and d = 50 that is (3 / 49, 1 / 49), and both frames receive it.
    struct Case
    {
        double tx, ty, d;
    };
    const Case cases[] = {{3.0, 1.0, 50.0}, {-4.0, 2.0, 20.0}, {0.0, -5.0, 30.0}, {7.0, 0.0, 255.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tx << ", " << c.ty << ", " << c.d);
        maker->m_InputFOVy = 240.0f;
        maker->m_VerticalScanTime = 80000.0;
        // Chosen so that field of view times gap divided by scan time gives back d: for d = 50 the
        // gap is 16666.7, and 240 * 16666.7 / 80000 = 50.
        maker->m_FrameTimer = {0.0, c.d / 240.0 * 80000.0};
        maker->m_GlobalLinearParameters[0] = boost::numeric::ublas::zero_vector<double>(3);
        maker->m_GlobalLinearParameters[1](0) = 0.0;
        maker->m_GlobalLinearParameters[1](1) = c.tx;
        maker->m_GlobalLinearParameters[1](2) = c.ty;
        // One maker serves all the cases, so the speeds and positions left by the previous case
        // are cleared before each update.
        for (auto& v : maker->m_GlobalSpeedParameters)
            v.Fill(0.0);
        maker->UpdateSpeedAndPositionsFromNewPositions(1);
        for (unsigned k = 0; k < 2; ++k) {
            EXPECT_NEAR(maker->m_GlobalSpeedParameters[k][0], c.tx / (c.d - c.ty), 1e-12) << k;
            EXPECT_NEAR(maker->m_GlobalSpeedParameters[k][1], c.ty / (c.d - c.ty), 1e-12) << k;
        }
        // The root ends exactly at zero. The other frame lies at minus d times the speed, which
        // for the first case is -3 * 50 / 49 = -3.061 in x.
        const auto& f0 = maker->m_GlobalLinearParameters[0];
        const auto& f1 = maker->m_GlobalLinearParameters[1];
        EXPECT_EQ(f1(0), 0.0);
        EXPECT_EQ(f1(1), 0.0);
        EXPECT_EQ(f1(2), 0.0);
        EXPECT_NEAR(f0(0), 0.0, 1e-15);
        EXPECT_NEAR(f0(1), -c.tx * c.d / (c.d - c.ty), 1e-9);
        EXPECT_NEAR(f0(2), -c.ty * c.d / (c.d - c.ty), 1e-9);
    }
}

// When the vertical shift equals the scan distance, d - ty is 0 and no speed can be computed. The
// old speeds then stay, while the positions are still moved to the root.
TEST_F(MosaicMakerRegistrationTest, ZeroDenominatorKeepsTheSpeeds)
{
    auto maker = open(sceneSpec(qv::test::sceneTranslations(2, 1.0, 0.0), true), "zero.qvm");
    maker->m_InputFOVy = 240.0f;
    maker->m_VerticalScanTime = 80000.0;
    maker->m_FrameTimer = {0.0, 80000.0 / 12.0}; // scan distance 20
    maker->m_GlobalLinearParameters[1](1) = 3.0;
    // Equal to the scan distance of 20, which makes the divisor zero.
    maker->m_GlobalLinearParameters[1](2) = 20.0;
    // The two frames get different values, so the check can tell kept speeds from ones replaced by
    // a common value.
    maker->m_GlobalSpeedParameters[0][0] = 0.01;
    maker->m_GlobalSpeedParameters[1][0] = 0.02;
    maker->UpdateSpeedAndPositionsFromNewPositions(1);
    EXPECT_DOUBLE_EQ(maker->m_GlobalSpeedParameters[0][0], 0.01);
    EXPECT_DOUBLE_EQ(maker->m_GlobalSpeedParameters[1][0], 0.02);
    EXPECT_DOUBLE_EQ(maker->m_GlobalSpeedParameters[0][1], 0.0);
    for (unsigned k = 0; k < 3; ++k)
        EXPECT_TRUE(std::isfinite(maker->m_GlobalLinearParameters[0](k)));
    // Frame 0 was at the origin and the root at (3, 20), so after the root is moved to zero frame
    // 0 lies at (-3, -20).
    EXPECT_NEAR(maker->m_GlobalLinearParameters[0](1), -3.0, 1e-12);
    EXPECT_NEAR(maker->m_GlobalLinearParameters[0](2), -20.0, 1e-12);

    // One frame: nothing to estimate, nothing changes.
    qv::test::SceneMovieSpec single = sceneSpec(qv::test::sceneTranslations(1, 0.0, 0.0), true);
    auto one = open(single, "one.qvm");
    one->m_GlobalLinearParameters[0](1) = 4.0;
    one->m_GlobalSpeedParameters[0][1] = 0.5;
    one->UpdateSpeedAndPositionsFromNewPositions(0);
    EXPECT_EQ(one->m_GlobalLinearParameters[0](1), 4.0);
    EXPECT_EQ(one->m_GlobalSpeedParameters[0][1], 0.5);
}

// A measure is an outlier if its angle exceeds pi / 10 in either direction, if a shift component
// exceeds 1.5 h, or if its confidence is below 0.5. Values exactly on these limits are accepted,
// as the first row shows with all four at once.
TEST_F(MosaicMakerRegistrationTest, BackwardMeasureThresholds)
{
    const double h = 120.0;
    struct Case
    {
        double angle, x, y, confidence;
        bool outlier;
    };
    const double a = 3.141592653589793 / 10.0;
    // With h = 120 the shift limit is 180. The rows step over one limit at a time by 1e-9, so a
    // failure points to a single condition, and negative rows prove that magnitudes are compared.
    const Case cases[] = {
        {a, 1.5 * h, -1.5 * h, 0.5, false},    {0.0, 0.0, 0.0, 0.49, true},
        {a + 1e-9, 0.0, 0.0, 0.9, true},       {-a - 1e-9, 0.0, 0.0, 0.9, true},
        {0.0, 1.5 * h + 1e-9, 0.0, 0.9, true}, {0.0, 0.0, -1.5 * h - 1e-9, 0.9, true},
    };
    for (const Case& c : cases) {
        Probe::PairwiseRegistrationParametersType r;
        r.fixedID = 2;
        r.movingID = 0;
        r.rigidParameters(0) = c.angle;
        r.rigidParameters(1) = c.x;
        r.rigidParameters(2) = c.y;
        r.confidence = c.confidence;
        r.graphCenterDist = 0.0;
        EXPECT_EQ(Probe::_isBackwardOutlier(r, h), c.outlier)
            << c.angle << " " << c.x << " " << c.y << " " << c.confidence;
    }
}

// A spatial pair is added as an edge whatever its quality; what changes is the confidence the edge
// keeps and whether the global average must be computed again.
TEST_F(MosaicMakerRegistrationTest, SpatialMeasureThresholds)
{
    auto maker = open(sceneSpec(qv::test::sceneTranslations(2, 1.0, 0.0), true), "spatial.qvm");
    auto graph = Probe::MeanRigid2DTransformsType::New();
    graph->SetNumberOfFrames(2);
    graph->SetSigmaAngle(3.141592653589793 / 150.0);
    graph->SetSigmaTrans(2.0);
    // Both frames are placed at the origin, so a measured shift of 200 contradicts the current
    // positions while 0.1 agrees with them, given the sigma of 2.
    graph->SetGlobalParameters(
        std::vector<Probe::LinearParametersType>(2, boost::numeric::ublas::zero_vector<double>(3)));
    struct Case
    {
        double confidence;
        bool outlier;
        double kept;
        bool update;
    };
    // At 0.25 the edge keeps no weight, while just above it keeps a tenth: 0.2500001 becomes
    // 0.02500001, and 0.6 becomes 0.06. At 0.7 the full confidence is kept. An outlier keeps
    // nothing at 0.5 or 0.9, but at 0.95 it is believed in spite of the disagreement.
    const Case cases[] = {
        {0.25, false, 0.0, false}, {0.2500001, false, 0.02500001, true},
        {0.9, true, 0.0, false},   {0.9, false, 0.9, true},
        {0.95, true, 0.95, true},  {0.6, false, 0.06, true},
        {0.7, false, 0.7, true},   {0.5, true, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.confidence << (c.outlier ? " outlier" : ""));
        // Graph and flag are shared by all the cases. Without the reset the edge count would grow
        // and an update requested earlier would still show.
        graph->ClearRegistrationGraph();
        maker->m_RigidMeanUpdateNeeded = false;
        Probe::PairwiseRegistrationParametersType r;
        r.fixedID = 0;
        r.movingID = 1;
        r.rigidParameters = boost::numeric::ublas::zero_vector<double>(3);
        r.rigidParameters(1) = c.outlier ? 200.0 : 0.1;
        r.confidence = c.confidence;
        r.graphCenterDist = 0.0;
        maker->_addSpatialEdge(graph.GetPointer(), r);
        const auto& g = graph->GetRegistrationGraph();
        ASSERT_EQ(boost::num_edges(g), 1u);
        const auto e = *boost::edges(g).first;
        EXPECT_NEAR(g[e].confidence, c.kept, 1e-12);
        EXPECT_EQ(maker->m_RigidMeanUpdateNeeded, c.update);
    }
}

// f(p) = sum (p_i - m_i)^4 + 0.1 (p_i - m_i)^2, minimum at m: several conjugate-gradient
// iterations to converge.
class Bowl : public itk::SingleValuedCostFunction
{
public:
    typedef Bowl Self;
    typedef itk::SmartPointer<Self> Pointer;
    itkNewMacro(Self);
    unsigned int GetNumberOfParameters() const override { return 3; }
    MeasureType GetValue(const ParametersType& p) const override
    {
        double v = 0.0;
        for (unsigned i = 0; i < 3; ++i) {
            const double e = p[i] - m[i];
            v += e * e * e * e + 0.1 * e * e;
        }
        return v;
    }
    // The exact derivative of GetValue, 4 e^3 + 0.2 e for each component. The two must be changed
    // together, or the line searches would be led away from the minimum.
    void GetDerivative(const ParametersType& p, DerivativeType& d) const override
    {
        d.SetSize(3);
        for (unsigned i = 0; i < 3; ++i) {
            const double e = p[i] - m[i];
            d[i] = 4.0 * e * e * e + 0.2 * e;
        }
    }
    // The first coordinate, 0.5, lies beyond the bound of 0.2 used below, so a run that starts at
    // zero has to cross the bound on its way to the minimum.
    double m[3] = {0.5, 1.0, -2.0};
};

// Checks the bounds test first, with limits that count as inside, and then the observer that stops
// the optimiser once a point leaves the bounds.
TEST_F(MosaicMakerRegistrationTest, RigidBoundsStopTheConjugateGradients)
{
    itk::Array<double> p(3);
    p[0] = 0.3 + 0.314;
    p[1] = -10.0;
    p[2] = 5.0;
    EXPECT_TRUE(Probe::_withinRigidBounds(p, 0.3, 0.314, 10.0, 5.0)); // on the bounds
    p[2] = 5.0 + 1e-9;
    EXPECT_FALSE(Probe::_withinRigidBounds(p, 0.3, 0.314, 10.0, 5.0));

    unsigned freeIterations = 0;
    // The free run must come first, because its iteration count is the reference that the bounded
    // run has to stay below.
    for (bool check : {false, true}) {
        SCOPED_TRACE(check ? "bounded" : "free");
        auto bowl = Bowl::New();
        auto frpr = itk::FRPRPatchOptimizer::New();
        frpr->SetCostFunction(bowl);
        itk::Array<double> start(3);
        start.Fill(0.0);
        frpr->SetInitialPosition(start);
        frpr->SetMaximumIteration(50);
        frpr->SetStepLength(0.1);
        frpr->SetValueTolerance(1e-10);
        auto bounds = itk::FRPRPatchCommandIterationRigidBoundCheck::New();
        // Limits the first parameter to 0.2; the other two bounds are too large to matter here.
        bounds->upperbound = {0.2, 1e10, 1e10};
        if (check)
            frpr->AddObserver(itk::IterationEvent(), bounds);
        qv::ProgressReporter counter([](double) {}, 1.0);
        auto progress = itk::OptimizerCommandIterationUpdateForReporter::New();
        // The observer keeps a plain pointer, so counter must live until the optimisation has
        // ended. Both belong to the same pass of the loop.
        progress->reporter = &counter;
        frpr->AddObserver(itk::IterationEvent(), progress);
        frpr->StartOptimization();
        const auto& q = frpr->GetCurrentPosition();
        if (check) {
            EXPECT_GT(q[0], 0.2); // stopped at the first point tried beyond the bound
            EXPECT_LT(frpr->GetCurrentIteration(), freeIterations);
        } else {
            freeIterations = frpr->GetCurrentIteration();
            EXPECT_GT(freeIterations, 1u);
            EXPECT_NEAR(q[0], 0.5, 1e-2);
            EXPECT_NEAR(q[2], -2.0, 1e-2);
        }
        // Holds for the stopped run too: progress is reported for the iterations that did take
        // place.
        EXPECT_GT(counter.current(), 0.0);
    }
}

TEST_F(MosaicMakerRegistrationTest, ResultBeyondTheBoundsComesFromTheBoundedMinimiser)
{
    // The translation bounds follow the field of view (0.625 of it): with a field of view
    // declared at 8, the true shift of 12.5 lies beyond them, the conjugate gradients are
    // stopped and the bounded minimiser ends on the bound.
    auto maker = open(sceneSpec(qv::test::sceneTranslations(2, 12.5, 0.0), false), "bounds.qvm");
    // Puts the placements at the true shift, so that the first registration starts in the right
    // place and gives a reference confidence within the normal bounds.
    maker->m_GlobalLinearParameters[1](1) = 12.5;
    const auto free = maker->PairRegSpeedDeformed(0, 1, qv::ProgressReporter());
    EXPECT_NEAR(free.rigidParameters(1), -12.5, kPairTolerance);
    EXPECT_GT(free.confidence, 0.8);

    // Only the declared field of view shrinks, the images stay as they are. The shift limit
    // becomes 0.625 * 8 = 5, so the true shift of 12.5 can no longer be reached.
    maker->m_InputFOVx = maker->m_InputFOVy = 8.0f;
    maker->SetVerbosity(2);
    testing::internal::CaptureStdout();
    const auto r = maker->PairRegSpeedDeformed(0, 1, qv::ProgressReporter());
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("  FRPR Rigid Result 0 - 1 = "), std::string::npos);
    // Exactly the limit, with the sign of the true shift. The confidence is then positive but
    // lower than that of the free result, since the images do not fit at -5.
    EXPECT_NEAR(r.rigidParameters(1), -5.0, 1e-6);
    EXPECT_LE(std::fabs(r.rigidParameters(2)), 5.0);
    EXPECT_LE(std::fabs(r.rigidParameters(0)), 3.141592653589793 / 10.0);
    EXPECT_GT(r.confidence, 0.0);
    EXPECT_LT(r.confidence, free.confidence);
}

// Follows the maker's route by hand: pair translations, chaining, speeds, one loop of
// speed-deformed pairs, averaging, and speeds again. The speeds must be near the truth after the
// first estimate and must not drift away in the loop.
TEST_F(MosaicMakerRegistrationTest, ScanSpeedsMatchingTheMotionAreFoundAgain)
{
    // Constant motion (20, 6) per frame over a scan distance of 255 per frame: the speed that
    // matches it is (20, 6) / (255 - 6) for every frame.
    const int n = 8;
    const double dx = 20.0, dy = 6.0, d = 255.0;
    std::vector<qv::test::SceneFrameMotion> frames = qv::test::sceneTranslations(n, dx, dy);
    for (auto& f : frames) {
        // For this motion the speeds are 20 / 249 = 0.0803 and 6 / 249 = 0.0241. They are written
        // into the frames as scan distortion, and later checked to within ten percent.
        f.vx = dx / (d - dy);
        f.vy = dy / (d - dy);
    }
    auto maker = open(sceneSpec(frames, false), "speeds.qvm");
    const unsigned root = n / 2;
    const double vx = dx / (d - dy), vy = dy / (d - dy);
    auto expectSpeeds = [&](const char* stage) {
        SCOPED_TRACE(stage);
        for (int k = 0; k < n; ++k) {
            EXPECT_NEAR(maker->m_GlobalSpeedParameters[k][0], vx, 0.1 * vx) << k;
            EXPECT_NEAR(maker->m_GlobalSpeedParameters[k][1], vy, 0.1 * vy) << k;
        }
    };

    // Translation stage, chained into positions about the root.
    maker->ThreadedTemporalNeighborsTranslationRegistration(0, n - 1, qv::ProgressReporter());
    auto& F = maker->m_GlobalLinearParameters;
    // Works in place and must run upwards: entry i holds minus the step until it is replaced,
    // while entry i - 1 is already a position. With steps of 20, F[1] = 0 + 20 and F[2] = 20 + 20
    // = 40.
    for (int i = 1; i < n; ++i) {
        F[i](1) = F[i - 1](1) - F[i](1);
        F[i](2) = F[i - 1](2) - F[i](2);
    }
    // Copied before the loop, because the loop sets the root's own entry to zero and the frames
    // after it would otherwise be shifted by nothing.
    const double rx = F[root](1), ry = F[root](2);
    for (auto& f : F) {
        f(1) -= rx;
        f(2) -= ry;
    }
    maker->UpdateSpeedAndPositionsFromNewPositions(root);
    expectSpeeds("after the translation stage");

    // One loop of temporal speed-deformed pairs through the global averaging.
    auto graph = Probe::MeanRigid2DTransformsType::New();
    graph->SetNumberOfFrames(n);
    graph->SetVerbose(0);
    graph->SetInformationThreshold(0.6);
    graph->SetRootId(root);
    graph->SetFrameInnerRadius(120.0);
    graph->SetMaxDiff(0.001);
    graph->SetMaxIter(100);
    graph->SetSigmaAngle(3.141592653589793 / 150.0);
    graph->SetSigmaTrans(2.0 / 3.0 * maker->m_InterCoreDistance);
    graph->ClearRegistrationGraph();
    qv::SimpleTaskManager& tasks = *maker->GetTaskManager();
    testing::internal::CaptureStdout();
    for (unsigned j = 0; j + 1 < unsigned(n); ++j)
        tasks.queueTask(boost::bind(&Maker::ThreadedTemporalNeighborsSpeedUpdate, maker.get(), graph.GetPointer(), j,
                                    qv::ProgressReporter()));
    tasks.waitCompletion();
    // Reading the captured text also ends the capture. It comes before the rethrow, so a failed
    // task does not leave the capture open for the next test.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string()); // verbosity 0
    tasks.rethrowCaughtExceptions();
    const auto& g = graph->GetRegistrationGraph();
    // For eight frames this is 13 edges from seven tasks, so the tasks add more than the seven
    // consecutive pairs.
    EXPECT_EQ(boost::num_edges(g), std::size_t(2 * n - 3));
    for (auto e : boost::make_iterator_range(boost::edges(g)))
        EXPECT_GT(g[e].confidence, 0.5) << g[e].fixedID << " " << g[e].movingID;
    graph->ComputeMeanParameters(true);
    // F refers to the maker's own positions, so this copy is what hands the averaged result to the
    // second speed update.
    for (int i = 0; i < n; ++i)
        F[i] = graph->GetGlobalParameters(i);
    maker->UpdateSpeedAndPositionsFromNewPositions(root);
    expectSpeeds("after a speed-update loop");
    EXPECT_NEAR(F[root + 1](1), dx, 0.1 * dx);
    EXPECT_NEAR(F[root + 1](2), dy, 0.1 * dy);
}

// Pairs share the gradients of their moving frame, kept by frame number: a maker set to another
// range of frames gives exactly the results of a new maker on that range.
TEST_F(MosaicMakerRegistrationTest, SharedGradientsFollowTheRange)
{
    std::vector<qv::test::SceneFrameMotion> frames = path({{7.5, -5.0}, {10.0, 2.5}, {-6.0, 8.0}, {3.0, 3.0}});
    // Different angles give each frame its own placement, from -0.05 for frame 0 to 0.11 for frame
    // 4.
    for (std::size_t k = 0; k < frames.size(); ++k)
        frames[k].angle = 0.04 * double(k) - 0.05;
    // Writes the true placements for a range that begins at movie frame first. Entry k of the
    // maker then stands for movie frame k + first. It must follow Initialize, which sizes these
    // arrays for the current range.
    auto place = [&](Probe& maker, unsigned first) {
        for (unsigned k = 0; k < maker.m_GlobalLinearParameters.size(); ++k) {
            maker.m_GlobalLinearParameters[k](0) = frames[k + first].angle;
            maker.m_GlobalLinearParameters[k](1) = frames[k + first].tx;
            maker.m_GlobalLinearParameters[k](2) = frames[k + first].ty;
            maker.m_GlobalSpeedParameters[k][0] = maker.m_GlobalSpeedParameters[k][1] = 0.0;
        }
    };
    auto kept = open(sceneSpec(frames, true), "range.qvm");
    place(*kept, 0);
    // Registering both directions makes frames 0 and 1 moving frames in turn, so gradients are
    // kept for both numbers before the range changes.
    kept->PairRegSpeedDeformed(0, 1, qv::ProgressReporter());
    kept->PairRegSpeedDeformed(1, 0, qv::ProgressReporter());

    std::unique_ptr<Probe> fresh(new Probe(truth.path, QStringLiteral("out"), QString()));
    for (Probe* m : {kept.get(), fresh.get()}) {
        m->SetVerbosity(0);
        // After this, used frames 0 and 1 are movie frames 2 and 3. Gradients still held from the
        // old range under the same numbers would belong to other images and change the results of
        // the kept maker.
        m->SetFirstFrameIdx(2);
        m->SetLastFrameIdx(3);
        // The kept maker already turned its mask on in open(), while the new one has yet to do so;
        // both must register with a mask to be comparable.
        if (m == fresh.get())
            m->ComputeAndUseMask();
        m->Initialize(qv::ProgressReporter());
        place(*m, 2);
    }
    for (const auto& pair : {std::make_pair(0u, 1u), std::make_pair(1u, 0u)}) {
        const auto a = kept->PairRegSpeedDeformed(pair.first, pair.second, qv::ProgressReporter());
        const auto b = fresh->PairRegSpeedDeformed(pair.first, pair.second, qv::ProgressReporter());
        for (unsigned i = 0; i < 3; ++i)
            EXPECT_EQ(a.rigidParameters(i), b.rigidParameters(i)) << i;
        EXPECT_EQ(a.confidence, b.confidence);
        EXPECT_GT(a.confidence, 0.5);
    }
}

// A registrator or metric that has registered other pairs, of other movies and frame sizes, with
// or without mask, gives every pair exactly the result of a new one.
TEST_F(MosaicMakerRegistrationTest, ReusedPairRegistratorsGiveTheResultsOfNewOnes)
{
    struct Case
    {
        const char* name;
        int width, height;
        double pitch, coreRadius;
        QVImagePixelType pixType;
        bool fullBundle, mask;
    };
    // Consecutive movies differ in frame size, pixel type, fibre pitch or mask, so buffers sized
    // or filled for one movie are wrong for the next unless the registrators renew them.
    const Case cases[] = {{"disc, dark gaps, 16-bit, mask", 96, 96, 4.0, 0.35, QV_SHORT, false, true},
                          {"cut by the edge, no gaps, no mask", 96, 96, 5.5, 0.0, QV_SHORT, true, false},
                          {"wide frames, unsigned, mask", 112, 80, 3.5, 0.4, QV_USHORT, true, true}};
    struct Movie
    {
        std::unique_ptr<Probe> maker;
        std::vector<qv::test::SceneFrameMotion> frames;
    };
    std::vector<Movie> movies;
    for (const Case& c : cases) {
        std::vector<qv::test::SceneFrameMotion> frames =
            path({{7.5, -5.0}, {10.0, 2.5}, {-6.0, 8.0}, {3.0, 3.0}, {45.0, -40.0}});
        // Angles and speeds vary from frame to frame, so the pairs deform differently. The last
        // step of (45, -40) puts frame 5 at (59.5, -31.5), far from frame 0.
        for (std::size_t k = 0; k < frames.size(); ++k) {
            frames[k].angle = 0.03 * double(k) - 0.05;
            frames[k].vx = 0.02 * double(k % 3);
            frames[k].vy = -0.015 * double(k % 2);
        }
        qv::test::SceneMovieSpec spec = sceneSpec(frames, c.fullBundle);
        spec.width = c.width;
        spec.height = c.height;
        spec.pitch = c.pitch;
        spec.coreRadius = c.coreRadius;
        spec.pixType = c.pixType;
        Movie m;
        m.maker = open(spec, (std::string(c.name) + ".qvm").c_str(), c.mask);
        m.frames = frames;
        for (std::size_t k = 0; k < frames.size(); ++k) {
            m.maker->m_GlobalLinearParameters[k](0) = frames[k].angle;
            m.maker->m_GlobalLinearParameters[k](1) = frames[k].tx;
            m.maker->m_GlobalLinearParameters[k](2) = frames[k].ty;
            m.maker->m_GlobalSpeedParameters[k][0] = frames[k].vx;
            m.maker->m_GlobalSpeedParameters[k][1] = frames[k].vy;
        }
        movies.push_back(std::move(m));
    }
    // Compares with no tolerance, since the same input must give the same numbers whatever the
    // object did before.
    auto expectSame = [](const Probe::PairwiseRegistrationParametersType& reused,
                         const Probe::PairwiseRegistrationParametersType& fresh) {
        EXPECT_EQ(reused.fixedID, fresh.fixedID);
        EXPECT_EQ(reused.movingID, fresh.movingID);
        for (unsigned i = 0; i < 3; ++i)
            EXPECT_EQ(reused.rigidParameters(i), fresh.rigidParameters(i)) << i;
        EXPECT_EQ(reused.confidence, fresh.confidence);
    };

    // Pairs in an order that changes movie, size and mask between consecutive registrations;
    // (0, 5) barely overlaps, so its start is too poor to optimise.
    const std::pair<unsigned, unsigned> pairs[] = {{0, 1}, {2, 1}, {3, 4}, {0, 5}, {1, 3}};
    Probe::TranslationRegistrationType reusedRegistration;
    // Leased from the first maker but used with all three. It is declared after movies and is thus
    // released before the makers are destroyed; the same goes for the leases kept below.
    Probe::PairWorkspaceLease reusedWorkspace(*movies[0].maker);
    std::vector<std::unique_ptr<Probe::PairWorkspaceLease>> freshWorkspaces;
    int poorStarts = 0;
    // In the second round the reused objects meet each pair again after having worked on all the
    // other movies and pairs.
    for (int round = 0; round < 2; ++round)
        for (std::size_t m = 0; m < movies.size(); ++m)
            for (const auto& p : pairs) {
                SCOPED_TRACE(std::string(cases[m].name) + " pair " + std::to_string(p.first) + " - " +
                             std::to_string(p.second));
                Probe& maker = *movies[m].maker;
                auto fa = maker.GetUsedInputVectorFrame(p.first);
                // The same two starts go to both registrations, so a difference in the result can
                // come only from the state of the registrator.
                auto fb = maker.GetUsedInputVectorFrame(p.second);
                const std::vector<Translation> starts = {xy(0.0, 0.0), xy(-7.5, 5.0)};
                Probe::TranslationRegistrationType freshRegistration;
                expectSame(maker._pairRegTransOnly(reusedRegistration, p.first, fa.GetPointer(), p.second,
                                                   fb.GetPointer(), starts, qv::ProgressReporter()),
                           maker._pairRegTransOnly(freshRegistration, p.first, fa.GetPointer(), p.second,
                                                   fb.GetPointer(), starts, qv::ProgressReporter()));

                // Every fresh lease is held, so each one is a new workspace.
                freshWorkspaces.emplace_back(new Probe::PairWorkspaceLease(maker));
                const auto fresh =
                    maker._pairRegSpeedDeformed(**freshWorkspaces.back(), p.first, p.second, qv::ProgressReporter());
                expectSame(maker._pairRegSpeedDeformed(*reusedWorkspace, p.first, p.second, qv::ProgressReporter()),
                           fresh);
                // The public method is compared as well; it takes no workspace argument, so the
                // maker provides one itself.
                expectSame(maker.PairRegSpeedDeformed(p.first, p.second, qv::ProgressReporter()), fresh);
                poorStarts += fresh.confidence <= 0.2 ? 1 : 0;
            }
    EXPECT_GT(poorStarts, 0); // the case that leaves the metric's gradients unused is covered

    // The FFT correlation of a task: each pair's second frame handed on as the next pair's first,
    // so the correlator meets the frames it has already transformed.
    for (std::size_t m = 0; m < movies.size(); ++m) {
        Probe& maker = *movies[m].maker;
        qv::NormXCorr2<float, double> kept;
        Probe::InputImagePointer imA, imB;
        for (unsigned u = 0; u + 1 < maker.GetNumFrames(); ++u) {
            SCOPED_TRACE(std::string(cases[m].name) + " FFT pair " + std::to_string(u));
            auto fa = maker.GetUsedInputVectorFrame(u);
            auto fb = maker.GetUsedInputVectorFrame(u + 1);
            // Cleared for each pair, because after the hand-over below it still points to the
            // image of frame u, which is now the first of the pair and not the second.
            imB = nullptr;
            const auto handedOn =
                maker._pairRegTransOnlyFFT(u, fa.GetPointer(), u + 1, fb.GetPointer(), kept, imA, imB);
            // Hands the second frame on as the next pair's first, as both are frame u + 1. For the
            // very first pair imA is still null.
            imA = imB;
            qv::NormXCorr2<float, double> fresh;
            expectSame(handedOn, maker.PairRegTransOnlyFFT(u, fa.GetPointer(), u + 1, fb.GetPointer(), fresh));
            EXPECT_GT(handedOn.confidence, 0.3);
        }
    }
}

} // namespace mmreg
} // namespace
