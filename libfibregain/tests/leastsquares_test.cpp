/*
 * Checks the iterative least-squares solvers LSQR and LSMR on small dense systems, at two levels.
 * The base classes lsqrVNL and lsmrVNL return numeric stop codes and are run through runLsqr and
 * runLsmr; the wrappers LsqrSolver and LsmrSolver return named outcomes. DenseSystem hands a
 * matrix and right-hand side to both, and denseLeastSquares supplies an independent reference
 * solution. The vector x is starting point and result in one, so a test sets it again before each
 * new run. The later tests compare the printed tables and exit messages.
 */
#include <libfibregain/lsmrbase.h>
#include <libfibregain/lsmrsolver.h>
#include <libfibregain/lsqrbase.h>
#include <libfibregain/lsqrsolver.h>

#include <gtest/gtest.h>

#include <vnl/vnl_linear_system.h>
#include <vnl/vnl_matrix.h>
#include <vnl/vnl_vector.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Gives the solvers products with A and Aᵀ, which is how they see the matrix. a and b are public
// because tests read them and some fill b after construction.
class DenseSystem : public vnl_linear_system
{
public:
    // The base class takes the number of unknowns first, then the number of residuals. It is built
    // before the members, so a here has to be the parameter, as it is.
    DenseSystem(const vnl_matrix<double>& a, const vnl_vector<double>& b)
        : vnl_linear_system(a.columns(), a.rows()), a(a), b(b)
    {}
    void multiply(const vnl_vector<double>& x, vnl_vector<double>& y) const override { y = a * x; }
    void transpose_multiply(const vnl_vector<double>& y, vnl_vector<double>& x) const override
    {
        x = a.transpose() * y;
    }
    void get_rhs(vnl_vector<double>& out) const override { out = b; }

    vnl_matrix<double> a;
    vnl_vector<double> b;
};

// Entries are drawn row by row from −1 to 1, so size and seed fix the matrix. Such a matrix has
// full rank for practical purposes, which denseLeastSquares relies on.
vnl_matrix<double> randomMatrix(unsigned m, unsigned n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    vnl_matrix<double> a(m, n);
    for (unsigned r = 0; r < m; ++r)
        for (unsigned c = 0; c < n; ++c)
            a(r, c) = d(gen);
    return a;
}

// Draws the same stream as randomMatrix for an equal seed, so a vector would repeat the first
// matrix entries. The tests give each call its own seed.
vnl_vector<double> randomVector(unsigned n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    vnl_vector<double> v(n);
    for (unsigned k = 0; k < n; ++k)
        v[k] = d(gen);
    return v;
}

// Dense least-squares reference: the normal equations AᵀA·x = Aᵀb by Gaussian elimination
// with partial pivoting (full column rank only).
vnl_vector<double> denseLeastSquares(const vnl_matrix<double>& a, const vnl_vector<double>& b)
{
    const unsigned n = a.columns();
    vnl_matrix<double> m = a.transpose() * a;
    vnl_vector<double> r = a.transpose() * b;
    for (unsigned k = 0; k < n; ++k) {
        // Picks the row with the largest entry in column k, which keeps the factors f at most 1 in
        // size.
        unsigned p = k;
        for (unsigned i = k + 1; i < n; ++i)
            if (std::fabs(m(i, k)) > std::fabs(m(p, k)))
                p = i;
        for (unsigned j = 0; j < n; ++j)
            std::swap(m(k, j), m(p, j));
        std::swap(r[k], r[p]);
        for (unsigned i = k + 1; i < n; ++i) {
            // f has to be taken before the inner loop, which starts at j = k and clears m(i, k). A
            // rank-deficient A would bring a pivot of 0 here.
            const double f = m(i, k) / m(k, k);
            for (unsigned j = k; j < n; ++j)
                m(i, j) -= f * m(k, j);
            r[i] -= f * r[k];
        }
    }
    vnl_vector<double> x(n);
    // Back substitution from the last row up. The test k-- > 0 compares before it decrements, so
    // the unsigned k runs from n − 1 down to 0 and the loop ends without using a wrapped value.
    for (unsigned k = n; k-- > 0;) {
        double s = r[k];
        for (unsigned j = k + 1; j < n; ++j)
            s -= m(k, j) * x[j];
        x[k] = s / m(k, k);
    }
    return x;
}

