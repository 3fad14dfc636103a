/*
 * Runs a conjugate-gradient optimizer on small quadratic functions whose best point is known, and
 * checks where it ends, which points it tries and which events it sends. Quadratic is the cost
 * function: it logs the points it evaluates, counts derivative calls and can be told to throw.
 * observe attaches a command that counts events in an EventLog and can call back into the test
 * during the run. A typical test sets cost function, start position and options, calls
 * StartOptimization, then reads the optimizer and the logs.
 */
#include <libitkextras/itkFRPRPatchOptimizer.h>

#include <itkCommand.h>
#include <itkSingleValuedCostFunction.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

using Optimizer = itk::FRPRPatchOptimizer;
using Params = Optimizer::ParametersType;

// f(p) = offset + sign * sum_i w_i (p_i - c_i)^2 + coupling * (p_0 - c_0)(p_1 - c_1);
// records every point it is evaluated at.
class Quadratic : public itk::SingleValuedCostFunction
{
public:
    using Self = Quadratic;
    using Pointer = itk::SmartPointer<Self>;
    itkNewMacro(Self);

    // Both vectors need the same length, since the loops run over centre and index weight too.
    // With positive weights and sign, the centre is the minimum as long as 4 w_0 w_1 > coupling^2,
    // for example 4 * 1 * 4 = 16 against 1.5^2 = 2.25.
    std::vector<double> centre, weight;
    double coupling = 0.0, sign = 1.0, offset = 0.0;
    mutable std::vector<std::vector<double>> evaluated;
    mutable int derivativeCalls = 0;
    // Number of evaluations that succeed before one throws; a negative value turns this off. With
    // 5, the sixth call throws and its point is not logged.
    mutable int throwAfter = -1;

    unsigned int GetNumberOfParameters() const override { return static_cast<unsigned int>(centre.size()); }

    MeasureType GetValue(const ParametersType& p) const override
    {
        record(p);
        double v = 0.0;
        for (std::size_t i = 0; i < centre.size(); ++i)
            v += weight[i] * (p[i] - centre[i]) * (p[i] - centre[i]);
        if (centre.size() > 1)
            v += coupling * (p[0] - centre[0]) * (p[1] - centre[1]);
        return offset + sign * v;
    }

    // The offset drops out, and the coupling crosses over: p_1 enters d[0] and p_0 enters d[1].
    // The point is not logged here, so evaluated holds value computations only.
    void GetDerivative(const ParametersType& p, DerivativeType& d) const override
    {
        ++derivativeCalls;
        d.SetSize(centre.size());
        for (std::size_t i = 0; i < centre.size(); ++i)
            d[i] = sign * 2.0 * weight[i] * (p[i] - centre[i]);
        if (centre.size() > 1) {
            d[0] += sign * coupling * (p[1] - centre[1]);
            d[1] += sign * coupling * (p[0] - centre[0]);
        }
    }

    // Goes through both methods, so one call adds one point to evaluated and one to
    // derivativeCalls.
    void GetValueAndDerivative(const ParametersType& p, MeasureType& v, DerivativeType& d) const override
    {
        v = GetValue(p);
        GetDerivative(p, d);
    }

private:
    void record(const ParametersType& p) const
    {
        if (throwAfter >= 0 && static_cast<int>(evaluated.size()) >= throwAfter)
            throw std::runtime_error("cost function failure");
        evaluated.emplace_back(p.begin(), p.end());
    }
};

Quadratic::Pointer quadratic(std::vector<double> centre, std::vector<double> weight, double coupling = 0.0)
{
    Quadratic::Pointer q = Quadratic::New();
    q->centre = std::move(centre);
    q->weight = std::move(weight);
    q->coupling = coupling;
    return q;
}

Params params(std::vector<double> v)
{
    Params p(static_cast<unsigned int>(v.size()));
    for (std::size_t i = 0; i < v.size(); ++i)
        p[i] = v[i];
    return p;
}

// The observer reaches this through a plain pointer, so it has to exist for as long as the
// optimizer can send events.
struct EventLog
{
    int start = 0, iteration = 0, end = 0;
    int iterationsAfterEnd = 0;
    std::vector<unsigned int> lineIterations;
};

