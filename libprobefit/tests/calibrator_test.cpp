/*
 * Drives a calibrator through its chain of set-up steps, then through frames. The set-up tests
 * check the dependencies: a setter puts the steps that rely on it out of date, calibrate or
 * forceCalibration comes before initOpticalModel and initImageProcStream, and processRawToDisp
 * needs the three of them current. The frame tests feed synthetic images to processRawToDisp and
 * compare the fibre vector, the display buffer and the observer calls with values worked out from
 * the probe. Both fixtures take the calibrator, the probe and the writable folder from
 * CalibratorFixture. The last test covers the shared instance.
 */
#include "calibratorfixtures.h"

#include <libbasics/processingexception.h>
#include <libprobefit/calibrationobserver.h>
#include <libprobefit/fastdistortiontransformation.h>
#include <libprobefit/geocalibworkersub.h>
#include <libsettings/configexception.h>

#include <expectthrown.h>

#include <gtest/gtest.h>

#include <QFile>

#include <functional>
#include <string>
#include <vector>

namespace {

using qv::test::CalibratorFixture;
using qv::test::frontEnd;
using qv::test::SmallProbe;

// Names under which the pipeline knows the set-up steps; upToDate looks them up as text, so they
// must match exactly.
const char* const kSteps[] = {"calibrate", "initOpticalModel", "initImageProcStream"};

class CalibratorPipeline : public CalibratorFixture
{
protected:
    bool upToDate(const char* step) const { return cal.pipeline().isUpToDate(QString::fromLatin1(step)); }

