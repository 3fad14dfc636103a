/*
 * Checks the averaging of pairwise rigid 2D measurements into one placement (angle, x, y) per
 * frame. Helpers build measurements that given placements predict, add reproducible noise, load
 * them into the averaging object and compare the results component by component. The object is
 * driven in a fixed order: set the number of frames, add edges, then either set placements or let
 * the initial guess make them, and optimise. Results are held against closed-form placements,
 * central differences, the dense solver and a separate least-squares fit. The remaining tests pin
 * edge cases such as error texts, frames cut off from the root, zero confidence, NaN input and the
 * strict limits of the outlier and pair-proposal tests.
 */
#include <libtilemerge/zrvMeanRigid2DTransforms.h>
#include <libtilemerge/zrvPRigid2D.h>

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <boost/numeric/ublas/vector_proxy.hpp>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

namespace meanrigid {

namespace ublas = boost::numeric::ublas;
typedef ublas::c_vector<double, 3> Triple;
typedef itk::MeanRigid2DTransforms<Triple> Mean;
typedef Mean::PairwiseRegistrationParametersType Result;
const double kPi = 3.141592653589793;

Triple triple(double a, double b, double c)
{
    Triple t;
    t(0) = a, t(1) = b, t(2) = c;
    return t;
}

// The measurement that placements fi (fixed) and fj (moving) predict: F_j^-1 o F_i.
Triple relative(const Triple& fj, const Triple& fi)
{
    // The moving frame comes first here but second in result() and in add() below. With angles fi
    // = 0.5 and fj = 0.2 the predicted angle is -0.2 + 0.5 = 0.3.
    Triple inv, r;
    qv::s_InverseRigid_b(fj, inv);
    qv::s_ComposeRigid_b(inv, fi, r);
    return r;
}

// The measurement maps as m = F_moving^-1 o F_fixed, so swapping the two IDs describes the same
// link only if m is inverted as well. The confidence weights the squared residual; 0 keeps the
// edge in the graph but out of the valid edges.
Result result(unsigned fixed, unsigned moving, const Triple& m, double confidence = 1.0)
{
    Result r;
    r.fixedID = fixed;
    r.movingID = moving;
    r.rigidParameters = m;
    r.confidence = confidence;
    r.graphCenterDist = -1.0;
    return r;
}

// The ITK description of a failure of the object, or "" when none is thrown.
std::string failureText(const std::function<void()>& call)
{
    try {
        // A call that returns normally falls through to the empty string, so the callers' searches
        // for a message then fail. An exception of another type is not caught here and fails the
        // running test.
        call();
    } catch (const itk::ExceptionObject& e) {
        return e.GetDescription();
    }
    return std::string();
}

// Components are subtracted as they are, without wrapping the angle, so pi and -pi count as
// different and both sides must lie on the same 2 pi branch. A tolerance of 0.0 demands equal
// values, and a NaN difference fails at any tolerance because it never compares as less or equal.
void expectTripleNear(const Triple& a, const Triple& b, double tol, const std::string& what = std::string())
{
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(a(c), b(c), tol) << what << " component " << c;
}

// Random placements, a chain 0-1-...-(n-1) and about two more edges per frame, noisy
// measurements and random confidences.
struct LoopGraph
{
    // The noise-free placements the measurements were made from. The frame in the middle is not at
    // the identity here, so optimised placements differ from these by a common rigid motion
    // besides the noise.
    std::vector<Triple> truth;
    std::vector<Result> results;
};

LoopGraph makeLoopGraph(unsigned n, unsigned seed)
{
    // The generator is seeded explicitly, so a seed names one repeatable graph within a build.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> angle(-kPi, kPi);
    std::uniform_real_distribution<double> pos(-150.0, 150.0);
    // The lower bound stays above 0, so each edge counts as valid and the system has exactly 3
    // rows per entry of results.
    std::uniform_real_distribution<double> conf(0.2, 1.0);
    std::normal_distribution<double> noiseAngle(0.0, 0.01);
    std::normal_distribution<double> noiseTrans(0.0, 1.0);
    std::uniform_int_distribution<unsigned> pick(0, n - 1);
    LoopGraph g;
    for (unsigned k = 0; k < n; ++k)
        g.truth.push_back(triple(angle(rng), pos(rng), pos(rng)));
    auto add = [&](unsigned i, unsigned j) {
        Triple m = relative(g.truth[j], g.truth[i]);
        Triple noisy;
        // The noise is composed on the right of the exact measurement, so at the true placements
        // the residual M^-1 o F_j^-1 o F_i is the inverse of the noise: about 0.01 in angle and 1
        // in each translation.
        qv::s_ComposeRigid_b(m, triple(noiseAngle(rng), noiseTrans(rng), noiseTrans(rng)), noisy);
        g.results.push_back(result(i, j, noisy, conf(rng)));
    };
    // The chain goes in first, so results[k] is the link k to k+1 for k < n-1, and the graph is
    // connected whatever the random edges turn out to be.
    for (unsigned k = 0; k + 1 < n; ++k)
        add(k, k + 1);
    // Draws that pick the same frame twice are dropped, so at most 2n edges are added. A pair may
    // be drawn again, which leaves parallel edges with different noise and confidence in the
    // graph.
    for (unsigned e = 0; e < 2 * n; ++e) {
        const unsigned i = pick(rng), j = pick(rng);
        if (i != j)
            add(i, j);
    }
    return g;
}

Mean::Pointer makeMean(unsigned n, const std::vector<Result>& results)
{
    Mean::Pointer mean = Mean::New();
    // This must come before the edges, because AddEdge refuses frame numbers outside the current
    // range. It also sets the root to n / 2, so a test that needs another root has to set it
    // afterwards.
    mean->SetNumberOfFrames(n);
    for (const Result& r : results)
        mean->AddEdge(r);
    return mean;
}

// Independent weighted least-squares fit of the placements (root fixed): Gauss-Newton with
// a central-difference Jacobian of the residual written with rotation matrices.
std::vector<Triple> referenceFit(unsigned n, unsigned root, const std::vector<Result>& results,
                                 std::vector<Triple> start, double sigmaAngle, double sigmaTrans)
{
    // Stacks three weighted residuals per edge in the order angle, x, y. It reads nothing from the
    // averaging object, so an error there cannot cancel out in the comparison.
    auto residuals = [&](const std::vector<Triple>& f) {
        Eigen::VectorXd r(3 * results.size());
        for (std::size_t e = 0; e < results.size(); ++e) {
            const Result& res = results[e];
            const Triple& fi = f[res.fixedID];
            const Triple& fj = f[res.movingID];
            const Triple& m = res.rigidParameters;
            // E = M^-1 o F_j^-1 o F_i: angle and translation by matrices.
            const Eigen::Rotation2Dd ri(fi(0)), rj(fj(0)), rm(m(0));
            const Eigen::Vector2d ti(fi(1), fi(2)), tj(fj(1), fj(2)), tm(m(1), m(2));
            const Eigen::Vector2d tji = rj.inverse() * (ti - tj);
            const Eigen::Vector2d te = rm.inverse() * (tji - tm);
            double a = fi(0) - fj(0) - m(0);
            // Brings the angle difference to the nearest turn. With fi = 3, fj = -3 and m = -0.28
            // the raw value is 6.28, which becomes about -0.003; without this the fit would see
            // nearly a full turn of error.
            a = std::remainder(a, 2 * kPi);
            // The square root is applied because the fit squares the residuals: the cost then
            // carries the confidence itself as weight.
            const double w = std::sqrt(res.confidence);
            r(3 * e) = w * a / sigmaAngle;
            r(3 * e + 1) = w * te.x() / sigmaTrans;
            r(3 * e + 2) = w * te.y() / sigmaTrans;
        }
        return r;
    };
    std::vector<Triple> f = start;
    for (int iter = 0; iter < 50; ++iter) {
        const Eigen::VectorXd r0 = residuals(f);
        // The root has no columns. Moving all placements together leaves the residuals unchanged,
        // so with the root included the system would have no unique solution.
        Eigen::MatrixXd j(r0.size(), 3 * (n - 1));
        // The column counter advances for non-root frames only. With n = 5 and root 2, frame 1
        // owns columns 3 to 5 and frame 3 owns columns 6 to 8. The loop that applies the step must
        // walk the frames in the same way.
        for (unsigned k = 0, col = 0; k < n; ++k) {
            if (k == root)
                continue;
            for (int c = 0; c < 3; ++c, ++col) {
                const double h = 1e-6;
                std::vector<Triple> fp = f, fm = f;
                fp[k](c) += h;
                fm[k](c) -= h;
                j.col(col) = (residuals(fp) - residuals(fm)) / (2 * h);
            }
        }
        // Solves the linearised least-squares problem on the Jacobian itself, without forming its
        // normal equations, which would square the condition number.
        const Eigen::VectorXd step = j.colPivHouseholderQr().solve(-r0);
        for (unsigned k = 0, col = 0; k < n; ++k) {
            if (k == root)
                continue;
            for (int c = 0; c < 3; ++c, ++col)
                f[k](c) += step(col);
        }
        // The step has already been added at this point, so the last tiny correction is part of
        // the result. Without convergence the loop ends after 50 steps and returns the latest
        // placements.
        if (step.norm() < 1e-13)
            break;
    }
    return f;
}

} // namespace meanrigid

