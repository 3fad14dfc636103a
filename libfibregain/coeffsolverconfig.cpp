/*
 * Supplies the name tables of the two enumerations and the constructors that give every setting
 * its default.
 */
#include <libfibregain/coeffsolverconfig.h>

namespace qv {

EnumClassNames CoeffSolverConfig::SolverMethod::enumNames() { return {{Lsqr, "Lsqr"}, {Lsmr, "Lsmr"}}; }

EnumClassNames CoeffSolverConfig::Regularization::enumNames()
{
    return {{NoRegularization, "NoRegularization"}, {APrioriVector, "APrioriVector"}, {APrioriMean, "APrioriMean"}};
}

// dumpPath is absent because a boost path starts out empty by itself; the plain numbers must all
// be listed, or they would start indeterminate.
CoeffSolverConfig::CoeffSolverConfig()
    : solverMethod(SolverMethod::Lsqr), maximumIterations(1000), convergenceTolerance(1e-8),
      localOrthogonalizationSize(0), weightFunctionDelta(0.6), weightFunctionK(10.0), keepGofThreshold(0.3),
      edgeGainThreshold(0.01), leafFibersAreUnsolvable(false), minimumSolvableFraction(0.9),
      maximumUnsolvableComponentSize(100000), normalizeRows(true), regularizationFactor(0.01),
      regularization(Regularization::APrioriVector)
{}

GainSolverConfig::GainSolverConfig() : useLog(false), gainLowerBound(0.5), gainUpperBound(2.5) {}

} // namespace qv