void observe(Optimizer* opt, EventLog& log, std::function<void(Optimizer*)> onIteration = {})
{
    // CStyleCommand takes plain function pointers, so the lambdas below can't capture anything;
    // the log and the callback travel through the client data instead.
    auto cmd = itk::CStyleCommand::New();
    struct Data
    {
        EventLog* log;
        std::function<void(Optimizer*)> onIteration;
    };
    // Belongs to the command, whose delete callback frees it. The optimizer holds the command
    // after observe returns, so the data stays valid during the run.
    auto* data = new Data {&log, std::move(onIteration)};
    cmd->SetClientData(data);
    cmd->SetClientDataDeleteCallback([](void* d) { delete static_cast<Data*>(d); });
    cmd->SetCallback([](itk::Object* caller, const itk::EventObject& e, void* d) {
        auto* data = static_cast<Data*>(d);
        auto* opt = static_cast<Optimizer*>(caller);
        if (itk::StartEvent().CheckEvent(&e))
            ++data->log->start;
        else if (itk::EndEvent().CheckEvent(&e))
            ++data->log->end;
        else if (itk::IterationEvent().CheckEvent(&e)) {
            // Raised before onIteration runs, so a callback reading log.iteration sees the number
            // of the current event.
            ++data->log->iteration;
            if (data->log->end > 0)
                ++data->log->iterationsAfterEnd;
            data->log->lineIterations.push_back(opt->GetCurrentLineIteration());
            if (data->onIteration)
                data->onIteration(opt);
        }
    });
    opt->AddObserver(itk::AnyEvent(), cmd);
}

} // namespace

TEST(FRPRPatchOptimizer, Defaults)
{
    Optimizer::Pointer opt = Optimizer::New();
    EXPECT_EQ(opt->GetOptimizationType(), Optimizer::PolakRibiere);
    EXPECT_EQ(opt->GetScalingType(), Optimizer::LineDirectionScaling);
    EXPECT_FALSE(opt->GetUseUnitLengthGradient());
    EXPECT_FALSE(opt->GetMaximize());
    EXPECT_EQ(opt->GetMaximumIteration(), 100u);
    EXPECT_EQ(opt->GetMaximumLineIteration(), 100u);
    EXPECT_EQ(opt->GetStepLength(), 1.0);
    EXPECT_EQ(opt->GetStepTolerance(), 1e-5);
    EXPECT_EQ(opt->GetValueTolerance(), 1e-5);
    EXPECT_STREQ(opt->GetNameOfClass(), "FRPRPatchOptimizer");
}

TEST(FRPRPatchOptimizer, FindsTheMinimumOfAQuadratic)
{
    struct Case
    {
        const char* name;
        bool fletcherReeves, unitLength;
    };
    const Case cases[] = {
        {"Polak-Ribiere", false, false},
        {"Fletcher-Reeves", true, false},
        {"Polak-Ribiere, unit-length directions", false, true},
    };
    for (const Case& c : cases) {
        Quadratic::Pointer f = quadratic({3.0, -2.0, 0.5}, {1.0, 4.0, 0.25}, 1.5);
        Optimizer::Pointer opt = Optimizer::New();
        opt->SetCostFunction(f);
        opt->SetInitialPosition(params({0.0, 0.0, 0.0}));
        opt->SetUseUnitLengthGradient(c.unitLength);
        if (c.fletcherReeves)
            opt->SetToFletchReeves();
        EventLog log;
        observe(opt, log);
        opt->StartOptimization();
        const Params& p = opt->GetCurrentPosition();
        EXPECT_NEAR(p[0], 3.0, 1e-3) << c.name;
        EXPECT_NEAR(p[1], -2.0, 1e-3) << c.name;
        EXPECT_NEAR(p[2], 0.5, 1e-3) << c.name;
        // The cost grows with the square of the error: being 1e-3 off in p[1] alone would cost
        // 4e-6, so this bound is tighter than the position bound on that axis.
        EXPECT_NEAR(opt->GetCurrentCost(), 0.0, 1e-6) << c.name;
        EXPECT_EQ(log.start, 1) << c.name;
        EXPECT_EQ(log.end, 1) << c.name;
    }
}

