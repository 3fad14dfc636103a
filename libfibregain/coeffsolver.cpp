/*
 * Turns per-edge regression results into weights, picks the fibres whose coefficients can be
 * solved, and runs the iterative least-squares solve. _weighSolvableFibers fills the weights,
 * numbers the solvable fibres through detail::findSolvableFibers and reports a refusal as a
 * message instead of throwing. solve hands an edge system to LSQR or LSMR through one shared
 * template. The component map carries the result of the analysis: a fibre's entry is its number
 * among the solvable ones, or −1.
 */
#include "coeffsolver.h"

#include "lsmrsolver.h"
#include "lsqrsolver.h"
#include "ricelinearsystem.h"

#include <libjournal/logger.h>

#include <sstream>

namespace qv {

namespace {

Logger* logger()
{
    // Initialised on the first call, so code that logs during static initialisation finds it ready
    // whatever the order.
    static Logger* const log = Logger::logger("rice.coeffsolver");
    return log;
}

// Created when the library is loaded.
Logger* const loadedLogger = logger();

template <class Solver>
CoeffSolver::MinimizationOutcome runSolver(const CoeffSolverConfig& config, RiceLinearSystem& system,
                                           vnl_vector<double>& x, const char* outcomeTitle, const LocationInfo& where)
{
    Solver solver(system);
    solver.setATolerance(config.convergenceTolerance)
        .setBTolerance(config.convergenceTolerance)
        .setMaxIterations(unsigned(config.maximumIterations));
    // Collects the solver's verbose output under trace only; the closing diagnosis is appended to
    // the same stream in every run.
    std::ostringstream text;
    if (logger()->isTraceEnabled())
        solver.verboseOutput(text);
    const typename Solver::StoppingReason reason = solver.solve(x);

    CoeffSolver::MinimizationOutcome outcome;
    // Only the two limits are told apart. Every other stopping reason is folded into
    // ConvergedToTol, so a caller has just the limits to test.
    if (reason == Solver::ConditionLimitExceeded)
        outcome.stoppingReason = CoeffSolver::MinimizationOutcome::ConditionLimitExceeded;
    else if (reason == Solver::IterationLimitReached)
        outcome.stoppingReason = CoeffSolver::MinimizationOutcome::IterationLimitReached;
    else
        outcome.stoppingReason = CoeffSolver::MinimizationOutcome::ConvergedToTol;
    outcome.conditionEstimate = solver.conditionNumberEstimate();
    outcome.numIter = int(solver.numberOfIterations());
    outcome.residualNorm = solver.normEstimateOf_r();

    solver.diagnoseOutcome(text);
    // The location comes from the caller, so the log line points at the branch of solve that chose
    // the method and not at this template.
    if (logger()->isInfoEnabled())
        logger()->forceLog(LogLevel::getInfo(), IMPROCESS, QString(),
                           QString::fromLatin1(outcomeTitle).arg(QString::fromStdString(text.str())), where);
    return outcome;
}

} // namespace

CoeffSolver::~CoeffSolver() = default;

CoeffSolver::MinimizationOutcome CoeffSolver::solve(RiceLinearSystem& system, vnl_vector<double>& x) const
{
    if (int(m_config.solverMethod) == CoeffSolverConfig::SolverMethod::Lsqr)
        return runSolver<LsqrSolver>(m_config, system, x, "Lsqr outcome:\n%1\n", QV_LOCATION);
    return runSolver<LsmrSolver>(m_config, system, x, "Lsmr outcome:\n%1\n", QV_LOCATION);
}

namespace detail {

std::vector<std::pair<int, int>> weightedEdges(const std::vector<std::pair<int, int>>& edges,
                                               const std::vector<double>& weights)
{
    std::vector<std::pair<int, int>> kept;
    kept.reserve(edges.size());
    // The comparison is strict, so an edge gated to weight 0 links nothing. weights must hold one
    // entry per edge, in the same order.
    for (std::size_t e = 0; e < edges.size(); ++e)
        if (weights[e] > 0.0)
            kept.push_back(edges[e]);
    return kept;
}

CoeffSolver::SolvableFibersInfo findSolvableFibers(const std::vector<std::pair<int, int>>& edges,
                                                   const std::vector<double>& weights,
                                                   const std::vector<bool>& boundaryPointsMarkers,
                                                   bool leafFibersAreUnsolvable, std::vector<int>& componentMap)
{
    CoeffSolver::SolvableFibersInfo info;
    const std::size_t n = boundaryPointsMarkers.size();
    componentMap.resize(n, 0);

    const std::vector<std::pair<int, int>> kept = weightedEdges(edges, weights);
    const std::vector<unsigned long> sizes = connectedComponentsSortedByDecreasingSize(n, kept, componentMap);
    const unsigned long biggest = sizes.empty() ? 0 : sizes.front();

    if (leafFibersAreUnsolvable) {
        std::vector<int> degree(n, 0);
        // Testing one end is enough, because both ends of a kept edge lie in the same component.
        // Fibres outside component 0, the biggest, stay at degree 0.
        for (const auto& edge : kept)
            if (componentMap[edge.first] == 0) {
                ++degree[edge.first];
                ++degree[edge.second];
            }
        // Peel one layer of leaves per pass; a pass sees the degrees its earlier edges changed.
        for (;;) {
            // Example: a triangle 0-1-2 with a tail 2-3-4 has degrees 2, 2, 3, 2, 1. The first
            // pass cuts fibre 4, the second fibre 3, and the third finds no leaf, leaving a core
            // of 3 and 2 leaf fibres. A component without any cycle is peeled away completely.
            bool anyLeaf = false;
            for (int& d : degree)
                if (d == 1) {
                    d = 0;
                    anyLeaf = true;
                }
            if (!anyLeaf)
                break;
            for (const auto& edge : kept) {
                int& d1 = degree[edge.first];
                int& d2 = degree[edge.second];
                // A degree of 0 marks a fibre just cut whose last edge has not yet been taken from
                // its neighbour. Decrementing both ends moves it to −1, so that edge is not taken
                // twice. Two leaves joined only to each other are both 0 already and need no
                // update.
                if ((d1 == 0 && d2 > 0) || (d2 == 0 && d1 > 0)) {
                    --d1;
                    --d2;
                }
            }
        }
        unsigned long core = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (degree[i] > 0)
                ++core;
            else
                componentMap[i] = -1;
        }
        info.leafFibersCount = sizes.empty() ? 0 : std::uint32_t(biggest - core);
    }

