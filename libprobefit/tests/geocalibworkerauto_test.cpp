/*
 * Tests the automatic calibration worker, which carries the fibres of a base calibration over to a
 * new frame of the same bundle. The static helpers are checked against tables of worked values.
 * The steps masking() and transformBaseCal() are called directly on a worker whose transforms, box
 * and record the test fills in by hand. Whole runs go through the front end's calibrate() on
 * synthetic bundles, whose true fibre positions are known. The front end and the configuration are
 * shared by the whole process, so the tests write their settings after initialize() and leave it
 * to the fixture to restore them.
 */
#include "bundleframes.h"
#include "geocalibfixtures.h"

#include <libbasics/processingexception.h>
#include <libitkextras/itkTpsTransform.h>
#include <libprobefit/geocalibworkerauto.h>

#include <expectthrown.h>

#include <gtest/gtest.h>

#include <itkIdentityTransform.h>

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

// Named so that its helpers stay apart from those of the other calibration tests built in the
// same unit.
namespace autocalibration {
namespace {

using qv::test::frontEnd;
using Worker = qv::GeoCalibWorkerAUTO;

// The synthetic bundles put 4 pixels between neighbouring fibres, which stand 3.3 µm apart.
const double kMicronsPerPixel = 3.3 / 4.0;

// Returns a reference into the shared configuration, so an assignment through it stays in force
// until the fixture's destructor puts the saved configuration back.
qv::AutocalConfiguration& autocal() { return qv::calibrationConfig().autocal; }

// Declared ahead because AutoWorker names it in the signature of calibrateWithCheck(), while its
// definition follows further down.
struct Scene;

// Adds to the common fixture what the automatic worker needs: identity distortions, a writable
// folder and its logger at info level.
class AutoWorker : public qv::test::GeoCalibFixture
{
protected:
    // The base class constructor has already saved the manager's parameters, so the identity lasts
    // for one test. Without distortion, the positions found can be compared directly with the
    // synthetic ones.
    AutoWorker() { qv::SimpleSingleton<qv::DistoMgr>::instance()->setIdentityDistortions(); }

    // Returns null if the front end holds a worker of another type. The front end keeps ownership,
    // so the pointer must not be used after resetFrontEnd(), which drops the worker.
    Worker* initialize()
    {
        frontEnd()->selectGeoCalibMode(qv::GC_AUTO);
        frontEnd()->initialize();
        return dynamic_cast<Worker*>(frontEnd()->_geoCalibWorker.get());
    }

    // A frame of zeros with the same spacing on both axes. It supplies a geometry where pixel
    // values do not matter, and it also serves as an empty mask.
    static qv::RawImage2DType::Pointer blankImage(unsigned long w, unsigned long h, double spacing)
    {
        qv::RawImage2DType::Pointer image = qv::RawImage2DType::New();
        image->SetRegions(qv::RawImage2DType::RegionType(itk::Size<2> {{w, h}}));
        image->Allocate();
        image->FillBuffer(0);
        qv::RawImage2DType::SpacingType s;
        s.Fill(spacing);
        image->SetSpacing(s);
        return image;
    }

    // Point i gets label i + 1, because 0 in a label image stands for a pixel that belongs to no
    // fibre.
    static qv::FiberMeshType::Pointer meshOf(const std::vector<std::pair<double, double>>& centres)
    {
        qv::FiberMeshType::Pointer mesh = qv::FiberMeshType::New();
        for (std::size_t i = 0; i < centres.size(); ++i) {
            qv::FiberMeshType::PointType p;
            p[0] = centres[i].first;
            p[1] = centres[i].second;
            mesh->SetPoint(i, p);
            mesh->SetPointData(i, static_cast<qv::LabelPixelType>(i + 1));
        }
        return mesh;
    }

    // Identity registration: base and new images share one geometry.
    static void identityRegistration(Worker* worker)
    {
        // These two transforms take base positions to the new frame. A step called directly needs
        // them set beforehand, since no registration has run.
        worker->_affinei = Worker::RigidTransformDoubleType::New();
        worker->_polyi = itk::IdentityTransform<double, 2>::New().GetPointer();
    }

    // Returns the matching messages in the order of the capture. The logger is compared too,
    // because the registration check runs a standard calibration that logs under another name. The
    // capture must exist before the call under test.
    static QStringList messagesStartingWith(const qv::LogCapture& capture, const QString& prefix)
    {
        QStringList found;
        for (const qv::LogRecord& r : capture.withCode(QString()))
            if (r.logger == QLatin1String("calibration.autocalib") && r.message.startsWith(prefix))
                found << r.message;
        return found;
    }

    // The defaults describe a failed run: if no fibre is kept, the mean stays at 1e9 and within at
    // 0, and both miss the bounds the tests set.
    struct TruthError
    {
        std::size_t kept = 0, within = 0; // fibres kept; of them, within 1 px of the truth
        double mean = 1e9;                // mean distance in pixels
    };

    // Each new fibre against the true position of the base fibre it comes from.
    static TruthError errorAgainstTruth(const qv::CalibGeoType& calib,
                                        const std::vector<qv::test::SyntheticFibre>& truth)
    {
        const auto centres = qv::test::centresOf(calib._meshRaw);
        EXPECT_EQ(centres.size(), calib._fiberRemapping.size());
        TruthError e;
        // The size check above does not stop the function, so the smaller size keeps the loop
        // inside both lists when they differ.
        e.kept = std::min(centres.size(), calib._fiberRemapping.size());
        double sum = 0;
        for (std::size_t k = 0; k < e.kept; ++k) {
            // The remapping holds, for each new fibre, its index among the base fibres, and the
            // truth is in base order. With a remapping of {0, 2}, new fibre 1 is measured against
            // truth[2].
            const qv::test::SyntheticFibre& t = truth[calib._fiberRemapping[k]];
            const double d = std::hypot(centres[k].first - t.x, centres[k].second - t.y);
            e.within += d <= 1.0 ? 1 : 0;
            sum += d;
        }
        if (e.kept > 0)
            e.mean = sum / double(e.kept);
        return e;
    }

    // Two separate measures of one run: the distance to the synthetic truth, and the figure the
    // worker's own check reports. The default of 1e9 makes a run that stopped early miss its
    // bound.
    struct CheckedRun
    {
        TruthError truth;
        double checked = 1e9; // the registration check's mean distance, in pixels
    };

