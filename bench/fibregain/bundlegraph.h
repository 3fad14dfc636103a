#ifndef QV_BENCH_FIBREGAIN_BUNDLEGRAPH_H
#define QV_BENCH_FIBREGAIN_BUNDLEGRAPH_H

// A round bundle of 30,000 fibres (jittered hexagonal lattice, pitch 4 pixels), its
// Delaunay graph, and vectorized frames of a scene that moves from frame to frame:
// value = background + gain · scene(x − shift, y) + noise, every fibre with its own gain and
// background. Seeded, so every run sees the same data.

#include <libfibregain/triangulation.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace qv {
namespace bench {

constexpr int kFibres = 30000;

struct Bundle
{
    Triangulation tri;
    std::vector<float> bkg;
    std::vector<float> gain;
    std::vector<float> noise;
};

inline const Bundle& bundle()
{
    static const Bundle b = [] {
        struct P
        {
            double x, y, r2;
        };
        const double pitch = 4.0;
        std::vector<P> lattice;
        const int half = 110;
        for (int j = -half; j <= half; ++j)
            for (int i = -half; i <= half; ++i) {
                const double x = i * pitch + (j & 1) * pitch / 2, y = j * pitch * std::sqrt(3.0) / 2;
                lattice.push_back({x, y, x * x + y * y});
            }
        std::stable_sort(lattice.begin(), lattice.end(), [](const P& a, const P& c) { return a.r2 < c.r2; });
        std::mt19937 rng(2026);
        std::uniform_real_distribution<double> jitter(-0.3, 0.3);
        std::vector<float> xy;
        for (int k = 0; k < kFibres; ++k) {
            xy.push_back(float(500 + lattice[k].x + jitter(rng)));
            xy.push_back(float(500 + lattice[k].y + jitter(rng)));
        }
        Bundle out;
        buildDelaunayTriangulationFromPointList(boost::make_iterator_range(xy.data(), xy.data() + xy.size()), out.tri);
        std::uniform_real_distribution<double> gains(0.7, 1.3), bkgs(80.0, 120.0);
        for (int k = 0; k < kFibres; ++k) {
            out.gain.push_back(float(gains(rng)));
            out.bkg.push_back(float(bkgs(rng)));
            out.noise.push_back(5.f);
        }
        return out;
    }();
    return b;
}

// Frame k of the moving scene, as the estimator receives it (normalised values).
inline std::vector<float> frame(int k)
{
    const Bundle& b = bundle();
    std::mt19937 rng(std::uint32_t(1000 + k));
    std::normal_distribution<double> noise(0.0, 5.0);
    std::vector<float> f(kFibres);
    const double shift = 37.0 * k;
    for (int v = 0; v < kFibres; ++v) {
        const double x = b.tri.points[v].x - shift, y = b.tri.points[v].y;
        const double scene = 600.0 + 400.0 * std::sin(x / 45.0) * std::cos(y / 60.0 + 0.3 * k);
        f[v] = float(b.bkg[v] + b.gain[v] * scene + noise(rng));
    }
    return f;
}

} // namespace bench
} // namespace qv

#endif