using meanrigid::triple;

TEST(MeanRigid2DTransformsTest, Defaults)
{
    meanrigid::Mean::Pointer mean = meanrigid::Mean::New();
    // Compared with EXPECT_EQ, so a default must match to the last bit, not merely up to rounding.
    EXPECT_EQ(mean->GetSigmaAngle(), 0.010471975511965976);
    EXPECT_EQ(mean->GetSigmaTrans(), 4.0 / 3.0);
    EXPECT_EQ(mean->GetMaxIter(), 10u);
    EXPECT_EQ(mean->GetMaxDiff(), 1e-10);
    EXPECT_EQ(mean->GetFrameInnerRadius(), 0.0);
    EXPECT_EQ(mean->GetInformationThreshold(), 0.6);
    EXPECT_EQ(mean->GetRootId(), 0u);
    EXPECT_EQ(mean->GetVerbose(), 0u);
    EXPECT_TRUE(mean->GetUseSparseSolver());
}

TEST(MeanRigid2DTransformsTest, RootIsTheMiddleFrame)
{
    meanrigid::Mean::Pointer mean = meanrigid::Mean::New();
    const unsigned cases[][2] = {{5, 2}, {4, 2}, {1, 0}};
    for (const auto& c : cases) {
        // Puts in a value that none of the cases expects, so the test fails if SetNumberOfFrames
        // leaves the root as it was. The expected root is n / 2 rounded down: 5 gives 2, 1 gives
        // 0.
        mean->SetRootId(3);
        mean->SetNumberOfFrames(c[0]);
        EXPECT_EQ(mean->GetRootId(), c[1]) << c[0] << " frames";
    }
}

