/*
 * Drives the steps of BundleStitcher::Imp one at a time on small synthetic images, from making the
 * strips through distortion correction, cropping, equalisation and rotation search to rescaling
 * and the fibre map. Most steps work on a StripArray of six images, often passed as both input and
 * output, so a test that compares before and after keeps its own copy of the input. Settings go
 * into a ConfigStitcher before the Imp is built, while values such as _fovx or _searchThreads are
 * set on the Imp before the step runs. The scan distortion model lives in the shared DistoMgr
 * instance and outlasts a test, so tests that depend on it set it first. Refused input is checked
 * by exception code, message, severity and logger, or by the captured log.
 */
#include "stitcherfixtures.h"

#include <libprobefit/bundlestitcher_imp.h>
#include <libprobefit/distomgr.h>

#include <libbasics/processingexception.h>
#include <libjournal/logcapture.h>
#include <libsettings/configstitcher.h>

#include <expectthrown.h>
#include <stitchacquisitions.h>
#include <testenv.h>
#include <testmovie.h>

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>

namespace {

using qv::BundleStitcher;
using qv::test::StitchFloatImage;

// Six groups of two identical 48 x 48 frames: values 200 + (37 x + 91 y) mod 1000, one pixel
// lowered to 150, another raised to 2000. Identical frames collate into the frame itself.
class StripFiles : public ::testing::Test
{
protected:
    static constexpr int kSide = 48;

    StripFiles()
    {
        // Row-major fill, so pixel (x, y) sits at y * kSide + x. The pattern stays within 200 to
        // 1199, which makes the 150 and 2000 set below the sole smallest and largest values of a
        // frame.
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                _frame.push_back(static_cast<std::uint16_t>(200 + (37 * x + 91 * y) % 1000));
        _frame[5 * kSide + 7] = 150;
        _frame[30 * kSide + 20] = 2000;
        // Twelve files at two per strip give exactly the six groups that fill a StripArray. Their
        // content is the same, so one expected image serves for all six strips.
        for (int i = 0; i < 12; ++i) {
            const QString path = _dir.filePath(QStringLiteral("f%1.zrv").arg(i));
            qv::test::TestMovie(kSide, kSide).pixType(QV_USHORT).frame(_frame).write(path);
            _files.push_back(QFile::encodeName(path).toStdString());
        }
        _config._value_n_images_per_strip = 2;
        _config._value_win_fix_strip = 16;
        _config._value_win_mov_strip = 48;
    }

    // The six strips after _makeStrips with the given black level.
    BundleStitcher::Imp::StripArray strips(int blackLevel)
    {
        // A new Imp for each call lets a test change _config between calls. The black level is set
        // by hand after construction and must be in place before _makeStrips runs.
        BundleStitcher::Imp imp(_files, QString(), _config, std::string());
        imp._blackLevel = blackLevel;
        BundleStitcher::Imp::StripArray s;
        imp._makeStrips(s);
        return s;
    }

    // Reference value for the quantile, computed independently of the stitcher: pool the two
    // frames of a group, sort, and take rank floor((N - 1) * q) without interpolating. Here N = 2
    // * 48 * 48 = 4608, so q = 0.5 reads index 2303 and q = 0.25 reads index 1151 (from 1151.75).
    std::uint16_t ranked(double q) const
    {
        std::vector<std::uint16_t> all;
        for (int j = 0; j < 2; ++j)
            all.insert(all.end(), _frame.begin(), _frame.end());
        std::sort(all.begin(), all.end());
        return all[static_cast<std::size_t>(std::floor((all.size() - 1) * q))];
    }