// Needs a reference other than zero.
double relativeError(const vnl_vector<double>& x, const vnl_vector<double>& ref)
{
    return (x - ref).two_norm() / ref.two_norm();
}

// Works for both base classes, which share these setter names but number their stop codes
// differently. The same tolerance serves for A and b.
template <class Solver>
unsigned baseStopCode(const DenseSystem& sys, vnl_vector<double>& x, unsigned itnlim, double tol, double conlim,
                      Solver& solver)
{
    solver.SetMaximumNumberOfIterations(itnlim);
    solver.SetToleranceA(tol);
    solver.SetToleranceB(tol);
    solver.SetUpperLimitOnConditional(conlim);
    solver.Solve(sys.a.rows(), sys.a.columns(), sys.b.data_block(), x.data_block());
    return solver.GetStoppingReason();
}

struct SolveRun
{
    // Code of the base class; the same event can have different numbers in LSQR and LSMR.
    unsigned istop;
    unsigned itn;
    // The solver's running estimate of ‖b − A·x‖, not a norm computed afresh from x.
    double rnorm;
};

SolveRun runLsqr(const DenseSystem& sys, vnl_vector<double>& x, unsigned itnlim = 1000, double tol = 1e-8,
                 double conlim = 6710886.4)
{
    // Work space handed over as a bare pointer. It has room for a vector of either length, rows or
    // columns, and is declared before the solver so that it outlives it.
    std::vector<double> rw(std::max(sys.a.rows(), sys.a.columns()));
    qv::lsqrVNL s(sys, rw.data());
    const unsigned code = baseStopCode(sys, x, itnlim, tol, conlim, s);
    return SolveRun {code, s.GetNumberOfIterationsPerformed(), s.GetFinalEstimateOfNormRbar()};
}

SolveRun runLsmr(const DenseSystem& sys, vnl_vector<double>& x, unsigned itnlim = 1000, double tol = 1e-8,
                 double conlim = 6710886.4)
{
    std::vector<double> rw(std::max(sys.a.rows(), sys.a.columns()));
    qv::lsmrVNL s(sys, rw.data());
    const unsigned code = baseStopCode(sys, x, itnlim, tol, conlim, s);
    return SolveRun {code, s.GetNumberOfIterationsPerformed(), s.GetFinalEstimateOfNormRbar()};
}

TEST(LeastSquares, StartingPointThatSolvesTheSystemIsKept)
{
    const vnl_matrix<double> a = randomMatrix(8, 4, 1);
    const vnl_vector<double> x0 = randomVector(4, 2);
    DenseSystem sys(a, vnl_vector<double>(8));
    // b comes from the same product that the solver forms, so the residual at x0 is exactly 0 and
    // not merely small.
    sys.multiply(x0, sys.b);
    for (auto run : {runLsqr, runLsmr}) {
        vnl_vector<double> x = x0;
        // Default arguments do not apply through a function pointer, so all of them are written
        // out.
        const SolveRun r = run(sys, x, 1000, 1e-8, 6710886.4);
        EXPECT_EQ(0u, r.istop);
        EXPECT_EQ(0u, r.itn);
        // Compared exactly: with no iteration done, not even a rounding change is accepted.
        EXPECT_EQ(x0, x);
    }
    vnl_vector<double> x = x0;
    EXPECT_EQ(qv::LsqrSolver::ZeroIsSolution, qv::LsqrSolver(sys).solve(x));
    EXPECT_EQ(qv::LsmrSolver::ZeroIsSolution, qv::LsmrSolver(sys).solve(x));
    EXPECT_EQ(x0, x);
}

