/*
 * Checks the mosaic worker, which paints each pixel with the value of the slot its label names,
 * then smooths and masks the result if configured. MosaicTest drives the worker directly, while
 * MosaicCalibrationTest goes through a stream and a calibration to see where the labels come from.
 * Settings and the stream's bevel fields are written before the set-up, because the filter and the
 * label source are chosen there. Labels of fibres start at 1, so label k + 1 reads the value of
 * fibre k.
 */
#include "ipsfixtures.h"

#include <libbasics/processingexception.h>
#include <libimagecore/discrete5x5gaussianfilter.h>
#include <libitkextras/yvvrecursivefilter.h>
#include <libjournal/logcapture.h>
#include <libprobefit/imageprocstream.h>
#include <libprobefit/ipsworkermoslp.h>

#include <expectthrown.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using qv::test::ScopedIpsConfig;

itk::Size<2u> sizeOf(unsigned w, unsigned h)
{
    itk::Size<2u> s;
    s[0] = w;
    s[1] = h;
    return s;
}

qv::IPSWorker::SpacingType spacingOf(double s)
{
    qv::IPSWorker::SpacingType v;
    v.Fill(s);
    return v;
}

// 100 x 90 display, fibres 6 pixels apart in a disc of radius 40 around (50, 45), bundle
// box (10, 8) - (90, 80).
struct MosaicTest : ::testing::Test
{
    // Declared first, so it exists before the constructor body writes any setting and is destroyed
    // after the other members.
    ScopedIpsConfig cfg;
    std::vector<float> centres = qv::test::jitteredHexDisc(6.0, 40.0, 50, 45, 0.5, 3);
    qv::FiberMeshType::Pointer mesh = qv::test::meshOf(centres);
    qv::BundleBoxType::Pointer box = qv::test::boxOf(10, 8, 90, 80);
    const unsigned W = 100, H = 90;

    MosaicTest()
    {
        ScopedIpsConfig::ips()._value_masking = 0;
        ScopedIpsConfig::ips()._value_mask_level = -7;
        ScopedIpsConfig::ips().moslp._value_output_sigma_filter = 0;
    }
    std::size_t fibres() const { return centres.size() / 2; }
    // Ellipse inscribed in the fixture's box: centre ((10 + 90) / 2, (8 + 80) / 2) = (50, 44),
    // half axes 40 and 36. The rim counts as inside, so pixel (10, 44), where dx = -1 and dy = 0,
    // is kept. Change these numbers together with box.
    static bool insideBox(unsigned x, unsigned y)
    {
        const double dx = (x - 50.0) / 40.0, dy = (y - 44.0) / 36.0;
        return dx * dx + dy * dy <= 1;
    }
};

TEST_F(MosaicTest, FlatTilesWithoutSmoothing)
{
    qv::IPSWorkerMOSLP worker(nullptr);
    worker.fakeinitfromrecons(mesh, sizeOf(W, H), spacingOf(0.5), box);
    EXPECT_EQ(worker.lowPassFilter(), nullptr);
    // Values on quarter steps, halves of both signs among them.
    std::vector<float> vec(fibres() + 1, 0.f);
    for (std::size_t k = 1; k < vec.size(); ++k)
        vec[k] = (float(k) - 20.f) * 1.25f;
    qv::DispImage2DType::Pointer img = qv::test::dispImage(W, H);
    worker.processVecToDisp(vec, img);
    EXPECT_EQ(img->GetSpacing()[0], 0.5);

    const qv::LabelImage2DType* labels = worker.workingLabelImage();
    ASSERT_NE(labels, nullptr);
    // The labels are the worker's own, so this checks the painting and not where the tiles lie;
    // the loop over the centres looks at that. A half goes up for both signs: slot 18 holds -2.5
    // and shows floor(-2.0) = -2.
    for (std::size_t p = 0; p < std::size_t(W) * H; ++p)
        ASSERT_EQ(img->GetBufferPointer()[p], short(std::floor(vec[labels->GetBufferPointer()[p]] + 0.5))) << p;
    // Each centre's own pixel carries its rank, and the tile its rounded value.
    for (std::size_t k = 0; k < fibres(); ++k) {
        const long x = long(std::floor(centres[2 * k] + 0.5)), y = long(std::floor(centres[2 * k + 1] + 0.5));
        EXPECT_EQ(labels->GetBufferPointer()[y * W + x], k + 1);
    }
    EXPECT_EQ(img->GetBufferPointer()[0], short(std::floor(vec[labels->GetBufferPointer()[0]] + 0.5)));
    const std::size_t k = 21; // slot 22 holds 2.5, shown as 3
    const long x = long(std::floor(centres[2 * k] + 0.5)), y = long(std::floor(centres[2 * k + 1] + 0.5));
    EXPECT_EQ(img->GetBufferPointer()[y * W + x], 3);
}

