/*
 * Runs the standard calibration worker on synthetic images whose fibre positions, outline or grey
 * levels are known, and compares the results with them. Tests of a full calibration call
 * initialize(), hand over the image and its field of view, then call calibrate() or getCalibData()
 * on the shared front end. The masking tests put a fresh record into the worker and call masking()
 * directly, so the box and the pixels can be examined without a whole calibration.
 * normalizeFactors() and refineAngleRange() are static and get plain numbers. Front end and
 * settings are shared state, so cases set the flags they vary before each run.
 */
#include "bundleframes.h"
#include "geocalibfixtures.h"

#include <libbasics/processingexception.h>
#include <libprobefit/geocalibworkerstd.h>

#include <expectthrown.h>
#include <itktestimage.h>

#include <gtest/gtest.h>

#include <QFileInfo>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>

namespace {

using qv::test::frontEnd;

// The synthetic bundles put 4 pixels between neighbouring fibres, which stand 3.3 µm apart.
const double kMicronsPerPixel = 3.3 / 4.0;

// The fixture adds no state of its own. Its helpers act on the object returned by frontEnd(), so
// an image or setting given in one step stays in force for the later steps of the same test.
class StandardWorker : public qv::test::GeoCalibFixture
{
protected:
    // The front end in the standard mode, with the shipped settings loaded.
    qv::GeoCalibWorkerSTD* initialize()
    {
        // The mode is chosen first so that initialize() acts on the standard worker. The returned
        // pointer is borrowed from _geoCalibWorker, and it is null if the front end holds a worker
        // of another type.
        frontEnd()->selectGeoCalibMode(qv::GC_STD);
        frontEnd()->initialize();
        return dynamic_cast<qv::GeoCalibWorkerSTD*>(frontEnd()->_geoCalibWorker.get());
    }

    // Hands the image to the front end with the field of view of the synthetic pitch.
    static void setImage(qv::RawImage2DType* image)
    {
        // The field of view follows from the image size: 640 pixels times 0.825 µm give 528 µm.
        // Both axes use the same factor, so the pixels are square whatever the shape of the frame.
        const auto size = image->GetLargestPossibleRegion().GetSize();
        frontEnd()->setRawImage(image);
        frontEnd()->setProximalFov(static_cast<float>(size[0] * kMicronsPerPixel),
                                   static_cast<float>(size[1] * kMicronsPerPixel));
    }

