/*
 * Checks what happens before a frame can be shown: the choice of an output width from the field of
 * view, the display size and fibre centres derived from a calibration, the refusals, and the
 * stream's handling of its worker. FovDivinator is tested alone, while SetupTest goes through the
 * stream's selectImageProcStreamMode. That call works from the global configuration, the stream's
 * fields and the calibration as they stand, so the tests write these first and call it again after
 * a change.
 */
#include "expectthrown.h"
#include "ipsfixtures.h"

#include <libbasics/processingexception.h>
#include <libjournal/logcapture.h>
#include <libprobefit/fovdivinator.h>
#include <libprobefit/imageprocstream.h>
#include <libprobefit/ipsworkerdelaunay.h>
#include <libprobefit/ipsworkergaussianshepard.h>
#include <libprobefit/ipsworkermoslp.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using qv::test::expectThrown;
using qv::test::ScopedIpsConfig;

TEST(FovDivinator, KnownFormatsGiveTheirConfiguredWidths)
{
    ScopedIpsConfig cfg;
    // Lets info records through for the checks below; debug records are dropped again by the test
    // on the level.
    qv::Logger::logger("calibration.fovdivinator")->setLevel(qv::LogLevel::getDebug());
    qv::ConfigFovXSize& w = ScopedIpsConfig::ips().fov_xsize;
    // Five different widths, so the returned number alone tells which format was recognised.
    w._value_fovmini = 301;
    w._value_fovsug = 302;
    w._value_fovmax640 = 303;
    w._value_fovfull = 304;
    w._value_fovmax900 = 305;
    struct Case
    {
        int sx, sy;
        float px, py;
        int width;
        const char* log; // null: nothing logged at info level
    };
    // A width of 0 means that no preset applies, and only the log tells a free field of view from
    // missing input; the 1024 row gives 0 with no info record at all. The limit of 550 belongs to
    // FOVMAX640, while 550.5 is already free. The same 600 x 550 field gives FOVMAX640 for 640
    // rows and FOVMAX900 for 900. A field size of 0.5 counts as missing.
    const Case cases[] = {
        {896, 640, 300, 300, 301, "FOVMINI"},
        {896, 640, 395, 300, 301, "FOVMINI"},
        {896, 640, 420, 300, 302, "FOVSUG"},
        {896, 640, 600, 550, 303, "FOVMAX640"},
        {896, 640, 600, 550.5f, 0, "FOVFREE"},
        {896, 900, 600, 550, 305, "FOVMAX900"},
        {896, 900, 600, 600, 304, "FOVFULL"},
        {896, 512, 600, 600, 0, "FOVFREE"},
        {1024, 640, 300, 300, 0, nullptr},
        {896, 640, 0.5f, 1.5f, 0, "Not enough information to guess correct FOV"},
        {0, 640, 300, 300, 0, "Not enough information to guess correct FOV"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sx << "x" << c.sy << " " << c.px << "x" << c.py);
        qv::FovDivinator chooser;
        // Called before the capture exists, so whatever an unfilled chooser logs is not counted
        // for the case.
        EXPECT_EQ(chooser.getSmartOutputPixelWidth(), 0);
        chooser._sx = c.sx;
        chooser._sy = c.sy;
        chooser._pfovx = c.px;
        chooser._pfovy = c.py;
        qv::LogCapture capture;
        EXPECT_EQ(chooser.getSmartOutputPixelWidth(), c.width);
        std::vector<QString> infos;
        for (const qv::LogRecord& r : capture.records())
            if (r.level == qv::LogLevel::getInfo() && r.logger == QStringLiteral("calibration.fovdivinator"))
                infos.push_back(r.message);
        if (c.log) {
            ASSERT_EQ(infos.size(), 1u);
            EXPECT_EQ(infos[0], QString::fromLatin1(c.log));
        } else {
            EXPECT_TRUE(infos.empty());
        }
    }
}

// A calibration whose nominal scale is 1 display pixel per raw pixel: with pfx = pfy and
// Wr = Hr = 100, Wn = sqrt(A * N) = 100 for A = 2500 and N = 4.
struct SetupTest : ::testing::Test
{
    ScopedIpsConfig cfg;
    qv::ImageProcStream stream;
    qv::CalibGeoType::Pointer calib = qv::CalibGeoType::New();