    // The broken-pipe text of step with the given parents missing.
    static QString brokenPipe(const char* step, const std::vector<const char*>& parents)
    {
        // Must match the calibrator's text to the character, including the line break and the tab
        // before each parent, because the log entry is compared for equality.
        QString text = QStringLiteral("Calibrator: FATAL ERROR: the processing pipe is broken here: %1\n Missing or "
                                      "more recent timestamp in parent function(s): \n")
                           .arg(QString::fromLatin1(step));
        // Parents are listed in the order given, so the expected lists in the cases must follow
        // the order in which the pipeline reports them.
        for (const char* p : parents)
            text += QStringLiteral("\t%1\n").arg(QString::fromLatin1(p));
        return text;
    }
};

TEST_F(CalibratorPipeline, SettersMakeExactlyTheirDependentStepsOutOfDate)
{
    setUpSmallProbe();
    // A valid frame that differs from those of the set-up, used where a case replaces an image.
    const auto other = probe.frame([](unsigned) { return 120.0; });
    struct Case
    {
        const char* call;
        std::function<void(qv::Calibrator&)> run;
        bool calibrate, initOpticalModel, initImageProcStream; // out of date afterwards
    };
    // The cases run from setters that leave the three steps current, through those that affect one
    // set-up, to those that undo the calibration and with it both set-ups. A call counts even if
    // the value is unchanged, as with setFiberImage given the image it already has.
    const Case cases[] = {
        {"setShift", [](qv::Calibrator& c) { c.setShift(2, -1); }, false, false, false},
        {"setBlackLevel", [](qv::Calibrator& c) { c.setBlackLevel(7); }, false, false, false},
        {"setIlluminationFactor", [](qv::Calibrator& c) { c.setIlluminationFactor(0.5f); }, false, false, false},
        {"setBackgroundReferenceImage", [&](qv::Calibrator& c) { c.setBackgroundReferenceImage(other); }, false, false,
         false},
        {"setLSDeltaMicrons", [](qv::Calibrator& c) { c.setLSDeltaMicrons(3.f); }, false, false, false},
        {"setBevelAngle", [](qv::Calibrator& c) { c.setBevelAngle(20.f); }, false, false, false},
        {"setBevelOrientation", [](qv::Calibrator& c) { c.setBevelOrientation(90.f); }, false, false, false},
        {"setBaseCalibration", [&](qv::Calibrator& c) { c.setBaseCalibration(probe.calib); }, false, false, false},
        {"setRiceParams", [](qv::Calibrator& c) { c.setRiceParams({1.f}, QStringLiteral("p"), QString()); }, false,
         false, false},
        {"setInjectionReferenceImage", [&](qv::Calibrator& c) { c.setInjectionReferenceImage(other); }, false, true,
         false},
        {"setBackgroundImage", [&](qv::Calibrator& c) { c.setBackgroundImage(other); }, false, true, false},
        {"setOpticalModelMode", [](qv::Calibrator& c) { c.setOpticalModelMode(qv::OM_RETRO, qv::RICE_DISABLED); },
         false, true, false},
        {"setOpticalModelParam", [](qv::Calibrator& c) { c.setOpticalModelParam(opticalModelConfig()); }, false, true,
         false},
        {"setMagnification", [](qv::Calibrator& c) { c.setMagnification(2.f); }, false, false, true},
        {"setImageProcStreamMode", [](qv::Calibrator& c) { c.setImageProcStreamMode(qv::IPS_GAUSSSHEP); }, false, false,
         true},
        {"forceCalibration", [&](qv::Calibrator& c) { c.forceCalibration(probe.calib); }, false, true, true},
        {"setFiberImage (same image)", [&](qv::Calibrator& c) { c.setFiberImage(probe.calib->_fiber); }, true, true,
         true},
        {"setProximalFov", [](qv::Calibrator& c) { c.setProximalFov(64.f, 48.f); }, true, true, true},
        {"setBundleBoundingBox", [](qv::Calibrator& c) { c.setBundleBoundingBox(qv::test::boxOf(8, 0, 56, 47)); }, true,
         true, true},
        {"setCalibGeoMode", [](qv::Calibrator& c) { c.setCalibGeoMode(qv::GC_STD); }, true, true, true},
        {"setCalibGeoParam", [](qv::Calibrator& c) { c.setCalibGeoParam(shippedConfig()); }, true, true, true},
    };
    // The cases share one calibrator, so each has to start from a fully current pipeline. The
    // calibration is restored first, because forceCalibration puts both set-ups out of date and
    // they have to run after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // Back to everything current: a new calibration is installed rather than computed.
        if (!upToDate("calibrate"))
            cal.forceCalibration(probe.calib);
        cal.initOpticalModel();
        cal.initImageProcStream();
        for (const char* step : kSteps)
            ASSERT_TRUE(upToDate(step)) << step;
        // Proves that frames could be processed before the setter ran, so that a later refusal is
        // down to the setter alone.
        ASSERT_TRUE(cal.pipeline().isComputable(QStringLiteral("processRawToDisp")));

        c.run(cal);
        EXPECT_EQ(!upToDate("calibrate"), c.calibrate);
        EXPECT_EQ(!upToDate("initOpticalModel"), c.initOpticalModel);
        EXPECT_EQ(!upToDate("initImageProcStream"), c.initImageProcStream);
        // Frames can be processed exactly when the three steps are still current; one stale step
        // is enough to block them.
        EXPECT_EQ(cal.pipeline().isComputable(QStringLiteral("processRawToDisp")),
                  !c.calibrate && !c.initOpticalModel && !c.initImageProcStream);
    }
}

