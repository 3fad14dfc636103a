#include "stitcherfixtures.h"

#include <libprobefit/bundlestitcher_imp.h>
#include <libprobefit/distomgr.h>
#include <libprobefit/distortionmodelfromfibers.h>

#include <libprobefit/bundlestitcher.h>

#include <libbasics/processingexception.h>
#include <libjournal/logcapture.h>
#include <libmoviestore/imagereader.h>
#include <libsettings/configexception.h>
#include <libsettings/configstitcher.h>

#include <expectthrown.h>
#include <filesizelimit.h>
#include <stitchacquisitions.h>
#include <testenv.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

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

namespace {

QString calibrationSettings()
{
    return qv::test::SourceResources::path() + QStringLiteral("/etc/config/calibration.xml");
}

std::string pathIn(const QString& folder, const char* name)
{
    return QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(name)).toStdString();
}

// The shipped resources and a writable folder, for the calibrator.
class BundleStitcherRun : public ::testing::Test
{
protected:
    qv::test::SourceResources _resources;
    qv::test::WritableFolders _folders;
};

TEST_F(BundleStitcherRun, SyntheticAcquisitionsGiveTheBundleItsFibresAndTheFiles)
{
    const qv::test::StitchAcquisitions acq;
    const qv::ConfigStitcher config;
    std::vector<std::string> files = acq.files();
    qv::BundleStitcher stitcher(files, config, calibrationSettings().toStdString());

    const auto inj = stitcher.getInj(), bkg = stitcher.getBkg(), map = stitcher.getMap();
    ASSERT_TRUE(inj && bkg && map);
    EXPECT_EQ(stitcher.getInj().GetPointer(), inj.GetPointer());
    EXPECT_EQ(stitcher.getBkg().GetPointer(), bkg.GetPointer());
    EXPECT_EQ(stitcher.getMap().GetPointer(), map.GetPointer());
    EXPECT_FALSE(stitcher.motionBetweenFluoAndBackground());
    const auto e = qv::test::positiveExtent(inj.GetPointer());
    EXPECT_NEAR(e[3] - e[1], e[2] - e[0], 1);
    EXPECT_FALSE(qv::DistoMgr::instance()->isValid()); // left cleared on success

    // One label per fibre, within 3 % of the truth.
    std::set<unsigned short> labels(map->GetBufferPointer(),
                                    map->GetBufferPointer() + map->GetBufferedRegion().GetNumberOfPixels());
    labels.erase(0);
    const double truth = static_cast<double>(acq.fibreCount());
    EXPECT_NEAR(static_cast<double>(labels.size()), truth, 0.03 * truth);

    const QString out = _folders.write();
    stitcher.writeFiles(pathIn(out, "bkg.zrv"), pathIn(out, "inj.zrv"), pathIn(out, "map.zrv"));
    for (const char* name : {"bkg.zrv", "inj.zrv", "map.zrv"}) {
        SCOPED_TRACE(name);
        qv::ImageReader reader(out + QLatin1Char('/') + QLatin1String(name));
        std::vector<float> fibres;
        reader.getRasterFiberContinuousIndexes(fibres, qv::ImageReader::NoFiberFiltering);
        EXPECT_NEAR(fibres.size() / 2.0, truth, 0.03 * truth);
        QString uid;
        EXPECT_TRUE(reader.attribute(QStringLiteral("eocu_uid"), uid));
        EXPECT_EQ(uid, QString::fromLatin1(qv::test::StitchAcquisitions::kUid));
        const auto time = reader.getFrameTiming(0u);
        ASSERT_TRUE(time);
        EXPECT_EQ(time->tv_sec, acq.spec().firstSeconds);
        float fovx = 0;
        ASSERT_TRUE(reader.attribute(QStringLiteral("fovx"), fovx));
        EXPECT_FLOAT_EQ(fovx, static_cast<float>(inj->GetLargestPossibleRegion().GetSize()[0] * inj->GetSpacing()[0]));
    }

    // Written again on a disk that is full: the three old files stay, nothing is left beside.
    std::vector<QByteArray> old;
    for (const char* name : {"bkg.zrv", "inj.zrv", "map.zrv"}) {
        QFile f(out + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        old.push_back(f.readAll());
    }
    const QStringList entries = QDir(out).entryList(QDir::Files | QDir::Hidden);
    {
        qv::test::FileSizeLimit limit(1000);
        EXPECT_THROW(stitcher.writeFiles(pathIn(out, "bkg.zrv"), pathIn(out, "inj.zrv"), pathIn(out, "map.zrv")),
                     qv::BaseException);
    }
    int i = 0;
    for (const char* name : {"bkg.zrv", "inj.zrv", "map.zrv"}) {
        SCOPED_TRACE(name);
        QFile f(out + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), old[std::size_t(i++)]);
    }
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), entries);
}

