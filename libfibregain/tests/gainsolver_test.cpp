/*
 * Runs the gain solver on hand-built fibre graphs and on one bundle of about 30,000 fibres, and
 * compares gains, NaN marks, exceptions and debug output with known answers. An edge (i, j)
 * carries a slope, the wanted ratio gain[j] / gain[i], and a goodness of fit that decides its
 * weight. config() gives the base settings, which a test then changes, and solve() wraps a single
 * run. Tests that ask what a failed run leaves behind call estimateGains themselves on a prefilled
 * vector. Without regularisation the edges fix the gains up to a common factor, and the starting
 * gains settle that factor.
 */
#include <libfibregain/exrice.h>
#include <libfibregain/gainsolver.h>
#include <libfibregain/triangulation.h>
#include <libjournal/logcapture.h>
#include <libjournal/logger.h>

#include <expectthrown.h>
#include <gtest/gtest.h>
#include <testenv.h>

#include <QFile>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using qv::test::expectThrown;

typedef std::vector<std::pair<int, int>> Edges;
typedef qv::CoeffSolverConfig::Regularization Regularization;

// Regularisation is off and fibres with a single edge count as solvable. Several tests need the
// latter, since the ends of a pair or a chain have just one neighbour.
qv::GainSolverConfig config(bool useLog)
{
    qv::GainSolverConfig c;
    c.useLog = useLog;
    c.leafFibersAreUnsolvable = false;
    c.regularization = Regularization::NoRegularization;
    c.keepGofThreshold = 0.3;
    c.weightFunctionDelta = 0.6;
    c.weightFunctionK = 10.0;
    c.edgeGainThreshold = 0.1;
    c.minimumSolvableFraction = 0.5;
    return c;
}

// slopes and gofs run parallel to edges; border and initial hold one entry per fibre.
std::vector<float> solve(const qv::GainSolverConfig& c, const Edges& edges, const std::vector<bool>& border,
                         const std::vector<double>& slopes, const std::vector<double>& gofs,
                         const std::vector<double>& initial)
{
    // −1 is neither a plausible gain nor the NaN of an unsolved fibre, so an entry left unwritten
    // would show.
    std::vector<float> gains(initial.size(), -1.0f);
    qv::GainSolver(c).estimateGains(edges, border, slopes, gofs, initial, gains);
    return gains;
}

TEST(GainSolver, TwoFibresWithSlopeTwo)
{
    const Edges edges = {{0, 1}};
    const std::vector<bool> border(2, false);
    // In log mode the edge asks for x1 − x0 = ln 2. The smallest change from ln 1 = 0 splits this
    // evenly into −ln 2 / 2 and +ln 2 / 2, which gives the gains 1/√2 and √2.
    const std::vector<float> logGains =
        solve(config(true), edges, border, std::vector<double> {2.0}, std::vector<double> {0.95}, {1.0, 1.0});
    EXPECT_NEAR(1.0 / std::sqrt(2.0), logGains[0], 1e-6);
    EXPECT_NEAR(std::sqrt(2.0), logGains[1], 1e-6);

    // Linear mode asks for g1 = 2·g0. The point on that line nearest to (1, 1) is its projection
    // onto (1, 2): g0 = (1 + 2) / 5 = 0.6 and g1 = 1.2. Scaling the only row does not move the
    // solution, so both settings must agree.
    for (bool normalize : {false, true}) {
        qv::GainSolverConfig c = config(false);
        c.normalizeRows = normalize;
        const std::vector<float> gains =
            solve(c, edges, border, std::vector<double> {2.0}, std::vector<double> {0.95}, {1.0, 1.0});
        EXPECT_NEAR(0.6, gains[0], 1e-6);
        EXPECT_NEAR(1.2, gains[1], 1e-6);
    }
}