TEST_F(CalibratorPipeline, StepsAskedForEarlyBreakThePipeNamingWhatIsMissing)
{
    struct Case
    {
        const char* name;
        const char* skipInput; // calibrate input left unset; null: none set at all
        bool forced;           // a calibration installed
        std::function<void(qv::Calibrator&)> step;
        const char* stepName;
        std::vector<const char*> missing;
    };
    // A step names its direct parents that are missing, in a fixed order. With nothing set,
    // calibrate lists its five inputs; with a calibration forced in, initOpticalModel lists its
    // own four and says nothing of calibrate.
    const Case cases[] = {
        {"calibrate before setCalibGeoParam",
         "setCalibGeoParam",
         false,
         [](qv::Calibrator& c) { c.calibrate(); },
         "calibrate",
         {"setCalibGeoParam"}},
        {"calibrate with nothing set",
         nullptr,
         false,
         [](qv::Calibrator& c) { c.calibrate(); },
         "calibrate",
         {"setProximalFov", "setFiberImage", "setBundleBoundingBox", "setCalibGeoMode", "setCalibGeoParam"}},
        {"getVecDataSize before calibrate",
         "",
         false,
         [](qv::Calibrator& c) { c.getVecDataSize(); },
         "getVecDataSize",
         {"calibrate"}},
        {"initOpticalModel without its inputs",
         "",
         true,
         [](qv::Calibrator& c) { c.initOpticalModel(); },
         "initOpticalModel",
         {"setInjectionReferenceImage", "setBackgroundImage", "setOpticalModelMode", "setOpticalModelParam"}},
        {"calibrateAuto without a base",
         "",
         false,
         [](qv::Calibrator& c) { c.calibrateAuto(); },
         "calibrateAuto",
         {"setBaseCalibration"}},
        {"processRawToDisp before the set-ups",
         "",
         true,
         [](qv::Calibrator& c) {
             std::vector<qv::RawPixelType> raw(SmallProbe::kWidth * SmallProbe::kHeight, 5);
             std::vector<qv::disp_type> disp(16, 77);
             c.processRawToDisp(raw.data(), disp.data(), true);
             for (qv::disp_type v : disp)
                 EXPECT_EQ(v, 77); // nothing written
         },
         "processRawToDisp",
         {"initOpticalModel", "initImageProcStream"}},
        {"getDispRasterFiberContinuousIndexesTab before initImageProcStream",
         "",
         true,
         [](qv::Calibrator& c) {
             std::vector<float> v;
             // Outside the no-operation mode this query passes on to the display centres, so the
             // break is reported under the name of the inner call.
             c.getSmartRasterFiberContinuousIndexesTab(v);
         },
         "getDispRasterFiberContinuousIndexesTab",
         {"initImageProcStream"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new calibrator for each case, so that no step marked by an earlier one can hide a
        // missing parent.
        qv::Calibrator fresh;
        // A null pointer skips the inputs altogether, while an empty string matches no setter name
        // and so sets all five.
        if (c.skipInput) {
            fresh.setProximalFov(64.f, 48.f);
            if (std::string(c.skipInput) != "setFiberImage")
                fresh.setFiberImage(probe.calib->_fiber);
            fresh.setBundleBoundingBox(qv::test::boxOf(8, 0, 56, 47));
            fresh.setCalibGeoMode(qv::GC_STD);
            if (std::string(c.skipInput) != "setCalibGeoParam")
                fresh.setCalibGeoParam(shippedConfig());
        }
        if (c.forced)
            fresh.forceCalibration(probe.calib);
        // Starts after the inputs are set, so the log holds just what the step itself writes.
        qv::LogCapture capture;
        const QString message = brokenPipe(c.stepName, c.missing);
        try {
            c.step(fresh);
            ADD_FAILURE() << "no broken pipe";
        } catch (const qv::CriticalException& e) {
            EXPECT_EQ(e.getCode(), QStringLiteral("ASSERT"));
            EXPECT_EQ(e.getOrigin(), qv::SOFTWARE);
            // Only the start of the message is compared, since the end names a source file and
            // would depend on where the code was built.
            EXPECT_TRUE(e.getMessage().startsWith(QStringLiteral("qvAssert failed. Message : ") + message +
                                                  QStringLiteral(". Function : _brokenPipe. File : ")))
                << e.getMessage().toStdString();
        }
        const auto logged = capture.withCode(QStringLiteral("BROKENPIPE"));
        // Stops the test here if the entry is absent, because the lines below index into the list.
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].message, message);
        EXPECT_EQ(logged[0].logger, QStringLiteral("calibration.calibrator"));
        // The log entry carries the plain text and the image processing origin, while the
        // exception wraps the same text and reports a software error.
        EXPECT_EQ(logged[0].origin, qv::IMPROCESS);
    }
    EXPECT_EQ(frontEnd()->_geoCalibWorker, nullptr); // no geometric calibration ever started
}

