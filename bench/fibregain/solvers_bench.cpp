// Gain and offset solves over the Delaunay graph of about 30,000 fibres (about 90,000 edges),
// on one thread. Per-iteration costs run LSQR and LSMR for a fixed number of iterations
// (tolerances 0); whole solves use the default settings (tolerance 1e-8, at most 1000
// iterations). The reference is one LSQR iteration's two products done the general-purpose
// way, through a vnl sparse matrix of the same system, plus LSQR's vector work.
#include <libfibregain/gainsolver.h>
#include <libfibregain/lsmrsolver.h>
#include <libfibregain/lsqrsolver.h>
#include <libfibregain/offsetsolver.h>
#include <libfibregain/ricelinearsystem.h>
#include <libfibregain/triangulation.h>

#include <benchmark/benchmark.h>

#include <vnl/vnl_sparse_matrix.h>
#include <vnl/vnl_vector.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Synthetic fibres with known gains and one made-up regression per edge. The regressions stand in
// the order of tri.edges, and the solvers receive the two side by side, so that order must be
// kept.
struct Bundle
{
    qv::Triangulation tri;
    std::vector<double> truth;
    std::vector<qv::RegressionResult> regressions;

    Bundle()
    {
        // All random values come from this one seeded generator, so every run sees the same data;
        // adding or moving a draw changes everything drawn after it.
        std::mt19937 gen(31);
        std::uniform_real_distribution<float> jitter(-0.2f, 0.2f);
        std::vector<float> centres;
        // 173 rows of 174 give 30,102 fibres. Odd rows are shifted by half a step and rows lie
        // 0.866 (half the square root of 3) apart, which makes a hexagonal lattice of pitch 1
        // before the jitter.
        for (int r = 0; r < 173; ++r)
            for (int c = 0; c < 174; ++c) {
                centres.push_back(float(c) + 0.5f * float(r % 2) + jitter(gen));
                centres.push_back(float(r) * 0.866f + jitter(gen));
            }
        qv::buildDelaunayTriangulationFromPointList(
            boost::make_iterator_range(centres.data(), centres.data() + centres.size()), tri);
        std::uniform_real_distribution<double> gain(0.5, 2.0);
        std::normal_distribution<double> noise(0.0, 1e-3);
        truth.resize(tri.points.size());
        for (double& g : truth)
            g = gain(gen);
        for (const auto& e : tri.edges) {
            qv::RegressionResult r;
            // The slope of an edge is the ratio of its two gains with about 0.1 % noise: gains of
            // 0.8 and 1.6 give a slope near 2.
            const double s = truth[e.second] / truth[e.first] * (1.0 + noise(gen));
            r.a = -s;
            r.b = 1.0;
            // Read as a * x + b * y + c = 0, the line passes through (100 * first gain, 100 *
            // second gain), apart from the noise on c. For gains 0.8 and 1.6 and a slope of 2.002,
            // c is about -(160 - 160.16) = 0.16; with an exact slope it would be 0.
            r.c = -(100.0 * truth[e.second] - s * 100.0 * truth[e.first]) * (1.0 + noise(gen));
            // The same value on every edge, so the fit quality favours no edge over another.
            r.goodnessOfFit = 0.95;
            regressions.push_back(r);
        }
    }

    // The log-mode gain system of every edge, unit weights, no regularisation.
    qv::RiceLinearSystem logGainSystem() const
    {
        // Each edge gives one row, ln g(second) - ln g(first) = ln slope; a slope of 2 puts 0.693
        // on the right. The logarithm needs positive slopes, which gains between 0.5 and 2 with
        // such small noise provide. The rows fix only differences: adding a constant to every ln g
        // changes none of them.
        std::vector<double> c1, c2, rhs;
        for (const qv::RegressionResult& r : regressions) {
            c1.push_back(-1.0);
            c2.push_back(1.0);
            rhs.push_back(std::log(r.slope()));
        }
        return qv::RiceLinearSystem(unsigned(truth.size()), tri.edges, c1, c2, rhs);
    }
};

const Bundle& bundle()
{
    // Built on the first call; the benchmarks make that call before their timed loops.
    static const Bundle b;
    return b;
}

