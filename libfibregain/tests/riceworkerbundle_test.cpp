#include <libfibregain/riceworker.h>
#include <libfibregain/statutils.h>

#include <fibrebundleframes.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// Own names: the test program compiles its files as one unit.
namespace riceworkerbundle {

typedef qv::RiceInterface::ConstFloatRange ConstRange;
typedef qv::RiceInterface::FloatRange Range;

ConstRange crange(const std::vector<float>& v) { return ConstRange(v.data(), v.data() + v.size()); }
Range range(std::vector<float>& v) { return Range(v.data(), v.data() + v.size()); }

// About 2,000 fibres with gains 0.6 to 1.4 under a weak texture (±2 %) whose brightness
// changes from frame to frame, a dark frame in five; the background has fallen to 0.8 of
// the initial calibration's. The worker starts from that calibration's backgrounds and
// uniform gains and is fed frame by frame as the optical-model worker feeds it: an answer
// other than NeedsMoreFrames is followed by an estimation. First and second shot are
// enabled, so the worker stops after the second shot's full estimation.
TEST(RiceWorkerBundle, GainsAndBackgroundOfASyntheticBundle)
{
    const double trueBkgFactor = 0.8;
    qv::test::FibreBundleSpec spec;
    spec.fibreCount = 2000;
    spec.backgroundMin = 300.0;
    spec.backgroundMax = 500.0;
    const std::vector<qv::test::SyntheticFibre> fibres = qv::test::makeFibreLayout(spec);
    const std::size_t n = fibres.size();
    qv::test::MovingTextureSpec frameSpec;
    frameSpec.backgroundFactor = trueBkgFactor;
    frameSpec.noise = 5.0;
    qv::test::MovingTextureFrames frames(fibres, frameSpec);

    qv::RiceConfig config;
    config.firstShotConfig.enabled = true;
    config.firstShotConfig.estimateBkg = true;
    config.secondShotConfig = config.firstShotConfig;
    qv::RiceWorker worker(config);
    const std::vector<float> centres = qv::test::fibreCentres(fibres);
    std::vector<float> bkg(n), gains(n, 1.f), variance(n, float(frameSpec.noise * frameSpec.noise));
    for (std::size_t i = 0; i < n; ++i)
        bkg[i] = float(fibres[i].background);
    worker.init(crange(centres), crange(bkg), crange(gains), crange(variance));

    std::vector<qv::RiceInterface::EstimationMode> gainModes;
    bool fastBkg = false;
    for (int k = 0; k < 2000 && worker.currentState() != qv::RiceWorker::WorkerState::Unactive; ++k) {
        if (worker.processFrame(crange(frames.next()), 1.f, 0.f) == qv::RiceInterface::NeedsMoreFrames)
            continue;
        const qv::RiceInterface::EstimationMode mode = worker.estimateCalibration(range(bkg), range(gains));
        fastBkg = fastBkg || mode == qv::RiceInterface::FastBkgOnly;
        if (mode == qv::RiceInterface::GainOnly || mode == qv::RiceInterface::GainAndBkg)
            gainModes.push_back(mode);
    }
    EXPECT_EQ(worker.currentState(), qv::RiceWorker::WorkerState::Unactive);
    EXPECT_TRUE(fastBkg);
    EXPECT_EQ(gainModes, std::vector<qv::RiceInterface::EstimationMode>(2, qv::RiceInterface::GainAndBkg));

    // Gain coefficients correct the fibres' gains: compare them with 1 / gain, both
    // divided by their medians.
    std::vector<float> truth(n);
    for (std::size_t i = 0; i < n; ++i)
        truth[i] = float(1.0 / fibres[i].gain);
    const double gainMedian = qv::quantile(gains, 0.5), truthMedian = qv::quantile(truth, 0.5);
    double worst = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        worst = std::max(worst, std::abs((gains[i] / gainMedian) / (truth[i] / truthMedian) - 1.0));
    EXPECT_LT(worst, 0.02);

    std::vector<float> factors(n);
    for (std::size_t i = 0; i < n; ++i)
        factors[i] = float(bkg[i] / fibres[i].background);
    EXPECT_NEAR(qv::quantile(factors, 0.5), trueBkgFactor, 0.05 * trueBkgFactor);
    EXPECT_TRUE(std::all_of(bkg.begin(), bkg.end(), [](float b) { return std::isfinite(b); }));
}

} // namespace riceworkerbundle
} // namespace