TEST_F(CalibratorPipeline, ForcedCalibrationIsAvailableWithoutAGeometricCalibration)
{
    setCalibrationInputs(probe.calib->_fiber, 64.f, 48.f, qv::test::boxOf(8, 0, 56, 47));
    // Comes after the inputs because those setters would put the calibration out of date again.
    cal.forceCalibration(probe.calib);
    EXPECT_EQ(frontEnd()->_geoCalibWorker, nullptr);
    EXPECT_TRUE(upToDate("calibrate"));
    EXPECT_FALSE(upToDate("initOpticalModel"));
    EXPECT_FALSE(upToDate("initImageProcStream"));
    // The pointers are equal: the calibrator holds the very object it was given, not a copy, so
    // later changes to it are seen on both sides.
    EXPECT_EQ(cal.getCalibData(), probe.calib.GetPointer());
    // One value per fibre plus element 0 for the background label.
    EXPECT_EQ(cal.getVecDataSize(), int(probe.fibres() + 1));
    std::vector<float> centres;
    // The return value counts floats, not fibres: two for each centre.
    EXPECT_EQ(cal.getRawRasterFiberContinuousIndexesTab(centres), int(probe.centres.size()));
    EXPECT_EQ(centres, probe.centres);
    // Installing a calibration writes no calibration file.
    EXPECT_FALSE(written("map.zrv"));
    EXPECT_FALSE(written("inj.zrv"));
}

TEST_F(CalibratorPipeline, SubSampledModeTakesTheInstalledCalibrationAsItsBase)
{
    setCalibrationInputs(probe.calib->_fiber, 64.f, 48.f, qv::test::boxOf(8, 0, 56, 47));
    cal.forceCalibration(probe.calib);
    // Changing the mode makes calibrate out of date again. Without that the call below would find
    // the forced calibration current and never reach the front end.
    cal.setCalibGeoMode(qv::GC_SUB);
    cal.setLSDeltaMicrons(2.5f);
    try {
        cal.calibrate();
    } catch (const std::exception&) {
        // The registration of this small probe onto itself may fail; the hand-over is what counts.
    }
    // The installed calibration is handed over as the base without a call to setBaseCalibration,
    // and it is the same object.
    EXPECT_EQ(frontEnd()->_basecalib.GetPointer(), probe.calib.GetPointer());
    EXPECT_NE(dynamic_cast<qv::GeoCalibWorkerSUB*>(frontEnd()->_geoCalibWorker.get()), nullptr);
    // The value given to setLSDeltaMicrons reaches the front end when calibrate runs.
    EXPECT_EQ(frontEnd()->_offsetLS, 2.5f);
    // Calibrating in this mode goes through calibrateAuto, which is therefore marked as done, even
    // if the registration then throws.
    EXPECT_TRUE(upToDate("calibrateAuto"));
}

TEST_F(CalibratorPipeline, OpticalModelSetUpWritesItsDumpsAndIgnoresLateBlackLevel)
{
    setUpSmallProbe();
    EXPECT_TRUE(written("ombkg.zrv"));
    EXPECT_TRUE(written("ombkgref.zrv"));
    EXPECT_TRUE(written("ominj.zrv"));
    EXPECT_EQ(cal.getOpticalModel()->getBackgroundReferenceImage(), cal.getOpticalModel()->getBackgroundImage());
    EXPECT_EQ(cal.getMaximumOutputValue(), 8191);

    // Up to date: the next call does nothing, not even the dumps.
    QFile::remove(folders.write() + QStringLiteral("/ombkg.zrv"));
    // The black level does not put the set-up out of date, so the new value is stored but the
    // optical model keeps 0 until the step runs again.
    cal.setBlackLevel(40);
    cal.initOpticalModel();
    EXPECT_FALSE(written("ombkg.zrv"));
    EXPECT_EQ(cal.getOpticalModel()->_blacklevel, 0);
    // The next set-up that runs for another reason takes the new black level.
    cal.setOpticalModelMode(qv::OM_FLUO, qv::RICE_DISABLED);
    cal.initOpticalModel();
    EXPECT_TRUE(written("ombkg.zrv"));
    EXPECT_EQ(cal.getOpticalModel()->_blacklevel, 40);
}