// A constant vector (slot 0 included) gives its rounded value everywhere, smoothed or not;
// with masking every pixel outside the ellipse inscribed in the box shows the mask level.
TEST_F(MosaicTest, ConstantVectorGivesItsRoundedValue)
{
    enum Smoothing
    {
        None,
        Small,
        Recursive
    };
    struct Case
    {
        float sigmaFilter; // pitches; default 3.5 pixels per fibre: pitch 2.01
        Smoothing smoothing;
        bool masking;
    };
    // With a pitch of 2.01 pixels, 0.5 gives a sigma of about 1.005 and the 5 x 5 filter, and 1.5
    // gives about 3.02 and the recursive one. FilterFollowsThePitchAndTheBevel pins the
    // changeover.
    const Case cases[] = {{0.f, None, false}, {0.5f, Small, false}, {1.5f, Recursive, false},
                          {0.f, None, true},  {0.5f, Small, true},  {1.5f, Recursive, true}};
    ScopedIpsConfig::ips()._value_nbpix_per_fiber = 3.5f;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sigma " << c.sigmaFilter << ", masking " << c.masking);
        ScopedIpsConfig::ips().moslp._value_output_sigma_filter = c.sigmaFilter;
        ScopedIpsConfig::ips()._value_masking = c.masking ? 1 : 0;
        qv::IPSWorkerMOSLP worker(nullptr);
        worker.fakeinitfromrecons(mesh, sizeOf(W, H), spacingOf(1.0), box);
        const auto* filter = worker.lowPassFilter();
        EXPECT_EQ(filter == nullptr, c.smoothing == None);
        typedef qv::Discrete5x5GaussianFilter<float, float> SmallFilter;
        typedef qv::YvVRecursiveFilter<float, float> RecursiveFilter;
        // dynamic_cast of a null pointer gives null, so both checks also hold where there is no
        // filter.
        EXPECT_EQ(dynamic_cast<const SmallFilter*>(filter) != nullptr, c.smoothing == Small);
        EXPECT_EQ(dynamic_cast<const RecursiveFilter*>(filter) != nullptr, c.smoothing == Recursive);

        // The value stays 0.25 below 1234.5, where the rounded result would change, so small float
        // errors in the filters do not show.
        std::vector<float> vec(fibres() + 1, 1234.25f);
        qv::DispImage2DType::Pointer img = qv::test::dispImage(W, H);
        worker.processVecToDisp(vec, img);
        std::size_t masked = 0;
        for (unsigned y = 0; y < H; ++y)
            for (unsigned x = 0; x < W; ++x) {
                const bool outside = c.masking && !insideBox(x, y);
                masked += outside;
                // Equality right up to the rim means that the mask level must not leak into the
                // smoothed values: a 1 % share of -7 in 1234.25 would already give about 1221.8.
                ASSERT_EQ(img->GetBufferPointer()[y * W + x], outside ? -7 : 1234) << x << ", " << y;
            }
        // Guards against a masking case that passes because no pixel was masked.
        EXPECT_EQ(masked > 0, c.masking);
    }
}