TEST(LeastSquares, ConsistentSystemIsSolvedWithinTolerances)
{
    const vnl_matrix<double> a = randomMatrix(8, 4, 3);
    const vnl_vector<double> truth = randomVector(4, 4);
    // b is A times a known vector, so an exact solution exists and the residual can go to 0.
    const DenseSystem sys(a, a * truth);
    const vnl_vector<double> ref = denseLeastSquares(a, sys.b);

    vnl_vector<double> x(4, 1.0);
    EXPECT_EQ(1u, runLsqr(sys, x).istop);
    EXPECT_LT(relativeError(x, ref), 1e-6);

    x.fill(1.0);
    const unsigned lsmrCode = runLsmr(sys, x).istop;
    // 1 means that A·x = b holds within the given tolerances, 4 that it holds to machine
    // precision. LSMR may meet either first.
    EXPECT_TRUE(lsmrCode == 1 || lsmrCode == 4) << lsmrCode;
    EXPECT_LT(relativeError(x, ref), 1e-6);

    x.fill(1.0);
    // The wrapper takes a non-const system, hence the cast.
    EXPECT_EQ(qv::LsmrSolver::ConvergedToATolAndBTol,
              qv::LsmrSolver(const_cast<DenseSystem&>(sys)).setATolerance(1e-8).setBTolerance(1e-8).solve(x));
}

TEST(LeastSquares, InconsistentFullRankSystemStopsOnTheLeastSquaresTest)
{
    const vnl_matrix<double> a = randomMatrix(10, 4, 5);
    // Ten equations with a random right-hand side and four unknowns have no exact solution. The
    // residual stays above 0, and the run has to stop on the size of Aᵀ(b − A·x).
    const DenseSystem sys(a, randomVector(10, 6));
    const vnl_vector<double> ref = denseLeastSquares(a, sys.b);

    vnl_vector<double> x(4, 1.0);
    EXPECT_EQ(2u, runLsqr(sys, x).istop);
    EXPECT_LT(relativeError(x, ref), 1e-6);

    x.fill(1.0);
    const unsigned lsmrCode = runLsmr(sys, x).istop;
    // 5 is the machine-precision form of 2, as 4 is of 1.
    EXPECT_TRUE(lsmrCode == 2 || lsmrCode == 5) << lsmrCode;
    EXPECT_LT(relativeError(x, ref), 1e-6);

    x.fill(1.0);
    EXPECT_EQ(qv::LsqrSolver::ConvergedToATol,
              qv::LsqrSolver(const_cast<DenseSystem&>(sys)).setATolerance(1e-8).setBTolerance(1e-8).solve(x));
}

// A is 2 × 5, so AᵀA has rank 2 at most and denseLeastSquares cannot serve. Many solutions exist;
// the test therefore checks the residual and not x.
TEST(LeastSquares, FewerEquationsThanUnknowns)
{
    const vnl_matrix<double> a = randomMatrix(2, 5, 7);
    const DenseSystem sys(a, randomVector(2, 8));
    vnl_vector<double> x(5, 0.0);
    EXPECT_EQ(1u, runLsqr(sys, x).istop);
    EXPECT_LT((a * x - sys.b).two_norm(), 1e-8);
    x.fill(0.0);
    runLsmr(sys, x);
    EXPECT_LT((a * x - sys.b).two_norm(), 1e-8);
}