    int next = 0;
    // Reading and renumbering share one pass, as each entry is tested before it is overwritten. If
    // fibres 1, 3 and 4 of five are solvable, the map becomes −1, 0, −1, 1, 2.
    for (std::size_t i = 0; i < n; ++i) {
        if (componentMap[i] == 0) {
            componentMap[i] = next++;
        } else {
            componentMap[i] = -1;
            if (boundaryPointsMarkers[i])
                ++info.unsolvableFibersOnBorderCount;
        }
    }
    // Without leaf peeling leafFibersCount is still 0, so the whole biggest component counts as
    // solvable.
    info.solvableFibersCount = sizes.empty() ? 0 : std::uint32_t(biggest - info.leafFibersCount);

    std::vector<std::pair<int, int>> unsolvableEdges;
    // Walks all edges, including those of weight 0, because the groups are about which unsolvable
    // fibres are neighbours. Border fibres are left out and so cannot join two interior groups.
    for (const auto& edge : edges)
        if (componentMap[edge.first] < 0 && componentMap[edge.second] < 0 && !boundaryPointsMarkers[edge.first] &&
            !boundaryPointsMarkers[edge.second])
            unsolvableEdges.push_back(edge);
    std::vector<int> scratch(n);
    const std::vector<unsigned long> groups = connectedComponentsSortedByDecreasingSize(n, unsolvableEdges, scratch);
    if (!groups.empty() && groups.front() > 1)
        info.biggestUnsolvableComponentSize = std::uint32_t(groups.front());
    return info;
}

QString checkSolvability(const Logger* logger, std::size_t n, const CoeffSolver::SolvableFibersInfo& info,
                         const CoeffSolverConfig& config)
{
    // Interior leaf fibres are part of this number. With n = 1000, 900 solvable and 40 unsolvable
    // on the border, 60 remain, or 6 %; a minimumSolvableFraction of 0.9 tolerates about 100.
    const long long nUnsolvable =
        (long long)n - (long long)info.solvableFibersCount - (long long)info.unsolvableFibersOnBorderCount;
    if (logger->isInfoEnabled())
        logger->forceLog(LogLevel::getInfo(), IMPROCESS, QString(),
                         QString::fromLatin1("Found %1 (%2 %) interior unsolvable fibers, %3 leaf fibers, %4 "
                                             "unsolvable fibers on border. Biggest unsolvable component size: %5.")
                             .arg(nUnsolvable)
                             .arg(double(nUnsolvable) * 100.0 / double(n), 0, 'f', 2)
                             .arg(info.leafFibersCount)
                             .arg(info.unsolvableFibersOnBorderCount)
                             .arg(info.biggestUnsolvableComponentSize),
                         QV_LOCATION);
    const double allowed = 1.0 - config.minimumSolvableFraction;
    if (double(nUnsolvable) > allowed * double(n))
        return QString::fromLatin1("Too many unsolvable gains: %1 unsolvable gains (%2 % > %3 %).")
            .arg(nUnsolvable)
            .arg(double(nUnsolvable) / double(n) * 100.0, 0, 'f', 2)
            .arg(allowed * 100.0, 0, 'f', 2);
    if (info.biggestUnsolvableComponentSize > config.maximumUnsolvableComponentSize)
        return QString::fromLatin1("Biggest unsolvable component too big ( %1 > %2 ).")
            .arg(info.biggestUnsolvableComponentSize)
            .arg(config.maximumUnsolvableComponentSize);
    // Success is a null string, which the caller tests with isNull, so a failure must always
    // return a non-null one.
    return QString();
}

QString conditionLimitMessage(double conditionEstimate)
{
    return QString::fromLatin1("Condition limit exceeded, system is ill-conditioned. Condition number estimate: %1")
        .arg(conditionEstimate);
}

} // namespace detail

