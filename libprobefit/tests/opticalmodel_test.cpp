/*
 * Covers OpticalModel itself: which worker and configuration record a mode selects, how it fails
 * without a worker or a known mode, what reset() clears, and how setConfig() copies. The small
 * tests share a four-slot strip prepared so that every mode can be initialised. The last one runs
 * the whole path on a synthetic bundle, from label image and reference images to coefficients and
 * a corrected frame, and judges it by the spread between fibres.
 */
#include <libbasics/processingexception.h>
#include <libprobefit/geocalib.h>
#include <libprobefit/imageprocstream.h>
#include <libprobefit/omworkerfluo.h>
#include <libprobefit/omworkerrice.h>
#include <libprobefit/omworkerwebcam.h>
#include <libprobefit/opticalmodel.h>

#include "fakerice.h"
#include "opticalmodelfixtures.h"

#include <expectthrown.h>
#include <fibrebundle.h>
#include <testenv.h>

#include <gtest/gtest.h>

#include <cmath>
#include <list>
#include <random>
#include <type_traits>
#include <typeinfo>

namespace {

using qv::test::Thrown;

// Expected from each call that needs a worker, before the first initialize() as well as after
// reset().
const Thrown kNotInitialized {QStringLiteral("OM_NOT_INITIALIZED"),
                              QStringLiteral("OpticalModel has not been initialized"), qv::IMPROCESS,
                              "calibration.opticalmodel"};

// Sets the estimator parameters along with the strip, so a test can switch to a mode with rice
// without further preparation. There are three fibres, hence three variances, three remapping
// entries and three pairs of centre coordinates.
void prepare(qv::OpticalModel& om)
{
    qv::test::setUniformStrip(om, 4);
    om.setRiceParams({4, 5, 6}, QString(), QString(), {0, 1, 2}, {1, 1, 5, 1, 3, 4});
}

TEST(OpticalModel, ModePicksTheWorkerAndItsRecord)
{
    // Needed by the cases with rice enabled; the factory must exist while those models are
    // initialised.
    qv::test::SourceResources resources;
    qv::test::FakeRiceFactory rice;
    struct Case
    {
        qv::OpticalModel_Mode mode;
        qv::Rice_Mode rice;
        // Held by reference, because std::type_info cannot be copied.
        const std::type_info& worker;
        float saturation;
    };
    // Fluo and retro share their workers and differ in the record they read. Webcam has its own
    // worker whatever the rice mode.
    const Case cases[] = {
        {qv::OM_FLUO, qv::RICE_DISABLED, typeid(qv::OMWorkerFluo), 5000.0f},
        {qv::OM_RETRO, qv::RICE_DISABLED, typeid(qv::OMWorkerFluo), 4000.0f},
        {qv::OM_FLUO, qv::RICE_ENABLED, typeid(qv::OMWorkerRice), 5000.0f},
        {qv::OM_RETRO, qv::RICE_ENABLED, typeid(qv::OMWorkerRice), 4000.0f},
        {qv::OM_WEBCAM, qv::RICE_DISABLED, typeid(qv::OMWorkerWebcam), 6000.0f},
        {qv::OM_WEBCAM, qv::RICE_ENABLED, typeid(qv::OMWorkerWebcam), 6000.0f},
    };
    qv::ConfigOpticalModels config;
    // Three different saturation levels, so the maximum output value tells which record the worker
    // has read.
    config.fluo._value_saturation_level = 5000;
    config.retro._value_saturation_level = 4000;
    config.webcam._value_saturation_level = 6000;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", rice " << c.rice);
        qv::OpticalModel om;
        prepare(om);
        om.setConfig(config);
        om.setOpticalModelMode(c.mode, c.rice);
        om.initialize();
        ASSERT_NE(om.getWorker(), nullptr);
        // Compares the exact dynamic type; a dynamic_cast would also accept a derived worker.
        EXPECT_EQ(typeid(*om.getWorker()), c.worker);
        EXPECT_EQ(om.getMaximumOutputValue(), c.saturation);

        // The default record: 8191 in every mode.
        qv::OpticalModel defaults;
        prepare(defaults);
        defaults.setOpticalModelMode(c.mode, c.rice);
        defaults.initialize();
        EXPECT_EQ(defaults.getMaximumOutputValue(), 8191.0f);
    }
}

