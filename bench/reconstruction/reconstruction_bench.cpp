// 20,401 fibres (jittered hexagonal lattice, pitch 4, a disc of radius about 300 pixels in
// a 640 x 640 raw frame) reconstructed into a 512 x 512 display image with the default
// "ips" settings (masking on, 3.5 pixels per fibre). Goals: a frame in at most 0.8 ms on
// one thread and 0.3 ms on all, set-up under 0.1 s. The reference scan-converts every
// triangle with the frame's values (the simplest correct linear interpolation) each frame.
#include <libimagecore/threadingguards.h>
#include <libprobefit/distomgr.h>
#include <libprobefit/ipsworkerdelaunay.h>
#include <libprobefit/reconstructionservice_impl.h>
#include <libprobefit/trianglescanconvertor.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int kFibers = 20401;
constexpr double kPitch = 4.0;
constexpr unsigned kSize = 512;
constexpr double kScale = 512.0 / 640.0;

// Display-pixel centres: the kFibers lattice points nearest the raw frame's centre,
// jittered by up to half a raw pixel, scaled from 640 to 512.
const std::vector<float>& fibers()
{
    static const std::vector<float> xy = [] {
        struct P
        {
            double x, y, r2;
        };
        std::vector<P> lattice;
        for (int j = -90; j <= 90; ++j)
            for (int i = -90; i <= 90; ++i) {
                const double x = i * kPitch + (j & 1) * kPitch / 2, y = j * kPitch * std::sqrt(3.0) / 2;
                lattice.push_back({x, y, x * x + y * y});
            }
        std::stable_sort(lattice.begin(), lattice.end(), [](const P& a, const P& b) { return a.r2 < b.r2; });
        std::mt19937 rng(2024);
        std::uniform_real_distribution<double> jitter(-0.5, 0.5);
        std::vector<float> out;
        for (int k = 0; k < kFibers; ++k) {
            out.push_back(float((320 + lattice[k].x + jitter(rng)) * kScale));
            out.push_back(float((320 + lattice[k].y + jitter(rng)) * kScale));
        }
        return out;
    }();
    return xy;
}

std::vector<short> frameValues()
{
    std::mt19937 rng(7);
    std::vector<short> v(kFibers);
    for (short& s : v)
        s = short(rng() % 4096);
    return v;
}

void initService(qv::ReconstructionService& s)
{
    std::vector<float> xy = fibers();
    s.init(boost::iterator_range<float*>(xy.data(), xy.data() + xy.size()), kSize, kSize, 400.f, 400.f, 12.f, 500.f,
           12.f, 500.f);
}

void BM_SetUp(benchmark::State& state)
{
    for (auto _ : state) {
        qv::ReconstructionService s;
        initService(s);
        benchmark::ClobberMemory();
    }
}

void BM_Frame(benchmark::State& state)
{
    const unsigned threads = state.range(0) > 0 ? unsigned(state.range(0)) : std::thread::hardware_concurrency();
    qv::ITKThreadingGuard guard(threads);
    qv::ReconstructionService s;
    initService(s);
    const std::vector<short> values = frameValues();
    std::vector<short> out(kSize * kSize);
    for (auto _ : state) {
        s.reconstruct(boost::iterator_range<const short*>(values.data(), values.data() + values.size()),
                      boost::iterator_range<short*>(out.data(), out.data() + out.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["threads"] = threads;
}

// Reference: every kept triangle scan-converted with the values, then rounded half up.
void BM_ReferenceScanPerFrame(benchmark::State& state)
{
    qv::ITKThreadingGuard guard(1);
    qv::IPSWorkerDelaunay* worker = new qv::IPSWorkerDelaunay(nullptr);
    qv::ReconstructionService s(worker);
    initService(s);
    const std::vector<short> values = frameValues();
    const std::vector<float>& xy = fibers();
    std::vector<std::uint32_t> rx(kFibers), ry(kFibers);
    for (int k = 0; k < kFibers; ++k) {
        rx[k] = std::uint32_t(std::min(std::max(std::floor(xy[2 * k] + 0.5), 0.0), double(kSize - 1)));
        ry[k] = std::uint32_t(std::min(std::max(std::floor(xy[2 * k + 1] + 0.5), 0.0), double(kSize - 1)));
    }
    const std::vector<std::int32_t>& tri = worker->triangles();
    std::vector<float> raster(kSize * kSize);
    std::vector<short> out(kSize * kSize);
    for (auto _ : state) {
        std::fill(raster.begin(), raster.end(), 0.f);
        qv::TriangleScanConvertor<float> scan(kSize, kSize, raster.data());
        for (std::size_t t = 0; t + 2 < tri.size(); t += 3) {
            const int a = tri[t], b = tri[t + 1], c = tri[t + 2];
            scan.ScanTriangle(rx[a], ry[a], values[a], rx[b], ry[b], values[b], rx[c], ry[c], values[c]);
        }
        for (std::size_t p = 0; p < raster.size(); ++p)
            out[p] = short(std::floor(raster[p] + 0.5));
        benchmark::DoNotOptimize(out.data());
    }
}

void frameArgs(benchmark::internal::Benchmark* b)
{
    b->Arg(1)
        ->Arg(2)
        ->Arg(4)
        ->Arg(0)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0)
        ->MeasureProcessCPUTime()
        ->UseRealTime();
}

} // namespace

BENCHMARK(BM_SetUp)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Frame)->Apply(frameArgs);
BENCHMARK(BM_ReferenceScanPerFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv)
{
    qv::SimpleSingleton<qv::DistoMgr>::instance()->setIdentityDistortions();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