TEST_F(CalibratorPipeline, StepsThatWriteRefuseToStartWithoutTheWritableFolder)
{
    const qv::test::FibreBundle bundle = qv::test::makeFibreBundle();
    // A complete set of inputs, so that calibrate gets past the pipeline check and the folder is
    // the one thing left to refuse.
    setCalibrationInputs(bundle.image, 528.f, 528.f, qv::test::boxOf(0, 0, 639, 639));
    const qv::test::Thrown noFolder {QStringLiteral("CALIBNOWRITEFOLDER"),
                                     "QVLUMORA_WRITE is not set: no folder for the calibration files", qv::CONFIG,
                                     "calibration.calibrator"};
    {
        // The variable is missing only inside this block; its former value is back for the
        // successful run below.
        qv::test::ScopedEnv unset("QVLUMORA_WRITE", QString());
        qv::test::expectThrown<qv::ConfigException>([&] { cal.calibrate(); }, noFolder);
        // The refusal comes before a worker is created and before the step is marked, so nothing
        // half started remains.
        EXPECT_EQ(frontEnd()->_geoCalibWorker, nullptr);
        EXPECT_FALSE(upToDate("calibrate"));

        // Forcing a calibration needs no folder as it writes no file. It is needed here because
        // initOpticalModel would otherwise break the pipe before it looked for the folder.
        cal.forceCalibration(probe.calib);
        setSetupInputs(probe.frame([](unsigned) { return 100.0; }), probe.frame([](unsigned) { return 1100.0; }));
        qv::test::expectThrown<qv::ConfigException>([&] { cal.initOpticalModel(); }, noFolder);
        EXPECT_EQ(cal.getOpticalModel()->getWorker(), nullptr);
        EXPECT_FALSE(upToDate("initOpticalModel"));
    }
    // The same call now succeeds with no input set again: the refused attempt did not use up or
    // unmark them.
    cal.initOpticalModel();
    EXPECT_TRUE(upToDate("initOpticalModel"));
    EXPECT_TRUE(written("ominj.zrv"));
}

TEST_F(CalibratorPipeline, OpticalModelFileThatFailsToLoadLeavesItsNodeUnmarked)
{
    // The folder exists and the file does not, so the failure comes from loading the file.
    const QString missing = folders.write() + QStringLiteral("/absent.xml");
    qv::LogCapture capture;
    try {
        cal.setOpticalModelParam(missing);
        ADD_FAILURE() << "no exception";
    } catch (const qv::ProcessingException& e) {
        // What follows the colon is the text of the inner error, which is not fixed here.
        EXPECT_TRUE(e.getMessage().startsWith(QStringLiteral("Caught ConfigException when trying to load ") + missing +
                                              QStringLiteral(": ")))
            << e.getMessage().toStdString();
        // The code is taken as it comes; the test asks that there is one and that the log uses the
        // same.
        EXPECT_FALSE(e.getCode().isEmpty());
        EXPECT_EQ(e.getDetails(), QString());
        const auto logged = capture.withCode(e.getCode());
        ASSERT_FALSE(logged.empty());
        // The last entry is compared, as the loader may have logged under this code before the
        // calibrator did.
        EXPECT_EQ(logged.back().message, e.getMessage());
        EXPECT_EQ(logged.back().logger, QStringLiteral("calibration.calibrator"));
    }
    QStringList parents;
    // Collects the parents that still block the step. The setter is among them, so a failed load
    // cannot pass for a configured model.
    cal.pipeline().checkAncestorsPipe(QStringLiteral("initOpticalModel"), parents);
    EXPECT_TRUE(parents.contains(QStringLiteral("setOpticalModelParam")));
}

// ---------------------------------------------------------------------------------------
// Frames

struct Call
{
    int observer;
    const qv::RawImage2DType* raw;
    // These are copies and stay as they were at the call, while the two images are kept as bare
    // pointers. The tests read through them after processRawToDisp has returned, so those image
    // objects must still be alive then.
    std::vector<float> vec, normVec;
    const qv::DispImage2DType* disp;
    double illumination;
};

// Appends its id and the arguments to a list that several recorders share, so the order of entries
// is the order in which observers were called. The list is held by reference and must outlive the
// recorder.
class Recorder : public qv::CalibrationObserver
{
public:
    Recorder(int id, std::vector<Call>& calls) : _id(id), _calls(calls) {}
    void frameProcessed(const qv::RawImage2DType* rawImage, const std::vector<float>& vec,
                        const std::vector<float>& normVec, const qv::DispImage2DType* dispImage,
                        double illuminationFactor) override
    {
        _calls.push_back({_id, rawImage, vec, normVec, dispImage, illuminationFactor});
    }

private:
    int _id;
    std::vector<Call>& _calls;
};