TEST(MeanRigid2DTransformsTest, FailureTexts)
{
    meanrigid::Mean::Pointer mean = meanrigid::Mean::New();
    meanrigid::Triple t;
    const std::string prefix = "itk::ERROR: Object(";
    // Nothing has been set up yet, neither frames nor edges. The object's address follows the
    // prefix in the message, so the text is matched at its start and from the closing bracket on,
    // not as a whole.
    std::string text = meanrigid::failureText([&] { mean->ComputeMeanParameters(true); });
    EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
    EXPECT_NE(text.find("): Bad Initialization"), std::string::npos) << text;

    mean->SetNumberOfFrames(3);
    // Frame 0 is in range but has no placement yet, while frame 3 is out of range. Both are
    // reported with the same text.
    for (std::size_t frame : {0, 3}) {
        text = meanrigid::failureText([&] { mean->GetGlobalParameters(frame); });
        EXPECT_NE(text.find("): Requested Information has not been computed"), std::string::npos) << text;
    }
    text = meanrigid::failureText([&] { mean->ComputeFji(0, 1, t); });
    EXPECT_NE(text.find("): Requested Information has not been computed"), std::string::npos) << text;
    // With false the run starts from the stored placements instead of making an initial guess, so
    // it fails as long as there are none.
    text = meanrigid::failureText([&] { mean->ComputeMeanParameters(false); });
    EXPECT_NE(text.find("): Requested Information has not been computed"), std::string::npos) << text;

    const std::vector<meanrigid::Triple> three(3, triple(0.5, 1, 2));
    mean->SetGlobalParameters(three);
    // One size too small and one too large for three frames. The check after each failure shows
    // that a refused vector leaves the stored placements as they were.
    for (std::size_t size : {2, 4}) {
        text = meanrigid::failureText(
            [&] { mean->SetGlobalParameters(std::vector<meanrigid::Triple>(size, triple(1, 1, 1))); });
        EXPECT_NE(text.find("): Wrong input size"), std::string::npos) << text;
        meanrigid::expectTripleNear(mean->GetGlobalParameters(2), triple(0.5, 1, 2), 0.0);
    }
    text = meanrigid::failureText([&] { mean->GetGlobalParameters(3); });
    EXPECT_NE(text.find("): Requested Information has not been computed"), std::string::npos) << text;

    // A frame number outside the frames would grow the graph.
    text = meanrigid::failureText([&] { mean->AddEdge(meanrigid::result(0, 3, triple(0, 0, 0))); });
    EXPECT_NE(text.find("): Frame number out of range"), std::string::npos) << text;
    // The setter itself accepts a root outside frames 0 to 2; the error appears when the
    // computation starts.
    mean->SetRootId(3);
    text = meanrigid::failureText([&] { mean->ComputeMeanParameters(true); });
    EXPECT_NE(text.find("): Bad Initialization"), std::string::npos) << text;
}

