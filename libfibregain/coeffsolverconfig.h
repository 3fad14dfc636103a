#ifndef QV_LIBFIBREGAIN_COEFFSOLVERCONFIG_H
#define QV_LIBFIBREGAIN_COEFFSOLVERCONFIG_H

#include <libutilkit/enumclass.h>

#include <boost/filesystem/path.hpp>

#include <cstdint>

namespace qv {

// Settings shared by the gain and the offset solver; the defaults are those of a
// configuration file that leaves the key out.
struct CoeffSolverConfig
{
    struct SolverMethod : EnumClass<SolverMethod>
    {
        enum Enum
        {
            Lsqr = 0,
            Lsmr = 1
        };
        SolverMethod(Enum e = Lsqr) : EnumClass(e) {}
        static EnumClassNames enumNames();
    };

    struct Regularization : EnumClass<Regularization>
    {
        enum Enum
        {
            NoRegularization = 0,
            APrioriVector = 1,
            APrioriMean = 2
        };
        Regularization(Enum e = NoRegularization) : EnumClass(e) {}
        static EnumClassNames enumNames();
    };

    CoeffSolverConfig();

    SolverMethod solverMethod;
    std::int32_t maximumIterations;
    double convergenceTolerance;
    // Read and stored; the least-squares solve does not use it.
    std::int32_t localOrthogonalizationSize;
    double weightFunctionDelta;
    double weightFunctionK;
    double keepGofThreshold;
    double edgeGainThreshold;
    bool leafFibersAreUnsolvable;
    double minimumSolvableFraction;
    std::uint32_t maximumUnsolvableComponentSize;
    bool normalizeRows;
    double regularizationFactor;
    Regularization regularization;
    // Folder of the solver's diagnostic files, set by the estimation pass; never read from files.
    boost::filesystem::path dumpPath;
};

struct GainSolverConfig : CoeffSolverConfig
{
    GainSolverConfig();

    bool useLog;
    double gainLowerBound;
    double gainUpperBound;
};

struct OffsetSolverConfig : CoeffSolverConfig
{};

} // namespace qv

#endif
