/*
 * Tests the three stages of the coefficient solver: weighting an edge from its regression,
 * choosing the fibres that can be solved, and running the least-squares iteration. The graph tests
 * go through analyse and compare both the counts and the map from fibre to unknown, where -1 marks
 * a fibre left out. The solving tests share one small system and judge the solution by its normal
 * equations, not by stored values. They also read the log, so their fixture changes the level of a
 * shared logger around each test.
 */
#include <libfibregain/coeffsolver.h>
#include <libfibregain/ricelinearsystem.h>
#include <libjournal/logcapture.h>
#include <libjournal/logger.h>

#include <gtest/gtest.h>

#include <vnl/vnl_vector.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

typedef std::vector<std::pair<int, int>> Edges;
const double nan = std::numeric_limits<double>::quiet_NaN();

TEST(CoeffSolver, EdgeWeightGatesSlopeAndFitStrictly)
{
    // The arguments are the midpoint, the steepness and the fit at or below which the weight is
    // cut to 0. A fit of 0.5 gives 0.5; a fit of 0.2 would give about 0.047 without the cut.
    const qv::CoeffSolver::SigmoidWeightFunction sigmoid(0.5, 10.0, 0.2);
    const double full = 1.0 / (1.0 + std::exp(-10.0 * (0.9 - 0.5)));
    struct Case
    {
        double slope;
        double gof;
        double weight;
    };
    // With a slope limit of 0.5 the accepted slopes lie strictly between 0.5 and 1 / 0.5 = 2, so
    // both ends get weight 0. A NaN slope or fit must also give 0 and not spread into the system.
    const Case cases[] = {
        {0.5, 0.9, 0.0}, {2.0, 0.9, 0.0}, {1.9, 0.9, full}, {0.51, 0.9, full}, {-1.0, 0.9, 0.0},
        {0.0, 0.9, 0.0}, {nan, 0.9, 0.0}, {1.0, 0.2, 0.0},  {1.0, nan, 0.0},   {1.0, 0.5, 0.5},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(c.weight, qv::CoeffSolver::edgeWeight(c.slope, c.gof, 0.5, sigmoid))
            << c.slope << " " << c.gof;
}

struct Analysis
{
    qv::CoeffSolver::SolvableFibersInfo info;
    std::vector<int> map;
};

// weights holds one value per edge and border one flag per fibre. The length of border is what
// tells the solver about fibres that no edge mentions.
Analysis analyse(const Edges& edges, const std::vector<double>& weights, const std::vector<bool>& border, bool leaves)
{
    qv::CoeffSolverConfig config;
    config.leafFibersAreUnsolvable = leaves;
    const qv::CoeffSolver solver(config);
    Analysis a;
    // Starts with a wrong size and stale values, so a test passes only if the map is resized and
    // fully rewritten.
    a.map.assign(3, 7);
    a.info = solver.findSolvableFibers(edges, weights, border, a.map);
    return a;
}

// A cycle 0-1-2-3 with a chain 3-4-5-6 hanging off it; 6 lies on the border.
const Edges chainOffCycle = {{0, 1}, {1, 2}, {2, 3}, {0, 3}, {3, 4}, {4, 5}, {5, 6}};
const std::vector<bool> chainBorder = {false, false, false, false, false, false, true};

// Peeling repeats: 6 has a single edge and goes, which leaves 5 with one, then 4. Fibre 3 keeps
// its two cycle edges, so the peeling stops there. Of the three removed fibres 6 counts as border,
// and 4-5 form the unsolvable group of size 2.
TEST(CoeffSolver, ChainOffACycleIsPeeled)
{
    const Analysis a = analyse(chainOffCycle, std::vector<double>(7, 1.0), chainBorder, true);
    EXPECT_EQ(4u, a.info.solvableFibersCount);
    EXPECT_EQ(3u, a.info.leafFibersCount);
    EXPECT_EQ(1u, a.info.unsolvableFibersOnBorderCount);
    EXPECT_EQ(2u, a.info.biggestUnsolvableComponentSize);
    EXPECT_EQ((std::vector<int> {0, 1, 2, 3, -1, -1, -1}), a.map);
}

TEST(CoeffSolver, WithoutPeelingTheWholeComponentIsSolvable)
{
    // Same graph as above with peeling off: being connected is enough, and the map is the
    // identity.
    const Analysis a = analyse(chainOffCycle, std::vector<double>(7, 1.0), chainBorder, false);
    EXPECT_EQ(7u, a.info.solvableFibersCount);
    EXPECT_EQ(0u, a.info.leafFibersCount);
    EXPECT_EQ(0u, a.info.unsolvableFibersOnBorderCount);
    EXPECT_EQ(0u, a.info.biggestUnsolvableComponentSize);
    EXPECT_EQ((std::vector<int> {0, 1, 2, 3, 4, 5, 6}), a.map);
}

// A path has no cycle to stop the peeling. The last fibre, left without edges, counts as a leaf
// too, hence 4 and not 3.
TEST(CoeffSolver, TreeIsPeeledEntirely)
{
    const Edges path = {{0, 1}, {1, 2}, {2, 3}};
    const Analysis a = analyse(path, std::vector<double>(3, 1.0), std::vector<bool>(4, false), true);
    EXPECT_EQ(0u, a.info.solvableFibersCount);
    EXPECT_EQ(4u, a.info.leafFibersCount);
    EXPECT_EQ(4u, a.info.biggestUnsolvableComponentSize);
    EXPECT_EQ((std::vector<int> {-1, -1, -1, -1}), a.map);
}

TEST(CoeffSolver, AllWeightsZero)
{
    const Edges path = {{0, 1}, {1, 2}};
    // Neither a zero nor a NaN weight connects two fibres, so each fibre is a component by itself.
    // One such single fibre is kept as the solvable component, and peeling then removes it as a
    // leaf.
    const std::vector<double> zero = {0.0, nan};
    const Analysis kept = analyse(path, zero, std::vector<bool>(3, false), false);
    EXPECT_EQ(1u, kept.info.solvableFibersCount);
    EXPECT_EQ(0u, kept.info.leafFibersCount);
    const Analysis peeled = analyse(path, zero, std::vector<bool>(3, false), true);
    EXPECT_EQ(0u, peeled.info.solvableFibersCount);
    EXPECT_EQ(1u, peeled.info.leafFibersCount);
    // The weightless edges still join the unsolvable interior fibres into one group.
    EXPECT_EQ(3u, peeled.info.biggestUnsolvableComponentSize);
}

TEST(CoeffSolver, UnsolvableGroupsLeaveOutBorderAndSingles)
{
    // Triangle 0-1-2 solvable; 3-4 joined by a weightless edge; 5 alone; 6-7 with 7 on the border.
    const Edges edges = {{0, 1}, {1, 2}, {0, 2}, {3, 4}, {6, 7}};
    const std::vector<double> w = {1.0, 1.0, 1.0, 0.0, 0.0};
    std::vector<bool> border(8, false);
    border[7] = true;
    // Fibres 3 to 7 are unsolvable. 3-4 make a group of two, 5 has no neighbour, and 6 is left
    // single because 7 is on the border.
    const Analysis a = analyse(edges, w, border, false);
    EXPECT_EQ(3u, a.info.solvableFibersCount);
    EXPECT_EQ(1u, a.info.unsolvableFibersOnBorderCount);
    EXPECT_EQ(2u, a.info.biggestUnsolvableComponentSize);

    const Edges noPair = {{0, 1}, {1, 2}, {0, 2}};
    // Fibres 3 and 4 have no edges; a group of one is reported as 0, not 1.
    EXPECT_EQ(0u, analyse(noPair, std::vector<double>(3, 1.0), std::vector<bool>(5, false), false)
                      .info.biggestUnsolvableComponentSize);
}

TEST(CoeffSolver, EmptyInput)
{
    const Analysis a = analyse(Edges(), std::vector<double>(), std::vector<bool>(), true);
    EXPECT_EQ(0u, a.info.solvableFibersCount);
    EXPECT_EQ(0u, a.info.leafFibersCount);
    // The three stale entries put in by analyse must be gone.
    EXPECT_TRUE(a.map.empty());
}

// Inconsistent rows of unequal weights: a few iterations are needed.
qv::RiceLinearSystem triangleSystem()
{
    return qv::RiceLinearSystem(4, Edges {{0, 1}, {1, 2}, {2, 3}, {0, 2}}, std::vector<double>(4, -1.0),
                                std::vector<double> {1.0, 2.0, 1.0, 3.0}, std::vector<double> {1.0, 1.0, 3.0, 2.0});
}

// ‖Aᵀ(b − A·x)‖, zero at a least-squares solution.
double normalResidual(const qv::RiceLinearSystem& s, const vnl_vector<double>& x)
{
    // ax and g are sized here, while b starts empty and relies on get_rhs to size it. The
    // difference b − ax needs equal lengths.
    vnl_vector<double> ax(s.get_number_of_residuals());
    s.multiply(x, ax);
    vnl_vector<double> b;
    s.get_rhs(b);
    vnl_vector<double> g(x.size());
    s.transpose_multiply(b - ax, g);
    return g.two_norm();
}

class CoeffSolverSolve : public ::testing::Test
{
protected:
    // The solver tests need the outcome record, so Info must be enabled. The logger outlives the
    // test, hence the reset to Warning in TearDown, which also undoes the Trace level set by one
    // test.
    void SetUp() override { qv::Logger::logger("rice.coeffsolver")->setLevel(qv::LogLevel::getInfo()); }
    void TearDown() override { qv::Logger::logger("rice.coeffsolver")->setLevel(qv::LogLevel::getWarning()); }
};

TEST_F(CoeffSolverSolve, MethodSelectsTheSolverAndTheLogTitle)
{
    struct Case
    {
        int method;
        const char* title;
    };
    // Method 0 is expected to run Lsqr; 1 and also 7 are expected to run Lsmr.
    const Case cases[] = {{0, "Lsqr outcome:\n"}, {1, "Lsmr outcome:\n"}, {7, "Lsmr outcome:\n"}};
    for (const Case& c : cases) {
        qv::CoeffSolverConfig config;
        config.solverMethod.fromInt(c.method);
        // System and start vector are rebuilt for each case, so that no solver profits from the
        // solution of the previous one.
        qv::RiceLinearSystem system = triangleSystem();
        vnl_vector<double> x(4, 0.0);
        // The capture must exist before solve runs, or the record would be missed.
        qv::LogCapture capture;
        const qv::CoeffSolver::MinimizationOutcome outcome = qv::CoeffSolver(config).solve(system, x);
        EXPECT_EQ(qv::CoeffSolver::MinimizationOutcome::ConvergedToTol, outcome.stoppingReason);
        EXPECT_LT(normalResidual(system, x), 1e-9);
        const std::vector<qv::LogRecord> records = capture.records();
        // An assertion that ends the test, because records[0] is read next.
        ASSERT_EQ(1u, records.size());
        EXPECT_EQ(qv::IMPROCESS, records[0].origin);
        EXPECT_TRUE(records[0].code.isEmpty());
        EXPECT_TRUE(records[0].message.startsWith(QString::fromLatin1(c.title))) << c.method;
        EXPECT_TRUE(records[0].message.endsWith(QString::fromLatin1("\n\n")));
        // The iteration table opens with "Enter LSQR" or "Enter LSMR"; at level Info neither may
        // appear.
        EXPECT_FALSE(records[0].message.contains(QString::fromLatin1("Enter LS")));
    }
}

TEST_F(CoeffSolverSolve, IterationLimitIsReportedWithTheDiagnosis)
{
    qv::CoeffSolverConfig config;
    config.maximumIterations = 1;
    qv::RiceLinearSystem system = triangleSystem();
    vnl_vector<double> x(4, 0.0);
    qv::LogCapture capture;
    const qv::CoeffSolver::MinimizationOutcome outcome = qv::CoeffSolver(config).solve(system, x);
    EXPECT_EQ(qv::CoeffSolver::MinimizationOutcome::IterationLimitReached, outcome.stoppingReason);
    EXPECT_EQ(1, outcome.numIter);
    // One iteration must leave a clear residual; otherwise the limit would not have been what
    // stopped the solver.
    EXPECT_GT(normalResidual(system, x), 1e-3);
    ASSERT_EQ(1u, capture.records().size());
    // The compared prefix is 14 + 50 + 15 = 79 characters, the three lines with their line ends.
    // The figures that follow are left unchecked.
    EXPECT_EQ("Lsqr outcome:\nStopping reason: The iteration limit was reached.\niterations = 1\n",
              capture.records()[0].message.left(79).toStdString());
}

TEST_F(CoeffSolverSolve, TraceLevelAddsTheIterationTable)
{
    // Replaces the Info level that SetUp has just set.
    qv::Logger::logger("rice.coeffsolver")->setLevel(qv::LogLevel::getTrace());
    qv::CoeffSolverConfig config;
    config.solverMethod = qv::CoeffSolverConfig::SolverMethod::Lsmr;
    qv::RiceLinearSystem system = triangleSystem();
    vnl_vector<double> x(4, 0.0);
    qv::LogCapture capture;
    qv::CoeffSolver(config).solve(system, x);
    // The table is part of the outcome record, between its title and the stopping reason, and not
    // a record of its own.
    ASSERT_EQ(1u, capture.records().size());
    const QString message = capture.records()[0].message;
    EXPECT_TRUE(message.startsWith(QString::fromLatin1("Lsmr outcome:\n Enter LSMR.")));
    EXPECT_TRUE(message.contains(QString::fromLatin1(" Exit  LSMR.       istop  =")));
    EXPECT_TRUE(message.contains(QString::fromLatin1("\nStopping reason: ")));
}

} // namespace