TEST(OpticalModel, WithoutAWorkerOrAKnownMode)
{
    qv::OpticalModel om;
    prepare(om);
    // The vectors stay empty; the calls are expected to throw for want of a worker.
    std::vector<float> vec, bkg, gains;
    qv::test::expectThrown<qv::ProcessingException>([&] { om.getMaximumOutputValue(); }, kNotInitialized);
    qv::test::expectThrown<qv::ProcessingException>([&] { om.processRawToVec(qv::test::stripRaw(4, 0), vec); },
                                                    kNotInitialized);
    qv::test::expectThrown<qv::ProcessingException>([&] { om.getCorrectionCoefficients(bkg, gains); }, kNotInitialized);
    qv::test::expectThrown<qv::ProcessingException>(
        [&] { om.initialize(); }, {QStringLiteral("UNKNOWN_OM_MODE"), QStringLiteral("Unknown om mode: 0"),
                                   qv::IMPROCESS, "calibration.opticalmodel"});
    // A failed first initialize() leaves no half-built worker behind.
    EXPECT_EQ(om.getWorker(), nullptr);

    om.setOpticalModelMode(qv::OM_RETRO, qv::RICE_DISABLED);
    om.initialize();
    // Remembered to show that a failing initialize() leaves the existing worker in place instead
    // of deleting it first.
    qv::OMWorker* worker = om.getWorker();
    om.setOpticalModelMode(static_cast<qv::OpticalModel_Mode>(9), qv::RICE_DISABLED);
    qv::test::expectThrown<qv::ProcessingException>(
        [&] { om.initialize(); }, {QStringLiteral("UNKNOWN_OM_MODE"), QStringLiteral("Unknown om mode: 9"),
                                   qv::IMPROCESS, "calibration.opticalmodel"});
    EXPECT_EQ(om.getWorker(), worker);
    // The optical mode is valid again, so the unknown rice mode is what gets reported.
    om.setOpticalModelMode(qv::OM_RETRO, static_cast<qv::Rice_Mode>(9));
    qv::test::expectThrown<qv::ProcessingException>(
        [&] { om.initialize(); }, {QStringLiteral("UNKNOWN_OM_MODE"), QStringLiteral("Unknown rice mode: 9"),
                                   qv::IMPROCESS, "calibration.opticalmodel"});
    EXPECT_EQ(om.getWorker(), worker);
    // The old worker is not just present but still usable, although the model's mode settings no
    // longer match it.
    EXPECT_EQ(om.getMaximumOutputValue(), 8191.0f);
}

// Values outside the mode lists reach the checks above only if the enumerations have a
// fixed underlying type; without one, storing 9 is undefined.
TEST(OpticalModel, ModeEnumerationsHoldAnyInt)
{
    // The extra parentheses keep the comma of std::is_same from splitting the macro argument.
    EXPECT_TRUE((std::is_same<std::underlying_type_t<qv::OpticalModel_Mode>, int>::value));
    EXPECT_TRUE((std::is_same<std::underlying_type_t<qv::Rice_Mode>, int>::value));
    EXPECT_TRUE((std::is_same<std::underlying_type_t<qv::ImageProcStream_Mode>, int>::value));
    EXPECT_TRUE((std::is_same<std::underlying_type_t<qv::GeoCalib_Mode>, int>::value));
}

TEST(OpticalModel, ResetKeepsTheLabelsAndTheConfiguration)
{
    qv::OpticalModel om;
    prepare(om);
    // Unequal gains, so that their survival past reset() would show in the corrections at the end.
    const std::vector<float> gains = {1, 2, 3};
    om.setInitialGainCoefs(&gains);
    qv::ConfigOpticalModels config;
    config.retro._value_saturation_level = 100;
    om.setConfig(config);
    om.setOpticalModelMode(qv::OM_RETRO, qv::RICE_DISABLED);
    om._blacklevel = 12;
    om._illuminationFactor = 0.5f;
    om.initialize();
    // Kept to compare the pointer afterwards: reset() has to keep the same label image, not an
    // equal one.
    const qv::LabelImage2DType::Pointer labels = om.getFiberMapping();

    om.reset();
    qv::test::expectThrown<qv::ProcessingException>([&] { om.getMaximumOutputValue(); }, kNotInitialized);
    EXPECT_EQ(om.getWorker(), nullptr);
    EXPECT_EQ(om.getOpticalModelMode(), qv::OM_UNK);
    EXPECT_EQ(om.getRiceMode(), qv::RICE_DISABLED);
    // Black level and illumination factor return to their neutral values 0 and 1, so they cannot
    // affect the next use of the model.
    EXPECT_EQ(om._blacklevel, 0);
    EXPECT_EQ(om._illuminationFactor, 1.0f);
    EXPECT_EQ(om.getBackgroundImage(), nullptr);
    EXPECT_EQ(om.getInjectionReferenceImage(), nullptr);
    EXPECT_EQ(om.getBackgroundReferenceImage(), nullptr);
    EXPECT_EQ(om.getFiberMapping(), labels);
    EXPECT_EQ(om.getConfig().retro._value_saturation_level, 100);

    // New images and mode: the initial gains are gone, the corrections come from the images.
    qv::test::setUniformStrip(om, 4);
    om.setOpticalModelMode(qv::OM_FLUO, qv::RICE_DISABLED);
    om.initialize();
    std::vector<float> bkg, f;
    om.getCorrectionCoefficients(bkg, f);
    // A uniform strip gives equal corrections; gains of 1, 2 and 3 would not.
    EXPECT_EQ(f, std::vector<float>(4, 1.0f));
    EXPECT_EQ(bkg, std::vector<float>(4, 10.0f));
}