TEST(GainSolver, RegressionRecordsGiveTheSlopes)
{
    qv::RegressionResult r;
    // The overload for regression records has to turn a = −2, b = 1 into the slope 2, that is −a /
    // b. The check takes the ratio of the gains, so their common level does not matter.
    r.a = -2.0;
    r.b = 1.0;
    r.goodnessOfFit = 0.95;
    std::vector<float> gains(2);
    qv::GainSolver(config(true))
        .estimateGains(Edges {{0, 1}}, std::vector<bool>(2, false), std::vector<qv::RegressionResult> {r},
                       std::vector<double> {1.0, 1.0}, gains);
    EXPECT_NEAR(2.0, gains[1] / gains[0], 1e-5);
}

// Two triangles joined by one edge, slopes slightly inconsistent.
const Edges twoTriangles = {{0, 1}, {1, 2}, {0, 2}, {2, 3}, {3, 4}, {4, 5}, {3, 5}};
const std::vector<double> twoTrianglesSlopes = {1.1, 0.9, 1.05, 1.2, 0.8, 1.3, 0.95};

TEST(GainSolver, ZeroRegularisationFactorIsNoRegularisation)
{
    const std::vector<bool> border(6, false);
    const std::vector<double> gofs(7, 0.9);
    const std::vector<double> initial = {1.0, 1.1, 0.9, 1.2, 0.8, 1.0};
    for (bool useLog : {true, false}) {
        qv::GainSolverConfig c = config(useLog);
        const std::vector<float> reference = solve(c, twoTriangles, border, twoTrianglesSlopes, gofs, initial);
        // At factor 0 both kinds of regularisation must give the same floats as none at all, hence
        // the exact comparison of whole vectors instead of a tolerance.
        c.regularizationFactor = 0.0;
        for (Regularization::Enum r : {Regularization::APrioriVector, Regularization::APrioriMean}) {
            c.regularization = r;
            EXPECT_EQ(reference, solve(c, twoTriangles, border, twoTrianglesSlopes, gofs, initial)) << useLog << r;
        }
    }
}

TEST(GainSolver, APrioriMeanPullsTheGeometricMeanTowardsOne)
{
    const std::vector<bool> border(6, false);
    const std::vector<double> gofs(7, 0.9);
    // The mean log starts at ln 2 ≈ 0.693, well away from the 0 that the regularisation pulls
    // towards.
    const std::vector<double> initial(6, 2.0);
    qv::GainSolverConfig c = config(true);
    auto logMean = [](const std::vector<float>& g) {
        double s = 0.0;
        for (float v : g)
            s += std::log(v);
        return s / g.size();
    };
    const double free = logMean(solve(c, twoTriangles, border, twoTrianglesSlopes, gofs, initial));
    c.regularization = Regularization::APrioriMean;
    c.regularizationFactor = 1.0;
    const double pulled = logMean(solve(c, twoTriangles, border, twoTrianglesSlopes, gofs, initial));
    // Edges fix differences of logs, and adding one constant to all logs changes none of them. The
    // free solution therefore keeps the mean it started with.
    EXPECT_NEAR(std::log(2.0), free, 1e-6);
    // For the same reason the condition on the mean costs the edges nothing and can be met almost
    // fully, although the slopes disagree among themselves.
    EXPECT_LT(std::fabs(pulled), 1e-3);
}

TEST(GainSolver, ThresholdEqualitiesWeighZero)
{
    // Fibre 3 hangs on one edge whose slope or fit sits exactly on its threshold.
    const Edges edges = {{0, 1}, {1, 2}, {0, 2}, {2, 3}};
    const std::vector<bool> border(4, false);
    const qv::GainSolverConfig c = config(true);
    struct Case
    {
        double slope;
        double gof;
    };
    // The slopes 0.1 and 1 / 0.1 = 10 and the fit 0.3 are each paired with a value well inside the
    // other limit, so a single threshold decides each case.
    const Case cases[] = {{c.edgeGainThreshold, 0.9}, {1.0 / c.edgeGainThreshold, 0.9}, {1.0, c.keepGofThreshold}};
    for (const Case& k : cases) {
        const std::vector<float> gains =
            solve(c, edges, border, {1.0, 1.0, 1.0, k.slope}, {0.9, 0.9, 0.9, k.gof}, std::vector<double>(4, 1.0));
        EXPECT_FALSE(std::isnan(gains[2]));
        // With its one edge at weight 0, nothing ties fibre 3 to the rest and it comes back as
        // NaN. Fibre 2 is still held by the triangle.
        EXPECT_TRUE(std::isnan(gains[3])) << k.slope << " " << k.gof;
    }
}