TEST_F(BundleStitcherRun, EstimatedDistortionsGiveTheScanAngles)
{
    const qv::test::StitchAcquisitions acq;
    qv::ConfigStitcher config;
    config._value_estimate_distortions = true;
    qv::DistoMgr::instance()->setIdentityDistortions();
    std::vector<std::string> files = acq.files();
    const qv::BundleStitcher stitcher(files, config, calibrationSettings().toStdString());
    double t0 = 0, t1 = 0;
    qv::DistoMgr::instance()->getDistortionParameters(t0, t1);
    EXPECT_NEAR(t0, acq.spec().t0, 2e-2);
    EXPECT_NEAR(t1, acq.spec().t1, 2e-2);
    EXPECT_TRUE(QFileInfo::exists(_folders.write() + QStringLiteral("/disto.zrv")));
}

TEST_F(BundleStitcherRun, EstimatedDistortionsNeedAWritableFolder)
{
    const qv::test::StitchAcquisitions acq;
    qv::ConfigStitcher config;
    config._value_estimate_distortions = true;
    std::vector<std::string> files = acq.files();
    qv::test::ScopedEnv restore("QVLUMORA_WRITE", QString());
    qunsetenv("QVLUMORA_WRITE");
    qv::test::expectThrown<qv::ConfigException>(
        [&] { qv::BundleStitcher(files, config, calibrationSettings().toStdString()); },
        {QStringLiteral("ENV_VARIABLE_UNSET"), "QVLUMORA_WRITE is not set: no folder for the distortion file",
         qv::CONFIG, "calibration.bundlestitcher"});
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/disto.zrv")));
}

TEST_F(BundleStitcherRun, ItkFailuresCarryTheirDescription)
{
    qv::test::StitchAcquisitionSpec spec;
    spec.n = 1;
    const qv::test::StitchAcquisitions acq(spec);
    qv::ConfigStitcher config;
    config._value_n_images_per_strip = 1;
    std::vector<std::string> files = acq.files();
    const auto e = qv::test::expectThrown<qv::ProcessingException>(
        [&] { qv::BundleStitcher(files, config, calibrationSettings().toStdString()); },
        {QStringLiteral("BUNDLESTITCHER"), "Caught itk::Exception: ExceptionObject", qv::IMPROCESS,
         "calibration.bundlestitcher", std::nullopt});
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->getDetails().contains(QStringLiteral("You need at least 2 images to compute this filter")));
}

// Found centres against the true fibres of the stitched bundle. The stitched image holds the
// reference rotation's bundle up to a shift and the rescaling, so an affine map from true to
// image coordinates is refitted from mutual nearest pairs a few times; a found centre then
// matches the fibre nearest to it when they are under half a pitch apart, at most once each.
struct StitchMatch
{
    std::size_t matched = 0, stray = 0;
    std::size_t close = 0; // matched within 1 pixel
};

