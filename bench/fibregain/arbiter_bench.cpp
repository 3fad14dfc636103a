// The launch arbiter's processFrame on 30,000 fibres and their ~90,000 Delaunay edges, with
// the default settings (history of 500 frames, already full: every kept frame also leaves
// the rolling statistics). Goal: at most 5 ms per frame on one thread (a frame comes every
// 80 ms). Reference: the rolling-correlation update alone (one frame in, one out, the edge
// coefficients), the one pass over the edges that processFrame cannot avoid.
#include "bundlegraph.h"

#include <libfibregain/estimationlauncharbiter.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using qv::bench::bundle;

const std::vector<std::vector<float>>& frames()
{
    static const std::vector<std::vector<float>> f = [] {
        std::vector<std::vector<float>> out;
        for (int k = 0; k < 32; ++k)
            out.push_back(qv::bench::frame(k));
        return out;
    }();
    return f;
}

void BM_ArbiterProcessFrame(benchmark::State& state)
{
    const qv::EstimationLaunchArbiterConfig config;
    qv::EstimationLaunchArbiter arbiter(bundle().tri, bundle().bkg, bundle().noise, config);
    const auto& f = frames();
    std::size_t k = 0;
    for (unsigned i = 0; i < config.dataHistoryDepth + 1; ++i, ++k)
        arbiter.processFrame(f[k % f.size()], 1.0);
    int estimations = 0;
    for (auto _ : state) {
        const auto r = arbiter.processFrame(f[k++ % f.size()], 1.0);
        estimations += r == qv::EstimationLaunchArbiter::EstimationPossible ? 1 : 0;
        benchmark::DoNotOptimize(r);
    }
    state.counters["edges"] = double(bundle().tri.edges.size());
    state.counters["historySize"] = double(arbiter.dataHistory().historySize());
    state.counters["estimationAnswers"] = double(estimations);
}
BENCHMARK(BM_ArbiterProcessFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_RollingCorrelationReference(benchmark::State& state)
{
    qv::RollingCorrelationCoefficients<double> stats(bundle().tri.points.size(), bundle().tri.edges);
    const auto& f = frames();
    for (std::size_t k = 0; k < f.size(); ++k)
        stats.addSamples(f[k]);
    std::size_t k = 0;
    for (auto _ : state) {
        stats.removeSamples(f[k % f.size()]);
        stats.addSamples(f[k % f.size()]);
        benchmark::DoNotOptimize(*stats.correlationCoefficients().begin());
        ++k;
    }
}
BENCHMARK(BM_RollingCorrelationReference)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
