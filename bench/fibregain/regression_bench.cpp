// The neighbour-fibre regression over the ~90,000 Delaunay edges of 30,000 fibres with a
// 200-frame history, on 1, 2, 4 and 8 threads (wall time). Goal: at least 4 times faster
// on 8 threads than on one. The robust fit (default settings) is the case that matters;
// the median slope fit is the light reference.
#include "bundlegraph.h"

#include <libfibregain/neighborfiberssignalregression.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using qv::bench::bundle;

typedef qv::VectorizedDataHistory<float, qv::HistoryAttribute> History;

const History& history()
{
    static const History h = [] {
        History out(200, qv::bench::kFibres);
        for (int k = 0; k < 200; ++k)
            out.push_back(qv::bench::frame(k), k % 10 == 9 ? qv::DiscardedFrame : qv::NormalFrame);
        return out;
    }();
    return h;
}

void regression(benchmark::State& state, qv::NeighborFibersSignalRegressionConfig::EstimationMethod::Enum method)
{
    qv::NeighborFibersSignalRegressionConfig config;
    config.method = method;
    config.numberOfThreads = unsigned(state.range(0));
    const qv::NeighborFibersSignalRegression regression(config);
    const History& h = history();
    const auto& edges = bundle().tri.edges;
    std::vector<qv::RegressionResult> results(edges.size());
    for (auto _ : state) {
        regression.estimate(h, bundle().noise, edges, results);
        benchmark::DoNotOptimize(results.data());
    }
    std::size_t converged = 0;
    for (const auto& r : results)
        converged += r.outcome == qv::RegressionResult::Outcome::ConvergedToTol ? 1 : 0;
    state.counters["edges"] = double(edges.size());
    state.counters["converged"] = double(converged);
}

void BM_RegressionRobust(benchmark::State& state)
{
    regression(state, qv::NeighborFibersSignalRegressionConfig::EstimationMethod::Affine_IRLS_TLS);
}
BENCHMARK(BM_RegressionRobust)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

void BM_RegressionMedianSlope(benchmark::State& state)
{
    regression(state, qv::NeighborFibersSignalRegressionConfig::EstimationMethod::GainOnly_LMS);
}
BENCHMARK(BM_RegressionMedianSlope)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
