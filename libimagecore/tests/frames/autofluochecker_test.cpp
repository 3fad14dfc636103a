#include <libimagecore/autofluochecker.h>

#include <libjournal/logcapture.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

using qv::AutoFluoChecker;

// Frames of the default window's size (200 x 201, the window is the whole frame), whose
// mean is v within 1 / 40200: floor(v) everywhere, one more on the right number of pixels.
std::vector<qv::raw_type> frameWithMean(double v)
{
    const std::size_t n = 200 * 201;
    const double base = std::floor(v);
    const std::size_t extra = static_cast<std::size_t>(std::floor((v - base) * n + 0.5));
    std::vector<qv::raw_type> f(n, static_cast<qv::raw_type>(base));
    for (std::size_t i = 0; i < extra; ++i)
        f[i] += 1;
    return f;
}

struct Model
{
    double p0, p1, p2, p3, p4;
    double at(double t) const { return p0 + p1 * std::exp(-t / p2) + p3 * std::exp(-t / p4); }
    double slope(double t) const { return -(p1 / p2) * std::exp(-t / p2) - (p3 / p4) * std::exp(-t / p4); }
};

// Feeds frames 1..count of the model sampled every 0.5 time units; result k-1 is frame k's.
std::vector<AutoFluoChecker::Result> feed(AutoFluoChecker& c, const Model& m, int count,
                                          const std::function<void(int)>& after = {})
{
    std::vector<AutoFluoChecker::Result> results;
    for (int k = 1; k <= count; ++k) {
        const std::vector<qv::raw_type> f = frameWithMean(m.at((k - 1) * 0.5));
        results.push_back(c.processFrame(f.data(), 200, 201));
        if (after)
            after(k);
    }
    return results;
}

// Debug logging of the checker on while it lives.
struct DebugLog
{
    DebugLog() { logger->setLevel(qv::LogLevel::getDebug()); }
    ~DebugLog() { logger->setLevel(qv::LogLevel::getInfo()); }
    bool fitted() const
    {
        for (const auto& r : capture.records())
            if (r.message.startsWith(QStringLiteral("Optimization output")) ||
                r.message.startsWith(QStringLiteral("Optimization failure")))
                return true;
        return false;
    }
    qv::Logger* logger = qv::Logger::logger("processing.autofluochecker");
    qv::LogCapture capture;
};

TEST(AutoFluoChecker, EstimatesOnlyEveryTenthFrameFromTheSixtieth)
{
    const Model decaying {1000, 300, 5, 500, 40};
    AutoFluoChecker c;
    DebugLog log;
    std::vector<bool> fits;
    const auto results = feed(c, decaying, 70, [&](int) {
        fits.push_back(log.fitted());
        log.capture.clear();
    });
    for (int k = 1; k <= 59; ++k) {
        EXPECT_EQ(results[k - 1], AutoFluoChecker::NotEnoughSamples) << k;
        EXPECT_FALSE(fits[k - 1]) << k;
    }
    for (int k = 61; k <= 69; ++k) {
        EXPECT_EQ(results[k - 1], AutoFluoChecker::DerivativeTooHigh) << k;
        EXPECT_FALSE(fits[k - 1]) << k;
    }
    for (int k : {60, 70}) {
        EXPECT_TRUE(fits[k - 1]) << k;
        EXPECT_EQ(results[k - 1], AutoFluoChecker::DerivativeTooHigh) << k;
    }
    // The fit at frame 70 finds the model's slope at t = 70 * 0.5.
    EXPECT_NEAR(c.lastDerivative(), decaying.slope(35), 0.02 * std::fabs(decaying.slope(35)));
    std::vector<double> p;
    c.lastModelParameters(p);
    ASSERT_EQ(p.size(), 5u);
    EXPECT_NEAR(p[0], 1000, 5);
}

TEST(AutoFluoChecker, SettlesWhenTheModelsSlopeRisesAboveTheThreshold)
{
    // Slope -0.123 at t = 55 (frame 110), -0.074 at t = 60 (frame 120).
    const Model settling {1000, 150, 3, 300, 10};
    AutoFluoChecker c;
    const auto results = feed(c, settling, 120);
    EXPECT_EQ(results[109], AutoFluoChecker::DerivativeTooHigh);
    EXPECT_EQ(results[119], AutoFluoChecker::Stabilized);
    EXPECT_NEAR(c.lastDerivative(), settling.slope(60), 0.001);
}

TEST(AutoFluoChecker, RisingBrightnessNeverSettlesThroughTheFit)
{
    // Slope +0.03 at frame 60, +0.0004 at frame 100: flat, but rising.
    const Model rising {1000, -100, 4, -50, 8};
    AutoFluoChecker c;
    const auto results = feed(c, rising, 100);
    for (int k = 60; k <= 100; k += 10) {
        EXPECT_EQ(results[k - 1], AutoFluoChecker::DerivativeTooHigh) << k;
    }
    EXPECT_GT(c.lastDerivative(), 0.0);
    // Negative amplitudes are out of range: no model is kept.
    std::vector<double> p {1, 2};
    c.lastModelParameters(p);
    EXPECT_TRUE(p.empty());
}

