/*
 * Checks the per-fibre backgrounds and corrections of the fluo and webcam workers through an
 * OpticalModel fed with small synthetic strips. A test sets labels, images or initial gains, and
 * where needed configuration and black level, then picks a mode and calls initialize(), which
 * computes one background and one correction per slot. Results are read back with
 * getCorrectionCoefficients() or seen in frames sent through processRawToVec() and normalize().
 * Slot 0 stands for pixels outside the fibres, so the initial gains start at slot 1 while the
 * result vectors start at slot 0.
 */
#include <libbasics/processingexception.h>
#include <libjournal/logcapture.h>
#include <libprobefit/omworkerwebcam.h>
#include <libprobefit/opticalmodel.h>

#include "opticalmodelfixtures.h"

#include <expectthrown.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using qv::test::stripLabels;
using qv::test::stripRaw;

// 200 fibres whose raw injections put the value at the 0.98 quantile (100 bins between
// slot 0's 1.0 and the largest injection, 2001) exactly on 501: fibres 1 to 6 carry the
// cases below, every other fibre 501.
const float kQuantile = 501.0f;
// Slot 0 plus 200 fibres. The number matters for the quantile: 198 of the 200 injections are at or
// below 501, so the 0.98 quantile still falls there although two fibres lie above it.
const std::size_t kSlots = 201;

// The expected correction is 1 / clamp(injection / 501, 0.01, 1.0). Half the quantile gives 1 /
// 0.5 = 2; 1/200 of it gives 0.005, which is raised to 0.01 and yields 100.
struct InjectionCase
{
    const char* what;
    float injection; // raw injection (injection less background reference)
    float correction;
};

// The largest entry has to stay 2001, since it sets the upper end of the histogram: bins are (2001
// - 1) / 100 = 20 wide and 501 = 1 + 25 * 20 is a bin edge. Another maximum would move the edges
// and with them the expected corrections.
const InjectionCase kInjections[] = {
    {"1/200 of the quantile: held at the minimum 0.01", kQuantile / 200.0f, 100.0f},
    {"a quarter", kQuantile / 4.0f, 4.0f},
    {"half", kQuantile / 2.0f, 2.0f},
    {"the quantile", kQuantile, 1.0f},
    {"twice the quantile: held at the maximum 1.0", 2.0f * kQuantile, 1.0f},
    {"the largest", 2001.0f, 1.0f},
};

// There is no entry for slot 0, so gains[k] belongs to slot k + 1; the tests shift their index by
// one when they compare.
std::vector<float> initialGains()
{
    std::vector<float> gains(kSlots - 1, kQuantile);
    for (std::size_t k = 0; k < std::size(kInjections); ++k)
        gains[k] = kInjections[k].injection;
    return gains;
}

std::vector<float> corrections(qv::OpticalModel& om)
{
    std::vector<float> bkg, gains;
    om.getCorrectionCoefficients(bkg, gains);
    return gains;
}

std::vector<float> backgrounds(qv::OpticalModel& om)
{
    std::vector<float> bkg, gains;
    om.getCorrectionCoefficients(bkg, gains);
    return bkg;
}

// With every image at 0 the fibres look alike, so differing corrections have to come from the
// initial gains or from coefficients set directly. Call it before initialize(), which computes the
// coefficients from these images.
void setStrip(qv::OpticalModel& om, std::size_t n)
{
    om.setFiberMapping(stripLabels(n));
    om.setBackgroundImage(stripRaw(n, 0));
    om.setBackgroundReferenceImage(stripRaw(n, 0));
    om.setInjectionReferenceImage(stripRaw(n, 0));
}

TEST(OMWorkerFluo, CorrectionIsTheInverseRelativeInjectionWithinTheLimits)
{
    qv::OpticalModel om;
    setStrip(om, kSlots);
    // Passed by address below, so the vector is kept in scope until after initialize().
    const std::vector<float> gains = initialGains();
    om.setInitialGainCoefs(&gains);
    om.setOpticalModelMode(qv::OM_FLUO, qv::RICE_DISABLED);
    om.initialize();

    const std::vector<float> f = corrections(om);
    ASSERT_EQ(f.size(), kSlots);
    // Slot 0 has no fibre and keeps the neutral correction 1.
    EXPECT_EQ(f[0], 1.0f);
    for (std::size_t k = 0; k < std::size(kInjections); ++k) {
        SCOPED_TRACE(kInjections[k].what);
        EXPECT_FLOAT_EQ(f[k + 1], kInjections[k].correction);
    }
    // One of the ordinary fibres, whose injection is the quantile itself.
    EXPECT_EQ(f[100], 1.0f);
}

