/*
 * Renders a synthetic fibre bundle and takes a calibrator through its whole working order:
 * calibration, optical model, image stream, then frames. One test expects a zero field of view to
 * be refused. The other calibrates, reads the files back, calibrates again on unchanged inputs,
 * and then feeds three frames of a drifting texture. The display is mapped back to raw coordinates
 * by a fit over the fibre centres, so each displayed pixel can be compared with the texture that
 * was put in.
 */
#include "calibratorfixtures.h"

#include <libbasics/processingexception.h>

#include <expectthrown.h>
#include <fibrebundle.h>

#include <gtest/gtest.h>

#include <QFile>

#include <cmath>
#include <random>
#include <vector>

namespace {

using qv::test::CalibratorFixture;

// A raw frame of the synthetic bundle in which fibre i shows a spot of height amplitude[i]
// over its background plateau, with the image model of the synthetic bundle.
std::vector<qv::RawPixelType> renderBundle(const qv::test::FibreBundleSpec& spec,
                                           const std::vector<qv::test::SyntheticFibre>& fibres,
                                           const std::vector<double>& amplitude, std::uint32_t seed)
{
    const long w = spec.width, h = spec.height;
    // At five sigma the spot has fallen to exp(-12.5), about 3.7e-6, so cutting a spot of height
    // 1000 there loses less than 0.004 grey levels.
    const long reach = long(std::ceil(5.0 * spec.sigma));
    // Spots, then the plateau of the nearest fibre within 0.75 pitch (0 elsewhere).
    std::vector<double> value(std::size_t(w * h), 0.0), plateau(value.size(), 0.0), nearest(value.size(), 1e300);
    for (std::size_t i = 0; i < fibres.size(); ++i) {
        const auto& f = fibres[i];
        const long fx = long(std::floor(f.x + 0.5)), fy = long(std::floor(f.y + 0.5));
        // The window is clipped to the frame, so a fibre near the edge gives a partial spot and no
        // index falls outside the buffers.
        for (long y = std::max(0L, fy - reach); y <= std::min(h - 1, fy + reach); ++y)
            for (long x = std::max(0L, fx - reach); x <= std::min(w - 1, fx + reach); ++x) {
                const double d2 = (x - f.x) * (x - f.x) + (y - f.y) * (y - f.y);
                const std::size_t p = std::size_t(y * w + x);
                value[p] += amplitude[i] * std::exp(-d2 / (2 * spec.sigma * spec.sigma));
                // Spots add up where they overlap, but the plateau comes from one fibre. 0.5625 is
                // 0.75 squared, so at a pitch of 4 the limit is d2 <= 9, three pixels from the
                // centre. On a tie the earlier fibre keeps the pixel.
                if (d2 < nearest[p] && d2 <= 0.5625 * spec.pitch * spec.pitch) {
                    nearest[p] = d2;
                    plateau[p] = f.background;
                }
            }
    }
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, spec.noise);
    std::vector<qv::RawPixelType> out(value.size(), 0);
    // A pixel that no fibre claimed stays exactly 0, even if the tail of a spot reached it, while
    // claimed pixels are held within 1 to 65535. Zero therefore marks the outside of the bundle.
    for (std::size_t p = 0; p < value.size(); ++p)
        if (nearest[p] < 1e300)
            out[p] = qv::RawPixelType(
                std::min(65535.0, std::max(1.0, std::floor(plateau[p] + value[p] + noise(rng) + 0.5))));
    return out;
}

// Smooth texture in [-1, 1], about 16 fibres per period.
double texture(double x, double y)
{
    // Two plane waves with periods of 64 and about 46.7 pixels run in different directions, and
    // half their sum stays within [-1, 1].
    const double pi2 = 6.283185307179586, period = 64.0;
    return 0.5 *
           (std::sin(pi2 * (0.8 * x + 0.6 * y) / period) + std::sin(pi2 * (-0.5 * x + 0.866 * y) / (0.73 * period)));
}