    // Returns nothing and fills run instead, because the ASSERT macros it uses need a void
    // function. A failed ASSERT leaves only this function, so callers must look at
    // HasFatalFailure() before they use run.
    void calibrateWithCheck(const Scene& scene, const qv::CalibGeoType::Pointer& base, double micronsPerPixel,
                            const char* name, CheckedRun& run);
    // masking() writes mask.zrv here and the registration check writes its own files. With masking
    // or the check on, calibrate() refuses to start without such a folder.
    qv::test::WritableFolders _folders;
    // The tests read boxes, correlations and errors from this logger's messages, so info level
    // must stay on for the whole test.
    qv::test::ScopedLogLevel _autoInfo {"calibration.autocalib", qv::LogLevel::getInfo()};
};

// Each thread gets a whole number of steps, the total divided by the thread count and rounded up.
// Neighbouring ranges share their border angle, and zero threads give an empty list.
TEST_F(AutoWorker, AngleRangesSplitAcrossThreads)
{
    struct Case
    {
        float min, max, step;
        unsigned int n;
        std::vector<std::pair<float, float>> ranges;
    };
    // In the first case 6 / 0.5 = 12 steps over 4 threads give 3 steps, or 1.5°, each. In the
    // second, 6 / 0.4 = 15 steps give 3.75, rounded up to 4 steps or 1.6°, so the last range would
    // run from 1.8 to 3.4.
    const Case cases[] = {
        {-3.f, 3.f, 0.5f, 4, {{-3.f, -1.5f}, {-1.5f, 0.f}, {0.f, 1.5f}, {1.5f, 3.f}}},
        // The last range ends past max and is clipped.
        {-3.f, 3.f, 0.4f, 4, {{-3.f, -1.4f}, {-1.4f, 0.2f}, {0.2f, 1.8f}, {1.8f, 3.f}}},
        {-5.f, 5.f, 0.5f, 1, {{-5.f, 5.f}}},
        // More threads than angles: the later ranges hold max only.
        {0.f, 1.f, 1.f, 3, {{0.f, 1.f}, {1.f, 1.f}, {1.f, 1.f}}},
        {2.f, 2.f, 0.5f, 2, {{2.f, 2.f}, {2.f, 2.f}}},
        {-3.f, 3.f, 0.5f, 0, {}},
    };
    for (const Case& c : cases) {
        const auto ranges = Worker::splitAngleRange(c.min, c.max, c.step, c.n);
        // Must stop the test on a mismatch, since the loop below indexes the expected ranges by
        // the number returned.
        ASSERT_EQ(ranges.size(), c.ranges.size()) << c.min << ".." << c.max << " by " << c.step;
        for (std::size_t k = 0; k < ranges.size(); ++k) {
            // A step such as 0.4 has no exact float value, so range ends computed from it are
            // compared with a small tolerance.
            EXPECT_NEAR(ranges[k].first, c.ranges[k].first, 1e-5) << c.step << " range " << k;
            EXPECT_NEAR(ranges[k].last, c.ranges[k].second, 1e-5) << c.step << " range " << k;
        }
    }
}

TEST_F(AutoWorker, InvalidAnglesAreRefusedAtOnce)
{
    struct Case
    {
        float min, max, step;
    };
    // A step of zero, a negative step, a NaN step, and a minimum above the maximum.
    const Case cases[] = {
        {-3.f, 3.f, 0.f},
        {-3.f, 3.f, -0.5f},
        {-3.f, 3.f, std::numeric_limits<float>::quiet_NaN()},
        {3.f, -3.f, 0.5f},
    };
    const qv::test::Thrown refused {QStringLiteral("AUTOCALIBANGLES"), qv::test::MessageMatch::any(), qv::CONFIG,
                                    "calibration.autocalib"};
    // No image, box or base calibration is given. A run with valid angles would fail with
    // AUTOCALIB_NOINPUT instead, so the code expected below shows that the angles are tested
    // first.
    Worker* worker = initialize();
    for (const Case& c : cases) {
        qv::test::expectThrown<qv::ProcessingException>([&] { Worker::splitAngleRange(c.min, c.max, c.step, 4); },
                                                        refused);
        // Through the front end: before any input is looked at.
        autocal().exsearch._value_min_angle = c.min;
        autocal().exsearch._value_max_angle = c.max;
        autocal().exsearch._value_angle_step = c.step;
        qv::test::expectThrown<qv::ProcessingException>([] { frontEnd()->calibrate(); }, refused);
        EXPECT_FALSE(worker->_calibAvailable);
        EXPECT_EQ(worker->_calib, nullptr);
    }
}

// A square of side w turned by an angle a fits in an upright square of side w (sin a + cos a). The
// worker adds 5% to that and rounds up to an even side, taking for a the larger magnitude of the
// two limits.
TEST_F(AutoWorker, FixedWindowHoldsTheRotatedWindow)
{
    struct Case
    {
        int win;
        float min, max;
        int side;
    };
    const Case cases[] = {
        {100, -10.f, 10.f, 122}, // 100 (sin 10° + cos 10°) 1.05 = 121.6
        {100, 0.f, 0.f, 106},    // 105: odd, up to the next even side
        {100, -2.f, 10.f, 122},  // the larger angle counts
        {200, -5.f, 5.f, 228},   // 227.5
    };
    for (const Case& c : cases)
        EXPECT_EQ(Worker::fixedWindowSize(c.win, c.min, c.max), c.side) << c.win << " ±" << c.max;
}

// The rate is the share of the rectangular field that the centred bundle disc leaves uncovered. A
// disc wider than both sides counts as covering the whole field.
TEST_F(AutoWorker, ExpectedBlackBlockRate)
{
    struct Case
    {
        float diameter, pfx, pfy;
        double rate;
    };
    const Case cases[] = {
        {400.f, 500.f, 500.f, 0.49734}, // (250000 − π 200²) / 250000
        {600.f, 500.f, 500.f, 0.0},     // a disc larger than the field
        // Cut by the top and bottom: R = 260, h = 250, φ = 2 acos(250 / 260) = 0.556494,
        // caps of R²(φ − sin φ) = 1911.83 each, disc 212371.66.
        {520.f, 600.f, 500.f, 0.304840},
    };
    // For the third case the disc loses two caps, 212371.66 − 2 x 1911.83 = 208548.00, and (300000
    // − 208548) / 300000 = 0.30484. The tolerance allows for the rounding of the tabulated rates.
    for (const Case& c : cases)
        EXPECT_NEAR(Worker::expectedBlackBlockRate(c.diameter, c.pfx, c.pfy), c.rate, 2e-5) << c.diameter;
}

// The grid must reach beyond the image on every side, so that a block centred near the border
// still finds control points around it.
TEST_F(AutoWorker, SplineGridCoversTheMovingImageWithARing)
{
    struct Case
    {
        unsigned long w, h;
        int block, step;
        long k, ring;
        unsigned long nx, ny;
    };
    // The figures follow k = ceil(block / step) + 1, ring = 2k + 2, and floor(side / step) + 1 +
    // ring nodes per axis. For 1024 pixels, block 64 and step 24: k = 3 + 1 = 4, ring = 10, and 42
    // + 1 + 10 = 53 nodes.
    const Case cases[] = {
        {1024, 768, 64, 16, 5, 12, 77, 61},
        {1024, 768, 64, 24, 4, 10, 53, 43},
        {100, 50, 10, 16, 2, 6, 13, 10},
    };
    itk::Vector<double, 2> spacing;
    // Different spacings on the two axes make a mix-up of x and y show in the checks of spacing
    // and origin.
    spacing[0] = 0.5;
    spacing[1] = 0.25;
    for (const Case& c : cases) {
        const Worker::SplineGrid g = Worker::splineGrid(itk::Size<2> {{c.w, c.h}}, spacing, c.block, c.step);
        EXPECT_EQ(g.k, c.k) << c.block << "/" << c.step;
        EXPECT_EQ(g.ring, c.ring) << c.block << "/" << c.step;
        EXPECT_EQ(g.size[0], c.nx) << c.block << "/" << c.step;
        EXPECT_EQ(g.size[1], c.ny) << c.block << "/" << c.step;
        for (unsigned int d = 0; d < 2; ++d) {
            EXPECT_DOUBLE_EQ(g.spacing[d], c.step * spacing[d]);
            // The grid starts k steps before the image's first pixel. In the first case that is −5
            // x 16 x 0.5 = −40 on x and −20 on y.
            EXPECT_DOUBLE_EQ(g.origin[d], -double(c.k * c.step) * spacing[d]);
        }
    }
}

// A translation has a known inverse, so both fitted splines can be checked pointwise without
// inverting anything numerically. With the shift (2, −1.5), the point (7.3, 11.1) must go to (9.3,
// 9.6) through poly and to (5.3, 12.6) through polyi.
TEST_F(AutoWorker, SplinesReproduceTheThinPlateSplineAndItsInverse)
{
    // Landmarks moved by a constant shift: the spline and both B-splines are translations.
    struct Case
    {
        double dx, dy;
    };
    const Case cases[] = {{0.0, 0.0}, {2.0, -1.5}};
    itk::Vector<double, 2> spacing;
    spacing.Fill(0.5);
    // The image spans 96 x 0.5 = 48 by 64 x 0.5 = 32 units. The points tested below, up to (47,
    // 31.5), therefore lie on it, where the fit has to hold.
    const Worker::SplineGrid grid = Worker::splineGrid(itk::Size<2> {{96, 64}}, spacing, 16, 8);
    for (const Case& c : cases) {
        using Tps = Worker::TpsTransformType;
        Tps::PointSetType::Pointer source = Tps::PointSetType::New(), target = Tps::PointSetType::New();
        // The five landmarks do not lie on one line, which a thin-plate spline in the plane needs
        // to fix its affine part.
        const double xs[] = {0, 40, 10, 30, 20}, ys[] = {0, 5, 30, 25, 12};
        for (unsigned int i = 0; i < 5; ++i) {
            Tps::PointType p;
            p[0] = xs[i];
            p[1] = ys[i];
            source->InsertElement(i, p);
            // The same point is reused: it is already stored as the source landmark, and is now
            // shifted to become the target.
            p[0] += c.dx;
            p[1] += c.dy;
            target->InsertElement(i, p);
        }
        Tps::Pointer tps = Tps::New();
        tps->SetSourceLandmarks(source);
        tps->SetTargetLandmarks(target);
        // The spline is solved from both landmark sets, so this comes after they are assigned and
        // before fitSplines() evaluates it.
        tps->ComputeTransform();

        Worker::DeformationType::Pointer poly;
        Worker::DeformationDoubleType::Pointer polyi;
        Worker::fitSplines(tps, grid, poly, polyi);
        ASSERT_NE(poly, nullptr);
        ASSERT_NE(polyi, nullptr);
        for (double x : {0.0, 7.3, 23.5, 47.0})
            for (double y : {0.0, 11.1, 31.5}) {
                // poly works in single precision and polyi in double, hence the two point types.
                Worker::DeformationType::InputPointType p;
                p[0] = float(x);
                p[1] = float(y);
                const auto q = poly->TransformPoint(p);
                EXPECT_NEAR(q[0], x + c.dx, 1e-3) << x << "," << y;
                EXPECT_NEAR(q[1], y + c.dy, 1e-3) << x << "," << y;
                Worker::DeformationDoubleType::InputPointType r;
                r[0] = x;
                r[1] = y;
                const auto back = polyi->TransformPoint(r);
                EXPECT_NEAR(back[0], x - c.dx, 1e-3) << x << "," << y;
                EXPECT_NEAR(back[1], y - c.dy, 1e-3) << x << "," << y;
            }
    }
}

// The modes choose which boxes are intersected: the one given by the caller, the one refitted to
// the image, and the base calibration's box moved by the registration. Mode 0 does no masking and
// leaves the caller's box object in place.
TEST_F(AutoWorker, MaskingModesChooseTheBox)
{
    // A bundle of radius 160 pixels in a 400 x 400 frame of 1 µm pixels. The given box is
    // offset from it; the base box, moved by the registration (+10, −15), is offset too.
    qv::test::BundleFrameSpec spec;
    spec.width = spec.height = 400;
    spec.cx = spec.cy = 199.5;
    spec.ax = spec.ay = 160;
    const auto raw = qv::test::makeBundleFrame<qv::RawPixelType>(spec);
    // The boxes differ on every edge, so each combination gives its own result. In mode 3 the
    // given and mapped boxes meet in 45, 30, 350, 345.
    const float given[4] = {45.f, 30.f, 365.f, 350.f};
    const float mapped[4] = {30.f, 25.f, 350.f, 345.f};

    // When refined is set, the refitted box takes the place of the given one, so the checks below
    // read withGiven only for the modes that do not refine.
    struct Case
    {
        int mode;
        bool masked;
        bool refined;
        bool withMapped;
        bool withGiven;
    };
    const Case cases[] = {
        {0, false, false, false, false}, {1, true, false, true, false}, {2, true, false, false, true},
        {3, true, false, true, true},    {4, true, false, false, true}, {5, true, false, true, false},
        {6, true, true, false, true},    {7, true, true, true, true},
    };
    for (const Case& c : cases) {
        Worker* worker = initialize();
        autocal()._value_masking_mode = c.mode;
        frontEnd()->setRawImage(raw);
        // 400 µm over 400 pixels make 1 µm per pixel, the same as the base image. The
        // registration's shift therefore has the same figures in pixels as in micrometres.
        frontEnd()->setProximalFov(400.f, 400.f);
        const qv::BundleBoxType::Pointer givenBox = qv::test::bundleBox(given[0], given[1], given[2], given[3]);
        frontEnd()->_bbox = givenBox;
        frontEnd()->_bboxIsValid = true;
        qv::CalibGeoType::Pointer base = qv::CalibGeoType::New();
        base->setRawFiberImage(blankImage(400, 400, 1.0));
        // Moved by (10, −15), this box becomes the mapped one: 20 + 10 = 30, 40 − 15 = 25, 340 +
        // 10 = 350 and 360 − 15 = 345.
        base->setBundleBoundingBox(qv::test::bundleBox(20.f, 40.f, 340.f, 360.f));
        worker->setBaseCalibration(base);
        identityRegistration(worker);
        Worker::RigidTransformDoubleType::OutputVectorType shift;
        shift[0] = 10.0;
        shift[1] = -15.0;
        worker->_affinei->SetTranslation(shift);
        // masking() stores the final box in this record, which a direct call has to find already
        // created.
        worker->_calib = qv::CalibGeoType::New();
        // A mask file left by the previous mode would make the file checks below meaningless.
        QFile::remove(_folders.write() + QStringLiteral("/mask.zrv"));

        qv::LogCapture capture;
        worker->masking();

        const QString name = QStringLiteral("mode %1").arg(c.mode);
        // Read after masking(), because the front end may hold another box object by then.
        const qv::BundleBoxType* box = frontEnd()->_bbox;
        EXPECT_TRUE(frontEnd()->_bboxIsValid);
        if (!c.masked) {
            EXPECT_EQ(worker->_mask, nullptr);
            EXPECT_EQ(box, givenBox.GetPointer());
            EXPECT_EQ(worker->_calib->getBundleBoundingBox(), nullptr);
            EXPECT_FALSE(QFileInfo::exists(_folders.write() + QStringLiteral("/mask.zrv")));
            continue;
        }
        // Starts as a box without practical limits, so that the first intersection takes over all
        // four edges of its argument.
        float want[4] = {-1e9f, -1e9f, 1e9f, 1e9f};
        auto intersect = [&](const float* b) {
            want[0] = std::max(want[0], b[0]);
            want[1] = std::max(want[1], b[1]);
            want[2] = std::min(want[2], b[2]);
            want[3] = std::min(want[3], b[3]);
        };
        const QStringList refits = messagesStartingWith(capture, QStringLiteral("Refined bbox: "));
        if (c.refined) {
            ASSERT_EQ(refits.size(), 1) << name.toStdString();
            // The message holds the edges in the order minimum x, minimum y, maximum x, maximum y.
            // The finder's result is taken from there, because its exact value cannot be
            // predicted.
            const auto numbers = QRegularExpression(QStringLiteral("-?[0-9.]+")).globalMatch(refits[0]);
            float refined[4];
            // next() advances the iterator, so a copy that is not const is needed.
            auto it = numbers;
            for (float& v : refined)
                v = it.next().captured(0).toFloat();
            // The finder's box lies on the bundle, not on the given box.
            EXPECT_NEAR(refined[0], 199.5 - 160, 4.0) << name.toStdString();
            // The given box has these two edges at 45 and 350, which is 5.5 and 9.5 pixels from
            // the bundle's 39.5 and 359.5. With a tolerance of 4, an unchanged given box would
            // fail.
            EXPECT_NEAR(refined[3], 199.5 + 160, 4.0) << name.toStdString();
            intersect(refined);
        } else {
            EXPECT_TRUE(refits.empty()) << name.toStdString();
            if (c.withGiven)
                intersect(given);
        }
        if (c.withMapped) {
            intersect(mapped);
            EXPECT_EQ(messagesStartingWith(capture, QStringLiteral("Map bbox: [30,25], [350,345]")).size(), 1)
                << name.toStdString();
        }
        EXPECT_NEAR(box->GetMinimum()[0], want[0], 1e-3) << name.toStdString();
        EXPECT_NEAR(box->GetMinimum()[1], want[1], 1e-3) << name.toStdString();
        EXPECT_NEAR(box->GetMaximum()[0], want[2], 1e-3) << name.toStdString();
        EXPECT_NEAR(box->GetMaximum()[1], want[3], 1e-3) << name.toStdString();
        ASSERT_NE(worker->_calib->getBundleBoundingBox(), nullptr);
        EXPECT_EQ(worker->_calib->getBundleBoundingBox()->GetMinimum(), box->GetMinimum());
        EXPECT_EQ(worker->_calib->getBundleBoundingBox()->GetMaximum(), box->GetMaximum());

        // The mask is the ellipse inscribed in the final box.
        ASSERT_NE(worker->_mask, nullptr) << name.toStdString();
        // In mode 3 the centre is (197, 187). Pixel (47, 32) lies in the box but outside its
        // ellipse, (43, 187) lies left of the box, and (47, 187) lies just inside the ellipse on
        // the middle row.
        const long cx = long((want[0] + want[2]) / 2), cy = long((want[1] + want[3]) / 2);
        EXPECT_EQ(worker->_mask->GetPixel({{cx, cy}}), 1) << name.toStdString();
        EXPECT_EQ(worker->_mask->GetPixel({{long(want[0]) + 2, long(want[1]) + 2}}), 0) << name.toStdString();
        EXPECT_EQ(worker->_mask->GetPixel({{long(want[0]) - 2, cy}}), 0) << name.toStdString();
        EXPECT_EQ(worker->_mask->GetPixel({{long(want[0]) + 2, cy}}), 1) << name.toStdString();
        EXPECT_TRUE(QFileInfo::exists(_folders.write() + QStringLiteral("/mask.zrv"))) << name.toStdString();
    }
}

// A base fibre survives if its moved position is inside both the image border and the bundle
// ellipse, and if its nearest pixel is inside the ellipse too, since the label belongs at that
// pixel. The kept list holds base indices in ascending order.
TEST_F(AutoWorker, BaseFibresKeptInsideTheImageAndTheBundle)
{
    // A 20 x 20 image of 1 µm pixels, bundle ellipse of the whole image: centre 9.5, axes 9.5.
    struct Case
    {
        const char* name;
        std::vector<std::pair<double, double>> base;
        float box[4];
        std::vector<std::uint32_t> kept;
    };
    // In the third case, x = 0.45 gives (9.05 / 9.5)² + (0.5 / 9.5)² = 0.910, but pixel (0, 9)
    // gives 1 + 0.003. A box of zero width has no interior, so the result is an empty mesh and not
    // an error.
    const Case cases[] = {
        {"base fibres 0 and 2 of 3", {{5.0, 9.5}, {9.5, 0.0}, {14.0, 9.5}}, {0, 0, 19, 19}, {0, 2}},
        {"x = 0 and x = W - 1 dropped, 0.5 kept",
         {{9.5, 9.5}, {0.0, 9.5}, {19.0, 9.5}, {0.5, 9.5}, {9.5, 19.0}},
         {0, 0, 19, 19},
         {0, 3}},
        // Inside the ellipse (0.910), its nearest pixel (0, 9) outside (1.003).
        {"nearest pixel outside the ellipse", {{0.45, 9.0}, {1.0, 9.5}}, {0, 0, 19, 19}, {1}},
        {"box of zero width", {{9.5, 9.5}, {5.0, 5.0}}, {9.5, 0, 9.5, 19}, {}},
    };
    for (const Case& c : cases) {
        Worker* worker = initialize();
        frontEnd()->setRawImage(blankImage(20, 20, 1.0));
        frontEnd()->setProximalFov(20.f, 20.f);
        frontEnd()->_bbox = qv::test::bundleBox(c.box[0], c.box[1], c.box[2], c.box[3]);
        frontEnd()->_bboxIsValid = true;
        qv::CalibGeoType::Pointer base = qv::CalibGeoType::New();
        base->setRawFiberImage(blankImage(20, 20, 1.0));
        base->setRawRasterFiberContinuousIndexesMesh(meshOf(c.base));
        worker->setBaseCalibration(base);
        identityRegistration(worker);
        // Without a mask the label image is not cut, so the ellipse of the box alone decides which
        // fibres stay.
        worker->_mask = nullptr;
        worker->_calib = qv::CalibGeoType::New();

        worker->transformBaseCal();

        const qv::CalibGeoType* calib = worker->_calib;
        EXPECT_EQ(calib->_fiberRemapping, c.kept) << c.name;
        const auto centres = qv::test::centresOf(calib->_meshRaw);
        // Stops the test if the counts differ, since the loop reads the kept list by the mesh's
        // index.
        ASSERT_EQ(centres.size(), c.kept.size()) << c.name;
        ASSERT_NE(calib->_label, nullptr) << c.name;
        for (std::size_t k = 0; k < centres.size(); ++k) {
            // An identity registration between equal geometries must bring the positions back
            // unchanged, so nothing beyond rounding is allowed.
            EXPECT_DOUBLE_EQ(centres[k].first, c.base[c.kept[k]].first) << c.name;
            EXPECT_DOUBLE_EQ(centres[k].second, c.base[c.kept[k]].second) << c.name;
            qv::LabelPixelType label = 0;
            calib->_meshRaw->GetPointData(k, &label);
            // Labels are numbered afresh in the new mesh. Base fibre 2 carries label 3 in the
            // base, but label 2 here when fibre 1 is dropped.
            EXPECT_EQ(label, k + 1) << c.name;
            // The nearest pixel, with halves rounded up: a centre at 9.5 is looked up at pixel 10.
            const qv::LabelImage2DType::IndexType at = {
                {long(std::floor(centres[k].first + 0.5)), long(std::floor(centres[k].second + 0.5))}};
            EXPECT_EQ(calib->_label->GetPixel(at), k + 1) << c.name;
        }
    }
}

// The fibres stand at x = 5 and x = 14, so each pixel up to x = 9 is nearer the first and each
// from x = 10 nearer the second. The mask clears exactly the first fibre's share.
TEST_F(AutoWorker, LabelsOutsideTheMaskAreCleared)
{
    Worker* worker = initialize();
    frontEnd()->setRawImage(blankImage(20, 20, 1.0));
    frontEnd()->setProximalFov(20.f, 20.f);
    frontEnd()->_bbox = qv::test::bundleBox(0, 0, 19, 19);
    frontEnd()->_bboxIsValid = true;
    qv::CalibGeoType::Pointer base = qv::CalibGeoType::New();
    base->setRawFiberImage(blankImage(20, 20, 1.0));
    base->setRawRasterFiberContinuousIndexesMesh(meshOf({{5.0, 9.5}, {14.0, 9.5}}));
    worker->setBaseCalibration(base);
    identityRegistration(worker);
    worker->_calib = qv::CalibGeoType::New();
    // Without a mask the mosaic covers every pixel; the mask clears its left half.
    worker->_mask = blankImage(20, 20, 1.0);
    for (long y = 0; y < 20; ++y)
        for (long x = 10; x < 20; ++x)
            worker->_mask->SetPixel({{x, y}}, 1);

    worker->transformBaseCal();

    const qv::LabelImage2DType* labels = worker->_calib->_label;
    EXPECT_EQ(labels->GetPixel({{5, 9}}), 0u);
    // This corner would carry label 1 without the mask, whereas the opposite corner below keeps
    // label 2 although it is far from the fibre.
    EXPECT_EQ(labels->GetPixel({{0, 0}}), 0u);
    EXPECT_EQ(labels->GetPixel({{14, 9}}), 2u);
    EXPECT_EQ(labels->GetPixel({{19, 19}}), 2u);
    EXPECT_EQ(labels->GetSpacing()[0], 1.0);

    // A mask of another size is refused.
    worker->_mask = blankImage(10, 20, 1.0);
    qv::test::expectThrown<qv::ProcessingException>(
        [&] { worker->transformBaseCal(); },
        {QStringLiteral("AUTOCALIB_MASKSIZE"), qv::test::MessageMatch::any(), qv::IMPROCESS, "calibration.autocalib"});
}

TEST_F(AutoWorker, WritableFolderIsRequiredBeforeAnyWork)
{
    Worker* worker = initialize();
    struct Case
    {
        int masking;
        bool check;
    };
    // Each case gives one reason to need the folder: masking alone, then the registration check
    // alone.
    const Case cases[] = {{3, false}, {0, true}};
    for (const Case& c : cases) {
        autocal()._value_masking_mode = c.masking;
        autocal()._value_check_registration = c.check;
        // Lasts until the end of the iteration, so the folder is missing during the call and is
        // back for the next case.
        qv::test::ScopedEnv unset("QVLUMORA_WRITE", QString());
        qv::test::expectThrown<qv::ProcessingException>(
            [] { frontEnd()->calibrate(); }, {QStringLiteral("AUTOCALIB_NOWRITEFOLDER"), qv::test::MessageMatch::any(),
                                              qv::CONFIG, "calibration.autocalib"});
        EXPECT_EQ(worker->_calib, nullptr);
        // With no folder set, a path built from it would begin at the file system root, so a mask
        // written regardless would turn up there.
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/mask.zrv")));
    }
}

// The angles are the shipped ones and a writable folder exists, so the run gets as far as looking
// for its image and base calibration.
TEST_F(AutoWorker, MissingInputsAreRefused)
{
    Worker* worker = initialize();
    autocal()._value_masking_mode = 0;
    qv::test::expectThrown<qv::ProcessingException>(
        [] { frontEnd()->calibrate(); },
        {QStringLiteral("AUTOCALIB_NOINPUT"), qv::test::MessageMatch::any(), qv::IMPROCESS, "calibration.autocalib"});
    EXPECT_FALSE(worker->_calibAvailable);
}

// The synthetic bundle calibrated from its true centres, and a new frame of the same fibres
// rotated by 3° about the frame centre, shifted by (7, −4) pixels and slightly warped.
struct Scene
{
    // Initialised first, because the constructor derives the base bundle, the moved fibres and the
    // new frame from it. The moved fibres are used throughout in the order of base.fibres.
    qv::test::FibreBundleSpec spec;
    qv::test::FibreBundle base;
    std::vector<qv::test::SyntheticFibre> moved;
    qv::RawImage2DType::Pointer image;