// The same fibres measured from the reference images; a fibre whose injection is at most
// one grey level above its background reference counts as 1.0.
TEST(OMWorkerFluo, RawInjectionsComeFromTheReferenceImages)
{
    // An ordinary fibre gives 511 - 10 = 501, the same quantile as in the previous test. The
    // background image differs from the background reference on purpose, so using the wrong one
    // for the injection would change the corrections.
    std::vector<unsigned short> inj(kSlots, 511), bkgr(kSlots, 10), bkg(kSlots);
    // Less the reference of 10, the injections are 1, -5, 250, 501, 1002 and 2001. The first two
    // count as 1.0, and 1 / 501 is held at 0.01, hence 100; 250 gives 501 / 250 = 2.004; the last
    // again fixes the histogram range.
    const struct
    {
        unsigned short injection;
        float correction;
    } cases[] = {{11, 100.0f}, {5, 100.0f}, {260, kQuantile / 250.0f}, {511, 1.0f}, {1012, 1.0f}, {2011, 1.0f}};
    for (std::size_t k = 0; k < std::size(cases); ++k)
        inj[k + 1] = cases[k].injection;
    inj[0] = 0;
    // Values of 30 to 36, varying from slot to slot, so that a background stored in the wrong slot
    // is noticed.
    for (std::size_t k = 0; k < kSlots; ++k)
        bkg[k] = static_cast<unsigned short>(30 + k % 7);

    qv::OpticalModel om;
    om.setFiberMapping(stripLabels(kSlots));
    om.setInjectionReferenceImage(stripRaw(inj));
    om.setBackgroundReferenceImage(stripRaw(bkgr));
    om.setBackgroundImage(stripRaw(bkg));
    // Lowers the backgrounds by 5 but leaves the corrections alone, because the injection is a
    // difference of two images.
    om._blacklevel = 5;
    // Retro mode uses the same worker class as fluo, with its own configuration record.
    om.setOpticalModelMode(qv::OM_RETRO, qv::RICE_DISABLED);
    om.initialize();

    const std::vector<float> f = corrections(om);
    ASSERT_EQ(f.size(), kSlots);
    EXPECT_EQ(f[0], 1.0f);
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].injection);
        EXPECT_FLOAT_EQ(f[k + 1], cases[k].correction);
    }
    // Backgrounds less the black level, slot 0 included.
    const std::vector<float> ib = backgrounds(om);
    ASSERT_EQ(ib.size(), kSlots);
    for (std::size_t k = 0; k < kSlots; ++k)
        ASSERT_EQ(ib[k], float(bkg[k]) - 5.0f) << k;
}

TEST(OMWorkerFluo, FlagsTurnCompensationAndBackgroundOff)
{
    // The four combinations show that the two flags act independently.
    const struct
    {
        bool compensate, substract;
    } cases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "compensate " << c.compensate << ", substract " << c.substract);
        qv::OpticalModel om;
        setStrip(om, kSlots);
        // Replaces the zero background from setStrip(); with the black level of 15 the stored
        // background becomes 40 - 15 = 25.
        om.setBackgroundImage(stripRaw(kSlots, 40));
        const std::vector<float> gains = initialGains();
        om.setInitialGainCoefs(&gains);
        qv::ConfigOpticalModels config;
        // The flags are set in the fluo record because the mode below is OM_FLUO, and before
        // initialize(), which applies them to the coefficients.
        config.fluo._value_compensate_fiber_injection = c.compensate;
        config.fluo._value_substract_background = c.substract;
        om.setConfig(config);
        om._blacklevel = 15;
        om.setOpticalModelMode(qv::OM_FLUO, qv::RICE_DISABLED);
        om.initialize();

        const std::vector<float> f = corrections(om);
        // Fibres 1 and 3 have 1/200 and 1/2 of the quantile; without compensation each correction
        // is 1.
        EXPECT_FLOAT_EQ(f[1], c.compensate ? 100.0f : 1.0f);
        EXPECT_FLOAT_EQ(f[3], c.compensate ? 2.0f : 1.0f);
        for (float v : backgrounds(om))
            ASSERT_EQ(v, c.substract ? 25.0f : 0.0f);

        // Fibre 4 (correction 1): 1000 less the background and the black level.
        std::vector<unsigned short> frame(kSlots, 1000);
        std::vector<float> vec;
        om.processRawToVec(stripRaw(frame), vec);
        ASSERT_EQ(vec.size(), kSlots);
        EXPECT_EQ(vec[0], 0.0f);
        // With subtraction 1000 - 25 - 15 = 960. Without it the stored background is 0, but the
        // black level is still taken off: 1000 - 15 = 985.
        EXPECT_FLOAT_EQ(vec[4], c.substract ? 960.0f : 985.0f);
    }
}

