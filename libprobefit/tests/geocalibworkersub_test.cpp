/*
 * Cuts a horizontal band out of a base image at a known line and checks that the sub-sampled
 * worker finds that line again. The tests build a base calibration, take the band from its image
 * and call prepare(), which configures the shared front end; calibrate() then searches the line
 * offset and carries the base image and centres over to the band. The offset found is kept in the
 * worker's transform, which resampleRawImage() needs, so a calibration has to come first. Per-line
 * log records reveal which offsets were tried and how they scored.
 */
#include "geocalibfixtures.h"

#include <libbasics/processingexception.h>
#include <libprobefit/geocalibworkersub.h>

#include <expectthrown.h>
#include <itktestimage.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace {

using qv::test::frontEnd;

// A base calibration: its raw image with square pixels of `spacing` micrometres and its
// centres, labelled from 1001 on so that renumbering shows.
struct Base
{
    // May be null, which stands for a front end without a base calibration.
    qv::CalibGeoType::Pointer calib;
    std::vector<std::pair<double, double>> centres;
};

// The spacing is set on the image passed in, not on a copy, so bases built on the same image share
// it. Point ids run from 0 in the order of `centres`, which lets the tests predict the order of
// the kept fibres.
Base makeBase(qv::RawImage2DType* image, double spacing, const std::vector<std::pair<double, double>>& centres)
{
    Base base;
    base.calib = qv::CalibGeoType::New();
    const double s[2] = {spacing, spacing};
    image->SetSpacing(s);
    base.calib->setRawFiberImage(image);
    qv::FiberMeshType::Pointer mesh = qv::FiberMeshType::New();
    for (std::size_t i = 0; i < centres.size(); ++i) {
        qv::FiberMeshType::PointType p;
        p[0] = centres[i].first;
        p[1] = centres[i].second;
        mesh->SetPoint(i, p);
        mesh->SetPointData(i, static_cast<qv::LabelPixelType>(1001 + i));
    }
    base.calib->setRawRasterFiberContinuousIndexesMesh(mesh);
    base.centres = centres;
    return base;
}

// Pixel pitch of the bases, in micrometres. Exact in binary, so that resampling at whole
// line offsets lands on pixel centres exactly: the linear interpolator's result is truncated
// to 16 bits, and a position a rounding error short of a pixel would lose a grey level.
const double kPitch = 0.75;

// A synthetic bundle filling a w x h frame, 4 pixels between fibres.
Base bundleBase(unsigned w, unsigned h, const std::vector<std::pair<double, double>>& extra = {})
{
    qv::test::FibreBundleSpec spec;
    spec.width = w;
    spec.height = h;
    spec.fibreCount = 3900;
    spec.seed = 11;
    const qv::test::FibreBundle bundle = qv::test::makeFibreBundle(spec);
    std::vector<std::pair<double, double>> centres;
    // Centres outside the frame are dropped, because the bundle may reach beyond it. The extra
    // centres are appended last and have no spot in the image, so they affect the mesh but not the
    // search.
    for (const auto& f : bundle.fibres)
        if (f.x >= 0 && f.y >= 0 && f.x <= w - 1 && f.y <= h - 1)
            centres.emplace_back(f.x, f.y);
    centres.insert(centres.end(), extra.begin(), extra.end());
    return makeBase(bundle.image, kPitch, centres);
}

// Rows first .. first + h - 1 of the image, with its spacing; rows past its end are 0.
qv::RawImage2DType::Pointer band(const qv::RawImage2DType* image, long first, unsigned h)
{
    const auto size = image->GetLargestPossibleRegion().GetSize();
    auto out = qv::test::makeImage<qv::RawPixelType>(static_cast<unsigned>(size[0]), h, [&](double x, double y) {
        // Just the lower end of the image is checked, so `first` must not be negative. With a base
        // of 30 rows and a band of 48, rows 30 to 47 come out as 0.
        const long row = first + static_cast<long>(y);
        if (row >= static_cast<long>(size[1]))
            return 0.0;
        return double(image->GetBufferPointer()[row * size[0] + static_cast<std::size_t>(x)]);
    });
    out->SetSpacing(image->GetSpacing());
    return out;
}