TEST(LeastSquares, IterationLimitLeavesTheLastIterate)
{
    const vnl_matrix<double> a = randomMatrix(10, 6, 9);
    const DenseSystem sys(a, randomVector(10, 10));
    const vnl_vector<double> x0(6, 1.0);
    const vnl_vector<double> ref = denseLeastSquares(a, sys.b);

    vnl_vector<double> x = x0;
    // Two iterations are too few for six unknowns, so the error against the reference is still
    // visible while x has already moved.
    const SolveRun lsqr = runLsqr(sys, x, 2);
    EXPECT_EQ(5u, lsqr.istop);
    EXPECT_EQ(2u, lsqr.itn);
    EXPECT_NE(x0, x);
    EXPECT_GT(relativeError(x, ref), 1e-3);
    // The running estimate of ‖b − A·x‖ belongs to the returned x.
    EXPECT_NEAR((sys.b - a * x).two_norm(), lsqr.rnorm, 1e-9);

    x = x0;
    const SolveRun lsmr = runLsmr(sys, x, 2);
    // The iteration limit is 7 in LSMR and 5 in LSQR.
    EXPECT_EQ(7u, lsmr.istop);
    EXPECT_EQ(2u, lsmr.itn);
    EXPECT_GT(relativeError(x, ref), 1e-3);
    EXPECT_NEAR((sys.b - a * x).two_norm(), lsmr.rnorm, 1e-9);

    x = x0;
    EXPECT_EQ(qv::LsqrSolver::IterationLimitReached,
              qv::LsqrSolver(const_cast<DenseSystem&>(sys)).setMaxIterations(2).solve(x));
    x = x0;
    EXPECT_EQ(qv::LsmrSolver::IterationLimitReached,
              qv::LsmrSolver(const_cast<DenseSystem&>(sys)).setMaxIterations(2).solve(x));
}

TEST(LeastSquares, ConditionLimitStopsIllConditionedSystems)
{
    // Each row has one entry, so the columns are orthogonal and their norms are the singular
    // values: about 1.1, 2.2e-3 and 1.4e-6. The condition number is near 8e5, and the first two
    // alone give 500, above the limit of 100.
    vnl_matrix<double> a(6, 3, 0.0);
    a(0, 0) = 1.0;
    a(1, 1) = 1e-3;
    a(2, 2) = 1e-6;
    a(3, 0) = 0.5;
    a(4, 1) = 2e-3;
    a(5, 2) = 1e-6;
    DenseSystem sys(a, randomVector(6, 11));

    vnl_vector<double> x(3, 0.0);
    // The tolerance 1e-12 keeps convergence from ending the run first. The condition limit is code
    // 4 in LSQR and 3 in LSMR.
    EXPECT_EQ(4u, runLsqr(sys, x, 1000, 1e-12, 100.0).istop);
    x.fill(0.0);
    EXPECT_EQ(3u, runLsmr(sys, x, 1000, 1e-12, 100.0).istop);

    x.fill(0.0);
    EXPECT_EQ(qv::LsmrSolver::ConditionLimitExceeded, qv::LsmrSolver(sys).setConditionLimit(100.0).solve(x));
    x.fill(0.0);
    EXPECT_EQ(qv::LsqrSolver::ConditionLimitExceeded, qv::LsqrSolver(sys).setConditionLimit(100.0).solve(x));
}

TEST(LeastSquares, DiagnosisTextListsReasonAndEstimates)
{
    const vnl_matrix<double> a = randomMatrix(8, 4, 12);
    DenseSystem sys(a, randomVector(8, 13));
    vnl_vector<double> x(4, 0.0);
    qv::LsqrSolver solver(sys);
    // One iteration for four unknowns makes the iteration limit the certain reason.
    solver.setMaxIterations(1).solve(x);
    std::ostringstream os;
    solver.diagnoseOutcome(os);
    const std::string text = os.str();
    // Position 0 means that the text begins with these words.
    EXPECT_EQ(0u,
              text.find("Stopping reason: The iteration limit was reached.\niterations = 1\nA Fro norm estimate = "));
    std::ostringstream tail;
    // The expected text is built from the solver's own getters with default stream formatting, so
    // no numbers need to be fixed here.
    tail << "A condition estimate = " << solver.conditionNumberEstimate()
         << "\nResidual norm estimate = " << solver.normEstimateOf_r()
         << "\nA'(Ax-b) norm estimate = " << solver.normEstimateOf_tAr()
         << "\nx norm estimate = " << solver.normEstimateOf_x() << "\n";
    EXPECT_NE(std::string::npos, text.find(tail.str()));
}

