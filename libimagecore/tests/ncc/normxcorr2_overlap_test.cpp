#include <libimagecore/normxcorr2.h>

#include "fibrebundleframes.h"
#include "itktestimage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using qv::test::region;

typedef itk::Image<float, 2u> FloatImage;

// Two frames of a fibre bundle over a smooth scene, the second showing the scene moved by
// (dx, dy) pixels, prepared as a scene search prepares them for correlation: each pixel inside
// the bundle less the frame mean, 0 outside; optionally halved by summing 2 x 2 blocks (0 when
// a block touches the outside).
struct FramePairSpec
{
    const char* what;
    unsigned int size;   // frame width and height
    double pitch;        // pixels
    double bundleRadius; // pixels; larger than size / 2 cuts the bundle by the frame edge
    double gap;          // pitch units: pixels farther than this from their fibre are dark
    double black, signal, noise, maxValue;
    bool halve;
    int dx, dy;    // full-resolution shift of the scene, even when halved
    double corner; // > 0: frame a's first pixel lies this far above the frame mean
};

struct FramePair
{
    FloatImage::Pointer a, b;
};

FramePair makeFramePair(const FramePairSpec& s)
{
    qv::test::FibreBundleSpec bundle;
    bundle.width = bundle.height = s.size;
    bundle.pitch = s.pitch;
    bundle.jitter = 0.3;
    const double r = s.bundleRadius / s.pitch;
    bundle.fibreCount = static_cast<std::size_t>(3.1416 * r * r * 2.0 / std::sqrt(3.0));
    bundle.gainMin = 0.85;
    bundle.gainMax = 1.15;
    bundle.backgroundMin = 0.0;
    bundle.backgroundMax = 0.05 * s.signal;
    bundle.seed = 11;
    const std::vector<qv::test::SyntheticFibre> fibres = qv::test::makeFibreLayout(bundle);

    const unsigned int n = s.size;
    const double c = (n - 1) / 2.0;
    // Nearest fibre of every pixel, by a walk over the lattice cells around it.
    std::vector<int> owner(std::size_t(n) * n, -1);
    std::vector<double> dist(owner.size(), 1e30);
    const int reach = static_cast<int>(std::ceil(s.pitch)) + 1;
    for (std::size_t f = 0; f < fibres.size(); ++f) {
        const auto& fb = fibres[f];
        if (std::hypot(fb.x - c, fb.y - c) > s.bundleRadius)
            continue;
        for (int y = int(std::floor(fb.y)) - reach; y <= int(std::ceil(fb.y)) + reach; ++y)
            for (int x = int(std::floor(fb.x)) - reach; x <= int(std::ceil(fb.x)) + reach; ++x) {
                if (x < 0 || y < 0 || x >= int(n) || y >= int(n))
                    continue;
                const double d = std::hypot(x - fb.x, y - fb.y);
                const std::size_t k = std::size_t(y) * n + x;
                if (d < dist[k] && d <= 0.75 * s.pitch) {
                    dist[k] = d;
                    owner[k] = int(f);
                }
            }
    }

    const auto scene = [](double x, double y) {
        return 0.45 * std::cos(0.071 * x + 0.023 * y + 0.3) + 0.3 * std::cos(-0.031 * x + 0.083 * y + 1.1) +
               0.25 * std::sin(0.017 * x * 1.41421356 - 0.047 * y + 2.0);
    };
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, s.noise);
    const auto frame = [&](int sx, int sy) {
        std::vector<double> v(owner.size(), 0.0);
        double sum = 0.0;
        std::size_t count = 0;
        for (std::size_t k = 0; k < v.size(); ++k) {
            const int f = owner[k];
            if (f < 0)
                continue;
            const auto& fb = fibres[f];
            double value = s.black;
            if (dist[k] <= s.gap * s.pitch)
                value += fb.background + fb.gain * s.signal * (1.0 + 0.8 * scene(fb.x + sx, fb.y + sy));
            value = std::min(std::max(std::floor(value + noise(rng) + 0.5), 0.0), s.maxValue);
            v[k] = value;
            sum += value;
            ++count;
        }
        const double mean = sum / double(count);
        const unsigned int m = s.halve ? n / 2 : n;
        FloatImage::Pointer img = qv::test::allocateImage<FloatImage>(m, m);
        float* out = img->GetBufferPointer();
        for (unsigned int y = 0; y < m; ++y)
            for (unsigned int x = 0; x < m; ++x) {
                if (!s.halve) {
                    const std::size_t k = std::size_t(y) * n + x;
                    out[y * m + x] = owner[k] < 0 ? 0.0f : static_cast<float>(v[k] - mean);
                    continue;
                }
                const std::size_t k = std::size_t(2 * y) * n + 2 * x;
                const bool inside = owner[k] >= 0 && owner[k + 1] >= 0 && owner[k + n] >= 0 && owner[k + n + 1] >= 0;
                out[y * m + x] = inside ? static_cast<float>(v[k] + v[k + 1] + v[k + n] + v[k + n + 1] - 4.0 * mean) : 0.0f;
            }
        return img;
    };
    FramePair pair {frame(0, 0), frame(s.dx, s.dy)};
    if (s.corner > 0)
        pair.a->GetBufferPointer()[0] = static_cast<float>(s.corner);
    return pair;
}

