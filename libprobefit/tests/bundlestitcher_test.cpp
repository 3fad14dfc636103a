#include "stitcherfixtures.h"

#include <libprobefit/bundlestitcher_imp.h>
#include <libprobefit/distomgr.h>

#include <libjournal/logcapture.h>
#include <libsettings/configstitcher.h>

#include <stitchacquisitions.h>
#include <testenv.h>

#include <gtest/gtest.h>

namespace {

using qv::BundleStitcher;

// The synthetic acquisitions stitched with the shipped defaults: the distortion model is
// the unit's, the injection bundle is round with the physical spacing of the probe, and the
// background shares its geometry.
TEST(StitcherImages, SyntheticAcquisitionsGiveARoundBundleWithoutMotion)
{
    const qv::test::StitchAcquisitions acq;
    const qv::ConfigStitcher config;
    BundleStitcher::Imp imp(acq.files(), QString(), config, std::string());
    qv::LogCapture log;
    imp.stitchImages();

    double t0 = 0, t1 = 0;
    qv::DistoMgr::instance()->getDistortionParameters(t0, t1);
    EXPECT_NEAR(t0, acq.spec().t0, 1e-6);
    EXPECT_NEAR(t1, acq.spec().t1, 1e-6);
    EXPECT_FLOAT_EQ(imp._fovx, 145.2f);
    EXPECT_EQ(imp._blackLevel, acq.spec().black);

    EXPECT_FALSE(imp._motion);
    EXPECT_FALSE(log.contains(QStringLiteral("MOTION")));
    ASSERT_TRUE(imp._inj && imp._bkg);
    const auto e = qv::test::positiveExtent(imp._inj.GetPointer());
    const long width = e[2] - e[0], height = e[3] - e[1];
    EXPECT_NEAR(height, width, 1);
    EXPECT_NEAR(width, 2.0 * acq.spec().radius, 8.0);
    EXPECT_DOUBLE_EQ(imp._inj->GetSpacing()[0], config._value_probe_diameter / static_cast<double>(width));
    EXPECT_DOUBLE_EQ(imp._inj->GetSpacing()[1], imp._inj->GetSpacing()[0]);
    EXPECT_EQ(imp._bkg->GetLargestPossibleRegion(), imp._inj->GetLargestPossibleRegion());
    EXPECT_EQ(imp._bkg->GetSpacing(), imp._inj->GetSpacing());
    // Centred in the square, fibres brighter than their background.
    const double side = static_cast<double>(imp._inj->GetLargestPossibleRegion().GetSize()[0]);
    EXPECT_NEAR(0.5 * (e[0] + e[2]), (side - 1) / 2.0, 3.0);
    EXPECT_NEAR(0.5 * (e[1] + e[3]), (side - 1) / 2.0, 3.0);
    double inj = 0, bkg = 0;
    for (std::size_t i = 0; i < imp._inj->GetBufferedRegion().GetNumberOfPixels(); ++i) {
        inj += imp._inj->GetBufferPointer()[i];
        bkg += imp._bkg->GetBufferPointer()[i];
    }
    EXPECT_GT(inj, 2.0 * bkg);

    imp._detectInjectionBundle();
    ASSERT_TRUE(imp._bbox);
    const auto lo = imp._bbox->GetMinimum(), hi = imp._bbox->GetMaximum();
    EXPECT_NEAR(lo[0], e[0], 3.0);
    EXPECT_NEAR(lo[1], e[1], 3.0);
    EXPECT_NEAR(hi[0], e[2], 3.0);
    EXPECT_NEAR(hi[1], e[3], 3.0);
}

// A background bundle shifted by (4, -3) pixels: the registration reports motion, logged
// once; a reference file name turns the registration off.
TEST(StitcherImages, ShiftedBackgroundIsRegisteredAsMotionUnlessAReferenceIsGiven)
{
    qv::test::StitchAcquisitionSpec spec;
    spec.bkgShiftX = 4.0;
    spec.bkgShiftY = -3.0;
    const qv::test::StitchAcquisitions acq(spec);
    const qv::ConfigStitcher config;
    for (const QString& reference : {QString(), QStringLiteral("reference.zrv")}) {
        SCOPED_TRACE(reference.toStdString());
        BundleStitcher::Imp imp(acq.files(), reference, config, std::string());
        qv::LogCapture log;
        imp.stitchImages();
        const bool registered = reference.isEmpty();
        EXPECT_EQ(imp._motion, registered);
        const auto warnings = log.withCode(QStringLiteral("MOTION"));
        ASSERT_EQ(warnings.size(), registered ? 1u : 0u);
        if (registered) {
            EXPECT_EQ(warnings[0].level, qv::LogLevel::getWarning());
            EXPECT_EQ(warnings[0].message, QStringLiteral("Motion detected between fluo and background images"));
        }
    }
}

} // namespace