StitchMatch matchStitchedFibres(const std::vector<float>& xy, const std::vector<qv::test::SyntheticFibre>& truth,
                                double pitch)
{
    const std::size_t n = xy.size() / 2;
    double a[6] = {1, 0, 0, 0, 1, 0}; // x' = a0 x + a1 y + a2, y' = a3 x + a4 y + a5
    for (std::size_t i = 0; i < n; ++i) {
        a[2] += xy[2 * i] / double(n);
        a[5] += xy[2 * i + 1] / double(n);
    }
    std::vector<std::size_t> nearest(n);
    std::vector<double> distance(n);
    const auto match = [&] {
        for (std::size_t i = 0; i < n; ++i) {
            double best = 1e300;
            for (std::size_t j = 0; j < truth.size(); ++j) {
                const double dx = a[0] * truth[j].x + a[1] * truth[j].y + a[2] - xy[2 * i];
                const double dy = a[3] * truth[j].x + a[4] * truth[j].y + a[5] - xy[2 * i + 1];
                if (dx * dx + dy * dy < best) {
                    best = dx * dx + dy * dy;
                    nearest[i] = j;
                }
            }
            distance[i] = std::sqrt(best);
        }
    };
    for (int pass = 0; pass < 4; ++pass) {
        match();
        // Normal equations of the pairs under half a pitch, solved by Cramer's rule.
        double m[3][3] = {}, bx[3] = {}, by[3] = {};
        for (std::size_t i = 0; i < n; ++i) {
            if (distance[i] > 0.5 * pitch)
                continue;
            const double v[3] = {truth[nearest[i]].x, truth[nearest[i]].y, 1.0};
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c)
                    m[r][c] += v[r] * v[c];
                bx[r] += v[r] * xy[2 * i];
                by[r] += v[r] * xy[2 * i + 1];
            }
        }
        const auto det = [](const double q[3][3]) {
            return q[0][0] * (q[1][1] * q[2][2] - q[1][2] * q[2][1]) -
                   q[0][1] * (q[1][0] * q[2][2] - q[1][2] * q[2][0]) +
                   q[0][2] * (q[1][0] * q[2][1] - q[1][1] * q[2][0]);
        };
        const double d = det(m);
        if (!(std::fabs(d) > 0))
            break;
        for (int c = 0; c < 3; ++c) {
            double qx[3][3], qy[3][3];
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 3; ++k) {
                    qx[r][k] = k == c ? bx[r] : m[r][k];
                    qy[r][k] = k == c ? by[r] : m[r][k];
                }
            a[c] = det(qx) / d;
            a[3 + c] = det(qy) / d;
        }
    }
    match();
    StitchMatch result;
    std::vector<char> taken(truth.size(), 0);
    for (std::size_t i = 0; i < n; ++i)
        if (distance[i] < 0.5 * pitch && !taken[nearest[i]]) {
            taken[nearest[i]] = 1;
            ++result.matched;
            if (distance[i] <= 1.0)
                ++result.close;
        } else {
            ++result.stray;
        }
    return result;
}

// The probe's own attributes for the acquisitions (a field of view of micronsPerPixel, by
// default 3.3 µm per pitch, the black level, the unit) and the shipped stitcher settings with
// the probe's diameter.
void setProbe(qv::test::StitchAcquisitionSpec& spec, qv::ConfigStitcher& config, double micronsPerPixel = 0.0)
{
    if (micronsPerPixel <= 0.0)
        micronsPerPixel = 3.3 / spec.pitch;
    spec.attributes = {{QStringLiteral("pfovx"), QString::number(spec.width * micronsPerPixel, 'g', 9)},
                       {QStringLiteral("pfovy"), QString::number(spec.height * micronsPerPixel, 'g', 9)},
                       {QStringLiteral("black"), QString::number(spec.black)},
                       {QStringLiteral("eocu_uid"), QString::fromLatin1(qv::test::StitchAcquisitions::kUid)}};
    config._value_probe_diameter = static_cast<float>(2.0 * spec.radius * micronsPerPixel);
}

struct StitchedFibres
{
    std::size_t labels = 0, centres = 0; // labels of the map, centres of the injection file
    StitchMatch match;
};