// One fibre: background, correction, illumination factor and black level set directly.
TEST(OMWorkerFluo, NormalizeSubtractsScalesAndSaturates)
{
    // The rule under test is out = min((in - illumination * ib - black) * f, 8191). The limit
    // applies after the correction, and there is no lower limit.
    struct Case
    {
        const char* what;
        float in, ib, f, illumination;
        short black;
        float out;
    };
    // For the second case 1000 - 1.5 * 100 - 20 = 830: the illumination factor scales the
    // background, not the black level. In the fifth, 5000 is below the limit but 5000 * 2 is not.
    const Case cases[] = {
        {"background and correction", 1000.0f, 100.0f, 2.0f, 1.0f, 0, 1800.0f},
        {"illumination scales the background", 1000.0f, 100.0f, 1.0f, 1.5f, 20, 830.0f},
        {"exactly the saturation level", 8291.0f, 100.0f, 1.0f, 1.0f, 0, 8191.0f},
        {"above the saturation level", 9000.0f, 0.0f, 1.0f, 1.0f, 0, 8191.0f},
        {"scaled above the saturation level", 5000.0f, 0.0f, 2.0f, 1.0f, 0, 8191.0f},
        {"negative stays negative", 10.0f, 100.0f, 2.0f, 1.0f, 0, -180.0f},
        {"black level alone", 50.0f, 0.0f, 1.0f, 1.0f, 60, -10.0f},
    };
    // One initialised model serves all cases, since normalize() takes the coefficients, the
    // illumination factor and the black level as they stand at the call.
    qv::OpticalModel om;
    setStrip(om, 2);
    om.setOpticalModelMode(qv::OM_FLUO, qv::RICE_DISABLED);
    om.initialize();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Slot 0 gets a background of 7 and a correction of 3, and an input of 500 below, so an
        // output of exactly 0 shows that it is cleared rather than computed.
        om.setCorrectionCoefficients({7.0f, c.ib}, {3.0f, c.f});
        om._illuminationFactor = c.illumination;
        om._blacklevel = c.black;
        std::vector<float> in = {500.0f, c.in}, out(2, -1.0f);
        om.getWorker()->normalize(in, out);
        EXPECT_EQ(out[0], 0.0f);
        EXPECT_FLOAT_EQ(out[1], c.out);
        // Input and output may be the same vector. This call has to come second, because it
        // overwrites the input of the first.
        om.getWorker()->normalize(in, in);
        EXPECT_EQ(in, out);
    }
    EXPECT_EQ(om.getMaximumOutputValue(), 8191.0f);

    // A frame vector longer than the corrections is refused.
    std::vector<float> longer(3, 1.0f), out;
    qv::test::expectThrown<qv::ProcessingException>([&] { om.getWorker()->normalize(longer, out); },
                                                    qv::test::Thrown {QStringLiteral("OMVECSIZE"),
                                                                      qv::test::MessageMatch::any(), qv::IMPROCESS,
                                                                      "calibration.opticalmodel"});
}