    static std::size_t countRecords(const qv::LogCapture& capture, const char* code)
    {
        // The result is a running total over what the capture holds so far, not the number since
        // the previous call. A second calibration therefore raises it from 1 to 2.
        return capture.withCode(QString::fromLatin1(code)).size();
    }
};

TEST_F(StandardWorker, NormalisationFactorsFollowTheFieldOfView)
{
    // The raw pixels per micrometre over √(47.786667 / 9.431016647212536).
    const double shrink = std::sqrt(47.786667 / 9.431016647212536);
    struct Case
    {
        unsigned long w, h;
        float pfx, pfy;
        bool set;
    };
    // The divisor is about 2.251. 640 pixels over 528 µm are 1.2121 pixels per µm, which gives a
    // factor of 0.5385. The 896 x 640 case gives 0.663 and 0.948, so the axes are scaled
    // independently. The last two cases have a zero or negative extent on one axis.
    const Case cases[] = {
        {640, 640, 528.f, 528.f, true}, {896, 640, 600.f, 300.f, true}, {100, 50, 30.f, 80.f, true},
        {640, 480, 0.f, 400.f, false},  {640, 480, 400.f, -1.f, false},
    };
    for (const Case& c : cases) {
        // Starting from 1 makes an untouched output visible. On a refused field of view both
        // factors must still be 1, even on the axis whose extent was valid: 640 pixels over 400 µm
        // would otherwise give 0.711.
        float fx = 1.f, fy = 1.f;
        const itk::Size<2> size = {{c.w, c.h}};
        EXPECT_EQ(qv::GeoCalibWorkerSTD::normalizeFactors(size, c.pfx, c.pfy, fx, fy), c.set) << c.w << "x" << c.h;
        const double wantX = c.set ? c.w / c.pfx / shrink : 1.0, wantY = c.set ? c.h / c.pfy / shrink : 1.0;
        // The tolerance is relative to the expected value and leaves room for single-precision
        // rounding, as the factors are floats and the expectation is computed in double.
        EXPECT_NEAR(fx, wantX, 2e-6 * wantX) << c.w << "x" << c.h;
        EXPECT_NEAR(fy, wantY, 2e-6 * wantY) << c.w << "x" << c.h;
    }
}

TEST_F(StandardWorker, FindsTheFibresOfTheSyntheticBundle)
{
    const qv::test::FibreBundle bundle = qv::test::makeFibreBundle(); // 640 x 640, 20401 fibres
    initialize();
    setImage(bundle.image);
    // The box is set by hand and flagged valid. Without the flag masking() gives the record no
    // box, and the box checks at the end would fail.
    frontEnd()->_bbox = qv::test::bundleBox(0, 0, 639, 639);
    frontEnd()->_bboxIsValid = true;
    std::vector<float> progress;
    const auto connection =
        QObject::connect(&frontEnd()->_prog, &qv::Progressor::sigProgress, [&](float p) { progress.push_back(p); });
    qv::LogCapture capture;
    // The duration is printed and never compared with a limit, so a slow machine cannot make the
    // test fail.
    const auto start = std::chrono::steady_clock::now();
    frontEnd()->calibrate();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // The slot holds a reference to the local vector and has no receiver object whose destruction
    // would end the connection. It has to be cut before the vector goes out of scope.
    QObject::disconnect(connection);

    qv::CalibGeoType* calib = frontEnd()->getCalibData();
    ASSERT_NE(calib, nullptr);
    const auto m = qv::test::matchCentres(bundle.fibres, qv::test::centresOf(calib->_meshRaw));
    std::printf("640 x 640 standard calibration: %.0f ms, %zu fibres, %zu found, %zu within 0.5 px\n", ms, m.fibres,
                m.found, m.withinHalf);
    // Two percent of 20401 fibres are 408, so between 19993 and 20809 centres may be found, and at
    // least 19993 fibres need a centre within half a pixel. The first bound also catches surplus
    // centres, which the second would let through.
    EXPECT_LE(std::fabs(double(m.found) - double(m.fibres)), 0.02 * m.fibres);
    EXPECT_GE(double(m.withinHalf), 0.98 * m.fibres);

    // The record holds the front end's own raw image, now with micrometre spacing.
    EXPECT_EQ(calib->_fiber.GetPointer(), bundle.image.GetPointer());
    EXPECT_NEAR(calib->_fiber->GetSpacing()[0], kMicronsPerPixel, 1e-6);
    EXPECT_NEAR(calib->_fiber->GetSpacing()[1], kMicronsPerPixel, 1e-6);
    ASSERT_NE(calib->_label, nullptr);
    EXPECT_EQ(calib->_label->GetLargestPossibleRegion().GetSize(), bundle.image->GetLargestPossibleRegion().GetSize());
    // Point i carries label i + 1, the label found at its rounded centre.
    const auto* mesh = calib->_meshRaw.GetPointer();
    // Every 97th point is sampled, about 210 of them. The variable starts at 0, which is no valid
    // fibre label, so a lookup that delivers nothing shows up as a mismatch.
    for (unsigned int i = 0; i < mesh->GetNumberOfPoints(); i += 97) {
        qv::LabelPixelType data = 0;
        mesh->GetPointData(i, &data);
        EXPECT_EQ(data, i + 1);
        const auto p = mesh->GetPoint(i);
        const qv::LabelImage2DType::IndexType index = {{std::lround(p[0]), std::lround(p[1])}};
        EXPECT_EQ(calib->_label->GetPixel(index), i + 1);
    }
    ASSERT_NE(calib->getBundleBoundingBox(), nullptr);
    // The record must have a box object of its own. If it shared the front end's, a later change
    // of that box would alter a finished calibration.
    EXPECT_NE(calib->getBundleBoundingBox(), frontEnd()->_bbox.GetPointer());
    EXPECT_EQ(calib->getBundleBoundingBox()->GetMaximum()[0], 639.f);

    const auto counted = capture.withCode(QStringLiteral("CALIB_STD_NBFIBERS"));
    ASSERT_EQ(counted.size(), 1u);
    EXPECT_EQ(counted[0].message, QStringLiteral("nbFibersDetected=[%1]").arg(m.found));
    // The emptiness check has to stop the test here, because back() on an empty vector is
    // undefined. Progress may repeat a value but not fall, and it must end at exactly 1.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.f);
    for (std::size_t i = 1; i < progress.size(); ++i)
        EXPECT_GE(progress[i], progress[i - 1]);
}

TEST_F(StandardWorker, MaskingZeroesExactlyThePixelsOutsideTheEllipse)
{
    const unsigned long w = 80, h = 60;
    const float pfx = 96.f, pfy = 60.f; // 1.2 by 1 µm per pixel
    // The grey levels run from 1 to 50 and are never 0, so a 0 in the result can come only from
    // the mask.
    auto pattern = [](double x, double y) { return 1.0 + std::fmod(x + 3 * y, 50.0); };
    struct Case
    {
        const char* name;
        int masking;
        bool boxValid;
        bool distorted;
        bool masked;
    };
    // The undistorted case has to come before the distorted one, which is compared with the result
    // stored in `plain`. The last two cases show that a valid box and the setting are both needed.
    const Case cases[] = {
        {"without distortion", 1, true, false, true},
        {"with distortion", 1, true, true, true},
        {"box not valid", 1, false, false, false},
        {"masking off", 0, true, false, false},
    };
    std::vector<qv::RawPixelType> plain;
    for (const Case& c : cases) {
        qv::GeoCalibWorkerSTD* worker = initialize();
        standard()._value_masking = c.masking;
        qv::DistoMgr* disto = qv::SimpleSingleton<qv::DistoMgr>::instance();
        // The distortion is computed in all cases, so they differ in the valid flag alone. The
        // flag is set afterwards, so that its value is the one in force when masking() runs.
        ASSERT_TRUE(disto->computeDistortionsFromParameters(-0.6, 0.5));
        disto->setValid(c.distorted);
        // Masking changes the front end's raw image in place. A second image with the same pattern
        // keeps the values to compare with.
        const auto original = qv::test::makeImage<qv::RawPixelType>(w, h, pattern);
        const auto raw = qv::test::makeImage<qv::RawPixelType>(w, h, pattern);
        frontEnd()->setRawImage(raw);
        frontEnd()->setProximalFov(pfx, pfy);
        frontEnd()->_bbox = qv::test::bundleBox(6.5f, 4.f, 70.f, 55.f);
        frontEnd()->_bboxIsValid = c.boxValid;
        // masking() stores the bundle box in the worker's record. It is called here outside
        // calibrate(), so a record must be put in place first.
        worker->_calib = qv::CalibGeoType::New();
        worker->masking();

        if (!c.masked) {
            // A skipped mask leaves the record without a box as well as the pixels unchanged, even
            // if the front end's box is valid and just the setting is off.
            EXPECT_EQ(worker->_calib->getBundleBoundingBox(), nullptr) << c.name;
            for (std::size_t i = 0; i < w * h; ++i)
                ASSERT_EQ(raw->GetBufferPointer()[i], original->GetBufferPointer()[i]) << c.name;
            continue;
        }
        ASSERT_NE(worker->_calib->getBundleBoundingBox(), nullptr) << c.name;
        EXPECT_EQ(worker->_calib->getBundleBoundingBox()->GetMinimum()[0], 6.5f) << c.name;

        // The ellipse inscribed in the box in micrometres, pixel positions through the
        // direct distortion of the grid when it applies.
        const double sx = pfx / double(w), sy = pfy / double(h);
        // Columns 6.5 to 70 become 7.8 to 84 µm and rows 4 to 55 stay 4 to 55 µm. The ellipse thus
        // has its centre at (45.9, 29.5) and half axes of 38.1 and 25.5 µm.
        const double x0 = float(6.5 * sx), x1 = float(70.0 * sx), y0 = float(4.0 * sy), y1 = float(55.0 * sy);
        qv::DistoMgr::SpacingType spacing;
        spacing[0] = sx;
        spacing[1] = sy;
        const auto transform =
            disto->getDirectTransform<double>(raw->GetLargestPossibleRegion(), spacing, qv::DistoMgr::DefaultOrigin);
        std::size_t zeroed = 0;
        for (unsigned long y = 0; y < h; ++y)
            for (unsigned long x = 0; x < w; ++x) {
                itk::Point<double, 2> p;
                p[0] = x * sx;
                p[1] = y * sy;
                // The distortion moves the pixel position and not the ellipse, whose bounds stay
                // those of the box. A pixel can therefore change sides although the box is the
                // same.
                if (c.distorted)
                    p = transform->TransformPoint(p);
                const double ex = (p[0] - (x0 + x1) / 2) / ((x1 - x0) / 2),
                             ey = (p[1] - (y0 + y1) / 2) / ((y1 - y0) / 2);
                const bool inside = ex * ex + ey * ey <= 1.0;
                const std::size_t i = y * w + x;
                ASSERT_EQ(raw->GetBufferPointer()[i], inside ? original->GetBufferPointer()[i] : 0)
                    << c.name << " at " << x << "," << y;
                zeroed += !inside;
            }
        // Undistorted, the ellipse covers about 3052 µm². At 1.2 µm² per pixel that is some 2544
        // of the 4800 pixels, so about 2256 are cleared, between the bounds of 960 and 2400. The
        // bounds rule out a mask that clears nearly nothing or nearly everything.
        EXPECT_GT(zeroed, w * h / 5) << c.name;
        EXPECT_LT(zeroed, w * h / 2) << c.name;
        std::vector<qv::RawPixelType> result(raw->GetBufferPointer(), raw->GetBufferPointer() + w * h);
        if (c.distorted)
            EXPECT_NE(result, plain) << "the distortion changes the mask";
        else
            plain = result;
    }
}

TEST_F(StandardWorker, RefitAngleRange)
{
    struct Case
    {
        const char* name;
        float w, pfy;
        unsigned long rows;
        double sx;
        std::optional<double> limit;
    };
    const double chord = std::sqrt(600.0 * 600.0 / 4 - 400.0 * 400.0 / 4); // micrometres
    // The limit is the angle from the centre to the corner where the circle meets the frame edge,
    // less 0.05 rad. For 400 rows that is atan(200 / 223.6) - 0.05 = 0.680. Columns of 1.5 µm
    // shorten the chord in pixels and give 0.880. The thin band would give atan(25 / 299) - 0.05 =
    // 0.033, which is raised to 0.1.
    const Case cases[] = {
        {"no taller than the field of view", 400.f, 400.f, 400, 1.0, std::nullopt},
        {"cut by top and bottom", 600.f, 400.f, 400, 1.0, std::atan(200.0 / chord) - 0.05},
        {"cut, 1.5 µm columns", 600.f, 400.f, 400, 1.5, std::atan(200.0 / (chord / 1.5)) - 0.05},
        {"thin band: the 0.1 floor", 600.f, 50.f, 50, 1.0, 0.1},
        {"just above the floor", 600.f, 400.f, 155, 1.0, std::atan(77.5 / chord) - 0.05},
    };
    for (const Case& c : cases) {
        // -1 is no possible limit, so it shows that the output is left alone when the function
        // returns false.
        double limit = -1.0;
        EXPECT_EQ(qv::GeoCalibWorkerSTD::refineAngleRange(c.w, c.pfy, c.rows, c.sx, limit), c.limit.has_value())
            << c.name;
        if (c.limit) {
            EXPECT_NEAR(limit, *c.limit, 1e-9) << c.name;
            EXPECT_GE(limit, 0.1) << c.name;
        } else {
            EXPECT_EQ(limit, -1.0) << c.name;
        }
    }
}

TEST_F(StandardWorker, RefitOfTheBundleBoxBeforeMasking)
{
    // A bundle of radius 160 pixels, 1 µm square pixels; given a coarse box around it.
    struct Case
    {
        const char* name;
        unsigned height; // the bundle is cut by the top and bottom below 320 rows
        int refine;
        float x0, x1; // given box columns (rows: the bundle's, widened by 10)
        bool empty;   // an all-zero frame: the finder fails
        bool refined;
    };
    // The bundle spans columns 39.5 to 359.5, and the coarse box leaves about 10 on either side.
    // The box from -10 to 410 is 420 columns wide against a field of view of 400, and then no
    // refit is tried.
    const Case cases[] = {
        {"refitted", 400, 1, 30.f, 370.f, false, true},
        {"refitted, bundle taller than the field of view", 240, 1, 30.f, 370.f, false, true},
        {"refit off", 400, 0, 30.f, 370.f, false, false},
        {"box 5 % wider than the field of view", 400, 1, -10.f, 410.f, false, false},
        {"finder fails", 400, 1, 30.f, 370.f, true, false},
    };
    for (const Case& c : cases) {
        // The refitted cases write refine_centering.png and run before the cases that expect no
        // picture, so the folders are set up per case.
        qv::test::WritableFolders folders;
        qv::GeoCalibWorkerSTD* worker = initialize();
        standard()._value_refine_masking = c.refine;
        qv::test::BundleFrameSpec spec;
        spec.width = 400;
        spec.height = c.height;
        spec.cx = 199.5;
        // With 400 rows the centre is 199.5 and the box covers rows 29.5 to 369.5. With 240 rows
        // it is 119.5, and the box runs from -50.5 to 289.5, beyond the frame at both ends.
        spec.cy = (c.height - 1) / 2.0;
        spec.ax = spec.ay = 160;
        if (c.empty)
            spec.peak = spec.background = spec.noise = 0;
        const auto raw = qv::test::makeBundleFrame<qv::RawPixelType>(spec);
        frontEnd()->setRawImage(raw);
        frontEnd()->setProximalFov(400.f, float(c.height));
        const qv::BundleBoxType::Pointer given =
            qv::test::bundleBox(c.x0, float(spec.cy - 170), c.x1, float(spec.cy + 170));
        frontEnd()->_bbox = given;
        frontEnd()->_bboxIsValid = true;
        worker->_calib = qv::CalibGeoType::New();
        qv::test::ScopedLogLevel debug("calibration.stdcalib", qv::LogLevel::getDebug());
        qv::LogCapture capture;
        worker->masking();

        std::vector<qv::LogRecord> refits;
        for (const qv::LogRecord& r : capture.withCode(QString()))
            if (r.message.startsWith(QStringLiteral("Refine bbox: [")))
                refits.push_back(r);
        const bool picture = QFileInfo::exists(folders.write() + QStringLiteral("/refine_centering.png"));
        const qv::BundleBoxType* box = frontEnd()->_bbox;
        EXPECT_TRUE(frontEnd()->_bboxIsValid) << c.name;
        ASSERT_NE(worker->_calib->getBundleBoundingBox(), nullptr) << c.name;
        // The record has to carry the box that is finally in force, so the refit must be complete
        // before the box is stored in the record.
        EXPECT_EQ(worker->_calib->getBundleBoundingBox()->GetMinimum(), box->GetMinimum()) << c.name;
        EXPECT_EQ(worker->_calib->getBundleBoundingBox()->GetMaximum(), box->GetMaximum()) << c.name;
        if (c.refined) {
            ASSERT_EQ(refits.size(), 1u) << c.name;
            // A refit puts a new box object into the front end and leaves the given one as it was,
            // so comparing pointers tells whether it took place.
            EXPECT_NE(box, given.GetPointer()) << c.name;
            EXPECT_NEAR(box->GetMinimum()[0], 199.5 - 160, 4.0) << c.name;
            EXPECT_NEAR(box->GetMaximum()[0], 199.5 + 160, 4.0) << c.name;
            EXPECT_EQ(refits[0].message, QStringLiteral("Refine bbox: [%1,%2], [%3,%4]")
                                             .arg(double(box->GetMinimum()[0]))
                                             .arg(double(box->GetMinimum()[1]))
                                             .arg(double(box->GetMaximum()[0]))
                                             .arg(double(box->GetMaximum()[1])))
                << c.name;
            EXPECT_TRUE(picture) << c.name;
            // Masked to the refitted ellipse: the column between the two left edges is gone.
            const qv::RawImage2DType::IndexType between = {{long(c.x0 + 4), long(spec.cy)}};
            // The column is 34: inside the given ellipse, which starts at 30, but outside a
            // refitted one, whose left edge may lie no lower than 35.5 within the tolerance.
            EXPECT_EQ(raw->GetPixel(between), 0) << c.name;
        } else {
            EXPECT_TRUE(refits.empty()) << c.name;
            EXPECT_EQ(box, given.GetPointer()) << c.name;
            // Nothing is asserted about the picture when the finder fails, because in that case it
            // did start.
            if (!c.empty) {
                EXPECT_FALSE(picture) << c.name << ": the finder ran";
            }
        }
        const auto caught = capture.withCode(QStringLiteral("EXCEPTION_CAUGHT"));
        // A failing finder does not end the masking. The exception is caught and logged once as an
        // error, and the given box stays valid and is used.
        if (c.empty) {
            ASSERT_EQ(caught.size(), 1u) << c.name;
            EXPECT_TRUE(caught[0].message.startsWith(QStringLiteral("Exception caught. "))) << c.name;
            EXPECT_EQ(caught[0].origin, qv::SOFTWARE) << c.name;
            EXPECT_EQ(caught[0].level, qv::LogLevel::getError()) << c.name;
            EXPECT_EQ(caught[0].logger, QStringLiteral("calibration.stdcalib")) << c.name;
        } else {
            EXPECT_TRUE(caught.empty()) << c.name;
        }
        if (!c.refined) {
            // Masked to the given ellipse: its left edge column is kept at mid-height.
            const qv::RawImage2DType::IndexType inside = {{long(std::max(c.x0, 0.f) + 1), long(spec.cy)}};
            // An all-zero frame has no pixel that could show whether it was kept, so it is left
            // out here.
            if (!c.empty) {
                EXPECT_NE(raw->GetPixel(inside), 0) << c.name;
            }
        }
    }
}

TEST_F(StandardWorker, FewerThanTwoFibresFail)
{
    struct Case
    {
        const char* name;
        std::size_t fibres;
        unsigned int points;
    };
    // One fibre still yields a mesh with one point, yet it is refused like the empty frame: a
    // calibration needs at least two.
    for (const Case& c : {Case {"one fibre", 1, 1}, Case {"an empty frame", 0, 0}}) {
        qv::test::FibreBundleSpec spec;
        spec.width = spec.height = 40;
        spec.fibreCount = c.fibres;
        const auto image = qv::test::makeFibreBundle(spec).image;
        qv::GeoCalibWorkerSTD* worker = initialize();
        setImage(image);
        // A known picture and rate are planted so that the checks below can tell whether a failed
        // run replaced them.
        const auto picture = qv::RGBImageType::New();
        frontEnd()->_confImage = picture;
        frontEnd()->_confRate = 0.25f;
        qv::test::expectThrown<qv::ProcessingException>(
            [] { frontEnd()->calibrate(); },
            {QStringLiteral("CALIB_STD_NOFIBERS"), "No fibers detected, only one region associated to the background)",
             qv::IMPROCESS, "calibration.stdcalib"});
        // The record is filled step by step before the fibre count is judged, so image, labels and
        // mesh remain in it after the exception. The availability flag is what marks it as
        // unusable.
        EXPECT_FALSE(worker->_calibAvailable) << c.name;
        ASSERT_NE(worker->_calib, nullptr) << c.name;
        EXPECT_EQ(worker->_calib->_fiber.GetPointer(), image.GetPointer()) << c.name;
        EXPECT_NE(worker->_calib->_label, nullptr) << c.name;
        ASSERT_NE(worker->_calib->_meshRaw, nullptr) << c.name;
        EXPECT_EQ(worker->_calib->_meshRaw->GetNumberOfPoints(), c.points) << c.name;
        EXPECT_EQ(frontEnd()->_confImage.GetPointer(), picture.GetPointer()) << c.name;
        EXPECT_EQ(frontEnd()->_confRate, 0.25f) << c.name;
    }
}

TEST_F(StandardWorker, ConfidenceOffClearsTheResults)
{
    qv::test::FibreBundleSpec spec;
    spec.width = spec.height = 160;
    spec.fibreCount = 1200;
    const auto image = qv::test::makeFibreBundle(spec).image;
    initialize();
    setImage(image);
    standard()._value_measure_confidence = 1;
    qv::LogCapture capture;
    frontEnd()->calibrate();
    ASSERT_NE(frontEnd()->getFiberConfidenceImage(), nullptr);
    EXPECT_EQ(frontEnd()->getFiberConfidenceImage()->GetLargestPossibleRegion().GetSize(),
              image->GetLargestPossibleRegion().GetSize());
    const float rate = frontEnd()->getFiberConfidenceRate();
    EXPECT_GT(rate, 0.5f);
    EXPECT_LE(rate, 1.f);
    const auto logged = capture.withCode(QStringLiteral("CALIB_STD_CONFIDENCERATE"));
    ASSERT_EQ(logged.size(), 1u);
    // The rate is kept as a fraction from 0 to 1 and logged in percent, so 0.9 appears as 90 %.
    EXPECT_EQ(logged[0].message, QStringLiteral("confidenceRate=[%1 %]").arg(100.0 * rate));

    // The setting is changed without another initialize(), so calibrate() has to take its current
    // value. The second run must also remove the image and rate left by the first.
    standard()._value_measure_confidence = 0;
    frontEnd()->calibrate();
    EXPECT_EQ(frontEnd()->getFiberConfidenceImage(), nullptr);
    EXPECT_EQ(frontEnd()->getFiberConfidenceRate(), 0.f);
}

TEST_F(StandardWorker, GetCalibDataCalibratesOnlyWhenNothingIsAvailable)
{
    qv::test::FibreBundleSpec spec;
    spec.width = spec.height = 64;
    spec.fibreCount = 150;
    initialize();
    setImage(qv::test::makeFibreBundle(spec).image);
    qv::LogCapture capture;
    // The smart pointer keeps the first record alive after the front end has moved on to the
    // second. Without it the new record might reuse the same address, and the last check would
    // read freed memory.
    qv::CalibGeoType::Pointer first = frontEnd()->getCalibData();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(frontEnd()->getCalibData(), first.GetPointer());
    EXPECT_EQ(countRecords(capture, "CALIB_STD_NBFIBERS"), 1u);

    // An explicit calibrate() runs again even though a result is available, whereas getCalibData()
    // hands out the stored one.
    frontEnd()->calibrate();
    EXPECT_EQ(countRecords(capture, "CALIB_STD_NBFIBERS"), 2u);
    qv::CalibGeoType* second = frontEnd()->getCalibData();
    EXPECT_NE(second, first.GetPointer());
    EXPECT_EQ(countRecords(capture, "CALIB_STD_NBFIBERS"), 2u);
    // The record handed out first stays whole.
    EXPECT_EQ(first->_meshRaw->GetNumberOfPoints(), second->_meshRaw->GetNumberOfPoints());
}

} // namespace
