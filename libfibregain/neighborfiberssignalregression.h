#ifndef QV_LIBFIBREGAIN_NEIGHBORFIBERSSIGNALREGRESSION_H
#define QV_LIBFIBREGAIN_NEIGHBORFIBERSSIGNALREGRESSION_H

#include <libfibregain/neighborfiberssignalregressionconfig.h>
#include <libfibregain/regressionresult.h>
#include <libfibregain/vectorizeddatahistory.h>

#include <librobustfit/rrel_irls.h>
#include <librobustfit/rrel_tukey_obj.h>

#include <utility>
#include <variant>
#include <vector>

namespace qv {

// The three fits of one edge. Each takes the usable pairs (x, y) of the edge, in frame
// order, as two random-access sequences of the same length, and writes res. A regressor
// keeps scratch or estimator state between edges, so each task works on its own copy.

// y = s·x: s is the median of the ratios y/x (the upper middle one for an even count).
// goodnessOfFit is Pearson's r of the pairs.
class LmsSlopeRegression
{
public:
    template <class RX, class RY>
    void estimate(const RX& xval, const RY& yval, RegressionResult& res, double scaleLowerBound);

    std::vector<double> m_data;
};

// y = x + d: d is the median of the differences y − x; the line is (1, −1, d).
class LmsInterceptRegression
{
public:
    template <class RX, class RY>
    void estimate(const RX& xval, const RY& yval, RegressionResult& res, double scaleLowerBound);

    std::vector<double> m_data;
};

// Orthogonal (total least squares) line a·x + b·y + c = 0 by iteratively reweighted least
// squares with Tukey's biweight. Starts from res's line when res.outcome is ConvergedToTol
// on entry, else from its own fit. scaleLowerBound > 0 becomes the estimator's scale floor
// (otherwise the floor of an earlier edge stays). goodnessOfFit is r² of the final weights.
class IrlsOrthogonalRegression
{
public:
    IrlsOrthogonalRegression(double tuningConstant, unsigned maximumIterations, unsigned niterBeforeScaleEstimation,
                             double convergenceTolerance, bool optimizeRelativeError);

    template <class RX, class RY>
    void estimate(const RX& xval, const RY& yval, RegressionResult& res, double scaleLowerBound);

    rrel_tukey_obj m_mestFun;
    rrel_irls m_irls;
    // Weighs each pair by 1/(x + y).
    bool m_optimizeRelativeError;
};

// Fits, for every edge (i, j) of the fibre graph, the signal of fibre j against that of
// fibre i over the frames of a data history, skipping frames tagged DiscardedFrame and
// pairs with a NaN. The edges are cut into numberOfThreads chunks run on a task pool.
class NeighborFibersSignalRegression
{
public:
    typedef std::variant<LmsSlopeRegression, LmsInterceptRegression, IrlsOrthogonalRegression> Regressor;

    // Raises qv::ExRice for the method Affine_LMS (not implemented) and for a thread count
    // of 0. A method that is no valid value leaves the slope fit.
    explicit NeighborFibersSignalRegression(const NeighborFibersSignalRegressionConfig& config);

    // results[k] receives the fit of edges[k]; results holds at least edges.size() elements
    // and every fibre index is below the history's vector size and noiseStd's length.
    // Nothing of the arguments may change while it runs. Exceptions of the tasks are
    // thrown again here once every task has ended.
    template <class History, class NoiseStd, class Edges, class Results>
    void estimate(const History& history, const NoiseStd& noiseStd, const Edges& edges, Results& results) const;

    const NeighborFibersSignalRegressionConfig& config() const { return m_config; }

private:
    NeighborFibersSignalRegressionConfig m_config;
    Regressor m_regressor;
};

// Runs the worker over chunks of about E / nthreads edges, at most nthreads at a time,
// each with its own copy of regressor; returns when all have ended. Raises qv::ExRice for
// nthreads 0.
template <class History, class NoiseStd, class Edges, class Results, class Regressor>
void threadedNeighborFibersSignalRegression(const History& history, const NoiseStd& noiseStd, const Edges& edges,
                                            Results& results, const Regressor& regressor, unsigned long nthreads,
                                            bool robustInit);

// Task body: the fits of edges[k] into results[k] for one slice. With robustInit, the
// robust fit starts from a line through the fibres' quartiles (cached per task).
template <class History, class NoiseStd, class EdgeRange, class ResultRange, class Regressor>
void neighborFibersSignalRegressionWorker(const History& history, const NoiseStd& noiseStd, const EdgeRange& edges,
                                          const ResultRange& results, Regressor& regressor, bool robustInit);

extern template void NeighborFibersSignalRegression::estimate(const VectorizedDataHistory<float, HistoryAttribute>&,
                                                              const std::vector<float>&,
                                                              const std::vector<std::pair<int, int>>&,
                                                              std::vector<RegressionResult>&) const;

} // namespace qv

#endif
