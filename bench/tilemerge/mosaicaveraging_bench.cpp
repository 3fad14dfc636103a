// Global averaging on scan-like registration graphs (frames along a serpentine path, two
// temporal edges and about one spatial loop edge per frame: about 3 edges per frame) with the
// mosaic builder's settings: one Gauss-Newton pass, and ComputeMeanParameters(false) started
// from the previous optimum after a batch of 8 new spatial edges, as the spatial stage runs
// it (goal for 500 frames: 20 ms). Sparse and, up to 500 frames, dense steps.
// Mosaic builder: adding, removing and building with 20,000-point frames.
#include <libtilemerge/zrvMeanRigid2DTransforms.h>
#include <libtilemerge/zrvPRigid2D.h>
#include <libtilemerge/zrvpartialfreeformmosaicbuilder.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

namespace ublas = boost::numeric::ublas;
typedef ublas::c_vector<double, 3> Triple;
typedef itk::MeanRigid2DTransforms<Triple> Mean;
typedef Mean::PairwiseRegistrationParametersType Result;

Triple triple(double a, double b, double c)
{
    Triple t;
    t(0) = a, t(1) = b, t(2) = c;
    return t;
}

// The placements used to simulate the edges are not kept, so the benchmarks measure time, not
// accuracy. The two lists share no edge, which lets a benchmark solve on the first and then add
// the second as new.
struct ScanGraph
{
    std::vector<Result> edges;
    std::vector<Result> lastBatch; // the spatial edges of the timed batch
};

// Frames every 15 um along rows 60 um apart, field of view 240 um; spatial edges join frames
// of neighbouring rows that overlap.
ScanGraph scanGraph(unsigned n)
{
    // Seeding with n gives the same graph on every call for a given size, so sparse and dense runs
    // solve identical problems.
    std::mt19937 rng(n);
    std::normal_distribution<double> noiseAngle(0.0, 0.005);
    std::normal_distribution<double> noiseTrans(0.0, 1.0);
    std::uniform_real_distribution<double> conf(0.5, 1.0);
    const unsigned perRow = 40;
    std::vector<Triple> truth(n);
    for (unsigned k = 0; k < n; ++k) {
        const unsigned row = k / perRow, col = k % perRow;
        // Odd rows run backwards, so the path turns without a jump: k = 39 and k = 40 both get x =
        // 585, one row apart.
        const double x = 15.0 * (row % 2 ? perRow - 1 - col : col);
        truth[k] = triple(0.02 * std::sin(0.1 * k), x, 60.0 * row);
    }
    // An edge holds inverse(truth[j]) composed with truth[i], with small rigid noise composed on
    // the right. Exchanging i and j would describe the inverse motion, so the IDs and the
    // composition must change together.
    auto measure = [&](unsigned i, unsigned j) {
        Triple inv, m, noisy;
        qv::s_InverseRigid_b(truth[j], inv);
        qv::s_ComposeRigid_b(inv, truth[i], m);
        qv::s_ComposeRigid_b(m, triple(noiseAngle(rng), noiseTrans(rng), noiseTrans(rng)), noisy);
        Result r;
        r.fixedID = i;
        r.movingID = j;
        r.rigidParameters = noisy;
        r.confidence = conf(rng);
        r.graphCenterDist = 0.0;
        return r;
    };
    ScanGraph g;
    // Writing k + 1 < n instead of k < n - 1 keeps the unsigned bound from wrapping when n is 0.
    for (unsigned k = 0; k + 1 < n; ++k) {
        g.edges.push_back(measure(k, k + 1));
        if (k + 2 < n)
            g.edges.push_back(measure(k, k + 2));
    }
    std::vector<Result> spatial;
    for (unsigned k = 0; k < n; ++k) {
        const unsigned row = k / perRow, col = k % perRow;
        // Picks the frame of the next row at the same x, allowing for the reversed direction: k =
        // 0 gives 40 + 39 = 79, which also lies at x = 0. Only even k get such an edge.
        const unsigned below = (row + 1) * perRow + (perRow - 1 - col);
        if (below < n && k % 2 == 0)
            spatial.push_back(measure(k, below));
    }
    // With 40 frames or fewer there is no second row and no spatial edge; the minimum then keeps
    // end() - batch from passing begin(). The batch takes the edges with the highest k, those
    // reaching the end of the path.
    const std::size_t batch = std::min<std::size_t>(8, spatial.size());
    g.edges.insert(g.edges.end(), spatial.begin(), spatial.end() - batch);
    g.lastBatch.assign(spatial.end() - batch, spatial.end());
    return g;
}

Mean::Pointer configured(unsigned n, bool sparse)
{
    Mean::Pointer mean = Mean::New();
    mean->SetNumberOfFrames(n);
    mean->SetRootId(n / 2);
    mean->SetFrameInnerRadius(120.0);
    mean->SetMaxDiff(0.001);
    mean->SetMaxIter(100);
    // This is 1.2 degrees in radians, about 0.021, or four times the simulated angle noise; the
    // translation sigma of 2.2 is about twice its noise.
    mean->SetSigmaAngle(3.141592653589793 / 150.0);
    mean->SetSigmaTrans(2.0 * 3.3 / 3.0);
    mean->SetUseSparseSolver(sparse);
    return mean;
}