TEST_F(MosaicTest, FilterFollowsThePitchAndTheBevel)
{
    // sqrt(3) / 2 pixels per fibre: a pitch of 1, so sigma = output_sigma_filter.
    ScopedIpsConfig::ips()._value_nbpix_per_fiber = 0.8660254f;
    struct Case
    {
        float sigmaFilter, angle, orientation;
        bool small; // the 5 x 5 filter, else the recursive one
        double sx, sy;
        bool refusedOrientation;
    };
    // A bevel of 60 degrees stretches one sigma by 1 / cos(60) = 2, so 2 pixels become 4: in y for
    // orientations 0 and 180, in x for 90, -90 and 270. An orientation of 89.6 is close enough to
    // count as 90, and an angle of 0.05 counts as no bevel. A refused orientation leaves both
    // sigmas unstretched. The first two rows show that the 5 x 5 filter still serves a sigma of
    // 1.25 but not 1.2501.
    const Case cases[] = {
        {1.25f, 0, 0, true, 1.25, 1.25, false}, {1.2501f, 0, 0, false, 1.2501, 1.2501, false},
        {2, 0.05f, 90, false, 2, 2, false},     {2, 60, 90, false, 4, 2, false},
        {2, 60, -90, false, 4, 2, false},       {2, 60, 270, false, 4, 2, false},
        {2, 60, 89.6f, false, 4, 2, false},     {2, 60, 0, false, 2, 4, false},
        {2, 60, 180, false, 2, 4, false},       {2, 60, -180, false, 2, 2, true},
        {2, 60, 45, false, 2, 2, true},         {0.5f, 60, 0, true, 0.5, 1.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sigmaFilter << " pitches, bevel " << c.angle << " at " << c.orientation);
        ScopedIpsConfig::ips().moslp._value_output_sigma_filter = c.sigmaFilter;
        qv::ImageProcStream stream;
        stream._bangle = c.angle;
        stream._borient = c.orientation;
        qv::IPSWorkerMOSLP worker(&stream);
        // The capture has to exist before the set-up, which is where the orientation is examined
        // and reported.
        qv::LogCapture capture;
        worker.fakeinitfromrecons(mesh, sizeOf(W, H), spacingOf(1.0), box);
        const auto refused = capture.withCode(QStringLiteral("BEVELORIENT"));
        EXPECT_EQ(refused.size(), c.refusedOrientation ? 1u : 0u);
        if (!refused.empty()) {
            EXPECT_EQ(refused[0].message, QStringLiteral("Unsupported bevel orientation"));
            EXPECT_EQ(refused[0].origin, qv::CONFIG);
        }
        if (c.small) {
            const auto* f = dynamic_cast<const qv::Discrete5x5GaussianFilter<float, float>*>(worker.lowPassFilter());
            ASSERT_NE(f, nullptr);
            EXPECT_NEAR(f->sigmaX(), c.sx, 1e-5);
            EXPECT_NEAR(f->sigmaY(), c.sy, 1e-5);
        } else {
            const auto* f = dynamic_cast<const qv::YvVRecursiveFilter<float, float>*>(worker.lowPassFilter());
            ASSERT_NE(f, nullptr);
            EXPECT_NEAR(f->_su, c.sx, 1e-5);
            EXPECT_NEAR(f->_sv, c.sy, 1e-5);
        }
    }
}

TEST_F(MosaicTest, RefusedSetUpsAndFrames)
{
    qv::IPSWorkerMOSLP worker(nullptr);
    // The refused set-up must leave the worker unable to process, which the first refusedFrame()
    // call relies on.
    qv::test::expectThrown<qv::ProcessingException>(
        [&] { worker.fakeinitfromrecons(mesh, sizeOf(W, 2), spacingOf(1.0), box); },
        qv::test::Thrown {QStringLiteral("IPSMOSLPOUTPUTSIZE"), "Processed image height is less than 3", qv::IMPROCESS,
                          "calibration.ipsworkermoslp"});
    std::vector<float> vec(fibres() + 1, 3.f);
    qv::DispImage2DType::Pointer img = qv::test::dispImage(W, H);
    // Captures vec and img by reference, so each call tests whatever they hold at that moment. The
    // steps below spoil one of them at a time.
    auto refusedFrame = [&] {
        qv::test::expectThrown<qv::ProcessingException>([&] { worker.processVecToDisp(vec, img); },
                                                        qv::test::Thrown {QStringLiteral("IPSBADFRAME"),
                                                                          qv::test::MessageMatch::any(), qv::IMPROCESS,
                                                                          "calibration.ipsworkermoslp"});
    };
    refusedFrame(); // never set up

    worker.fakeinitfromrecons(mesh, sizeOf(W, 3), spacingOf(1.0), box);
    img = qv::test::dispImage(W, 3);
    EXPECT_NO_THROW(worker.processVecToDisp(vec, img));
    vec.pop_back(); // the last fibre's label has no value
    refusedFrame();
    vec.push_back(3.f);
    img = qv::test::dispImage(W, 2);
    refusedFrame();
}

// A calibration whose fibre map has the display size (100 x 100 display pixels for a
// 100 x 100 raw frame), with one label per quadrant.
struct MosaicCalibrationTest : ::testing::Test
{
    ScopedIpsConfig cfg;
    qv::ImageProcStream stream;
    qv::CalibGeoType::Pointer calib = qv::CalibGeoType::New();