class CalibratorFrames : public CalibratorFixture
{
protected:
    // Fibre k holds 100 + 10 k (labels) over a background of 100: corrected value 10 k.
    std::vector<qv::RawPixelType> rampFrame() const
    {
        // Pixels outside the fibres hold 0. Fibre 5 reads 100 + 50 = 150, which becomes 50 once
        // the background of 100 is taken off.
        const auto img = probe.frame([](unsigned label) { return label ? 100.0 + 10.0 * label : 0.0; });
        return std::vector<qv::RawPixelType>(img->GetBufferPointer(),
                                             img->GetBufferPointer() + SmallProbe::kWidth * SmallProbe::kHeight);
    }
    std::vector<qv::disp_type> displayBuffer()
    {
        // The size comes from the calibrator, so the display set-up has to have run. The -1
        // filling lets untouched pixels stand out.
        int w = 0, h = 0;
        cal.getDispDataSize(w, h);
        return std::vector<qv::disp_type>(std::size_t(w) * std::size_t(h), -1);
    }
};

TEST_F(CalibratorFrames, RawFrameGivesCorrectedValuesDisplayAndOneCallPerObserverInOrder)
{
    setUpSmallProbe();
    std::vector<Call> calls;
    Recorder first(1, calls), second(2, calls), third(3, calls);
    cal.addObserver(&first);
    cal.addObserver(&second);
    cal.addObserver(&third);
    // The same observer may be registered twice. The list is now 1, 2, 3, 1, and removing the
    // first entry leaves 2, 3, 1, which is the expected order of calls.
    cal.addObserver(&first);
    cal.removeObserver(&first); // the first registration only
    cal.setIlluminationFactor(1.0f);

    const auto raw = rampFrame();
    auto disp = displayBuffer();
    const qv::Calibrator::VecResult result = cal.processRawToDisp(raw.data(), disp.data());
    ASSERT_TRUE(result);
    ASSERT_EQ(result->size(), probe.fibres() + 1);
    // Element 0 belongs to the background and stays 0, so fibre k is found at index k.
    EXPECT_EQ((*result)[0], 0.f);
    for (std::size_t k = 1; k <= probe.fibres(); ++k)
        EXPECT_NEAR((*result)[k], 10.0 * k, 1e-3) << k;

    ASSERT_EQ(calls.size(), 3u);
    const int order[] = {2, 3, 1};
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].observer, order[i]);
        // The observer sees images laid over the caller's own buffers, not copies, so both buffers
        // must stay valid while the images are used.
        EXPECT_EQ(calls[i].raw->GetBufferPointer(), raw.data());
        EXPECT_EQ(calls[i].disp->GetBufferPointer(), disp.data());
        // Observers get two vectors: the corrected values, equal to the returned result, and the
        // raw means before the background is removed.
        EXPECT_EQ(calls[i].normVec, *result);
        EXPECT_NEAR(calls[i].vec[5], 150.0, 1e-3); // raw mean of fibre 5
        EXPECT_EQ(calls[i].illumination, 1.0);
    }

    // The same through the two halves: vector, then display.
    std::vector<float> vec;
    cal.processRawToVec(raw.data(), vec);
    EXPECT_EQ(vec, *result);
    // A second buffer, so that the display made from the vector can be compared pixel by pixel
    // with the one made in a single pass.
    auto disp2 = displayBuffer();
    cal.processVecToDisp(vec, disp2.data());
    EXPECT_EQ(disp2, disp);
    EXPECT_EQ(calls.size(), 3u); // the halves tell no observer
}

