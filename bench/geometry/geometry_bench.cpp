// Triangulating 20,401 jittered hexagonal points (pitch 4 pixels) laid out as a round
// bundle; goal under 50 ms on one thread. qhull's Delaunay ("d Qt Qbb Qc Qz") is the
// reference when the library is installed.
#include <libgeometry/delaunay.h>
#include <libgeometry/triangle.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#ifdef QV_BENCH_QHULL
extern "C" {
#include <libqhull_r/qhull_ra.h>
}
#endif

namespace {

constexpr int kPoints = 20401;
constexpr double kPitch = 4.0;

// The kPoints lattice points nearest the centre, each moved by up to half a pixel.
std::vector<double> bundle()
{
    struct P
    {
        double x, y, r2;
    };
    std::vector<P> lattice;
    // Gives 181 x 181 = 32,761 candidates. At 13.86 square pixels per point, kPoints fill a disc
    // of radius about 300, and the lattice reaches 360 sideways and 312 up and down, so the disc
    // is not clipped. A larger kPoints may need a larger half.
    const int half = 90;
    for (int j = -half; j <= half; ++j)
        for (int i = -half; i <= half; ++i) {
            // Odd rows shift by half a pitch, 2 pixels. j & 1 is also 1 for negative odd j, where
            // j % 2 would give -1 and shift the other way.
            const double x = i * kPitch + (j & 1) * kPitch / 2, y = j * kPitch * std::sqrt(3.0) / 2;
            lattice.push_back({x, y, x * x + y * y});
        }
    // Many lattice points tie on r2. The stable sort keeps ties in generation order, so the cut at
    // kPoints and the jitter each point receives do not depend on the sort implementation.
    std::stable_sort(lattice.begin(), lattice.end(), [](const P& a, const P& b) { return a.r2 < b.r2; });
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> jitter(-0.5, 0.5);
    std::vector<double> xy;
    for (int k = 0; k < kPoints; ++k) {
        // Moves the centre to (400, 400), which keeps the coordinates positive, roughly 100 to
        // 700. The x, y interleaving is also the layout that pointlist takes below.
        xy.push_back(400 + lattice[k].x + jitter(rng));
        xy.push_back(400 + lattice[k].y + jitter(rng));
    }
    return xy;
}

const std::vector<double>& points()
{
    static const std::vector<double> xy = bundle();
    return xy;
}

void BM_DelaunayCompute(benchmark::State& state)
{
    std::size_t triangles = 0;
    for (auto _ : state) {
        qv::Delaunay d;
        triangles = d.Compute(points()).size();
        benchmark::DoNotOptimize(triangles);
    }
    state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_DelaunayCompute)->Unit(benchmark::kMillisecond);

void BM_TriangulateZnNBQ(benchmark::State& state)
{
    int triangles = 0;
    for (auto _ : state) {
        // Zeroed structures leave the output pointers null, which tells Triangle to allocate those
        // arrays itself; the caller then has to free them.
        triangulateio in {}, out {};
        in.numberofpoints = kPoints;
        in.pointlist = static_cast<REAL*>(std::malloc(points().size() * sizeof(REAL)));
        std::copy(points().begin(), points().end(), in.pointlist);
        triangulate("znNBQ", &in, &out, nullptr);
        triangles = out.numberoftriangles;
        std::free(in.pointlist);
        std::free(out.trianglelist);
        std::free(out.neighborlist);
    }
    state.counters["triangles"] = triangles;
}
BENCHMARK(BM_TriangulateZnNBQ)->Unit(benchmark::kMillisecond);

#ifdef QV_BENCH_QHULL
void BM_QhullReference(benchmark::State& state)
{
    int triangles = 0;
    std::vector<coordT> coords(points().begin(), points().end());
    char options[] = "qhull d Qt Qbb Qc Qz";
    for (auto _ : state) {
        qhT qhData;
        qhT* qh = &qhData;
        qh_zero(qh, stderr);
        triangles = 0;
        // False says that coords was not allocated for qhull to free, so the vector stays valid
        // for the next iteration. A nonzero return skips the count and leaves triangles at 0.
        if (qh_new_qhull(qh, 2, kPoints, coords.data(), False, options, nullptr, stderr) == 0) {
            facetT* facet;
            FORALLfacets
            {
                if (!facet->upperdelaunay)
                    ++triangles;
            }
        }
        int curlong, totlong;
        // Frees the long memory blocks only; qh_memfreeshort() then releases the short ones, so
        // the order matters.
        qh_freeqhull(qh, !qh_ALL);
        qh_memfreeshort(qh, &curlong, &totlong);
    }
    state.counters["triangles"] = triangles;
}
BENCHMARK(BM_QhullReference)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