// Correlation of frame b (template) over frame a as the scene search runs it, in work type W;
// the largest value of the map comes back in mapMax.
template <class W>
double correlate(const FramePair& p, double& cx, double& cy, double& mapMax)
{
    qv::NormXCorr2<float, W> ncc;
    ncc.setDenominatorThreshold(static_cast<W>(1e-5f));
    ncc.setFFTWPlannerFlags(1);
    const auto roi = p.a->GetLargestPossibleRegion();
    const double value = ncc.computeCorrelation(p.a, roi, p.b, roi);
    cx = ncc.getCenterTranslation()[0];
    cy = ncc.getCenterTranslation()[1];
    const auto map = ncc.getOutput();
    const W* m = map->GetBufferPointer();
    mapMax = static_cast<double>(*std::max_element(m, m + map->GetBufferedRegion().GetNumberOfPixels()));
    return value;
}

// Placements overlapping by a corner pixel or a few faint ones carry the transforms' rounding
// error magnified by the image's energy over theirs; in float work they must neither score
// above 1 nor beat the peak the double work finds.
TEST(NormXCorr2SmallOverlap, FloatWorkScoresAtMostOneAndKeepsThePeak)
{
    const FramePairSpec cases[] = {
        // what, size, pitch, radius, gap, black, signal, noise, max, halve, dx, dy, corner
        {"96 px, 8 bit, gapless", 96, 3.5, 47.0, 1.0, 10.0, 90.0, 2.0, 255.0, false, 7, -4, 0.0},
        {"96 px, 16 bit, dark gaps", 96, 4.5, 47.0, 0.45, 300.0, 2500.0, 8.0, 65535.0, false, -6, 9, 0.0},
        {"96 px, 8 bit, cut bundle, corner at the mean", 96, 5.0, 60.0, 0.5, 5.0, 120.0, 3.0, 255.0, false, 3, 11,
         2e-4},
        {"96 px, 16 bit, cut bundle, corner at the mean", 96, 3.9, 70.0, 1.0, 800.0, 9000.0, 12.0, 65535.0, false, -9,
         -2, 1e-3},
        {"576 px halved, 16 bit", 576, 3.87, 287.0, 1.0, 500.0, 3000.0, 10.0, 65535.0, true, 10, -6, 0.0},
        {"576 px halved, 8 bit, dark gaps", 576, 4.2, 287.0, 0.5, 8.0, 100.0, 2.0, 255.0, true, -8, 14, 0.0},
        {"576 px, 16 bit, cut bundle, corner at the mean", 576, 6.0, 330.0, 1.0, 200.0, 1500.0, 6.0, 65535.0, false,
         4, 4, 0.05},
    };
    for (const FramePairSpec& c : cases) {
        SCOPED_TRACE(c.what);
        const FramePair p = makeFramePair(c);
        double fx, fy, fmax, dx, dy, dmax;
        const double f = correlate<float>(p, fx, fy, fmax);
        const double d = correlate<double>(p, dx, dy, dmax);
        EXPECT_LE(f, 1.0 + 1e-6);
        EXPECT_LE(fmax, 1.0 + 1e-6);
        EXPECT_NEAR(f, d, 1e-4);
        EXPECT_EQ(fx, dx);
        EXPECT_EQ(fy, dy);
    }
}

} // namespace