TEST(OpticalModel, SetConfigCopiesEveryKeyOfTheThreeModels)
{
    qv::ConfigOpticalModels source;
    int k = 0;
    // Each number depends on k, so a value copied from the wrong model is noticed. The two flags
    // cannot take three values, so each is true for a different model: compensation for retro,
    // background subtraction for webcam.
    for (qv::ConfigOpticalModel* model : {&source.fluo, &source.retro, &source.webcam}) {
        ++k;
        model->setFromString(QStringLiteral("min_calibration_coeff"), QString::number(0.01 * k));
        model->setFromString(QStringLiteral("max_calibration_coeff"), QString::number(2 + k));
        model->setFromString(QStringLiteral("quantile_for_estimation_of_max"), QString::number(0.9 - 0.1 * k));
        model->setFromString(QStringLiteral("saturation_level"), QString::number(1000 * k));
        model->setFromString(QStringLiteral("compensate_fiber_injection"), k == 2 ? "true" : "false");
        model->setFromString(QStringLiteral("substract_background"), k == 3 ? "true" : "false");
        // The default is a separate field next to the value and is checked on its own below.
        model->_defaultValue_saturation_level = 10 * k;
    }
    qv::OpticalModel om;
    om.setConfig(source);
    // A snapshot by assignment, taken before the source is changed, so the comparison does not
    // depend on the object that was passed in.
    qv::ConfigOpticalModels expected;
    expected = source;
    source.retro._value_saturation_level = 1; // the model holds a copy

    std::size_t compared = 0;
    for (const char* name : {"fluo", "retro", "webcam"}) {
        const qv::BaseConfig* got = om.getConfig().child(QString::fromLatin1(name));
        const qv::BaseConfig* want = expected.child(QString::fromLatin1(name));
        ASSERT_NE(got, nullptr);
        std::list<QString> keys;
        want->getList(keys);
        for (const QString& key : keys) {
            QString a, b;
            // Both sides are compared as text by key, so a key added later is covered without
            // changing the loop.
            ASSERT_TRUE(got->getAsString(key, a)) << name << " " << key.toStdString();
            want->getAsString(key, b);
            EXPECT_EQ(a, b) << name << " " << key.toStdString();
            ++compared;
        }
    }
    // Three models with six keys each. Without this count, empty key lists would let the loop pass
    // without comparing anything.
    EXPECT_EQ(compared, 18u);
    // Still 2 * 1000, although the source was set to 1 after the call.
    EXPECT_EQ(om.getConfig().retro._value_saturation_level, 2000);
    EXPECT_EQ(om.getConfig().webcam._defaultValue_saturation_level, 30);
    EXPECT_FALSE(om.getConfig().fluo._value_compensate_fiber_injection);
    EXPECT_TRUE(om.getConfig().retro._value_compensate_fiber_injection);
}

// Labels of a synthetic bundle: the pixels within 1.5 pixels of a fibre centre carry the
// fibre's label (fibre i is label i + 1).
qv::LabelImage2DType::Pointer bundleLabels(const qv::test::FibreBundleSpec& spec,
                                           const std::vector<qv::test::SyntheticFibre>& fibres)
{
    // One entry per pixel, row by row; pixels that belong to no fibre stay at 0.
    std::vector<unsigned int> labels(std::size_t(spec.width) * spec.height, 0);
    for (std::size_t i = 0; i < fibres.size(); ++i) {
        const long cx = long(std::floor(fibres[i].x)), cy = long(std::floor(fibres[i].y));
        // The window from -2 to +3 around the rounded-down centre is wide enough for the radius of
        // 1.5. A centre at 10.9 reaches up to 12.4, and the window ends at 13.
        for (long y = cy - 2; y <= cy + 3; ++y)
            for (long x = cx - 2; x <= cx + 3; ++x) {
                const double dx = x - fibres[i].x, dy = y - fibres[i].y;
                // 2.25 is the square of 1.5, which saves the root. The bounds are tested first, so
                // a fibre at the border is cut off rather than written outside the image; where
                // two fibres overlap, the later one wins.
                if (x >= 0 && y >= 0 && x < long(spec.width) && y < long(spec.height) && dx * dx + dy * dy <= 2.25)
                    labels[std::size_t(y) * spec.width + std::size_t(x)] = static_cast<unsigned int>(i + 1);
            }
    }
    qv::LabelImage2DType::Pointer image = qv::LabelImage2DType::New();
    qv::LabelImage2DType::RegionType region;
    region.SetSize(0, spec.width);
    region.SetSize(1, spec.height);
    // The region has to be set before Allocate(), which takes the buffer size from it. The copy
    // then fills the whole buffer.
    image->SetRegions(region);
    image->Allocate();
    std::copy(labels.begin(), labels.end(), image->GetBufferPointer());
    return image;
}

