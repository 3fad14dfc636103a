/*
 * Turns the edge regressions into one weighted sparse linear system and solves it for the fibre
 * offsets. Weighting comes first and gives each solvable fibre a compact unknown index; the edge
 * loop then builds two coefficients and a right-hand side per kept edge. The regularisation mode
 * selects how the system is constructed, and the solution is mapped back through the same index.
 * Both failure checks throw before the result is written.
 */
#include "offsetsolver.h"

#include "exrice.h"
#include "ricedumpwriters.h"
#include "ricelinearsystem.h"
#include "statutils.h"

#include <libjournal/logger.h>
#include <libjournal/logthrow.h>
#include <libutilkit/timer.h>

#include <vnl/vnl_sparse_matrix.h>
#include <vnl/vnl_vector.h>

#include <cmath>
#include <limits>
#include <memory>

namespace qv {

OffsetSolver::~OffsetSolver() = default;

void OffsetSolver::_estimate(const std::vector<std::pair<int, int>>& edges,
                             const std::vector<bool>& boundaryPointsMarkers, const std::vector<double>& slopes,
                             const std::vector<double>& intercepts, const std::vector<double>& gofs,
                             const std::vector<float>& initialOffsets, std::vector<float>& result) const
{
    const Logger* const logger = Logger::logger("rice.offsetsolver");
    const std::size_t n = initialOffsets.size();

    std::vector<double> weights;
    std::vector<int> componentMap;
    SolvableFibersInfo solveInfo;
    const QString failure =
        _weighSolvableFibers(logger, n, edges, boundaryPointsMarkers, slopes, gofs, weights, componentMap, solveInfo);
    // Success is a null text; an empty but non-null one would still throw.
    if (!failure.isNull())
        QV_THROW(ExRice, logger, IMPROCESS, QString(), failure, QString());
    const int regularization = m_config.regularization;

    RiceLinearSystem::EdgeVector filteredEdges;
    std::vector<double> coefs1, coefs2, rhs;
    filteredEdges.reserve(edges.size());
    coefs1.reserve(edges.size());
    coefs2.reserve(edges.size());
    rhs.reserve(edges.size());
    for (std::size_t e = 0; e < edges.size(); ++e) {
        const double w = weights[e];
        const int i = componentMap[edges[e].first];
        const int j = componentMap[edges[e].second];
        // The negated comparison also drops a NaN weight, which w <= 0.0 would let through. A
        // negative map entry means the fibre has no unknown.
        if (!(w > 0.0) || i < 0 || j < 0)
            continue;
        const double s = slopes[e];
        const double b = intercepts[e];
        filteredEdges.push_back(std::make_pair(i, j));
        if (m_config.normalizeRows) {
            // Dividing by the length of (-s, 1) keeps steep slopes from gaining extra influence.
            // With s = 0.75, b = 10 and w = 2, norm is 1.25 and the row becomes -1.2, 1.6 with
            // right-hand side 16; without normalisation it is -1.5, 2 and 20.
            const double norm = std::sqrt(1.0 + s * s);
            coefs1.push_back((-s / norm) * w);
            coefs2.push_back((1.0 / norm) * w);
            rhs.push_back((b * w) / norm);
        } else {
            coefs1.push_back(s * (-w));
            coefs2.push_back(w);
            rhs.push_back(b * w);
        }
    }

    const unsigned nUnknowns = solveInfo.solvableFibersCount;
    std::unique_ptr<RiceLinearSystem> system;
    if (regularization == CoeffSolverConfig::Regularization::NoRegularization) {
        system.reset(new RiceLinearSystem(nUnknowns, filteredEdges, coefs1, coefs2, rhs));
    } else if (regularization == CoeffSolverConfig::Regularization::APrioriVector) {
        if (logger->isTraceEnabled())
            logger->forceLog(
                LogLevel::getTrace(), IMPROCESS, QString(),
                QString::fromLatin1("APriori vector regularization with factor %1").arg(m_config.regularizationFactor),
                QV_LOCATION);
        std::vector<double> apriori;
        apriori.reserve(nUnknowns);
        // Appending in ascending fibre order matches the unknowns only if componentMap numbers the
        // solvable fibres in that order too.
        for (std::size_t i = 0; i < n; ++i)
            if (componentMap[i] >= 0)
                apriori.push_back(initialOffsets[i]);
        system.reset(new RiceLinearSystem(nUnknowns, filteredEdges, coefs1, coefs2, rhs, m_config.regularizationFactor,
                                          apriori));
    } else {
        // One target for all unknowns: the median over every initial offset, including those of
        // fibres that are not solved for.
        const float aprioriMean = quantile(initialOffsets, 0.5);
        system.reset(new RiceLinearSystem(nUnknowns, filteredEdges, coefs1, coefs2, rhs, m_config.regularizationFactor,
                                          double(aprioriMean)));
    }

    vnl_vector<double> coefs(nUnknowns);
    // Packs the starting values densely by counting k, while the result is read back through
    // componentMap, so both numberings must agree. The count of non-negative entries must also
    // equal nUnknowns, or k runs past the vector.
    for (std::size_t i = 0, k = 0; i < n; ++i)
        if (componentMap[i] >= 0) {
            coefs[unsigned(k++)] = double(initialOffsets[i]);
        }

    // Dumping before the solve leaves the matrix and right-hand side available even when the solve
    // is then rejected.
    if (logger->isDebugEnabled()) {
        const timer dumpTimer;
        vnl_sparse_matrix<double> matrix;
        system->toSparseMatrix(matrix);
        vnl_vector<double> systemRhs;
        system->get_rhs(systemRhs);
        writeMatrix(m_config.dumpPath / "offset_matrix.dat", matrix);
        writeVector(m_config.dumpPath / "offset_rhs.dat", systemRhs);
        const float seconds = float(double(dumpTimer.elapsed().total_microseconds()) * 1e-6);
        logger->forceLog(LogLevel::getDebug(), IMPROCESS, QString(),
                         QString::fromLatin1("System dump time: %1 ms").arg(seconds * 1000), QV_LOCATION);
    }

    // coefs carries the starting point in and the solution out.
    const MinimizationOutcome outcome = solve(*system, coefs);
    if (outcome.stoppingReason == MinimizationOutcome::ConditionLimitExceeded)
        QV_THROW(ExRice, logger, IMPROCESS, QString(), detail::conditionLimitMessage(outcome.conditionEstimate),
                 QString());

    // Fibres without an unknown keep this NaN. With componentMap {0, -1, 1} and coefs {3, 5}, the
    // result is {3, NaN, 5}.
    result.assign(result.size(), std::numeric_limits<float>::quiet_NaN());
    for (std::size_t i = 0; i < n && i < result.size(); ++i) {
        const int k = componentMap[i];
        if (k >= 0)
            result[i] = float(coefs[unsigned(k)]);
    }
}

} // namespace qv