    qv::test::TempDir _dir;
    std::vector<std::uint16_t> _frame;
    std::vector<std::string> _files;
    qv::ConfigStitcher _config;
};

// With quantile 0 the offset is 150, so a pixel of 200 becomes 50. With the black level of 640
// that pixel is clamped to 0, while the 2000 one becomes 1360.
TEST_F(StripFiles, OffsetIsTheQuantileOrTheBlackLevelAndPixelsAtOrBelowItBecomeZero)
{
    struct Case
    {
        float quantile;
        bool subtractBlack;
        int black;
        int offset; // -1: the quantile of the background group
    };
    const Case cases[] = {
        {0.0f, true, 0, -1},     // smallest value, also with a black level of 0
        {0.5f, false, 0, -1},    // rank floor((N - 1) / 2)
        {0.25f, true, 640, 640}, // the black level replaces the estimate
        {0.25f, false, 640, -1}, // unless it is not to be subtracted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.quantile << " " << c.subtractBlack << " " << c.black);
        _config._value_quantile_for_min_estimation = c.quantile;
        _config._value_substract_black_level = c.subtractBlack;
        const auto s = strips(c.black);
        const int offset = c.offset >= 0 ? c.offset : ranked(c.quantile);
        for (std::size_t g = 0; g < 6; ++g) {
            // The size is asserted before the buffer is read, because the loop below indexes it
            // with the pixel count of the input frame.
            ASSERT_EQ(s[g]->GetLargestPossibleRegion().GetSize()[0], static_cast<unsigned>(kSide));
            ASSERT_EQ(s[g]->GetLargestPossibleRegion().GetSize()[1], static_cast<unsigned>(kSide));
            EXPECT_EQ(s[g]->GetSpacing()[0], 1.0);
            const float* p = s[g]->GetBufferPointer();
            // The subtraction is done in int, so a pixel below the offset goes negative and is
            // clamped rather than wrapping round as an unsigned value would.
            for (std::size_t i = 0; i < _frame.size(); ++i)
                ASSERT_FLOAT_EQ(p[i], static_cast<float>(std::max(0, _frame[i] - offset))) << g << " " << i;
        }
    }
    // The loop leaves its last settings in _config. Setting the quantile back to 0 makes the
    // offset the frame minimum, 150, which is the value of the pixel at column 7, row 5.
    _config._value_quantile_for_min_estimation = 0.0f;
    const auto s = strips(0);
    EXPECT_EQ(s[1]->GetBufferPointer()[5 * kSide + 7], 0.0f); // the pixel equal to the offset
}

TEST(StitcherBlackOffset, QuantilesZeroAndOneTakeTheSmallestAndLargestValue)
{
    // Sorted, the five values are 3, 12, 40, 77, 900. The rank is rounded down: 4 * 0.74 = 2.96
    // still gives index 2, which is 40, and 4 * 0.75 = 3 is the first to reach 77.
    const std::pair<float, unsigned short> cases[] = {{0.0f, 3}, {1.0f, 900}, {0.5f, 40}, {0.74f, 40}, {0.75f, 77}};
    for (const auto& c : cases) {
        std::vector<unsigned short> values = {77, 3, 900, 40, 12};
        EXPECT_EQ(BundleStitcher::Imp::_blackOffset(values, c.first), c.second) << c.first;
    }
}

TEST_F(StripFiles, OneFramePerGroupIsAnItkError)
{
    _config._value_n_images_per_strip = 1;
    // Cut to six files so that the count still matches six groups of one, which leaves the group
    // size as the reason for the throw.
    _files.resize(6);
    BundleStitcher::Imp imp(_files, QString(), _config, std::string());
    BundleStitcher::Imp::StripArray s;
    EXPECT_THROW(imp._makeStrips(s), itk::ExceptionObject);
}

// A ramp holding its raw column: the corrected pixel at column c holds the raw column that
// the scan maps onto c, 0 where none.
TEST(StitcherReferenceImage, IsReadAndCorrectedForTheScanDistortion)
{
    qv::test::TempDir dir;
    const int w = 64, h = 8;
    std::vector<float> ramp;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ramp.push_back(static_cast<float>(x));
    const QString path =
        qv::test::TestMovie(w, h).pixType(QV_FLOAT).frame(ramp).write(dir.filePath(QStringLiteral("ref.zrv")));
    qv::ConfigStitcher config;
    // The file list is empty because _prepareReferenceImage is handed its own path.
    const BundleStitcher::Imp imp({}, QString(), config, std::string());
    struct Case
    {
        double t0, t1;
    };
    // Equal angles stand for the identity in this table; the other pair is a real distortion. The
    // model has to be in the manager before the image is prepared.
    for (const Case& c : {Case {0.0, 0.0}, Case {-0.45, 0.5}}) {
        SCOPED_TRACE(c.t1);
        if (c.t0 == c.t1)
            qv::DistoMgr::instance()->setIdentityDistortions();
        else
            ASSERT_TRUE(qv::DistoMgr::instance()->computeDistortionsFromParameters(c.t0, c.t1));
        const auto out = imp._prepareReferenceImage(path);
        ASSERT_EQ(out->GetLargestPossibleRegion().GetSize()[0], static_cast<unsigned>(w));
        ASSERT_EQ(out->GetLargestPossibleRegion().GetSize()[1], static_cast<unsigned>(h));
        // Three columns at either edge are left out, so this test does not pin down what happens
        // at the borders.
        for (int x = 3; x < w - 3; ++x) {
            const double u = x / (w - 1.0);
            // The sine of the scan angle grows evenly over the corrected columns, while the angle
            // itself grows evenly over the raw ones. Column 32 of 64 has u = 32/63, a sine of
            // about 0.0295 and thus an angle of about 0.0295, which lies 0.5047 of the way from t0
            // to t1: raw column 31.80. Both end columns map onto themselves.
            const double raw =
                c.t0 == c.t1 ? x
                             : (w - 1.0) * (std::asin(std::sin(c.t0) + u * (std::sin(c.t1) - std::sin(c.t0))) - c.t0) /
                                   (c.t1 - c.t0);
            // The ramp is linear in x, so linear interpolation between two raw columns returns the
            // fractional raw column itself. The rows are alike, and row 4 stands for them all.
            EXPECT_NEAR(out->GetPixel({{x, 4}}), raw, 1e-2) << x;
        }
    }
}

// Six strips of unequal size, later ones smaller than earlier ones, as a collation that finds
// different frame shifts per group gives: each is corrected at its own size.
TEST(StitcherDistortionCorrection, StripsOfUnequalSizeKeepTheirOwnSize)
{
    const double t0 = -0.45, t1 = 0.5;
    ASSERT_TRUE(qv::DistoMgr::instance()->computeDistortionsFromParameters(t0, t1));
    // Width and height of each strip. Both go down and up again along the array, so a size carried
    // over from an earlier strip would show in a later one.
    const unsigned int sizes[6][2] = {{176, 280}, {176, 262}, {170, 280}, {176, 300}, {160, 250}, {176, 280}};
    BundleStitcher::Imp::StripArray strips;
    for (std::size_t g = 0; g < 6; ++g)
        strips[g] = qv::test::makeFloatImage(sizes[g][0], sizes[g][1],
                                             [](unsigned int x, unsigned int) { return static_cast<float>(x); });
    qv::ConfigStitcher config;
    BundleStitcher::Imp imp({}, QString(), config, std::string());
    // The same array is input and output: the corrected strips replace the ramps.
    imp._distortionsCorrection(strips, strips);
    for (std::size_t g = 0; g < 6; ++g) {
        SCOPED_TRACE(g);
        const auto size = strips[g]->GetLargestPossibleRegion().GetSize();
        ASSERT_EQ(size[0], sizes[g][0]);
        ASSERT_EQ(size[1], sizes[g][1]);
        // The model spans the strip's own width. A strip 160 wide is scaled by 159, not by the 175
        // that fits the first strip.
        const double w = sizes[g][0];
        for (long x = 3; x < static_cast<long>(w) - 3; x += 7) {
            const double u = x / (w - 1.0);
            const double raw =
                (w - 1.0) * (std::asin(std::sin(t0) + u * (std::sin(t1) - std::sin(t0))) - t0) / (t1 - t0);
            EXPECT_NEAR(strips[g]->GetPixel({{x, static_cast<long>(sizes[g][1]) / 2}}), raw, 1e-2) << x;
        }
    }
}

// What the correction takes: the identity, or increasing angles within [-pi/2, pi/2] whose
// single-precision transform places every column within half a pixel of the model.
TEST(StitcherDistortionCorrection, ModelsTheCorrectionCannotApplyAreRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double halfPi = 1.57079632679489661923;
    struct Case
    {
        double t0, t1;
        unsigned int width;
        bool usable;
        const char* what;
    };
    // The narrow pairs are a matter of float resolution. Next to 1, single-precision values are
    // about 6e-8 apart. The sines of -1.47838332 and -1.47792203 differ by about 4.3e-5, some 716
    // such steps: about four per column at width 176, but fewer than one at 896. The pair next to
    // -pi/2 spans about 159 steps and the one next to pi/2 about 73, too few for 176 columns. Both
    // ends of the range are allowed, and equal angles pass only as the identity (0, 0).
    const Case cases[] = {
        {0.0, 0.0, 176, true, "identity"},
        {-0.45, 0.5, 176, true, "unit of the stitch scenes"},
        {-0.6, 0.6, 896, true, "strong distortion, full frame"},
        {-halfPi, halfPi, 896, true, "the whole range"},
        {-1.47838332, -1.47792203, 176, true, "narrow pair the columns still resolve"},
        {-1.54, -1.54, 176, false, "equal angles"},
        {0.3, 0.3, 896, false, "equal angles off zero"},
        {0.5, 0.4, 176, false, "decreasing"},
        {-1.6, 0.5, 176, false, "below -pi/2"},
        {-0.5, 1.6, 176, false, "above pi/2"},
        {nan, 0.1, 176, false, "NaN"},
        {0.1, inf, 176, false, "infinite"},
        {-1.54722829, -1.54683019, 176, false, "narrow pair next to -pi/2"},
        {1.55628368, 1.55658631, 176, false, "narrow pair next to pi/2"},
        {-1.47838332, -1.47792203, 896, false, "the resolved narrow pair over a full frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(BundleStitcher::Imp::_usableDistortion(c.t0, c.t1, c.width), c.usable);
    }
}

// The six strips of the synthetic acquisitions, corrected with models the manager accepts but
// the correction cannot apply: the model is refused once, with its angles, the manager keeps
// it and every strip comes out as it went in.
TEST(StitcherDistortionCorrection, RefusedModelLeavesTheStripsUncorrected)
{
    const qv::test::StitchAcquisitions acq(qv::test::StitchAcquisitionSpec(), false);
    // Kept apart from the strips, since the correction writes into the array it is given and the
    // originals are needed for the comparison and for the second model.
    std::array<qv::test::Raster, 6> rasters;
    for (int g = 0; g < 6; ++g)
        rasters[static_cast<std::size_t>(g)] = acq.strip(g);
    const std::pair<double, double> models[] = {{1.55628368, 1.55658631}, {0.3, 0.3}};
    for (const auto& m : models) {
        SCOPED_TRACE(m.first);
        // The manager takes both models, so the refusal has to come from the correction. The last
        // one stays in the shared instance after this test.
        ASSERT_TRUE(qv::DistoMgr::instance()->computeDistortionsFromParameters(m.first, m.second));
        BundleStitcher::Imp::StripArray strips;
        for (std::size_t g = 0; g < 6; ++g)
            strips[g] = qv::test::toImage(rasters[g]);
        qv::ConfigStitcher config;
        BundleStitcher::Imp imp({}, QString(), config, std::string());
        // The capture has to exist before the correction runs. It is created anew for each model,
        // so the count below covers one call.
        qv::LogCapture log;
        imp._distortionsCorrection(strips, strips);

        // A single warning for six strips: the refusal is reported per call and not per strip.
        const auto warnings = log.withCode(QStringLiteral("BADDISTO"));
        EXPECT_EQ(warnings.size(), 1u);
        for (const qv::LogRecord& warning : warnings) {
            EXPECT_EQ(warning.level, qv::LogLevel::getWarning());
            EXPECT_EQ(warning.logger, QStringLiteral("calibration.bundlestitcher"));
            // QString::arg writes a double with six significant digits by default, so the first
            // model reads t0=[1.55628],t1=[1.55659]. A change of number format in the logged
            // message would fail here.
            EXPECT_EQ(warning.message,
                      QStringLiteral("Distortion model t0=[%1],t1=[%2] refused: its angles must increase within "
                                     "[-pi/2, pi/2], far enough apart for the correction to place every column "
                                     "within half a pixel; the strips are not corrected for scan distortion")
                          .arg(m.first)
                          .arg(m.second));
        }
        // Started at 1, which is in neither model, so a getter that left them untouched would be
        // noticed.
        double t0 = 1, t1 = 1;
        qv::DistoMgr::instance()->getDistortionParameters(t0, t1);
        EXPECT_EQ(t0, m.first);
        EXPECT_EQ(t1, m.second);
        EXPECT_TRUE(qv::DistoMgr::instance()->isValid());
        for (std::size_t g = 0; g < 6; ++g) {
            SCOPED_TRACE(g);
            const qv::test::Raster& in = rasters[g];
            ASSERT_EQ(strips[g]->GetLargestPossibleRegion().GetSize()[0], in.width);
            ASSERT_EQ(strips[g]->GetLargestPossibleRegion().GetSize()[1], in.height);
            // Largest deviation over the whole strip. One failure line per strip is enough, where
            // a check per pixel could flood the output.
            double worst = 0.0;
            for (unsigned int y = 0; y < in.height; ++y)
                for (unsigned int x = 0; x < in.width; ++x)
                    worst =
                        std::max(worst, std::fabs(static_cast<double>(strips[g]->GetPixel({{x, y}})) - in.at(x, y)));
            EXPECT_LT(worst, 0.5);
        }
    }
}

TEST(StitcherCropping, SizeIsTwiceTheRadiusPlus100RoundedToEven)
{
    // A radius of 100.5 gives 301, midway between two even numbers, and comes out as 300. A radius
    // of 100.75 gives 301.5 and goes up to 302, so the result is not simply cut down to the even
    // number below.
    const std::pair<double, long> cases[] = {{100.0, 300}, {100.5, 300}, {100.75, 302}, {101.0, 302}, {0.0, 100}};
    for (const auto& c : cases)
        EXPECT_EQ(BundleStitcher::Imp::_cropSize(c.first), c.second) << c.first;
}

TEST(StitcherCropping, DiscIsMovedToTheCentreAndPixelsAtTheReachAreLeftOut)
{
    // Pixel (x, y) holds 1 + x + 100 y; centre (20, 20), reach 8, square of 31: offset (-5, -5).
    const auto in = qv::test::makeFloatImage(60, 50, [](unsigned x, unsigned y) { return 1.0f + x + 100.0f * y; });
    in->SetSpacing(0.5);
    // The offset is floor(15 - 20 + 0.5) = floor(-4.5) = -5 on both axes, 15 being the middle of 0
    // to 30. Input pixel (20, 20) therefore lands on (15, 15), the exact centre of the square.
    const auto out = BundleStitcher::Imp::_cropDisc(in, 20.0, 20.0, 8.0, 31);
    ASSERT_EQ(out->GetLargestPossibleRegion().GetSize()[0], 31u);
    EXPECT_EQ(out->GetSpacing()[0], 0.5);
    struct Case
    {
        int x, y;
        bool copied;
    };
    // The limit is strict: (28, 20), (20, 12) and (12, 20) lie exactly 8 from the centre and are
    // left out. On the diagonal (25, 26) has squared distance 61, below 64, and is copied, while
    // (26, 26) has 72 and is not.
    const Case cases[] = {{20, 20, true},  {27, 20, true}, {28, 20, false}, {20, 12, false},
                          {12, 20, false}, {25, 26, true}, {26, 26, false}};
    for (const Case& c : cases) {
        // Reads the output where the input pixel lands: (25, 26) goes to (20, 21) and must hold 1
        // + 25 + 2600 = 2626. The 1 in the pattern keeps input values above 0, so a copied pixel
        // cannot be taken for the zero fill.
        const float v = out->GetBufferPointer()[(c.y - 5) * 31 + (c.x - 5)];
        EXPECT_EQ(v, c.copied ? 1.0f + c.x + 100.0f * c.y : 0.0f) << c.x << "," << c.y;
    }
}

TEST(StitcherCropping, DiscWiderThanTheSquareIsClipped)
{
    // Reach 40 around (10, 45) in a square of 20: only what lands inside is copied.
    const auto in = qv::test::makeFloatImage(30, 90, [](unsigned x, unsigned y) { return 1.0f + x + 100.0f * y; });
    // The disc reaches beyond the left edge of the input as well as beyond the square, so the copy
    // has to be bounded on both sides.
    const auto out = BundleStitcher::Imp::_cropDisc(in, 10.0, 45.0, 40.0, 20);
    const long ox = 0, oy = -35; // floor(9.5 - 10 + 0.5), floor(9.5 - 45 + 0.5)
    // The square takes input columns 0 to 19 and rows 35 to 54. Its farthest corner is about 14
    // from the centre, well inside the reach of 40, so no output pixel stays 0.
    for (long y = 0; y < 20; ++y)
        for (long x = 0; x < 20; ++x)
            ASSERT_EQ(out->GetBufferPointer()[y * 20 + x], 1.0f + (x - ox) + 100.0f * (y - oy)) << x << "," << y;
}

// Strips of a bundle of radius 100 in pairs 0 and 1, of radius 150 in pair 2, found by the
// circle-fit finder: the first pair sets a 300-pixel square, too small for the third.
TEST(StitcherCropping, LaterPairWithALargerBundleIsRefused)
{
    qv::test::StitchAcquisitionSpec small, large;
    small.radius = 100.0;
    large.radius = 150.0;
    small.height = large.height = 160;
    small.step = large.step = 80.0;
    const qv::test::StitchAcquisitions a(small, false), b(large, false);
    qv::ConfigStitcher config;
    config._value_use_matlab_centering = true;
    BundleStitcher::Imp imp({}, QString(), config, std::string());
    imp._fovx = 145.2f;
    BundleStitcher::Imp::StripArray s;
    // Strips 0 to 3 form pairs 0 and 1, and strips 4 and 5 form pair 2. Radius 150 would call for
    // _cropSize = 400, but the side has been fixed at 300 by the first pair.
    for (int g = 0; g < 6; ++g)
        s[static_cast<std::size_t>(g)] = qv::test::toImage(g < 4 ? a.strip(g) : b.strip(g));
    qv::test::expectThrown<qv::ProcessingException>([&] { imp._centeringAndCropping(s, s); },
                                                    {QStringLiteral("RADIUSTOOLARGE"),
                                                     "Detected radius too large, bad bundle detection", qv::IMPROCESS,
                                                     "calibration.bundlestitcher"});
}

TEST(StitcherCropping, EveryStripComesOutSquareWithTheBundleCentred)
{
    const qv::test::StitchAcquisitions acq(qv::test::StitchAcquisitionSpec(), false);
    qv::ConfigStitcher config;
    BundleStitcher::Imp imp({}, QString(), config, std::string());
    imp._fovx = 145.2f;
    BundleStitcher::Imp::StripArray s;
    for (int g = 0; g < 6; ++g)
        s[static_cast<std::size_t>(g)] = qv::test::toImage(acq.strip(g));
    imp._centeringAndCropping(s, s);
    // The size follows the detected radius, within 2 pixels of the true one.
    const long side = static_cast<long>(s[0]->GetLargestPossibleRegion().GetSize()[0]);
    // Two pixels of radius are worth four of side. For a radius of 100 the bounds would be 296 and
    // 304.
    EXPECT_GE(side, BundleStitcher::Imp::_cropSize(acq.spec().radius - 2.0));
    EXPECT_LE(side, BundleStitcher::Imp::_cropSize(acq.spec().radius + 2.0));
    for (std::size_t g = 0; g < 6; ++g) {
        SCOPED_TRACE(g);
        ASSERT_EQ(s[g]->GetLargestPossibleRegion().GetSize()[0], static_cast<unsigned long>(side));
        ASSERT_EQ(s[g]->GetLargestPossibleRegion().GetSize()[1], static_cast<unsigned long>(side));
        // Rows of the disc (the strip is taller than the bundle) centred within 2 pixels.
        const auto e = qv::test::positiveExtent(s[g].GetPointer());
        // e[1] and e[3] are the first and last rows with a positive pixel. Their mean is compared
        // with the middle of the square, (side - 1) / 2, and their distance with the diameter. The
        // extent in columns is not checked.
        EXPECT_NEAR(0.5 * (e[1] + e[3]), (side - 1) / 2.0, 2.0);
        EXPECT_NEAR(e[3] - e[1], 2.0 * acq.spec().radius, 4.0);
    }
}

TEST(StitcherEqualisation, StripsWithoutPositivePixelsAreRefused)
{
    qv::ConfigStitcher config;
    BundleStitcher::Imp imp({}, QString(), config, std::string());
    // Tries both members of the first pair, since either one can be the strip without usable
    // pixels. It is filled with -1, so negative pixels must not count as something to equalise on,
    // and the message has to name the index of that strip.
    for (std::size_t empty : {0u, 1u}) {
        BundleStitcher::Imp::StripArray s;
        for (std::size_t g = 0; g < 6; ++g)
            s[g] =
                qv::test::makeFloatImage(32, 32, [&](unsigned x, unsigned) { return g == empty ? -1.0f : 5.0f + x; });
        qv::test::expectThrown<qv::ProcessingException>(
            [&] { imp._histogramEqualization(s, s); },
            {QStringLiteral("EQUALIZATION"), QStringLiteral("Strip %1 has no positive pixel to equalise on").arg(empty),
             qv::IMPROCESS, "calibration.bundlestitcher"});
    }
}

// The +120 pair of the fixture turned by 120 + delta and shifted: the search finds the angle
// within the fine step, and after the transform the moving strip lies on the fixed one.
TEST(StitcherRotationSearch, RecoversAKnownAngleAndShift)
{
    struct Case
    {
        double delta;
        int dx, dy;
        unsigned int threads;
    };
    // Differing thread counts, among them 1 and 3, check that the way the search is divided does
    // not change what it finds.
    const Case cases[] = {{0.0, 0, 0, 4}, {1.7, 3, -2, 4}, {-2.4, -4, 1, 1}, {0.45, 2, 5, 3}};
    qv::ConfigStitcher config;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.delta << " (" << c.dx << "," << c.dy << ") " << c.threads);
        qv::test::StitchAcquisitionSpec spec;
        spec.rotationDelta = c.delta;
        const qv::test::StitchAcquisitions acq(spec, false);
        // The side is 2 * radius + 100, so about 50 pixels surround the bundle. The crops below
        // keep 10 of them, and the rest is zero fill that gives the shifted bundle room.
        const long side = BundleStitcher::Imp::_cropSize(spec.radius);
        const auto centre = acq.centre(1);
        const auto fix = BundleStitcher::Imp::_cropDisc(qv::test::toImage(acq.strip(1)), centre.first, centre.second,
                                                        spec.radius + 10, side);
        // Cropping around a centre moved by (-dx, -dy) shifts the content by (+dx, +dy) in the
        // square. With dx = 3 and dy = -2 the bundle lies 3 columns further right and 2 rows
        // nearer to row 0.
        StitchFloatImage::Pointer mov = BundleStitcher::Imp::_cropDisc(
            qv::test::toImage(acq.strip(3)), centre.first - c.dx, centre.second - c.dy, spec.radius + 10, side);
        // The background strip is cut with the same shift as the moving strip, because the
        // transform found on the latter is applied to both.
        StitchFloatImage::Pointer bkg = BundleStitcher::Imp::_cropDisc(
            qv::test::toImage(acq.strip(2)), centre.first - c.dx, centre.second - c.dy, spec.radius + 10, side);

        BundleStitcher::Imp imp({}, QString(), config, std::string());
        imp._searchThreads = c.threads;
        // The search runs before the registration, which replaces the moving strip by its
        // transformed version. After that, the angle to find would be gone.
        const auto match = imp._searchRotation(fix, mov, 120.0f);
        EXPECT_NEAR(match.angle, 120.0 + c.delta, 0.25);
        EXPECT_GT(match.corr, 0.5f);

        imp._rigidRegistration(fix, mov, &bkg, 120.0f);
        // Normalised correlation of the two over the central disc of half the radius.
        for (const StitchFloatImage* moved : {mov.GetPointer()}) {
            double sf = 0, sm = 0, sff = 0, smm = 0, sfm = 0, n = 0;
            const double mid = (side - 1) / 2.0, reach = spec.radius / 2;
            for (long y = 0; y < side; ++y)
                for (long x = 0; x < side; ++x) {
                    // Limits the comparison to the middle of the bundle, away from its rim and
                    // from the zero fill around it.
                    if ((x - mid) * (x - mid) + (y - mid) * (y - mid) > reach * reach)
                        continue;
                    const double f = fix->GetBufferPointer()[y * side + x], m = moved->GetBufferPointer()[y * side + x];
                    sf += f, sm += m, sff += f * f, smm += m * m, sfm += f * m, n += 1;
                }
            // The means are taken out and the variances divided out, so a difference in brightness
            // or gain between the strips does not lower the result. Only the alignment of the
            // pattern counts.
            const double corr = (sfm - sf * sm / n) / std::sqrt((sff - sf * sf / n) * (smm - sm * sm / n));
            EXPECT_GT(corr, 0.7);
        }
        EXPECT_EQ(bkg->GetLargestPossibleRegion().GetSize()[0], static_cast<unsigned long>(side));
        EXPECT_GT(qv::test::positiveExtent(bkg.GetPointer())[2], 0);
    }
}