void BM_GaussNewtonPass(benchmark::State& state)
{
    const unsigned n = unsigned(state.range(0));
    const ScanGraph g = scanGraph(n);
    Mean::Pointer mean = configured(n, state.range(1) != 0);
    for (const Result& r : g.edges)
        mean->AddEdge(r);
    // The guess is made once, after the edges are in and before the timed loop, so its cost stays
    // out of the measurement.
    mean->MakeInitialGuess();
    mean->SetMaxIter(0); // one pass; the placements stay at the evaluated start
    for (auto _ : state)
        mean->Mu2GaussNewtonOptimization();
    state.counters["edges"] = mean->GetNumberOfValidEdges();
}

void BM_MeanParametersFromOptimum(benchmark::State& state)
{
    const unsigned n = unsigned(state.range(0));
    const ScanGraph g = scanGraph(n);
    Mean::Pointer mean = configured(n, state.range(1) != 0);
    for (const Result& r : g.edges)
        mean->AddEdge(r);
    // Solved without the last batch, so the saved optimum is the state just before the new edges
    // arrive.
    mean->ComputeMeanParameters(true);
    std::vector<Triple> optimum(n);
    for (unsigned k = 0; k < n; ++k)
        optimum[k] = mean->GetGlobalParameters(k);
    // Added once, outside the loop: adding them per iteration would make the graph grow while it
    // is being timed.
    for (const Result& r : g.lastBatch)
        mean->AddEdge(r);
    for (auto _ : state) {
        state.PauseTiming();
        // Without this reset, iterations after the first would start from their own converged
        // result and time almost no work.
        mean->SetGlobalParameters(optimum);
        state.ResumeTiming();
        mean->ComputeMeanParameters(false);
    }
    state.counters["edges"] = mean->GetNumberOfValidEdges();
}

void averagingArgs(benchmark::internal::Benchmark* b)
{
    for (int n : {100, 500, 2000})
        b->Args({n, 1});
    for (int n : {100, 500})
        b->Args({n, 0});
    b->ArgNames({"frames", "sparse"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_GaussNewtonPass)->Apply(averagingArgs);
BENCHMARK(BM_MeanParametersFromOptimum)->Apply(averagingArgs);

typedef qv::PartialFreeFormMosaicBuilder<float, double, float> Builder;

// About 20,000 fibres on a 4 px hexagonal pitch over a round bundle, shifted by (dx, dy).
Builder::PointSetType::Pointer fibreFrame(double dx, double dy)
{
    Builder::PointSetType::Pointer s = Builder::PointSetType::New();
    // The fixed seed gives each frame the same fibre values; only the shift differs.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(100.0f, 4000.0f);
    const double pitch = 4.0, radius = 300.0;
    std::size_t k = 0;
    // 90 steps reach 360 along x and about 312 along y, enough to cover the radius of 300.
    for (int j = -90; j <= 90; ++j)
        for (int i = -90; i <= 90; ++i) {
            const double x = i * pitch + (j & 1) * pitch / 2, y = j * pitch * std::sqrt(3.0) / 2;
            // Tested before the shift is added, so every frame keeps the same fibres and the same
            // point count.
            if (x * x + y * y > radius * radius)
                continue;
            Builder::PointSetType::PointType p;
            p[0] = x + dx;
            p[1] = y + dy;
            s->SetPoint(k, p);
            s->SetPointData(k, value(rng));
            ++k;
        }
    return s;
}

struct BuilderFixture
{
    // The frames must exist before init, which receives their number and a callback reading them.
    // The callback holds this, so the fixture must not be copied or moved while the builder can
    // still call it.
    BuilderFixture()
    {
        for (int f = 0; f < 10; ++f)
            frames.push_back(fibreFrame(25.0 * f, 10.0 * f));
        Builder::SpacingType spacing;
        spacing.Fill(1.0);
        builder.init(
            unsigned(frames.size()), [this](std::uint32_t j) { return frames[j]; }, spacing, 20);
    }
    // Declared before the builder, so destroyed after it.
    std::vector<Builder::PointSetType::Pointer> frames;
    Builder builder;
};

void BM_BuilderAddFrame(benchmark::State& state)
{
    BuilderFixture fx;
    for (auto _ : state) {
        fx.builder.addFrame(3, fx.frames[3]);
        // The untimed removal pairs with each addition, so frame 3 does not pile up over the
        // iterations.
        state.PauseTiming();
        fx.builder.removeFrame(3, fx.frames[3]);
        state.ResumeTiming();
    }
    state.counters["points"] = double(fx.frames[3]->GetNumberOfPoints());
}

void BM_BuilderRemoveFrame(benchmark::State& state)
{
    BuilderFixture fx;
    for (auto _ : state) {
        fx.builder.removeFrame(3, fx.frames[3]);
        state.PauseTiming();
        fx.builder.addFrame(3, fx.frames[3]);
        state.ResumeTiming();
    }
}

void BM_BuilderBuildMosaic(benchmark::State& state)
{
    BuilderFixture fx;
    // Bounds are computed once, untimed; the padding adds 10 pixels on each side and is included
    // in the pixel counter.
    Builder::RegionType region = fx.builder.computeTightBounds();
    region.PadByRadius(10);
    for (auto _ : state)
        benchmark::DoNotOptimize(fx.builder.buildMosaic<float>(region));
    state.counters["pixels"] = double(region.GetNumberOfPixels());
}

BENCHMARK(BM_BuilderAddFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuilderRemoveFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuilderBuildMosaic)->Unit(benchmark::kMillisecond);

} // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