TEST(FRPRPatchOptimizer, MaximisingReportsTheCostInItsOwnSign)
{
    // The function is 5 - 2 (p_0 - 1)^2 - 0.5 (p_1 - 2)^2, which is -5 at the start (-1, 4) and 5
    // at the peak. A cost reported with the sign flipped for minimising would read -5.
    Quadratic::Pointer f = quadratic({1.0, 2.0}, {2.0, 0.5});
    f->sign = -1.0;
    f->offset = 5.0;
    Optimizer::Pointer opt = Optimizer::New();
    opt->SetCostFunction(f);
    opt->SetInitialPosition(params({-1.0, 4.0}));
    opt->SetMaximize(true);
    opt->StartOptimization();
    EXPECT_NEAR(opt->GetCurrentPosition()[0], 1.0, 1e-3);
    EXPECT_NEAR(opt->GetCurrentPosition()[1], 2.0, 1e-3);
    EXPECT_NEAR(opt->GetCurrentCost(), 5.0, 1e-6);
}

TEST(FRPRPatchOptimizer, StopFromAnIterationObserver)
{
    Quadratic::Pointer f = quadratic({3.0, -2.0}, {1.0, 30.0}, 2.0);
    Optimizer::Pointer opt = Optimizer::New();
    opt->SetCostFunction(f);
    opt->SetInitialPosition(params({10.0, 10.0}));
    EventLog log;
    int endsAtStop = -1;
    observe(opt, log, [&](Optimizer* o) {
        // Acts once, on the third event. endsAtStop is read right after the call, so it tells
        // whether EndEvent was sent from within StopOptimization; with fewer than three events it
        // would stay -1 and fail the test.
        if (log.iteration == 3 && endsAtStop < 0) {
            o->StopOptimization();
            endsAtStop = log.end;
        }
    });
    opt->StartOptimization();
    EXPECT_EQ(endsAtStop, 1) << "EndEvent arrives at once";
    // StopOptimization returns to the observer and the search has yet to wind down, so one more
    // iteration event and a second EndEvent are tolerated.
    EXPECT_LE(log.iterationsAfterEnd, 1);
    EXPECT_LE(log.end, 2);
    for (unsigned int i = 0; i < 2; ++i)
        EXPECT_TRUE(std::isfinite(opt->GetCurrentPosition()[i]));
}

TEST(FRPRPatchOptimizer, FunctionArgumentsScalingWithoutScalesChangesNothing)
{
    // Mode 0 keeps the default line-direction scaling and mode 1 switches; neither sets scales.
    // Comparing all evaluated points exactly shows that the runs take the same path, not just
    // reach the same result.
    std::vector<std::vector<double>> paths[2];
    for (int mode = 0; mode < 2; ++mode) {
        Quadratic::Pointer f = quadratic({3.0, -2.0}, {1.0, 5.0}, 0.5);
        Optimizer::Pointer opt = Optimizer::New();
        opt->SetCostFunction(f);
        opt->SetInitialPosition(params({1.0, 1.0}));
        if (mode == 1)
            opt->SetToFunctionArgumentsScaling();
        opt->StartOptimization();
        paths[mode] = f->evaluated;
    }
    EXPECT_EQ(paths[0], paths[1]);
}

TEST(FRPRPatchOptimizer, FunctionArgumentsScalingRunsInScaledCoordinates)
{
    Quadratic::Pointer f = quadratic({300.0, -0.02}, {1e-4, 1e4});
    Optimizer::Pointer opt = Optimizer::New();
    opt->SetCostFunction(f);
    opt->SetInitialPosition(params({100.0, 0.05}));
    // Multiplied by these scales, the start becomes (1, 5), the minimum (3, -2), and both weights
    // become 1: 1e-4 / 0.01^2 and 1e4 / 100^2. A stretched valley turns into a round bowl. The
    // position tolerances below agree too, each being 1e-4 in scaled units.
    Optimizer::ScalesType scales(2);
    scales[0] = 0.01;
    scales[1] = 100.0;
    opt->SetScales(scales);
    opt->SetToFunctionArgumentsScaling();
    opt->StartOptimization();
    // The cost function sees parameters, not internal coordinates.
    EXPECT_EQ(f->evaluated.front(), (std::vector<double> {100.0, 0.05}));
    EXPECT_NEAR(opt->GetCurrentPosition()[0], 300.0, 1e-2);
    EXPECT_NEAR(opt->GetCurrentPosition()[1], -0.02, 1e-6);
}

