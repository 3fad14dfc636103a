#ifndef QV_LIBFIBREGAIN_COEFFSOLVER_H
#define QV_LIBFIBREGAIN_COEFFSOLVER_H

#include "coeffsolverconfig.h"
#include "triangulation.h"

#include <QString>

#include <boost/range/begin.hpp>
#include <boost/range/end.hpp>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

template <class T>
class vnl_vector;

namespace qv {

class Logger;
class RiceLinearSystem;

// Base of the gain and the offset solver: the edge weights, the solvable-fibre analysis
// and the least-squares solve of the edge system.
class CoeffSolver
{
public:
    // Weight factor of a goodness of fit g: 1 / (1 + exp(−k·(g − delta))) for g above the
    // threshold (strictly), 0 otherwise and for a NaN g.
    struct SigmoidWeightFunction
    {
        SigmoidWeightFunction(double delta, double k, double thresh) : m_delta(delta), m_k(k), m_thresh(thresh) {}

        double operator()(double g) const
        {
            if (g > m_thresh)
                return 1.0 / (1.0 + std::exp(-m_k * (g - m_delta)));
            return 0.0;
        }

        double m_delta;
        double m_k;
        double m_thresh;
    };

    struct SolvableFibersInfo
    {
        std::uint32_t solvableFibersCount = 0;
        std::uint32_t leafFibersCount = 0;
        std::uint32_t unsolvableFibersOnBorderCount = 0;
        // Largest group of two or more adjacent interior unsolvable fibres; 0 when none.
        std::uint32_t biggestUnsolvableComponentSize = 0;
    };

    struct MinimizationOutcome
    {
        enum StoppingReason
        {
            ConvergedToTol = 0,
            ConditionLimitExceeded = 1,
            IterationLimitReached = 2
        };

        StoppingReason stoppingReason = ConvergedToTol;
        double conditionEstimate = 0.0;
        double residualNorm = 0.0;
        int numIter = 0;
    };

    explicit CoeffSolver(const CoeffSolverConfig& config) : m_config(config) {}
    virtual ~CoeffSolver();

    // Weight of an edge from its regression's slope and goodness of fit, in [0, 1]: 0 unless
    // min(slope, 1/slope) > edgeGainThreshold (NaN included), times the sigmoid of the fit.
    static double edgeWeight(double slope, double goodnessOfFit, double edgeGainThreshold,
                             const SigmoidWeightFunction& sigmoid)
    {
        const double r = 1.0 / slope;
        const double m = (r < slope) ? r : slope;
        const double gate = m > edgeGainThreshold ? 1.0 : 0.0;
        return gate * sigmoid(goodnessOfFit);
    }

    // Keeps the biggest component of the edges of positive weight (less its tree-like
    // fringes when leafFibersAreUnsolvable) and numbers its fibres 0, 1, ... in index order
    // in componentMap; every other fibre gets −1. The number of fibres is the number of
    // border markers; edge indices must lie below it.
    template <class EdgeRange, class WeightRange, class MarkerRange>
    SolvableFibersInfo findSolvableFibers(const EdgeRange& edges, const WeightRange& weights,
                                          const MarkerRange& boundaryPointsMarkers,
                                          std::vector<int>& componentMap) const;

    // Runs LSQR or LSMR (by solverMethod) from the starting point in x (one value per
    // unknown) and leaves the last iterate there; throws nothing of its own.
    MinimizationOutcome solve(RiceLinearSystem& system, vnl_vector<double>& x) const;

protected:
    // Weighs the edges, keeps the solvable fibres among the n (numbered in componentMap) and
    // returns the message of the first refusal: too many unsolvable
    // fibres, then an unknown regularization; a null string when the solve may go on. The
    // caller logs and throws it from its own location.
    QString _weighSolvableFibers(const Logger* logger, std::size_t n, const std::vector<std::pair<int, int>>& edges,
                                 const std::vector<bool>& boundaryPointsMarkers, const std::vector<double>& slopes,
                                 const std::vector<double>& gofs, std::vector<double>& weights,
                                 std::vector<int>& componentMap, SolvableFibersInfo& solveInfo) const;

    CoeffSolverConfig m_config;
};

namespace detail {

std::vector<std::pair<int, int>> weightedEdges(const std::vector<std::pair<int, int>>& edges,
                                               const std::vector<double>& weights);

CoeffSolver::SolvableFibersInfo findSolvableFibers(const std::vector<std::pair<int, int>>& edges,
                                                   const std::vector<double>& weights,
                                                   const std::vector<bool>& boundaryPointsMarkers,
                                                   bool leafFibersAreUnsolvable, std::vector<int>& componentMap);

// Logs the solvability report at info level on logger and returns the message of the
// first failed check (too many interior unsolvable fibres, then too big an unsolvable
// group), or a null string. The caller logs and throws it from its own location.
QString checkSolvability(const Logger* logger, std::size_t n, const CoeffSolver::SolvableFibersInfo& info,
                         const CoeffSolverConfig& config);

// "Condition limit exceeded, ..." with the estimate.
QString conditionLimitMessage(double conditionEstimate);

} // namespace detail

template <class EdgeRange, class WeightRange, class MarkerRange>
CoeffSolver::SolvableFibersInfo CoeffSolver::findSolvableFibers(const EdgeRange& edges, const WeightRange& weights,
                                                                const MarkerRange& boundaryPointsMarkers,
                                                                std::vector<int>& componentMap) const
{
    std::vector<std::pair<int, int>> edgeList;
    for (auto it = boost::begin(edges); it != boost::end(edges); ++it)
        edgeList.push_back(std::pair<int, int>(*it));
    std::vector<double> weightList(boost::begin(weights), boost::end(weights));
    std::vector<bool> markers;
    for (auto it = boost::begin(boundaryPointsMarkers); it != boost::end(boundaryPointsMarkers); ++it)
        markers.push_back(bool(*it));
    return detail::findSolvableFibers(edgeList, weightList, markers, m_config.leafFibersAreUnsolvable, componentMap);
}

} // namespace qv

#endif