TEST_F(CalibratorFrames, ShiftAndIlluminationApplyFromTheNextFrame)
{
    setUpSmallProbe();
    const auto raw = rampFrame();
    // The frame displaced by (-2, 1): what the calibration sees at (x, y) lies at (x - 2, y + 1).
    std::vector<qv::RawPixelType> moved(raw.size(), 0);
    for (long y = 0; y < long(SmallProbe::kHeight); ++y)
        for (long x = 0; x < long(SmallProbe::kWidth); ++x) {
            // The source of each moved pixel: raw (10, 5) ends up at (8, 6). Pixels whose source
            // falls outside the frame keep the 0 they were given.
            const long sx = x + 2, sy = y - 1;
            if (sx >= 0 && sx < long(SmallProbe::kWidth) && sy >= 0 && sy < long(SmallProbe::kHeight))
                moved[std::size_t(y * SmallProbe::kWidth + x)] = raw[std::size_t(sy * SmallProbe::kWidth + sx)];
        }
    auto disp = displayBuffer();
    // The result is copied into a vector of its own, so that later frames can be compared with it.
    const std::vector<float> plain = *cal.processRawToDisp(raw.data(), disp.data());
    // Takes effect without a new set-up. The shift undoes the displacement, so the fibres must
    // read as they did in the plain frame.
    cal.setShift(2, -1);
    const std::vector<float> shifted = *cal.processRawToDisp(moved.data(), disp.data());
    for (std::size_t k = 1; k <= probe.fibres(); ++k)
        EXPECT_NEAR(shifted[k], plain[k], 1e-3) << k;

    // Illumination 2: the background taken off each fibre doubles.
    cal.setShift(0, 0);
    cal.setIlluminationFactor(2.0f);
    const std::vector<float> brighter = *cal.processRawToDisp(raw.data(), disp.data());
    // Fibre 5 gave 150 - 100 = 50 and now gives 150 - 200 = -50: corrected values may go below
    // zero and are not cut off.
    for (std::size_t k = 1; k <= probe.fibres(); ++k)
        EXPECT_NEAR(brighter[k], plain[k] - 100.0, 1e-3) << k;
    EXPECT_EQ(cal.getIlluminationFactor(), 2.0f);
}

TEST_F(CalibratorFrames, MaximumOutputNeedsAnInitialisedOpticalModel)
{
    // Asked before the set-up, the query reports an optical model error of its own instead of a
    // broken pipe.
    qv::test::expectThrown<qv::ProcessingException>([&] { cal.getMaximumOutputValue(); },
                                                    {QStringLiteral("OM_NOT_INITIALIZED"),
                                                     "OpticalModel has not been initialized", qv::IMPROCESS,
                                                     "calibration.opticalmodel"});
    setUpSmallProbe();
    EXPECT_EQ(cal.getMaximumOutputValue(), 8191);
}

TEST_F(CalibratorFrames, QueriesThatNeverBreakThePipe)
{
    // Starts with content, so the check below shows that the query empties the vector when there
    // are no fibres.
    std::vector<float> fibers = {1.f, 2.f};
    EXPECT_FALSE(cal.fibersAvailable());
    EXPECT_EQ(cal.getSmartDistalBundleBoundingBox(), nullptr);
    // In this mode the query looks for raw centres. No calibration is present yet, so the answer
    // is 0 floats and not an exception.
    cal.setModeNOP(true);
    EXPECT_EQ(cal.getSmartRasterFiberContinuousIndexesTab(fibers), 0);
    EXPECT_TRUE(fibers.empty());

    setCalibrationInputs(probe.calib->_fiber, 64.f, 48.f, qv::test::boxOf(8, 0, 56, 47));
    cal.forceCalibration(probe.calib);
    EXPECT_TRUE(cal.fibersAvailable()); // raw centres in the no-operation mode
    EXPECT_EQ(cal.getSmartRasterFiberContinuousIndexesTab(fibers), int(probe.centres.size()));
    EXPECT_EQ(fibers, probe.centres);
    // Leaving the mode switches the same queries to display centres, which do not exist until
    // initImageProcStream has run.
    cal.setModeNOP(false);
    EXPECT_FALSE(cal.fibersAvailable()); // display centres need the display set-up

    setSetupInputs(probe.frame([](unsigned) { return 100.0; }), probe.frame([](unsigned) { return 1100.0; }));
    cal.initOpticalModel();
    cal.initImageProcStream();
    EXPECT_TRUE(cal.fibersAvailable());
    EXPECT_EQ(cal.getSmartRasterFiberContinuousIndexesTab(fibers), int(probe.centres.size()));
    std::vector<float> display;
    cal.getDispRasterFiberContinuousIndexesTab(display);
    // With the display set-up done the query returns the display centres, no longer the raw ones.
    EXPECT_EQ(fibers, display);
    ASSERT_NE(cal.getSmartDistalBundleBoundingBox(), nullptr);
    EXPECT_EQ(cal.getSmartDistalBundleBoundingBox(), cal.getDistalBundleBoundingBox());
}