TEST(FRPRPatchOptimizer, FirstTrialPointFollowsScalingAndNormalisation)
{
    // The first point of the first line search is p0 + StepLength * direction, the
    // direction being minus the gradient, normalised, then divided by the scales.
    struct Case
    {
        const char* name;
        double gradientRms; // of the initial gradient, whose components are equal
        bool unitLength;
        bool lineScales;
        double expectedFactor; // applied to minus the gradient
    };
    // The rms times the factor is the step per component: 4000 * 0.25 = 1000, and 999 / 999 = 1.
    // Unit length thus means an rms of 1; a Euclidean length of 1 would give about 0.707 for two
    // equal components. In the last case 4 * 0.25 = 1 is divided by 2 and 0.5, giving 0.5 and 2.
    const Case cases[] = {
        {"rms 4000 is capped to 1000", 4000.0, false, false, 0.25},
        {"rms 999 is used unchanged", 999.0, false, false, 1.0},
        {"unit length", 999.0, true, false, 1.0 / 999.0},
        {"unit length then divided by the scales", 4.0, true, true, 0.25},
    };
    for (const Case& c : cases) {
        // Gradient 2 (p - centre) = -gradientRms per component at p0 = 0.
        const double centre = c.gradientRms / 2.0;
        Quadratic::Pointer f = quadratic({centre, centre}, {1.0, 1.0});
        Optimizer::Pointer opt = Optimizer::New();
        opt->SetCostFunction(f);
        opt->SetInitialPosition(params({0.0, 0.0}));
        opt->SetUseUnitLengthGradient(c.unitLength);
        opt->SetStepLength(1.0);
        // Zero still allows one iteration, and its line search already supplies the first trial
        // point, which is all this test looks at.
        opt->SetMaximumIteration(0);
        std::vector<double> scaleValues = {1.0, 1.0};
        if (c.lineScales) {
            scaleValues = {2.0, 0.5};
            Optimizer::ScalesType scales(2);
            scales[0] = scaleValues[0];
            scales[1] = scaleValues[1];
            opt->SetScales(scales);
        }
        opt->StartOptimization();
        ASSERT_GE(f->evaluated.size(), 2u) << c.name;
        const std::vector<double>& first = f->evaluated[1]; // [0] is the initial value
        for (int i = 0; i < 2; ++i)
            EXPECT_NEAR(first[i], c.gradientRms * c.expectedFactor / scaleValues[i], 1e-9) << c.name << " " << i;
    }
}

TEST(FRPRPatchOptimizer, ZeroDirectionWithUnitLengthStaysFinite)
{
    // Starting at the minimum: the direction is zero; normalising it would give NaN.
    for (bool unitLength : {false, true}) {
        Quadratic::Pointer f = quadratic({2.0, -1.0}, {1.0, 3.0});
        Optimizer::Pointer opt = Optimizer::New();
        opt->SetCostFunction(f);
        opt->SetInitialPosition(params({2.0, -1.0}));
        opt->SetUseUnitLengthGradient(unitLength);
        EventLog log;
        observe(opt, log);
        opt->StartOptimization();
        // Each trial point is the start plus a multiple of a zero direction, so the position has
        // to come back exactly.
        EXPECT_EQ(opt->GetCurrentPosition()[0], 2.0) << unitLength;
        EXPECT_EQ(opt->GetCurrentPosition()[1], -1.0) << unitLength;
        EXPECT_EQ(log.end, 1) << unitLength;
        EXPECT_EQ(opt->GetCurrentIteration(), 0u) << "ends within the first iteration";
    }
}