// slopes and gofs are indexed like edges, and n must equal the number of border markers, since the
// map is sized from both.
QString CoeffSolver::_weighSolvableFibers(const Logger* logger, std::size_t n,
                                          const std::vector<std::pair<int, int>>& edges,
                                          const std::vector<bool>& boundaryPointsMarkers,
                                          const std::vector<double>& slopes, const std::vector<double>& gofs,
                                          std::vector<double>& weights, std::vector<int>& componentMap,
                                          SolvableFibersInfo& solveInfo) const
{
    const SigmoidWeightFunction sigmoid(m_config.weightFunctionDelta, m_config.weightFunctionK,
                                        m_config.keepGofThreshold);
    weights.clear();
    weights.reserve(edges.size());
    // With the default settings a slope of 2 and a fit of 0.6 give a weight of 0.5. A slope of 200
    // gives 0, because 1/200 is below the gain threshold of 0.01.
    for (std::size_t e = 0; e < edges.size(); ++e)
        weights.push_back(edgeWeight(slopes[e], gofs[e], m_config.edgeGainThreshold, sigmoid));

    // The analysis only resizes the map, so it is refilled here to keep entries of an earlier run
    // from surviving.
    componentMap.assign(n, 0);
    solveInfo = findSolvableFibers(edges, weights, boundaryPointsMarkers, componentMap);

    const QString failure = detail::checkSolvability(logger, n, solveInfo, m_config);
    if (!failure.isNull())
        return failure;
    const int regularization = m_config.regularization;
    // The range test relies on the enumerators being consecutive; a new one added after
    // APrioriMean needs this bound moved.
    if (regularization < CoeffSolverConfig::Regularization::NoRegularization ||
        regularization > CoeffSolverConfig::Regularization::APrioriMean)
        return QString::fromLatin1("Unknown regularization: %1").arg(regularization);
    return QString();
}

} // namespace qv