TEST_F(CalibratorFrames, NoOperationModeCopiesOrCorrectsTheRawFrame)
{
    const int w = 40, h = 6;
    std::vector<qv::RawPixelType> raw(w * h);
    for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = qv::RawPixelType(100 + 37 * i); // some above 32767
    std::vector<qv::RawPixelType> corrected(raw.size());
    qv::FastDistortionTransformation reference;
    // The expected picture comes from a separate transformation with the same two parameters that
    // the shared manager receives below.
    reference.transform(-0.6, 0.5, w, h, raw.data(), corrected.data());
    // Had the correction changed nothing, the cases below could not tell it from a plain copy.
    ASSERT_NE(corrected, raw);

    std::vector<Call> calls;
    Recorder observer(1, calls);
    cal.addObserver(&observer);
    cal.setModeNOP(true);
    EXPECT_TRUE(cal.getModeNOP());

    // Size not set: refused, the display buffer untouched.
    std::vector<qv::disp_type> disp(raw.size(), 9);
    qv::test::expectThrown<qv::ProcessingException>(
        [&] { cal.processRawToDisp(raw.data(), disp.data()); },
        {QStringLiteral("CALIBNOPNOSIZE"), "Calibrator: the frame size of the no-operation mode is not set (0 x 0)",
         qv::IMPROCESS, "calibration.calibrator"});
    EXPECT_EQ(disp, std::vector<qv::disp_type>(raw.size(), 9));
    // One side alone is not enough: a height of 0 is refused like a size that was never set.
    cal.setDispDataSizeForNOP(w, 0);
    EXPECT_THROW(cal.processRawToDisp(raw.data(), disp.data()), qv::ProcessingException);
    cal.setDispDataSizeForNOP(w, h);

    // The calibrator reads the distortion from this shared manager, so the parameters have to be
    // set there and not on the calibrator.
    qv::DistoMgr* disto = qv::SimpleSingleton<qv::DistoMgr>::instance();
    ASSERT_TRUE(disto->computeDistortionsFromParameters(-0.6, 0.5));
    struct Case
    {
        const char* name;
        bool correct, valid;
        // A reference to raw or corrected, which both outlive the table.
        const std::vector<qv::RawPixelType>& want;
    };
    // Correction needs both the request and valid parameters. If it is asked for without valid
    // parameters, the frame is copied unchanged and no error is raised.
    const Case cases[] = {
        {"copy", false, true, raw},
        {"correction asked, parameters not valid", true, false, raw},
        {"correction", true, true, corrected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        disto->setValid(c.valid);
        cal.setCorrectDistortionInNOPMode(c.correct);
        EXPECT_EQ(cal.getCorrectDistortionInNOPMode(), c.correct);
        // Clears the previous picture, so that a call which wrote nothing could not pass on old
        // pixels.
        std::fill(disp.begin(), disp.end(), 0);
        // No fibre vector is computed in this mode, so the result is empty even though the display
        // was filled.
        EXPECT_FALSE(cal.processRawToDisp(raw.data(), disp.data()));
        for (std::size_t i = 0; i < raw.size(); ++i)
            ASSERT_EQ(qv::RawPixelType(disp[i]), c.want[i]) << i;
    }
    // Observers hear nothing of frames that were only copied or corrected.
    EXPECT_TRUE(calls.empty());

    // Ignoring the mode runs the full processing, which needs the set-ups.
    EXPECT_THROW(cal.processRawToDisp(raw.data(), disp.data(), true), qv::CriticalException);
    EXPECT_TRUE(calls.empty());
}

TEST(CalibratorSingleton, OneInstanceReachedEverywhere)
{
    // Repeated requests must give the same address, since code in different places relies on
    // sharing one calibrator and its state.
    qv::Calibrator* c = qv::SimpleSingleton<qv::Calibrator>::instance();
    EXPECT_EQ(qv::SimpleSingleton<qv::Calibrator>::instance(), c);
    EXPECT_EQ(qv::Calibrator::singletonName(), QStringLiteral("Calibrator"));
}

} // namespace
