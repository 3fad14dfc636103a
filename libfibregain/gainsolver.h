#ifndef QV_LIBFIBREGAIN_GAINSOLVER_H
#define QV_LIBFIBREGAIN_GAINSOLVER_H

#include "coeffsolver.h"
#include "coeffsolverconfig.h"
#include "regressionresult.h"

#include <boost/range/begin.hpp>
#include <boost/range/end.hpp>

#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace qv {

// Per-fibre gains from the edge regressions: every kept edge (i, j) of slope s states
// g_j = s·g_i (or ln g_j − ln g_i = ln s in log mode); the least-squares solution over
// the solvable fibres starts from the initial gains. Unsolved fibres get NaN. Raises
// qv::ExRice, with newGains untouched, when too many fibres are unsolvable, an unsolvable
// group is too big, the system is ill-conditioned or the regularisation is not a known one.
class GainSolver : public CoeffSolver
{
public:
    explicit GainSolver(const GainSolverConfig& config) : CoeffSolver(config), m_config(config) {}
    ~GainSolver() override;

    template <class EdgeRange, class BoundaryPointsMarkerRange, class RegressionRange, class InitialGainRange,
              class FinalGainRange>
    void estimateGains(const EdgeRange& edges, const BoundaryPointsMarkerRange& boundaryPointsMarkers,
                       const RegressionRange& regressions, const InitialGainRange& initialGains,
                       FinalGainRange& newGains) const
    {
        std::vector<double> slopes;
        std::vector<double> gofs;
        for (auto it = boost::begin(regressions); it != boost::end(regressions); ++it) {
            const RegressionResult& r = *it;
            slopes.push_back(r.slope());
            gofs.push_back(r.goodnessOfFit);
        }
        estimateGains(edges, boundaryPointsMarkers, slopes, gofs, initialGains, newGains);
    }

    template <class EdgeRange, class BoundaryPointsMarkerRange, class SlopeRange, class GofRange,
              class InitialGainRange, class FinalGainRange>
    void estimateGains(const EdgeRange& edges, const BoundaryPointsMarkerRange& boundaryPointsMarkers,
                       const SlopeRange& slopes, const GofRange& gofs, const InitialGainRange& initialGains,
                       FinalGainRange& newGains) const
    {
        std::vector<std::pair<int, int>> edgeList;
        for (auto it = boost::begin(edges); it != boost::end(edges); ++it)
            edgeList.push_back(std::pair<int, int>(*it));
        std::vector<bool> markers;
        for (auto it = boost::begin(boundaryPointsMarkers); it != boost::end(boundaryPointsMarkers); ++it)
            markers.push_back(bool(*it));
        const std::vector<double> slopeList(boost::begin(slopes), boost::end(slopes));
        const std::vector<double> gofList(boost::begin(gofs), boost::end(gofs));
        const std::vector<double> initial(boost::begin(initialGains), boost::end(initialGains));
        std::vector<float> result(initial.size());
        _estimate(edgeList, markers, slopeList, gofList, initial, result);
        std::size_t k = 0;
        for (auto it = boost::begin(newGains); it != boost::end(newGains); ++it, ++k)
            *it = k < result.size() ? result[k] : std::numeric_limits<float>::quiet_NaN();
    }

private:
    // result has one entry per initial gain; written only on success.
    void _estimate(const std::vector<std::pair<int, int>>& edges, const std::vector<bool>& boundaryPointsMarkers,
                   const std::vector<double>& slopes, const std::vector<double>& gofs,
                   const std::vector<double>& initialGains, std::vector<float>& result) const;

    GainSolverConfig m_config;
};

} // namespace qv

#endif