// The map's labels, and the written injection file's centres matched to the true fibres.
StitchedFibres stitchedFibres(qv::BundleStitcher& stitcher, const qv::test::StitchAcquisitions& acq, const QString& out)
{
    const auto map = stitcher.getMap();
    std::set<unsigned short> labels(map->GetBufferPointer(),
                                    map->GetBufferPointer() + map->GetBufferedRegion().GetNumberOfPixels());
    labels.erase(0);
    stitcher.writeFiles(pathIn(out, "bkg.zrv"), pathIn(out, "inj.zrv"), pathIn(out, "map.zrv"));
    std::vector<float> xy;
    qv::ImageReader(out + QStringLiteral("/inj.zrv"))
        .getRasterFiberContinuousIndexes(xy, qv::ImageReader::NoFiberFiltering);
    StitchedFibres result;
    result.labels = labels.size();
    result.centres = xy.size() / 2;
    result.match = matchStitchedFibres(xy, acq.fibres(), acq.spec().pitch);
    return result;
}

// The fibres of a bundle kept: labels within 3 % of the true count, at least 97 % of the true
// fibres found within a pixel, at most 1 % of it stray.
void expectFibresKept(const StitchedFibres& f, std::size_t truth, const char* what)
{
    std::printf("%s: stitched %zu centres for %zu fibres: %zu matched (%zu within 1 pixel), %zu stray\n", what,
                f.centres, truth, f.match.matched, f.match.close, f.match.stray);
    const double n = static_cast<double>(truth);
    EXPECT_NEAR(static_cast<double>(f.labels), n, 0.03 * n);
    EXPECT_GE(static_cast<double>(f.match.close), 0.97 * n);
    EXPECT_LE(static_cast<double>(f.match.stray), 0.01 * n);
}

// A denser bundle seen through the stronger scan distortion (-0.6, 0.6): six groups of three
// sliding frames with a black level and frame times, the shipped settings with the probe's
// diameter, a field of view of 3.3 µm per pitch. Every fibre is found once, with no strays.
TEST_F(BundleStitcherRun, DenseBundleUnderStrongScanDistortionKeepsItsFibres)
{
    qv::test::StitchAcquisitionSpec spec;
    spec.pitch = 3.5;
    spec.radius = 133.0;
    spec.sigma = 1.0;
    spec.t0 = -0.6;
    spec.t1 = 0.6;
    qv::ConfigStitcher config;
    setProbe(spec, config);
    const qv::test::StitchAcquisitions acq(spec);
    std::vector<std::string> files = acq.files();
    qv::BundleStitcher stitcher(files, config, calibrationSettings().toStdString());

    expectFibresKept(stitchedFibres(stitcher, acq, _folders.write()), acq.fibreCount(), "dense bundle");
}

// Bundles of about 5,200 fibres at pitches 4 and 4.5 whose edge cuts the outer ring through
// its centres, seen through the scan distortion (-0.6, 0.6) in frames that cover them: six
// groups of three sliding frames, a black level, frame times, the shipped settings with the
// probe's diameter. The count holds within 3 % of the fibres whose centre lies inside the
// edge, nearly all found centres sit on a true fibre and almost none is stray.
TEST_F(BundleStitcherRun, BundleWhoseEdgeCutsTheOuterRingKeepsItsFibres)
{
    struct Case
    {
        double pitch, radius, edge, sigma;
        unsigned int width, height;
    };
    const Case cases[] = {{4.0, 152.0, 152.0, 1.1, 200, 200}, {4.5, 171.0, 170.0, 1.2, 224, 240}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        qv::test::StitchAcquisitionSpec spec;
        spec.pitch = c.pitch;
        spec.radius = c.radius;
        spec.edgeRadius = c.edge;
        spec.sigma = c.sigma;
        spec.width = c.width;
        spec.height = c.height;
        spec.t0 = -0.6;
        spec.t1 = 0.6;
        qv::ConfigStitcher config;
        setProbe(spec, config);
        const qv::test::StitchAcquisitions acq(spec);
        std::vector<std::string> files = acq.files();
        qv::BundleStitcher stitcher(files, config, calibrationSettings().toStdString());

        std::size_t inside = 0;
        for (const auto& f : acq.fibres())
            if (f.x * f.x + f.y * f.y <= c.edge * c.edge)
                ++inside;
        ASSERT_GT(inside, 5000u);
        ASSERT_LT(inside, acq.fibreCount());
        expectFibresKept(stitchedFibres(stitcher, acq, _folders.write()), inside, "inside the edge");
    }
}