TEST(MeanRigid2DTransformsTest, ExactThreeFrameGraphEndsAfterOnePass)
{
    const meanrigid::Triple m01 = triple(0.3, 10.0, -4.0);
    const meanrigid::Triple m12 = triple(-0.2, 7.0, 5.0);
    meanrigid::Mean::Pointer mean =
        meanrigid::makeMean(3, {meanrigid::result(0, 1, m01), meanrigid::result(1, 2, m12)});
    // The expected placements below hold for frame 1 as root, so the test stops here if the root
    // is another frame.
    ASSERT_EQ(mean->GetRootId(), 1u);
    mean->SetVerbose(1);
    // Passes are counted from the verbose output, so verbosity has to be on and the capture
    // started before the run. The searched strings are therefore tied to the wording of that
    // output.
    testing::internal::CaptureStdout();
    mean->ComputeMeanParameters(true);
    const std::string out = testing::internal::GetCapturedStdout();
    std::size_t passes = 0;
    for (std::size_t at = out.find("   Iteration: "); at != std::string::npos; at = out.find("   Iteration: ", at + 1))
        ++passes;
    EXPECT_EQ(passes, 1u) << out;
    // Cost and step are 0 up to rounding.
    const std::size_t at = out.find("Norm of adjustment = ");
    ASSERT_NE(at, std::string::npos) << out;
    // The offset 21 is the length of the searched label, so the number starts right behind it.
    EXPECT_LT(std::stod(out.substr(at + 21)), 1e-14) << out;

    // F_1 = identity, F_0 = F_1 o M01, F_2 = F_1 o M12^-1.
    meanrigid::Triple m12inv;
    qv::s_InverseRigid_b(m12, m12inv);
    meanrigid::expectTripleNear(mean->GetGlobalParameters(1), triple(0, 0, 0), 0.0);
    meanrigid::expectTripleNear(mean->GetGlobalParameters(0), m01, 1e-14);
    meanrigid::expectTripleNear(mean->GetGlobalParameters(2), m12inv, 1e-14);
    // Starts at an impossible value for a sum of squares, so an output left unwritten would fail
    // the check.
    double mu2 = -1.0;
    mean->ComputeMu2(mu2);
    EXPECT_NEAR(mu2, 0.0, 1e-20);
}