// A triangle of solvable fibres plus isolated interior fibres.
struct Isolated
{
    Edges edges;
    // One flag per fibre, isolated ones included, whereas slopes and gofs go by edge.
    std::vector<bool> border;
    std::vector<double> slopes;
    std::vector<double> gofs;
};

// Links fibre i to i − 1 and i − 2, which gives a strip of triangles: 6 solvable fibres get 5 + 4
// = 9 edges. The isolated fibres take the highest indices and appear in no edge.
Isolated withIsolated(int solvable, int isolated)
{
    Isolated g;
    for (int i = 1; i < solvable; ++i) {
        g.edges.push_back({i - 1, i});
        if (i > 1)
            g.edges.push_back({i - 2, i});
    }
    g.border.assign(solvable + isolated, false);
    g.slopes.assign(g.edges.size(), 1.0);
    g.gofs.assign(g.edges.size(), 0.9);
    return g;
}

TEST(GainSolver, UnsolvableFractionAtTheLimitPassesAndOneMoreFails)
{
    qv::GainSolverConfig c = config(true);
    // Up to 1 − 0.75 = 25 % may be unsolvable. With 2 of 8 the share is exactly 25 % and passes;
    // with 3 of 8 it is 37.5 % and fails.
    c.minimumSolvableFraction = 0.75;
    const Isolated ok = withIsolated(6, 2);
    const std::vector<float> gains = solve(c, ok.edges, ok.border, ok.slopes, ok.gofs, std::vector<double>(8, 1.0));
    EXPECT_FALSE(std::isnan(gains[5]));
    EXPECT_TRUE(std::isnan(gains[6]));
    EXPECT_TRUE(std::isnan(gains[7]));

    const Isolated tooMany = withIsolated(5, 3);
    // Prefilled, so that the last check can tell whether the refused run wrote to its output.
    std::vector<float> kept(8, 3.0f);
    // The estimator's own failures carry no code word.
    expectThrown<qv::ExRice>(
        [&] {
            qv::GainSolver(c).estimateGains(tooMany.edges, tooMany.border, tooMany.slopes, tooMany.gofs,
                                            std::vector<double>(8, 1.0), kept);
        },
        {QString(), "Too many unsolvable gains: 3 unsolvable gains (37.50 % > 25.00 %).", qv::IMPROCESS,
         "rice.gainsolver"});
    EXPECT_EQ(std::vector<float>(8, 3.0f), kept);
}

TEST(GainSolver, UnsolvableGroupAboveTheLimitFails)
{
    qv::GainSolverConfig c = config(true);
    // Switches off the limit on the fraction, so that the size of the unsolvable group alone
    // decides.
    c.minimumSolvableFraction = 0.0;
    Isolated g = withIsolated(6, 2);
    g.edges.push_back({6, 7});
    g.slopes.push_back(1.0);
    // A fit of 0 lies below the threshold 0.3, so the edge cannot make fibres 6 and 7 solvable. It
    // still joins them into one group of 2, as the message further down shows.
    g.gofs.push_back(0.0);
    c.maximumUnsolvableComponentSize = 2;
    EXPECT_NO_THROW(solve(c, g.edges, g.border, g.slopes, g.gofs, std::vector<double>(8, 1.0)));
    // A group of 2 was accepted at limit 2, since the size has to exceed the limit; at 1 it does.
    c.maximumUnsolvableComponentSize = 1;
    try {
        solve(c, g.edges, g.border, g.slopes, g.gofs, std::vector<double>(8, 1.0));
        FAIL() << "no exception";
    } catch (const qv::ExRice& e) {
        EXPECT_EQ("Biggest unsolvable component too big ( 2 > 1 ).", e.getMessage().toStdString());
    }
}