class SubWorker : public qv::test::GeoCalibFixture
{
protected:
    // The front end in the sub-sampled mode on the band, with the shipped settings, the base
    // pixel pitch (the band's spacing) as field of view and a search from offsetLines + inf to offsetLines + sup
    // lines of the band.
    qv::GeoCalibWorkerSUB* prepare(const Base& base, qv::RawImage2DType* sub, double offsetLines, double inf,
                                   double sup)
    {
        // Mode and base calibration are in place before initialize(), which loads the shipped
        // settings. The search limits are written after it, since loading would replace them.
        frontEnd()->selectGeoCalibMode(qv::GC_SUB);
        frontEnd()->setBaseCalibration(base.calib);
        frontEnd()->initialize();
        const auto size = sub->GetLargestPossibleRegion().GetSize();
        const double pitch = sub->GetSpacing()[1];
        frontEnd()->setRawImage(sub);
        frontEnd()->setProximalFov(static_cast<float>(size[0] * pitch), static_cast<float>(size[1] * pitch));
        const double sy = pitch;
        // Lines are turned into micrometres, the unit of these fields. At a pitch of 0.75, an
        // offset of 103 lines becomes 77.25 µm and limits of ±20 lines become ±15 µm.
        frontEnd()->_offsetLS = static_cast<float>(offsetLines * sy);
        qv::calibrationConfig().linescan._value_errLimInf = static_cast<float>(inf * sy);
        qv::calibrationConfig().linescan._value_errLimSup = static_cast<float>(sup * sy);
        return dynamic_cast<qv::GeoCalibWorkerSUB*>(frontEnd()->_geoCalibWorker.get());
    }
};

