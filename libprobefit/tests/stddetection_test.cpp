// Fibre detection as a user runs it: the standard worker with the shipped settings and kernel
// files, masking on, the field of view of the true pitch, on whole frames of jittered bundles
// (dark frame around the bundle, fibres cut by the mask edge).
#include "geocalibfixtures.h"

#include <libprobefit/geocalibworkerstd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <random>

namespace {
namespace stddetection {

using qv::test::frontEnd;

struct BundleCase
{
    const char* name;
    double pitch;
    std::size_t fibres;
    double sigma;           // spot standard deviation, pixels
    double backgroundReach; // pitches; below 0.58 the cladding between cores is dark
    double peak;
    double maxValue;
    double noise;
    std::uint32_t seed;
};

// The frame: fibres on a disc in a dark frame (level 8 plus noise), 12 pixels of margin.
struct Scene
{
    qv::test::FibreBundle bundle;
    double cx = 0, cy = 0;
    double radius = 0; // of the bundle box's inscribed circle
};

Scene makeScene(const BundleCase& c)
{
    qv::test::FibreBundleSpec spec;
    spec.pitch = c.pitch;
    spec.fibreCount = c.fibres;
    spec.sigma = c.sigma;
    spec.backgroundReach = c.backgroundReach;
    spec.peak = c.peak;
    spec.maxValue = c.maxValue;
    spec.noise = c.noise;
    spec.darkLevel = 8.0;
    spec.seed = c.seed;
    const std::vector<qv::test::SyntheticFibre> layout = qv::test::makeFibreLayout(spec);
    double reach = 0;
    for (const auto& f : layout)
        reach = std::max(reach, std::hypot(f.x - (spec.width - 1) / 2.0, f.y - (spec.height - 1) / 2.0));
    // The bundle ends half a pitch beyond its outermost centres.
    const double radius = reach + 0.5 * c.pitch;
    spec.width = spec.height = static_cast<unsigned>(2 * std::ceil(radius) + 24);
    Scene scene;
    scene.bundle = qv::test::makeFibreBundle(spec);
    scene.cx = scene.cy = (spec.width - 1) / 2.0;
    scene.radius = radius;
    return scene;
}

struct Figures
{
    std::size_t fibres = 0, found = 0, stray = 0, edgeStray = 0;
    std::size_t inner = 0, innerWithin1 = 0, innerWithinHalf = 0;
    std::size_t outer = 0, outerWithin1 = 0, outerWithinHalf = 0;
    double outerShift = 0; // median radial error of the matched outer-ring centres, pixels
};

// Outer ring: fibres whose centre lies within one pitch of the mask edge.
Figures measure(const Scene& scene, double pitch, const std::vector<std::pair<double, double>>& found)
{
    std::vector<qv::test::SyntheticFibre> inner, outer;
    for (const auto& f : scene.bundle.fibres)
        (std::hypot(f.x - scene.cx, f.y - scene.cy) > scene.radius - pitch ? outer : inner).push_back(f);
    Figures r;
    const auto all = qv::test::matchCentres(scene.bundle.fibres, found);
    r.fibres = all.fibres;
    r.found = all.found;
    r.stray = all.found - all.matched;
    // Stray centres near the mask edge: found centres matched to no fibre.
    {
        std::vector<std::pair<double, double>> edge;
        for (const auto& p : found)
            if (std::hypot(p.first - scene.cx, p.second - scene.cy) > scene.radius - pitch)
                edge.push_back(p);
        const auto e = qv::test::matchCentres(scene.bundle.fibres, edge);
        r.edgeStray = e.found - e.matched;
    }
    const auto in = qv::test::matchCentres(inner, found);
    r.inner = inner.size();
    r.innerWithin1 = in.matched;
    r.innerWithinHalf = in.withinHalf;
    const auto out = qv::test::matchCentres(outer, found);
    r.outer = outer.size();
    r.outerWithin1 = out.matched;
    r.outerWithinHalf = out.withinHalf;
    // Radial error of each outer fibre against its nearest found centre within 1 pixel.
    std::vector<double> shifts;
    for (const auto& f : outer) {
        double best = 1.0;
        std::pair<double, double> at;
        for (const auto& p : found) {
            const double d = std::hypot(p.first - f.x, p.second - f.y);
            if (d < best)
                best = d, at = p;
        }
        if (best < 1.0)
            shifts.push_back(std::hypot(at.first - scene.cx, at.second - scene.cy) -
                             std::hypot(f.x - scene.cx, f.y - scene.cy));
    }
    if (!shifts.empty()) {
        std::nth_element(shifts.begin(), shifts.begin() + shifts.size() / 2, shifts.end());
        r.outerShift = shifts[shifts.size() / 2];
    }
    return r;
}

class StdDetection : public qv::test::GeoCalibFixture
{
protected:
    // Calibrates the scene as a user does; the shipped settings but the watershed.
    qv::CalibGeoType* calibrate(const Scene& scene, int immersion, double micronsPerPixel, int zoom = 0)
    {
        frontEnd()->selectGeoCalibMode(qv::GC_STD);
        frontEnd()->initialize();
        standard()._value_use_matlab_watershed = immersion;
        standard()._value_do_zoom = zoom;
        // The worker masks the image in place: give it a copy.
        const auto* source = scene.bundle.image.GetPointer();
        auto raw = qv::RawImage2DType::New();
        raw->SetRegions(source->GetLargestPossibleRegion());
        raw->Allocate();
        std::copy_n(source->GetBufferPointer(), source->GetLargestPossibleRegion().GetNumberOfPixels(),
                    raw->GetBufferPointer());
        const auto size = raw->GetLargestPossibleRegion().GetSize();
        frontEnd()->setRawImage(raw);
        frontEnd()->setProximalFov(static_cast<float>(size[0] * micronsPerPixel),
                                   static_cast<float>(size[1] * micronsPerPixel));
        frontEnd()->_bbox = qv::test::bundleBox(
            static_cast<float>(scene.cx - scene.radius), static_cast<float>(scene.cy - scene.radius),
            static_cast<float>(scene.cx + scene.radius), static_cast<float>(scene.cy + scene.radius));
        frontEnd()->_bboxIsValid = true;
        frontEnd()->calibrate();
        return frontEnd()->getCalibData();
    }
};

// clang-format off
const BundleCase kBundles[] = {
    // name                             pitch fibres sigma reach peak   max    noise seed
    {"pitch 4",                         4.0,  5000,  1.1,  0.75, 1000., 65535., 3.0, 11},
    {"pitch 6",                         6.0,  3000,  1.6,  0.75, 1000., 65535., 3.0, 12},
    {"pitch 9, small cores, dark gaps", 9.0,  2500,  1.2,  0.3,  1000., 65535., 3.0, 13},
    {"pitch 6, 8-bit",                  6.0,  3000,  1.6,  0.75, 150.,  255.,   2.0, 14},
};
// clang-format on

// Shares of the fibres more than one pitch inside the mask found within 1 and 0.5 pixel, and
// of the found centres matching no fibre. The targets are 0.99 / 0.95 / 0.01 with the marker
// watershed and 0.99 / 0.90 / 0.01 with the immersion watershed; the rows below them are what
// the method reaches, for the reason given.
struct Bounds
{
    double within1, withinHalf, stray;
};

// clang-format off
const Bounds kMarker[] = {
    {0.99, 0.95, 0.01},
    {0.99, 0.95, 0.01},
    {0.99, 0.95, 0.01},
    {0.99, 0.95, 0.01},
};
// The immersion watershed's label dilation moves every boundary one working pixel toward the
// lower label (up to 1.2 raw pixels at pitch 9), which shifts centres by a few tenths of a
// pixel; without markers, it also floods every minimum the noise leaves in wide dark gaps.
const Bounds kImmersion[] = {
    {0.99, 0.90, 0.01},
    {0.99, 0.85, 0.01},
    {0.96, 0.55, 0.04},
    {0.99, 0.80, 0.01},
};
// clang-format on

TEST_F(StdDetection, FindsTheFibresAtTheShippedSettings)
{
    struct Watershed
    {
        const char* name;
        int immersion;
        const Bounds* bounds;
    };
    const Watershed watersheds[] = {{"marker", 0, kMarker}, {"immersion", 1, kImmersion}};
    for (std::size_t k = 0; k < std::size(kBundles); ++k) {
        const BundleCase& c = kBundles[k];
        const Scene scene = makeScene(c);
        for (const Watershed& w : watersheds) {
            qv::CalibGeoType* calib = calibrate(scene, w.immersion, 3.3 / c.pitch);
            ASSERT_NE(calib, nullptr);
            const Figures f = measure(scene, c.pitch, qv::test::centresOf(calib->_meshRaw));
            std::printf("%s, %s watershed: %zu fibres, %zu found, %zu stray (%.2f %%, %zu by the mask edge); interior "
                        "%zu: %.2f %% within 1 px, %.2f %% within 0.5 px; outer ring %zu: %.2f %% within 1 px, %.2f %% "
                        "within 0.5 px, median radial error %+.2f px\n",
                        c.name, w.name, f.fibres, f.found, f.stray, 100.0 * f.stray / f.found, f.edgeStray, f.inner,
                        100.0 * f.innerWithin1 / f.inner, 100.0 * f.innerWithinHalf / f.inner, f.outer,
                        100.0 * f.outerWithin1 / f.outer, 100.0 * f.outerWithinHalf / f.outer, f.outerShift);
            const std::string where = std::string(c.name) + ", " + w.name;
            const Bounds& b = w.bounds[k];
            EXPECT_GE(double(f.innerWithin1), b.within1 * f.inner) << where;
            EXPECT_GE(double(f.innerWithinHalf), b.withinHalf * f.inner) << where;
            EXPECT_LE(double(f.stray), b.stray * f.found) << where;
            // Fibres cut by the mask: centred on their core, not pulled toward the mask.
            EXPECT_GE(double(f.outerWithin1), 0.99 * f.outer) << where;
            EXPECT_GE(double(f.outerWithinHalf), 0.95 * f.outer) << where;
            EXPECT_LT(std::fabs(f.outerShift), 0.15) << where;
            EXPECT_TRUE(calib->_warnings.empty()) << where << ": " << calib->_warnings.front().message.toStdString();
        }
    }
}

// The settings the automatic calibration's registration check forces (twice the normalised
// size, band-pass, immersion watershed) on spots as wide as a blurred frame shows (sigma
// 0.325 pitch): neighbours stay apart.
TEST_F(StdDetection, WideSpotsStaySeparateAtTwiceTheNormalisedSize)
{
    struct Case
    {
        BundleCase bundle;
        double microns; // between neighbouring fibres; the settings expect 3.3
    };
    // clang-format off
    const Case cases[] = {
        // name                              pitch fibres sigma  reach peak   max     noise seed  microns
        {{"pitch 4, wide spots",             4.0,  5000,  1.3,   0.75, 1000., 65535., 3.0, 31}, 3.3},
        {{"pitch 4, wide spots, 3.125 um",   4.0,  5000,  1.3,   0.75, 1000., 65535., 3.0, 31}, 3.125},
        {{"pitch 6, wide spots, 3.125 um",   6.0,  3000,  1.95,  0.75, 1000., 65535., 3.0, 32}, 3.125},
        {{"pitch 5, dark gaps, 3.125 um",    5.0,  4000,  1.625, 0.5,  1000., 65535., 3.0, 33}, 3.125},
        {{"pitch 5, dark gaps, 3.5 um",      5.0,  4000,  1.625, 0.5,  1000., 65535., 3.0, 33}, 3.5},
    };
    // clang-format on
    for (const Case& k : cases) {
        const BundleCase& c = k.bundle;
        const Scene scene = makeScene(c);
        qv::CalibGeoType* calib = calibrate(scene, 1, k.microns / c.pitch, 1);
        ASSERT_NE(calib, nullptr);
        const Figures f = measure(scene, c.pitch, qv::test::centresOf(calib->_meshRaw));
        std::printf("%s: %zu fibres, %zu found, %zu stray; interior %zu: %.2f %% within 1 px, %.2f %% within 0.5 px\n",
                    c.name, f.fibres, f.found, f.stray, f.inner, 100.0 * f.innerWithin1 / f.inner,
                    100.0 * f.innerWithinHalf / f.inner);
        EXPECT_GE(double(f.innerWithin1), 0.99 * f.inner) << c.name;
        EXPECT_GE(double(f.innerWithinHalf), 0.9 * f.inner) << c.name;
        EXPECT_LE(double(f.stray), 0.01 * f.found) << c.name;
    }
}

TEST_F(StdDetection, ImplausibleResultsAreWarnedAndKept)
{
    // Fibres lit on the left half only (a broken bundle), a wrong field of view, and a frame of
    // little contrast.
    BundleCase halfDead = kBundles[1];
    halfDead.seed = 21;
    Scene broken = makeScene(halfDead);
    {
        qv::test::FibreBundleSpec spec;
        spec.width = spec.height = static_cast<unsigned>(broken.bundle.image->GetLargestPossibleRegion().GetSize(0));
        spec.pitch = halfDead.pitch;
        spec.sigma = halfDead.sigma;
        spec.darkLevel = 30.0;
        std::vector<qv::test::SyntheticFibre> lit;
        for (const auto& f : broken.bundle.fibres)
            if (f.x < broken.cx)
                lit.push_back(f);
        std::mt19937 rng(5);
        broken.bundle.image = qv::test::renderFibres(spec, lit, rng);
    }
    BundleCase dim = kBundles[3];
    dim.peak = 30.0;
    const Scene faint = makeScene(dim);

    const Scene whole = makeScene(kBundles[1]);

    struct Case
    {
        const char* name;
        const Scene* scene;
        double pitch;
        double fovScale; // the field of view given, over the true one
        const char* code;
    };
    const Case cases[] = {
        {"half the bundle dark", &broken, halfDead.pitch, 1.0, "CALIB_FIBERCOUNT"},
        {"field of view 20 % too large", &whole, kBundles[1].pitch, 1.2, "CALIB_FIBERCOUNT"},
        {"field of view 20 % too small", &whole, kBundles[1].pitch, 0.8, "CALIB_FIBERCOUNT"},
        {"8-bit frame of low contrast", &faint, dim.pitch, 1.0, "CALIB_LOWCONTRAST"},
    };
    for (const Case& c : cases) {
        qv::LogCapture capture;
        qv::CalibGeoType* calib = calibrate(*c.scene, 0, c.fovScale * 3.3 / c.pitch);
        ASSERT_NE(calib, nullptr) << c.name;
        EXPECT_TRUE(frontEnd()->_geoCalibWorker->_calibAvailable) << c.name;
        const auto records = capture.withCode(QString::fromLatin1(c.code));
        ASSERT_EQ(records.size(), 1u) << c.name;
        EXPECT_EQ(records[0].level, qv::LogLevel::getWarning()) << c.name;
        std::printf("%s: %s\n", c.name, records[0].message.toLocal8Bit().constData());
        const auto kept = std::find_if(calib->_warnings.begin(), calib->_warnings.end(),
                                       [&](const auto& w) { return w.code == QString::fromLatin1(c.code); });
        ASSERT_NE(kept, calib->_warnings.end()) << c.name;
        EXPECT_EQ(kept->message, records[0].message);
    }
}

} // namespace stddetection
} // namespace