// The format must take exactly one double, and its result must fit into 64 characters.
std::string printf17(const char* format, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// A final line break adds no empty entry: "a\nb\n" gives two lines.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream is(text);
    for (std::string line; std::getline(is, line);)
        out.push_back(line);
    return out;
}

TEST(LeastSquares, LsmrBannerRowsAndExitText)
{
    // 30 distinct singular values: without tolerances the limit of 25 iterations ends it.
    vnl_matrix<double> a(32, 30, 0.0);
    for (unsigned k = 0; k < 30; ++k)
        a(k, k) = 1.0 + k;
    // The two extra rows turn the first and last singular values into √2 and √901 ≈ 30.02, so all
    // 30 stay distinct.
    a(30, 0) = 1.0;
    a(31, 29) = 1.0;
    DenseSystem sys(a, randomVector(32, 14));
    vnl_vector<double> x(30, 0.0);

    std::vector<double> rw(32);
    qv::lsmrVNL lsmr(sys, rw.data());
    std::ostringstream os;
    lsmr.SetOutputStream(os);
    lsmr.SetMaximumNumberOfIterations(25);
    // With both tolerances at 0 the run goes on until iteration 25 and the table has a known
    // length.
    lsmr.SetToleranceA(0.0);
    lsmr.SetToleranceB(0.0);
    lsmr.SetUpperLimitOnConditional(6710886.4);
    lsmr.SetLocalSize(3);
    lsmr.Solve(32, 30, sys.b.data_block(), x.data_block());
    ASSERT_EQ(7u, lsmr.GetStoppingReason());

    const std::string banner = " Enter LSMR.       Least-squares solution of  Ax = b\n"
                               " The matrix  A  has     32 rows   and     30 columns\n"
                               " damp   =  0.00000000000000e+00\n"
                               " atol   =  0.00e+00               conlim =  6.71e+06\n"
                               " btol   =  0.00e+00               itnlim =        25\n"
                               " localSize (no. of vectors for local reorthogonalization) =   3   \n";
    const std::string text = os.str();
    ASSERT_EQ(0u, text.find(banner)) << text;

    const std::string header =
        "   Itn       x(1)            norm r         A'r    Compatible    LS      norm A    cond A";
    const std::vector<std::string> all = lines(text.substr(banner.size()));
    // Header, row 0, rows 1 to 20, header, rows 21 to 25, five exit lines.
    ASSERT_EQ(1u + 1 + 20 + 1 + 5 + 5, all.size()) << text;
    EXPECT_EQ(header, all[0]);
    EXPECT_EQ(header, all[22]);
    EXPECT_EQ(std::string("     0"), all[1].substr(0, 6));
    // Row 0 has three narrow columns and the later rows five, so it is 70 characters wide against
    // 90.
    EXPECT_EQ(6u + 17 + 17 + 10 * 3, all[1].size());
    for (unsigned itn = 1; itn <= 25; ++itn) {
        // The repeated header shifts the later rows by one: row 20 is at index 21, row 21 at 23.
        const std::string& row = all[itn <= 20 ? itn + 1 : itn + 2];
        char field[8];
        std::snprintf(field, sizeof field, "%6u", itn);
        EXPECT_EQ(std::string(field), row.substr(0, 6));
        EXPECT_EQ(6u + 17 + 17 + 10 * 5, row.size());
    }
    // Row 25, the last iterate. Its fields start at 6, 23 and 40, and at 70 and 80 for the norm
    // and condition of A, and must match the values the getters return after the run.
    const std::string& last = all[27];
    EXPECT_EQ(printf17("%17.9e", x[0]), last.substr(6, 17));
    EXPECT_EQ(printf17("%17.9e", lsmr.GetFinalEstimateOfNormRbar()), last.substr(23, 17));
    EXPECT_EQ(printf17("%10.2e", lsmr.GetFinalEstimateOfNormOfResiduals()), last.substr(40, 10));
    EXPECT_EQ(printf17("%10.2e", lsmr.GetFrobeniusNormEstimateOfAbar()), last.substr(70, 10));
    EXPECT_EQ(printf17("%10.2e", lsmr.GetConditionNumberEstimateOfAbar()), last.substr(80, 10));

    char exitText[1024];
    // x starts at 0, so the first residual is b itself and normb can be compared with the norm of
    // b.
    std::snprintf(exitText, sizeof exitText,
                  " Exit  LSMR.       istop  = 7               itn    =      25\n"
                  " Exit  LSMR.       normA  =%12.5e     ,condA  =%12.5e\n"
                  " Exit  LSMR.       normb  =%12.5e     ,normx  =%12.5e\n"
                  " Exit  LSMR.       normr  =%12.5e     ,normAr =%12.5e\n"
                  " Exit  LSMR.       The iteration limit has been reached                 \n",
                  lsmr.GetFrobeniusNormEstimateOfAbar(), lsmr.GetConditionNumberEstimateOfAbar(), sys.b.two_norm(),
                  x.two_norm(), lsmr.GetFinalEstimateOfNormRbar(), lsmr.GetFinalEstimateOfNormOfResiduals());
    // The last occurrence begins exactly its own length before the end, so the output ends with
    // this text.
    EXPECT_EQ(text.size() - std::string(exitText).size(), text.rfind(exitText)) << text;
}