    MosaicCalibrationTest()
    {
        qv::ConfigImageProcStream& ips = ScopedIpsConfig::ips();
        ips._value_masking = 0;
        ips._value_smart_size = 0;
        ips._value_distorsion_correction = 0;
        // Four fibres at 2500 pixels each make sqrt(2500 * 4) = 100, the raw width, so the display
        // scale is 1 and the extents of 99 and 98 both come out as an even 100.
        ips._value_nbpix_per_fiber = 2500.f;
        ips.moslp._value_output_sigma_filter = 0;
        ips.moslp._value_voronoi_reconstruction = 0;
        stream.setProximalFov(100.f, 100.f);
        setCalibration(100);
    }
    // Builds a zero-filled raw frame and a label map split at x = 50 and y = 50, with one fibre
    // per quadrant listed in label order. Only the height of the two images varies; the fibre
    // centres stay where they are.
    void setCalibration(unsigned rawHeight)
    {
        qv::RawImage2DType::Pointer raw = qv::RawImage2DType::New();
        qv::LabelImage2DType::Pointer labels = qv::LabelImage2DType::New();
        qv::RawImage2DType::RegionType region;
        region.SetSize(0, 100);
        region.SetSize(1, rawHeight);
        raw->SetRegions(region);
        raw->Allocate(true);
        labels->SetRegions(region);
        labels->Allocate(true);
        // Pixel (60, 10) gets 1 + 1 + 0 = 2 and pixel (60, 60) gets 1 + 1 + 2 = 4.
        for (unsigned y = 0; y < rawHeight; ++y)
            for (unsigned x = 0; x < 100; ++x)
                labels->GetBufferPointer()[y * 100 + x] = 1 + (x >= 50) + 2 * (y >= 50);
        calib->loadCalibFromData(raw, labels, {0, 0, 99, 0, 0, 98, 99, 98}, nullptr);
        stream._bbox = qv::test::boxOf(0, 0, 99, 98);
    }
};

TEST_F(MosaicCalibrationTest, LabelSourceFollowsTheConfiguration)
{
    struct Case
    {
        int voronoi, distortion;
        bool calibrationMap;
        bool warned;
    };
    // The calibration's own map is used only when both options are off. Distortion correction
    // cannot be applied to that map, so on its own it forces labels drawn from the centres and is
    // reported. With the Voronoi option already on there is nothing to report.
    const Case cases[] = {{0, 0, true, false}, {1, 0, false, false}, {0, 1, false, true}, {1, 1, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "voronoi " << c.voronoi << ", distortion " << c.distortion);
        ScopedIpsConfig::ips().moslp._value_voronoi_reconstruction = c.voronoi;
        ScopedIpsConfig::ips()._value_distorsion_correction = c.distortion;
        qv::LogCapture capture;
        stream.selectImageProcStreamMode(qv::IPS_MOSLP, calib);
        auto* worker = dynamic_cast<qv::IPSWorkerMOSLP*>(stream.getWorker());
        ASSERT_NE(worker, nullptr);
        int w = 0, h = 0;
        stream.getDispDataSize(w, h);
        ASSERT_EQ(w, 100);
        ASSERT_EQ(h, 100);
        EXPECT_EQ(worker->workingLabelImage() == calib->_label.GetPointer(), c.calibrationMap);
        const auto warnings = capture.withCode(QStringLiteral("CCWITHDISTO"));
        ASSERT_EQ(warnings.size(), c.warned ? 1u : 0u);
        if (c.warned) {
            EXPECT_EQ(warnings[0].message, QStringLiteral("Warning can not apply distorsion correction on connected "
                                                          "component image. Forcing voronoi reconstruction. "));
            EXPECT_EQ(warnings[0].origin, qv::CONFIG);
            EXPECT_EQ(warnings[0].level, qv::LogLevel::getError());
        }
        // Each fibre's tile: the quadrant's own value from the map; the nearest centre's
        // value (the corner's) from the centres.
        std::vector<float> vec = {0.f, 10.f, 20.f, 30.f, 40.f};
        qv::DispImage2DType::Pointer img = qv::test::dispImage(100, 100);
        stream.processVecToDisp(vec, img);
        // The probes sit well inside the quadrants, so both label sources must agree there: (10,
        // 10) carries label 1 in the map and is nearest to the centre at (0, 0).
        EXPECT_EQ(img->GetBufferPointer()[10 * 100 + 10], 10);
        EXPECT_EQ(img->GetBufferPointer()[10 * 100 + 90], 20);
        EXPECT_EQ(img->GetBufferPointer()[90 * 100 + 10], 30);
        EXPECT_EQ(img->GetBufferPointer()[90 * 100 + 90], 40);
    }
}

TEST_F(MosaicCalibrationTest, MapOfAnotherSizeThanTheDisplayIsRefused)
{
    setCalibration(120);
    qv::test::expectThrown<qv::ProcessingException>([&] { stream.selectImageProcStreamMode(qv::IPS_MOSLP, calib); },
                                                    qv::test::Thrown {QStringLiteral("IPSMOSLPLABELSIZE"),
                                                                      qv::test::MessageMatch::any(), qv::IMPROCESS,
                                                                      "calibration.ipsworkermoslp"});
    // Labels drawn from the centres do not depend on the map, so its size stops mattering.
    ScopedIpsConfig::ips().moslp._value_voronoi_reconstruction = 1;
    EXPECT_NO_THROW(stream.selectImageProcStreamMode(qv::IPS_MOSLP, calib));
}

} // namespace
