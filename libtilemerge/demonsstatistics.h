#ifndef LIBTILEMERGE_DEMONSSTATISTICS_H
#define LIBTILEMERGE_DEMONSSTATISTICS_H

#include <cmath>
#include <mutex>

namespace qv {

// Folds one thread's block of demons statistics (its m_SumOfSquaredDifference,
// m_NumberOfPixelsProcessed, m_SumOfSquaredChange) into a function's running sums under its
// lock; the metric (mean squared difference) and the RMS change follow once a pixel is counted,
// otherwise both keep their values.
template <class TBlock, class TCount>
void foldDemonsStatistics(const TBlock& block, std::mutex& lock, double& sumOfSquaredDifference,
                          TCount& numberOfPixelsProcessed, double& sumOfSquaredChange, double& metric,
                          double& rmsChange)
{
    std::lock_guard<std::mutex> guard(lock);
    sumOfSquaredDifference += block.m_SumOfSquaredDifference;
    numberOfPixelsProcessed += block.m_NumberOfPixelsProcessed;
    sumOfSquaredChange += block.m_SumOfSquaredChange;
    if (numberOfPixelsProcessed != 0) {
        metric = sumOfSquaredDifference / double(numberOfPixelsProcessed);
        rmsChange = std::sqrt(sumOfSquaredChange / double(numberOfPixelsProcessed));
    }
}

} // namespace qv

#endif