// Least-squares line through (a[i], b[i]) on every other entry from `axis` on.
void fitAxis(const std::vector<float>& from, const std::vector<float>& to, int axis, double& slope, double& offset)
{
    // The vectors hold x, y pairs, so axis 0 reads entries 0, 2, 4 and axis 1 reads 1, 3, 5. `to`
    // must be at least as long as `from`.
    double sx = 0, sy = 0, sxx = 0, sxy = 0, n = 0;
    for (std::size_t i = std::size_t(axis); i < from.size(); i += 2) {
        sx += from[i];
        sy += to[i];
        sxx += double(from[i]) * from[i];
        sxy += double(from[i]) * to[i];
        n += 1;
    }
    // Closed-form solution, which needs at least two different abscissae or the denominator is
    // zero. The points (0, 1) and (1, 3) give (2 * 3 - 1 * 4) / (2 * 1 - 1) = 2, then an offset of
    // (4 - 2 * 1) / 2 = 1.
    slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    offset = (sy - slope * sx) / n;
}

class CalibratorBundle : public CalibratorFixture
{};

TEST_F(CalibratorBundle, FieldOfViewNeverSetIsRefusedByTheStandardCalibration)
{
    qv::test::FibreBundleSpec spec;
    spec.width = spec.height = 64;
    spec.fibreCount = 200;
    const qv::test::FibreBundle bundle = qv::test::makeFibreBundle(spec);
    // Every other input is filled in, so the zero field of view is the one thing left to refuse.
    setCalibrationInputs(bundle.image, 0.f, 0.f, qv::test::boxOf(0, 0, 63, 63));
    qv::test::expectThrown<qv::ProcessingException>(
        [&] { cal.calibrate(); },
        {QStringLiteral("CALIB_STD_BADFOV"),
         "The proximal field of view (0, 0) micrometres is not finite and positive; set it before calibrating",
         qv::CONFIG, "calibration.stdcalib"});
    // The refusal has to come before any map is written.
    EXPECT_FALSE(written("map.zrv"));
}