TEST(MeanRigid2DTransformsTest, InvertedEdgeGivesTheSameGuess)
{
    const meanrigid::Triple m = triple(1.2, -30.0, 12.5);
    meanrigid::Triple minv;
    qv::s_InverseRigid_b(m, minv);
    // An edge from 2 to 1 with m and one from 1 to 2 with the inverse of m state the same
    // relation, so the guess has to follow edges against their direction too. Frame 0 has no edge
    // in either graph and must still receive a placement.
    meanrigid::Mean::Pointer a = meanrigid::makeMean(3, {meanrigid::result(2, 1, m)});
    meanrigid::Mean::Pointer b = meanrigid::makeMean(3, {meanrigid::result(1, 2, minv)});
    a->MakeInitialGuess();
    b->MakeInitialGuess();
    for (std::size_t k = 0; k < 3; ++k)
        meanrigid::expectTripleNear(a->GetGlobalParameters(k), b->GetGlobalParameters(k), 1e-13);
}

TEST(MeanRigid2DTransformsTest, GroupCutOffFromTheRootKeepsItsArrangement)
{
    // Frames 0-2 form a noisy loop that no edge ties to frames 3-5 (root 3).
    const std::vector<meanrigid::Result> group = {
        meanrigid::result(0, 1, triple(0.10, 20.0, 1.0), 0.9),
        meanrigid::result(1, 2, triple(-0.05, 18.0, -2.0), 0.8),
        meanrigid::result(0, 2, triple(0.06, 38.5, -1.0), 0.7),
    };
    std::vector<meanrigid::Result> all = group;
    all.push_back(meanrigid::result(3, 4, triple(0.2, 5.0, 5.0)));
    all.push_back(meanrigid::result(4, 5, triple(0.1, -5.0, 3.0)));
    for (bool sparse : {true, false}) {
        meanrigid::Mean::Pointer mean = meanrigid::makeMean(6, all);
        mean->SetUseSparseSolver(sparse);
        mean->ComputeMeanParameters(true);
        // The group stays around its lowest-numbered frame, optimised as if rooted there.
        meanrigid::Mean::Pointer alone = meanrigid::makeMean(3, group);
        // Three frames would give root 1, but in the graph of six the group hangs on frame 0, so
        // the root is set to match.
        alone->SetRootId(0);
        alone->ComputeMeanParameters(true);
        for (std::size_t k = 0; k < 3; ++k)
            meanrigid::expectTripleNear(mean->GetGlobalParameters(k), alone->GetGlobalParameters(k), 1e-9,
                                        "frame " + std::to_string(k));
        meanrigid::expectTripleNear(mean->GetGlobalParameters(0), triple(0, 0, 0), 0.0);
        meanrigid::expectTripleNear(mean->GetGlobalParameters(3), triple(0, 0, 0), 0.0);
    }
}

TEST(MeanRigid2DTransformsTest, ZeroConfidenceLinksStayFinite)
{
    // Frame 2 is joined to the others only by a zero-confidence edge: it is placed by the
    // initial guess through that edge and then left alone.
    const meanrigid::Triple m12 = triple(0.4, 9.0, -3.0);
    meanrigid::Triple m12inv;
    qv::s_InverseRigid_b(m12, m12inv);
    for (bool sparse : {true, false}) {
        meanrigid::Mean::Pointer mean =
            meanrigid::makeMean(3, {meanrigid::result(0, 1, triple(0.1, 4.0, 2.0)), meanrigid::result(1, 2, m12, 0.0)});
        mean->SetUseSparseSolver(sparse);
        // Checked before the run: the zero-confidence edge is stored but not counted among the
        // valid ones.
        EXPECT_EQ(mean->GetNumberOfValidEdges(), 1u);
        mean->ComputeMeanParameters(true);
        for (std::size_t k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c)
                EXPECT_TRUE(std::isfinite(mean->GetGlobalParameters(k)(c)));
        // The root is frame 1 at the identity and M12 = F_2^-1 o F_1, so frame 2 has to sit at the
        // inverse of the measurement.
        meanrigid::expectTripleNear(mean->GetGlobalParameters(2), m12inv, 1e-14);
        const auto var = mean->ComputeVarianceEstimate();
        EXPECT_NEAR(var(0), 0.0, 1e-20);
        EXPECT_NEAR(var(1), 0.0, 1e-20);
    }
    // No valid edge at all: nothing moves, and the variance estimate is 0 / 0.
    meanrigid::Mean::Pointer none = meanrigid::makeMean(2, {meanrigid::result(0, 1, m12, 0.0)});
    none->ComputeMeanParameters(true);
    // Two frames give root 1, so the guess puts frame 0 at F_1 o M, which is the measurement
    // itself. No step may change that.
    meanrigid::expectTripleNear(none->GetGlobalParameters(0), m12, 1e-14);
    EXPECT_TRUE(std::isnan(none->ComputeVarianceEstimate()(0)));
}

