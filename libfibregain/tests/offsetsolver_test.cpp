/*
 * Checks the solver that turns one line per edge into one offset per fibre, on a fixed graph of
 * four connected fibres and a fifth without edges. The lines are computed from chosen offsets, so
 * the solution is known; solve() hands them to estimateOffsets() with the starting offsets and
 * returns the output. Two tests raise the level of a shared logger and must set it back, or later
 * tests would run with the dump enabled.
 */
#include <libfibregain/exrice.h>
#include <libfibregain/offsetsolver.h>
#include <libjournal/logcapture.h>
#include <libjournal/logger.h>

#include <gtest/gtest.h>
#include <testenv.h>

#include <QFile>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

typedef std::vector<std::pair<int, int>> Edges;
typedef qv::CoeffSolverConfig::Regularization Regularization;

qv::OffsetSolverConfig config()
{
    qv::OffsetSolverConfig c;
    c.leafFibersAreUnsolvable = false;
    c.regularization = Regularization::NoRegularization;
    // Below the 4 of 5 fibres that can be solved, so the fibre without edges does not cause a
    // refusal.
    c.minimumSolvableFraction = 0.5;
    return c;
}

// Line y = slope·x + intercept of one edge, as the regression gives it.
qv::RegressionResult line(double slope, double intercept, double gof = 0.95)
{
    qv::RegressionResult r;
    // The line is stored as -slope·x + y - intercept = 0, so the slope is -a / b and the intercept
    // -c / b.
    r.a = -slope;
    r.b = 1.0;
    r.c = -intercept;
    r.goodnessOfFit = gof;
    return r;
}

// A square 0-1-2-3 with one diagonal; fibre 4 has no usable edge.
const Edges square = {{0, 1}, {1, 2}, {2, 3}, {0, 3}, {0, 2}};
const std::vector<bool> border(5, false);
const std::vector<double> truth = {10.0, 12.0, 9.0, 11.0};

std::vector<qv::RegressionResult> unitSlopeLines()
{
    std::vector<qv::RegressionResult> r;
    // With slope 1 the intercept is the difference of the two offsets: edge {1, 2} gets 9 - 12 =
    // -3. All come from one set of offsets, so they agree around each loop and an exact solution
    // exists.
    for (const auto& e : square)
        r.push_back(line(1.0, truth[e.second] - truth[e.first]));
    return r;
}

// Bit patterns, so that NaN entries compare equal.
std::vector<std::uint32_t> bits(const std::vector<float>& v)
{
    std::vector<std::uint32_t> out(v.size());
    std::memcpy(out.data(), v.data(), v.size() * sizeof(float));
    return out;
}

std::vector<float> solve(const qv::OffsetSolverConfig& c, const std::vector<qv::RegressionResult>& regressions,
                         const std::vector<float>& initial)
{
    // An entry the solver skips would keep the -1 instead of becoming an offset or NaN.
    std::vector<float> offsets(initial.size(), -1.0f);
    qv::OffsetSolver(c).estimateOffsets(square, border, regressions, initial, offsets);
    return offsets;
}

TEST(OffsetSolver, UnitSlopesGiveTheDifferencesAndKeepTheStartingMean)
{
    // Differences leave a common constant open; the solver keeps the starting mean of the solvable
    // fibres, here 0. Counting the 3 of fibre 4 would give 0.6. As truth has mean 10.5, the result
    // is -0.5, 1.5, -1.5, 0.5.
    const std::vector<float> initial = {0.0f, 0.0f, 0.0f, 0.0f, 3.0f};
    for (bool normalize : {false, true}) {
        qv::OffsetSolverConfig c = config();
        c.normalizeRows = normalize;
        const std::vector<float> offsets = solve(c, unitSlopeLines(), initial);
        ASSERT_EQ(5u, offsets.size());
        double mean = 0.0;
        for (int i = 0; i < 4; ++i)
            mean += offsets[i] / 4.0;
        EXPECT_NEAR(0.0, mean, 1e-5);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(truth[i] - 10.5, offsets[i], 1e-5) << normalize;
        EXPECT_TRUE(std::isnan(offsets[4]));
    }
}

TEST(OffsetSolver, GeneralSlopesFitTheLines)
{
    // x_j = s·x_i + b holds exactly for these offsets.
    const std::vector<double> x = {2.0, 3.0, 5.0, 4.0};
    std::vector<qv::RegressionResult> lines;
    for (const auto& e : square) {
        // Slopes are 0.9, 1.0 or 1.1. Shifting all offsets by t changes an edge by (1 - s)·t, so
        // slopes other than 1 fix the constant, and the starting mean of 1 does not show in the
        // result.
        const double s = 0.8 + 0.1 * e.second;
        lines.push_back(line(s, x[e.second] - s * x[e.first]));
    }
    const std::vector<float> offsets = solve(config(), lines, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f});
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(x[i], offsets[i], 1e-4);
}