TEST(AutoFluoChecker, SolverFailuresFallBackToTheSimpleSlopeThenRestart)
{
    // Straight lines leave the solver without a minimum. The simple slope of a rising line
    // settles (no sign condition), that of a falling one does not.
    struct Case
    {
        double start, perFrame;
        AutoFluoChecker::Result simple;
    };
    const Case cases[] = {{1000, 10, AutoFluoChecker::Stabilized}, {60000, -10, AutoFluoChecker::OptimizationFailure}};
    for (const Case& k : cases) {
        AutoFluoChecker c;
        DebugLog log;
        std::vector<AutoFluoChecker::Result> results;
        for (int frame = 1; frame <= 120; ++frame) {
            const auto f = frameWithMean(k.start + frame * k.perFrame);
            results.push_back(c.processFrame(f.data(), 200, 201));
        }
        int simpleChecks = 0, resets = 0;
        for (const auto& r : log.capture.records()) {
            simpleChecks += r.message.startsWith(QStringLiteral("Simple derivative: "));
            resets += r.message == QStringLiteral("Too many optimization failures, resetting buffer");
        }
        EXPECT_EQ(simpleChecks, 5) << k.perFrame;
        EXPECT_EQ(resets, 1) << k.perFrame;
        for (int frame = 60; frame <= 100; frame += 10)
            EXPECT_EQ(results[frame - 1], k.simple) << k.perFrame << " frame " << frame;
        // The sixth failure empties the series: the next frames start a new one.
        EXPECT_EQ(results[109], AutoFluoChecker::OptimizationFailure) << k.perFrame;
        EXPECT_EQ(results[119], AutoFluoChecker::NotEnoughSamples) << k.perFrame;
        EXPECT_EQ(c.lastDerivative(), 0.0);
        std::vector<double> p;
        c.lastModelParameters(p);
        EXPECT_TRUE(p.empty());
    }
}

TEST(AutoFluoChecker, JumpAboveTheThresholdRestartsTheSeries)
{
    struct Case
    {
        double jump;
        AutoFluoChecker::Result result;
    };
    const Case cases[] = {{50.0, AutoFluoChecker::NotEnoughSamples},
                          {-50.0, AutoFluoChecker::NotEnoughSamples},
                          {50.01, AutoFluoChecker::DiscontinuityDetected},
                          {-50.01, AutoFluoChecker::DiscontinuityDetected}};
    for (const Case& k : cases) {
        AutoFluoChecker c;
        c.config()._value_min_nsamples = 3;
        c.config()._value_model_estimation_interval = 100;
        const auto a = frameWithMean(1000), b = frameWithMean(1000 + k.jump);
        ASSERT_EQ(c.processFrame(a.data(), 200, 201), AutoFluoChecker::NotEnoughSamples);
        EXPECT_EQ(c.processFrame(b.data(), 200, 201), k.result) << k.jump;
        // After a restart the jumping frame is sample 1 of the new series.
        EXPECT_EQ(c.processFrame(b.data(), 200, 201), k.result == AutoFluoChecker::DiscontinuityDetected
                                                          ? AutoFluoChecker::NotEnoughSamples
                                                          : AutoFluoChecker::DerivativeTooHigh)
            << k.jump;
    }
}

// The sample read back from the debug log.
QString loggedMean(AutoFluoChecker& c, const std::vector<qv::raw_type>& frame, std::size_t w, std::size_t h)
{
    DebugLog log;
    c.processFrame(frame.data(), w, h);
    for (const auto& r : log.capture.records())
        if (r.message.startsWith(QStringLiteral("Fluo check, mean: ")))
            return r.message.mid(18);
    return QString();
}

TEST(AutoFluoChecker, SampleIsTheMeanOfTheCentralWindow)
{
    // 1000 x 1000, window 200: columns 400 to 599, rows 400 to 600.
    std::vector<qv::raw_type> f(1000 * 1000, 60000);
    for (std::size_t y = 400; y <= 600; ++y)
        for (std::size_t x = 400; x < 600; ++x)
            f[y * 1000 + x] = 7;
    AutoFluoChecker c;
    EXPECT_EQ(loggedMean(c, f, 1000, 1000), QStringLiteral("7"));

    // Settings are read at each frame: a window of 2 reads rows 499 to 501, columns 499 and 500.
    f.assign(f.size(), 0);
    for (std::size_t y = 499; y <= 501; ++y)
        f[y * 1000 + 499] = f[y * 1000 + 500] = 6;
    c.config()._value_window_size = 2;
    EXPECT_EQ(loggedMean(c, f, 1000, 1000), QStringLiteral("6"));
}

TEST(AutoFluoChecker, WindowLargerThanTheFrameIsCutToIt)
{
    struct Case
    {
        std::size_t w, h;
    };
    // 200 x 200 with window 200 would read row 200; smaller frames would wrap around.
    const Case cases[] = {{200, 200}, {100, 80}, {300, 3}, {1, 1}};
    for (const Case& k : cases) {
        std::vector<qv::raw_type> f(k.w * k.h, 9);
        AutoFluoChecker c;
        EXPECT_EQ(loggedMean(c, f, k.w, k.h), QStringLiteral("9")) << k.w << "x" << k.h;
    }
    AutoFluoChecker c;
    EXPECT_EQ(c.processFrame(nullptr, 0, 0), AutoFluoChecker::NotEnoughSamples);
    EXPECT_EQ(loggedMean(c, std::vector<qv::raw_type>(), 0, 5), QString());
}

TEST(AutoFluoChecker, EstimationIntervalBelowOneFitsEveryFrame)
{
    AutoFluoChecker c;
    c.config()._value_model_estimation_interval = 0;
    c.config()._value_min_nsamples = 20;
    DebugLog log;
    const auto results = feed(c, Model {1000, 300, 5, 500, 40}, 22);
    EXPECT_EQ(results[18], AutoFluoChecker::NotEnoughSamples);
    int fits = 0;
    for (const auto& r : log.capture.records())
        fits += r.message.startsWith(QStringLiteral("Autofluo derivative: "));
    EXPECT_EQ(fits, 3);
}

} // namespace