// Standard deviation over mean of the fibres, with slot 0 left out because it is not a fibre. For
// {0, 1, 3} the mean is 2 and the mean square 5, so the result is sqrt(5 - 4) / 2 = 0.5. It needs
// at least one fibre and a mean other than 0.
double coefficientOfVariation(const std::vector<float>& vec)
{
    double sum = 0.0, sum2 = 0.0;
    const double n = double(vec.size() - 1);
    for (std::size_t i = 1; i < vec.size(); ++i) {
        sum += vec[i];
        sum2 += double(vec[i]) * vec[i];
    }
    const double mean = sum / n;
    // For nearly equal values rounding can push the difference just below 0, and the root would
    // then be NaN.
    return std::sqrt(std::max(0.0, sum2 / n - mean * mean)) / mean;
}

// Gains of 0.6 to 1.4: a frame of uniform light is flat once corrected.
TEST(OpticalModel, FlatFieldOnASyntheticBundle)
{
    qv::test::FibreBundleSpec spec;
    spec.width = spec.height = 160;
    spec.fibreCount = 1000;
    const qv::test::FibreBundle injection = qv::test::makeFibreBundle(spec);
    qv::test::FibreBundleSpec dark = spec;
    dark.gainMin = dark.gainMax = 0.0; // same centres, backgrounds and noise, no light
    const qv::test::FibreBundle background = qv::test::makeFibreBundle(dark);

    // Half the injection's light, with noise of its own.
    const qv::RawImage2DType::Pointer frame = qv::RawImage2DType::New();
    frame->SetRegions(injection.image->GetLargestPossibleRegion());
    frame->Allocate();
    // A fixed seed, so the noise sequence is the same on each run.
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 3.0);
    const std::size_t pixels = std::size_t(spec.width) * spec.height;
    const unsigned short* inj = injection.image->GetBufferPointer();
    const unsigned short* bkg = background.image->GetBufferPointer();
    unsigned short* out = frame->GetBufferPointer();
    for (std::size_t p = 0; p < pixels; ++p) {
        // For a background of 100 and an injection of 500 this gives 100 + 0.5 * 400 = 300 before
        // noise.
        const double v = bkg[p] + 0.5 * (double(inj[p]) - bkg[p]) + noise(rng);
        // Rounded to the nearest integer and limited to the 16-bit range first, since converting a
        // double outside that range is undefined.
        out[p] = static_cast<unsigned short>(std::min(65535.0, std::max(0.0, std::floor(v + 0.5))));
    }

    qv::OpticalModel om;
    // The labels come from the centres of the injection bundle; they fit the dark image too
    // because its centres are the same.
    om.setFiberMapping(bundleLabels(spec, injection.fibres));
    om.setInjectionReferenceImage(injection.image);
    // The dark image serves in both roles, so injection and frame are measured from the same
    // level.
    om.setBackgroundReferenceImage(background.image);
    om.setBackgroundImage(background.image);
    om.setOpticalModelMode(qv::OM_FLUO, qv::RICE_DISABLED);
    om.initialize();

    std::vector<float> raw(injection.fibres.size() + 1), corrected(raw.size());
    // Gathers the frame into one value per fibre without correcting it, as the reference for the
    // spread. It needs the worker, and so has to follow initialize().
    om.getWorker()->vectorizeShift(frame, raw, 0, 0);
    om.processRawToVec(frame, corrected);
    ASSERT_EQ(corrected.size(), injection.fibres.size() + 1);
    EXPECT_EQ(corrected[0], 0.0f);
    // The uncorrected fibres have to differ clearly, or the limit on the corrected ones would
    // prove nothing.
    EXPECT_GT(coefficientOfVariation(raw), 0.15);
    EXPECT_LT(coefficientOfVariation(corrected), 0.02);
}

} // namespace