TEST(MeanRigid2DTransformsTest, NonFiniteCostKeepsTheStartingPlacements)
{
    meanrigid::Mean::Pointer mean =
        meanrigid::makeMean(2, {meanrigid::result(0, 1, triple(std::numeric_limits<double>::quiet_NaN(), 1.0, 0.0))});
    const std::vector<meanrigid::Triple> start = {triple(0.1, 2.0, 3.0), triple(0, 0, 0)};
    // The placements are given explicitly and the run uses false, because an initial guess through
    // this edge would carry the NaN into them.
    mean->SetGlobalParameters(start);
    mean->ComputeMeanParameters(false);
    meanrigid::expectTripleNear(mean->GetGlobalParameters(0), start[0], 0.0);
}

TEST(MeanRigid2DTransformsTest, OutlierAboveFiftyFourOnly)
{
    meanrigid::Mean::Pointer mean = meanrigid::Mean::New();
    mean->SetNumberOfFrames(2);
    // With sigma and confidence at 1 and no angle error, mu2 is just the squared translation
    // error, so the limit can be hit exactly.
    mean->SetSigmaTrans(1.0);
    mean->SetGlobalParameters({triple(0, 0, 0), triple(0, 0, 0)});
    const double t = std::sqrt(54.0); // t * t is exactly 54
    const meanrigid::Result at = meanrigid::result(0, 1, triple(0, t, 0));
    double mu2 = 0.0;
    mean->ComputeMu2ji(at, mu2);
    // Has to hold exactly before the next two checks mean anything: 54 itself is not an outlier,
    // while the next larger translation is one.
    ASSERT_EQ(mu2, 54.0);
    EXPECT_FALSE(mean->IsPossibleOutlier(at));
    EXPECT_TRUE(mean->IsPossibleOutlier(meanrigid::result(0, 1, triple(0, std::nextafter(t, 10.0), 0))));
    EXPECT_EQ(mean->GetNumberOfValidEdges(), 0u); // the test adds nothing
}