TEST(GainSolver, ConditionLimitLeavesTheGainsAsTheyWere)
{
    // Two chains of 15 fibres tied by one edge of tiny weight (about 1e-6 and 1e-8) whose
    // slope disagrees with the starting gains: cond(A) grows to about ‖A‖ / weight. The two
    // solvers estimate the condition differently, hence a weaker tie for LSMR.
    qv::GainSolverConfig c = config(true);
    c.weightFunctionK = 100.0;
    c.weightFunctionDelta = 0.9;
    // A very tight tolerance keeps the solver iterating while its condition estimate grows; with a
    // loose one it could report convergence first.
    c.convergenceTolerance = 1e-14;
    Edges edges;
    std::vector<double> slopes;
    std::vector<double> gofs;
    for (int base : {0, 15})
        for (int i = 1; i < 15; ++i) {
            edges.push_back({base + i - 1, base + i});
            // (i * 7) % 11 runs from 0 to 10, so the slopes stay within 0.95 to 1.05; i = 1 gives
            // 1.02.
            slopes.push_back(1.0 + 0.01 * ((i * 7) % 11 - 5));
            gofs.push_back(0.99);
        }
    edges.push_back({14, 15});
    // 7 is far from the starting ratio 1 but still inside the accepted range 0.1 to 10, so the tie
    // is not dropped for its slope.
    slopes.push_back(7.0);
    gofs.push_back(0.0);
    std::vector<float> gains(30, 5.0f);
    for (const std::pair<int, double>& methodAndFit : {std::make_pair(0, 0.762), std::make_pair(1, 0.716)}) {
        const int method = methodAndFit.first;
        c.solverMethod.fromInt(method);
        // Replaces the placeholder 0 of the tie, the last edge. Both fits lie above 0.3 and keep
        // some weight: exp(100 × (0.762 − 0.9)) is about 1e-6, and with 0.716 about 1e-8.
        gofs.back() = methodAndFit.second;
        try {
            qv::GainSolver(c).estimateGains(edges, std::vector<bool>(30, false), slopes, gofs,
                                            std::vector<double>(30, 1.0), gains);
            FAIL() << "no exception " << method;
        } catch (const qv::ExRice& e) {
            EXPECT_TRUE(e.getMessage().startsWith(QString::fromLatin1(
                "Condition limit exceeded, system is ill-conditioned. Condition number estimate: ")))
                << e.getMessage().toStdString();
        }
        EXPECT_EQ(std::vector<float>(30, 5.0f), gains);
    }
}

TEST(GainSolver, OutputKeepsItsLengthAndMarksUnsolvedFibres)
{
    const Isolated g = withIsolated(4, 1);
    // 2 differs from both expected outcomes, 1 and NaN. One unsolved fibre in five is 20 %, below
    // the 50 % that config() allows.
    std::vector<float> gains(5, 2.0f);
    qv::GainSolver(config(false))
        .estimateGains(g.edges, g.border, g.slopes, g.gofs, std::vector<double>(5, 1.0), gains);
    ASSERT_EQ(5u, gains.size());
    EXPECT_FLOAT_EQ(1.0f, gains[0]);
    EXPECT_TRUE(std::isnan(gains[4]));
}

// A jittered grid of about 30,000 fibre centres and its Delaunay graph.
qv::Triangulation bigBundle()
{
    // A fixed seed repeats the same bundle in each run.
    std::mt19937 gen(31);
    std::uniform_real_distribution<float> jitter(-0.2f, 0.2f);
    std::vector<float> centres;
    for (int r = 0; r < 173; ++r)
        for (int c = 0; c < 174; ++c) {
            // Odd rows are shifted by half a step and rows lie 0.866 apart, so neighbours are
            // about 1 apart in a hexagonal pattern. x and y are stored alternately, 2 × 173 × 174
            // = 60,204 values.
            centres.push_back(float(c) + 0.5f * float(r % 2) + jitter(gen));
            centres.push_back(float(r) * 0.866f + jitter(gen));
        }
    qv::Triangulation tri;
    qv::buildDelaunayTriangulationFromPointList(
        boost::make_iterator_range(centres.data(), centres.data() + centres.size()), tri);
    return tri;
}

