#ifndef QV_LIBFIBREGAIN_OFFSETSOLVER_H
#define QV_LIBFIBREGAIN_OFFSETSOLVER_H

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

// Per-fibre offsets (backgrounds) from the edge regressions: every kept edge (i, j) with
// line y = s·x + b states x_j − s·x_i = b; the least-squares solution over the solvable
// fibres starts from the initial offsets. Unsolved fibres get NaN. Raises qv::ExRice,
// with newOffsets untouched, when too many fibres are unsolvable, an unsolvable group is
// too big, the system is ill-conditioned or the regularisation is not a known one.
class OffsetSolver : public CoeffSolver
{
public:
    explicit OffsetSolver(const OffsetSolverConfig& config) : CoeffSolver(config), m_config(config) {}
    ~OffsetSolver() override;

    template <class EdgeRange, class BoundaryPointsMarkerRange, class RegressionRange, class InitialOffsetRange,
              class FinalOffsetRange>
    void estimateOffsets(const EdgeRange& edges, const BoundaryPointsMarkerRange& boundaryPointsMarkers,
                         const RegressionRange& regressions, const InitialOffsetRange& initialOffsets,
                         FinalOffsetRange& newOffsets) const
    {
        std::vector<std::pair<int, int>> edgeList;
        for (auto it = boost::begin(edges); it != boost::end(edges); ++it)
            edgeList.push_back(std::pair<int, int>(*it));
        std::vector<bool> markers;
        for (auto it = boost::begin(boundaryPointsMarkers); it != boost::end(boundaryPointsMarkers); ++it)
            markers.push_back(bool(*it));
        std::vector<double> slopes;
        std::vector<double> intercepts;
        std::vector<double> gofs;
        for (auto it = boost::begin(regressions); it != boost::end(regressions); ++it) {
            const RegressionResult& r = *it;
            slopes.push_back(r.slope());
            intercepts.push_back(r.intercept());
            gofs.push_back(r.goodnessOfFit);
        }
        std::vector<float> initial;
        for (auto it = boost::begin(initialOffsets); it != boost::end(initialOffsets); ++it)
            initial.push_back(float(*it));
        std::vector<float> result(initial.size());
        _estimate(edgeList, markers, slopes, intercepts, gofs, initial, result);
        std::size_t k = 0;
        for (auto it = boost::begin(newOffsets); it != boost::end(newOffsets); ++it, ++k)
            *it = k < result.size() ? result[k] : std::numeric_limits<float>::quiet_NaN();
    }

private:
    // result has one entry per initial offset; written only on success.
    void _estimate(const std::vector<std::pair<int, int>>& edges, const std::vector<bool>& boundaryPointsMarkers,
                   const std::vector<double>& slopes, const std::vector<double>& intercepts,
                   const std::vector<double>& gofs, const std::vector<float>& initialOffsets,
                   std::vector<float>& result) const;

    OffsetSolverConfig m_config;
};

} // namespace qv

#endif