TEST_F(SubWorker, BandCutAtAKnownLineGivesThatOffset)
{
    const unsigned w = 64, h = 48;
    // The search starts six lines off, at 103, and covers 83 to 123, so the true line lies within
    // the range but is not the starting value.
    const long cut = 97;
    // Centres on the side bounds of the kept box, and just outside them.
    const Base base =
        bundleBase(w, 240, {{1.0, cut + 10.0}, {0.9, cut + 12.0}, {w - 2.0, cut + 20.0}, {w - 1.5, cut + 22.0}});
    const auto sub = band(base.calib->_fiber, cut, h);
    qv::GeoCalibWorkerSUB* worker = prepare(base, sub, cut + 6, -20, 20);
    ASSERT_NE(worker, nullptr);
    qv::LogCapture capture;
    frontEnd()->calibrate();
    qv::CalibGeoType* calib = frontEnd()->getCalibData();

    const float sy = static_cast<float>(kPitch);
    // 97 lines times 0.75 µm are 72.75 µm, which a float holds exactly, so equality can be asked
    // for. The shift is along the lines alone, hence the zero in the first parameter.
    EXPECT_EQ(frontEnd()->_estimatedOffsetLS, cut * sy);
    EXPECT_EQ(worker->_transform->GetParameters()[0], 0.0);
    EXPECT_EQ(worker->_transform->GetParameters()[1], double(cut * sy));
    const auto eocu = capture.withCode(QStringLiteral("CALIB_SUB_EOCU_OFFSET"));
    ASSERT_EQ(eocu.size(), 1u);
    EXPECT_TRUE(eocu[0].message.endsWith(QStringLiteral("init=[103 l],limint=[83 l],limsup=[123 l]")))
        << eocu[0].message.toStdString();
    const auto result = capture.withCode(QStringLiteral("CALIB_SUB_OFFSET_RESULT"));
    ASSERT_EQ(result.size(), 1u);
    EXPECT_TRUE(result[0].message.endsWith(QStringLiteral("line=[97]"))) << result[0].message.toStdString();

    // The raw image is the base cut at the line found, with the base spacing.
    ASSERT_NE(calib->_fiber, nullptr);
    // The record gets a new image resampled from the base and not the band itself. The band was
    // cut at a whole line, so the two must agree pixel for pixel.
    EXPECT_NE(calib->_fiber.GetPointer(), sub.GetPointer());
    EXPECT_EQ(calib->_fiber->GetSpacing(), base.calib->_fiber->GetSpacing());
    ASSERT_EQ(calib->_fiber->GetLargestPossibleRegion().GetSize(), sub->GetLargestPossibleRegion().GetSize());
    for (std::size_t i = 0; i < w * h; ++i)
        ASSERT_EQ(calib->_fiber->GetBufferPointer()[i], sub->GetBufferPointer()[i]) << i;

    // Kept: the base centres moved up by the cut, inside [1, W - 2] x [1, H - 2], in order.
    std::vector<std::pair<double, double>> kept;
    for (const auto& c : base.centres) {
        const double y = c.second - cut;
        // Rounding in the shift could put a centre this close to a line bound on either side, and
        // the expected list would then be uncertain. The side bounds need no such guard, as the
        // shift leaves the columns alone.
        ASSERT_GT(std::min({std::fabs(y - 1), std::fabs(y - (h - 2.0))}), 1e-4) << "a centre on a line bound";
        if (c.first >= 1 && c.first <= w - 2.0 && y >= 1 && y <= h - 2.0)
            kept.emplace_back(c.first, y);
    }
    const auto found = qv::test::centresOf(calib->_meshRaw);
    ASSERT_EQ(found.size(), kept.size());
    ASSERT_GT(kept.size(), 100u);
    // The bounds belong to the kept box. The centre at column 1 and row 107 moves to (1, 10) and
    // stays, as does the one at column 62, while those at 0.9 and 62.5 are dropped.
    EXPECT_EQ(std::count(kept.begin(), kept.end(), std::make_pair(1.0, 10.0)), 1);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), std::make_pair(w - 2.0, 20.0)), 1);
    EXPECT_EQ(std::count_if(kept.begin(), kept.end(), [](const std::pair<double, double>& p) { return p.first < 1; }),
              0);
    const auto labels = calib->_label;
    ASSERT_NE(labels, nullptr);
    EXPECT_EQ(labels->GetSpacing(), base.calib->_fiber->GetSpacing());
    for (std::size_t k = 0; k < kept.size(); ++k) {
        EXPECT_NEAR(found[k].first, kept[k].first, 1e-9) << k;
        EXPECT_NEAR(found[k].second, kept[k].second, 1e-5) << k;
        qv::LabelPixelType data = 0;
        calib->_meshRaw->GetPointData(k, &data);
        // The labels are numbered anew from 1 in the order kept. Had the base labels been carried
        // over, the values would start above 1000.
        ASSERT_EQ(data, k + 1);
        const qv::LabelImage2DType::IndexType at = {{std::lround(kept[k].first), std::lround(kept[k].second)}};
        EXPECT_EQ(labels->GetPixel(at), k + 1) << k;
    }
    const auto fibres = capture.withCode(QStringLiteral("CALIB_SUB_FIBERS"));
    ASSERT_EQ(fibres.size(), 1u);
    EXPECT_EQ(fibres[0].message,
              QStringLiteral("Number of fibers detected in sub calibration area. nbFibers=[%1]").arg(kept.size()));
}