    explicit Scene(const qv::test::FibreBundleSpec& bundle = qv::test::FibreBundleSpec()) : spec(bundle)
    {
        base = qv::test::makeFibreBundle(spec);
        qv::test::FibreMotion motion;
        motion.degrees = 3.0;
        motion.dx = 7.0;
        motion.dy = -4.0;
        motion.warp = 0.8;
        moved = qv::test::moveFibres(spec, base.fibres, motion);
        // A fixed seed renders the same frame on each run, and the offset keeps this generator
        // apart from one started with spec.seed itself.
        std::mt19937 rng(spec.seed + 17);
        image = qv::test::renderFibres(spec, moved, rng);
    }

    // The extreme centres, widened by 2 pixels so that the outermost fibres are not on the border.
    // The list must not be empty, or the minimum would end up above the maximum.
    static qv::BundleBoxType::Pointer boxOf(const std::vector<qv::test::SyntheticFibre>& fibres)
    {
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        for (const auto& f : fibres) {
            x0 = std::min(x0, float(f.x)), y0 = std::min(y0, float(f.y));
            x1 = std::max(x1, float(f.x)), y1 = std::max(y1, float(f.y));
        }
        return qv::test::bundleBox(x0 - 2.f, y0 - 2.f, x1 + 2.f, y1 + 2.f);
    }