TEST(StitcherRotationSearch, StepsThatWouldNeverEndAreRefused)
{
    // A loop that advances by 0 or by a negative step never reaches its upper end. NaN needs care:
    // it is neither above nor below 0, so a check written as step <= 0 would let it pass.
    for (float step : {0.0f, -1.0f, std::nanf("")}) {
        qv::ConfigStitcher config;
        config._value_angle_step2 = step;
        BundleStitcher::Imp imp({}, QString(), config, std::string());
        const auto image =
            qv::test::makeFloatImage(160, 160, [](unsigned x, unsigned y) { return float((x * 7 + y * 13) % 17); });
        qv::test::expectThrown<qv::ProcessingException>([&] { imp._searchRotation(image, image, 120.0f); },
                                                        {QStringLiteral("BADSTITCHCONFIG"),
                                                         qv::test::startsWith("angle_step2 must be positive"),
                                                         qv::IMPROCESS, "calibration.bundlestitcher"});
    }
}

// An ellipse of semi-axes 60 (x) and 40 (y) centred in 200 x 160: the rescaled bundle is a
// circle as wide as before, and the spacing is probe_diameter over its width in pixels.
TEST(StitcherRescaling, EllipseBecomesACircleWithThePhysicalSpacing)
{
    qv::ConfigStitcher config;
    config._value_probe_diameter = 480.0f;
    BundleStitcher::Imp imp({}, QString(), config, std::string());
    // Positive for columns 40 to 160 and rows 40 to 120: 120 wide and 80 high, measured from first
    // to last pixel.
    const auto ellipse = [](unsigned x, unsigned y) {
        const double dx = (x - 100.0) / 60.0, dy = (y - 80.0) / 40.0;
        return dx * dx + dy * dy <= 1.0 ? 1000.0f : 0.0f;
    };
    const auto inj = qv::test::makeFloatImage(200, 160, ellipse);
    const auto bkg = qv::test::makeFloatImage(200, 160, [&](unsigned x, unsigned y) { return 0.5f * ellipse(x, y); });
    // A spacing unlike the expected 4.0, so one merely copied from the input would be noticed.
    inj->SetSpacing(3.0);
    // The results are not returned but left in _inj and _bkg, which is why both are checked for
    // null before use.
    imp._imageRescaling(inj, bkg);
    ASSERT_TRUE(imp._inj && imp._bkg);
    for (const auto& out : {imp._inj, imp._bkg}) {
        EXPECT_EQ(out->GetLargestPossibleRegion().GetSize()[0], 200u);
        EXPECT_EQ(out->GetLargestPossibleRegion().GetSize()[1], 160u);
        // The width is last minus first column, 160 - 40 = 120, not the 121 columns counted, which
        // gives a spacing of 480 / 120 = 4.
        EXPECT_DOUBLE_EQ(out->GetSpacing()[0], 480.0 / 120.0);
        EXPECT_DOUBLE_EQ(out->GetSpacing()[1], 480.0 / 120.0);
        const auto e = qv::test::positiveExtent(out.GetPointer());
        EXPECT_NEAR(e[2] - e[0], 120, 1);
        EXPECT_NEAR(e[3] - e[1], e[2] - e[0], 1);
    }
    EXPECT_EQ(imp._inj->GetPixel({{100, 80}}), 1000);
    EXPECT_EQ(imp._bkg->GetPixel({{100, 80}}), 500);
}