TEST(FRPRPatchOptimizer, IterationLimits)
{
    // No Brent step: every line search keeps the middle bracket point, so every
    // IterationEvent comes from the main loop.
    Quadratic::Pointer f = quadratic({3.0}, {1.0});
    Optimizer::Pointer opt = Optimizer::New();
    opt->SetCostFunction(f);
    opt->SetInitialPosition(params({0.0}));
    // With one parameter the line search sees the whole function. The gradient at 0 is -6, so the
    // first trial is 0 + 1 * 6 = 6, where the cost is 9 as at the start; the minimum 3 lies
    // between and one parabola finds it.
    opt->SetMaximumLineIteration(0);
    EventLog log;
    observe(opt, log);
    opt->StartOptimization();
    EXPECT_NEAR(opt->GetCurrentPosition()[0], 3.0, 1e-12) << "the bracket's parabola is exact";
    for (unsigned int li : log.lineIterations)
        EXPECT_EQ(li, 0u);

    // At most one conjugate-gradient iteration: one derivative at the start, one after it.
    Quadratic::Pointer g = quadratic({3.0, -2.0}, {1.0, 30.0}, 2.0);
    Optimizer::Pointer once = Optimizer::New();
    once->SetCostFunction(g);
    once->SetInitialPosition(params({10.0, 10.0}));
    once->SetMaximumIteration(0);
    once->StartOptimization();
    EXPECT_LE(g->derivativeCalls, 2);
}

TEST(FRPRPatchOptimizer, MisuseAndFailures)
{
    {
        Optimizer::Pointer opt = Optimizer::New();
        EventLog log;
        observe(opt, log);
        opt->SetInitialPosition(params({1.0}));
        opt->StartOptimization();
        EXPECT_EQ(log.start, 0) << "no cost function: nothing happens";
    }
    {
        Quadratic::Pointer f = quadratic({}, {});
        Optimizer::Pointer opt = Optimizer::New();
        opt->SetCostFunction(f);
        opt->SetInitialPosition(Params(0u));
        EXPECT_THROW(opt->StartOptimization(), itk::ExceptionObject) << "no parameters";
    }
    {
        Quadratic::Pointer f = quadratic({1.0, 2.0}, {1.0, 1.0});
        Optimizer::Pointer opt = Optimizer::New();
        opt->SetCostFunction(f);
        opt->SetInitialPosition(params({0.0, 0.0}));
        Optimizer::ScalesType scales(1);
        scales[0] = 2.0;
        opt->SetScales(scales);
        EXPECT_THROW(opt->StartOptimization(), itk::ExceptionObject) << "scales of another size";
    }
    {
        // Quadratic indexes the position by its own two centres, so with a single element GetValue
        // would read past the end unless the optimizer refuses it.
        Quadratic::Pointer f = quadratic({1.0, 2.0}, {1.0, 1.0});
        Optimizer::Pointer opt = Optimizer::New();
        opt->SetCostFunction(f);
        opt->SetInitialPosition(params({0.0}));
        EXPECT_THROW(opt->StartOptimization(), itk::ExceptionObject) << "initial position of another size";
    }
    {
        Quadratic::Pointer f = quadratic({1.0, 2.0}, {1.0, 1.0});
        // Lets the run fail midway, at the sixth evaluation. The exception has to reach the caller
        // with its own type and without an EndEvent, so observers don't take an aborted run for a
        // finished one.
        f->throwAfter = 5;
        Optimizer::Pointer opt = Optimizer::New();
        opt->SetCostFunction(f);
        opt->SetInitialPosition(params({0.0, 0.0}));
        EventLog log;
        observe(opt, log);
        EXPECT_THROW(opt->StartOptimization(), std::runtime_error);
        EXPECT_EQ(log.end, 0);
    }
}

TEST(FRPRPatchOptimizer, PrintSelfNamesTheSettings)
{
    Optimizer::Pointer opt = Optimizer::New();
    std::ostringstream os;
    opt->Print(os);
    // The fragments must match in their spacing, while their order is left open. The values are
    // the defaults, 1 being PolakRibiere.
    for (const char* line : {"Maximum Iteration 100", "StepLength        1", "Optimization Type = 1",
                             "0=FletchReeves, 1=PolakRibiere", "Use unit length gradient = 0"})
        EXPECT_NE(os.str().find(line), std::string::npos) << line;
}