    SetupTest()
    {
        qv::ConfigImageProcStream& ips = ScopedIpsConfig::ips();
        ips._value_masking = 0;
        ips._value_smart_size = 0;
        ips._value_distorsion_correction = 0;
        ips._value_nbpix_per_fiber = 2500.f;
        stream.setProximalFov(100.f, 100.f);
        setCalibration(499.2);
    }
    // Loads four fibres at the corners of an extent x 100 rectangle and fits the bundle box to
    // them. The label map stays all zero, so it names no fibre.
    void setCalibration(double extent, unsigned rawWidth = 100)
    {
        qv::RawImage2DType::Pointer raw = qv::RawImage2DType::New();
        qv::LabelImage2DType::Pointer labels = qv::LabelImage2DType::New();
        qv::RawImage2DType::RegionType region;
        region.SetSize(0, rawWidth);
        region.SetSize(1, 100);
        raw->SetRegions(region);
        raw->Allocate(true);
        labels->SetRegions(region);
        labels->Allocate(true);
        const float e = float(extent);
        calib->loadCalibFromData(raw, labels, {0, 0, e, 0, 0, 100, e, 100}, nullptr);
        stream._bbox = qv::test::boxOf(0, 0, e, 100);
    }
    // Extent of the centres along one axis. An empty mesh would give a negative number, since lo
    // and hi keep their start values.
    static double span(const qv::FiberMeshType* mesh, int axis)
    {
        double lo = 1e10, hi = -1e10;
        for (auto it = mesh->GetPoints()->Begin(); it != mesh->GetPoints()->End(); ++it) {
            lo = std::min(lo, it.Value()[axis]);
            hi = std::max(hi, it.Value()[axis]);
        }
        return hi - lo;
    }
};

TEST_F(SetupTest, WidthIsEvenAndTheCentresSpanIt)
{
    struct Case
    {
        double extent;
        int width;
    };
    // The display needs one column more than the extent and an even width: 500.0 needs 501 columns
    // and becomes 502, while 499.2 fits in 500.
    for (const Case& c : {Case {499.2, 500}, Case {500.0, 502}, Case {500.6, 502}}) {
        SCOPED_TRACE(c.extent);
        setCalibration(c.extent);
        stream.selectImageProcStreamMode(qv::IPS_DELAUNAY, calib);
        int w = 0, h = 0;
        stream.getDispDataSize(w, h);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h % 2, 0);
        EXPECT_EQ(stream.getWorker()->getOutputSize()[0], unsigned(c.width));
        const qv::FiberMeshType* mesh = stream.getDispRasterFiberContinuousIndexesMesh();
        // The centres are stretched to run from column 0 to the last one, so an extent of 500.0
        // becomes 501 in a width of 502.
        EXPECT_NEAR(span(mesh, 0), c.width - 1, 1e-9);
        EXPECT_NEAR(mesh->GetPoint(0)[0], 0.0, 1e-12);
        // The calibration keeps its raw centres: a second set-up gives the same sizes.
        EXPECT_FLOAT_EQ(float(calib->_meshRaw->GetPoint(1)[0]), float(c.extent));
        EXPECT_NE(mesh, calib->_meshRaw.GetPointer());
        // Had the first set-up rescaled the raw centres in place, this one would start from
        // another extent and could give another size.
        stream.selectImageProcStreamMode(qv::IPS_DELAUNAY, calib);
        int w2 = 0, h2 = 0;
        stream.getDispDataSize(w2, h2);
        EXPECT_EQ(w2, w);
        EXPECT_EQ(h2, h);
    }
    float dfx = 0, dfy = 0;
    stream.getDistalFov(dfx, dfy);
    EXPECT_FLOAT_EQ(dfx, float(502 * stream.getDistalSpacing()[0]));

    // With the (identity) distortion correction the corrected centres are a new mesh too.
    ScopedIpsConfig::ips()._value_distorsion_correction = 1;
    stream.selectImageProcStreamMode(qv::IPS_DELAUNAY, calib);
    int w3 = 0, h3 = 0;
    stream.getDispDataSize(w3, h3);
    EXPECT_EQ(w3, 502);
    EXPECT_FLOAT_EQ(float(calib->_meshRaw->GetPoint(1)[0]), 500.6f);
}