TEST(LeastSquares, LsmrExitMessagesForEachStop)
{
    const vnl_matrix<double> a = randomMatrix(8, 4, 15);
    DenseSystem sys(a, vnl_vector<double>(8));
    sys.multiply(vnl_vector<double>(4, 1.0), sys.b);
    struct Case
    {
        vnl_vector<double> start;
        const char* message;
    };
    // b is A times a vector of ones. Starting at ones there is nothing to correct, and the x = 0
    // in the message is the correction, not the returned vector. Starting at 0 the solver has to
    // iterate to the same solution.
    const Case cases[] = {
        {vnl_vector<double>(4, 1.0), " Exit  LSMR.       The exact solution is  x = 0                         \n"},
        {vnl_vector<double>(4, 0.0), " Exit  LSMR.       Ax - b is small enough, given atol, btol             \n"},
    };
    for (const Case& c : cases) {
        vnl_vector<double> x = c.start;
        // Declared before the solver, so the stream outlives the object that writes to it.
        std::ostringstream os;
        qv::LsmrSolver solver(sys);
        solver.setATolerance(1e-8).setBTolerance(1e-8).verboseOutput(os);
        solver.solve(x);
        const std::string text = os.str();
        EXPECT_EQ(text.size() - std::string(c.message).size(), text.rfind(c.message)) << text;
    }
}

TEST(LeastSquares, LsqrVerboseOutputFramesTheTable)
{
    const vnl_matrix<double> a = randomMatrix(8, 4, 16);
    DenseSystem sys(a, randomVector(8, 17));
    vnl_vector<double> x(4, 0.0);
    std::ostringstream os;
    qv::LsqrSolver solver(sys);
    solver.setMaxIterations(3).verboseOutput(os);
    solver.solve(x);
    const std::vector<std::string> all = lines(os.str());
    // 17 lines: the title, four lines of settings, the header, rows 0 to 3 and seven exit lines,
    // which begin at index 10.
    ASSERT_EQ(1u + 4 + 1 + 1 + 3 + 7, all.size()) << os.str();
    EXPECT_EQ("Enter LSQR ", all[0]);
    EXPECT_EQ("8, 4", all[1]);
    EXPECT_EQ(" Itn       x(0)           Function     Compatible   LS        Norm A    Cond A", all[5]);
    EXPECT_EQ(" Exit LSQR. istop =      5 itn =               3", all[10]);
    // Compared letter for letter, with the opening quote and the trailing space.
    EXPECT_EQ(" Exit LSQR.  'The iteration limit was reached ", all[16]);
}

} // namespace
