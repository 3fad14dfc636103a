// A field of view that cannot give a pixel spacing is refused by every worker that measures
// with it, before any work.
#include "geocalibfixtures.h"

#include <libbasics/processingexception.h>
#include <libprobefit/calibrationconfig.h>

#include <expectthrown.h>

#include <gtest/gtest.h>

#include <limits>

namespace {
namespace fov {

using qv::test::frontEnd;

// The spacing is left alone, so the image keeps ITK's default of 1.0 on both axes. The test relies
// on this to see whether a worker has written a spacing to the frame.
qv::RawImage2DType::Pointer flatImage(unsigned long w, unsigned long h, qv::RawPixelType value)
{
    auto image = qv::RawImage2DType::New();
    image->SetRegions(qv::RawImage2DType::RegionType(itk::Size<2> {{w, h}}));
    image->Allocate();
    image->FillBuffer(value);
    return image;
}

// A base calibration complete enough for the sub-sampled and automatic workers.
qv::CalibGeoType::Pointer baseCalibration()
{
    auto calib = qv::CalibGeoType::New();
    auto raw = flatImage(64, 64, 100);
    qv::RawImage2DType::SpacingType spacing;
    spacing.Fill(0.8);
    raw->SetSpacing(spacing);
    calib->setRawFiberImage(raw);
    // One fibre in the middle of the 64 x 64 image, with label 1. The box from 2 to 61 keeps it
    // well inside the bundle.
    auto mesh = qv::FiberMeshType::New();
    qv::FiberMeshType::PointType p;
    p[0] = p[1] = 32.0;
    mesh->SetPoint(0, p);
    mesh->SetPointData(0, 1);
    calib->setRawRasterFiberContinuousIndexesMesh(mesh);
    const auto box = qv::test::bundleBox(2, 2, 61, 61);
    calib->setBundleBoundingBox(box);
    return calib;
}

class FieldOfView : public qv::test::GeoCalibFixture
{};

TEST_F(FieldOfView, NotFiniteOrNotPositiveIsRefusedBeforeAnyWork)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Fov
    {
        float x, y;
        const char* shown;
    };
    // Each pair breaks the rule in its own way: zero on both axes or on y alone, NaN on x,
    // infinity on y, a negative x, and negative infinity on both. The text is the pair as the
    // error message must print it.
    const Fov fovs[] = {
        {0.f, 0.f, "(0, 0)"},       {nan, 300.f, "(nan, 300)"}, {300.f, inf, "(300, inf)"},
        {-1.f, 300.f, "(-1, 300)"}, {300.f, 0.f, "(300, 0)"},   {-inf, -inf, "(-inf, -inf)"},
    };
    struct Mode
    {
        qv::GeoCalib_Mode mode;
        const char* logger;
    };
    const Mode modes[] = {
        {qv::GC_STD, "calibration.stdcalib"},
        {qv::GC_SUB, "calibration.subcalib"},
        {qv::GC_AUTO, "calibration.autocalib"},
    };
    const qv::CalibGeoType::Pointer base = baseCalibration();
    for (const Mode& m : modes)
        for (const Fov& f : fovs) {
            qv::test::resetFrontEnd();
            frontEnd()->_paramFile = shippedConfig();
            frontEnd()->selectGeoCalibMode(m.mode);
            // The reset has cleared the base calibration, so it is given again for each case. The
            // standard mode is run without one.
            if (m.mode != qv::GC_STD)
                frontEnd()->setBaseCalibration(base);
            frontEnd()->initialize();
            // With masking or the registration check on, the automatic worker demands a writable
            // folder, which this fixture does not provide. The refusal could then carry a code
            // other than CALIB_STD_BADFOV.
            qv::calibrationConfig().autocal._value_masking_mode = 0;
            qv::calibrationConfig().autocal._value_check_registration = false;
            const auto raw = flatImage(64, 48, 100);
            raw->GetBufferPointer()[0] = 0;
            frontEnd()->setRawImage(raw);
            frontEnd()->_bbox = qv::test::bundleBox(0, 0, 63, 47);
            frontEnd()->_bboxIsValid = true;
            frontEnd()->setProximalFov(f.x, f.y);
            const QString message = QStringLiteral("The proximal field of view %1 micrometres is not finite and "
                                                   "positive; set it before calibrating")
                                        .arg(QString::fromLatin1(f.shown));
            qv::test::expectThrown<qv::ProcessingException>(
                [] { frontEnd()->calibrate(); }, {QStringLiteral("CALIB_STD_BADFOV"), message, qv::CONFIG, m.logger});
            qv::GeoCalibWorker* worker = frontEnd()->_geoCalibWorker.get();
            EXPECT_EQ(worker->_calib, nullptr) << m.logger << " " << f.shown;
            EXPECT_FALSE(worker->_calibAvailable);
            // Nothing masked, no spacing set.
            EXPECT_EQ(raw->GetPixel({{63, 47}}), 100);
            // An accepted field would leave field over width here, for example 300 / 64 = 4.69
            // micrometres per pixel.
            EXPECT_EQ(raw->GetSpacing()[0], 1.0);
        }
}

} // namespace fov
} // namespace