    // Micrometres per pixel: fibres 3.3 µm apart, as the calibration settings expect.
    double micronsPerPixel() const { return 3.3 / spec.pitch; }

    // Stands in for a measured base calibration by storing the true centres, so errors found later
    // come from the automatic worker and not from its input.
    qv::CalibGeoType::Pointer baseCalibration() const
    {
        qv::CalibGeoType::Pointer calib = qv::CalibGeoType::New();
        qv::RawImage2DType::SpacingType spacing;
        spacing.Fill(micronsPerPixel());
        // The method is const, but the image behind the pointer is not: this changes the spacing
        // of base.image itself, and a spacing set there earlier is lost.
        base.image->SetSpacing(spacing);
        calib->setRawFiberImage(base.image);
        qv::FiberMeshType::Pointer mesh = qv::FiberMeshType::New();
        for (std::size_t i = 0; i < base.fibres.size(); ++i) {
            qv::FiberMeshType::PointType p;
            p[0] = base.fibres[i].x;
            p[1] = base.fibres[i].y;
            mesh->SetPoint(i, p);
            mesh->SetPointData(i, qv::LabelPixelType(i + 1));
        }
        calib->setRawRasterFiberContinuousIndexesMesh(mesh);
        calib->setBundleBoundingBox(boxOf(base.fibres));
        return calib;
    }
};

// From a fresh front end at the shipped settings and the base calibration, the worker
// calibrates the scene's frame with the registration check on; the figures are printed.
void AutoWorker::calibrateWithCheck(const Scene& scene, const qv::CalibGeoType::Pointer& base, double micronsPerPixel,
                                    const char* name, CheckedRun& run)
{
    // The callers loop over scenes, so each run drops the previous worker, box and base
    // calibration. The parameter file and the base are set again after this because the reset
    // clears them.
    qv::test::resetFrontEnd();
    frontEnd()->_paramFile = shippedConfig();
    frontEnd()->selectGeoCalibMode(qv::GC_AUTO);
    frontEnd()->setBaseCalibration(base);
    ASSERT_NE(initialize(), nullptr);
    autocal()._value_check_registration = true;
    const qv::test::FibreBundleSpec& spec = scene.spec;
    // The field is the frame size times the wanted pixel size, from which the worker gets that
    // pixel size back: 640 pixels at 0.825 µm make 528 µm.
    frontEnd()->setProximalFov(float(spec.width * micronsPerPixel), float(spec.height * micronsPerPixel));
    frontEnd()->setRawImage(scene.image);
    frontEnd()->_bbox = Scene::boxOf(scene.moved);
    frontEnd()->_bboxIsValid = true;

    qv::LogCapture capture;
    frontEnd()->calibrate();
    qv::CalibGeoType* calib = frontEnd()->getCalibData();
    ASSERT_NE(calib, nullptr);
    run.truth = errorAgainstTruth(*calib, scene.moved);
    const QStringList means = messagesStartingWith(capture, QStringLiteral("Mean estimated error in um: "));
    ASSERT_EQ(means.size(), 1);
    // The figure is the last word of the message, in micrometres. Dividing by the pixel size gives
    // pixels, so 0.33 µm at 0.825 µm per pixel is 0.4.
    run.checked = means[0].section(QLatin1Char(' '), -1).toDouble() / micronsPerPixel;
    std::printf("%s: %zu fibres, %zu kept, mean %.3f px against the truth, registration check %.3f px\n", name,
                scene.moved.size(), run.truth.kept, run.truth.mean, run.checked);
}

TEST_F(AutoWorker, RecalibratesAMovedBundleThroughTheFrontEnd)
{
    const Scene scene;
    frontEnd()->selectGeoCalibMode(qv::GC_AUTO);
    frontEnd()->setBaseCalibration(scene.baseCalibration());
    Worker* worker = initialize();
    ASSERT_NE(worker, nullptr);
    autocal()._value_check_registration = true;
    frontEnd()->setProximalFov(float(scene.spec.width * kMicronsPerPixel), float(scene.spec.height * kMicronsPerPixel));
    frontEnd()->setRawImage(scene.image);
    frontEnd()->_bbox = Scene::boxOf(scene.moved);
    frontEnd()->_bboxIsValid = true;

    qv::LogCapture capture;
    // The time is printed for information and not tested, since it depends on the machine.
    const auto start = std::chrono::steady_clock::now();
    frontEnd()->calibrate();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    qv::CalibGeoType* calib = frontEnd()->getCalibData();
    ASSERT_NE(calib, nullptr);

    const auto centres = qv::test::centresOf(calib->_meshRaw);
    ASSERT_EQ(centres.size(), calib->_fiberRemapping.size());
    const TruthError e = errorAgainstTruth(*calib, scene.moved);
    std::printf("640 x 640 automatic calibration with check: %.0f ms, %zu fibres, %zu kept, %zu within 1 px, mean "
                "%.3f px\n",
                ms, scene.moved.size(), e.kept, e.within, e.mean);
    // Counted against all fibres of the scene and not just the kept ones, so a dropped fibre
    // weighs as much as a misplaced one.
    EXPECT_GE(double(e.within), 0.99 * double(scene.moved.size()));
    EXPECT_LT(e.mean, 0.5);

    // The record: the base image in the new geometry, labels at the centres, the final box.
    ASSERT_NE(calib->_fiber, nullptr);
    // The record must hold a resampled base image, not the new frame itself.
    EXPECT_NE(calib->_fiber.GetPointer(), scene.image.GetPointer());
    EXPECT_EQ(calib->_fiber->GetLargestPossibleRegion().GetSize(), scene.image->GetLargestPossibleRegion().GetSize());
    // calibrate() writes the pixel size to the frame it was given: 528 / 640 = 0.825 µm.
    EXPECT_NEAR(scene.image->GetSpacing()[0], kMicronsPerPixel, 1e-6);
    ASSERT_NE(calib->_label, nullptr);
    // Every 101st fibre is enough of a sample across the bundle. Label k + 1 must sit at the pixel
    // nearest to centre k.
    for (std::size_t k = 0; k < centres.size(); k += 101) {
        const qv::LabelImage2DType::IndexType at = {
            {long(std::floor(centres[k].first + 0.5)), long(std::floor(centres[k].second + 0.5))}};
        EXPECT_EQ(calib->_label->GetPixel(at), k + 1);
    }
    ASSERT_NE(calib->getBundleBoundingBox(), nullptr);
    EXPECT_EQ(calib->getBundleBoundingBox()->GetMinimum(), frontEnd()->_bbox->GetMinimum());
    EXPECT_NE(worker->_mask, nullptr);
    // Another image of the base geometry goes through the same transforms as the base image.
    qv::RawImage2DType::Pointer resampled;
    // The worker keeps its transforms after calibrate(). Sending the base image through them once
    // more must give the recorded image pixel for pixel.
    worker->resampleRawImage(scene.base.image, resampled);
    ASSERT_NE(resampled, nullptr);
    EXPECT_EQ(resampled->GetLargestPossibleRegion(), calib->_fiber->GetLargestPossibleRegion());
    EXPECT_TRUE(std::equal(resampled->GetBufferPointer(),
                           resampled->GetBufferPointer() + resampled->GetBufferedRegion().GetNumberOfPixels(),
                           calib->_fiber->GetBufferPointer()));

    // The registration check: its files and a mean distance below half the pixel pitch.
    for (const char* file : {"mask.zrv", "autocalib_check.zrv", "autocalib_distances.dat", "autocalib_fibers.dat"})
        EXPECT_TRUE(QFileInfo::exists(_folders.write() + QLatin1Char('/') + QLatin1String(file))) << file;
    const QStringList means = messagesStartingWith(capture, QStringLiteral("Mean estimated error in um: "));
    ASSERT_EQ(means.size(), 1);
    const double checked = means[0].section(QLatin1Char(' '), -1).toDouble();
    std::printf("registration check: %s\n", means[0].toLocal8Bit().constData());
    // Half a pixel in the message's unit: 0.5 x 0.825 = 0.4125 µm.
    EXPECT_LT(checked, 0.5 * kMicronsPerPixel);
    EXPECT_EQ(messagesStartingWith(capture, QStringLiteral("Fraction of fibers better than ditc/")).size(), 2);
    // The forced standard keys are back.
    EXPECT_EQ(standard()._value_do_zoom, 0);
    // The check runs a standard calibration under its own settings, which must not remain in the
    // shared configuration afterwards.
    EXPECT_EQ(standard()._value_use_matlab_watershed, 0);

    // A rigid correlation just below the threshold fails before the worker changes.
    const QStringList rigid = messagesStartingWith(capture, QStringLiteral("Rigid Trans corr = "));
    ASSERT_EQ(rigid.size(), 1);
    // Splitting at spaces, "Rigid", "Trans", "corr" and "=" are fields 0 to 3, so field 4 is the
    // correlation.
    const double corr = rigid[0].section(QLatin1Char(' '), 4, 4).toDouble();
    autocal().exsearch._value_corr_thresh = float(corr + 1e-5);
    autocal()._value_check_registration = false;
    // The objects are compared by address: a failed run must leave the transforms, the mask and
    // the box of the last good run in place, not equal copies of them.
    const auto* affine = worker->_affine.GetPointer();
    const auto* poly = worker->_poly.GetPointer();
    const auto* mask = worker->_mask.GetPointer();
    const auto* box = frontEnd()->_bbox.GetPointer();
    qv::test::expectThrown<qv::ProcessingException>([] { frontEnd()->calibrate(); },
                                                    {QStringLiteral("AUTOCALIBEXSEARCH"),
                                                     "Exhaustive rigid transfo search failed, correlation too low",
                                                     qv::IMPROCESS, "calibration.autocalib"});
    // The first run succeeded, so this shows that a failed run also withdraws the earlier result.
    EXPECT_FALSE(worker->_calibAvailable);
    EXPECT_EQ(worker->_affine.GetPointer(), affine);
    EXPECT_EQ(worker->_poly.GetPointer(), poly);
    EXPECT_EQ(worker->_mask.GetPointer(), mask);
    EXPECT_EQ(frontEnd()->_bbox.GetPointer(), box);
}

// Frames as real ones look: a dark level around the bundle and between the cores, 16- and
// 8-bit, several pitches; each bundle fills the same disc and is moved as in the scene above.
// The registration check against a standard calibration of the new frame stays below half a
// pixel, as does the error against the true centres.
TEST_F(AutoWorker, RegistrationCheckStaysBelowHalfAPixelOnRealisticFrames)
{
    struct Case
    {
        const char* name;
        double pitch, sigma, reach, peak, maxValue, noise;
    };
    // clang-format off
    const Case cases[] = {
        // name                          pitch sigma reach peak   max     noise
        {"pitch 4, dark surround",       4.0,  1.1,  0.75, 1000., 65535., 3.0},
        {"pitch 5, dark gaps",           5.0,  1.4,  0.5,  1000., 65535., 3.0},
        {"pitch 6, 8-bit, dark surround", 6.0, 1.6,  0.75, 150.,  255.,   2.0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::test::FibreBundleSpec spec;
        spec.pitch = c.pitch;
        // The count falls with the square of the pitch, from 20401 at pitch 4 to 13056 at pitch 5
        // and 9067 at pitch 6.
        spec.fibreCount = static_cast<std::size_t>(20401.0 * 16.0 / (c.pitch * c.pitch));
        spec.sigma = c.sigma;
        spec.backgroundReach = c.reach;
        spec.peak = c.peak;
        spec.maxValue = c.maxValue;
        spec.noise = c.noise;
        spec.darkLevel = 8.0;
        const Scene scene(spec);
        CheckedRun run;
        // The pixel size follows the pitch, so the fibres stay 3.3 µm apart: 0.825 µm at pitch 4,
        // 0.66 at 5 and 0.55 at 6.
        calibrateWithCheck(scene, scene.baseCalibration(), scene.micronsPerPixel(), c.name, run);
        // A fatal failure in the helper does not end this test, and the figures in run would then
        // be defaults.
        if (HasFatalFailure())
            return;
        EXPECT_GE(double(run.truth.within), 0.99 * double(scene.moved.size()));
        EXPECT_LT(run.truth.mean, 0.5);
        EXPECT_LT(run.checked, 0.5);
    }
}

// A field of view of 500 µm over 640 pixels, as a probe of about 3.1 µm between cores
// images it at pitch 4, and spots as wide as a blurred image shows (sigma 0.325 pitch). The
// standard calibration that the check runs works at twice the normalised size; its band-pass
// kernel must keep such neighbours apart, or the check measures the fibres it merged.
TEST_F(AutoWorker, RegistrationCheckHoldsOnWideSpotsInAFixedField)
{
    struct Case
    {
        const char* name;
        double reach, darkLevel;
        std::uint32_t seed;
    };
    // clang-format off
    const Case cases[] = {
        // name                 reach darkLevel seed
        {"zero surround",       0.75, -1.0,     1},
        {"dark surround",       0.75,  8.0,     8},
        {"dark gaps",           0.5,   8.0,     1},
    };
    // clang-format on
    const double um = 500.0 / 640.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::test::FibreBundleSpec spec;
        spec.sigma = 1.3;
        spec.backgroundReach = c.reach;
        spec.darkLevel = c.darkLevel;
        spec.seed = c.seed;
        const Scene scene(spec);
        // This call writes 3.3 / 4 = 0.825 µm to the base image as its spacing, so the 0.78125 µm
        // of this test must be set after it.
        qv::CalibGeoType::Pointer base = scene.baseCalibration();
        // The base image has the pixel size of the new one.
        qv::RawImage2DType::SpacingType spacing;
        spacing.Fill(um);
        scene.base.image->SetSpacing(spacing);
        CheckedRun run;
        // The pixel size passed here is not the scene's own: 640 x 0.78125 gives the field of 500
        // µm and leaves the cores 3.125 µm apart.
        calibrateWithCheck(scene, base, um, c.name, run);
        if (HasFatalFailure())
            return;
        // This asks for the number of fibres kept, not for those within a pixel as the test above
        // does. Their accuracy is covered by the mean below.
        EXPECT_GE(double(run.truth.kept), 0.99 * double(scene.moved.size()));
        EXPECT_LT(run.truth.mean, 0.5);
        EXPECT_LT(run.checked, 0.5);
    }
}

} // namespace
} // namespace autocalibration