TEST(StitcherRescaling, ABundleWithoutWidthOrHeightIsRefused)
{
    qv::ConfigStitcher config;
    BundleStitcher::Imp imp({}, QString(), config, std::string());
    // The extent is last minus first, so a single column has width 0 and a single row height 0,
    // even though they hold positive pixels. The spacing divides by the width, so such a bundle
    // cannot be rescaled.
    const std::function<float(unsigned, unsigned)> shapes[] = {
        [](unsigned, unsigned) { return 0.0f; },                              // nothing
        [](unsigned x, unsigned) { return x == 7 ? 1.0f : 0.0f; },            // one column
        [](unsigned x, unsigned y) { return y == 3 && x > 2 ? 1.0f : 0.0f; }, // one row
    };
    for (const auto& shape : shapes) {
        const auto inj = qv::test::makeFloatImage(16, 16, shape);
        const auto bkg = qv::test::makeFloatImage(16, 16, shape);
        qv::test::expectThrown<qv::ProcessingException>(
            [&] { imp._imageRescaling(inj, bkg); },
            {QStringLiteral("RESCALING"), qv::test::startsWith("The injection image has no bundle to rescale"),
             qv::IMPROCESS, "calibration.bundlestitcher"});
    }
}

TEST(StitcherFibreMap, LabelsAreCastTo16BitsUnlessTheyWouldWrap)
{
    using Labels = BundleStitcher::Imp::LabelImageType;
    const auto labels = Labels::New();
    labels->SetRegions(Labels::RegionType({{0, 0}}, {{3, 2}}));
    labels->Allocate();
    labels->SetSpacing(2.0);
    // 65535 is the largest label that fits 16 bits and must still pass unchanged.
    const unsigned int values[] = {0, 1, 2, 65535, 7, 0};
    std::copy(std::begin(values), std::end(values), labels->GetBufferPointer());
    const auto map = BundleStitcher::Imp::_labelsTo16Bits(labels);
    EXPECT_EQ(std::vector<unsigned short>(map->GetBufferPointer(), map->GetBufferPointer() + 6),
              (std::vector<unsigned short> {0, 1, 2, 65535, 7, 0}));
    EXPECT_EQ(map->GetSpacing()[0], 2.0);
    EXPECT_EQ(map->GetLargestPossibleRegion(), labels->GetLargestPossibleRegion());

    // 65537 - 65536 = 1, so a plain cast would silently merge this fibre with the one labelled 1.
    labels->GetBufferPointer()[4] = 65537; // would become label 1
    qv::test::expectThrown<qv::ProcessingException>([&] { BundleStitcher::Imp::_labelsTo16Bits(labels); },
                                                    {QStringLiteral("LABELOVERFLOW"),
                                                     "Too many fibres for a 16-bit fibre map (label 65537 above 65535)",
                                                     qv::IMPROCESS, "calibration.bundlestitcher"});
}

// Empty windows correlate nowhere: the expected angle is kept with no translation.
TEST(StitcherRotationSearch, WithoutAnyCorrelationTheExpectedAngleIsKept)
{
    qv::ConfigStitcher config;
    BundleStitcher::Imp imp({}, QString(), config, std::string());
    imp._searchThreads = 2;
    // Constant windows have zero variance, so a normalised correlation is undefined for them at
    // every angle and shift.
    const auto empty = qv::test::makeFloatImage(200, 200, [](unsigned, unsigned) { return 0.0f; });
    const auto match = imp._searchRotation(empty, empty, -120.0f);
    EXPECT_EQ(match.angle, -120.0f);
    EXPECT_EQ(match.tx, 0.0f);
    EXPECT_EQ(match.ty, 0.0f);
    // The result keeps -1, the lowest value a correlation can have, which tells this fallback
    // apart from a real match.
    EXPECT_EQ(match.corr, -1.0f);
}

} // namespace