TEST(MeanRigid2DTransformsTest, JacobiansMatchCentralDifferences)
{
    const meanrigid::LoopGraph g = meanrigid::makeLoopGraph(5, 11);
    meanrigid::Mean::Pointer mean = meanrigid::makeMean(5, g.results);
    // The Jacobians are evaluated at the noise-free placements, where the noisy measurements leave
    // residuals that are not zero.
    mean->SetGlobalParameters(g.truth);
    const unsigned root = mean->GetRootId();
    // Three columns for each of the 4 non-root frames. Root 2 is skipped, so frame 3 starts at
    // column 6.
    const std::size_t cols = 12;
    const unsigned edges = mean->GetNumberOfValidEdges();
    meanrigid::Mean::ParametersVectorType f(3 * edges);
    meanrigid::Mean::MatrixType j(3 * edges, cols);
    // Taken before the placements are disturbed below, so f and j belong to the same point as the
    // derivatives computed in the loop.
    mean->ComputeFandJ(f, j);
    for (std::size_t e = 0; e < 3; ++e) {
        // Edges 3 to 5 cover the last chain link, 3 to 4, and the first two random edges.
        const meanrigid::Result& r = g.results[e + 3];
        meanrigid::Triple fji, er;
        meanrigid::Mean::MatrixType dfji(3, cols), der(3, cols);
        mean->diffComputeFji(r.movingID, r.fixedID, fji, dfji);
        mean->diffComputeERji(r, er, der);
        for (unsigned k = 0, col = 0; k < 5; ++k) {
            if (k == root)
                continue;
            for (int c = 0; c < 3; ++c, ++col) {
                const double h = 1e-6;
                std::vector<meanrigid::Triple> p = g.truth, m = g.truth;
                p[k](c) += h;
                m[k](c) -= h;
                meanrigid::Triple fp, fm, ep, em;
                mean->SetGlobalParameters(p);
                mean->ComputeFji(r.movingID, r.fixedID, fp);
                mean->ComputeERji(r, ep);
                mean->SetGlobalParameters(m);
                mean->ComputeFji(r.movingID, r.fixedID, fm);
                mean->ComputeERji(r, em);
                // Puts the undisturbed placements back, since the next edge takes its analytic
                // derivatives from what the object holds.
                mean->SetGlobalParameters(g.truth);
                for (int row = 0; row < 3; ++row) {
                    EXPECT_NEAR(dfji(row, col), (fp(row) - fm(row)) / (2 * h), 1e-6);
                    EXPECT_NEAR(der(row, col), (ep(row) - em(row)) / (2 * h), 1e-6);
                }
            }
        }
        // Rows of the system: the residual and its Jacobian, weighted.
        const double a = std::sqrt(r.confidence) / mean->GetSigmaAngle();
        const double b = std::sqrt(r.confidence) / mean->GetSigmaTrans();
        // Rows follow the order in which edges were added, three per edge: e = 0 means edge 3 and
        // starts at row 9. The first row is scaled by the angle sigma, the other two by the
        // translation sigma.
        const std::size_t row0 = 3 * (e + 3);
        EXPECT_NEAR(f(row0), a * er(0), 1e-12);
        EXPECT_NEAR(f(row0 + 1), b * er(1), 1e-12);
        for (std::size_t col = 0; col < cols; ++col) {
            EXPECT_NEAR(j(row0, col), a * der(0, col), 1e-12);
            EXPECT_NEAR(j(row0 + 2, col), b * der(2, col), 1e-12);
        }
    }
}

TEST(MeanRigid2DTransformsTest, SparseStepEqualsDenseStepOnLoopGraphs)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        const meanrigid::LoopGraph g = meanrigid::makeLoopGraph(50, seed);
        meanrigid::Mean::Pointer sparse = meanrigid::makeMean(50, g.results);
        meanrigid::Mean::Pointer dense = meanrigid::makeMean(50, g.results);
        dense->SetUseSparseSolver(false);
        // Two passes: the result is the placements after the first step.
        for (auto& m : {sparse, dense}) {
            m->SetMaxIter(1);
            // A limit of 0 keeps a small step from ending the run early, so both solvers do the
            // same number of passes.
            m->SetMaxDiff(0.0);
            m->ComputeMeanParameters(true);
        }
        for (std::size_t k = 0; k < 50; ++k)
            meanrigid::expectTripleNear(sparse->GetGlobalParameters(k), dense->GetGlobalParameters(k), 1e-9,
                                        "seed " + std::to_string(seed) + " frame " + std::to_string(k));

        // Converged, both match an independent least-squares fit.
        sparse->SetMaxIter(100);
        sparse->SetMaxDiff(1e-12);
        // Continues from the placements left by the first run instead of guessing anew.
        sparse->ComputeMeanParameters(false);
        // The reference starts from the dense result, which was just shown to agree with the
        // sparse one to 1e-9, so both searches begin at practically the same point. The root
        // placement is copied too and stays fixed in the fit.
        std::vector<meanrigid::Triple> start(50);
        for (std::size_t k = 0; k < 50; ++k)
            start[k] = dense->GetGlobalParameters(k);
        const std::vector<meanrigid::Triple> ref = meanrigid::referenceFit(
            50, sparse->GetRootId(), g.results, start, sparse->GetSigmaAngle(), sparse->GetSigmaTrans());
        for (std::size_t k = 0; k < 50; ++k)
            meanrigid::expectTripleNear(sparse->GetGlobalParameters(k), ref[k], 1e-7,
                                        "seed " + std::to_string(seed) + " frame " + std::to_string(k));
    }
}

