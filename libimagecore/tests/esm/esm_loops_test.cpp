// Exit states of the four solver loops, driven by a fake kernel installed in
// _computeMatricesImplPtr: a quadratic cost with a known minimum.

#include "esmprobe.h"
#include "esmtestimages.h"

#include <libutilkit/progressreporter.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using qv::test::EsmProbe;

using qv::test::cindex;

namespace {
// Own names: the test program compiles its files as one unit.
namespace esmloops {

// No images are involved in most of these tests; the pixel types only complete the template.
typedef EsmProbe<double, unsigned char> Probe;
typedef Probe::ContinuousIndexType CI;

const double kNaN = std::numeric_limits<double>::quiet_NaN(); // also: no such bound in makeBound

// Cost c0 + (t - target)' H (t - target) / 2 with its exact normal equations, so a
// Gauss-Newton step from anywhere lands on the target.
class QuadraticEsm : public Probe
{
public:
    double target[2] = {0.0, 0.0};
    double H[3] = {2.0, 0.3, 1.0}; // H00, H01, H11
    double c0 = 5.0;
    // Every point at which the cost was asked for, in order. The first one is the start.
    std::vector<CI> evaluated;

    double quadratic(const CI& t)
    {
        // The counter is kept by the kernel and not by the loops, so a replacement has to raise it
        // itself.
        ++_evalCount;
        evaluated.push_back(t);
        const double d0 = t[0] - target[0];
        const double d1 = t[1] - target[1];
        const double h0 = H[0] * d0 + H[1] * d1;
        const double h1 = H[1] * d0 + H[2] * d1;
        // Upper triangle only, as the element (1, 0) follows from symmetry.
        _JTJ(0, 0) = H[0];
        _JTJ(0, 1) = H[1];
        _JTJ(1, 1) = H[2];
        // The negated gradient -H d. Solving H * step = -H d gives step = -d, which leads straight
        // to the target.
        _minusJTPhi[0] = -h0;
        _minusJTPhi[1] = -h1;
        _ArmijoWeight = 1.0;
        // With the default H, target (1.5, -0.5) and t = (0, 0): d = (-1.5, 0.5), H d = (-2.85,
        // 0.05), and the cost is 5 + 0.5 * (4.275 + 0.025) = 7.15, the number in the trace test.
        return c0 + 0.5 * (d0 * h0 + d1 * h1);
    }

