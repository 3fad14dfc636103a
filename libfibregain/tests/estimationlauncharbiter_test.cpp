#include <libfibregain/estimationlauncharbiter.h>
#include <libfibregain/exrice.h>
#include <libjournal/logcapture.h>

#include <expectthrown.h>
#include <qstringprint.h>

#include <gtest/gtest.h>

#include <boost/range/adaptor/transformed.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {
// Own names: the test program compiles its files as one unit.
namespace estimationlauncharbiter {

typedef qv::EstimationLaunchArbiter Arbiter;

const float fnan = std::numeric_limits<float>::quiet_NaN();
const std::size_t nFibres = 10;
const float bkgLevel = 100.f;

// Ten fibres on a path 0 - 1 - ... - 9; the two ends lie on the border.
qv::Triangulation pathGraph()
{
    qv::Triangulation tri;
    for (std::size_t v = 0; v < nFibres; ++v) {
        tri.points.emplace_back(double(v), 0.0);
        tri.boundaryPointsMarkers.push_back(v == 0 || v + 1 == nFibres);
    }
    for (int v = 0; v + 1 < int(nFibres); ++v)
        tri.edges.emplace_back(v, v + 1);
    return tri;
}

qv::EstimationLaunchArbiterConfig smallConfig()
{
    qv::EstimationLaunchArbiterConfig c;
    c.dataHistoryDepth = 8;
    c.minimumNumberOfValidFrames = 2;
    c.minimumNumberOfFramesAfterConfigChange = 3;
    c.corrCoeffQ01Threshold = 0.5;
    c.interFrameMotionDetectionNCCThreshold = 0.9;
    c.signalDetectionFactor = 2.0;
    c.minValidFiberFraction = 0.8;
    c.maxConsecutiveIdenticalFrames = 3;
    c.maxSaturatedFraction = 0.3;
    c.minStdNoise0 = 1.0;
    c.defaultStdNoise0 = 5.0;
    c.maxBkgFibersFraction = 0.7;
    c.maxBkgFramesFraction = 0.3;
    c.minimumDetectionMarginFactor = 1.5;
    c.minUpdatedBkgFiberFractionForBkgFactorEstimation = 0.5;
    c.quantileForBkgFactorEstimation = 0.5;
    return c;
}

// A scene that moves from frame to frame (consecutive frames correlate below 0.9) while
// neighbouring fibres follow each other over time (correlations about 0.95). Every fibre
// lies 20 to 100 above the background: signal in every fibre.
std::vector<float> moving(int k)
{
    std::vector<float> f(nFibres);
    for (std::size_t v = 0; v < nFibres; ++v)
        f[v] = float(160.0 + 40.0 * std::sin(2.0 * k + 0.3 * double(v)));
    return f;
}

std::vector<float> uniform(float value) { return std::vector<float>(nFibres, value); }

std::vector<float> saturated(int k)
{
    std::vector<float> f = moving(k);
    for (std::size_t v = 0; v < 4; ++v) // 40 % > 30 %
        f[v] = fnan;
    return f;
}

std::vector<float> lastFrame(const Arbiter& a)
{
    const auto r = a.dataHistory().lastVectorData();
    return std::vector<float>(r.begin(), r.end());
}

std::vector<double> coefficients(const Arbiter& a)
{
    const auto r = a.correlationCoefficients();
    return std::vector<double>(r.begin(), r.end());
}

std::vector<qv::HistoryAttribute> tags(const Arbiter& a)
{
    const auto r = a.dataHistory().attributeHistory();
    return std::vector<qv::HistoryAttribute>(r.begin(), r.end());
}

class ScopedLevel
{
public:
    ScopedLevel(const char* name, qv::LogLevel level)
        : _logger(qv::Logger::logger(name)), _old(_logger->effectiveLevel())
    {
        _logger->setLevel(level);
    }
    ~ScopedLevel() { _logger->setLevel(_old); }

private:
    qv::Logger* _logger;
    qv::LogLevel _old;
};

std::vector<QString> messages(const qv::LogCapture& capture, qv::LogLevel level)
{
    std::vector<QString> out;
    for (const qv::LogRecord& r : capture.records())
        if (r.logger == QLatin1String("rice.estimationlauncharbiter") && r.level == level)
            out.push_back(r.message);
    return out;
}

class EstimationLaunchArbiterTest : public ::testing::Test
{
protected:
    qv::Triangulation tri = pathGraph();
    std::vector<float> bkg = std::vector<float>(nFibres, bkgLevel);
};

TEST_F(EstimationLaunchArbiterTest, ScriptedStreamGivesTheAnswersOfTheRules)
{
    Arbiter arbiter(tri, bkg, smallConfig());
    struct Step
    {
        const char* what;
        std::vector<float> frame;
        double gain;
        Arbiter::Result expected;
        unsigned long historySize;
    };
    const Step stream[] = {
        // Calculable from the third frame on, but q(0.1) is 0 below 6 frames.
        {"moving 0", moving(0), 1.0, Arbiter::NeedsMoreFrames, 1},
        {"moving 1", moving(1), 1.0, Arbiter::NeedsMoreFrames, 2},
        {"moving 2", moving(2), 1.0, Arbiter::NeedsMoreFrames, 3},
        {"moving 3", moving(3), 1.0, Arbiter::NeedsMoreFrames, 4},
        {"moving 4", moving(4), 1.0, Arbiter::NeedsMoreFrames, 5},
        {"moving 5", moving(5), 1.0, Arbiter::EstimationPossible, 6},
        // Refused, whatever the statistics say.
        {"saturated", saturated(6), 1.0, Arbiter::NeedsMoreFrames, 6},
        // Still scene: two identical frames kept, the rest dropped; the answer comes from
        // the unchanged statistics. A frame dropped from a full history takes the oldest
        // frame (already out of the statistics) with it.
        {"still 1", moving(5), 1.0, Arbiter::EstimationPossible, 7},
        {"still 2", moving(5), 1.0, Arbiter::EstimationPossible, 8},
        {"still 3", moving(5), 1.0, Arbiter::EstimationPossible, 7},
        {"still 4", moving(5), 1.0, Arbiter::EstimationPossible, 7},
        {"moving 6", moving(6), 1.0, Arbiter::EstimationPossible, 8},
    };
    for (const Step& s : stream) {
        EXPECT_EQ(arbiter.processFrame(s.frame, s.gain), s.expected) << s.what;
        EXPECT_EQ(arbiter.dataHistory().historySize(), s.historySize) << s.what;
    }
    EXPECT_EQ(lastFrame(arbiter), moving(6));

    // A configuration change restarts the count of frames: for 3 frames only the
    // background path is open. A dark frame lies 20 below the background (more than 1.5
    // noise deviations) in the 8 inner fibres: 0.8 of the fibres > 0.5.
    arbiter.updateConfig(smallConfig());
    const Step afterChange[] = {
        {"dark, full gain", uniform(80.f), 1.0, Arbiter::BkgUpdatePossible, 8},
        {"dark, half gain", uniform(80.f), 0.5, Arbiter::NeedsMoreFrames, 8},
    };
    for (const Step& s : afterChange) {
        EXPECT_EQ(arbiter.processFrame(s.frame, s.gain), s.expected) << s.what;
        EXPECT_EQ(arbiter.dataHistory().historySize(), s.historySize) << s.what;
    }
    // Frames without signal are background frames.
    const std::vector<qv::HistoryAttribute> t = tags(arbiter);
    EXPECT_EQ(t[6], qv::BkgFrame);
    EXPECT_EQ(t[7], qv::BkgFrame);
    EXPECT_EQ(t[5], qv::NormalFrame);

    arbiter.resetBackground(bkg);
    EXPECT_EQ(arbiter.processFrame(moving(7), 1.0), Arbiter::NeedsMoreFrames); // 3 frames since the change
    EXPECT_EQ(arbiter.processFrame(moving(8), 1.0), Arbiter::EstimationPossible);
}

TEST_F(EstimationLaunchArbiterTest, SaturatedFrameLeavesHistoryAndStatisticsUnchanged)
{
    qv::EstimationLaunchArbiterConfig config = smallConfig();
    config.dataHistoryDepth = 6;
    Arbiter arbiter(tri, bkg, config);
    for (int k = 0; k < 6; ++k) // full history
        ASSERT_EQ(arbiter.processFrame(moving(k), 1.0),
                  k == 5 ? Arbiter::EstimationPossible : Arbiter::NeedsMoreFrames);
    const std::vector<float> oldest(arbiter.dataHistory().firstVectorData().begin(),
                                    arbiter.dataHistory().firstVectorData().end());
    const std::vector<double> before = coefficients(arbiter);

    qv::LogCapture capture;
    {
        ScopedLevel trace("rice.estimationlauncharbiter", qv::LogLevel::getTrace());
        EXPECT_EQ(arbiter.processFrame(saturated(6), 1.0), Arbiter::NeedsMoreFrames);
    }
    EXPECT_EQ(arbiter.dataHistory().historySize(), 6u);
    EXPECT_EQ(std::vector<float>(arbiter.dataHistory().firstVectorData().begin(),
                                 arbiter.dataHistory().firstVectorData().end()),
              oldest);
    EXPECT_EQ(lastFrame(arbiter), moving(5));
    EXPECT_EQ(coefficients(arbiter), before);
    EXPECT_EQ(messages(capture, qv::LogLevel::getTrace()), std::vector<QString> {"Saturation fraction too high: 0.40"});

    // The same through the two-step path: appended, judged, removed again.
    arbiter.dataHistory().push_back(saturated(7), qv::NormalFrame);
    EXPECT_EQ(arbiter.mProcessFrame(1.0), Arbiter::NeedsMoreFrames);
    EXPECT_EQ(lastFrame(arbiter), moving(5));
    EXPECT_EQ(coefficients(arbiter), before);

    // The counters did not move: the next moving frame is judged as if none came between.
    EXPECT_EQ(arbiter.processFrame(moving(6), 1.0), Arbiter::EstimationPossible);
}

TEST_F(EstimationLaunchArbiterTest, NoIdenticalFrameAllowedDropsEveryFrame)
{
    qv::EstimationLaunchArbiterConfig config = smallConfig();
    config.maxConsecutiveIdenticalFrames = 0;
    Arbiter arbiter(tri, bkg, config);
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(arbiter.processFrame(moving(k), 1.0), Arbiter::NeedsMoreFrames);
    EXPECT_EQ(arbiter.dataHistory().historySize(), 0u);
}

TEST_F(EstimationLaunchArbiterTest, TraceLineOfTheFirstFrame)
{
    Arbiter arbiter(tri, bkg, smallConfig());
    qv::LogCapture capture;
    ScopedLevel trace("rice.estimationlauncharbiter", qv::LogLevel::getTrace());
    std::vector<float> frame = moving(0);
    frame[3] = fnan; // one saturated fibre: no signal there, 0 in the subtracted frame
    arbiter.processFrame(frame, 1.0);

    std::vector<float> subtracted(nFibres);
    for (std::size_t v = 0; v < nFibres; ++v)
        subtracted[v] = std::isnan(frame[v]) ? 0.f : frame[v] - bkgLevel;
    const QString expected = QStringLiteral("Hist. size:1, NCC:0.00, same cnt:0, bkg fib. frac:0.10, calc. frac:0.00, "
                                            "med(valid frame count)=1, med(sig)=%1, sat frac=0.100, below bkg frac=0.")
                                 .arg(qv::quantile(subtracted, 0.5), 0, 'f', 2);
    EXPECT_EQ(messages(capture, qv::LogLevel::getTrace()), std::vector<QString> {expected});
}

TEST_F(EstimationLaunchArbiterTest, BelowBackgroundCountsOnlyAtFullGain)
{
    qv::EstimationLaunchArbiterConfig config = smallConfig();
    config.minUpdatedBkgFiberFractionForBkgFactorEstimation = 0.1;
    Arbiter arbiter(tri, bkg, config);
    // 0.99 itself is not above 0.99.
    EXPECT_EQ(arbiter.processFrame(uniform(80.f), 0.99), Arbiter::NeedsMoreFrames);
    // 92.5 + 1.5·5 = 100 is not below 100.
    EXPECT_EQ(arbiter.processFrame(uniform(92.5f), 1.0), Arbiter::NeedsMoreFrames);
    EXPECT_EQ(arbiter.processFrame(uniform(92.f), 1.0), Arbiter::BkgUpdatePossible);
}

TEST_F(EstimationLaunchArbiterTest, SelectFramesKeepsTheNewestBackgroundFrames)
{
    struct Case
    {
        std::vector<qv::HistoryAttribute> stored;
        double maxBkgFramesFraction;
        std::vector<qv::HistoryAttribute> expected;
        QString message;
    };
    const qv::HistoryAttribute N = qv::NormalFrame, B = qv::BkgFrame, D = qv::DiscardedFrame, V = qv::VirtualBkgFrame;
    const Case cases[] = {
        // round(0.25 × 4 / 0.75) = round(1.33) = 1: the five oldest of six are discarded.
        {{B, N, B, B, N, B, N, B, N, B},
         0.25,
         {D, N, D, D, N, D, N, D, N, B},
         "Found 6 bkg frames in history, maximum nbr of bkg frames is 1, removed the 5 oldest bkg frames"},
        {{N, N, V, D, N},
         0.25,
         {N, N, V, D, N},
         "Found 0 bkg frames in history, maximum nbr of bkg frames is 2, removed the 0 oldest bkg frames"},
        // round(0.5 × 2 / 0.5) = 2: exactly the allowed share.
        {{B, N, B, N},
         0.5,
         {B, N, B, N},
         "Found 2 bkg frames in history, maximum nbr of bkg frames is 2, removed the 0 oldest bkg frames"},
        // A share of 1 sets no limit.
        {{B, B, N},
         1.0,
         {B, B, N},
         "Found 2 bkg frames in history, maximum nbr of bkg frames is 2, removed the 0 oldest bkg frames"},
    };
    for (const Case& c : cases) {
        qv::EstimationLaunchArbiterConfig config = smallConfig();
        config.dataHistoryDepth = 20;
        config.maxBkgFramesFraction = c.maxBkgFramesFraction;
        Arbiter arbiter(tri, bkg, config);
        for (qv::HistoryAttribute tag : c.stored)
            arbiter.dataHistory().push_back(moving(0), tag);
        qv::LogCapture capture;
        ScopedLevel info("rice.estimationlauncharbiter", qv::LogLevel::getInfo());
        arbiter.selectFrames();
        EXPECT_EQ(tags(arbiter), c.expected) << c.message.toStdString();
        EXPECT_EQ(messages(capture, qv::LogLevel::getInfo()), std::vector<QString> {c.message});
    }
}

TEST_F(EstimationLaunchArbiterTest, BackgroundReductionFactorFromFramesSinceTheLastReset)
{
    qv::EstimationLaunchArbiterConfig config = smallConfig();
    config.minUpdatedBkgFiberFractionForBkgFactorEstimation = 0.1; // needs more than 3 ratios
    config.quantileForBkgFactorEstimation = 0.5;
    Arbiter arbiter(tri, bkg, config);
    for (int k = 0; k < 3; ++k)
        arbiter.processFrame(moving(k), 1.0);
    // Nothing lies below the background.
    EXPECT_FALSE(arbiter.estimateBkgReductionFactor());

    std::vector<float> dark = uniform(80.f);
    dark[0] = 10.f; // border fibre: never a ratio
    dark[5] = fnan;
    arbiter.processFrame(dark, 1.0);
    // 7 inner fibres at 0.8.
    ASSERT_TRUE(arbiter.estimateBkgReductionFactor());
    EXPECT_FLOAT_EQ(float(*arbiter.estimateBkgReductionFactor()), 0.8f);

    const std::vector<float> high(nFibres, 160.f);
    arbiter.resetBackground(bkg);
    EXPECT_FALSE(arbiter.estimateBkgReductionFactor()); // no frame since the reset
    EXPECT_FALSE(arbiter.estimateBkgReductionFactor(high));
    arbiter.processFrame(uniform(60.f), 1.0);
    arbiter.processFrame(uniform(70.f), 1.0);
    // Ratios against 100: 8 × 0.6 and 8 × 0.7; the median (upper middle) is 0.7.
    EXPECT_FLOAT_EQ(float(*arbiter.estimateBkgReductionFactor()), 0.7f);
    // Discarded frames take no part.
    arbiter.dataHistory().attribute(arbiter.dataHistory().historySize() - 1) = qv::DiscardedFrame;
    EXPECT_FLOAT_EQ(float(*arbiter.estimateBkgReductionFactor()), 0.6f);
    EXPECT_FLOAT_EQ(float(*arbiter.estimateBkgReductionFactor(high)), 0.375f);
}

TEST_F(EstimationLaunchArbiterTest, UpdateConfigKeepsOrEmptiesTheHistory)
{
    Arbiter arbiter(tri, bkg, smallConfig());
    for (int k = 0; k < 6; ++k)
        arbiter.processFrame(moving(k), 1.0);
    arbiter.dataHistory().attribute(2) = qv::VirtualBkgFrame;
    const std::vector<double> before = coefficients(arbiter);

    arbiter.updateConfig(smallConfig());
    EXPECT_EQ(arbiter.dataHistory().historySize(), 6u);
    EXPECT_EQ(arbiter.dataHistory().attribute(2), qv::DiscardedFrame);
    EXPECT_EQ(coefficients(arbiter), before);

    qv::EstimationLaunchArbiterConfig deeper = smallConfig();
    deeper.dataHistoryDepth = 30;
    arbiter.updateConfig(deeper);
    EXPECT_EQ(arbiter.dataHistory().historySize(), 0u);
    EXPECT_EQ(arbiter.dataHistory().maximumHistoryDepth(), 8u);
    for (double c : coefficients(arbiter))
        EXPECT_EQ(c, 0.0);
}

TEST_F(EstimationLaunchArbiterTest, ResetCountersRestartsTheSignalCountsOnly)
{
    Arbiter arbiter(tri, bkg, smallConfig());
    for (int k = 0; k < 6; ++k)
        arbiter.processFrame(moving(k), 1.0);
    const std::vector<double> before = coefficients(arbiter);
    arbiter.resetCounters();
    EXPECT_EQ(arbiter.dataHistory().historySize(), 6u);
    EXPECT_EQ(coefficients(arbiter), before);
    // Counts start again from 0 and the stored flags no longer count: two more frames
    // leave every fibre at 2, not above 2, even as the oldest flags leave the window.
    EXPECT_EQ(arbiter.processFrame(moving(6), 1.0), Arbiter::NeedsMoreFrames);
    EXPECT_EQ(arbiter.processFrame(moving(7), 1.0), Arbiter::NeedsMoreFrames);
    EXPECT_EQ(arbiter.processFrame(moving(8), 1.0), Arbiter::EstimationPossible);
}

TEST_F(EstimationLaunchArbiterTest, NoiseFloorAndLazyFrames)
{
    // Noise below the floor is raised to it: with noise 0.01 and floor 10, a fibre at
    // +15 shows no signal (15 < 2 × 10) and the frame is a background frame.
    qv::EstimationLaunchArbiterConfig config = smallConfig();
    config.minStdNoise0 = 10.0;
    Arbiter arbiter(tri, bkg, std::vector<float>(nFibres, 0.01f), config);
    // A lazily normalised frame: (raw − 5) / 2.
    const std::vector<float> raw(nFibres, 235.f);
    arbiter.processFrame(raw | boost::adaptors::transformed([](float v) { return (v - 5.f) / 2.f; }), 1.0);
    EXPECT_EQ(lastFrame(arbiter), uniform(115.f));
    EXPECT_EQ(arbiter.dataHistory().attribute(0), qv::BkgFrame);
}

TEST_F(EstimationLaunchArbiterTest, HistoryDepthZeroIsRefused)
{
    qv::EstimationLaunchArbiterConfig config = smallConfig();
    config.dataHistoryDepth = 0;
    qv::test::expectThrown<qv::ExRice>(
        [&] { Arbiter arbiter(tri, bkg, config); },
        {QString(), qv::test::startsWith("The data history depth"), qv::IMPROCESS, "rice.estimationlauncharbiter"});
}

} // namespace estimationlauncharbiter
} // namespace