TEST(MeanRigid2DTransformsTest, PairProposal)
{
    // Frames 0 and 2 lie 10 apart; their only chain, through frame 1, is 20 + 20 long:
    // ratio 0.25.
    const double h = std::sqrt(400.0 - 25.0);
    const std::vector<meanrigid::Triple> places = {triple(0, 0, 0), triple(0, 5, h), triple(0, 10, 0)};
    auto build = [&](double radius, double threshold) {
        meanrigid::Mean::Pointer mean =
            meanrigid::makeMean(3, {meanrigid::result(0, 1, meanrigid::relative(places[1], places[0])),
                                    meanrigid::result(1, 2, meanrigid::relative(places[2], places[1]))});
        // Replaces any computed placements by the exact layout, so the distances are known and no
        // optimisation is needed.
        mean->SetGlobalParameters(places);
        mean->SetFrameInnerRadius(radius);
        mean->SetInformationThreshold(threshold);
        return mean;
    };
    struct Case
    {
        double radius, threshold;
        bool proposed;
    };
    // Each limit is tried just on both sides. Distance 10 must be below the radius, so a radius of
    // exactly 10 proposes nothing; ratio 10 / 40 = 0.25 must be below the threshold, so 0.2501
    // proposes and 0.2499 does not.
    const Case cases[] = {{10.5, 0.6, true}, {10.0, 0.6, false}, {10.5, 0.2501, true}, {10.5, 0.2499, false}};
    for (const Case& c : cases) {
        // The order of the two frames in a proposal depends on a random draw. The test makes that
        // draw itself and seeds again before each call, so the call sees the same first number.
        std::srand(5);
        const int draw = std::rand();
        const meanrigid::Mean::VertexPairType expected =
            draw > 1073741822 ? meanrigid::Mean::VertexPairType(0, 2) : meanrigid::Mean::VertexPairType(2, 0);
        const meanrigid::Mean::VertexPairType none(0, 0);
        // Filled with a pair that cannot occur among three frames, so a slot the call leaves
        // untouched is noticed. Slots without a proposal must read (0, 0).
        std::vector<meanrigid::Mean::VertexPairType> v(3, meanrigid::Mean::VertexPairType(7, 7));
        std::srand(5);
        build(c.radius, c.threshold)->GetNextMostInformativePairs(v);
        EXPECT_EQ(v[0], c.proposed ? expected : none) << c.radius << " " << c.threshold;
        EXPECT_EQ(v[1], none);
        EXPECT_EQ(v[2], none);
        std::srand(5);
        EXPECT_EQ(build(c.radius, c.threshold)->GetNextMostInformativePair(), c.proposed ? expected : none);
    }
    // Joined frames are never proposed, even by an edge of confidence 0.
    meanrigid::Mean::Pointer joined = build(10.5, 0.6);
    // The edge runs from 2 to 0 and has no weight, yet it blocks the pair that the same settings
    // proposed above.
    joined->AddEdge(meanrigid::result(2, 0, triple(0, 0, 0), 0.0));
    std::vector<meanrigid::Mean::VertexPairType> v(1);
    joined->GetNextMostInformativePairs(v);
    EXPECT_EQ(v[0], meanrigid::Mean::VertexPairType(0, 0));
    // The size of the vector sets how many proposals are asked for; with none requested it has to
    // stay empty.
    std::vector<meanrigid::Mean::VertexPairType> empty;
    joined->GetNextMostInformativePairs(empty);
    EXPECT_TRUE(empty.empty());
}

} // namespace