    void install()
    {
        // The cast turns a member of this class into a pointer to a member of its base. Calling
        // through it is valid only on an object that really is a QuadraticEsm.
        _computeMatricesImplPtr = static_cast<ComputeMatricesFunctionType>(&QuadraticEsm::quadratic);
        // The tests call the loops directly and not through registerImages, so the counters are
        // cleared here.
        _iterCount = 0;
        _evalCount = 0;
    }
};

// Lets one table run all four loops on the same object type.
typedef Probe::ExitStatusType (Probe::*Loop)(qv::ProgressReporter*);

const Loop gaussNewton = &Probe::_unboundedRegistration;
const Loop dogLeg = &Probe::_unboundedRegistrationDogLeg;
const Loop boundedGaussNewton = &Probe::_boundedRegistration;
const Loop boundedDogLeg = &Probe::_boundedRegistrationDogLeg;

TEST(EsmLoops, ExitStates)
{
    struct Case
    {
        const char* name;
        Loop loop;
        double start[2];
        double target[2];
        double H[3];
        std::vector<qv::ESMBoundInfoType> bounds;
        unsigned int maxIter;
        Probe::ExitStatusType status;
        double best[2];
        // A singular system is reported with 0 iterations by the Gauss-Newton loops and with 1 by
        // the dog-leg loops. An expected 0 is not compared, just like an evaluation count of 0.
        unsigned int iterations;
        unsigned int evaluations; // 0: not checked
    };
    const std::vector<qv::ESMBoundInfoType> none;
    // Bounds one side only: NaN stands for the missing lower limit.
    const std::vector<qv::ESMBoundInfoType> xAtMost1 = {qv::test::makeBound(0, kNaN, 1.0)};
    const std::vector<qv::ESMBoundInfoType> bothAtLeast0 = {qv::test::makeBound(0, 0.0, kNaN),
                                                            qv::test::makeBound(1, 0.0, kNaN)};
    // Parameters are 0 and 1, so index 7 matches neither. Were it applied, the limits 100 to 100
    // would exclude the start; the cases expect the unbounded result.
    const std::vector<qv::ESMBoundInfoType> outOfRange = {qv::test::makeBound(7, 100.0, 100.0)};
    // With x held at 1, d0 = 1 - 3 = -2 and the best y solves 0.3 * -2 + (y + 0.7) = 0, so y =
    // -0.1. H = {2, 2, 2} has determinant 4 - 4 = 0. A NaN target leaves the determinant at 2 -
    // 0.09 = 1.91; the NaN enters through the cost and the right side, yet must end in the same
    // status. Both parameters are held when the downhill direction leaves the bounds in x and in
    // y. A start beyond its bound is left where it is. A limit of 0 wins over a singular system.
    const Case cases[] = {
        // Gauss-Newton: one step to the minimum, then two steps too small.
        {"GN converges",
         gaussNewton,
         {0, 0},
         {1.5, -0.7},
         {2.0, 0.3, 1.0},
         none,
         100,
         Probe::TooSmallStep,
         {1.5, -0.7},
         3,
         2},
        {"GN one iteration allowed",
         gaussNewton,
         {0, 0},
         {1.5, -0.7},
         {2.0, 0.3, 1.0},
         none,
         1,
         Probe::MaxIterReached,
         {0, 0},
         0,
         1},
        {"GN two iterations allowed",
         gaussNewton,
         {0, 0},
         {1.5, -0.7},
         {2.0, 0.3, 1.0},
         none,
         3,
         Probe::MaxIterReached,
         {1.5, -0.7},
         2,
         2},
        {"GN singular",
         gaussNewton,
         {0, 0},
         {1.5, -0.7},
         {2.0, 2.0, 2.0},
         none,
         100,
         Probe::NonPositiveJTJ,
         {0, 0},
         0,
         1},
        {"GN not-a-number model",
         gaussNewton,
         {0, 0},
         {kNaN, 0},
         {2.0, 0.3, 1.0},
         none,
         100,
         Probe::NonPositiveJTJ,
         {0, 0},
         0,
         1},
        // Dog-leg: the whole Gauss-Newton step fits the radius, then the gradient test stops.
        {"DL converges",
         dogLeg,
         {0, 0},
         {1.5, -0.7},
         {2.0, 0.3, 1.0},
         none,
         100,
         Probe::TooSmallStep,
         {1.5, -0.7},
         2,
         2},
        {"DL far target",
         dogLeg,
         {0, 0},
         {40.0, 3.0},
         {2.0, 0.3, 1.0},
         none,
         100,
         Probe::TooSmallStep,
         {40.0, 3.0},
         0,
         0},
        {"DL no iteration", dogLeg, {0, 0}, {1.5, -0.7}, {2.0, 2.0, 2.0}, none, 0, Probe::MaxIterReached, {0, 0}, 0, 1},
        {"DL singular", dogLeg, {0, 0}, {1.5, -0.7}, {2.0, 2.0, 2.0}, none, 100, Probe::NonPositiveJTJ, {0, 0}, 1, 1},
        {"DL not-a-number model",
         dogLeg,
         {0, 0},
         {kNaN, 0},
         {2.0, 0.3, 1.0},
         none,
         100,
         Probe::NonPositiveJTJ,
         {0, 0},
         1,
         1},
        // Bounded Gauss-Newton: the step is cut at x = 1, then x is held and y takes the 1-D minimum.
        {"BGN cut at the bound",
         boundedGaussNewton,
         {0, 0},
         {3.0, -0.7},
         {2.0, 0.3, 1.0},
         xAtMost1,
         100,
         Probe::TooSmallStep,
         {1.0, -0.1},
         4,
         3},
        {"BGN both held",
         boundedGaussNewton,
         {0, 0},
         {-1.0, -1.0},
         {2.0, 0.3, 1.0},
         bothAtLeast0,
         100,
         Probe::AllBoundsreached,
         {0, 0},
         1,
         1},
        {"BGN start beyond the bound",
         boundedGaussNewton,
         {5, 0},
         {3.0, 0.0},
         {2.0, 0.0, 1.0},
         xAtMost1,
         100,
         Probe::TooSmallStep,
         {5, 0},
         2,
         0},
        {"BGN one iteration allowed",
         boundedGaussNewton,
         {0, 0},
         {3.0, -0.7},
         {2.0, 0.3, 1.0},
         xAtMost1,
         1,
         Probe::MaxIterReached,
         {0, 0},
         0,
         1},
        {"BGN singular",
         boundedGaussNewton,
         {0, 0},
         {3.0, -0.7},
         {2.0, 2.0, 2.0},
         xAtMost1,
         100,
         Probe::NonPositiveJTJ,
         {0, 0},
         0,
         1},
        {"BGN not-a-number model",
         boundedGaussNewton,
         {0, 0},
         {kNaN, 0},
         {2.0, 0.3, 1.0},
         xAtMost1,
         100,
         Probe::NonPositiveJTJ,
         {0, 0},
         0,
         1},
        {"BGN bound on no parameter",
         boundedGaussNewton,
         {0, 0},
         {1.5, -0.7},
         {2.0, 0.3, 1.0},
         outOfRange,
         100,
         Probe::TooSmallStep,
         {1.5, -0.7},
         3,
         2},
        // Bounded dog-leg.
        {"BDL cut at the bound",
         boundedDogLeg,
         {0, 0},
         {3.0, -0.7},
         {2.0, 0.3, 1.0},
         xAtMost1,
         100,
         Probe::TooSmallStep,
         {1.0, -0.1},
         0,
         0},
        {"BDL both held",
         boundedDogLeg,
         {0, 0},
         {-1.0, -1.0},
         {2.0, 0.3, 1.0},
         bothAtLeast0,
         100,
         Probe::AllBoundsreached,
         {0, 0},
         1,
         1},
        {"BDL no iteration",
         boundedDogLeg,
         {0, 0},
         {3.0, -0.7},
         {2.0, 0.3, 1.0},
         xAtMost1,
         1,
         Probe::MaxIterReached,
         {0, 0},
         0,
         1},
        {"BDL singular",
         boundedDogLeg,
         {0, 0},
         {3.0, -0.7},
         {2.0, 2.0, 2.0},
         xAtMost1,
         100,
         Probe::NonPositiveJTJ,
         {0, 0},
         1,
         1},
        {"BDL not-a-number model",
         boundedDogLeg,
         {0, 0},
         {kNaN, 0},
         {2.0, 0.3, 1.0},
         xAtMost1,
         100,
         Probe::NonPositiveJTJ,
         {0, 0},
         1,
         1},
        {"BDL bound on no parameter",
         boundedDogLeg,
         {0, 0},
         {1.5, -0.7},
         {2.0, 0.3, 1.0},
         outOfRange,
         100,
         Probe::TooSmallStep,
         {1.5, -0.7},
         2,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, so no counter or recorded point carries over.
        QuadraticEsm reg;
        reg.setVerbosityLevel(0);
        reg.target[0] = c.target[0];
        reg.target[1] = c.target[1];
        std::copy(c.H, c.H + 3, reg.H);
        reg.setSimpleBounds(c.bounds);
        reg.setMaximumNumberOfIteration(c.maxIter);
        reg.setInitialContinuousIndex(cindex(c.start[0], c.start[1]));
        // Comes after all setters and right before the loop, so the fake kernel is the one in
        // place when it starts.
        reg.install();
        double reported = 0.0;
        {
            // The inner scope ends the reporter's life before the results are checked; the sum is
            // compared while it still exists.
            qv::ProgressReporter reporter([&](double v) { reported += v; }, 10.0);
            EXPECT_EQ((reg.*c.loop)(&reporter), c.status);
            EXPECT_NEAR(reported, 10.0, 1e-9); // every exit fills the reporter
        }
        // The best point is reported, not the last one tried.
        EXPECT_NEAR(reg.getOriginTranslation()[0], c.best[0], 1e-9);
        EXPECT_NEAR(reg.getOriginTranslation()[1], c.best[1], 1e-9);
        if (c.iterations) {
            EXPECT_EQ(reg.getNumberOfIterations(), c.iterations);
        }
        if (c.evaluations) {
            EXPECT_EQ(reg.getNumberOfEvaluations(), c.evaluations);
        }
        // The loops must not change the evaluation counter on their own.
        EXPECT_EQ(reg.getNumberOfEvaluations(), reg.evaluated.size());
        // The start is told apart by its address, since it may lie beyond a bound. Every later
        // point has to respect the upper bounds, and the index check keeps the bound on parameter
        // 7 from reading past the two coordinates.
        for (const CI& t : reg.evaluated)
            for (const qv::ESMBoundInfoType& b : c.bounds)
                if (b.parameterIndex < 2 && &t != &reg.evaluated.front() && b.useUpperBound) {
                    EXPECT_LE(t[b.parameterIndex], b.upperBound + 1e-12);
                }
    }
}

// A target beyond the trust radius: the first trial is a step of length delta = 10.
TEST(EsmLoops, DogLegFirstStepStaysInTheRadius)
{
    for (Loop loop : {dogLeg, boundedDogLeg}) {
        QuadraticEsm reg;
        reg.setVerbosityLevel(0);
        reg.target[0] = 40.0;
        reg.target[1] = 3.0;
        // The bounded loop gets limits too wide to cut the step, so the radius alone decides its
        // length.
        if (loop == boundedDogLeg)
            reg.setSimpleBounds({qv::test::makeBound(1, -100.0, 100.0)});
        reg.install();
        (reg.*loop)(nullptr);
        // Stops the test if there was no trial, because the next line reads the second point.
        ASSERT_GE(reg.evaluated.size(), 2u);
        const CI& t = reg.evaluated[1];
        // The full step would be sqrt(40^2 + 3^2), about 40.1 long, so it has to be shortened to
        // the radius.
        EXPECT_NEAR(std::sqrt(t[0] * t[0] + t[1] * t[1]), 10.0, 1e-9);
    }
}

TEST(EsmLoops, Traces)
{
    struct Case
    {
        Loop loop;
        unsigned int verbosity;
        std::vector<qv::ESMBoundInfoType> bounds;
        double target[2];
        const char* expected;
    };
    // Level 1 prints the start only, level 3 also each accepted point. In the last case d = (1, 1)
    // and H d = (2.3, 1.3), so the start costs 5 + 0.5 * 3.6 = 6.8; both parameters want to go
    // below 0 and are held.
    const Case cases[] = {
        {dogLeg, 1, {}, {1.5, -0.5}, "Init cind: [0, 0]\nInit PSim: 7.15\n\n"},
        {dogLeg,
         3,
         {},
         {1.5, -0.5},
         "Init cind: [0, 0]\nInit PSim: 7.15\n\naccept cind: [1.5, -0.5]\naccept PSim: 5\n\n"},
        {boundedGaussNewton,
         1,
         {qv::test::makeBound(0, 0.0, kNaN), qv::test::makeBound(1, 0.0, kNaN)},
         {-1.0, -1.0},
         "Init cind: [0, 0]\nInit PSim: 6.8\n\nAll bounds reached and no possible update step found\n"},
    };
    for (const Case& c : cases) {
        QuadraticEsm reg;
        reg.setVerbosityLevel(c.verbosity);
        reg.setSimpleBounds(c.bounds);
        reg.target[0] = c.target[0];
        reg.target[1] = c.target[1];
        reg.install();
        qv::test::CoutCapture out;
        (reg.*c.loop)(nullptr);
        EXPECT_EQ(out.text(), c.expected);
    }
}

// registerImages picks the loop by the bounds first, then by the solver type.
TEST(EsmLoops, RegisterImagesDispatch)
{
    typedef qv::test::EsmProbe<float, unsigned char> FProbe;
    auto fixed = qv::test::makeImage<float>(80, 72, [](double x, double y) { return qv::test::blobPattern(x, y); });
    auto moving =
        qv::test::makeImage<float>(80, 72, [](double x, double y) { return qv::test::blobPattern(x, y, 1.3, -0.4); });
    for (auto solver : {FProbe::NaiveSolve, FProbe::DogLegSolve}) {
        SCOPED_TRACE(solver);
        FProbe reg;
        reg.setVerbosityLevel(0);
        reg.setSystemSolvingType(solver);
        // The true shift of 1.3 lies beyond this bound, so x can end at 0.5 only if a bounded loop
        // ran, whichever solver is chosen.
        reg.setSimpleBounds({qv::test::makeBound(0, kNaN, 0.5)});
        reg.registerImages(fixed, moving);
        EXPECT_NEAR(reg.getOriginTranslation()[0], 0.5, 1e-9);
        // An empty list lifts the bounds on the same object, and the full shift must be found
        // again.
        reg.setSimpleBounds({});
        reg.registerImages(fixed, moving);
        EXPECT_NEAR(reg.getOriginTranslation()[0], 1.3, 2e-3);
        EXPECT_NEAR(reg.getOriginTranslation()[1], -0.4, 2e-3);
    }

    // A default object runs the unbounded dog-leg loop and prints its start trace.
    FProbe reg;
    // Verbosity is left at its default here, since the trace itself is what is checked.
    qv::test::CoutCapture out;
    reg.registerImages(fixed, moving);
    EXPECT_EQ(out.text().find("Init cind: [0, 0]\nInit PSim: "), 0u);
    EXPECT_LE(reg.getNumberOfIterations(), 99u);
}

// With the correlation metric a start without overlap reads as -1 (the kernel's worst value
// 1.0, negated); with the mean square as the largest finite double.
TEST(EsmLoops, WorstValuesWithoutOverlap)
{
    typedef qv::test::EsmProbe<float, unsigned char> FProbe;
    auto im = qv::test::makeImage<float>(20, 20, [](double x, double y) { return x * y; });
    for (auto metric : {FProbe::MSE, FProbe::NCC2}) {
        FProbe reg;
        reg.setVerbosityLevel(0);
        reg.setSimilarityMetricType(metric);
        // The images are 20 wide, so a shift of 50 leaves no common pixel and the start value is
        // never improved.
        reg.setInitialContinuousIndex(cindex(50.0, 0.0));
        reg.registerImages(im, im);
        // The correlation cost is a negated square, and the getter turns its sign. Real results
        // therefore lie between 0 and 1, and -1 is below all of them.
        EXPECT_EQ(reg.getSimilarityMetric(), metric == FProbe::MSE ? std::numeric_limits<double>::max() : -1.0);
    }
}

} // namespace esmloops
} // namespace