TEST(GainSolver, LargeBundleRecoversKnownGains)
{
    const qv::Triangulation tri = bigBundle();
    const std::size_t n = tri.points.size();
    // A planar triangulation has close to three edges per fibre, here about 90,000. Far fewer
    // would mean that the graph is not the one intended.
    ASSERT_GT(tri.edges.size(), 80000u);
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> gain(0.5, 2.0);
    std::normal_distribution<double> noise(0.0, 1e-3);
    std::vector<double> truth(n);
    for (double& g : truth)
        g = gain(gen);
    std::vector<double> slopes;
    // The slope is second over first, the direction the solver expects, with a relative noise of
    // 0.1 %.
    for (const auto& e : tri.edges)
        slopes.push_back(truth[e.second] / truth[e.first] * (1.0 + noise(gen)));
    const std::vector<double> gofs(tri.edges.size(), 0.95);

    for (int method : {0, 1}) {
        qv::GainSolverConfig c = config(true);
        c.solverMethod.fromInt(method);
        std::vector<float> gains(n);
        qv::GainSolver(c).estimateGains(tri.edges, tri.boundaryPointsMarkers, slopes, gofs, std::vector<double>(n, 1.0),
                                        gains);
        double logTruth = 0.0;
        double logGains = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            logTruth += std::log(truth[i]);
            logGains += std::log(gains[i]);
        }
        // Gains are known up to a common factor, so the ratio of the two geometric means is taken
        // out before comparing.
        const double factor = std::exp((logTruth - logGains) / double(n));
        double worst = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            worst = std::max(worst, std::fabs(gains[i] * factor / truth[i] - 1.0));
        EXPECT_LT(worst, 0.01) << method;
    }
}

} // namespace

namespace {

TEST(GainSolver, UnknownRegularisationIsRefused)
{
    qv::GainSolverConfig c = config(true);
    // Set outside EXPECT_THROW, so the refusal has to come from estimateGains and not from
    // fromInt.
    c.regularization.fromInt(5);
    std::vector<float> gains(2, 3.0f);
    EXPECT_THROW(qv::GainSolver(c).estimateGains(Edges {{0, 1}}, std::vector<bool>(2, false), std::vector<double> {2.0},
                                                 std::vector<double> {0.95}, std::vector<double> {1.0, 1.0}, gains),
                 qv::ExRice);
    EXPECT_EQ(std::vector<float>(2, 3.0f), gains);
}

} // namespace

namespace {

TEST(GainSolver, DebugDumpIsWrittenBeforeTheSolve)
{
    qv::test::TempDir dir;
    qv::GainSolverConfig c = config(true);
    c.dumpPath = dir.path().toStdString();
    c.maximumUnsolvableComponentSize = 0;
    std::vector<float> gains(2);
    // Must precede the run, because the dump time is looked for among the captured log records.
    // The logger is shared by name, so the level is lowered again afterwards.
    qv::Logger::logger("rice.gainsolver")->setLevel(qv::LogLevel::getDebug());
    qv::LogCapture capture;
    qv::GainSolver(c).estimateGains(Edges {{0, 1}}, std::vector<bool>(2, false), std::vector<double> {2.0},
                                    std::vector<double> {0.95}, std::vector<double> {1.0, 1.0}, gains);
    qv::Logger::logger("rice.gainsolver")->setLevel(qv::LogLevel::getWarning());
    QFile matrix(dir.filePath(QString::fromLatin1("gain_matrix.dat")));
    ASSERT_TRUE(matrix.open(QIODevice::ReadOnly));
    // One edge gives one row, two fibres give two columns, and the row has two entries.
    EXPECT_EQ("1 2 2", matrix.readLine().trimmed().toStdString());
    EXPECT_TRUE(QFile::exists(dir.filePath(QString::fromLatin1("gain_rhs.dat"))));
    bool timed = false;
    // The measured time varies, so only the text around the number is compared.
    for (const qv::LogRecord& r : capture.records())
        timed |= r.message.startsWith(QString::fromLatin1("System dump time: ")) &&
                 r.message.endsWith(QString::fromLatin1(" ms"));
    EXPECT_TRUE(timed);
}

} // namespace