// A bundle twice as wide as the frames, at 1 µm per pixel (fibres 4 µm apart where the
// calibration settings expect 3.3), seen through the scan distortion (-0.6, 0.6) in three
// frames of 160 x 224 pixels sliding 50 rows: every fibre lies well inside one of the three
// rotated strips, so the stitched bundle holds them all, out to its edge. Bundles drawn
// apart: the strips land at any fraction of a pixel from one another, and the fused image's
// grey levels differ from one draw to the next.
TEST_F(BundleStitcherRun, BundleWiderThanItsFramesKeepsItsFibresToTheEdge)
{
    for (const std::uint32_t seed : {6u, 8u, 12u, 13u}) {
        SCOPED_TRACE(seed);
        qv::test::StitchAcquisitionSpec spec;
        spec.seed = seed;
        spec.pitch = 4.0;
        spec.radius = 152.0;
        spec.width = 160;
        spec.height = 224;
        spec.step = 50.0;
        spec.black = 50;
        spec.t0 = -0.6;
        spec.t1 = 0.6;
        qv::ConfigStitcher config;
        setProbe(spec, config, 1.0);
        const qv::test::StitchAcquisitions acq(spec);
        std::vector<std::string> files = acq.files();
        qv::BundleStitcher stitcher(files, config, calibrationSettings().toStdString());

        expectFibresKept(stitchedFibres(stitcher, acq, _folders.write()), acq.fibreCount(), "wide bundle");
    }
}

// A unit without scan distortion and wide fibre spots (Gaussian sigma 1.4 px at pitch 4): the
// fibres found in the middle frame spread evenly along x, a straight cumulative distribution
// that the model only approaches as its angles close in, and the fit drifts to two angles a
// few ten-thousandths of a radian apart, next to -pi/2 in one draw and to +pi/2 in the other,
// which the single-precision correction cannot apply (columns up to 1.8 pixels off). Stitched
// with the shipped settings and distortions estimated, the model is refused with a warning
// naming it and the strips are not corrected (the manager keeps the model the run found): the
// bundle keeps the fibres it keeps with the unit's own identity model, within the tolerances
// of the runs above.
TEST_F(BundleStitcherRun, DegenerateFittedDistortionIsRefusedAndTheFibresKept)
{
    for (const std::uint32_t seed : {16u, 30u}) {
        SCOPED_TRACE(seed);
        qv::test::StitchAcquisitionSpec spec;
        spec.seed = seed;
        spec.sigma = 1.4;
        spec.t0 = 0.0;
        spec.t1 = 0.0;
        qv::ConfigStitcher config;
        setProbe(spec, config);
        const qv::test::StitchAcquisitions acq(spec);
        std::vector<std::string> files = acq.files();
        const auto stitched = [&](bool estimate, qv::LogCapture& log) {
            config._value_estimate_distortions = estimate;
            log.clear();
            qv::BundleStitcher stitcher(files, config, calibrationSettings().toStdString());
            return stitchedFibres(stitcher, acq, _folders.write());
        };
        qv::LogCapture log;
        const StitchedFibres unitModel = stitched(false, log);
        EXPECT_FALSE(log.contains(QStringLiteral("BADDISTO")));

        const qv::DistoMgr::Model found = qv::DistoMgr::instance()->model();
        const StitchedFibres fitted = stitched(true, log);
        double t0 = 0, t1 = 0;
        qv::DistortionModelFromFibers(QFile::encodeName(_folders.write() + QStringLiteral("/disto.zrv")).constData())
            .getParameters(t0, t1);
        ASSERT_LT(std::fabs(t1 - t0), 1e-3);
        const auto warnings = log.withCode(QStringLiteral("BADDISTO"));
        EXPECT_EQ(warnings.size(), 1u);
        for (const qv::LogRecord& warning : warnings) {
            EXPECT_EQ(warning.level, qv::LogLevel::getWarning());
            EXPECT_TRUE(
                warning.message.startsWith(QStringLiteral("Distortion model t0=[%1],t1=[%2] refused").arg(t0).arg(t1)))
                << warning.message.toStdString();
        }
        const qv::DistoMgr::Model held = qv::DistoMgr::instance()->model();
        EXPECT_EQ(held.t0, found.t0);
        EXPECT_EQ(held.t1, found.t1);
        EXPECT_EQ(held.valid, found.valid);

        std::printf("fit (%.9g, %.9g): %zu labels, %zu centres within 1 pixel, %zu stray; unit's model: %zu labels, "
                    "%zu within 1 pixel\n",
                    t0, t1, fitted.labels, fitted.match.close, fitted.match.stray, unitModel.labels,
                    unitModel.match.close);
        const double labels = static_cast<double>(unitModel.labels);
        EXPECT_NEAR(static_cast<double>(fitted.labels), labels, 0.03 * labels);
        EXPECT_GE(static_cast<double>(fitted.match.close), 0.97 * static_cast<double>(unitModel.match.close));
        EXPECT_LE(static_cast<double>(fitted.match.stray), 0.01 * static_cast<double>(acq.fibreCount()));
    }
}