TEST_F(SetupTest, DistortionCorrectionWorksOnACopyOfTheCentres)
{
    setCalibration(400.0, 600);
    ScopedIpsConfig::ips()._value_distorsion_correction = 1;
    // DistoMgr is a singleton, so these parameters live outside the fixture. The checks below mean
    // nothing without them, hence the ASSERT.
    ASSERT_TRUE(qv::SimpleSingleton<qv::DistoMgr>::instance()->computeDistortionsFromParameters(-0.6, 0.6));
    stream.selectImageProcStreamMode(qv::IPS_DELAUNAY, calib);
    const qv::FiberMeshType* mesh = stream.getDispRasterFiberContinuousIndexesMesh();
    EXPECT_NE(mesh, calib->_meshRaw.GetPointer());
    EXPECT_FLOAT_EQ(float(calib->_meshRaw->GetPoint(1)[0]), 400.f);
    int w = 0, h = 0;
    stream.getDispDataSize(w, h);
    EXPECT_NEAR(span(mesh, 0), w - 1, 1e-9);
    // The sine law moves the inner columns, not the ends: the raw midpoint lands elsewhere.
    std::vector<float> raw = {0, 0, 200, 0, 400, 0, 0, 100, 400, 100};
    calib->loadCalibFromData(calib->_fiber, calib->_label, raw, nullptr);
    stream.selectImageProcStreamMode(qv::IPS_DELAUNAY, calib);
    EXPECT_GT(std::fabs(stream.getDispRasterFiberContinuousIndexesMesh()->GetPoint(1)[0] - (w - 1) / 2.0), 1.0);
}

TEST_F(SetupTest, BevelEnlargesOneScale)
{
    qv::Logger::logger("calibration.ipsworker")->setLevel(qv::LogLevel::getInfo());
    stream.selectImageProcStreamMode(qv::IPS_DELAUNAY, calib);
    const itk::Size<2u> plain = stream.getWorker()->getOutputSize();
    struct Case
    {
        float angle, orientation;
        bool wider, taller, warned;
    };
    // Orientations 0 and 180 stretch the height; 90, -90 and 270 stretch the width. An orientation
    // of 45 is reported and changes neither, and an angle of 0.05 counts as no bevel, without a
    // report.
    const Case cases[] = {
        {30, 0, false, true, false},     {30, 180, false, true, false}, {30, 90, true, false, false},
        {30, -90, true, false, false},   {30, 270, true, false, false}, {30, 45, false, false, true},
        {0.05f, 0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.angle << " at " << c.orientation);
        stream._bangle = c.angle;
        stream._borient = c.orientation;
        qv::LogCapture capture;
        stream.selectImageProcStreamMode(qv::IPS_DELAUNAY, calib);
        const itk::Size<2u> s = stream.getWorker()->getOutputSize();
        EXPECT_EQ(capture.contains(QStringLiteral("BEVELORIENT")), c.warned);
        EXPECT_TRUE(capture.contains(QStringLiteral("IPS_IMAGE_SIZE")));
        // 1 / cos(30) = 1.1547, so the plain width of 500 becomes about 577.4. The tolerance of 2
        // leaves room for a whole, even size. The factor is used only in rows whose angle is 30.
        const double k = 1 / std::cos(30 * M_PI / 180);
        if (c.wider) {
            EXPECT_NEAR(double(s[0]), plain[0] * k, 2.0);
        } else {
            EXPECT_EQ(s[0], plain[0]);
        }
        if (c.taller) {
            EXPECT_NEAR(double(s[1]), plain[1] * k, 2.0);
        } else if (!c.wider) {
            EXPECT_EQ(s[1], plain[1]);
        }
    }
}