TEST(OffsetSolver, ZeroRegularisationFactorIsNoRegularisation)
{
    const std::vector<float> initial = {1.0f, 2.0f, 0.5f, 1.5f, 3.0f};
    qv::OffsetSolverConfig c = config();
    const std::vector<float> reference = solve(c, unitSlopeLines(), initial);
    c.regularizationFactor = 0.0;
    // Trace level also writes the debug dump: keep it in a temporary folder.
    qv::test::TempDir dir;
    c.dumpPath = dir.path().toStdString();
    qv::Logger::logger("rice.offsetsolver")->setLevel(qv::LogLevel::getTrace());
    for (Regularization::Enum r : {Regularization::APrioriVector, Regularization::APrioriMean}) {
        c.regularization = r;
        // A new capture for each mode, so that the message of the first is not counted for the
        // second, which must not log it.
        qv::LogCapture capture;
        EXPECT_EQ(bits(reference), bits(solve(c, unitSlopeLines(), initial))) << r;
        bool traced = false;
        for (const qv::LogRecord& rec : capture.records())
            traced |= rec.message == QString::fromLatin1("APriori vector regularization with factor 0");
        EXPECT_EQ(r == Regularization::APrioriVector, traced);
    }
    qv::Logger::logger("rice.offsetsolver")->setLevel(qv::LogLevel::getWarning());
}

TEST(OffsetSolver, APrioriMeanPullsTowardsTheMedianOfAllInitialOffsets)
{
    // Median of the five initial offsets, the unsolvable fibre included: 7.
    const std::vector<float> initial = {0.0f, 0.0f, 7.0f, 8.0f, 9.0f};
    qv::OffsetSolverConfig c = config();
    c.regularization = Regularization::APrioriMean;
    c.regularizationFactor = 10.0;
    // Without regularisation the mean of the four solvable starting offsets, 3.75, would be kept.
    const std::vector<float> offsets = solve(c, unitSlopeLines(), initial);
    double mean = 0.0;
    for (int i = 0; i < 4; ++i)
        mean += offsets[i] / 4.0;
    EXPECT_NEAR(7.0, mean, 1e-3);
    // The pull moves the common level, not the differences: 12 - 10 stays 2.
    EXPECT_NEAR(2.0, offsets[1] - offsets[0], 1e-4);
}

TEST(OffsetSolver, FailuresLeaveTheOffsetsUntouched)
{
    qv::OffsetSolverConfig c = config();
    // Four of five fibres is 0.8, under 0.9; the message gives the complement, 20 % unsolvable
    // against 10 % allowed.
    c.minimumSolvableFraction = 0.9;
    std::vector<float> offsets(5, 4.0f);
    try {
        qv::OffsetSolver(c).estimateOffsets(square, border, unitSlopeLines(),
                                            std::vector<float> {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, offsets);
        FAIL() << "no exception";
    } catch (const qv::ExRice& e) {
        EXPECT_EQ("Too many unsolvable gains: 1 unsolvable gains (20.00 % > 10.00 %).", e.getMessage().toStdString());
    }
    // The 4s differ from the starting offsets of 1, so a copy of those into the output would show
    // as well.
    EXPECT_EQ(std::vector<float>(5, 4.0f), offsets);
}

TEST(OffsetSolver, DebugDumpIsWrittenUnderTheDumpFolder)
{
    qv::test::TempDir dir;
    qv::OffsetSolverConfig c = config();
    c.dumpPath = dir.path().toStdString();
    qv::Logger::logger("rice.offsetsolver")->setLevel(qv::LogLevel::getDebug());
    solve(c, unitSlopeLines(), std::vector<float>(5, 0.0f));
    // Set back before the assertions, since a failing ASSERT_TRUE leaves the test at once.
    qv::Logger::logger("rice.offsetsolver")->setLevel(qv::LogLevel::getWarning());
    QFile matrix(dir.filePath(QString::fromLatin1("offset_matrix.dat")));
    ASSERT_TRUE(matrix.open(QIODevice::ReadOnly));
    // Five edges, four solvable fibres and two coefficients per edge, ten in all; the fifth fibre
    // is not counted.
    EXPECT_EQ("5 4 10", matrix.readLine().trimmed().toStdString());
    EXPECT_TRUE(QFile::exists(dir.filePath(QString::fromLatin1("offset_rhs.dat"))));
}

} // namespace
