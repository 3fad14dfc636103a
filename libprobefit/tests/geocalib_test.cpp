/*
 * Tests how the calibration front end creates, keeps, replaces and drops its worker, and what it
 * passes on to it. A test selects a mode and then calls initialize(), which is the moment the
 * worker is made or reused. The front end owns the worker, so the pointers held here are valid
 * only until another mode is initialised. A probe worker stands in where the progress and the
 * number of calibrations are observed.
 */
#include "geocalibfixtures.h"

#include <libbasics/processingexception.h>
#include <libprobefit/geocalibworkerauto.h>
#include <libprobefit/geocalibworkerstd.h>
#include <libprobefit/geocalibworkersub.h>

#include <expectthrown.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using qv::test::frontEnd;

class FrontEnd : public qv::test::GeoCalibFixture
{
protected:
    // Selecting a mode and initialising go together here. The pointer returned is not owned by the
    // caller.
    qv::GeoCalibWorker* initialize(qv::GeoCalib_Mode mode)
    {
        frontEnd()->selectGeoCalibMode(mode);
        frontEnd()->initialize();
        return frontEnd()->_geoCalibWorker.get();
    }
};

// Records the progress the front end shows when its calibration starts.
class ProgressProbe : public qv::GeoCalibWorker
{
public:
    explicit ProgressProbe(qv::GeoCalib* parent)
        : GeoCalibWorker(parent), _connection(QObject::connect(&parent->_prog, &qv::Progressor::sigProgress,
                                                               [this](float p) { seen.push_back(p); }))
    {}
    // The connected lambda holds this object's address, so the link must be cut before seen is
    // destroyed.
    ~ProgressProbe() override { QObject::disconnect(_connection); }
    void initialization() override {}
    void calibrate() override
    {
        ++calibrations;
        // Gives getCalibData() something to return.
        _calib = qv::CalibGeoType::New();
        // Sends the progress as it stands on entry, which shows whether the front end has reset
        // it.
        _myParent->_prog.report();
    }
    void masking() override {}

    std::vector<float> seen;
    // Counts the calls, so a test can tell a new calibration from a stored result.
    int calibrations = 0;

private:
    QMetaObject::Connection _connection;
};

// Walks through standard, subset and automatic modes, repeating some of them, and checks by
// address and type which worker is in place.
TEST_F(FrontEnd, SameModeKeepsTheWorkerAnotherReplacesIt)
{
    qv::GeoCalibWorker* std1 = initialize(qv::GC_STD);
    ASSERT_NE(dynamic_cast<qv::GeoCalibWorkerSTD*>(std1), nullptr);
    EXPECT_EQ(std1->_myParent, frontEnd());
    EXPECT_EQ(initialize(qv::GC_STD), std1);

    qv::GeoCalibWorker* sub = initialize(qv::GC_SUB);
    ASSERT_NE(dynamic_cast<qv::GeoCalibWorkerSUB*>(sub), nullptr);
    EXPECT_EQ(initialize(qv::GC_SUB), sub);
    qv::GeoCalibWorker* std2 = initialize(qv::GC_STD);
    // Only the type is checked. The first standard worker is gone, and a new one may well get the
    // same address.
    EXPECT_NE(dynamic_cast<qv::GeoCalibWorkerSTD*>(std2), nullptr);
    EXPECT_EQ(frontEnd()->_geoCalibWorker.get(), std2);

    // An automatic worker keeps its transforms while the mode stays; another mode drops them.
    auto* autoWorker = dynamic_cast<qv::GeoCalibWorkerAUTO*>(initialize(qv::GC_AUTO));
    ASSERT_NE(autoWorker, nullptr);
    // Serves as a mark: a rebuilt worker would come back with a null _affine, even if its address
    // were the same.
    autoWorker->_affine = qv::GeoCalibWorkerAUTO::RigidTransformType::New();
    EXPECT_EQ(initialize(qv::GC_AUTO), autoWorker);
    EXPECT_NE(autoWorker->_affine, nullptr);
    initialize(qv::GC_STD);
    auto* fresh = dynamic_cast<qv::GeoCalibWorkerAUTO*>(initialize(qv::GC_AUTO));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->_affine, nullptr);
}

TEST_F(FrontEnd, UnknownModesDeleteTheWorker)
{
    struct Case
    {
        const char* name;
        int mode;
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {"GC_UNK", qv::GC_UNK, "UNKCALIBMODE", "GEOCALIB: FATAL ERROR: unknow calibration mode"},
        {"4", 4, "UNKCALIBMODE", "GEOCALIB: FATAL ERROR: unknow calibration mode"},
    };
    for (const Case& c : cases) {
        // Each case starts with a live worker, so the null pointer at the end shows that the
        // failed initialize() removed it.
        ASSERT_NE(initialize(qv::GC_STD), nullptr);
        frontEnd()->selectGeoCalibMode(static_cast<qv::GeoCalib_Mode>(c.mode));
        qv::test::expectThrown<qv::ProcessingException>(
            [] { frontEnd()->initialize(); },
            {QString::fromLatin1(c.code), c.message, qv::IMPROCESS, "calibration.geocalib"});
        EXPECT_EQ(frontEnd()->_geoCalibWorker, nullptr) << c.name;
    }
}