template <class Solver>
void perIteration(benchmark::State& state)
{
    const Bundle& b = bundle();
    qv::RiceLinearSystem system = b.logGainSystem();
    const unsigned iterations = 100;
    for (auto _ : state) {
        // Each solve starts again from zero, so every pass does the same work. Allocating x and
        // constructing the solver are timed too, spread over the 100 iterations.
        vnl_vector<double> x(unsigned(b.truth.size()), 0.0);
        Solver solver(system);
        // With both tolerances at 0, the iteration limit is what is meant to end the solve, so
        // that the count used in the counter below holds.
        solver.setATolerance(0.0).setBTolerance(0.0).setMaxIterations(iterations);
        solver.solve(x);
        benchmark::DoNotOptimize(x.data_block());
    }
    // A rate that is inverted reads as seconds per solver iteration: 10 solves of 100 iterations
    // in 0.5 s give 0.5 ms.
    state.counters["per_iteration"] = benchmark::Counter(double(state.iterations()) * iterations,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["edges"] = double(b.tri.edges.size());
    state.counters["fibres"] = double(b.truth.size());
}

// The log-mode gain system solved at the default settings from unit gains (ln g = 0).
template <class Solver>
void toTolerance(benchmark::State& state)
{
    const Bundle& b = bundle();
    qv::RiceLinearSystem system = b.logGainSystem();
    unsigned iterations = 0;
    for (auto _ : state) {
        vnl_vector<double> x(unsigned(b.truth.size()), 0.0);
        Solver solver(system);
        solver.setATolerance(1e-8).setBTolerance(1e-8).setMaxIterations(1000);
        solver.solve(x);
        // The count of the last solve stands for all of them, since each starts from the same
        // system and the same x.
        iterations = solver.numberOfIterations();
        benchmark::DoNotOptimize(x.data_block());
    }
    state.counters["solver_iterations"] = iterations;
    state.counters["per_iteration"] = benchmark::Counter(double(state.iterations()) * iterations,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LsqrToTolerance(benchmark::State& state) { toTolerance<qv::LsqrSolver>(state); }
void BM_LsmrToTolerance(benchmark::State& state) { toTolerance<qv::LsmrSolver>(state); }

void BM_LsqrPerIteration(benchmark::State& state) { perIteration<qv::LsqrSolver>(state); }
void BM_LsmrPerIteration(benchmark::State& state) { perIteration<qv::LsmrSolver>(state); }

// Reference: A·v and Aᵀ·u through a vnl sparse matrix, plus the scalings, norms and
// updates of one LSQR iteration.
void BM_ReferenceSparseLsqrIteration(benchmark::State& state)
{
    const Bundle& b = bundle();
    const qv::RiceLinearSystem system = b.logGainSystem();
    vnl_sparse_matrix<double> a;
    // The conversion is done once, outside the loop, so only the products and the vector work are
    // timed.
    system.toSparseMatrix(a);
    const unsigned m = a.rows();
    const unsigned n = a.columns();
    // u has one entry per edge and v one per fibre; both start with norm 1, as the normalised
    // vectors of LSQR do.
    vnl_vector<double> u(m, 1.0 / std::sqrt(double(m))), v(n, 1.0 / std::sqrt(double(n))), w(n, 0.0), x(n, 0.0);
    vnl_vector<double> av(m), atu(n);
    for (auto _ : state) {
        a.mult(v, av);
        // The fixed factors 0.5 and 1e-3 take the place of the scalars LSQR computes in each
        // iteration. The cost is that of an iteration, but x does not approach a solution.
        u = av - 0.5 * u;
        u /= u.two_norm();
        // pre_mult forms the product with u on the left, which equals the transposed matrix times
        // u, without building a transpose.
        a.pre_mult(u, atu);
        v = atu - 0.5 * v;
        v /= v.two_norm();
        // x is updated with the old w before w is renewed, the order LSQR uses.
        x += 1e-3 * w;
        w = v - 0.5 * w;
        benchmark::DoNotOptimize(x.data_block());
    }
    // One pass of the loop is one iteration here, so the count needs no factor, unlike in
    // perIteration.
    state.counters["per_iteration"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Times the whole call from edges and regressions to gains, including the construction of the
// solver object. The callers pass method 0 for LSQR and 1 for LSMR; settings other than the method
// and useLog keep their defaults.
void wholeGainSolve(benchmark::State& state, int method, bool useLog)
{
    const Bundle& b = bundle();
    qv::GainSolverConfig c;
    c.solverMethod.fromInt(method);
    c.useLog = useLog;
    // The starting gains are constant and separate from the output, so no pass starts from the
    // result of the previous one.
    const std::vector<double> initial(b.truth.size(), 1.0);
    std::vector<float> gains(b.truth.size());
    for (auto _ : state) {
        qv::GainSolver(c).estimateGains(b.tri.edges, b.tri.boundaryPointsMarkers, b.regressions, initial, gains);
        benchmark::DoNotOptimize(gains.data());
    }
}

void BM_GainSolveLsqrLog(benchmark::State& state) { wholeGainSolve(state, 0, true); }
void BM_GainSolveLsmrLog(benchmark::State& state) { wholeGainSolve(state, 1, true); }
void BM_GainSolveLsqrLinear(benchmark::State& state) { wholeGainSolve(state, 0, false); }
void BM_GainSolveLsmrLinear(benchmark::State& state) { wholeGainSolve(state, 1, false); }

// Counterpart of wholeGainSolve for the offsets, with the same method numbers; every pass starts
// from offsets of 100.
void wholeOffsetSolve(benchmark::State& state, int method)
{
    const Bundle& b = bundle();
    qv::OffsetSolverConfig c;
    c.solverMethod.fromInt(method);
    const std::vector<float> initial(b.truth.size(), 100.0f);
    std::vector<float> offsets(b.truth.size());
    for (auto _ : state) {
        qv::OffsetSolver(c).estimateOffsets(b.tri.edges, b.tri.boundaryPointsMarkers, b.regressions, initial, offsets);
        benchmark::DoNotOptimize(offsets.data());
    }
}

void BM_OffsetSolveLsqr(benchmark::State& state) { wholeOffsetSolve(state, 0); }
void BM_OffsetSolveLsmr(benchmark::State& state) { wholeOffsetSolve(state, 1); }

} // namespace

BENCHMARK(BM_LsqrPerIteration)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LsmrPerIteration)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LsqrToTolerance)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LsmrToTolerance)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceSparseLsqrIteration)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GainSolveLsqrLog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GainSolveLsmrLog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GainSolveLsqrLinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GainSolveLsmrLinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OffsetSolveLsqr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OffsetSolveLsmr)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