TEST_F(CalibratorBundle, StandardCalibrationWritesItsFilesThenFramesShowTheMovingTexture)
{
    const qv::test::FibreBundleSpec spec; // 640 x 640, 20,401 fibres, 4 pixels apart
    const qv::test::FibreBundle bundle = qv::test::makeFibreBundle(spec);
    // 640 pixels at 4 pixels per fibre are 160 pitches, which makes 528 micrometres.
    const float fov = 640 * 3.3f / 4; // micrometres: fibres 3.3 µm apart
    setCalibrationInputs(bundle.image, fov, fov, qv::test::boxOf(0, 0, 639, 639));
    int progress = 0;
    QObject::connect(&cal, &qv::Calibrator::sigUpdateProgress, [&](float) { ++progress; });

    cal.calibrate();
    ASSERT_NE(cal.getCalibData(), nullptr);
    EXPECT_GT(progress, 0);
    EXPECT_TRUE(written("map.zrv"));
    EXPECT_TRUE(written("inj.zrv"));
    const unsigned found = cal.getCalibData()->getNumberOfFibers();
    EXPECT_EQ(cal.getVecDataSize(), int(found) + 1);
    // Two per cent of 20,401 allows the detection to be off by about 408 fibres.
    EXPECT_NEAR(double(found), double(spec.fibreCount), 0.02 * spec.fibreCount);
    // The files hold this calibration.
    qv::CalibGeoType::Pointer reread = qv::CalibGeoType::New();
    reread->loadCalibFromFiles(folders.write() + QStringLiteral("/inj.zrv"),
                               folders.write() + QStringLiteral("/map.zrv"));
    EXPECT_EQ(reread->getNumberOfFibers(), found);

    // Nothing changed: no calibration, no file.
    QFile::remove(folders.write() + QStringLiteral("/map.zrv"));
    QFile::remove(folders.write() + QStringLiteral("/inj.zrv"));
    // The files of the first run are deleted so that their absence later proves that nothing was
    // rewritten. Keeping the pointer shows whether the same calibration object stays in place.
    qv::CalibGeoType* first = cal.getCalibData();
    progress = 0;
    cal.calibrate();
    EXPECT_EQ(progress, 0);
    EXPECT_EQ(cal.getCalibData(), first);
    EXPECT_FALSE(written("map.zrv"));
    EXPECT_FALSE(written("inj.zrv"));

    // Set-ups: a dark frame as background, the calibration frame as injection reference.
    const std::vector<double> dark(bundle.fibres.size(), 0.0);
    // With zero amplitudes the frame holds just the plateaus and noise. Its seed differs from
    // those of the later frames, so their noise does not cancel against it.
    const std::vector<qv::RawPixelType> darkFrame = renderBundle(spec, bundle.fibres, dark, 5);
    const qv::RawImage2DType::Pointer background =
        qv::test::makeImage<qv::RawPixelType>(spec.width, spec.height, [&](double x, double y) {
            return double(darkFrame[std::size_t(y) * spec.width + std::size_t(x)]);
        });
    setSetupInputs(background, bundle.image);
    // Both set-ups build on the finished calibration and on the inputs given just above, and have
    // to run before a frame is processed.
    cal.initOpticalModel();
    cal.initImageProcStream();

    int w = 0, h = 0;
    cal.getDispDataSize(w, h);
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);
    std::vector<float> rawCentres, dispCentres;
    cal.getRawRasterFiberContinuousIndexesTab(rawCentres);
    cal.getDispRasterFiberContinuousIndexesTab(dispCentres);
    ASSERT_EQ(rawCentres.size(), dispCentres.size());
    // Both tables list the fibres in the same order, so pairing entries is enough to recover the
    // scale and shift. Fitting each axis alone assumes there is no rotation between raw and
    // display.
    double ax, bx, ay, by; // display = a · raw + b per axis
    fitAxis(rawCentres, dispCentres, 0, ax, bx);
    fitAxis(rawCentres, dispCentres, 1, ay, by);

    std::vector<qv::disp_type> disp(std::size_t(w) * std::size_t(h));
    const double speed = 2.5;
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        std::vector<double> amplitude(bundle.fibres.size());
        for (std::size_t i = 0; i < bundle.fibres.size(); ++i) {
            const auto& f = bundle.fibres[i];
            // The texture swings the height between 500 and 1500 times the fibre's gain.
            // Differences in gain that stayed in the display would lower the correlation below.
            amplitude[i] = 1000.0 * f.gain * (1.0 + 0.5 * texture(f.x - speed * k, f.y));
        }
        const std::vector<qv::RawPixelType> raw = renderBundle(spec, bundle.fibres, amplitude, 10 + k);
        ASSERT_TRUE(cal.processRawToDisp(raw.data(), disp.data()));

        // Correlation with the texture over display pixels within 0.85 of the bundle radius.
        double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0, n = 0;
        for (int v = 0; v < h; ++v)
            for (int u = 0; u < w; ++u) {
                // Inverts the fitted line to find the raw position that this display pixel shows.
                // With a slope of 2 and an offset of 10, display column 30 comes from raw column
                // 10.
                const double x = (u - bx) / ax, y = (v - by) / ay;
                // 319.5 is the middle of pixels 0 to 639. Leaving out the rim keeps pixels without
                // a full ring of fibres out of the statistics.
                if ((x - 319.5) * (x - 319.5) + (y - 319.5) * (y - 319.5) > 255.0 * 255.0)
                    continue;
                const double a = disp[std::size_t(v) * w + u], b = texture(x - speed * k, y);
                sa += a, sb += b, saa += a * a, sbb += b * b, sab += a * b, n += 1;
            }
        // Guards against a wrong fit that would leave a handful of pixels to correlate. The disc
        // covers about half of a 640 x 640 frame.
        ASSERT_GT(n, 0.4 * w * h);
        // Pearson's coefficient ignores offset and positive scale, so the display's grey units
        // need not match those of the texture.
        const double r = (n * sab - sa * sb) / std::sqrt((n * saa - sa * sa) * (n * sbb - sb * sb));
        std::printf("frame %d: %d x %d display, correlation with the texture %.4f\n", k, w, h, r);
        EXPECT_GT(r, 0.95);
    }
}

} // namespace