// No mode has been initialised, so both calls must throw the same code; the message text is left
// open.
TEST_F(FrontEnd, CallsWithoutAWorkerAreRefused)
{
    const qv::test::Thrown refused {QStringLiteral("GEOCALIBNOWORKER"), qv::test::MessageMatch::any(), qv::IMPROCESS,
                                    "calibration.geocalib"};
    qv::test::expectThrown<qv::ProcessingException>([] { frontEnd()->calibrate(); }, refused);
    qv::test::expectThrown<qv::ProcessingException>([] { frontEnd()->getCalibData(); }, refused);
}

TEST_F(FrontEnd, BaseCalibrationReachesTheWorkerAtTheNextInitialize)
{
    for (qv::GeoCalib_Mode mode : {qv::GC_SUB, qv::GC_AUTO}) {
        // Two separate objects, so comparing addresses tells which one the worker holds.
        qv::CalibGeoType::Pointer first = qv::CalibGeoType::New(), second = qv::CalibGeoType::New();
        frontEnd()->setBaseCalibration(first);
        auto* reg = dynamic_cast<qv::GeoCalibWorkerREG*>(initialize(mode));
        ASSERT_NE(reg, nullptr) << mode;
        EXPECT_EQ(reg->getBaseCalibration(), first.GetPointer());

        frontEnd()->setBaseCalibration(second);
        // The new base waits in the front end: the worker still has the first one until
        // initialize() runs again.
        EXPECT_EQ(reg->getBaseCalibration(), first.GetPointer());
        // The same worker is kept and only its base calibration is exchanged.
        EXPECT_EQ(initialize(mode), reg);
        EXPECT_EQ(reg->getBaseCalibration(), second.GetPointer());
    }
}

TEST_F(FrontEnd, CalibrateResetsTheProgressFirst)
{
    auto* probe = new ProgressProbe(frontEnd());
    // The front end takes ownership, while probe remains usable for reading the counters.
    frontEnd()->_geoCalibWorker.reset(probe);
    frontEnd()->_prog.setReportStyleToDirect(1.f);
    frontEnd()->_prog.reportPercent(0.75f);
    // Shows that reports reach the probe and that the progress is not 0 beforehand; otherwise the
    // check after calibrate() would prove nothing.
    ASSERT_EQ(probe->seen.back(), 0.75f);

    frontEnd()->calibrate();
    EXPECT_EQ(probe->seen.back(), 0.f);
    // getCalibData calibrates once, and only when nothing is available.
    qv::CalibGeoType* calib = frontEnd()->getCalibData();
    // One from the explicit calibrate() and one run by getCalibData() itself. The second
    // getCalibData() returns the same object and leaves the count at 2.
    EXPECT_EQ(probe->calibrations, 2);
    EXPECT_EQ(frontEnd()->getCalibData(), calib);
    EXPECT_EQ(probe->calibrations, 2);
}

// Each of the three modes meets a missing parameter file. The exception must leave initialize()
// with its code and origin, and the same message must be logged under that mode's own logger.
TEST_F(FrontEnd, InitializationFailureOfTheConfigurationPasses)
{
    qv::test::TempDir dir;
    frontEnd()->_paramFile = dir.filePath(QStringLiteral("missing.xml"));
    for (qv::GeoCalib_Mode mode : {qv::GC_STD, qv::GC_SUB, qv::GC_AUTO}) {
        const char* logger = mode == qv::GC_STD   ? "calibration.stdcalib"
                             : mode == qv::GC_SUB ? "calibration.subcalib"
                                                  : "calibration.autocalib";
        // New for each mode, so a record from the previous one can't satisfy the check.
        qv::LogCapture capture;
        frontEnd()->selectGeoCalibMode(mode);
        try {
            frontEnd()->initialize();
            ADD_FAILURE() << "no exception for " << logger;
        } catch (const qv::ProcessingException& e) {
            // Only the start of the message is fixed; what follows the colon is left open.
            EXPECT_TRUE(e.msg().startsWith(
                QStringLiteral("Caught ConfigException when trying to load %1: ").arg(frontEnd()->_paramFile)))
                << e.msg().toStdString();
            EXPECT_EQ(e.origin(), qv::CONFIG);
            EXPECT_EQ(e.code(), QStringLiteral("CONFIG_FILE_OPEN"));
            EXPECT_TRUE(e.techDetailsMsg().isEmpty());
            bool logged = false;
            // One record is enough, but it must match in logger, message, origin and level at
            // once.
            for (const qv::LogRecord& r : capture.withCode(e.code()))
                logged |= r.logger == QString::fromLatin1(logger) && r.message == e.msg() && r.origin == qv::CONFIG &&
                          r.level == qv::LogLevel::getError();
            EXPECT_TRUE(logged) << logger;
        }
    }
}

} // namespace