TEST_F(SubWorker, SearchRange)
{
    const unsigned w = 64, h = 48;
    struct Case
    {
        const char* name;
        unsigned baseHeight;
        long cut;
        double offsetLines, inf, sup;
        long lo, hi;
        std::optional<long> line; // none: any line of the range but the cut
    };
    const Case cases[] = {
        {"lo clamped to 0", 240, 3, 3, -20, 20, 0, 23, 3},
        {"hi = Hb - H is never tried", 240, 192, 192, -10, 10, 182, 192, std::nullopt},
        {"empty range", 240, 97, 97, 5, 5, 102, 102, 0},
        {"base no taller than the band", 48, 0, 10, -20, 20, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const Base base = bundleBase(w, c.baseHeight);
        const auto sub = band(base.calib->_fiber, c.cut, h);
        qv::GeoCalibWorkerSUB* worker = prepare(base, sub, c.offsetLines, c.inf, c.sup);
        qv::test::ScopedLogLevel debug("calibration.subcalib", qv::LogLevel::getDebug());
        qv::LogCapture capture;
        frontEnd()->calibrate();

        const auto eocu = capture.withCode(QStringLiteral("CALIB_SUB_EOCU_OFFSET"));
        ASSERT_EQ(eocu.size(), 1u) << c.name;
        EXPECT_TRUE(eocu[0].message.endsWith(QStringLiteral("limint=[%1 l],limsup=[%2 l]").arg(c.lo).arg(c.hi)))
            << c.name << ": " << eocu[0].message.toStdString();
        std::vector<long> tried;
        // The number is read from between "i=" and the first blank. Records stay in the order they
        // were logged, so the comparison below also checks that lines are tried upwards, once each
        // and without the upper limit.
        for (const qv::LogRecord& r : capture.withCode(QString()))
            if (r.message.startsWith(QStringLiteral("i=")))
                tried.push_back(r.message.mid(2, r.message.indexOf(QLatin1Char(' ')) - 2).toLong());
        std::vector<long> range;
        for (long i = c.lo; i < c.hi; ++i)
            range.push_back(i);
        EXPECT_EQ(tried, range) << c.name;

        const double line = frontEnd()->_estimatedOffsetLS / kPitch;
        if (c.line) {
            EXPECT_NEAR(line, double(*c.line), 1e-4) << c.name;
            EXPECT_NEAR(worker->_transform->GetParameters()[1], frontEnd()->_estimatedOffsetLS, 1e-6) << c.name;
        } else {
            // The cut at 192 equals the excluded upper limit, so the best line among 182 to 191 is
            // taken. Which one that is depends on the image and is left open.
            EXPECT_GE(line, c.lo - 1e-4) << c.name;
            EXPECT_LT(line, c.cut - 0.5) << c.name;
        }
    }
}

TEST_F(SubWorker, TiesTakeTheLowerLine)
{
    // Rows repeat every 8 lines, in grey levels that no shorter shift maps one to one: offsets
    // 8, 16, 24 and 32 look alike and better than any other.
    const double levels[8] = {100, 100, 100, 700, 700, 1300, 1300, 1900};
    const auto periodic = qv::test::makeImage<qv::RawPixelType>(
        32, 120, [&](double, double y) { return levels[static_cast<int>(y) % 8]; });
    std::vector<std::pair<double, double>> centres;
    // The centres repeat every 8 lines like the image. Each of the tied offsets therefore has
    // fibres within the band, and the calibration does not fail for want of them.
    for (int j = 0; j < 15; ++j)
        for (int i = 0; i < 4; ++i)
            centres.emplace_back(4.0 + 8 * i, 4.0 + 8 * j);
    const Base base = makeBase(periodic, 1.0, centres);
    const auto sub = band(periodic, 8, 24);
    // The range runs from 3 up to but not including 37, which makes 34 tries and includes all four
    // tied offsets.
    prepare(base, sub, 20, -17, 17);
    qv::test::ScopedLogLevel debug("calibration.subcalib", qv::LogLevel::getDebug());
    qv::LogCapture capture;
    frontEnd()->calibrate();

    std::map<long, QString> values;
    for (const qv::LogRecord& r : capture.withCode(QString()))
        if (r.message.startsWith(QStringLiteral("i=")))
            values[r.message.mid(2, r.message.indexOf(QLatin1Char(' ')) - 2).toLong()] =
                r.message.section(QStringLiteral("-> "), 1);
    ASSERT_EQ(values.size(), 34u);
    EXPECT_EQ(values[8], values[16]);
    EXPECT_EQ(values[8], values[24]);
    EXPECT_EQ(values[8], values[32]);
    EXPECT_NE(values[8], values[9]);
    EXPECT_EQ(frontEnd()->_estimatedOffsetLS, 8.f);
}

TEST_F(SubWorker, ResampleRawImage)
{
    const unsigned w = 64, h = 48;
    struct Case
    {
        const char* name;
        unsigned baseHeight;
        long cut;
    };
    const Case cases[] = {
        {"offset 0: the first lines", 240, 0},
        {"base shorter than the band: zeros past its end", 30, 0},
        {"offset 97", 240, 97},
    };
    for (const Case& c : cases) {
        const Base base = bundleBase(w, c.baseHeight);
        qv::GeoCalibWorkerSUB* worker = prepare(base, band(base.calib->_fiber, c.cut, h), c.cut, -10, 10);
        // The transform is set by this run, and resampleRawImage() refuses to work without it. The
        // call need not be repeated for further images of the same geometry.
        frontEnd()->calibrate();
        // Another image of the base geometry.
        const auto other = qv::test::makeImage<qv::RawPixelType>(w, c.baseHeight,
                                                                 [](double x, double y) { return 1.0 + x + 64.0 * y; });
        // The values grow by 1 per column and 64 per row, so no two pixels of the 64 columns are
        // alike and any shift shows. They start at 1, which sets them apart from the zeros past
        // the end, and reach 15360, within 16 bits.
        other->SetSpacing(base.calib->_fiber->GetSpacing());
        for (qv::RawImage2DType* image : {base.calib->_fiber.GetPointer(), other.GetPointer()}) {
            qv::RawImage2DType::Pointer out;
            // The output pointer starts out null and is filled by the call. The image may be the
            // base's own or another one, as the offset comes from the calibration and not from the
            // image passed.
            worker->resampleRawImage<qv::RawImage2DType>(image, out);
            ASSERT_NE(out, nullptr) << c.name;
            EXPECT_EQ(out->GetSpacing(), base.calib->_fiber->GetSpacing()) << c.name;
            const auto want = band(image, c.cut, h);
            ASSERT_EQ(out->GetLargestPossibleRegion(), want->GetLargestPossibleRegion()) << c.name;
            for (std::size_t i = 0; i < w * h; ++i)
                ASSERT_EQ(out->GetBufferPointer()[i], want->GetBufferPointer()[i]) << c.name << " at " << i;
        }
    }
}

TEST_F(SubWorker, Failures)
{
    const unsigned w = 64, h = 48;
    const Base base = bundleBase(w, 240);
    // Every centre below the band.
    std::vector<std::pair<double, double>> low;
    // After the shift by 97 lines these centres lie below row 53, beyond the last permitted row of
    // 46, so none is kept.
    for (const auto& c : base.centres)
        if (c.second > 150)
            low.push_back(c);
    const Base lowBase = makeBase(base.calib->_fiber, kPitch, low);
    const auto sub = band(base.calib->_fiber, 97, h);

    qv::GeoCalibWorkerSUB* worker = prepare(lowBase, sub, 97, -10, 10);
    qv::test::expectThrown<qv::ProcessingException>([] { frontEnd()->calibrate(); },
                                                    {QStringLiteral("CALIB_SUB_OFIBERS"),
                                                     "No fibers detected in sub calibration image", qv::IMPROCESS,
                                                     "calibration.subcalib"});
    // The result is not offered as available, yet the image stored before the failure stays in the
    // record. One pixel of row 3 is enough to show that it was cut at the right line.
    EXPECT_FALSE(worker->_calibAvailable);
    ASSERT_NE(worker->_calib->_fiber, nullptr);
    EXPECT_NE(worker->_calib->_fiber.GetPointer(), sub.GetPointer()) << "the resampled base is kept";
    EXPECT_EQ(worker->_calib->_fiber->GetBufferPointer()[w * 3], sub->GetBufferPointer()[w * 3]);

    // The base set earlier must be gone for the following checks. The parameter file is named
    // again after the reset, before prepare() loads the settings.
    qv::test::resetFrontEnd();
    frontEnd()->_paramFile = shippedConfig();
    worker = prepare(Base {nullptr, {}}, sub, 97, -10, 10);
    qv::RawImage2DType::Pointer out;
    // No calibration has run since the reset, so there is no offset to apply. The call must fail
    // before it touches the output, which stays null.
    qv::test::expectThrown<qv::ProcessingException>([&] { worker->resampleRawImage<qv::RawImage2DType>(sub, out); },
                                                    {QStringLiteral("CALIB_SUB_NOREGISTRATION"),
                                                     qv::test::MessageMatch::any(), qv::IMPROCESS,
                                                     "calibration.subcalib"});
    EXPECT_EQ(out, nullptr);
    qv::test::expectThrown<qv::ProcessingException>(
        [] { frontEnd()->calibrate(); },
        {QStringLiteral("CALIB_SUB_NOBASE"), qv::test::MessageMatch::any(), qv::IMPROCESS, "calibration.subcalib"});
    // With no result available, getCalibData() starts a calibration itself, and the missing base
    // comes through as the same exception instead of a null return.
    qv::test::expectThrown<qv::ProcessingException>(
        [] { frontEnd()->getCalibData(); },
        {QStringLiteral("CALIB_SUB_NOBASE"), qv::test::MessageMatch::any(), qv::IMPROCESS, "calibration.subcalib"});
}

} // namespace