TEST(OMWorkerFluo, CorrectionCoefficientListsWithOrWithoutSlotZero)
{
    // Five slots, so four fibres: lists may have 4 or 5 values, and both must have the same
    // length.
    const std::size_t n = 5;
    struct Case
    {
        const char* what;
        std::vector<float> bkg, gains;
        // The first case leaves slot 0 at 10 and 1, the values initialize() gave it; the second
        // overwrites it as well.
        std::vector<float> ib, f; // expected afterwards; empty: refused
    };
    const Case cases[] = {
        {"n - 1 values: slots 1 to n - 1", {1, 2, 3, 4}, {5, 6, 7, 8}, {10, 1, 2, 3, 4}, {1, 5, 6, 7, 8}},
        {"n values: every slot", {0, 1, 2, 3, 4}, {9, 5, 6, 7, 8}, {0, 1, 2, 3, 4}, {9, 5, 6, 7, 8}},
        {"n - 2 values", {1, 2, 3}, {5, 6, 7}, {}, {}},
        {"n + 1 values", {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, {}, {}},
        {"unequal lengths", {1, 2, 3, 4}, {5, 6, 7, 8, 9}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new model for each case, so that coefficients from the case before cannot pass for the
        // initial ones.
        qv::OpticalModel om;
        qv::test::setUniformStrip(om, n);
        om.setOpticalModelMode(qv::OM_FLUO, qv::RICE_DISABLED);
        om.initialize();
        std::vector<float> ib, f;
        if (c.ib.empty()) {
            qv::test::expectThrown<qv::ProcessingException>(
                [&] { om.setCorrectionCoefficients(c.bkg, c.gains); },
                qv::test::Thrown {QString(), QStringLiteral("Invalid correction coefficients"), qv::IMPROCESS,
                                  "calibration.opticalmodel"});
            // A refused call changes neither list: backgrounds and corrections are still those
            // from initialize().
            om.getCorrectionCoefficients(ib, f);
            EXPECT_EQ(ib, std::vector<float>(n, 10.0f));
            EXPECT_EQ(f, std::vector<float>(n, 1.0f));
            continue;
        }
        om.setCorrectionCoefficients(c.bkg, c.gains);
        om.getCorrectionCoefficients(ib, f);
        EXPECT_EQ(ib, c.ib);
        EXPECT_EQ(f, c.f);
    }
}

TEST(OMWorkerFluo, ZeroQuantileIsRepairedAndLogged)
{
    qv::OpticalModel om;
    setStrip(om, 6);
    // With every injection at 0 the quantile is 0 too, and dividing by it would give no usable
    // relative injection.
    const std::vector<float> gains(5, 0.0f);
    om.setInitialGainCoefs(&gains);
    om.setOpticalModelMode(qv::OM_FLUO, qv::RICE_DISABLED);
    qv::LogCapture capture;
    om.initialize();
    const auto logged = capture.withCode(QStringLiteral("OMNULLFLOWCOEFF"));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, qv::LogLevel::getError());
    EXPECT_EQ(logged[0].message,
              QStringLiteral("Warning: _flowCoeff == 0.0. Changing its value to 1.0. Unexpected behavior!! "));
    // q = 1 over raw injections of 0: held at the minimum relative injection.
    const std::vector<float> f = corrections(om);
    // 0 / 1 = 0 is raised to 0.01, so each fibre gets 100; slot 0 stays at 1.
    EXPECT_EQ(f, (std::vector<float> {1, 100, 100, 100, 100, 100}));
}

TEST(OMWorkerFluo, InitialGainsOfAnotherLengthAreIgnored)
{
    qv::OpticalModel om;
    qv::test::setUniformStrip(om, 4);
    // Two values for three fibres. Had they been used, 5 and 500 would have given unequal
    // corrections, so the uniform 1.0 below shows that the images were used instead.
    const std::vector<float> gains = {5.0f, 500.0f};
    om.setInitialGainCoefs(&gains);
    om.setOpticalModelMode(qv::OM_FLUO, qv::RICE_DISABLED);
    qv::LogCapture capture;
    om.initialize();
    EXPECT_TRUE(capture.contains(QStringLiteral("OMINITIALGAINS")));
    EXPECT_EQ(corrections(om), std::vector<float>(4, 1.0f));
}

// A new mapping may hold fewer fibres than the correction, never more.
TEST(OMWorkerFluo, FiberMappingUpdateRefusesLabelsBeyondTheCorrection)
{
    qv::OpticalModel om;
    qv::test::setUniformStrip(om, 4);
    om.setOpticalModelMode(qv::OM_FLUO, qv::RICE_DISABLED);
    om.initialize();
    std::vector<float> vec;

    // Pixels 1 and 2 swap fibres and pixel 3 leaves the bundle. Slot 1 becomes 200 - 10 = 190 and
    // slot 2 becomes 100 - 10 = 90; slot 3 has no pixel left, so it is 0 - 10 = -10.
    om.getWorker()->updateFiberMapping(qv::test::stripImage<unsigned int>({0, 2, 1, 0}));
    om.processRawToVec(stripRaw({0, 100, 200, 300}), vec);
    EXPECT_EQ(vec, (std::vector<float> {0, 190, 90, -10}));

    qv::test::expectThrown<qv::ProcessingException>(
        [&] {
            // Label 4 would need a fifth slot, but the correction has slots 0 to 3. The same frame
            // afterwards gives the same vector, so the refused mapping has replaced nothing.
            om.getWorker()->updateFiberMapping(qv::test::stripImage<unsigned int>({0, 1, 4, 3}));
        },
        qv::test::Thrown {QStringLiteral("OMFIBERMAPPING"), qv::test::MessageMatch::any(), qv::IMPROCESS,
                          "calibration.opticalmodel"});
    om.processRawToVec(stripRaw({0, 100, 200, 300}), vec);
    EXPECT_EQ(vec, (std::vector<float> {0, 190, 90, -10}));
}

TEST(OMWorkerWebcam, InjectionFromTheBackgroundImageAlwaysCompensated)
{
    // No background reference is set: this worker measures the injection against the background
    // image, and 541 - 40 = 501 is the quantile again.
    std::vector<unsigned short> inj(kSlots, 541), bkg(kSlots, 40);
    inj[1] = 40 + 1002; // twice the quantile
    inj[2] = 40;        // no injection: raw 1.0
    inj[3] = 40 + 250;
    inj[4] = 40 + 2001;
    qv::OpticalModel om;
    om.setFiberMapping(stripLabels(kSlots));
    om.setInjectionReferenceImage(stripRaw(inj));
    om.setBackgroundImage(stripRaw(bkg));
    om._blacklevel = 25; // not subtracted
    qv::ConfigOpticalModels config;
    config.webcam._value_compensate_fiber_injection = false; // not read
    config.webcam._value_substract_background = false;       // not read
    config.webcam._value_saturation_level = 5000;
    om.setConfig(config);
    om.setOpticalModelMode(qv::OM_WEBCAM, qv::RICE_DISABLED);
    om.initialize();

    // The cast checks the worker's type and gives access to the normalize() that works in place on
    // one vector.
    auto* webcam = dynamic_cast<qv::OMWorkerWebcam*>(om.getWorker());
    ASSERT_NE(webcam, nullptr);
    std::vector<float> ib, f;
    om.getCorrectionCoefficients(ib, f);
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_FLOAT_EQ(f[1], 1.0f);
    EXPECT_FLOAT_EQ(f[2], 100.0f);
    EXPECT_FLOAT_EQ(f[3], kQuantile / 250.0f);
    EXPECT_FLOAT_EQ(f[5], 1.0f);
    // The full 40, without the black level of 25 taken off.
    EXPECT_EQ(ib[7], 40.0f);
    EXPECT_EQ(om.getMaximumOutputValue(), 5000.0f);

    std::vector<float> vec(kSlots, 1240.0f);
    webcam->normalize(vec);
    EXPECT_EQ(vec[0], 0.0f);
    // The webcam output is (in - background) * f / 4 - 300. Fibre 1 gives 1200 / 4 - 300 = 0;
    // fibre 3 gives 1200 * 2.004 / 4 - 300 = 301.2.
    EXPECT_FLOAT_EQ(vec[1], 1200.0f / 4.0f - 300.0f);
    EXPECT_FLOAT_EQ(vec[3], 1200.0f * kQuantile / 250.0f / 4.0f - 300.0f);
}

} // namespace