TEST_F(SetupTest, RefusedSetUps)
{
    struct Case
    {
        const char* name;
        // Breaks one thing in the fixture, which it receives as a parameter, so the lambdas need
        // no capture.
        std::function<void(SetupTest&)> prepare;
        const char* code;
    };
    // The flat box is refused although masking is off in that row. An extent of 0.0 puts both
    // fibre columns at x = 0, which leaves no width to scale.
    const Case cases[] = {
        {"distortion manager not valid",
         [](SetupTest&) { qv::SimpleSingleton<qv::DistoMgr>::instance()->setValid(false); }, "DISTOMGRINVALID"},
        {"flat fibre extent", [](SetupTest& t) { t.setCalibration(0.0); }, "IPSFLATEXTENT"},
        {"empty proximal field of view", [](SetupTest& t) { t.stream.setProximalFov(0.f, 100.f); }, "IPSFLATEXTENT"},
        {"mask without pixels",
         [](SetupTest& t) {
             // The box starts at 100000 and is only about 10 wide, so its ellipse covers no pixel
             // of the raster. Masking must be on for the mask to be built.
             ScopedIpsConfig::ips()._value_masking = 1;
             t.stream._bbox = qv::test::boxOf(1e5f, 1e5f, 1.0001e5f, 1.0001e5f);
         },
         "IPSNOMASKPIXELS"},
        {"flat bundle box", [](SetupTest& t) { t.stream._bbox = qv::test::boxOf(5, 0, 5, 100); }, "IPSFLATEXTENT"},
        {"two fibres",
         [](SetupTest& t) {
             // Two fibres are already too few, so IPSNOFIBERS is not limited to an empty
             // calibration.
             t.calib->loadCalibFromData(t.calib->_fiber, t.calib->_label, {0, 0, 5, 5}, nullptr);
         },
         "IPSNOFIBERS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedIpsConfig scoped;
        SetupTest& t = *this;
        // Each case starts from a usable calibration, field of view and box, so that only its own
        // prepare step decides the result. These lines must therefore stay ahead of prepare.
        setCalibration(499.2);
        stream.setProximalFov(100.f, 100.f);
        ScopedIpsConfig::ips()._value_masking = 0;
        c.prepare(t);
        expectThrown<qv::ProcessingException>([&] { stream.selectImageProcStreamMode(qv::IPS_GAUSSSHEP, calib); },
                                              {QString::fromLatin1(c.code), nullptr, qv::IMPROCESS});
    }
}

TEST_F(SetupTest, StreamChoosesKeepsAndReplacesWorkers)
{
    // Four fibres and slot 0, which belongs to none of them.
    std::vector<float> vec(5, 10.f);
    qv::DispImage2DType::Pointer img = qv::test::dispImage(4, 4);
    try {
        stream.processVecToDisp(vec, img);
        ADD_FAILURE() << "processed without worker";
    } catch (const qv::ProcessingException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("IPSNOINIT"));
        EXPECT_EQ(e.msg(), QStringLiteral("ImageProcStream: processing not initialized"));
    }

    stream.selectImageProcStreamMode(qv::IPS_DELAUNAY, calib);
    qv::IPSWorker* first = stream.getWorker();
    ASSERT_NE(dynamic_cast<qv::IPSWorkerDelaunay*>(first), nullptr);
    // The same mode must set up the existing worker object again instead of creating another.
    stream.selectImageProcStreamMode(qv::IPS_DELAUNAY, calib);
    EXPECT_EQ(stream.getWorker(), first);

    // The stream records the requested mode even when it refuses it, but keeps the worker it had.
    // After this loop the mode reads 9 while the Delaunay worker still stands.
    for (qv::ImageProcStream_Mode mode : {qv::IPS_BSPLINE, qv::IPS_UNK, qv::ImageProcStream_Mode(9)}) {
        try {
            stream.selectImageProcStreamMode(mode, calib);
            ADD_FAILURE() << "mode " << int(mode) << " accepted";
        } catch (const qv::ProcessingException& e) {
            EXPECT_EQ(e.code(), QStringLiteral("UNKIPSMODE"));
        }
        EXPECT_EQ(stream.getImageProcStreamMode(), mode);
        EXPECT_EQ(stream.getWorker(), first);
    }

    int w = 0, h = 0;
    stream.getDispDataSize(w, h);
    img = qv::test::dispImage(unsigned(w), unsigned(h));
    // Still served by the Delaunay worker from before the refused modes. All slots hold 10, and
    // fibre 0 sits on pixel (0, 0).
    stream.processVecToDisp(vec, img);
    EXPECT_EQ(img->GetBufferPointer()[0], 10);
    std::vector<float> centres;
    stream.getDispRasterFiberContinuousIndexesMesh(centres);
    // Four fibres as x, y pairs, so centres[2] is the x of fibre 1, in the last column.
    ASSERT_EQ(centres.size(), 8u);
    EXPECT_NEAR(centres[2], float(w - 1), 1e-4f);

    stream.selectImageProcStreamMode(qv::IPS_GAUSSSHEP, calib);
    EXPECT_NE(dynamic_cast<qv::IPSWorkerGaussianShepard*>(stream.getWorker()), nullptr);
    EXPECT_EQ(stream.getImageProcStreamMode(), qv::IPS_GAUSSSHEP);

    // The component mosaic, with labels rendered from the centres (the raw fibre map does not
    // have the display size), replaces it and paints the frame.
    ScopedIpsConfig::ips().moslp._value_voronoi_reconstruction = 1;
    stream.selectImageProcStreamMode(qv::IPS_MOSLP, calib);
    EXPECT_NE(dynamic_cast<qv::IPSWorkerMOSLP*>(stream.getWorker()), nullptr);
    EXPECT_EQ(stream.getImageProcStreamMode(), qv::IPS_MOSLP);
    stream.getDispDataSize(w, h);
    img = qv::test::dispImage(unsigned(w), unsigned(h));
    stream.processVecToDisp(vec, img);
    EXPECT_EQ(img->GetBufferPointer()[0], 10);
}

} // namespace