// The distortion manager as a run finds it (a model of another unit, valid or cleared) is
// how the run leaves it when the unit's model is one the correction refuses (the strips go
// uncorrected: here the frames have no scan distortion, and the run succeeds) and when the
// run fails, in the strips (an ITK failure), in the calibration (no settings file) or after a
// refused model.
TEST_F(BundleStitcherRun, ARefusedModelOrAFailedRunLeavesTheDistortionManagerAsItWas)
{
    struct Case
    {
        const char* what;
        bool refused;    // the unit's file holds a model the correction refuses
        int n;           // frames per group
        bool settings;   // the calibration's settings file is there
        bool foundValid; // the manager's flag before the run
    };
    const Case cases[] = {
        {"refused model", true, 3, true, true},
        {"ITK failure in the strips", false, 1, true, false},
        {"failed calibration", false, 3, false, true},
        {"refused model, failed calibration", true, 3, false, false},
    };
    const double found[] = {-0.2, 0.3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qv::test::StitchAcquisitionSpec spec;
        spec.n = c.n;
        if (c.refused)
            spec.t0 = spec.t1 = 0.0;
        const qv::test::StitchAcquisitions acq(spec);
        if (c.refused)
            acq.writeUnitFile(1.55628368, 1.55658631);
        qv::ConfigStitcher config;
        config._value_n_images_per_strip = c.n;
        std::vector<std::string> files = acq.files();
        const std::string settings =
            c.settings ? calibrationSettings().toStdString() : std::string("/absent/calibration.xml");
        qv::DistoMgr* disto = qv::DistoMgr::instance();
        ASSERT_TRUE(disto->computeDistortionsFromParameters(found[0], found[1]));
        disto->setValid(c.foundValid);
        qv::LogCapture log;
        if (c.refused && c.settings) {
            EXPECT_NO_THROW(qv::BundleStitcher(files, config, settings));
        } else {
            EXPECT_THROW(qv::BundleStitcher(files, config, settings), qv::BaseException);
        }
        EXPECT_EQ(log.withCode(QStringLiteral("BADDISTO")).size(), c.refused ? 1u : 0u);
        double t0 = 0, t1 = 0;
        disto->getDistortionParameters(t0, t1);
        EXPECT_EQ(t0, found[0]);
        EXPECT_EQ(t1, found[1]);
        EXPECT_EQ(disto->isValid(), c.foundValid);
    }
}

} // namespace
