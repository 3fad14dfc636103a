/*
 * Compiles the edge regression once for float histories and vector arguments, matching the extern
 * template declaration that keeps including files from instantiating it themselves.
 */
#include <libfibregain/neighborfiberssignalregression.hxx>

namespace qv {

template void NeighborFibersSignalRegression::estimate(const VectorizedDataHistory<float, HistoryAttribute>&,
                                                       const std::vector<float>&,
                                                       const std::vector<std::pair<int, int>>&,
                                                       std::vector<RegressionResult>&) const;

} // namespace qv
